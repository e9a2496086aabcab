// The QC tool's recalculated allele frequencies: every marker's frequency over the markers and
// animals still qualified after the checks, in "freqdata.count.after.clean", which takes its
// name with the clean files at the end of the run.
#include "qctool/driver/qc_recalculated_frequency.h"

#include <string>

#include "base/text.h"
#include "genotypes/kernels/genotype_checks.h"
#include "qctool/checks/packed_marker_counts.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

void qc_recalculate_allele_frequency(qc_state& s) {
    if (!s.have_markers) return;
    const int32_t m = s.n_markers, n = s.n_animals;
    const int32_t log = qc_log_target(s);
    const std::string name(trim(s.recalculated_freq_file));
    qc_print("Recalculate allele freqency without unqualified markers and animals", s.screen, log,
             1);
    if (s.dry_run) {
        qc_print("  (Dry run) Recalculated MAF will be saved in \"" + name + "\"", 1, -1);
        return;
    }
    qc_timer("start");
    Vec<int32_t> keep_marker(m, 0), keep_animal(n, 0);
    for (int32_t j = 1; j <= m; ++j) keep_marker(j) = s.unqualified_markers(j) == 0;
    for (int32_t i = 1; i <= n; ++i) {
        keep_animal(i) = i > s.unqualified_animals.size() || s.unqualified_animals(i) == 0;
    }
    qc_print("* Allele frequency and call rate for markers:", s.screen, log, 1);
    Vec<int32_t> called(m, 0), sum(m, 0);
    int32_t status = 0;
    const std::string_view word = trim(s.storage);
    // codes 3 and 4 count as missing, as in the packed storage; gene contents but for 5.0
    if (word == "real64" && s.real_genotypes) {
        allele_counts2_real64(s.real64.ref(), 'N', keep_marker, keep_animal, called, sum, status);
    } else if (word == "real64") {
        code_allele_counts_real64(s.real64.ref(), 'N', keep_marker, keep_animal, called, sum,
                                  status);
    } else if (word == "int8") {
        code_allele_counts_int8(s.int8.ref(), 'T', keep_marker, keep_animal, called, sum, status);
    } else {
        // both bits of every kept marker's slot
        std::vector<uint32_t> keep(static_cast<std::size_t>(s.pack32.rows()), 0u);
        for (int32_t j = 1; j <= m && (j - 1) / 16 < s.pack32.rows(); ++j) {
            if (keep_marker(j) != 0)
                keep[static_cast<std::size_t>((j - 1) / 16)] |= 3u << (2 * ((j - 1) % 16));
        }
        const std::vector<int32_t> animals(keep_animal.data(), keep_animal.data() + n);
        qc_packed_marker_counts(s.pack32.ref(), m, keep, animals, s.n_threads, &called, &sum,
                                nullptr);
    }
    Vec<double> freq(m, 0.0);
    for (int32_t j = 1; j <= m; ++j) {
        freq(j) = keep_marker(j) != 0 && called(j) > 0 ? sum(j) * 0.5 / called(j) : 0.0;
    }
    // The frequencies of the cleaned data take their name with the clean files and the status
    // file, so that a run that fails later leaves the earlier run's set whole.
    int32_t unit = -1;
    qc_write_allele_frequency(s, freq, name, true, &unit);
    qc_hold_output(s, unit, "   Calculated allele frequency is seved to a file \"" + name + "\".");
    qc_print_elapsed(s);
}

}  // namespace quarnel
