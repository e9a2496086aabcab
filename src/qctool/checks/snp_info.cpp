// The SNP information reader: header and columns, the count and sizing, the SNP list files, the
// data pass with its duplicate tables, the selection, the chip tables and lists, the sex sets.
#include "qctool/checks/snp_info.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_state.h"
#include "base/line_input.h"
#include "records/db_hash.h"

namespace quarnel {

namespace {

// Turns a marker table into selection flags and per-chip position lists by reading the file twice.
// The first pass finds the columns and counts the data lines, which fixes the size of every array;
// the second fills them, with marker number s being the s-th data line. Column numbers, duplicate
// tables and list marks live in one reader_state that is passed from step to step, while results
// go into the caller's snp_info. The steps depend on their order: lists are loaded before the
// second pass marks names, the selection is settled before anything reads snp_use_flag, and chip
// counts come before the pair, triple and sex lists.
constexpr int info_unit = 44;
constexpr int list_unit = 45;
constexpr int duplicate_unit = 567;
constexpr int32_t max_fields = 150;
constexpr size_t name_length = 50;

// One line of the file, split.
struct split_line {
    // Filled by the line reader, but value() parses the text in `fields` instead.
    Vec<int32_t> ivals = Vec<int32_t>(max_fields);
    Vec<std::string> fields = fixed_texts(max_fields, name_length);
    int32_t n = 0;

    // A negative n marks the end of input, so a line with n = 0 still counts as read. The counting
    // pass and the data pass both use this test, which keeps s within n_snp.
    bool read(int unit) {
        read_line_comment_opt(unit, ivals, fields, n);
        return n >= 0;
    }
    // Field `col` kept to 50 characters; empty when the line is shorter.
    std::string text(int32_t col) const {
        // Columns count from 1, and 0 means a column that was not found.
        if (col < 1 || col > n) return "";
        return std::string(trim(fields(col).substr(0, name_length)));
    }
    // Integer value of field `col` (leading "-" and digits); 0 when the line is shorter.
    int32_t value(int32_t col) const {
        // For a chip column the 0 of a short line reads as "not on the chip".
        if (col < 1 || col > n) return 0;
        return leading_integer(fields(col), name_length);
    }
};

// Trims and raises only the letters a to z, so header names match in any case.
std::string upper(std::string_view s) {
    std::string u(trim(s));
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

// Local state of one call: columns, duplicate tables and counters, list tables and marks.
struct reader_state {
    // File columns from 1; 0 until the header names them.
    int32_t name_col = 0, chr_col = 0, pos_col = 0;
    // Entry k is the file column of chip k, chips being numbered from left to right in the header.
    Vec<int32_t> chip_column;
    // Each key carries a `flag` that counts how often it was seen; see count_key.
    db_table snpid, chr_pos;
    int32_t dup_names = 0, dup_positions = 0;
    // include, chromosome X, chromosome Y, exclude
    std::array<db_table, 4> lists;
    // Tells whether lists[w] was loaded and its marks sized. Selection by chromosome does not
    // change it.
    std::array<bool, 4> list_used{};
    // One 0/1 entry per marker. A vector gets its size only when its list file is used or, for
    // include and exclude, when a chromosome list needs it, so test the matching switch before
    // indexing.
    Vec<int32_t> include_hit, include_chrx_hit, include_chry_hit, exclude_hit;
    // Uses the same order as `lists`: 0 include, 1 chromosome X, 2 chromosome Y, 3 exclude.
    Vec<int32_t>& mark(int which) {
        return which == 0   ? include_hit
               : which == 1 ? include_chrx_hit
               : which == 2 ? include_chry_hit
                            : exclude_hit;
    }
};

// Row k of a printed chip table.
std::string chip_row(int32_t k, const std::vector<int32_t>& counts) {
    std::string row = "   Chip " + fmt_I(k, 3) + ": ";
    for (const int32_t c : counts) row += fmt_I(c, 8);
    return row;
}

// The upper triangle of a symmetric chip table, row by row, at most 100 counts a line.
void print_chip_table(const Mat<int32_t>& m, int32_t n_chips) {
    for (int32_t i = 1; i <= n_chips; ++i) {
        std::vector<int32_t> row;
        // Cells left of the diagonal are printed as 0 because m(j, i) already shows the same
        // count.
        for (int32_t j = 1; j <= n_chips; ++j) row.push_back(j >= i ? m(i, j) : 0);
        // With 250 chips a row takes three lines, of 100, 100 and 50 counts.
        for (size_t at = 0; at < row.size(); at += 100) {
            const std::vector<int32_t> part(
                row.begin() + static_cast<std::ptrdiff_t>(at),
                row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), at + 100)));
            // The label is 13 characters wide (8 for the text, 3 for the number, 2 for the colon
            // and blank). Blanking it on continuation lines keeps the counts aligned, so a change
            // to the label in chip_row must change the 13 here.
            console_line(at == 0 ? chip_row(i, part) : chip_row(i, part).replace(0, 13, 13, ' '));
        }
    }
}

void make_key_table(db_table& t, std::string_view key) {
    init_db(t);
    add_fields(t, key, "character", static_cast<int32_t>(name_length));
    add_fields(t, "flag", "integer");
    set_index(t, key);
    // A starting size only; read_snp_info sizes both tables again once it knows the number of
    // markers.
    dbase(t, 10000);
}

// ---- header, count and sizing

void read_snp_info_header(snp_info& info, reader_state& st, std::string_view file) {
    check_file_exists(file);
    // An earlier call leaves this unit connected, so it is released before the new file is opened.
    close_unit(info_unit);
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    open_unit(info_unit, file, o);
    check_text_format(info_unit);
    split_line h;
    h.read(info_unit);
    info.n_chips = 0;
    for (int32_t c = 1; c <= h.n; ++c) {
        const std::string f = upper(h.fields(c));
        // If several headers match one of these three groups, the last column wins.
        if (f == "SNP_ID" || f == "NAME" || f == "SNPNAME") st.name_col = c;
        if (f == "CHR" || f == "CHROMOSOME" || f == "CHROME") st.chr_col = c;
        if (f == "POS" || f == "POSITION" || f == "LOCATION") st.pos_col = c;
        // Any header that begins with CHIP counts, whatever follows it.
        if (f.rfind("CHIP", 0) == 0) ++info.n_chips;
    }
    // The two modes exclude each other: map file mode demands no chip columns, and the other mode
    // demands at least one. In map file mode n_chips stays 0 and the later loops over chips do
    // nothing.
    if (info.n_chips > 0 && info.mapfile_mode) {
        console_line("");
        console_line(" Chip Information present in mapfile. No valid with option --mapfile");
        console_line("    Use the option --chips ");
        stop(1);
    }
    if (info.n_chips > 0) {
        info.chip_name.resize(info.n_chips);
        st.chip_column.resize(info.n_chips);
        int32_t k = 0;
        // A second sweep, now that the arrays have their size. It must use the same test as the
        // first so that k ends at n_chips. For the header "SNP_ID CHR POS CHIP1 CHIP2" chip_column
        // becomes 4, 5.
        for (int32_t c = 1; c <= h.n; ++c) {
            const std::string f = upper(h.fields(c));
            if (f.rfind("CHIP", 0) != 0) continue;
            ++k;
            st.chip_column(k) = c;
            info.chip_name(k) = f;
        }
    } else if (!info.mapfile_mode) {
        console_line("CHIP column not found");
        stop(1);
    }
    if (st.pos_col == 0 || st.chr_col == 0 || st.name_col == 0) {
        console_line("SNP_ID, CHR or POS  column not found");
        stop(1);
    }
    if (info.verbosity > 0) {
        console_line("  Columns");
        console_line("    SNP_ID " + fmt_I(st.name_col, 0));
        console_line("    CHR    " + fmt_I(st.chr_col, 0));
        console_line("    POS    " + fmt_I(st.pos_col, 0));
        for (int32_t k = 1; k <= info.n_chips; ++k) {
            console_line("    Chip " + fmt_I(k, 6) + " " + fmt_I(st.chip_column(k), 6) + " ");
        }
    }
}

// Starts just after the header, so only data lines are counted. It leaves the unit at the end of
// the file, which is why read_snp_info rewinds before the data pass.
void count_snp_info_lines(snp_info& info) {
    split_line l;
    int32_t n = 0;
    while (l.read(info_unit)) ++n;
    info.n_snp = n;
}

void size_snp_info(snp_info& info) {
    console_line("");
    console_line(" Number of SNP from snp_info file: " + fmt_I(info.n_snp, 0));
    const int32_t maxsnp = genomic().opt.maxsnp;
    // Checked before the arrays are allocated, so a file over the limit stops early.
    if (maxsnp < info.n_snp) {
        console_line("Number of SNPs greater than \"maxsnp\": " + fmt_I(maxsnp, 0));
        stop(1);
    }
    const int32_t s = info.n_snp, c = info.n_chips;
    info.n_chip_snp = Mat<int32_t>(c, c, 0);
    info.n_common2 = Mat<int32_t>(c, c, 0);
    info.chip_position = Mat<int32_t>(s, c, 0);
    // The sizes are common, but the later use is not: on_all_chips is filled only with
    // common_snp_only, and chrx_use and chry_use only with use_chrx and use_chry.
    for (Vec<int32_t>* v :
         {&info.on_all_chips, &info.snp_use_flag, &info.snp_chr, &info.chrx_use, &info.chry_use}) {
        *v = Vec<int32_t>(s);
    }
    // The cast makes the whole product 64-bit; two chips give 8 entries, one for each ordered
    // triple.
    info.n_common3 = Vec<int32_t>(static_cast<int64_t>(c) * c * c);
    info.snp_name = Vec<std::string>(s);
    info.n_snp_total = info.n_snp;
}

void read_snp_info_line(snp_info& info, const reader_state& st, int32_t s, const split_line& l) {
    info.snp_chr(s) = l.value(st.chr_col);
    info.snp_name(s) = l.text(st.name_col);
    for (int32_t k = 1; k <= info.n_chips; ++k) {
        info.chip_position(s, k) = l.value(st.chip_column(k));
    }
}

// ---- list files and marks

void read_snp_lists(snp_info& info, reader_state& st) {
    // The three arrays here follow the order of reader_state::lists, and mark_snp relies on the
    // same numbering. A new list has to be added at the same place in all of them.
    const std::array<bool, 4> used{info.use_include_snp, info.use_include_snp_chrx,
                                   info.use_include_snp_chry, info.use_exclude_snp};
    const std::array<const std::string*, 4> files{
        &info.include_snp_file, &info.include_snp_chrx_file, &info.include_snp_chry_file,
        &info.exclude_snp_file};
    const std::array<const char*, 4> tails{
        "  SNP to use in calculations", "  SNP to use in calculations for CHR X",
        "  SNP to use in calculations for CHR Y", "  SNP to use in calculations"};
    for (int w = 0; w < 4; ++w) {
        st.list_used[w] = used[w];
        if (!used[w]) continue;
        // Needs n_snp, so the lists can be read only after the counting pass.
        st.mark(w) = Vec<int32_t>(info.n_snp, 0);
        check_file_exists(*files[w]);
        // All list files share one unit, so the previous one is closed first.
        close_unit(list_unit);
        open_options o;
        o.status = file_status::old;
        o.action = file_action::read;
        open_unit(list_unit, *files[w], o);
        db_table& t = st.lists[w];
        init_db(t);
        add_fields(t, "snpid", "character", static_cast<int32_t>(name_length));
        set_index(t, "snpid");
        dbase(t, 10000);
        split_line l;
        int32_t count = 0;
        while (l.read(list_unit)) {
            // Only the first field of a line is used. It passes through the same text() as the
            // marker names, so both sides are cut to 50 characters and trimmed alike before they
            // are compared.
            insert_el_char(t, "snpid", l.text(1));
            // Counts lines, so a name listed twice adds two to the printed number.
            ++count;
        }
        console_line("");
        console_line(std::string(w == 3 ? " Read exclude_snp file " : " Read include_snp file ") +
                     "\"" + std::string(trim(*files[w])) + "\" - " + fmt_I(count, 0) + tails[w]);
    }
}

// Tests the name against each loaded list on its own, so one marker may be marked in several; a
// conflict between include and exclude is settled later, in select_snp.
void mark_snp(reader_state& st, int32_t s, const std::string& name) {
    for (int w = 0; w < 4; ++w) {
        // The list_used test comes first because an unused list has neither a table set up nor
        // marks to write to.
        if (!st.list_used[w] || !find_rec_char(st.lists[w], name)) continue;
        if (w == 2) console_line(fit(name, name_length));
        st.mark(w)(s) = 1;
    }
}

// ---- duplicates

void count_key(db_table& t, std::string_view field, const std::string& key, int32_t& dups) {
    // Makes the key's record the current one, which the flag read and write below depend on.
    insert_el_char(t, field, key);
    int32_t flag = 0;
    get_el_int(t, "flag", flag);
    // Rises only at the second sighting, so `dups` counts distinct repeated keys and not extra
    // lines. A name on three lines takes its flag through 1, 2 and 3 but adds one to `dups`.
    if (flag == 1) ++dups;
    insert_el_int(t, "flag", flag + 1);
}

// Writes the lines of the keys seen more than once to `file`.
void write_duplicates(db_table& t, std::string_view field, std::string_view file,
                      std::string_view text, bool full_width) {
    open_options o;
    // A report left by an earlier run is overwritten.
    o.status = file_status::replace;
    close_unit(duplicate_unit);
    open_unit(duplicate_unit, file, o);
    bool more = move_rec(t, "first");
    while (more) {
        int32_t flag = 0;
        get_el_int(t, "flag", flag);
        if (flag > 1) {
            std::string key(name_length, ' ');
            get_el_char(t, field, key);
            // Padding the marker names to 50 characters lines up the counts after them.
            const std::string shown = full_width ? fit(key, name_length) : std::string(trim(key));
            write_line(duplicate_unit, std::string(text) + shown + " " + fmt_I(flag, 0));
        }
        more = move_rec(t, "next");
    }
    close_unit(duplicate_unit);
}

// Can run only after the whole data pass, when the flags are final. A repeated name ends the run,
// since a name must identify one marker; a repeated position is only a warning. Names are tested
// first, so a run that stops on them does not report positions.
void report_duplicates(reader_state& st) {
    if (st.dup_names > 0) {
        console_line("");
        console_line(" Number of duplicate SNP: " + fmt_I(st.dup_names, 0));
        write_duplicates(st.snpid, "snpid", "duplicate_snp", "Duplicate SNP: ", true);
        console_line("List of duplicate SNP: \"duplicate_snp\"");
        stop(1);
    }
    if (st.dup_positions > 0) {
        console_line("");
        console_line(" ***** WARNING *****  Number of duplicate SNP by chr_pos: " +
                     fmt_I(st.dup_positions, 0));
        write_duplicates(st.chr_pos, "chr_pos", "duplicate_snp_chr_pos",
                         "Duplicate SNP chr_pos: ", false);
        console_line(" ***** List of duplicate SNP: \"duplicate_snp_chr_pos\"");
    }
}

// ---- selection

int32_t count_of(const Vec<int32_t>& v) {
    int32_t n = 0;
    for (int64_t i = 1; i <= v.size(); ++i) n += v(i) == 1;
    return n;
}

void apply_chr_list(snp_info& info, Vec<int32_t>& hit, bool have_hits, const Vec<int32_t>& list,
                    const char* heading) {
    // With a list file the marks already exist and the chromosomes are added to them, so the
    // result is the union of both. Without one the vector still has to be created.
    if (!have_hits) hit = Vec<int32_t>(info.n_snp, 0);
    console_line("");
    console_line(heading);
    for (int64_t e = 1; e <= list.size(); ++e) {
        int32_t on_chr = 0;
        for (int32_t s = 1; s <= info.n_snp; ++s) {
            if (info.snp_chr(s) != list(e)) continue;
            hit(s) = 1;
            // Counts every marker on the chromosome, including those a list file had already
            // marked.
            ++on_chr;
        }
        console_line("   Chr:" + fmt_I(list(e), 4) + fmt_I(on_chr, 6));
    }
}

void select_snp(snp_info& info, reader_state& st) {
    if (info.use_include_chr) {
        apply_chr_list(info, st.include_hit, info.use_include_snp, info.include_chr_list,
                       " Include Chr(s)");
        // From here on the marks count as an include list, even if no include file was given.
        info.use_include_snp = true;
    }
    if (info.use_exclude_chr) {
        apply_chr_list(info, st.exclude_hit, info.use_exclude_snp, info.exclude_chr_list,
                       " Exclude Chr(s)");
        info.use_exclude_snp = true;
    }
    if (info.use_include_snp && info.use_exclude_snp) {
        int32_t both = 0;
        // Both mark vectors are sized here because both switches are on.
        for (int32_t s = 1; s <= info.n_snp; ++s) both += st.include_hit(s) && st.exclude_hit(s);
        const auto report = [&](int32_t common) {
            console_line("");
            console_line(" Include and Exclude files have SNP in common: " + fmt_I(common, 0));
            console_line("    Include : " + fmt_I(count_of(st.include_hit), 0));
            console_line("    Exclude : " + fmt_I(count_of(st.exclude_hit), 0));
        };
        if (both > 0) {
            report(both);
            console_line("    Exclude list will overrides Include list !!!");
            // Exclusion wins. With 100 included, 20 excluded and 5 in both, the first report shows
            // 5, 100 and 20, and the second shows 0, 95 and 20.
            for (int32_t s = 1; s <= info.n_snp; ++s) {
                if (st.exclude_hit(s) == 1) st.include_hit(s) = 0;
            }
            report(0);
        }
    }
    // Sets the starting value for every marker: its include mark, or 1 when nothing restricts the
    // choice. The filters below only clear flags, so they may change places among themselves but
    // must stay after this loop.
    for (int32_t s = 1; s <= info.n_snp; ++s) {
        info.snp_use_flag(s) = info.use_include_snp ? st.include_hit(s) : 1;
    }
    if (info.common_snp_only) {
        for (int32_t s = 1; s <= info.n_snp; ++s) {
            info.on_all_chips(s) = 1;
            // One chip without the marker is enough to drop it.
            for (int32_t k = 1; k <= info.n_chips; ++k) {
                if (info.chip_position(s, k) == 0) info.on_all_chips(s) = 0;
            }
            if (info.on_all_chips(s) == 0) info.snp_use_flag(s) = 0;
        }
    }
    // Still needed after the overlap step above, which touches only the include marks and runs
    // only when there is an include list.
    if (info.use_exclude_snp) {
        for (int32_t s = 1; s <= info.n_snp; ++s) {
            if (st.exclude_hit(s) == 1) info.snp_use_flag(s) = 0;
        }
    }
    if (info.use_chrx) {
        for (int32_t s = 1; s <= info.n_snp; ++s) {
            // Drops chromosome X and every higher number. With chrx_number 30, a marker on 29
            // stays while those on 30 and 31 go. The sex lists are not affected, as they do not
            // read snp_use_flag.
            if (info.snp_chr(s) >= info.chrx_number) info.snp_use_flag(s) = 0;
        }
    }
}

void report_selection(const snp_info& info, const reader_state& st) {
    // Counts over all markers in the file, whether selected or not.
    const auto on_chr = [&](bool at_or_above, int32_t c) {
        int32_t n = 0;
        for (int32_t s = 1; s <= info.n_snp; ++s) {
            n += at_or_above ? info.snp_chr(s) >= c : info.snp_chr(s) == c;
        }
        return n;
    };
    const auto line = [](const char* text, int32_t n) { console_line(text + fmt_I(n, 0)); };
    console_line("");
    if (info.use_chrx) line(" SNP in chr >= chrX: ", on_chr(true, info.chrx_number));
    if (info.use_chrx) line(" SNP in chrX: ", on_chr(false, info.chrx_number));
    if (info.use_include_snp_chrx) line(" Include SNP chrX: ", count_of(st.include_chrx_hit));
    if (info.use_chry) line(" SNP in chrY: ", on_chr(false, info.chry_number));
    if (info.use_include_snp_chry) line(" Include SNP chrY: ", count_of(st.include_chry_hit));
    if (info.use_include_snp) line(" Include SNP: ", count_of(st.include_hit));
    if (info.use_exclude_snp) line(" Exclude SNP: ", count_of(st.exclude_hit));
    if (info.common_snp_only) line(" SNP in common: ", count_of(info.on_all_chips));
    // The number left after all filters, so select_snp must have run.
    line(" Maximum Available SNP for calculations: ", count_of(info.snp_use_flag));
    console_line("");
}

// ---- chips

void report_chip_coverage(snp_info& info) {
    const int32_t nc = info.n_chips;
    console_line("");
    console_line(" Chip identification");
    for (int32_t k = 1; k <= nc; ++k) {
        console_line("   Chip " + fmt_I(k, 3) + ": " + std::string(trim(info.chip_name(k))));
    }
    console_line("");
    console_line("");
    console_line(" Number of SNP by Chip");
    // Counts markers placed on both chips, without regard to the selection. The diagonal entry (i,
    // i) is therefore the number of markers on chip i, which the check below and
    // build_common_lists use.
    for (int32_t i = 1; i <= nc; ++i) {
        for (int32_t j = 1; j <= nc; ++j) {
            int32_t n = 0;
            for (int32_t s = 1; s <= info.n_snp; ++s) {
                n += info.chip_position(s, i) > 0 && info.chip_position(s, j) > 0;
            }
            info.n_chip_snp(i, j) = n;
        }
    }
    for (int32_t k = 1; k <= nc; ++k) {
        // A chip with p markers must number them within 1..p, because these positions later index
        // genotype codes laid out by chip. Markers at positions 1, 2 and 5 give p = 3 and q = 1,
        // and the run stops.
        const int32_t p = info.n_chip_snp(k, k);
        int32_t q = 0;
        for (int32_t s = 1; s <= info.n_snp; ++s) q += info.chip_position(s, k) > p;
        if (q > 0) {
            console_line(" Chip:  " + fmt_I(k, 0) +
                         " numbers of SNP with index>0 (#snp):  " + fmt_I(p, 0) +
                         " numbers of snp with index > #snp in chip:  " + fmt_I(q, 0));
            stop(1);
        }
    }
    print_chip_table(info.n_chip_snp, nc);
}

void build_common_lists(snp_info& info) {
    const int32_t nc = info.n_chips;
    // Kept in 64 bits so that n2 * nc below is computed in 64 bits too.
    const int64_t n2 = static_cast<int64_t>(nc) * nc;
    info.chip_snp_list = Vec<Vec<int32_t>>(nc);
    // The sex lists are created empty here and filled later by build_sex_set, so this function has
    // to run before it, even though it stores nothing in them.
    info.chrx_list = Vec<Vec<int32_t>>(nc);
    info.chry_list = Vec<Vec<int32_t>>(nc);
    info.common_list2 = Vec<Vec<int32_t>>(n2);
    info.common_list2b = Vec<Vec<int32_t>>(n2);
    info.common_list3 = Vec<Vec<int32_t>>(n2 * nc);
    for (int32_t k = 1; k <= nc; ++k) info.chip_snp_list(k).resize(info.n_chip_snp(k, k));
    // The selection is tested once, together with the first chip; the other chips of a pair or
    // triple need only a position above 0.
    const auto in_use_on = [&](int32_t s, int32_t k) {
        return info.snp_use_flag(s) == 1 && info.chip_position(s, k) > 0;
    };
    // Both orders of a pair are built, and also i = j, which gives the markers in use on one chip.
    // Pair (2, 1) of three chips is stored at entry (2 - 1) * 3 + 1 = 4.
    for (int32_t i = 1; i <= nc; ++i) {
        for (int32_t j = 1; j <= nc; ++j) {
            Vec<int32_t>& a = info.common_list2(info.common2_at(i, j));
            Vec<int32_t>& b = info.common_list2b(info.common2_at(i, j));
            for (int32_t s = 1; s <= info.n_snp; ++s) {
                if (!in_use_on(s, i) || info.chip_position(s, j) <= 0) continue;
                // The two lists grow together, so entry e of both names the same marker. One at
                // position 7 on chip 1 and 12 on chip 2 puts 7 in common_list2 and 12 in
                // common_list2b for pair (1, 2), and the reverse for pair (2, 1).
                a.resize(a.size() + 1, info.chip_position(s, i));
                b.resize(b.size() + 1, info.chip_position(s, j));
            }
            info.n_common2(i, j) = static_cast<int32_t>(a.size());
        }
    }
    for (int32_t i = 1; i <= nc; ++i) {
        for (int32_t j = 1; j <= nc; ++j) {
            for (int32_t k = 1; k <= nc; ++k) {
                // Holds positions on the first chip only. The positions on chip j are in the list
                // of a triple that starts with j, such as (j, i, k). The condition does not depend
                // on the order of the chips and markers are visited in file order, so entry e
                // names the same marker in both. Triple (2, 1, 3) of three chips is entry (1 * 3 +
                // 0) * 3 + 3 = 12.
                Vec<int32_t>& a = info.common_list3(info.common3_at(i, j, k));
                for (int32_t s = 1; s <= info.n_snp; ++s) {
                    if (!in_use_on(s, i) || info.chip_position(s, j) <= 0 ||
                        info.chip_position(s, k) <= 0) {
                        continue;
                    }
                    a.resize(a.size() + 1, info.chip_position(s, i));
                }
                info.n_common3(info.common3_at(i, j, k)) = static_cast<int32_t>(a.size());
            }
        }
    }
    console_line("");
    console_line(" Number of effective SNP by Chip for parent-progeny conflicts");
    print_chip_table(info.n_common2, nc);
}

// ---- sex chromosomes

void build_sex_set(snp_info& info, Vec<int32_t>& use, bool from_file, const Vec<int32_t>& hit,
                   int32_t chr, const char* heading, Vec<Vec<int32_t>>& lists) {
    for (int32_t s = 1; s <= info.n_snp; ++s) {
        // `hit` is read only when a list file was given; otherwise it has no entries and the
        // chromosome number alone decides.
        use(s) = from_file ? hit(s) : (info.snp_chr(s) == chr ? 1 : 0);
    }
    console_line("");
    console_line(heading);
    for (int32_t k = 1; k <= info.n_chips; ++k) {
        Vec<int32_t>& list = lists(k);
        for (int32_t s = 1; s <= info.n_snp; ++s) {
            // The chromosome is tested again because a list file may name markers elsewhere; those
            // keep their `use` flag but do not enter the list. snp_use_flag plays no part, so
            // markers dropped from the general selection can still serve here.
            if (info.snp_chr(s) == chr && use(s) == 1 && info.chip_position(s, k) > 0) {
                // Appends, so each chip's list must be empty on entry.
                list.resize(list.size() + 1, info.chip_position(s, k));
            }
        }
        console_line("  Chip " + fmt_I(k, 3) + ": " + fmt_I(list.size(), 8));
    }
}

// Each chromosome has its own switch; when it is off, its lists stay empty and its flags are not
// filled.
void build_sex_chromosome_lists(snp_info& info, const reader_state& st) {
    if (info.use_chrx) {
        build_sex_set(
            info, info.chrx_use, info.use_include_snp_chrx, st.include_chrx_hit, info.chrx_number,
            " Number of effective SNP by Chip for sex determination by chrX", info.chrx_list);
    }
    if (info.use_chry) {
        build_sex_set(
            info, info.chry_use, info.use_include_snp_chry, st.include_chry_hit, info.chry_number,
            " Number of effective SNP by Chip for sex determination by chrY", info.chry_list);
    }
}

}  // namespace

void read_snp_info(snp_info& info, std::string_view file) {
    reader_state st;
    read_snp_info_header(info, st, file);
    make_key_table(st.snpid, "snpid");
    make_key_table(st.chr_pos, "chr_pos");
    if (info.verbosity > 0) {
        print_db_status(st.snpid);
        print_db_status(st.chr_pos);
    }
    count_snp_info_lines(info);
    // Leaves about 70 percent spare room over one record per marker: 50000 markers give 85000. The
    // product is cut to an integer, and the lower bound of 1 covers a file without data lines.
    const auto resized = std::max(1, static_cast<int32_t>(1.7f * static_cast<float>(info.n_snp)));
    dbase(st.snpid, resized);
    dbase(st.chr_pos, resized);
    size_snp_info(info);
    // Must come before the data pass, in which mark_snp looks up each name in these tables.
    read_snp_lists(info, st);

    rewind_unit(info_unit);
    split_line l;
    l.read(info_unit);  // the header again
    // Numbers the markers exactly as the counting pass did; all per-marker arrays are indexed by
    // this s.
    for (int32_t s = 1; l.read(info_unit); ++s) {
        if (s <= 10 && info.verbosity > 0) {
            std::string shown;
            for (int32_t c = 1; c <= std::min(l.n, 20); ++c) shown += " " + l.text(c);
            console_line(shown);
        }
        const std::string name = l.text(st.name_col);
        mark_snp(st, s, name);
        count_key(st.snpid, "snpid", name, st.dup_names);
        const int32_t pos = l.value(st.pos_col);
        // Markers without a positive position are left out, otherwise those sharing a chromosome
        // and position 0 would be reported as duplicates.
        if (pos > 0) {
            // The underscore keeps pairs apart that would otherwise run together: chromosome 1 at
            // 23 gives "1_23", chromosome 12 at 3 gives "12_3".
            count_key(st.chr_pos, "chr_pos", fmt_I(l.value(st.chr_col), 0) + "_" + fmt_I(pos, 0),
                      st.dup_positions);
        }
        read_snp_info_line(info, st, s, l);
        // Shows the parsed chip positions under the raw fields printed above, so the first ten
        // lines can be compared by eye. It has to follow read_snp_info_line, which stores them.
        if (s <= 10 && info.verbosity > 0) {
            std::string shown;
            for (int32_t k = 1; k <= info.n_chips; ++k)
                shown += " " + fmt_I(info.chip_position(s, k), 0);
            console_line(shown);
        }
    }
    report_duplicates(st);
    // Settles snp_use_flag, which report_selection and build_common_lists read.
    select_snp(info, st);
    // Fills n_chip_snp and checks the position range, both needed before build_common_lists uses
    // them.
    report_chip_coverage(info);
    report_selection(info, st);
    build_common_lists(info);
    build_sex_chromosome_lists(info, st);
    // Only set to zero here; nothing in the reader adds to it.
    info.chip_tally = Vec<int32_t>(info.n_chips, 0);
}

}  // namespace quarnel
