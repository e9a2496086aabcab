// The preparation of the genotype matrix for G: entry checks, estimated frequencies and their
// file, heterozygosity counts, statistics, the choice of frequencies, then the later stages.
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/stop.h"
#include "genomic/gmatrix/allele_frequencies.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/gmatrix/precreate_steps.h"

namespace quarnel {

namespace {

// The debug lines of msg >= 500: missing codes of each marker with its estimated frequency.
void print_marker_debug(const Vec<double>& freq, const Vec<int64_t>& missing) {
    for (int64_t j = 1; j <= freq.size(); ++j)
        console_line("@ snp " + std::to_string(j) + " errors in file (5): " + fmt_I(missing(j), 6) +
                     " mu: " + fmt_F(freq(j), 10, 4));
}

}  // namespace

void PRECREATEG(int32_t& whichG, int32_t& whichfreq, const genotype_files& files,
                genomic_module_state& g) {
    if (whichG < 1 || whichG > 5) {
        list_write("G method not implemented", whichG);
        stop();
    }
    const int32_t n = g.data.n_genotyped;
    const int32_t m = g.data.n_markers;
    if (g.opt.msg >= 1) list_write("dimension of M:", n, m);
    precreateg_work w;
    if (g.data.animal_status.size() != n) g.data.animal_status.assign(n, 0);
    g.data.scale_freq.resize(m);
    g.data.marker_weight.resize(m);
    g.data.animal_scale.resize(n);

    // Estimated frequencies and "freqdata.count".
    Vec<int64_t> missing;
    estimate_allele_frequencies(g, nullptr, w.estimated_freq, &missing);
    write_frequency_file("freqdata.count", w.estimated_freq);
    if (g.opt.msg >= 500) print_marker_debug(w.estimated_freq, missing);
    Vec<double>& current = g.data.current_freq;
    for (int64_t j = 1; j <= std::min<int64_t>(current.size(), m); ++j)
        current(j) = w.estimated_freq(j);
    w.initial_freq = w.estimated_freq;

    if (g.opt.hete) write_heterozygosity_counts(g);
    print_frequency_statistics(w.estimated_freq,
                               {" Statistics of alleles frequencies in the current population"});

    // The frequency file serves whichever of the two choices names it.
    if (whichfreq == 0 || g.opt.whichfreqScale == 0) read_frequency_file(g, w.file_freq);
    choose_frequencies(whichfreq, w.estimated_freq, w.file_freq, g, w.qc_freq);

    run_quality_control(w, g);
    write_clean_files_and_exports(w, files, g);
    center_genotypes(whichG, w, g);
}

}  // namespace quarnel
