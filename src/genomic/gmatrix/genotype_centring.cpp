// Centring, standardisation and marker weighting of the genotype matrix, with the marker
// variances and the per-animal scales that G's scaling divides by.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/allele_frequencies.h"
#include "genomic/gmatrix/precreate_steps.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

namespace {

constexpr double missing_code = 5.0;
constexpr int64_t animal_chunk = 256;  // rows of Z that one thread scales together
constexpr int32_t weights_unit = 20;

// Applies f(i, j, value&) to the value of animal i at marker j, in parallel over the columns
// of Z (each iteration touches its own column only, so the result does not depend on the thread
// count).
template <class F>
void for_each_marker(genomic_module_state& g, F f) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    if (g.opt.transpose_markers) {
        Mat<double>& z = g.data.z_by_marker;
#pragma omp parallel for schedule(static)
        for (int64_t i = 1; i <= n; ++i) {
            double* col = z.col(i);
            for (int64_t j = 1; j <= m; ++j) f(i, j, col[j - 1]);
        }
    } else {
        Mat<double>& z = g.data.z_by_animal;
#pragma omp parallel for schedule(static)
        for (int64_t j = 1; j <= m; ++j) {
            double* col = z.col(j);
            for (int64_t i = 1; i <= n; ++i) f(i, j, col[i - 1]);
        }
    }
}

// One pass over Z that centres it and takes the animals' sums: animal_scale(i) := the sum over
// the animal's non-missing markers of add(j), in marker order; the missing values counted over
// all, and over retained animals at retained markers; every value m becomes m - 2 p(j), a
// missing one 0 (its place set in `missing_at` when given). In parallel over chunks of animals:
// every sum keeps its order, and the chunks (a multiple of 64 rows) own their words of the mask.
void centre_and_sum(genomic_module_state& g, const marker_flag_vector& status,
                    const std::vector<double>& add, const Vec<double>& p, genotype_mask* missing_at,
                    int64_t& missing, int64_t& missing_retained) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    const Vec<int32_t>& animal = g.data.animal_status;
    Vec<double>& scale = g.data.animal_scale;
    scale.assign(n, 0.0);
    int64_t miss = 0, miss_kept = 0;
    const int64_t chunks = (n + animal_chunk - 1) / animal_chunk;
#pragma omp parallel for schedule(static) reduction(+ : miss, miss_kept)
    for (int64_t c = 0; c < chunks; ++c) {
        const int64_t i0 = c * animal_chunk + 1;
        const int64_t i1 = std::min(n, i0 + animal_chunk - 1);
        auto take = [&](int64_t i, int64_t j, double& v) {
            if (v != missing_code) {
                scale(i) += add[static_cast<size_t>(j - 1)];
                v -= 2.0 * p(j);
            } else {
                ++miss;
                if (status(j) == 0 && animal(i) == 0) ++miss_kept;
                v = 0.0;
                if (missing_at) missing_at->set(i, j);
            }
        };
        if (g.opt.transpose_markers) {
            for (int64_t i = i0; i <= i1; ++i) {
                double* z = g.data.z_by_marker.col(i);
                for (int64_t j = 1; j <= m; ++j) take(i, j, z[j - 1]);
            }
        } else {
            for (int64_t j = 1; j <= m; ++j) {
                double* z = g.data.z_by_animal.col(j);
                for (int64_t i = i0; i <= i1; ++i) take(i, j, z[i - 1]);
            }
        }
    }
    missing = miss;
    missing_retained = miss_kept;
}

float percent(int64_t missing, int64_t rows, int64_t cols) {
    return 100.0f * static_cast<float>(missing) / static_cast<float>(rows) /
           static_cast<float>(cols);
}

void print_centred_matrix(const genomic_module_state& g) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    for (int64_t i = 1; i <= n; ++i) {
        std::string line;
        for (int64_t j = 1; j <= m; ++j) {
            const double v =
                g.opt.transpose_markers ? g.data.z_by_marker(j, i) : g.data.z_by_animal(i, j);
            line += fmt_F(v, 7, 2);
            if (j % 100 == 0 || j == m) {
                console_line(line);
                line.clear();
            }
        }
        if (m == 0) console_line("");
    }
}

}  // namespace

void read_marker_weights(genomic_module_state& g) {
    const int64_t m = g.data.n_markers;
    const std::string name(trim(g.opt.snp_weight_file));
    list_write("Weighting Z*= Z sqrt(D) => G = Z*Z*' = ZDZ'");
    check_file_exists(name);
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    open_unit(weights_unit, name, o);
    g.data.snp_weights.assign(m, 0.0);
    int64_t k = 0;
    for (;;) {
        double d = 0.0;
        if (list_read(weights_unit, {&d}) != iostat_ok) break;
        if (++k > m) {
            close_unit(weights_unit);
            list_write("More rows in weigth file than the number of SNP");
            list_write(" multiple trait analysis with weights not yet implemented");
            stop();
        }
        g.data.snp_weights(k) = d;
    }
    close_unit(weights_unit);
    list_write("Read", static_cast<int32_t>(k), "weights (D) from file: ", name);
    if (k != m) {
        console_line("");
        console_line(" Number of rows in the weight file not match the number of SNP: " +
                     std::to_string(k) + " " + std::to_string(m) + " ");
        stop();
    }
    for (double& w : g.data.snp_weights) w = std::sqrt(w);
}

void print_marker_variance_header() {
    console_line("");
    std::string labels;
    for (const char* t : {"Locus", "Freq", "0-2p", "1-2p", "2-2p"})
        labels += std::string(10 - std::string_view(t).size(), ' ') + t;
    console_line(labels);
}

void center_genotypes(int32_t whichG, const precreateg_work& w, genomic_module_state& g) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    const int32_t msg = g.opt.msg;
    const Vec<double>& p = g.data.center_freq;
    const Vec<double>& q = g.data.scale_freq;
    Vec<double>& weight = g.data.marker_weight;
    // Per-marker variances.
    if (msg >= 1) print_marker_variance_header();
    weight.resize(m);
    int32_t zero_variance = 0;
    for (int64_t j = 1; j <= m; ++j) {
        weight(j) = marker_variance(p(j));
        if (2.0 * p(j) * (1.0 - p(j)) == 0.0) ++zero_variance;
        if (msg >= 1 && j <= 10)
            console_line(fmt_I(j, 10) + fmt_F(p(j), 10, 6) + " " +
                         precreateg_marker_name(w.marker_status(j)));
    }
    if (zero_variance >= 1 && msg >= 1)
        list_write("!!! Locus with 0. variance,  total=", zero_variance);
    // Per-animal scales and missing genotypes, and the centring, in one pass over Z.
    const float cpu0 = cpu_seconds();
    std::vector<double> add(static_cast<size_t>(m), 1.0);
    if (whichG == 1) {
        for (int64_t j = 1; j <= m; ++j)
            add[static_cast<size_t>(j - 1)] = 2.0 * q(j) * (1.0 - q(j));
    }
    // The UAR diagonal must tell a missing genotype from one equal to 2p (a heterozygote at
    // p = 0.5), which both centre to 0: keep where the missing ones were.
    genotype_mask& missing_at = g.data.z_missing;
    const bool keep_missing = whichG == 3;
    if (keep_missing) {
        missing_at.reset(n, m, g.opt.transpose_markers);
    } else {
        missing_at = genotype_mask();
    }
    int64_t missing = 0, missing_retained = 0;
    centre_and_sum(g, w.marker_status, add, p, keep_missing ? &missing_at : nullptr, missing,
                   missing_retained);
    const float centring_seconds = cpu_seconds() - cpu0;
    int64_t retained_animals = 0;
    for (int64_t i = 1; i <= n; ++i) {
        retained_animals += g.data.animal_status(i) == 0;
        if (g.data.animal_scale(i) != 0.0) continue;
        g.data.animal_scale(i) = static_cast<double>(1.0e-8f);
        const std::string i_s = std::to_string(i) + " " + std::to_string(g.data.genId(i)) + " ";
        if (g.opt.lorigID) {
            console_line(" All missing SNP for genotyped animal (#gen, renumber Id, Original Id) " +
                         i_s +
                         std::string(trim(g.data.orig_ids[static_cast<size_t>(g.data.genId(i))])));
        } else {
            console_line(" All missing SNP for genotyped animal (#gen, renumber Id) " + i_s);
        }
    }
    console_line("");
    console_line(" Genotypes missings (%): " + fmt_F(percent(missing, n, m), 6, 3));
    if (w.n_eff != m) {
        console_line("");
        console_line(" Genotypes missings after cleannig (%): " +
                     fmt_F(percent(missing_retained, retained_animals, w.n_eff), 6, 3));
    }
    if (msg >= 1) {
        double sum = 0.0;
        for (double c : g.data.animal_scale) sum += c;
        console_line("");
        console_line("Average denom. (scale): " + fmt_F(sum / static_cast<double>(n), 0, 5));
    }
    if (msg >= 151) print_centred_matrix(g);
    if (msg >= 1) list_write("Center Matrix elapsed: ", centring_seconds);
    // Marker weights and standardisation.
    for (double& x : weight) x = 1.0 / x;
    if (whichG == 2 || whichG == 3) {
        for (double& x : weight) x = std::sqrt(x);
        for_each_marker(g, [&](int64_t, int64_t j, double& v) { v *= weight(j); });
    }
    if (g.opt.weightedG) {
        read_marker_weights(g);
        const Vec<double>& sd = g.data.snp_weights;
        for_each_marker(g, [&](int64_t, int64_t j, double& v) { v *= sd(j); });
    }
}

}  // namespace quarnel
