// G from the prepared genotype matrix by one of five methods, its scaling by whichScale, the
// UAR diagonal of method 3, the "sum2pq" file, and the frequency-based scale.
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/units.h"
#include "dense/blocked_products.h"
#include "dense/distance_kernels.h"
#include "dense/matrix_utils.h"
#include "dense/relationship_scaling.h"
#include "dense/timed_blas.h"
#include "genomic/gmatrix/allele_frequencies.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

namespace {

// The raw product or kernel of `method` into G (zero on entry).
void raw_g(double* G, int32_t method, genomic_module_state& g) {
    const int32_t n = g.data.n_genotyped;
    const int32_t m = g.data.n_markers;
    const bool t = g.opt.transpose_markers;
    const double* z = t ? g.data.z_by_marker.data() : g.data.z_by_animal.data();
    switch (method) {
        case 4:
            if (t) {
                weighted_zzt_blocked_t(G, z, g.data.marker_weight.data(), n, m);
            } else {
                weighted_zzt_blocked(G, z, g.data.marker_weight.data(), n, m);
            }
            break;
        case 5:
            if (t) {
                EDM_MP(G, z, n, m, g.opt.bandwidth, g.opt.whichEDM);
            } else {
                EDM(G, z, n, m, g.opt.bandwidth, g.opt.whichEDM);
            }
            break;
        default:
            if (t) {
                MMP_MP(G, z, n, m);
            } else {
                MMP(G, z, n, m);
            }
            break;
    }
}

// A scale that is applied must be finite and not zero, or every element of G would be lost.
void check_applied_scale(const char* what, double s) {
    if (!std::isfinite(s) || s == 0.0) {
        list_write(
            std::string("ERROR: the scale of G by ") + what + " is not a finite non-zero number:",
            s);
        stop();
    }
}

// Divides every element of G by s.
void divide(densem& G, double s) {
    double* x = G.x.data();
    for (int64_t k = 0; k < G.x.size(); ++k) x[k] /= s;
}

// Step 5: G scaled by whichScale; sum2pq set.
void scale_g(densem& G, genomic_module_state& g) {
    const int32_t n = G.n;
    const Vec<double> d = diagonal_r8(G.x);
    double trace = 0.0;
    for (double v : d) trace += v;
    const double dbar = trace / static_cast<double>(g.data.n_genotyped);
    const double x =
        g.opt.whichfreqScale != 1 ? scale_frequency_correction(g.data.scale_freq, g.opt.msg) : 0.0;
    const double markers = static_cast<double>(g.data.n_markers);
    switch (g.opt.whichScale) {
        case 1: {
            scale_by_sqrt_diagonal(G.x.data(), n, g.data.animal_scale.data());
            double sum = 0.0;
            for (double c : g.data.animal_scale) sum += c;
            g.data.sum2pq = sum / static_cast<double>(g.data.animal_scale.size());
            list_write();
            list_write("Scale by Sum(2pq). Average:", g.data.sum2pq);
            break;
        }
        case 2:
            check_applied_scale("its mean diagonal", dbar);
            divide(G, dbar);
            g.data.sum2pq = dbar;
            list_write();
            list_write("Scale by Trace: ", dbar, dbar / markers);
            break;
        case 3:
            check_applied_scale("the frequency correction", x);
            divide(G, x);
            g.data.sum2pq = x;
            list_write();
            list_write("Scale by the frequency correction of 2009:", x, x / markers);
            break;
        case 4:
            g.data.sum2pq = 1.0;
            break;
        default:
            list_write("wrong whichscale", g.opt.whichScale);
            stop();
    }
}

// Step 6 of method 3: the UAR diagonal from the centred genotypes and 2pq. Z holds the centred
// values times w = 1/sqrt(2pq) here, so each value is divided by w again. Missing genotypes are
// left out by the mask the centring kept: their value 0 cannot be told from a genotype equal to
// 2p, whose term is not 0 at p = 0.5 (a heterozygote adds -1).
void uar_diagonal_centred(densem& G, const genomic_module_state& g) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    const bool t = g.opt.transpose_markers;
    const genotype_mask& missing = g.data.z_missing;
    if (missing.by_marker != t || missing.rows != (t ? m : n) ||
        static_cast<int64_t>(missing.bits.size()) != missing.words * (t ? n : m)) {
        list_write(
            "ERROR: calculate_g_matrix() the missing genotypes of Z were not kept for the "
            "UAR diagonal; animals, markers:",
            g.data.n_genotyped, g.data.n_markers);
        stop();
    }
    list_write("UAR");
    Vec<double> s(m);
    for (int64_t j = 1; j <= m; ++j) s(j) = marker_variance(g.data.center_freq(j));
    // A marker weighted 0 is left out of G, and so of its diagonal: its value 0 for every animal
    // would otherwise read as a genotype equal to 2p.
    std::vector<char> weighted_out(static_cast<size_t>(m) + 1, 0);
    if (g.opt.weightedG) {
        for (int64_t j = 1; j <= m; ++j)
            weighted_out[static_cast<size_t>(j)] = g.data.snp_weights(j) == 0.0;
    }
    for (int64_t i = 1; i <= n; ++i) {
        double sum = 0.0;
        for (int64_t j = 1; j <= m; ++j) {
            const double z = t ? g.data.z_by_marker(j, i) : g.data.z_by_animal(i, j);
            if (missing.test(i, j) || weighted_out[static_cast<size_t>(j)]) continue;
            sum += uar_term(z / g.data.marker_weight(j), g.data.center_freq(j), s(j));
        }
        G.x(i, i) = 1.0 + sum / g.data.animal_scale(i);
    }
}

}  // namespace

void write_sum2pq(double sum2pq) {
    const int unit = open_new_unit("sum2pq", result_file_options());
    write_line(unit, list_text(sum2pq));
    close_unit(unit);
}

void calculate_g_matrix(densem& G, int32_t method, int32_t /*whichfreq*/, genomic_module_state& g) {
    if (method < 1 || method > 5) {
        list_write("G method not implemented", method);
        stop();
    }
    console_line("");
    console_line(" Calculating G Matrix ");
    if (g.opt.msg >= 1) print_wall_time();
    raw_g(G.x.data(), method, g);
    if (g.opt.msg >= 1) print_wall_time();
    scale_g(G, g);
    if (method == 3) {
        uar_diagonal_centred(G, g);
        g.data.z_missing = genotype_mask();  // nothing else reads it
    }
    write_sum2pq(g.data.sum2pq);
}

double scale_frequency_correction(const Vec<double>& freq, int32_t msg) {
    const int32_t k32 = static_cast<int32_t>(freq.size());
    const double k = static_cast<double>(k32);
    double sp = 0.0, spq = 0.0;
    for (double p : freq) {
        sp += p;
        spq += p * (1.0 - p);
    }
    const double pbar = sp / k;
    const double H = spq / k;
    double ss = 0.0;
    for (double p : freq) ss += (p - pbar) * (p - pbar);
    const double V = ss / (k - 1.0);
    const double c = pbar * (1.0 - pbar) / V - 1.0;
    const double alpha = c * pbar;
    const double beta = c * (1.0 - pbar);
    const double p0 = alpha / (alpha + beta);
    const double q0 = beta / (alpha + beta);
    const double x = (p0 - q0) * (p0 - q0) + (2.0 + alpha + beta) * 2.0 * H / (alpha + beta);
    if (msg > 10) {
        list_write("Scale by the frequency correction of 2009 (computed, not necessarily applied)");
        auto f = [](double v) { return fmt_F(v, 12, 4); };
        console_line("      Mean Freq:         " + f(pbar));
        console_line("      Var Freq:          " + f(V));
        console_line("      Alpha & Beta:      " + f(alpha) + f(beta));
        console_line("      p0 & q0;           " + f(p0) + f(q0));
        console_line("      H: (sum(p*(1-p)/k):" + f(H) + f(2.0 * k * H));
        console_line("      Scale x & x*k:     " + f(x) + f(k * x));
    }
    return k * x;
}

}  // namespace quarnel
