// The QC tool's one run record: options, what the input steps learn about the files, the
// genotypes in memory, verdicts, applied-check switches and output names; and its release.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "base/text.h"
#include "qctool/checks/qc_messages.h"
#include "sparse/hashtable.h"

namespace quarnel {

// Every file name of the record is a blank-padded text of at least this length: a longer name
// is kept whole (qc_name_field), since a cut name would name another file.
constexpr std::size_t qc_name_length = 128;
inline std::string qc_name_field(std::string_view name) {
    return name.size() >= qc_name_length ? std::string(name) : fit(name, qc_name_length);
}

// Answers true when an identifier (its text without trailing blanks) stands for an unknown
// parent; the pedigree step chooses one of three rules from the unknown-parent word.
using qc_unknown_parent_rule = std::function<bool(std::string_view)>;

// Marker codes 0..10 and animal codes 0..4 that a check can give.
constexpr int32_t qc_marker_codes = 11;
constexpr int32_t qc_animal_codes = 5;

// A growable array is "absent" while it has no elements; the step that makes it sizes it.
// Switches kept per marker or per animal hold 0 or 1 (the user-list flags one byte each, as the
// list readers mark them).
// An output written in full under a temporary name and held back until the end of the run
// (qc_commit_outputs): an atomic unit, or a closed file `temp` that a writer outside the units
// made and that takes the name `name`.
struct qc_held_output {
    int32_t unit = 0;  // 0 for a closed temporary file
    std::string temp;
    std::string name;
    std::string saved_line;  // a message that may stand only once the output has its name
    bool last = false;       // takes its name after every other held output (the status file)
};

struct qc_state {
    // Marker-file description.
    std::string container = fit("plain", 8);  // "plain" or "gzip"
    std::string format = fit("text", 8);      // layout word; "text" is the one the steps read
    std::string storage = fit("pack32", 8);   // "pack32", "int8" or "real64"
    std::string marker_file = fit("", qc_name_length);
    std::string map_file = fit("", qc_name_length);
    std::string xrefid_file = fit("", qc_name_length);
    int32_t header_lines = 0;        // lines skipped at the top of the marker file
    int32_t line_length = 0;         // characters of the first genotype line
    int32_t id_width = 0;            // width of the identifier field
    int32_t leading_width = 0;       // characters before the first genotype
    int32_t n_markers = 0;           // markers on a line
    int32_t genotype_width = 0;      // characters of one genotype
    int32_t genotype_precision = 0;  // decimals of a real genotype
    bool real_genotypes = false;
    int32_t words_per_animal = 0;  // (n_markers - 1) / 16 + 1
    int32_t n_animals = 0;         // genotyped animals (data lines of the marker file)

    // Genotype storage: only the matrix the storage word names is filled.
    Mat<int32_t> pack32;  // (words_per_animal, n_animals) 2-bit codes, 16 a word, low first
    Mat<int8_t> int8;     // (n_markers, n_animals) genotype codes
    Mat<double> real64;   // (n_animals, n_markers) genotypes as values
    Vec<int32_t> xrefid;  // (1:n_animals) renumbered identifier of each genotyped animal

    // Input switches and the identity file.
    bool have_markers = false;
    bool have_xrefid = false;
    bool have_map = false;
    bool check_format = true;  // check every line of the marker file, not the first only
    bool diagnosis = true;     // print advice on a failed check
    bool fast_read = false;
    bool check_identity = false;
    bool map_header = false;
    std::string second_marker_file = fit("", qc_name_length);
    std::string maf_file = fit("", qc_name_length);
    bool have_maf = false;

    // Per-marker data and chromosome lists.
    Vec<double> allele_freq;  // (1:n_markers) frequency of the counted allele
    Vec<int32_t> marker_chr;  // (1:n_markers) chromosome; negative on a sex chromosome
    Vec<int32_t> sex_chr;     // sex-chromosome numbers
    int32_t n_sex_chr = 0;
    Vec<int32_t> exclude_chr;  // chromosomes whose markers are removed at once
    int32_t n_exclude_chr = 0;
    Vec<int32_t> skip_chr;  // chromosomes left out of the QC
    int32_t n_skip_chr = 0;
    bool map_extra_columns = false;
    int32_t chr_column = 2;
    int32_t pos_column = 3;
    int32_t name_column = 0;  // 0: the map names no marker

    // Verdicts.
    Vec<int32_t> marker_flags;         // (1:n_markers) 0 OK, 1..10 the check, 11 skipped
    Vec<int32_t> animal_flags;         // (1:n_animals) 0 OK, 1..5 the check, 6 skipped
    Vec<uint32_t> keep_mask;           // (1:words_per_animal) 11 for kept markers, 00 removed
    Vec<int32_t> unqualified_markers;  // (1:n_markers) 1 where the flag is not 0
    Vec<int32_t> unqualified_animals;  // (1:n_animals)

    // Identity subset and run switches.
    int32_t random_subset = 0;
    std::string subset_mode = fit("rand", 4);  // "rand" or "file"
    std::string subset_file = fit("", qc_name_length);
    bool save_subset = false;
    // The subset-marker list as the check before the first result read it
    // (qc_check_identity_subset_file), for the identity check, which does not read it again: its
    // line count, the markers it marks (1:n_markers) and the lines its reading printed, which
    // the identity check says in its place.
    bool subset_list_read = false;
    int32_t subset_list_lines = 0;
    Vec<int32_t> subset_list_mask;
    std::vector<qc_held_line> subset_list_said;
    bool read_status = false;  // verdicts come from a status file
    bool remove_markers = true;
    bool remove_animals = true;
    bool qc_crm = true;
    bool qc_maf = true;
    bool qc_mono = true;
    bool qc_hwe = false;
    bool qc_cra = true;
    bool qc_par = true;
    bool trio = false;
    bool qc_h2gc = false;

    // Applied-check switches: codes 0..10 of markers, 0..4 of animals.
    std::array<bool, qc_marker_codes> marker_check_applied{};
    std::array<bool, qc_animal_codes> animal_check_applied{};

    // Thresholds: option values pass through single precision.
    double crm_threshold = static_cast<double>(0.9f);
    double maf_threshold = static_cast<double>(0.05f);
    double hwe_threshold = 0.15;
    double hwep_threshold = static_cast<double>(1e-9f);
    double cra_threshold = static_cast<double>(0.9f);
    double animal_error_threshold = static_cast<double>(0.01f);
    double marker_error_threshold = static_cast<double>(0.1f);
    double identity_threshold = static_cast<double>(0.99f);
    std::array<double, 2> h2gc_bounds = {static_cast<double>(0.98f), static_cast<double>(0.99f)};

    // User lists.
    bool exclude_marker_list = false;
    bool exclude_animal_list = false;
    std::string exclude_marker_file = fit("", qc_name_length);
    std::string exclude_animal_file = fit("", qc_name_length);
    Vec<uint8_t> marker_excluded;  // (1:n_markers) named by an exclusion list
    Vec<uint8_t> animal_excluded;  // (1:n_animals)
    bool skip_marker_list = false;
    bool skip_animal_list = false;
    std::string skip_marker_file = fit("", qc_name_length);
    std::string skip_animal_file = fit("", qc_name_length);
    Vec<uint8_t> marker_skipped;  // (1:n_markers) named by a skip list
    Vec<uint8_t> animal_skipped;  // (1:n_animals)

    // Parentage options.
    bool out_callrate = false;
    int32_t min_comparisons = 100;
    bool out_parent_progeny = false;
    bool out_snp_error_rate = false;

    // Pedigree.
    std::string pedigree_file = fit("", qc_name_length);
    bool have_pedigree = false;
    int32_t pedigree_depth = 2147483647;                    // kept for the option; no step reads it
    std::array<int32_t, 3> pedigree_positions = {1, 2, 3};  // fields of animal, sire, dam
    int32_t pedigree_id_width = 20;
    bool integer_pedigree = false;
    hashtable id_hash = reset_hash();  // identifiers of the marker file, then the pedigree
    std::string unknown_parent_word = fit("zero+negat", 10);
    qc_unknown_parent_rule unknown_parent;  // chosen by the pedigree step
    std::vector<int64_t> entry_index;       // (0:n) hash slot of each entry number
    Mat<int32_t> parent_table;              // (2, pedigree_size) sire and dam
    Mat<int32_t> genotyped_parents;         // (2, n_animals) marker-file lines of the parents
    int32_t pedigree_size = 0;
    std::string hash_storage = "fil";
    std::string loop_graph_file = fit("qc_pedigree_loop.dot", qc_name_length);

    // Run control and output names.
    int32_t screen = 1;        // messages go to the screen when above 0
    int32_t log_unit = 9;      // -1: no log
    bool log_started = false;  // qc_log_start opened the log file
    bool log_ended = false;    // qc_log_end closed it
    bool log_refused = false;  // the log file is an input: no log is written
    // The warnings about option words that the console got while the options were read, before
    // the log was open: the log repeats them after its copy of the options.
    std::vector<std::string> option_warnings;
    bool dry_run = false;
    bool halt_on_warning = false;
    int32_t n_threads = 1;
    int32_t gzip_level = -1;
    bool save_status = true;
    std::string log_file = fit("brondix.log", qc_name_length);
    std::string freq_file = fit("freqdata.count", qc_name_length);
    std::string hwe_file = fit("hwe.count", qc_name_length);
    std::string callrate_file = fit("callrate", qc_name_length);
    std::string callrate_animal_file = fit("callrate_a", qc_name_length);
    std::string low_callrate_file = fit("Gen_call_rate", qc_name_length);
    std::string marker_error_file = fit("SNP_Mendelian_error_rate", qc_name_length);
    std::string conflicts_file = fit("Gen_conflicts", qc_name_length);
    std::string all_conflicts_file = fit("Gen_conflicts_all", qc_name_length);
    std::string gene_content_file = fit("h2_gc_test", qc_name_length);
    std::string identical_file = fit("Identical_genotypes", qc_name_length);
    // The status file written at the end, and the one read instead of running the checks: two
    // fields, so that naming both never makes a run read the file it is about to write.
    std::string status_file = fit("brondix.status", qc_name_length);
    std::string status_file_read = fit("", qc_name_length);

    // Clean files and cleanup selections.
    bool save_clean = false;
    std::string clean_suffix = fit("_clean", qc_name_length);
    std::string clean_marker_file = fit("", qc_name_length);
    std::string clean_map_file = fit("", qc_name_length);
    std::string clean_xrefid_file = fit("", qc_name_length);
    std::string recalculated_freq_file = fit("freqdata.count.after.clean", qc_name_length);
    std::string removed_markers_file = fit("", qc_name_length);
    std::string removed_animals_file = fit("", qc_name_length);
    std::array<bool, 10> cleanup_marker = {true, true, true, true, true,
                                           true, true, true, true, true};  // codes 1..10
    std::array<bool, 4> cleanup_animal = {true, true, true, true};         // codes 1..4
    int32_t debug = 0;

    // The status file and the clean files of this run, which take their names together.
    std::vector<qc_held_output> held_outputs;

  private:
    static hashtable reset_hash() {
        hashtable t;
        t.nentry = -1;
        return t;
    }
};

// The built-in default record; a fresh record is a copy of it.
const qc_state& qc_default_state();

// Releases the arrays that steps make (frequencies, chromosomes and the three chromosome lists,
// flags, keep mask, unqualified markers, entry index, the three pedigree tables, the genotype
// matrices and the XrefID array). The unqualified animals and the four user-list flag arrays
// are left as they are. cost: O(1) besides the releases.
void qc_free_state(qc_state& s);

// Forgets the genotype matrices, XrefID array, frequencies, chromosomes and chromosome lists,
// flags, keep mask, unqualified markers and entry index (they are released: a record holds no
// array it cannot free).
void qc_state_clear(qc_state& s);

// qc_state_clear, then the log unit becomes the first free unit from 10 (-1 when none) and the
// code-0 applied-check switches of markers and animals come on.
void qc_state_prepare(qc_state& s);

}  // namespace quarnel
