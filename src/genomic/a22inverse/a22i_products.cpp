// A22^-1 times vectors and matrices through the partitioned components; record scaling.
#include "genomic/a22inverse/a22i_products.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/listout.h"
#include "base/region_exception.h"
#include "sparse/exported_factor_solve.h"
#include "sparsepack/sparse_products.h"

namespace quarnel {

// Applies A22^-1 without forming it, as Ai22 - Ai21 Ai11^-1 Ai21', using the sparse blocks and a
// solve with the factor of Ai11. a22i_apply does the work for one vector, and the matrix form
// calls it per column, with a workspace per thread. The remaining product functions are thin
// wrappers that choose beta or unpack an a22ic record. The workspace is sized from the blocks, so
// it must be built from the same parts it is later used with.
a22i_work::a22i_work(const a22i_parts& p)
    : z(std::max(p.Ai11f.n, 0)), w2(std::max(p.Ai22.n, 0)), x(std::max(p.Ai22.n, 0)) {}

// Sets y := beta y + alpha A22^-1 x. With scalar blocks Ai22 = 2, Ai21 = -1, Ai11 = 2 and x = 1, z
// is -1, the solve makes it -0.5, the product with Ai21 gives 0.5, and the result is 2 - 0.5 =
// 1.5. All reads of x finish before y is first written, so y may be the same vector as x. The
// contents of w are overwritten.
void a22i_apply(double alpha, const a22i_parts& p, strided_ref<const double> x, double beta,
                strided_ref<double> y, a22i_work& w) {
    const int32_t n1 = std::max(p.Ai11f.n, 0), n2 = std::max(p.Ai22.n, 0);
    const double* xc = x.p;
    // The products below walk a plain pointer, so a strided x is first packed into contiguous
    // storage.
    if (x.stride != 1) {
        for (int32_t i = 1; i <= n2; ++i) w.x(i) = x(i);
        xc = w.x.data();
    }
    const Vec<double> w1 = MULT_IJA_VECTOR(p.Ai22, xc);
    // Without block 1 the correction term vanishes and A22^-1 is Ai22 itself, so Ai21, iperm and
    // the factor are not touched.
    if (n1 == 0) {
        for (int32_t i = 1; i <= n2; ++i) {
            y(i) = beta == 0.0 ? alpha * w1(i) : beta * y(i) + alpha * w1(i);
        }
        return;
    }
    const int32_t* ia = p.Ai21.ia.data();
    const int32_t* ja = p.Ai21.ja.data();
    const double* a = p.Ai21.a.data();
    const int32_t* ip = p.iperm.data();
    double* z = w.z.data();
    std::fill(z, z + n1, 0.0);
    // z := P Ai21' x (factor order), row by row as the transposed product runs.
    for (int32_t i = 0; i < n2; ++i) {
        const double xi = xc[i];
        // ia, ja and iperm hold 1-based values while these pointers count from 0, hence each - 1.
        // Several entries may fall on one z position, so they are added up.
        for (int32_t k = ia[i] - 1; k < ia[i + 1] - 1; ++k) z[ip[ja[k] - 1] - 1] += a[k] * xi;
    }
    SOLVE_FACTOR_IJA(p.Ai11f, strided_ref<double>(z, 1, n1));
    // Multiplies by Ai21 with the same permuted lookup, which brings the solution back from factor
    // order to the columns of Ai21.
    for (int32_t i = 0; i < n2; ++i) {
        double s = 0.0;
        for (int32_t k = ia[i] - 1; k < ia[i + 1] - 1; ++k) s += a[k] * z[ip[ja[k] - 1] - 1];
        w.w2(i + 1) = s;
    }
    for (int32_t i = 1; i <= n2; ++i) {
        const double v = w1(i) - w.w2(i);
        // With beta = 0 the old y is not read, so uninitialised or NaN contents cannot reach the
        // result through 0 * NaN.
        y(i) = beta == 0.0 ? alpha * v : beta * y(i) + alpha * v;
    }
}

// Allocates a workspace per call. A loop over many vectors can keep one a22i_work and call
// a22i_apply directly.
void a22i_times_vector(double alpha, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                       const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                       strided_ref<const double> x, double beta, strided_ref<double> y) {
    const a22i_parts p{Ai11f, Ai21, Ai22, iperm};
    a22i_work w(p);
    a22i_apply(alpha, p, x, beta, y, w);
}

void add_a22i_times_vector(strided_ref<double> y, double alpha, const sparse_ija& Ai11f,
                           const sparse_ija& Ai21, const sparse_ija& Ai22,
                           const Vec<int32_t>& iperm, strided_ref<const double> x) {
    a22i_times_vector(alpha, Ai11f, Ai21, Ai22, iperm, x, 1.0, y);
}

void A22I_TIMES_MATRIX(double alpha, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                       const sparse_ija& Ai22, const Vec<int32_t>& iperm, MatRef<const double> X,
                       double beta, MatRef<double> C, std::optional<int32_t> nthreads) {
    const a22i_parts p{Ai11f, Ai21, Ai22, iperm};
    const int64_t m = X.ncol;
    // Without columns C stays as it is, whatever beta says.
    if (m <= 0) return;
    const int threads = std::max(nthreads.value_or(1), 1);
    region_exception failure;  // each thread's workspace and the products allocate in the region
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        std::optional<a22i_work> w;
        // An exception must not leave an OpenMP region, so the allocation runs under the guard and
        // a failure is raised again after the region. Threads cannot share a workspace, because
        // a22i_apply overwrites it.
        failure.run([&] { w.emplace(p); });
#pragma omp for schedule(static)
        // A column of C depends on the matching column of X alone, so the split over threads does
        // not change the results.
        for (int64_t j = 1; j <= m; ++j) {
            failure.run([&] {
                a22i_apply(alpha, p, strided_ref<const double>(X.col(j), 1, X.nrow), beta,
                           strided_ref<double>(C.col(j), 1, C.nrow), *w);
            });
        }
    }
    failure.rethrow_if_any();
}

void add_a22i_times_matrix(MatRef<double> C, double alpha, const sparse_ija& Ai11f,
                           const sparse_ija& Ai21, const sparse_ija& Ai22,
                           const Vec<int32_t>& iperm, MatRef<const double> X,
                           std::optional<int32_t> nthreads) {
    A22I_TIMES_MATRIX(alpha, Ai11f, Ai21, Ai22, iperm, X, 1.0, C, nthreads);
}

void A22IC_TIMES_MATRIX(double alpha, const a22ic& r, MatRef<const double> X, double beta,
                        MatRef<double> C, std::optional<int32_t> nthreads) {
    A22I_TIMES_MATRIX(alpha, r.Ai11f, r.Ai21, r.Ai22, r.iperm, X, beta, C, nthreads);
}

void a22ic_times_vector(double alpha, const a22ic& r, strided_ref<const double> x, double beta,
                        strided_ref<double> y) {
    a22i_times_vector(alpha, r.Ai11f, r.Ai21, r.Ai22, r.iperm, x, beta, y);
}

void add_a22ic_times_matrix(MatRef<double> C, double alpha, const a22ic& r, MatRef<const double> X,
                            std::optional<int32_t> nthreads) {
    A22I_TIMES_MATRIX(alpha, r.Ai11f, r.Ai21, r.Ai22, r.iperm, X, 1.0, C, nthreads);
}

void add_a22ic_times_vector(strided_ref<double> y, double alpha, const a22ic& r,
                            strided_ref<const double> x) {
    a22i_times_vector(alpha, r.Ai11f, r.Ai21, r.Ai22, r.iperm, x, 1.0, y);
}

// Ai21 enters the correction term twice, so it takes the square root of the factor while Ai22
// takes all of it; the factor of Ai11 stays valid. With factor 4, Ai21 is doubled and the term
// grows by 2 * 2 = 4.
void scale_a22ic(double factor, a22ic& r) {
    // The negated comparison also stops on NaN, which a test for factor < 0 would let through.
    if (!(factor >= 0.0)) {
        stop_with("ERROR: scale_a22ic: the scale factor must not be negative; factor=", factor);
    }
    SCALE_IJA(r.Ai22, factor);
    SCALE_IJA(r.Ai21, std::sqrt(factor));
    r.omega *= factor;
}

void A22i_times_Q(MatRef<double> C, double weight, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                  const sparse_ija& Ai22, const Vec<int32_t>& iperm, MatRef<const double> Q) {
    A22I_TIMES_MATRIX(weight, Ai11f, Ai21, Ai22, iperm, Q, 1.0, C, 1);
}

// Applies A22^-1 to the unit vector i and reads entry j, so a single element costs a full product
// and solve. Both i and j must lie in 1..Ai22.n.
double a22i_element(int32_t i, int32_t j, const sparse_ija& Ai11f, const sparse_ija& Ai21,
                    const sparse_ija& Ai22, const Vec<int32_t>& iperm) {
    Vec<double> x(std::max(Ai22.n, 0), 0.0), y(std::max(Ai22.n, 0));
    x(i) = 1.0;
    a22i_times_vector(1.0, Ai11f, Ai21, Ai22, iperm, x, 0.0, y);
    return y(j);
}

}  // namespace quarnel
