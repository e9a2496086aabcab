// Frequencies, denominators and weights of the packed genotypes of block APY, and the APY G
// blocks built from them.
#include "genomic/gmatrix/apy_gmatrix.h"

#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"
#include "genomic/apy/apy_packed_g.h"
#include "genomic/apy/apy_packed_stats.h"
#include "genomic/gmatrix/allele_frequencies.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/gmatrix/precreate_steps.h"
#include "genomic/quality/marker_map.h"
#include "genomic/quality/qc_codes.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

// Prepares the inputs of the packed APY kernels and then builds the G blocks from them. The
// preparation turns the packed genotypes into allele frequencies, the sum of 2p(1-p), one
// denominator and one factor per animal, and the marker weights, and stores them partly in the APY
// record and partly in the global genomic state. The build step divides by apy.sum2pq and averages
// apy.denom, so the preparation has to run first on the same record.
void precreateg_apy(apy_record& apy, int32_t whichG, int32_t whichfreq) {
    auto& g = genomic();
    auto& d = g.data;
    list_write("This routine supports minimal options and no quality control.");
    if (whichG != 1) {
        list_write("G method not implemented", whichG);
        stop(1);
    }
    const int32_t m = apy.nSnp, n = apy.nGen;
    d.n_markers = m;
    // qc_freq stays empty because no quality control runs on this road; file_freq stays zero
    // unless whichfreq is 0.
    Vec<double> estimated(m, 0.0), file_freq(m, 0.0), qc_freq;
    apy.freq = Vec<double>(m, 0.0);
    apy.denom = Vec<double>(n, 0.0);
    apy.factor = Vec<double>(n, 0.0);
    const MatRef<const uint32_t> Mp = apy.Mp.ref();
    COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(n, m, apy.nWords, Mp,
                                         strided_ref<double>(estimated.data(), 1, m));
    write_frequency_file("freqdata.count_apy", estimated);
    d.current_freq = estimated;
    print_frequency_statistics(estimated,
                               {" Statistics of alleles frequencies in the current population"});
    if (whichfreq == 0) read_frequency_file(g, file_freq);
    choose_frequencies(whichfreq, estimated, file_freq, g, qc_freq);
    if (g.opt.map_given) {
        if (g.opt.map_header) {
            read_map_file(g);
        } else {
            read_chrinfo(g);
        }
    }
    if (g.opt.msg >= 1) print_marker_variance_header();
    const Vec<double>& p = d.center_freq;
    d.marker_weight = Vec<double>(m, 0.0);
    int32_t zero_variance = 0;
    double sum2pq = 0.0;
    for (int32_t j = 1; j <= m; ++j) {
        // The sum takes the raw 2p(1-p), while marker_weight takes the floored variance. p = 0.5
        // adds 0.5; p = 0 or 1 adds nothing and is counted as a zero-variance locus.
        const double v = 2.0 * p(j) * (1.0 - p(j));
        d.marker_weight(j) = marker_variance(p(j));
        zero_variance += v == 0.0;
        sum2pq += v;
    }
    if (zero_variance > 0 && g.opt.msg >= 1)
        list_write("!!! Locus with 0. variance,  total=", zero_variance);
    d.animal_scale = Vec<double>(n, 0.0);
    // The kernels must centre with the frequencies chosen by whichfreq, which can differ from the
    // estimated ones.
    apy.freq = p;
    apy.sum2pq = sum2pq;
    int64_t missing = 0;
    COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(
        n, m, apy.nWords, static_cast<int32_t>(missing_genotype_code), Mp,
        strided_ref<const double>(p.data(), 1, m), strided_ref<double>(d.animal_scale.data(), 1, n),
        apy.sum2pq, missing);
    apy.denom = d.animal_scale;
    // For animals i and j, factor(i) * factor(j) / sum2pq equals 1 / sqrt(denom(i) * denom(j)).
    // With sum2pq = 1000 and a denominator of 640 the factor is sqrt(1.5625) = 1.25.
    for (int32_t i = 1; i <= n; ++i) apy.factor(i) = std::sqrt(apy.sum2pq / d.animal_scale(i));
    // Dividing by n and m in turn avoids the 32-bit product n * m, which 50000 animals and 50000
    // markers would overflow.
    const float rate =
        static_cast<float>(missing) * 100.0f / static_cast<float>(n) / static_cast<float>(m);
    console_line("");
    console_line(" Genotypes missings (%): " + fmt_F(rate, 7, 3));
    d.snp_weights = Vec<double>(m, 1.0);
    if (g.opt.weightedG) {
        read_marker_weights(g);
        apy.snp_weight = d.snp_weights;
    }
}

void calculate_g_matrix_apy(apy_record& apy, int32_t method) {
    auto& g = genomic();
    if (method < 1 || method > 5) {
        list_write("G method not implemented", method);
        stop(1);
    }
    console_line("");
    console_line(" Calculating G Matrix with APY");
    if (g.opt.msg >= 1) print_wall_time();
    // Methods 2 to 5 passed the range test above and end here with their own message.
    if (method != 1) {
        list_write("unsupported G_method in APY");
        stop(1);
    }
    apy.weight = 1.0 / apy.sum2pq;
    if (g.opt.weightedG) {
        compute_apyg_packed_weighted(apy);
    } else {
        compute_apyg_packed(apy);
    }
    // The reported value is the mean animal denominator, not apy.sum2pq: denominators 900 and 1100
    // give 1000.
    double total = 0.0;
    for (int64_t i = 1; i <= apy.denom.size(); ++i) total += apy.denom(i);
    g.data.sum2pq = total / apy.nGen;
    if (g.opt.msg >= 1) print_wall_time();
    write_sum2pq(g.data.sum2pq);
}

}  // namespace quarnel
