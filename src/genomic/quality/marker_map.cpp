// Map readers: header layout with titled columns, header-less layout, ranking and the index check.
#include "genomic/quality/marker_map.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/file_check.h"
#include "base/line_input.h"
#include "model/utilities.h"
#include "sparse/sortmat.h"

namespace quarnel {
namespace {

// Both readers use this one unit, so each closes it before it returns or stops.
constexpr int map_unit = 888;
constexpr int32_t map_fields = 50;

void open_map(const std::string& name) {
    check_file_exists(name);
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    open_unit(map_unit, name, o);
}

void report_reading(const std::string& name, int64_t count, int32_t n_markers) {
    console_line("");
    console_line(" Reading MAP file: \"" + name + "\" - " + std::to_string(count) +
                 " SNPs out of " + std::to_string(n_markers));
}

// Smallest and largest chromosome and column-1 value, before any ranking.
void report_ranges(const marker_map& map) {
    const int64_t n = map.rows();
    int32_t cmin = 0, cmax = 0, smin = 0, smax = 0;
    for (int64_t i = 1; i <= n; ++i) {
        const int32_t s = map.snp_map(i, 1), c = map.snp_map(i, 2);
        // The first row seeds the four extremes, so the starting zeros do not enter the result;
        // they are printed only for an empty map.
        if (i == 1 || c < cmin) cmin = c;
        if (i == 1 || c > cmax) cmax = c;
        if (i == 1 || s < smin) smin = s;
        if (i == 1 || s > smax) smax = s;
    }
    console_line("");
    console_line("    Min and max # of chromosome: " + std::to_string(cmin) + " " +
                 std::to_string(cmax) + " ");
    console_line("");
    console_line("    Min and max # of SNP: " + std::to_string(smin) + " " + std::to_string(smax) +
                 " ");
}

// Column of a title among the header fields; the right-most match wins, 0 when none.
int32_t find_column(const Vec<std::string>& fields, int32_t n,
                    std::initializer_list<std::string_view> titles) {
    // Titles are compared whole, after trimming and upper-casing: "pos" matches "POS" but "pos2"
    // does not. Because a later match overwrites an earlier one, the loop must not stop at the
    // first.
    int32_t col = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const std::string up = to_upper(trim(fields(k)));
        for (std::string_view t : titles) {
            if (up == t) col = k;
        }
    }
    return col;
}

}  // namespace

// Reads the file twice: the first pass validates and counts the lines, the second fills a table of
// exactly that size. Nothing is stored in the table until the count agrees with n_markers, whose
// order the rows are taken to follow.
void read_map_file(genomic_module_state& g) {
    marker_map& map = g.data.map;
    map = marker_map{};
    map.names_stored = true;
    map.ranked = true;
    const std::string name(trim(g.opt.map_file));
    open_map(name);

    Vec<int32_t> ivals(map_fields, 0);
    Vec<std::string> fields = fixed_texts(map_fields, snp_name_length);
    int32_t nf = 0;
    read_line_comment_opt(map_unit, ivals, fields, nf);
    int32_t isnp = 0, ichr = 0, ipos = 0;
    // A count of zero or less means no header fields were read; the three columns then stay 0 and
    // the next test stops the run.
    if (nf > 0) {
        isnp = find_column(fields, nf, {"SNPID", "SNP_ID", "NAME"});
        ipos = find_column(fields, nf, {"POS", "BPPOS", "LOCATION", "POSITION"});
        ichr = find_column(fields, nf, {"CHR", "CHROMOSOME"});
    }
    if (isnp == 0 || ichr == 0 || ipos == 0) {
        close_unit(map_unit);
        console_line("SNP_ID, CHR or POS  column not found");
        stop(1);
    }
    if (g.opt.msg > 0) {
        list_write("Columns");
        list_write(" SNP_ID ", isnp);
        list_write(" CHR ", ichr);
        list_write(" POS ", ipos);
    }

    // A field beyond the end of a short line reads as blank, so its chromosome is 0.
    auto chromosome = [&](int32_t nfl) {
        return ichr <= nfl ? leading_integer(fields(ichr), fields(ichr).size()) : 0;
    };
    int64_t count = 0;
    for (;;) {
        read_line_comment_opt(map_unit, ivals, fields, nf);
        // A negative field count ends the pass, while a line with zero fields is still counted and
        // then stops on its chromosome 0.
        if (nf < 0) break;
        ++count;
        const int32_t chr = chromosome(nf);
        if (chr == 0) {
            close_unit(map_unit);
            console_line(" CHR Number equal 0, and should be > 0");
            stop(1);
        }
        const std::string_view pos = ipos <= nf ? trim(fields(ipos)) : std::string_view();
        // The decimal point is looked for in the text because the second pass converts with
        // leading_integer, which is given the field as an integer and would not report a fraction.
        if (pos.find('.') != std::string_view::npos) {
            close_unit(map_unit);
            console_line(" POS sould be integer not real");
            stop_with(static_cast<int32_t>(count), chr, pos);
        }
    }
    report_reading(name, count, g.data.n_markers);
    if (count != g.data.n_markers) {
        close_unit(map_unit);
        stop_with("Error in reading CHRINFO: different number of SNP ", static_cast<int32_t>(count),
                  g.data.n_markers);
    }

    // After the rewind the header line is read and dropped again, so that j = 1 meets the first
    // marker line.
    rewind_unit(map_unit);
    read_line_comment_opt(map_unit, ivals, fields, nf);
    map.snp_map = Mat<int32_t>(count, 3, 0);
    map.snp_names = fixed_texts(count, snp_name_length);
    for (int64_t j = 1; j <= count; ++j) {
        read_line_comment_opt(map_unit, ivals, fields, nf);
        // The row number is a placeholder in column 1: rank_marker_map replaces it with the
        // marker's rank at the end of this function.
        map.snp_map(j, 1) = static_cast<int32_t>(j);
        map.snp_map(j, 2) = chromosome(nf);
        map.snp_map(j, 3) = ipos <= nf ? leading_integer(fields(ipos), fields(ipos).size()) : 0;
        if (isnp <= nf) map.snp_names(j) = fields(isnp);
        if (g.opt.msg > 0 && j <= 20) {
            console_line(fmt_I(j, 10) + " " + fmt_I(map.snp_map(j, 2), 10) + " " +
                         fmt_I(map.snp_map(j, 3), 10) + " " + map.snp_names(j));
        }
    }
    close_unit(map_unit);
    report_ranges(map);
    rank_marker_map(map);
}

// Header-less counterpart of read_map_file, again with one pass to validate and one to store. Here
// column 1 comes from the file, and stays as read unless sort_chrinfo asks for ranks.
void read_chrinfo(genomic_module_state& g) {
    marker_map& map = g.data.map;
    map = marker_map{};
    map.names_stored = g.opt.map_snp_names;
    map.ranked = g.opt.sort_chrinfo;
    const std::string name(trim(g.opt.map_file));
    open_map(name);

    int64_t count = 0;
    int32_t index = 0, chr = 0;
    std::string pos;
    for (;;) {
        int32_t idx = 0, c = 0;
        pos.clear();
        // The position is read as text in this pass so that a "." can be seen; the second pass
        // reads the same item as an integer.
        if (list_read(map_unit, {&idx, &c, &pos}) != iostat_ok) break;
        index = idx;
        chr = c;
        ++count;
        if (index == 0) {
            close_unit(map_unit);
            console_line(" SNP index equal 0, and should be > 0");
            stop(1);
        }
        if (chr == 0) {
            close_unit(map_unit);
            console_line(" CHR Number equal 0, and should be > 0");
            stop(1);
        }
        if (pos.find('.') != std::string::npos) {
            close_unit(map_unit);
            console_line(" POS sould be integer not real");
            stop_with(index, chr, std::string_view(pos));
        }
    }
    report_reading(name, count, g.data.n_markers);
    if (count != g.data.n_markers) {
        close_unit(map_unit);
        stop_with("Error in reading CHRINFO: different number of SNP ", index, g.data.n_markers);
    }

    rewind_unit(map_unit);
    map.snp_map = Mat<int32_t>(count, 3, 0);
    if (map.names_stored) map.snp_names = fixed_texts(count, snp_name_length);
    std::string nm;
    for (int64_t j = 1; j <= count; ++j) {
        int32_t idx = 0, c = 0, p = 0;
        nm.clear();
        const int st = map.names_stored ? list_read(map_unit, {&idx, &c, &p, &nm})
                                        : list_read(map_unit, {&idx, &c, &p});
        if (st != iostat_ok) break;
        if (g.opt.msg > 0 && j <= 20) list_write(idx, c, p);
        // Only the upper bound is tested here. Repeated indices pass this reader;
        // check_map_indices is what finds them when the map is not ranked.
        if (idx > g.data.n_markers) {
            close_unit(map_unit);
            stop_with("Error in reading CHRINFO: SNP id > # SNP", idx, g.data.n_markers);
        }
        map.snp_map(j, 1) = idx;
        map.snp_map(j, 2) = c;
        map.snp_map(j, 3) = p;
        if (map.names_stored) map.snp_names(j) = fit(nm, snp_name_length);
    }
    close_unit(map_unit);
    report_ranges(map);
    // Ranking discards the indices from the file, so it runs after report_ranges, which prints
    // them.
    if (map.ranked) rank_marker_map(map);
}

void rank_marker_map(marker_map& map) {
    const int64_t n = map.rows();
    const int32_t name_words = map.names_stored ? 13 : 0;
    // Record: row, chromosome, position, the name as 13 words of 4 characters, a spare.
    const int32_t nfields = 4 + name_words;
    Mat<int32_t> table(nfields, n, 0);
    for (int64_t i = 1; i <= n; ++i) {
        table(1, i) = static_cast<int32_t>(i);
        table(2, i) = map.snp_map(i, 2);
        table(3, i) = map.snp_map(i, 3);
        if (name_words > 0) {
            // Padding to the full name length makes the fixed-length copy below stay inside the
            // string, and makes short names compare as blank-filled.
            const std::string nm = fit(map.snp_names(i), snp_name_length);
            std::memcpy(&table(4, i), nm.data(), snp_name_length);
        }
    }
    // The row closes the keys, so markers equal in chromosome, position and name keep the
    // order of the file and the ranks do not depend on the sort's tie handling.
    Vec<int32_t> keys(3 + name_words, 0);
    // With names the keys are fields 2, 3, 4 to 16 and then 1, and the types are two "i", thirteen
    // "a" and one "i". Without names they are 2, 3, 1 and "iii". Keys and types must keep the same
    // length and order.
    std::string types = "ii";
    keys(1) = 2;
    keys(2) = 3;
    for (int32_t w = 1; w <= name_words; ++w) {
        keys(2 + w) = 3 + w;
        types += 'a';
    }
    keys(3 + name_words) = 1;
    types += 'i';
    sortmat(table, keys, std::nullopt, std::nullopt, types);
    // After the sort, column k of the table names the row that stands at rank k. Rows with
    // chromosome and position (2,5), (1,3), (1,9) sort as rows 2, 3, 1, so column 1 of the map
    // becomes 3, 1, 2.
    for (int64_t k = 1; k <= n; ++k) map.snp_map(table(1, k), 1) = static_cast<int32_t>(k);
}

void check_map_indices(const marker_map& map) {
    const int64_t n = map.rows();
    std::vector<uint8_t> seen(static_cast<size_t>(n) + 1, 0);
    for (int64_t i = 1; i <= n; ++i) {
        const int32_t v = map.snp_map(i, 1);
        // The range tests come first because they guard the index into seen. If n rows pass, n
        // values within 1 to n without a repeat must be every number once, so no final sweep for
        // gaps is needed.
        if (v < 1 || v > n || seen[static_cast<size_t>(v)]) {
            stop_with("Error in MAP: SNP index", v, "of line", static_cast<int32_t>(i),
                      "repeated or outside 1 to", static_cast<int32_t>(n),
                      "- give each SNP index once or rank the map (sort_chrinfo)");
        }
        seen[static_cast<size_t>(v)] = 1;
    }
}

}  // namespace quarnel
