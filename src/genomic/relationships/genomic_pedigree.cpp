// GET_PED: the renumbered pedigree file read into the genomic module state.
#include "genomic/relationships/genomic_pedigree.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/line_input.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "records/db_hash.h"

namespace quarnel {

namespace {

// The file's name after its last "/", trailing blanks removed.
std::string last_component(const std::string& name) {
    std::string t(trim(name));
    const auto slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

// Fields 5, 8, 9 and 10 of every line: year of birth, parent role and original identifier.
void read_original_ids(int unit, int32_t nrows) {
    auto& g = genomic();
    auto& d = g.data;
    console_line(" Reading Original IDs from pedigree file ");
    d.orig_ids.assign(static_cast<size_t>(d.max_ped_code) + 1, std::string(25, ' '));
    d.ped_yob = Vec<int32_t>(nrows, 0);
    d.ped_parent_role = Vec<int32_t>(nrows, 0);
    d.orig_ids[0] = fit("0", 25);
    for (int32_t k = 1; k <= d.max_ped_code; ++k) {
        d.orig_ids[k] = fit("UPG@" + std::to_string(nrows - k), 25);
    }
    const bool table = g.opt.lorigid_db;
    if (table) {
        db_table& t = d.orig_id_table;
        init_orig_id_table();
        dbase(t, static_cast<int32_t>(1.7f * static_cast<float>(nrows)));
    }
    rewind_unit(unit);
    Vec<int32_t> nums(100, 0);
    Vec<std::string> fields(100, std::string(100, ' '));
    int32_t lines = 0;
    // Whether the identifiers as kept (the tenth field ends at a blank and is kept to its first
    // 25 characters) tell the animals apart is checked once the genotyped animals are known:
    // only the animals that the files with original identifiers name need to differ.
    const std::string file(trim(unit_name(unit)));
    int32_t cut = 0, first_cut_line = 0;
    std::string first_cut;
    while (true) {
        int32_t n = 0;
        read_line_plain(unit, nums, fields, n);
        if (n < 0) break;
        if (n < 10) {
            list_write();
            console_line(
                " Wrong pedigree file, should be from KALDIRN with original IDs in the 10th "
                "column");
            stop(1);
        }
        ++lines;
        const int32_t a = nums(1);
        // The second pass has checked the animal numbers of the file's records.
        if (a < 1 || a > nrows) continue;
        const std::string_view field = trim(fields(10));
        const std::string kept(field.substr(0, 25));
        if (field.size() > kept.size() && cut++ == 0) {
            first_cut = field;
            first_cut_line = lines;
        }
        d.orig_ids[a] = fit(kept, 25);
        // The table holds the identifier as kept, as the files with original identifiers
        // write it, so that what one run writes the next reads back.
        if (table) {
            insert_el_char(d.orig_id_table, "OrigID", kept);
            insert_el_int(d.orig_id_table, "ren", a);
        }
        d.ped_yob(a) = std::abs(nums(5));
        const bool sire = nums(8) > 0, dam = nums(9) > 0;
        d.ped_parent_role(a) = sire && dam ? 3 : dam ? 2 : sire ? 1 : 0;
    }
    if (cut > 0) {
        list_write("Warning:", cut,
                   "original identifiers of file " + file +
                       " are longer than 25 bytes and are kept as their first 25; the "
                       "first, line",
                   first_cut_line, ": " + first_cut + " kept as " + first_cut.substr(0, 25));
    }
    if (g.opt.msg > 100) {
        list_write("Original IDs read: ", lines);
        for (int32_t i = 1; i <= std::min(lines, nrows); ++i) {
            std::string line;
            for (int c = 1; c <= 4; ++c) line += fmt_I(d.pedigree_array(i, c), 10);
            line += fmt_I(d.ped_yob(i), 10) + fmt_I(d.ped_parent_role(i), 10);
            console_line(line + " " + d.orig_ids[i]);
        }
    }
}

// Stops on animals a and b, which share the identifier as kept: the lines of the pedigree file
// on `unit` that give them (the last line of each, as read) and their tenth fields as read.
[[noreturn]] void stop_shared_original_id(int unit, int32_t a, int32_t b) {
    const auto& d = genomic().data;
    const std::string file(trim(unit_name(unit)));
    rewind_unit(unit);
    Vec<int32_t> nums(100, 0);
    Vec<std::string> fields(100, std::string(100, ' '));
    int32_t lines = 0, line_a = 0, line_b = 0;
    std::string field_a, field_b;
    while (true) {
        int32_t n = 0;
        read_line_plain(unit, nums, fields, n);
        if (n < 0) break;
        ++lines;
        if (nums(1) == a) {
            line_a = lines;
            field_a = trim(fields(10));
        } else if (nums(1) == b) {
            line_b = lines;
            field_b = trim(fields(10));
        }
    }
    if (line_b < line_a) {
        std::swap(line_a, line_b);
        std::swap(field_a, field_b);
    }
    list_write("original identifier listed twice in file " + file + ", lines", line_a, " and",
               line_b, ": " + std::string(trim(d.orig_ids[static_cast<size_t>(a)])));
    if (field_a != field_b) {
        list_write("the tenth fields " + field_a + " and " + field_b +
                   " are the same when kept to their first 25 bytes");
    }
    console_line(
        " Each animal that the files with original identifiers name (the genotyped animals, "
        "and for OPTION savePLINK their parents) needs an original identifier of its own: one "
        "word (it ends at a blank) that differs from every other in its first 25 bytes.");
    // The readers of matrix files with original identifiers look every animal of the pedigree
    // up, so the rule reaches the animals that those files do not name.
    if (genomic().opt.lorigid_db) {
        console_line(
            " A matrix read with original identifiers (OPTION ReadGInverseOrig, "
            "ReadA22InverseOrig, ReadGimA22iOrig) is matched to the animals by looking every "
            "animal of the pedigree up: no other animal of the pedigree, genotyped or not, may "
            "share the identifier of one of those animals.");
    }
    stop(1);
}

}  // namespace

void check_original_ids_unique(int unit) {
    const auto& g = genomic();
    const auto& d = g.data;
    if (!g.opt.lorigID || d.orig_ids.empty()) return;
    const auto nrows = static_cast<int32_t>(d.pedigree_array.rows());
    // The animals that the files and lists with original identifiers name: the genotyped
    // animals (the matrices and diagonals of the genotyped animals, the reports of the
    // genotype checks) and, in the PLINK pedigree, their parents.
    std::vector<uint8_t> named(static_cast<size_t>(nrows) + 1, 0);
    for (int32_t a = 1; a <= nrows; ++a) {
        if (d.pedigree_array(a, 4) <= 0) continue;
        named[static_cast<size_t>(a)] = 1;
        if (!g.opt.savePLINK) continue;
        for (int c = 2; c <= 3; ++c) {
            const int32_t p = d.pedigree_array(a, c);
            if (p >= 1 && p <= nrows) named[static_cast<size_t>(p)] = 1;
        }
    }
    std::unordered_map<std::string_view, int32_t> first;
    for (int32_t a = 1; a <= nrows; ++a) {
        if (!named[static_cast<size_t>(a)]) continue;
        const auto [at, fresh] = first.try_emplace(trim(d.orig_ids[static_cast<size_t>(a)]), a);
        if (!fresh) stop_shared_original_id(unit, at->second, a);
    }
    // The readers of matrix files look every identifier up in the table of all the pedigree's
    // animals: an identifier of a named animal must name no other animal there.
    if (!g.opt.lorigid_db) return;
    for (int32_t a = 1; a <= nrows; ++a) {
        if (named[static_cast<size_t>(a)]) continue;
        const auto at = first.find(trim(d.orig_ids[static_cast<size_t>(a)]));
        if (at != first.end()) stop_shared_original_id(unit, at->second, a);
    }
}

void init_orig_id_table() {
    db_table& t = genomic().data.orig_id_table;
    t = db_table{};
    init_db(t);
    add_fields(t, "OrigID", "char", 25);
    add_fields(t, "ren", "int");
    set_index(t, "OrigID");
}

void GET_PED(std::optional<std::string> file_name, std::optional<int> unit, bool keep_groups) {
    auto& g = genomic();
    auto& d = g.data;
    if (!file_name && !unit) stop_with("GET_PED: either filename or unit has to be present");
    const int u = unit.value_or(1);
    if (file_name) open_unit(u, trim(*file_name), input_file_options());

    // First pass: the number of records and the largest animal number.
    rewind_unit(u);
    int32_t nrows = 0, maxid = 0;
    while (true) {
        int32_t a = 0;
        if (list_read(u, {&a}) != iostat_ok) break;
        ++nrows;
        maxid = std::max(maxid, a);
    }
    console_line(" Read " + std::to_string(nrows) + " animals from pedigree file: \"" +
                 last_component(unit_name(u)) + "\"");
    if (nrows < maxid) {
        console_line(
            " Inconsistent pedigree: The pedigree file is edited by user or it is broken.");
        console_line(" If you would like to run GBLUP, please create dummy pedigree.");
        stop(1);
    }
    if (maxid != nrows) {
        console_line(" Remark: The pedigree file is created by user. nrows=" +
                     std::to_string(nrows) + " maxid=" + std::to_string(maxid));
    }
    if (nrows == 0) stop_with("GET_PED: no animals in pedigree file");

    // Second pass: animal, sire and dam of every record.
    d.pedigree_array = Mat<int32_t>(nrows, 4, 0);
    rewind_unit(u);
    for (int32_t rec = 1;; ++rec) {
        int32_t a = 0, s = 0, dm = 0;
        if (list_read(u, {&a, &s, &dm}) != iostat_ok) break;
        // Numbers below the legal range would index outside the pedigree.
        if (a < 1 || s < 0 || dm < 0) {
            stop_with("GET_PED: animal number below 1 or parent number below 0 in record", rec, ":",
                      a, s, dm);
        }
        if (a == s || a == dm) {
            console_line(" Animal Id equal to Sire/Dam Id - relationships removed !!" +
                         fmt_I(a, 12) + fmt_I(s, 12) + fmt_I(dm, 12));
            s = dm = 0;
        }
        d.pedigree_array(a, 1) = a;
        d.pedigree_array(a, 2) = s;
        d.pedigree_array(a, 3) = dm;
        if (!g.ped_not_parents_first && ((s >= a && s <= nrows) || (dm >= a && dm <= nrows))) {
            g.ped_not_parents_first = true;
            if (g.opt.msg >= 1) {
                console_line(
                    " Pedigree was in not chronological order (parent first), reodering will be "
                    "performed!!!");
            }
            g.opt.A22.which = 4;
        }
    }
    d.max_ped_code = 0;
    for (int32_t c = 1; c <= 4; ++c) {
        for (int32_t i = 1; i <= nrows; ++i) {
            d.max_ped_code = std::max(d.max_ped_code, d.pedigree_array(i, c));
        }
    }
    if (!keep_groups && d.max_ped_code > nrows) {
        console_line(" Pedigree with UPG - setting to zero to create A22");
        for (int32_t c = 1; c <= 4; ++c) {
            for (int32_t i = 1; i <= nrows; ++i) {
                if (d.pedigree_array(i, c) > nrows) d.pedigree_array(i, c) = 0;
            }
        }
    }
    d.f.assign(static_cast<size_t>(nrows) + 1, 0.0);

    if (g.opt.lorigID) read_original_ids(u, nrows);
}

}  // namespace quarnel
