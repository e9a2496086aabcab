// The QC status file: its writer (summary, rerun lines, MARKER_STATUS and ANIMAL_STATUS blocks)
// and its reader, which restores the codes and switches the clean-file step works from.
#include "qctool/driver/qc_status_file.h"

#include "base/format.h"
#include "base/listin.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/quality/qc_codes.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_mendel_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

constexpr int32_t marker_skip_code = 11;
constexpr int32_t animal_skip_code = 6;
const char* const read_key = "qc_read_quality_status";
constexpr int32_t not_a_status_file = 10;  // a key line or a status block missing

// A field as a free-form integer.
bool read_integer(std::string_view field, int32_t& value) {
    return list_parse_int(strip(field), value);
}

// The first two blank- or comma-separated fields of a line as integers.
bool read_two_integers(std::string_view line, int32_t& a, int32_t& b) {
    Vec<std::string> fields(10);
    int32_t count = 0;
    qc_split_fields(line, count, fields, qc_name_length, ',');
    return count >= 2 && read_integer(fields(1), a) && read_integer(fields(2), b);
}

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

// Text cut at the 128 characters of the record's texts, trailing blanks dropped.
std::string cut(std::string text) {
    if (text.size() > qc_name_length) text.resize(qc_name_length);
    return trimmed(text);
}

// Flags and unqualified switches of `n` entries, made when absent or of another size, cleared.
void prepare_flags(Vec<int32_t>& flags, Vec<int32_t>& unqualified, int32_t n) {
    if (flags.size() != n) flags.assign(n, 0);
    if (unqualified.size() != n) unqualified.assign(n, 0);
    for (int32_t i = 1; i <= n; ++i) flags(i) = unqualified(i) = 0;
}

// "#    flag" c " = " name " : " count " <what>" label: one line of the summary.
std::string summary_line(int32_t code, std::string_view name, int64_t count, std::string_view what,
                         std::string_view label) {
    return "#    flag" + fmt_I(code, 2) + " = " + std::string(name) + " : " + fmt_I(count, 10) +
           " " + std::string(what) + std::string(label);
}

// The three lines of a skipped block.
void write_skipped_block(int32_t unit, int64_t count, std::string_view what) {
    write_line(unit, summary_line(0, fit("Skipped", 20), count, what, " (skipped)"));
    write_line(unit, "# There are " + qc_i0(count) + " " + std::string(what) +
                         " skipped in QC by user request.");
    write_line(unit, "# Those " + std::string(what) + " have status 0 with a \"Skipped\" remark.");
}

int64_t count_on(const Vec<uint8_t>& v) {
    int64_t c = 0;
    for (int32_t i = 1; i <= v.size(); ++i) c += v(i) != 0;
    return c;
}

int64_t count_code(const Vec<int32_t>& flags, int32_t code) {
    int64_t c = 0;
    for (int32_t i = 1; i <= flags.size(); ++i) c += flags(i) == code;
    return c;
}

// Reads the status lines of one block: n lines "index code ...". bad_line and bad_index are
// the diagnosis codes of an unreadable line and of an index outside 1..n.
void read_status_block(const qc_state& s, int32_t unit, Vec<int32_t>& flags,
                       Vec<int32_t>& unqualified, int32_t bad_line, int32_t bad_index) {
    const int32_t n = flags.size();
    std::string line;
    for (int32_t k = 1; k <= n; ++k) {
        int32_t index = 0, code = 0;
        if (read_text_line(unit, line) != iostat_ok || !read_two_integers(line, index, code)) {
            close_unit(unit);
            qc_diagnosis_stop(s, read_key, bad_line);
        }
        if (index < 1 || index > n) {
            close_unit(unit);
            qc_diagnosis_stop(s, read_key, bad_index);
        }
        flags(index) = code;
    }
    for (int32_t i = 1; i <= n; ++i) unqualified(i) = flags(i) != 0;
}

// A NUMBER_OF_ line: its second field, which must be a positive integer equal to `expected`.
int32_t read_count_line(const qc_state& s, int32_t unit, std::string_view line, int32_t expected,
                        int32_t bad_value) {
    Vec<std::string> fields(10);
    int32_t count = 0, value = 0;
    qc_split_fields(line, count, fields, qc_name_length);
    if (count < 2 || !read_integer(fields(2), value) || value < 1) {
        close_unit(unit);
        qc_diagnosis_stop(s, read_key, bad_value);
    }
    if (value != expected) {
        close_unit(unit);
        qc_diagnosis_stop(s, read_key, 1);
    }
    return value;
}

// The file's flags count as the results of every check whose cleanup is selected.
void restore_applied_checks(qc_state& s) {
    for (int32_t c = 1; c < qc_marker_codes; ++c)
        s.marker_check_applied[c] = s.cleanup_marker[c - 1];
    for (int32_t c = 1; c < qc_animal_codes; ++c)
        s.animal_check_applied[c] = s.cleanup_animal[c - 1];
}

}  // namespace

std::string qc_marker_flag_name(int32_t code) {
    if (code >= 0 && code < qc_marker_codes) return std::string(qc_marker_flag_names[code]);
    return fit(code == marker_skip_code ? "Skipped" : "", 20);
}

std::string qc_animal_flag_name(int32_t code) {
    if (code >= 0 && code <= 5) return std::string(qc_animal_flag_names[code]);
    return fit(code == animal_skip_code ? "Skipped" : "", 20);
}

std::string qc_check_label(bool applied) { return applied ? " (checked)    " : " (not checked)"; }

std::string qc_status_rerun_line(const qc_state& s) {
    std::string line = cut("#   --statfile " + trimmed(s.status_file));
    line = cut(line + " --save-clean");
    line = cut(line + " --snpfile " + trimmed(s.marker_file));
    if (s.have_pedigree) line = cut(line + " --pedfile " + trimmed(s.pedigree_file));
    if (s.have_xrefid) line = cut(line + " --xrefid " + trimmed(s.xrefid_file));
    if (s.have_map) line = cut(line + " --mapfile " + trimmed(s.map_file));
    return line;
}

void qc_write_quality_status(qc_state& s) {
    if (s.read_status || !s.have_markers || !s.save_status) return;
    const std::string name = trimmed(s.status_file);
    if (s.dry_run) {
        qc_dry_line("");
        qc_dry_line("Write a status file.");
        qc_dry_line("  (Dry run) Write a QC status file: " + qc_quoted(name));
        return;
    }
    const int32_t log = qc_log_target(s);
    qc_timer("start");
    qc_print("Write a status file", s.screen, log, 1);
    qc_print("   quality status file         = " + qc_quoted(name), s.screen, log);
    const int32_t unit = qc_open_output_said(name, log);
    if (unit < 0) {
        // The run asked for a status file and cannot give one: that ends it as an error.
        qc_print("  ERROR: The file " + qc_quoted(name) + " is not opened", s.screen, log);
        qc_print("         Status is not saved.", s.screen, log);
        stop(1);
    }
    const auto out = [unit](std::string_view line) { write_line(unit, line); };
    out("# Quality-control status");
    out("# " + qc_date_text());
    out("#");
    out("# marker file   = " + trimmed(s.marker_file));
    if (s.have_pedigree) out("# pedigree file = " + trimmed(s.pedigree_file));
    if (s.have_xrefid) out("# XrefID file   = " + trimmed(s.xrefid_file));
    if (s.have_map) out("# map file      = " + trimmed(s.map_file));
    out("#");
    out("# marker quality:");
    for (int32_t c = 0; c < qc_marker_codes; ++c)
        out(summary_line(c, qc_marker_flag_name(c), count_code(s.marker_flags, c), "markers",
                         qc_check_label(s.marker_check_applied[c])));
    if (s.skip_marker_list || s.n_skip_chr > 0)
        write_skipped_block(unit, count_on(s.marker_skipped), "markers");
    out("#");
    out("# animal quality:");
    for (int32_t c = 0; c < qc_animal_codes; ++c)
        out(summary_line(c, qc_animal_flag_name(c), count_code(s.animal_flags, c), "animals",
                         qc_check_label(s.animal_check_applied[c])));
    if (s.skip_animal_list) write_skipped_block(unit, count_on(s.animal_skipped), "animals");
    out("#");
    out("#");
    out("# If you want to create clean files by removing all unqualified markers and animals,");
    out("# run brondix with the following options.");
    out("#");
    const std::string rerun = qc_status_rerun_line(s);
    out(rerun);
    out("#");
    out("# If you want to create clean files by removing markers and animals with secific flags,");
    out("# run brondix with the above options plus 2 more options. For example, the following "
        "options");
    out("# will remove the markers with flags 1, 2, and 5 as well as the animals with flag 2.");
    out("#");
    out(rerun + " --cleanup-marker-flags 1,2,5 --cleanup-animal-flags 2");
    out("#");
    out("NUMBER_OF_MARKERS   " + qc_i0(s.n_markers));
    out("NUMBER_OF_GENOTYPES " + qc_i0(s.n_animals));
    out("# marker flag description");
    out("MARKER_STATUS");
    for (int32_t i = 1; i <= s.n_markers; ++i) {
        const int32_t code = i <= s.marker_flags.size() ? s.marker_flags(i) : 0;
        const bool skipped = code == marker_skip_code;
        out(fmt_I(i, 7) + fmt_I(skipped ? 0 : code, 3) + " " + qc_marker_flag_name(code));
    }
    out("# animal flag ID description");
    out("ANIMAL_STATUS");
    for (int32_t i = 1; i <= s.n_animals; ++i) {
        const int32_t code = i <= s.animal_flags.size() ? s.animal_flags(i) : 0;
        const bool skipped = code == animal_skip_code;
        out(fmt_I(i, 7) + fmt_I(skipped ? 0 : code, 3) + " " +
            trimmed(qc_genotyped_animal_id(s, i)) + " " + qc_animal_flag_name(code));
    }
    // It takes its name after the clean files of this run: a status file in place says they are.
    qc_hold_output(s, unit, {}, true);
}

void qc_read_quality_status(qc_state& s) {
    if (!s.read_status) return;
    const std::string name = trimmed(s.status_file_read);
    if (!s.dry_run) qc_timer("start");
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Read a QC status file: " + qc_quoted(name));
        restore_applied_checks(s);  // as the checks a dry run stands for would
        return;
    }
    const int32_t log = qc_log_target(s);
    qc_print("Read a status file", s.screen, log, 1);
    qc_print("   quality status file         = " + qc_quoted(name), s.screen, log);
    const int32_t unit = qc_free_unit();
    int iostat = unit < 0 ? 1 : 0;
    if (unit >= 0) open_unit(unit, name, input_file_options(), &iostat);
    if (iostat != 0) qc_diagnosis_stop(s, read_key, -1);

    // Status blocks met before their count line work on arrays of the marker file's counts,
    // which the count lines must equal anyway.
    const int32_t markers = s.n_markers, animals = s.n_animals;
    prepare_flags(s.marker_flags, s.unqualified_markers, markers);
    prepare_flags(s.animal_flags, s.unqualified_animals, animals);
    std::string line;
    // The four keys met: a file without all of them is not a status file, whose flags would
    // read as "every marker and animal qualified".
    constexpr const char* key_names[4] = {"NUMBER_OF_MARKERS", "NUMBER_OF_GENOTYPES",
                                          "MARKER_STATUS", "ANIMAL_STATUS"};
    bool seen[4] = {false, false, false, false};
    while (read_text_line(unit, line, qc_name_length) == iostat_ok) {
        const std::string_view key = std::string_view(line).substr(0, 12);
        for (int k = 0; k < 4; ++k)
            if (key == std::string_view(key_names[k]).substr(0, 12)) seen[k] = true;
        if (key == "NUMBER_OF_MA") {
            s.n_markers = read_count_line(s, unit, line, markers, 2);
            prepare_flags(s.marker_flags, s.unqualified_markers, s.n_markers);
        } else if (key == "NUMBER_OF_GE") {
            s.n_animals = read_count_line(s, unit, line, animals, 3);
            prepare_flags(s.animal_flags, s.unqualified_animals, s.n_animals);
        } else if (key == "MARKER_STATU") {
            if (s.n_markers < 1) {
                close_unit(unit);
                qc_diagnosis_stop(s, read_key, 4);
            }
            read_status_block(s, unit, s.marker_flags, s.unqualified_markers, 5, 6);
        } else if (key == "ANIMAL_STATU") {
            if (s.n_animals < 1) {
                close_unit(unit);
                qc_diagnosis_stop(s, read_key, 7);
            }
            read_status_block(s, unit, s.animal_flags, s.unqualified_animals, 8, 9);
        }
    }
    std::string missing;
    for (int k = 0; k < 4; ++k)
        if (!seen[k]) missing += std::string(missing.empty() ? "no " : ", no ") + key_names[k];
    if (!missing.empty()) {
        close_unit(unit);
        qc_print("   [Error]   QC file " + name + ": " + missing + "; it is not a QC status file.",
                 s.screen, log);
        qc_diagnosis_stop(s, read_key, not_a_status_file);
    }
    restore_applied_checks(s);
    int64_t bad_markers = 0, bad_animals = 0;
    for (int32_t i = 1; i <= s.n_markers; ++i) bad_markers += s.unqualified_markers(i) != 0;
    for (int32_t i = 1; i <= s.n_animals; ++i) bad_animals += s.unqualified_animals(i) != 0;
    qc_print("   Total number of markers     = " + qc_i0(s.n_markers), s.screen, log);
    qc_print("      With unqualified marks   = " + qc_i0(bad_markers), s.screen, log);
    qc_print("   Total number of animals     = " + qc_i0(s.n_animals), s.screen, log);
    qc_print("      With unqualified marks   = " + qc_i0(bad_animals), s.screen, log);
    close_unit(unit);
}

}  // namespace quarnel
