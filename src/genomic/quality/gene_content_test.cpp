// Heritability-of-gene-content test: per-marker restricted log-likelihoods at three fixed
// heritabilities from one inverse of the coefficient matrix per heritability.
#include "genomic/quality/gene_content_test.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/runtime.h"
#include "base/units.h"
#include "dense/generalized_inverse.h"
#include "dense/tile_team.h"
#include "dense/timed_blas.h"
#include "dense/timed_lapack.h"
#include "genomic/quality/hwe_check.h"
#include "genomic/relationships/inverse_driver.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {
namespace {

// Tests whether marker codes behave like a trait with heritability close to one. For each of three
// fixed heritabilities the coefficient matrix is built and inverted once, and all tested markers
// are then evaluated against that inverse in parallel blocks. H2GC fits a parabola through the
// three log-likelihoods of a marker and flags it when the peak is low and the likelihood falls
// clearly from the first grid point to the second. It must mask the sex chromosomes and renew A22i
// before the likelihoods are computed, and unmask only after the last flag has been read.
constexpr int unit_h2gc = 6453;
// Markers whose right-hand sides go through one DGEMM. Fixed, so the blocks (and with them
// every product's bits) do not depend on the thread count.
constexpr int64_t marker_block = 128;
constexpr double vertex_limit = static_cast<double>(0.98f);
constexpr double likelihood_margin = static_cast<double>(6.634897f);
// The heritability grid, single-precision values widened.
const double grid[3] = {static_cast<double>(0.97f), static_cast<double>(0.98f),
                        static_cast<double>(0.99f)};

// The coefficient matrix [N 1'; 1 lambda A22i + I] of y = 1 mu + a + e.
void fill_coefficients(Mat<double>& c, const densem& a22i, double lambda) {
    const int64_t n = a22i.n;
    c(1, 1) = static_cast<double>(n);
    for (int64_t k = 1; k <= n; ++k) {
        c(1, 1 + k) = 1.0;
        c(1 + k, 1) = 1.0;
    }
    for (int64_t l = 1; l <= n; ++l) {
        for (int64_t k = 1; k <= n; ++k) c(1 + k, 1 + l) = lambda * a22i.x(k, l);
        // Must follow the assignment of column l above, which would overwrite the added 1.
        c(1 + l, 1 + l) += 1.0;
    }
}

// y(k) of marker j, a missing code replaced by the mean of the known ones (0 when none).
void marker_codes(const genomic_module_state& g, int64_t j, double* y, std::vector<double>& known) {
    const int64_t n = g.data.n_genotyped;
    known.clear();
    for (int64_t k = 1; k <= n; ++k) {
        // Codes 0, 2, 5, 1 have a known mean of 1 and end as 0, 2, 1, 1. The second pass is needed
        // because the mean is not known until all animals have been read.
        y[k - 1] = genotype_at(g, k, j);
        if (y[k - 1] != missing_genotype_code) known.push_back(y[k - 1]);
    }
    const double mean =
        vector_mean(strided_ref<const double>(known.data(), 1, static_cast<int64_t>(known.size())));
    for (int64_t k = 0; k < n; ++k) {
        if (y[k] == missing_genotype_code) y[k] = mean;
    }
}

// The log-likelihoods of grid point f for every tested marker: blocks of markers in parallel,
// each block's right-hand sides multiplied by the inverse in one single-threaded DGEMM.
void likelihoods_at(const Mat<double>& inverse, double log_det, double lambda,
                    const marker_flag_vector& flags, const genomic_module_state& g,
                    Mat<double>& log_likelihood, int f) {
    const int64_t n = g.data.n_genotyped, nm = g.data.n_markers, order = n + 1;
    // Rounds up, so a partial block counts: 300 markers give 3 blocks, the last holding markers
    // 257 to 300.
    const int64_t blocks = (nm + marker_block - 1) / marker_block;
    const int threads = omp_max_threads();
    const double dn = static_cast<double>(n);
    const blas_one_thread guard;
    region_exception failure;  // each thread's right-hand sides are made inside the region
#pragma omp parallel num_threads(threads)
    {
        std::vector<double> rhs, sol, known;
        std::vector<int64_t> tested;
        // An exception must not leave an OpenMP region, so the work runs inside failure.run and
        // the error is raised again after the region ends.
        failure.run([&] {
            rhs.resize(static_cast<size_t>(order * marker_block));
            sol.resize(rhs.size());
        });
#pragma omp for schedule(static)
        for (int64_t b = 0; b < blocks; ++b) {
            failure.run([&] {
                tested.clear();
                const int64_t last = std::min(nm, (b + 1) * marker_block);
                for (int64_t j = b * marker_block + 1; j <= last; ++j) {
                    // Skips flagged markers and also masked sex-chromosome markers, whose codes
                    // are 100 or more. The remaining ones are packed together, so column c of rhs
                    // belongs to tested[c] and not to marker c.
                    if (flags(j) <= 0) tested.push_back(j);
                }
                // Leaves the lambda for this block; the loop goes on with the next one.
                if (tested.empty()) return;
                const auto nb = static_cast<int64_t>(tested.size());
                for (int64_t c = 0; c < nb; ++c) {
                    double* r = rhs.data() + c * order;
                    // Writing from r + 1 leaves slot 0 for the sum, which makes the right-hand
                    // side [1'y; y] match the intercept-first order of the matrix.
                    marker_codes(g, tested[static_cast<size_t>(c)], r + 1, known);
                    double sum = 0.0;
                    for (int64_t k = 1; k <= n; ++k) sum += r[k];
                    r[0] = sum;
                }
                // sol := inverse * rhs (order x order times order x nb)
                dgemm_product(static_cast<int32_t>(order), static_cast<int32_t>(nb),
                              static_cast<int32_t>(order), inverse.data(), rhs.data(), sol.data());
                for (int64_t c = 0; c < nb; ++c) {
                    const double* y = rhs.data() + c * order + 1;
                    const double* s = sol.data() + c * order;
                    // The solution holds the mean first and then one animal effect per row, hence
                    // s[k + 1] beside y[k].
                    const double mu = s[0];
                    double ss = 0.0;
                    // Sums y'(y - mu - a), which equals var_e times y'Py. Dividing by n - 1 gives
                    // the residual variance for this fixed lambda.
                    for (int64_t k = 0; k < n; ++k) ss += y[k] * (y[k] - mu - s[k + 1]);
                    const double var_e = ss / (dn - 1.0);
                    // Since lambda is var_e / var_a, var_e / lambda is the genetic variance: 0.02
                    // / 0.020408 is about 0.98. The terms -1 and +dn together are y'Py = n - 1 at
                    // this var_e. The log determinant of A22 is left out; it is the same at all
                    // three grid points, so neither their differences nor the vertex change. Each
                    // marker sits in one block, so threads write different rows.
                    log_likelihood(tested[static_cast<size_t>(c)], f) =
                        -0.5 *
                        (log_det - 1.0 - std::log(var_e) + dn * std::log(var_e / lambda) + dn);
                }
            });
        }
    }
    failure.rethrow_if_any();
}

std::string fields_of(int64_t j, const double (&v)[5]) {
    std::string s = fmt_I(j, 10) + " ";
    for (double x : v) s += fmt_F(x, 10, 5) + " ";
    return s;
}

}  // namespace

void matrix_vector_product(double* result, const double* a, const double* x, int32_t m, int32_t k) {
    // A negative m would turn into a huge size in the cast, so it is raised to 0 first.
    std::vector<double> work(static_cast<size_t>(std::max(m, 0)));
    dgemm_product(m, 1, k, a, x, work.data());  // M, N, K: a is m x k, x k x 1
    std::copy(work.begin(), work.end(), result);
}

Mat<double> gene_content_log_likelihoods(const marker_flag_vector& marker_flags,
                                         const genomic_module_state& g) {
    const int64_t n = g.data.n_genotyped, nm = g.data.n_markers, order = n + 1;
    Mat<double> mme(order, order);
    Mat<double> log_likelihood(std::max<int64_t>(nm, 1), 3);
    for (int f = 1; f <= 3; ++f) {
        // Gives about 0.0309, 0.0204 and 0.0101 for the three grid points.
        const double lambda = (1.0 - grid[f - 1]) / grid[f - 1];
        std::fill(mme.data(), mme.data() + order * order, 0.0);
        // GETINVERSE leaves the inverse in mme itself, so the matrix has to be built again for
        // each grid point.
        fill_coefficients(mme, g.data.A22i, lambda);
        int32_t status = 0;
        double log_det = 0.0;
        GETINVERSE(mme.data(), static_cast<int32_t>(order), status, &log_det);
        likelihoods_at(mme, log_det, lambda, marker_flags, g, log_likelihood, f);
    }
    return log_likelihood;
}

double gene_content_vertex(const double (&log_likelihood)[3]) {
    // Q(:,k) = (1, h_k, h_k^2); b = (Q Q')^- Q L.
    Mat<double> q(3, 3), qq(3, 3);
    for (int k = 1; k <= 3; ++k) {
        q(1, k) = 1.0;
        q(2, k) = grid[k - 1];
        q(3, k) = grid[k - 1] * grid[k - 1];
    }
    for (int p = 1; p <= 3; ++p) {
        for (int r = 1; r <= 3; ++r) {
            double s = 0.0;
            for (int k = 1; k <= 3; ++k) s += q(p, k) * q(r, k);
            qq(p, r) = s;
        }
    }
    // The three heritabilities lie within 0.02 of each other, which makes Q Q' nearly singular.
    // Another solver can therefore move h2_max enough to change which markers are flagged.
    const Mat<double> quad_inverse = generalized_inverse_r8(qq);
    double r[3], b[3];
    for (int p = 0; p < 3; ++p) {
        r[p] = q(p + 1, 1) * log_likelihood[0] + q(p + 1, 2) * log_likelihood[1] +
               q(p + 1, 3) * log_likelihood[2];
    }
    for (int p = 0; p < 3; ++p) {
        b[p] = quad_inverse(p + 1, 1) * r[0] + quad_inverse(p + 1, 2) * r[1] +
               quad_inverse(p + 1, 3) * r[2];
    }
    // This is a maximum only when b[2] is negative. Log-likelihoods -10, -18, -30 give a vertex of
    // 0.955; with a drop of 8 from the first to the second, H2GC flags that marker.
    return -b[1] / (2.0 * b[2]);
}

void H2GC(marker_flag_vector& marker_flags, genomic_module_state& g) {
    console_line("");
    console_line(" Test of heritability of gene content");
    mask_sex_chromosomes(marker_flags, "s", 1, g);
    wall_timer_start("start");
    // fill_coefficients reads A22i, so it must be renewed before the likelihoods are computed.
    create_inverse(g.data.A22i, g.data.A22, g.opt.A22i.which);
    const Mat<double> log_likelihood = gene_content_log_likelihoods(marker_flags, g);

    open_unit(unit_h2gc, "h2_gc_test", result_file_options());
    write_line(
        unit_h2gc,
        "snp logL_h2_0.97 logL_h2_0.98 logL_h2_0.99 logL_h2_0.97-logL_h2_0.98 h2_max status");
    int32_t low_h2_count = 0;
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        // Must stay the same condition as in likelihoods_at, because rows of skipped markers were
        // not computed there.
        if (marker_flags(j) > 0) continue;
        const double L[3] = {log_likelihood(j, 1), log_likelihood(j, 2), log_likelihood(j, 3)};
        const double h2_max = gene_content_vertex(L);
        const double d = L[0] - L[1];
        const double v[5] = {L[0], L[1], L[2], d, h2_max};
        // Both conditions are needed, so a low vertex on a flat curve passes. A NaN makes a
        // comparison false, and the marker is then reported as ok.
        if (h2_max < vertex_limit && d > likelihood_margin) {
            // Changes the code alone; the genotypes stay as they are. Later markers are unaffected
            // because all likelihoods were computed beforehand.
            marker_flags(j) = marker_h2_gene_content;
            ++low_h2_count;
            console_line("   H2_Test" + fields_of(j, v) + "***");
            write_line(unit_h2gc, fields_of(j, v) + "***");
        } else {
            write_line(unit_h2gc, fields_of(j, v) + "ok");
        }
    }
    close_unit(unit_h2gc);
    double seconds = 0.0;
    wall_timer("stop", &seconds);
    console_line("   Number of SNP with low heritability of gene content(<0.98) " +
                 std::to_string(low_h2_count) + " elapsed time:" + fmt_F(seconds, 10, 3));
    // Undoes the mask set at the start; without it, sex-chromosome markers would keep codes of 100
    // or more.
    mask_sex_chromosomes(marker_flags, "u", 1, g);
}

}  // namespace quarnel
