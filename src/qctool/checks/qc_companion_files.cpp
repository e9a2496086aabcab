// XrefID, map and MAF readers of the QC tool.
#include "qctool/checks/qc_companion_files.h"

#include <string>
#include <unordered_map>

#include "base/listin.h"
#include "base/text.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"

namespace quarnel {

namespace {

// Opens a companion file for reading on a free unit; -1 (after the "File not opened" line)
// when it cannot be opened.
int32_t open_companion(std::string_view file_name, int32_t screen_level, int32_t log) {
    // The unit stays taken after a successful open, so each reader that gets a number of 0 or more
    // must reach close_unit on every way out.
    const int32_t unit = qc_free_unit();
    // Starting at a nonzero value lets one test below cover both failures: no free unit, where
    // open_unit is not called at all, and an open that reports an error.
    int ios = 1;
    if (unit >= 0) {
        open_options opt;
        // With status old the file must already exist, so a mistyped name ends in the error line
        // and no empty file is created.
        opt.status = file_status::old;
        opt.action = file_action::read;
        open_unit(unit, trim(file_name), opt, &ios);
    }
    if (ios != 0) {
        qc_print("   [Error]   File not opened; file = " + std::string(trim(file_name)),
                 screen_level, log);
        return -1;
    }
    return unit;
}

// The next line, cut to `length` characters (the rest is not kept); false at the end.
bool next_line(int32_t unit, std::size_t length, std::string& line) {
    // Any status other than iostat_ok gives false, so the callers' loops end on a read error just
    // as they do at the end of the file.
    return read_text_line(unit, line, length) == iostat_ok;
}

// A field read as one free-form item: false for an empty field or one that is not a T.
template <class T>
bool read_item(const std::string& field, T& value) {
    // Reads into a local first, so a failed read leaves the caller's value as it was.
    T v{};
    if (list_read_text(field, {&v}) != iostat_ok) return false;
    value = v;
    return true;
}

void lines_read(int32_t n, int32_t screen_level, int32_t log) {
    qc_print("   number of lines             = " + qc_i0(n), screen_level, log);
}

}  // namespace

// The size of ids is the upper limit on the lines. A shorter file is accepted: status stays 0 and
// the entries past its last line keep what the caller passed in.
void qc_genomic_read_xrefid(std::string_view file_name, Vec<int32_t>& ids, int32_t screen_level,
                            int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Reading XrefID file", screen_level, log, 1);
    // Set before the open, so that the early return below already carries the "not opened" status.
    status = -1;
    const int32_t unit = open_companion(file_name, screen_level, log);
    if (unit < 0) return;
    status = 0;
    int32_t n = 0;
    std::string line;
    Vec<std::string> fields(2);
    // The line of each integer ID met so far: two genotype lines may not name one animal.
    std::unordered_map<int32_t, int32_t> line_of;
    while (next_line(unit, 1024, line)) {
        // Counted before any test, so n names the current line in the messages and in status. With
        // 3 ids, a fourth line gives n = 4, which stops the loop with status 4 before ids(4) could
        // be written.
        ++n;
        if (n > ids.size()) {
            qc_print("   [Error]   Illegal XrefID file; More lines than marker files = " + qc_i0(n),
                     screen_level, log);
            status = n;
            break;
        }
        int32_t count = 0;
        fields(1).assign(10, ' ');  // a line without fields reads as a wrong format
        qc_split_fields(line, count, fields, 10);
        int32_t id = 0;
        if (!read_item(fields(1), id)) {
            qc_print("   [Error]   Illegal XrefID file; wrong format; line = " + qc_i0(n) +
                         ", file " + std::string(trim(file_name)) + ": first field \"" +
                         std::string(trim(fields(1))) + "\" is not an integer",
                     screen_level, log);
            status = n;
            break;
        }
        // Only IDs from 1 up must be unique; 0 and negative IDs may stand on several lines and are
        // stored like the others.
        if (id >= 1) {
            const auto [at, fresh] = line_of.emplace(id, n);
            if (!fresh) {
                qc_print("   [Error]   Illegal XrefID file; duplicated ID; line = " + qc_i0(n) +
                             ", file " + std::string(trim(file_name)) + ": animal " + qc_i0(id) +
                             " is on line " + qc_i0(at->second) + " too",
                         screen_level, log);
                // Negative, so it cannot be mistaken for the number of a failing line, which is 1
                // or more.
                status = qc_xrefid_duplicated;
                break;
            }
        }
        // Reached only when every test has passed, so the failing line itself never changes ids.
        ids(n) = id;
    }
    // The error branches of the loop leave by break, not return, so that the unit is closed here
    // and the line count, which includes the failing line, is still printed.
    close_unit(unit);
    lines_read(n, screen_level, log);
}

// A column argument is written only when its heading is found; otherwise it keeps the caller's
// value. If two fields carry headings of the same kind, the later one wins.
void qc_genomic_check_map(std::string_view file_name, int32_t& data_lines, bool& header,
                          int32_t& chr_column, int32_t& pos_column, int32_t& name_column,
                          int32_t screen_level, int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    status = -1;
    data_lines = 0;
    header = false;
    qc_print("* Quick check for map file", screen_level, log, 1);
    const int32_t unit = open_companion(file_name, screen_level, log);
    if (unit < 0) return;
    std::string first;
    const bool have_first = next_line(unit, 128, first);
    bool found_chr = false, found_pos = false, found_name = false;
    if (have_first) {
        Vec<std::string> fields(4);
        int32_t count = 0;
        qc_split_fields(first, count, fields, 10);
        for (int32_t k = 1; k <= count; ++k) {
            const std::string word(trim(qc_upper_case(fields(k))));
            if (word == "SNPID" || word == "SNP_ID" || word == "NAME") {
                name_column = k;
                found_name = true;
            } else if (word == "POS" || word == "BPPOS" || word == "LOCATION") {
                pos_column = k;
                found_pos = true;
            } else if (word == "CHR") {
                chr_column = k;
                found_chr = true;
            }
        }
        // One known heading is enough to treat the line as a header. Whether all three are present
        // is judged at the end, through status.
        header = found_chr || found_pos || found_name;
    }
    if (header) {
        qc_print("   Header found (map_info): " + std::string(trim(first)), screen_level, log);
        qc_print("      Chromosome position: " + std::string(trim(qc_int4_to_text(chr_column))),
                 screen_level, log);
        qc_print("      Location   position: " + std::string(trim(qc_int4_to_text(pos_column))),
                 screen_level, log);
        qc_print("      SNP Name   position: " + std::string(trim(qc_int4_to_text(name_column))),
                 screen_level, log);
    } else {
        qc_print("   No header found (chrinfo).", screen_level, log);
        // Without a header the first line is data itself and has to be counted here, as the loop
        // below starts at the second line. Four lines give 1 + 3 = 4 without a header and 3 with
        // one.
        data_lines = have_first ? 1 : 0;
    }
    std::string_view rest;
    if (have_first) {
        while (read_text_line(unit, rest, 0) == iostat_ok) ++data_lines;
    }
    close_unit(unit);
    // The test for no data comes first, so an incomplete header with nothing after it gives 1, not
    // -2. An empty file ends here too.
    if (data_lines == 0) {
        status = 1;
    } else if (header && !(found_chr && found_pos && found_name)) {
        status = -2;
    } else {
        status = 0;
    }
    lines_read(data_lines, screen_level, log);
}

// The column numbers are used as passed, with or without a header. The file is first probed for
// its opening lines, then rewound and read in full, one chromosome entry per data line.
void qc_genomic_read_map(std::string_view file_name, bool header, Vec<int32_t>& chromosome,
                         bool& extra_columns, int32_t chr_column, int32_t pos_column,
                         int32_t screen_level, int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    const int32_t markers = static_cast<int32_t>(chromosome.size());
    qc_print("* Reading map file", screen_level, log, 1);
    status = -1;
    const int32_t unit = open_companion(file_name, screen_level, log);
    if (unit < 0) return;
    std::string line;
    // A map without a header line or without a first data line cannot serve any marker.
    if (header && !next_line(unit, 1024, line)) {
        qc_print("   [Error]   Illegal map file - reading error in header.", screen_level, log);
        close_unit(unit);
        // At least 1, because with no markers the size would be 0, and 0 means success.
        status = std::max(markers, 1);
        lines_read(0, screen_level, log);
        return;
    }
    if (!next_line(unit, 1024, line)) {
        qc_print("   [Error]   Illegal map file - reading error in the first map information",
                 screen_level, log);
        close_unit(unit);
        status = std::max(markers, 1);
        lines_read(0, screen_level, log);
        return;
    }
    // Cleared only after the probe has succeeded: the earlier returns leave the caller's codes
    // untouched, while a failure further down leaves 0 from the failing line on.
    for (int32_t& c : chromosome) c = 0;
    status = 0;
    extra_columns = false;
    rewind_unit(unit);
    if (header) {
        qc_print("   Skip the first line as header.", screen_level, log);
        // The result can be ignored, since the probe has already read this line once.
        next_line(unit, 1024, line);
    }
    int32_t n = 0;
    Vec<std::string> fields(4);
    // Captures n by reference, so it reports the value at the time of the call; n must be counted
    // up before any test that may call it.
    auto fail = [&](std::string_view what) {
        qc_print("   [Error]   Illegal map file - " + std::string(what) + " line = " + qc_i0(n),
                 screen_level, log);
        status = n;
    };
    // A column number outside the fields gives an empty string instead of an access out of range.
    // For the chromosome column this then fails as a non-integer. The static string keeps the
    // returned reference valid.
    auto field = [&](int32_t k) -> const std::string& {
        static const std::string none;
        return k >= 1 && k <= fields.size() ? fields(k) : none;
    };
    while (next_line(unit, 1024, line)) {
        // Blanked for every line, so that a short line cannot be judged by text left over from the
        // line before it.
        for (std::string& f : fields) f.assign(10, ' ');
        int32_t count = 0;
        qc_split_fields(line, count, fields, 10);
        ++n;
        // The three-field minimum and the integer marker ID are asked for only without a header;
        // under a header the ID column may hold names and is not looked at.
        if (!header && count < 3) {
            fail("A line must have at least 3 integer numbers.");
            break;
        }
        // Must stay ahead of the store into chromosome(n), which has no entry for such a line.
        if (n > markers) {
            fail("More lines than the number of markers.");
            break;
        }
        int32_t id = 0;
        if (!header && !read_item(fields(1), id)) {
            fail("The 1st column (marker ID) should be integer.");
            break;
        }
        int32_t chr = 0;
        // Code 0 is accepted, negative codes are not: qc_genomic_check_sex_chromosome later uses
        // the minus sign to mark sex chromosomes.
        if (!read_item(field(chr_column), chr) || chr < 0) {
            fail("The 2nd column (chromosome ID) should be positive integer.");
            break;
        }
        // The location is not stored here; the test looks for a decimal point, so 1500.5 stops the
        // reading.
        if (field(pos_column).find('.') != std::string::npos) {
            fail("The 3rd column (physical location) must be integer.");
            break;
        }
        // A single line with a fourth field is enough to set this for the whole file.
        if (count >= 4) extra_columns = true;
        chromosome(n) = chr;
    }
    close_unit(unit);
    // Checked only while status is 0, so the number of a failing line is not overwritten. With 100
    // markers and 60 good lines, status becomes 100 while the printed line count is 60.
    if (status == 0 && n < markers) {
        qc_print("   [Error]   Illegal map file - Fewer lines than the number of markers.",
                 screen_level, log);
        status = markers;
    }
    lines_read(n, screen_level, log);
}

// Scans all markers once per given code. A code without markers does not end the loop, so the
// codes after it are still marked and counted.
void qc_genomic_check_sex_chromosome(Vec<int32_t>& chromosome, const Vec<int32_t>& sex_chromosomes,
                                     int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Check chromosomes", screen_level, log, 1);
    status = 0;
    int64_t sex = 0;
    for (int32_t k = 1; k <= sex_chromosomes.size(); ++k) {
        const int32_t c = sex_chromosomes(k);
        int64_t found = 0;
        for (int32_t& m : chromosome) {
            if (m == c) {
                // A marked code no longer equals c, so a code listed twice, or a second call on
                // the same vector, finds no marker and reports the code as missing.
                m = -c;
                ++found;
            }
        }
        if (found > 0) {
            sex += found;
        } else {
            qc_print(
                "   [Error]   No such sex chromosome = " + std::string(trim(qc_int4_to_text(c))),
                screen_level, log);
            status = k;
        }
    }
    // Whatever was not marked counts as autosomal, including markers with code 0 unless 0 is a
    // given code. Ten markers with two marked leave eight.
    const int64_t autosomal = chromosome.size() - sex;
    qc_print("   markers on autosomal chr.   = " + std::string(trim(qc_int8_to_text(autosomal))),
             screen_level, log);
    qc_print("   markers on sex chr.         = " + std::string(trim(qc_int8_to_text(sex))),
             screen_level, log);
}

// Unlike the map reader, this one does not clear its output first: entries from a failing line on
// keep the caller's values.
void qc_genomic_read_maf(std::string_view file_name, Vec<double>& maf, int32_t screen_level,
                         int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    const int32_t markers = static_cast<int32_t>(maf.size());
    qc_print("* Reading maf file", screen_level, log, 1);
    status = -1;
    const int32_t unit = open_companion(file_name, screen_level, log);
    if (unit < 0) return;
    std::string line;
    // Probes for a first line so that an empty file gets its own message; the rewind below makes
    // the loop see that line again.
    if (!next_line(unit, 1024, line)) {
        qc_print("   [Error]   Illegal maf file - reading error. line = 0", screen_level, log);
        close_unit(unit);
        status = std::max(markers, 1);
        lines_read(0, screen_level, log);
        return;
    }
    status = 0;
    rewind_unit(unit);
    int32_t n = 0, above_one = 0, first_above = 0;
    std::string first_above_text;
    Vec<std::string> fields(2);
    auto fail = [&](std::string_view what) {
        qc_print("   [Error]   Illegal maf file - " + std::string(what) + " line = " + qc_i0(n),
                 screen_level, log);
        status = n;
    };
    while (next_line(unit, 1024, line)) {
        int32_t count = 0;
        qc_split_fields(line, count, fields, 10);
        ++n;
        // Also ensures that both fields tested below come from this line, as fields is not blanked
        // between lines here.
        if (count < 2) {
            fail("A line must have at least 2 numbers.");
            break;
        }
        if (n > markers) {
            fail("More lines than the number of markers.");
            break;
        }
        int32_t id = 0;
        if (!read_item(fields(1), id)) {
            fail("The 1st column (marker ID) should be integer.");
            break;
        }
        double value = 0;
        // Written as a negated comparison so that a NaN, for which value >= 0 is false, is refused
        // along with negative numbers. A frequency of 0 passes.
        if (!read_item(fields(2), value) || !(value >= 0)) {
            fail("The 2nd column (MAF) should be positive real number.");
            break;
        }
        // Taken as given (the file holds frequencies, not minor ones only), but a frequency
        // lies in 0 to 1: one above is said, with the first of them.
        if (value > 1.0 && ++above_one == 1) {
            // Keeps the text as it stands in the file, so the warning can quote it without
            // reformatting the number.
            first_above = n;
            first_above_text = std::string(trim(fields(2)));
        }
        maf(n) = value;
    }
    close_unit(unit);
    // One warning for the whole file instead of one per line. It is printed even if a later line
    // stopped the reading, and it leaves status alone.
    if (above_one > 0) {
        qc_print("   [Warning]   MAF file " + std::string(trim(file_name)) + ": " +
                     qc_i0(above_one) +
                     (above_one == 1 ? " frequency is above 1" : " frequencies are above 1") +
                     "; the first is line " + qc_i0(first_above) + ": \"" + first_above_text +
                     "\". They are used as given: an allele frequency lies in 0 to 1, and the MAF "
                     "check (--qc maf) flags such a marker, 1 - frequency being below 0.",
                 screen_level, log);
    }
    // As in the map reader, the number of a failing line takes precedence over the message about
    // missing lines.
    if (status == 0 && n < markers) {
        qc_print("   [Error]   Illegal maf file - Fewer lines than the number of markers.",
                 screen_level, log);
        status = markers;
    }
    lines_read(n, screen_level, log);
}

}  // namespace quarnel
