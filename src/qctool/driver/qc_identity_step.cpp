// The QC tool's identity check: pairs of genotyped animals, within the marker file or across a
// second one, whose genotypes agree on nearly every marker called in both, on all or a subset.
#include "qctool/driver/qc_identity_step.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "qctool/checks/genotype_identity.h"
#include "qctool/checks/list_readers.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_input_steps.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"
#include "sparse/hashtable.h"

namespace quarnel {

namespace {

constexpr std::string_view key = "qc_check_genomic_identity";

// Bytes of the record's matrix of the storage kind `word`.
double matrix_bytes(std::string_view word, const qc_state& s) {
    if (word == "real64") return 8.0 * static_cast<double>(s.real64.size());
    if (word == "int8") return static_cast<double>(s.int8.size());
    return 4.0 * static_cast<double>(s.pack32.size());
}

// The pair count of the kernel of the storage kind `word`, records appended to `unit`.
void compare_sets(std::string_view word, const qc_state& first, const qc_state& second, char mode,
                  double threshold, int32_t threads, int32_t unit, int64_t& pairs,
                  int32_t& status) {
    if (word == "real64") {
        QC_CHECK_GENOMIC_IDENTITY_KERNEL_REAL64(first.real64.ref(), second.real64.ref(), 'N', mode,
                                                threshold, pairs, unit, status, std::nullopt,
                                                !first.real_genotypes);
    } else if (word == "int8") {
        QC_CHECK_GENOMIC_IDENTITY_KERNEL_INT8(first.int8.ref(), second.int8.ref(), 'T', mode,
                                              threshold, pairs, unit, status);
    } else {
        QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(first.pack32.ref(), second.pack32.ref(), 'T', mode,
                                            threshold, pairs, unit, status, threads);
    }
}

// The identifier of genotyped animal i of a record (its entry number i in the ID hash), without
// trailing blanks; empty when the index has no slot for it.
std::string animal_identifier(const qc_state& s, int64_t i) {
    if (i < 1 || static_cast<std::size_t>(i) >= s.entry_index.size()) return {};
    const int64_t slot = s.entry_index[static_cast<std::size_t>(i)];
    if (slot < 1) return {};
    const hashtable& h = s.id_hash;
    Vec<int32_t> words(h.keylen, 0);
    for (int32_t k = 1; k <= h.keylen; ++k) words(k) = h.table(k, slot);
    std::string text;
    intkey_to_string(4 * h.keylen, words, text);
    return std::string(trim(text));
}

// One scratch record "(4I10,F8.5)": i, j, matches, compared, ratio; false when it cannot be read.
bool read_pair(std::string_view line, int64_t (&field)[4], double& ratio) {
    if (line.size() < 41) return false;
    for (int k = 0; k < 4; ++k) {
        const std::string part(trim(line.substr(static_cast<std::size_t>(10 * k), 10)));
        char* end = nullptr;
        field[k] = std::strtoll(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0') return false;
    }
    const std::string rest(trim(line.substr(40)));
    char* end = nullptr;
    ratio = std::strtod(rest.c_str(), &end);
    return !rest.empty() && *end == '\0';
}

// The identical-pairs file from the scratch records, in their order.
void write_identical_pairs(const qc_state& s, const qc_state& second, int32_t scratch) {
    const std::string name(trim(s.identical_file));
    rewind_unit(scratch);
    const int32_t unit =
        qc_open_output_or_stop(name, "qc_check_genomic_identity", s.screen, qc_log_target(s));
    write_line(unit, "GenID1 GenID2 OrigID1 OrigID2 #match #compared ratio");
    std::string line;
    int64_t f[4];
    double ratio = 0.0;
    while (read_line(scratch, line) == 0 && read_pair(line, f, ratio)) {
        write_line(unit, std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
                             animal_identifier(s, f[0]) + " " + animal_identifier(second, f[1]) +
                             " " + std::to_string(f[2]) + " " + std::to_string(f[3]) +
                             fmt_F(ratio, 8, 5));
    }
    close_unit(unit);
}

// "1 line", "3 lines".
std::string counted(int64_t n, const char* thing) {
    return qc_i0(n) + " " + thing + (n == 1 ? "" : "s");
}

// What a threshold of 0 or 1 means for the test, which is strict (a ratio above it): at 1 no
// pair passes, not even one of identical genotypes; at 0 every pair with a matching marker does.
// Empty between them.
std::string threshold_warning(double threshold) {
    if (threshold >= 1.0) {
        return "   [Warning] Threshold 1: a pair is reported when its ratio is above the "
               "threshold, so none is, not even a pair of identical genotypes.";
    }
    if (threshold <= 0.0) {
        return "   [Warning] Threshold 0: a pair is reported when its ratio is above the "
               "threshold, so every pair with at least one matching marker is.";
    }
    return {};
}

// The markers whose genotypes the identity check finds: all but those the QC steps flagged
// and removed (with --remove-markers; none in a run that reads a status file); a skipped marker
// keeps its genotypes.
int32_t markers_kept(const qc_state& s) {
    const int32_t m = s.n_markers;
    if (!s.remove_markers || s.read_status || s.marker_flags.size() != m) return m;
    int32_t kept = 0;
    for (int32_t i = 1; i <= m; ++i) kept += s.marker_flags(i) == 0 || s.marker_flags(i) == 11;
    return kept;
}

// The first line of the list `file` (`lines` lines) that marks no marker of its own, in line
// order, as an "[Error]" line naming it; empty when there is none. A marker listed a second
// time is named with its value and the line that listed it first. A line where no entry ends is
// blank: a free-format read of a position passes over a blank line and takes one value from any
// other line; beside a map (entries of two integers, which may run over a line end) such a line
// may also hold the first integer of an entry that a later line ends. An entry that names no
// marker of the map is not among them: the reader warns of it.
std::string first_line_marking_nothing(const std::string& file, int32_t lines, int32_t m,
                                       bool beside_map, const std::vector<qc_list_entry>& entries) {
    const std::string at = "   [Error]   Marker list " + file + ", line ";
    const auto no_entry = [&](int64_t line, int64_t ends) {
        if (!beside_map) return at + qc_i0(line) + ": a blank line names no marker.";
        return at + qc_i0(line) + ": no entry ends on this line: a blank line, or the first " +
               (ends > 0 ? "integer of an entry that line " + qc_i0(ends) + " ends."
                         : "integer of an entry that the end of the file cuts short.");
    };
    std::vector<int64_t> first_on(static_cast<std::size_t>(m) + 1, 0);
    int64_t next = 1;  // the line after the last entry so far
    for (const qc_list_entry& e : entries) {
        if (e.line > next) return no_entry(next, e.line);
        const std::size_t p = static_cast<std::size_t>(e.position);
        if (e.position > 0 && first_on[p] != 0) {
            const std::string what =
                beside_map ? "map entry " + e.text + " (marker " + qc_i0(e.position) + ")"
                           : "position " + e.text;
            return at + qc_i0(e.line) + ": " + what + " is listed twice (first on line " +
                   qc_i0(first_on[p]) + ").";
        }
        if (e.position > 0) first_on[p] = e.line;
        next = e.line + 1;
    }
    return lines >= next ? no_entry(next, 0) : std::string();
}

// Reads the subset-marker file once and keeps what it found in the record for the identity
// check: its lines counted, the list read (beside a map by the first two integers of the map's
// lines, else by position), each marker it names marked, and the lines that the identity check
// prints for it in its place (the count, "using only user-supplied samples", the reader's lines),
// held back meanwhile. A fault ends the run through the diagnosis, after a heading and what is
// wrong (the reader's words, and the first line that marks no marker of its own: file, line,
// value): 254 a file that cannot be counted or read, or a bad line of the list or the map; 252 no
// line, or a line for every marker; 253 fewer markers marked than lines (a marker listed twice, a
// blank line, a line that names no marker of the map).
void read_subset_list(qc_state& s) {
    const int32_t m = s.n_markers, log = qc_log_target(s);
    const std::string file(trim(s.subset_file));
    std::vector<qc_held_line> held;
    std::vector<std::string> said;
    std::vector<qc_list_entry> entries;
    Vec<uint8_t> marks(m, 0);
    int32_t lines = 0, status = 0, found = 0, refused = 0;
    {
        const qc_print_hold hold(held);
        qc_count_line(file, lines, s.screen, status);
        if (status != 0) {
            refused = 254;
            said = {"   [Error]   Marker list " + file + ": the file cannot be read."};
        } else if (lines <= 0 || lines >= m) {
            refused = 252;
            said = {"   [Error]   Marker list " + file + ": " + counted(lines, "line") + " for " +
                    counted(m, "marker") +
                    ": a subset names at least one marker and fewer than all, one a line."};
        } else {
            qc_print("   using only user-supplied samples (" + qc_i0(lines) + " markers)", s.screen,
                     log);
            if (s.have_map) {
                qc_print("   Check the map file", s.screen, log);
                qc_read_marker_list_chrinfo(file, trim(s.map_file), s.map_header, m, marks, found,
                                            s.screen, status, log, &said, &entries);
            } else {
                // The positions go to the log only, beside the step's lines.
                qc_read_marker_list_positions(file, m, marks, found, 0, status, log, &said,
                                              &entries);
            }
            if (status != 0) refused = 254;
        }
    }
    Vec<int32_t> mask(m, 0);
    int32_t marked = 0;
    for (int32_t i = 1; i <= m; ++i) {
        mask(i) = marks(i) != 0;
        marked += mask(i);
    }
    if (refused == 0 && marked != lines) {
        refused = 253;
        const std::string line = first_line_marking_nothing(file, lines, m, s.have_map, entries);
        said.push_back(!line.empty()
                           ? line
                           : "   [Error]   Marker list " + file + ": " + counted(lines, "line") +
                                 " mark " + counted(marked, "marker") +
                                 ": a marker listed twice, a blank line or a line "
                                 "that names no marker.");
    }
    if (refused != 0) {
        qc_print("Check the subset-marker file of the identity checks", s.screen, log, 1);
        qc_print("   subset-marker file          = " + qc_quoted(file), s.screen, log);
        for (const std::string& line : said) qc_print(line, s.screen, log);
        qc_diagnosis(s, key, refused);
    }
    s.subset_list_read = true;
    s.subset_list_lines = lines;
    s.subset_list_mask = std::move(mask);
    s.subset_list_said = std::move(held);
}

// The subset of the subset-marker file, marked in `mask`, as the check before the first result
// read it (read now where it did not): the lines of its reading said here, and s.random_subset
// becomes its line count.
void subset_from_file(qc_state& s, Vec<int32_t>& mask) {
    if (!s.subset_list_read) read_subset_list(s);
    qc_print_held(s.subset_list_said, qc_log_target(s));
    s.random_subset = s.subset_list_lines;
    mask = s.subset_list_mask;
}

// The random subset of s.random_subset markers marked in `mask`.
void random_subset(const qc_state& s, Vec<int32_t>& mask) {
    qc_print("   using only random samples (" + qc_i0(s.random_subset) + " markers)", s.screen,
             qc_log_target(s));
    mask.assign(s.n_markers, 0);
    qc_random_sample(mask, s.random_subset);
}

void write_subset_positions(const qc_state& s, const Vec<int32_t>& mask) {
    qc_print("   saving marker IDs used in the identity checks", s.screen, qc_log_target(s));
    const int32_t unit =
        qc_open_output_or_stop(qc_identity_subset_file, key, s.screen, qc_log_target(s));
    for (int32_t i = 1; i <= mask.size(); ++i) {
        if (mask(i) != 0) write_line(unit, std::to_string(i));
    }
    close_unit(unit);
}

}  // namespace

void qc_check_identity_subset_file(qc_state& s) {
    s.subset_list_read = false;
    if (!s.have_markers || !s.check_identity || s.dry_run) return;
    if (trim(s.subset_mode) != "file") return;
    read_subset_list(s);
}

void qc_read_secondary_genomic_data(const qc_state& primary, qc_state& secondary, int32_t& status) {
    if (trim(primary.second_marker_file).empty()) return;
    secondary.screen = primary.screen;
    secondary.log_unit = primary.log_unit;
    secondary.have_markers = true;
    secondary.marker_file = primary.second_marker_file;
    secondary.check_format = primary.check_format;
    // Read in the primary's kind, so that the comparison finds a filled matrix of that kind.
    secondary.storage = primary.storage;
    qc_quick_checks(secondary);
    if (trim(secondary.storage) != trim(primary.storage)) {
        status = 2;
        return;
    }
    qc_genomic_checks(secondary);
    qc_genomic_read(secondary);
    status = secondary.n_markers == primary.n_markers ? 0 : 1;
}

void qc_copy_marker_subset(const qc_state& source, qc_state& target, const Vec<int32_t>& mask) {
    std::vector<int64_t> chosen;
    for (int32_t i = 1; i <= mask.size(); ++i) {
        if (mask(i) != 0) chosen.push_back(i);
    }
    const int64_t k = static_cast<int64_t>(chosen.size());
    const std::string_view word = trim(source.storage);
    if (word == "real64") {
        const Mat<double>& g = source.real64;
        target.real64.resize(g.rows(), k, 5.0);
        for (int64_t c = 1; c <= k; ++c) {
            std::copy_n(g.col(chosen[c - 1]), g.rows(), target.real64.col(c));
        }
    } else if (word == "int8") {
        const Mat<int8_t>& g = source.int8;
        target.int8.resize(k, g.cols(), 5);
        for (int64_t j = 1; j <= g.cols(); ++j) {
            for (int64_t c = 1; c <= k; ++c) target.int8(c, j) = g(chosen[c - 1], j);
        }
    } else {
        const Mat<int32_t>& g = source.pack32;
        const int32_t n = static_cast<int32_t>(mask.size());
        const int32_t words = static_cast<int32_t>((std::max<int64_t>(k, 1) - 1) / 16 + 1);
        target.pack32.resize(words, g.cols(), 0);
        Vec<genotype_code> all(n, 5), kept(std::max<int64_t>(k, 1), 5);
        for (int64_t j = 1; j <= g.cols(); ++j) {
            unpack_genotypes_32(n, all, static_cast<int32_t>(g.rows()),
                                strided_ref<const int32_t>(g.col(j)));
            for (int64_t c = 1; c <= k; ++c) kept(c) = all(chosen[c - 1]);
            pack_genotypes_32(static_cast<int32_t>(k), kept, words,
                              strided_ref<int32_t>(target.pack32.col(j)));
        }
    }
}

void qc_check_genomic_identity(qc_state& s) {
    if (!s.have_markers || !s.check_identity) return;
    const int32_t log = qc_log_target(s);
    qc_print("Check identical genotypes among genotyped animals", s.screen, log, 1);
    const bool two_files = !trim(s.second_marker_file).empty();
    const bool from_file = trim(s.subset_mode) == "file";
    const std::string threshold = fmt_F(s.identity_threshold, 9, 7);
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Check identical genotypes.");
        qc_dry_line("            Identical genotypes will be seved to a file " +
                    qc_quoted(s.identical_file) + ".");
        if (from_file) {
            qc_dry_line("            A subset of markers, defined with the file " +
                        qc_quoted(s.subset_file) + " will be used for the check.");
        } else if (s.random_subset > 0) {
            qc_dry_line("            A subset of markers (" + qc_i0(s.random_subset) +
                        " will be used for the check.");
        }
        qc_dry_line("            Threshold = \"" + threshold + "\".");
        if (const std::string w = threshold_warning(s.identity_threshold); !w.empty())
            qc_dry_line(w);
        return;
    }

    qc_state second_record = qc_default_state();
    if (two_files) {
        const std::string dashes(76, '-');
        qc_print(dashes, s.screen, log, 1);
        qc_print("* Reading secondary marker file " + qc_quoted(s.second_marker_file) + ":",
                 s.screen, log);
        int32_t status = 0;
        qc_read_secondary_genomic_data(s, second_record, status);
        qc_print(dashes, s.screen, log);
        qc_diagnosis(s, "qc_read_secondary_genomic_data", status);
    }
    const qc_state& second = two_files ? second_record : s;

    const int32_t scratch = qc_free_unit();
    if (scratch < 0) qc_open_error_stop("scratch", key, s.screen, log);
    open_scratch(scratch);
    qc_timer("start");
    qc_print("* Genomic identity checks:", s.screen, log, 1);
    if (two_files) {
        qc_print("   comparison between two files", s.screen, log);
        qc_print("   number of genotyped animals = " + qc_i0(s.n_animals) + " vs " +
                     qc_i0(second.n_animals),
                 s.screen, log);
    } else {
        qc_print("   comparison among animals within the same genomic data", s.screen, log);
        qc_print("   number of genotyped animals = " + qc_i0(s.n_animals), s.screen, log);
    }
    qc_print("   number of threads           = " + qc_i0(s.n_threads), s.screen, log);
    qc_print("   threshold of idenity        = " + threshold, s.screen, log);
    if (const std::string w = threshold_warning(s.identity_threshold); !w.empty())
        qc_print(w, s.screen, log);

    Vec<int32_t> mask;
    const bool subset = from_file || (s.random_subset > 0 && s.random_subset < s.n_markers);
    if (from_file) {
        subset_from_file(s, mask);
    } else if (subset) {
        random_subset(s, mask);
    }

    const char mode = two_files ? 'D' : 'S';
    const std::string_view word = trim(s.storage);
    int64_t pairs = 0;
    int32_t status = 0;
    if (subset) {
        qc_state a = qc_default_state();
        qc_copy_marker_subset(s, a, mask);
        if (s.save_subset) write_subset_positions(s, mask);
        qc_state b = qc_default_state();
        if (two_files) {
            qc_copy_marker_subset(second, b, mask);
        }
        const double mb =
            (matrix_bytes(word, a) + (two_files ? matrix_bytes(word, b) : 0.0)) / 1048576.0;
        qc_print("   additional memory usage     = " + fmt_F(mb, 0, 1) + " MB", s.screen, log);
        compare_sets(word, a, two_files ? b : a, mode, s.identity_threshold, s.n_threads, scratch,
                     pairs, status);
    } else {
        if (s.save_subset) {
            // Only a subset is saved; say why no file comes, and what the pairs are compared on.
            qc_print("   Note: no subset of markers is used, so no file " +
                         qc_quoted(qc_identity_subset_file) +
                         " (--save-markers-identity); the pairs are compared on the " +
                         qc_i0(markers_kept(s)) + " markers whose genotypes the QC kept (of " +
                         qc_i0(s.n_markers) + ").",
                     s.screen, log);
        }
        compare_sets(word, s, second, mode, s.identity_threshold, s.n_threads, scratch, pairs,
                     status);
    }
    double seconds = 0.0;
    qc_timer("elapsed", &seconds);
    qc_diagnosis(s, key, status);
    qc_print("   number of identical pairs   = " + qc_i0(pairs), s.screen, log);
    if (pairs > 0) {
        qc_print("   [Warning] animals with the identical genotypes found.", s.screen, log);
        qc_print("   [Warning] See the file " + qc_quoted(s.identical_file) + " for details.",
                 s.screen, log);
        write_identical_pairs(s, second, scratch);
    }
    qc_print("   elapsed time                = " + fmt_F(seconds, 0, 1) + " sec.", s.screen, log);
    close_unit(scratch);
}

}  // namespace quarnel
