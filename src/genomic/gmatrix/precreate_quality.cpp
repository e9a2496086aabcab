// The quality-control sequence of the genotype preparation: the order of the checks, the
// checks it makes itself (call rates, MAF, monomorphic markers, imputation) and the frequencies
// after the checks.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/allele_frequencies.h"
#include "genomic/gmatrix/precreate_steps.h"
#include "genomic/quality/export_plink.h"
#include "genomic/quality/gene_content_test.h"
#include "genomic/quality/high_correlation.h"
#include "genomic/quality/hwe_check.h"
#include "genomic/quality/linkage_disequilibrium.h"
#include "genomic/quality/marker_filters.h"
#include "genomic/quality/marker_map.h"
#include "genomic/quality/parentage_check.h"

namespace quarnel {

namespace {

// Z still holds the raw genotype codes during these checks, because PRECREATEG centres it only
// afterwards. An exact comparison with 5.0 is sound, since a small whole number has an exact
// double value.
constexpr double missing_code = 5.0;

// Indexed by the code in marker_status, so the order must follow the marker_* constants. Entry 0
// is a retained marker and has no name. The length also sets the number of counters in
// stop_without_markers.
const std::array<const char*, 11> marker_names = {"",
                                                  "Call Rate",
                                                  "MAF",
                                                  "Monomorphic",
                                                  "Excluded_by_user",
                                                  "Mendelian_error",
                                                  "HWE",
                                                  "High_Correlation",
                                                  "Same_Position",
                                                  "LD",
                                                  "H2_Gene_Content_Test"};
// The same kind of table for the codes in animal_status: the position is the code, and 0 is a
// retained animal.
const std::array<const char*, 6> animal_names = {"",
                                                 "Call_Rate",
                                                 "Parent-progeny_conflict",
                                                 "Diagonal_outlier",
                                                 "Excluded_by_user",
                                                 "diag(Gi)<diag(A22i)"};

// Gives a reference into Z itself, so an assignment through it changes the genotype in whichever
// of the two layouts is in use.
double& z_at(genomic_module_state& g, int64_t i, int64_t j) {
    return g.opt.transpose_markers ? g.data.z_by_marker(j, i) : g.data.z_by_animal(i, j);
}

// Marks marker j with `code` unless an earlier check marked it, and blanks its genotypes.
void remove_marker(precreateg_work& w, int64_t j, int8_t code, genomic_module_state& g) {
    // Blanking is repeated for a marker that is already marked; only the code stays with the first
    // check. A marker coded for its call rate that also fails the MAF limit keeps the call-rate
    // code.
    blank_marker(g, j);
    if (w.marker_status(j) == 0) w.marker_status(j) = code;
}

void open_text(int32_t unit, const char* name) { open_unit(unit, name, result_file_options()); }

// Markers whose call rate is below the limit: code 1 with the switch on.
void check_marker_call_rate(precreateg_work& w, genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const int64_t n = g.data.n_genotyped;
    if (o.outcallrate) open_text(90, "callrate");
    int32_t count = 0;
    Vec<double> unused;
    Vec<int64_t> missing;
    // Only the missing counts are wanted here; the frequencies go to a scratch vector, so those in
    // w stay as they were.
    estimate_allele_frequencies(g, nullptr, unused, &missing);
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        const int64_t present = n - missing(j);
        // With 200 animals and 30 missing genotypes, 170 are present and the rate is 0.85, which
        // fails a limit of 0.90.
        const double c = static_cast<double>(present) / static_cast<double>(n);
        if (o.outcallrate)
            write_line(90, list_text(static_cast<int32_t>(j), c, static_cast<int32_t>(n - present),
                                     static_cast<int32_t>(n)));
        // The comparison is strict, so a rate equal to the limit passes. Failing markers are
        // counted even with the removal switch off, for the "NOT REMOVED" message below.
        if (o.callrate_limit > c) {
            ++count;
            if (o.callrate) remove_marker(w, j, marker_call_rate, g);
        }
    }
    close_unit(90);
    console_line("");
    const std::string head =
        " Quality Control - SNPs with Call Rate < callrate (" + fmt_F(o.callrate_limit, 5, 2);
    if (o.callrate) {
        console_line(head + ") will removed: " + std::to_string(count));
    } else if (count > 0) {
        console_line(head + ") Exist - NOT REMOVED: " + std::to_string(count));
    }
}

// Works on qc_freq, the frequencies chosen before any check ran, and does not look at
// marker_status. The count printed therefore includes markers that an earlier check had already
// marked.
void minor_allele_frequency(precreateg_work& w, genomic_module_state& g) {
    const double minfreq = g.opt.minfreq;
    int32_t count = 0;
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        const double f = w.qc_freq(j);
        // The frequency is that of one fixed allele, which may be the common one, so both ends are
        // tested. With minfreq 0.05, f = 0.97 fails because 1 - f = 0.03, while f = 0.30 passes
        // both tests.
        if (minfreq > f || minfreq > 1.0 - f) {
            remove_marker(w, j, marker_maf, g);
            ++count;
        }
    }
    console_line("");
    console_line(" Quality Control - SNPs with MAF < minfreq (" + fmt_F(minfreq, 5, 2) +
                 ") will removed: " + std::to_string(count));
}

// Called whatever the options say: with the switch off it marks nothing and only reports how many
// such markers there are.
void monomorphic_markers(precreateg_work& w, genomic_module_state& g) {
    int32_t count = 0;
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        const double f = w.qc_freq(j);
        // Only an exact 0 or 1 counts as monomorphic. A marker at 0.001 still varies and is left
        // to the MAF limit.
        if (f != 0.0 && f != 1.0) continue;
        ++count;
        if (g.opt.monomorphic) remove_marker(w, j, marker_monomorphic, g);
    }
    console_line("");
    if (g.opt.monomorphic) {
        console_line(" Quality Control - Monomorphic SNPs will be removed: " +
                     std::to_string(count));
    } else if (count > 0) {
        console_line(" Quality Control - Monomorphic SNPs Exist - NOT REMOVED: " +
                     std::to_string(count));
    }
}

// The non-missing genotypes of each animal over the markers with status 0, counted in tiles of
// animals so that Z is read along its columns. cost: n_genotyped x n_markers reads.
std::vector<int64_t> retained_genotypes_by_animal(const marker_flag_vector& status,
                                                  const genomic_module_state& g) {
    const int64_t n = g.data.n_genotyped, m = g.data.n_markers;
    std::vector<int64_t> present(static_cast<size_t>(n), 0);
    if (g.opt.transpose_markers) {
#pragma omp parallel for schedule(static)
        // In this layout an animal is one column of Z, so a plain loop over animals already reads
        // memory in order. Each thread writes only the counters of its own animals.
        for (int64_t i = 1; i <= n; ++i) {
            const double* z = g.data.z_by_marker.col(i);
            int64_t c = 0;
            // The condition is a bool and adds 0 or 1. The column pointer starts at 0 while
            // markers are numbered from 1, hence z[j - 1].
            for (int64_t j = 1; j <= m; ++j) c += status(j) == 0 && z[j - 1] != missing_code;
            present[static_cast<size_t>(i - 1)] = c;
        }
        return present;
    }
    constexpr int64_t tile = 256;
    // Rounds up so that a last, shorter tile is not lost: 600 animals give (600 + 255) / 256 = 3
    // tiles, the third holding animals 512 to 599 counted from 0.
    const int64_t tiles = (n + tile - 1) / tile;
#pragma omp parallel for schedule(static)
    // The parallel loop runs over tiles, not markers, because tiles have no animal in common.
    // Sharing out the markers instead would let several threads add to the same counter at once.
    for (int64_t t = 0; t < tiles; ++t) {
        const int64_t i0 = t * tile, i1 = std::min(n, i0 + tile);
        for (int64_t j = 1; j <= m; ++j) {
            if (status(j) != 0) continue;
            const double* z = g.data.z_by_animal.col(j);
            for (int64_t i = i0; i < i1; ++i)
                present[static_cast<size_t>(i)] += z[i] != missing_code;
        }
    }
    return present;
}

// The call rate of a low-call-rate line in two decimals, and after it, when those two decimals
// are the limit's own (0.98942 and 0.99 both "0.99"), the two in the fewest decimals that tell
// them apart: " 0.99 (0.989 < 0.990)".
std::string call_rate_text(double a, double limit) {
    std::string text = fmt_F(a, 5, 2);
    if (text != fmt_F(limit, 5, 2)) return text;
    // Adds decimals until the two texts differ. For 0.98996 against 0.99, three and four decimals
    // give 0.990 and 0.9900 on both sides, and five give 0.98996 < 0.99000.
    for (int d = 3; d <= 17; ++d) {
        const std::string ra(trim(left_adjust(fmt_F(a, d + 4, d)))),
            rl(trim(left_adjust(fmt_F(limit, d + 4, d))));
        // At 17 decimals the pair is returned even if the texts still agree, so the loop cannot
        // end without an answer.
        if (ra != rl || d == 17) return text + " (" + ra + " < " + rl + ")";
    }
    return text;
}

// Animals whose call rate over the markers retained so far is below the limit.
void check_animal_call_rate(precreateg_work& w, genomic_module_state& g) {
    const genomic_options& o = g.opt;
    // Opened even when animals are not to be removed; lines are written to it only with
    // callrateAnim on.
    open_text(333, "Gen_call_rate");
    if (o.outcallrate) open_text(334, "callrate_a");
    int64_t r = 0;
    // r is the number of markers still retained and the common denominator for all animals.
    // Markers removed before this point thus do not lower the call rate of an animal.
    for (int64_t j = 1; j <= g.data.n_markers; ++j) r += w.marker_status(j) == 0;
    const std::vector<int64_t> present = retained_genotypes_by_animal(w.marker_status, g);
    for (int64_t i = 1; i <= g.data.n_genotyped; ++i) {
        const double a =
            static_cast<double>(present[static_cast<size_t>(i - 1)]) / static_cast<double>(r);
        if (o.outcallrate) write_line(334, list_text(static_cast<int32_t>(i), a));
        // If no marker is left, r is 0 and the rate is 0/0, not a number. The comparison is then
        // false and no animal is marked; the run ends later in stop_without_markers.
        if (!(o.callrateAnim_limit > a)) continue;
        ++g.data.low_callrate_animals;
        if (!o.callrateAnim) continue;
        const int32_t id = g.data.genId(i);
        if (o.lorigID) {
            write_line(333, " Genotyped Animal with low call rate " + fmt_I(id, 10) + " " +
                                fit(g.data.orig_ids[static_cast<size_t>(id)], 25) + " " +
                                call_rate_text(a, o.callrateAnim_limit));
        } else {
            write_line(333, " Genotyped Animal with low call rate REMOVED" + fmt_I(id, 10) +
                                call_rate_text(a, o.callrateAnim_limit));
        }
        // Unlike remove_marker, this sets the code whatever the status held before.
        g.data.animal_status(i) = animal_call_rate;
    }
    close_unit(333);
    if (o.outcallrate) close_unit(334);
    console_line("");
    const std::string tail =
        fmt_F(o.callrateAnim_limit, 5, 2) + "): " + std::to_string(g.data.low_callrate_animals);
    if (o.callrateAnim) {
        console_line(" Quality Control - Removed Animals with Call rate < callrate (" + tail);
    } else if (g.data.low_callrate_animals > 0) {
        console_line(
            " Quality Control - Animals that should be REMOVED for Call rate < callrate (" + tail);
    }
}

// The frequencies of the retained animals, their file, counts and statistics.
void frequencies_after_checks(precreateg_work& w, genomic_module_state& g) {
    const int64_t m = g.data.n_markers;
    // Passing animal_status limits the estimate to retained animals, so this must come after the
    // checks that set it. simple_imputation relies on the result.
    estimate_allele_frequencies(g, &g.data.animal_status, w.estimated_freq);
    std::vector<std::string> names(static_cast<size_t>(m));
    for (int64_t j = 1; j <= m; ++j)
        names[static_cast<size_t>(j - 1)] = " " + precreateg_marker_name(w.marker_status(j));
    write_frequency_file("freqdata.count.after.clean", w.estimated_freq, &names);
    w.frequencies_after_checks = true;
    Vec<double> kept;
    // Removed markers are left out of the statistics, though the file written above lists every
    // marker with the name of its check.
    for (int64_t j = 1; j <= m; ++j)
        if (w.marker_status(j) == 0) kept.raw().push_back(w.estimated_freq(j));
    // run_quality_control tests this count next and stops the run when it is 0.
    w.n_eff = static_cast<int32_t>(kept.size());
    int32_t animals = 0;
    for (int32_t s : g.data.animal_status) animals += s == 0;
    console_line("");
    console_line(" Number of effective SNPs (after QC): " + std::to_string(w.n_eff));
    console_line("");
    console_line(" Number of effective Individuals (after QC): " + std::to_string(animals));
    print_frequency_statistics(
        kept, {" Statistics of alleles frequencies in the current population after",
               " Quality Control (MAF, monomorphic, call rate, HWE, Mendelian conflicts)"});
}

// Missing genotypes of retained animals at retained markers := trunc(2 p).
void simple_imputation(const precreateg_work& w, genomic_module_state& g) {
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        if (w.marker_status(j) != 0) continue;
        // Truncation gives a whole genotype code, not the mean: p = 0.30 gives 0.6 and so 0, p =
        // 0.75 gives 1.5 and so 1. The value 2 is reached only at p = 1.
        const double fill = std::trunc(2.0 * w.estimated_freq(j));
        for (int64_t i = 1; i <= g.data.n_genotyped; ++i) {
            if (g.data.animal_status(i) != 0) continue;
            double& v = z_at(g, i, j);
            if (v == missing_code) v = fill;
        }
    }
}

// Every marker removed: G would be built from nothing. The removals by check, and a stop.
[[noreturn]] void stop_without_markers(const marker_flag_vector& status) {
    std::array<int64_t, marker_names.size()> removed{};
    // A code beyond the name table is skipped rather than counted out of bounds; the total printed
    // below comes from the size of status and does not depend on it.
    for (int8_t s : status)
        if (s > 0 && static_cast<std::size_t>(s) < removed.size())
            ++removed[static_cast<std::size_t>(s)];
    console_line("");
    console_line(" no markers left after quality control: all " + std::to_string(status.size()) +
                 " markers removed");
    for (std::size_t c = 1; c < removed.size(); ++c) {
        if (removed[c] > 0)
            console_line("    " + std::string(marker_names[c]) + ": " + std::to_string(removed[c]));
    }
    stop(1);
}

}  // namespace

// Retained markers and codes outside the table both give a blank name, so a caller may pass any
// status without testing it first.
std::string precreateg_marker_name(int32_t code) {
    const char* s = code >= 0 && code < static_cast<int32_t>(marker_names.size())
                        ? marker_names[static_cast<size_t>(code)]
                        : "";
    return fit(s, 20);
}

std::string precreateg_animal_name(int32_t code) {
    const char* s = code >= 0 && code < static_cast<int32_t>(animal_names.size())
                        ? animal_names[static_cast<size_t>(code)]
                        : "";
    return fit(s, 20);
}

// Expects qc_freq to be chosen and animal_status to have one entry per genotyped animal, as
// PRECREATEG arranges. The order of the calls matters, because each check sees the statuses and
// blanked genotypes left by those before it.
void run_quality_control(precreateg_work& w, genomic_module_state& g) {
    genomic_options& o = g.opt;
    const int64_t m = g.data.n_markers;
    if (o.map_given) {
        if (o.map_header) {
            read_map_file(g);
        } else {
            read_chrinfo(g);
        }
    }
    // All markers start as retained. This must precede every check, since remove_marker records a
    // code only where the status is 0.
    w.marker_status.assign(m, 0);
    const export_pedigree ped{g.data.pedigree_array, g.data.orig_ids};
    // Written before any check has marked a marker, so the statuses passed here are all 0.
    if (o.savePLINK) write_plink_files(o.plink_mode, w.marker_status, false, ped, g);
    if (o.includeCHR) include_chromosomes(g);
    // Also runs when only an inclusion was asked for, as this is the call that receives the marker
    // statuses.
    if (o.includeCHR || o.excludeCHR) exclude_chromosomes(w.marker_status, g);
    // A limit of 0 turns the check off, here as for minfreq and callrateAnim_limit below.
    if (o.callrate_limit != 0.0) check_marker_call_rate(w, g);
    if (o.minfreq != 0.0) minor_allele_frequency(w, g);
    monomorphic_markers(w, g);
    if (o.hwe) check_hwe(w.qc_freq, w.marker_status, g);
    if (o.excludeSample) exclude_samples(g);
    // Comes after the marker checks above so that an animal is judged only on the markers they
    // retained.
    if (o.callrateAnim_limit != 0.0) check_animal_call_rate(w, g);
    if (o.verify_parentage > 0)
        check_parent_progeny_conflicts(o.verify_parentage, w.marker_status, g);
    if (o.high_correlation) {
        // Replaces the frequencies chosen at the start by estimates from the animals still
        // retained; CALCULATELD below then receives these as well.
        estimate_allele_frequencies(g, &g.data.animal_status, w.qc_freq);
        find_high_correlated_snps(w.qc_freq, w.marker_status, g);
    }
    if (o.calculate_LD) CALCULATELD(w.marker_status, w.qc_freq, g);
    if (o.check_same_position) check_same_position_snps(w.marker_status, g);
    // With any of these switches on, the frequencies are estimated again and their file and
    // statistics written; otherwise only the retained markers are counted.
    const bool recompute = o.simpleImputation || o.hwe || o.monomorphic || o.minfreq != 0.0 ||
                           o.callrate || o.callrateAnim || o.verify_parentage > 0;
    if (!recompute) {
        w.n_eff = 0;
        for (int64_t j = 1; j <= m; ++j) w.n_eff += w.marker_status(j) == 0;
    } else {
        frequencies_after_checks(w, g);
    }
    // The test of m keeps a matrix without markers from being reported as one whose markers were
    // all removed.
    if (w.n_eff == 0 && m > 0) stop_without_markers(w.marker_status);
    if (!recompute) return;
    // simpleImputation is itself one of the conditions of recompute, so the return above never
    // skips it and estimated_freq is up to date here.
    if (o.simpleImputation) simple_imputation(w, g);
    if (o.h2_gene_content) H2GC(w.marker_status, g);
}

}  // namespace quarnel
