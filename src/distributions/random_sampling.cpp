// The sampling module: 8-byte front ends of the scalar deviates, the multivariate normal draw,
// Wishart and inverse Wishart draws, and covariance draws with unit-variance variables.
#include "distributions/random_sampling.h"

#include <cmath>

#include "base/listout.h"
#include "dense/cholesky_factor.h"
#include "dense/generalized_inverse.h"
#include "distributions/random_deviates.h"
#include "distributions/random_generator.h"

namespace quarnel {

namespace {

// Holds the work arrays that random_mvn reuses between calls. The draws below take their uniforms
// and deviates from the current generator, so for given seeds the order of the calls decides the
// results. Wishart matrices are built from a triangular matrix of deviates and a Cholesky factor,
// and the inverse Wishart draws invert such a matrix. random_partitioned_inv_wishart joins both
// kinds of step: two inverse Wishart draws with a multivariate normal draw between them.
mvn_work& work() {
    static mvn_work w;
    return w;
}

// C = A B (transb false) or A B' (true), plain loops in a fixed order.
Mat<double> product(const Mat<double>& A, const Mat<double>& B, bool transb) {
    const int64_t m = A.rows(), k = A.cols();
    const int64_t n = transb ? B.rows() : B.cols();
    Mat<double> C(m, n, 0.0);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t l = 1; l <= k; ++l) {
            const double b = transb ? B(j, l) : B(l, j);
            // Skips the inner pass for the zero triangle of a triangular B. An infinity or NaN in
            // the matching column of A then does not reach C through that zero.
            if (b == 0.0) continue;
            for (int64_t i = 1; i <= m; ++i) C(i, j) += A(i, l) * b;
        }
    }
    return C;
}

Mat<double> transpose(const Mat<double>& A) {
    Mat<double> T(A.cols(), A.rows());
    for (int64_t j = 1; j <= A.cols(); ++j) {
        for (int64_t i = 1; i <= A.rows(); ++i) T(j, i) = A(i, j);
    }
    return T;
}

}  // namespace

mvn_work& mvn_module() { return work(); }
void reset_mvn_module() { work() = mvn_work{}; }

void set_random_seed(int32_t seed) {
    init_rng_constants();
    (void)uniform_deviate();
    // The discarded draw has to come first: it runs the default seeding if that is still due. Left
    // to the next draw, that seeding would overwrite the seeds set here.
    SETSD(seed, seed);
}

double random_uniform() { return static_cast<double>(uniform_deviate()); }

double random_uniform_ab(std::optional<double> a, std::optional<double> b) {
    const double lo = a.value_or(0.0), hi = b.value_or(1.0);
    const double u = static_cast<double>(uniform_deviate());
    const double d = hi - lo;
    return lo + u * d;
}

int32_t random_integer(int32_t a, int32_t b) {
    const double u = static_cast<double>(uniform_deviate());
    // The count is formed in unsigned arithmetic, which wraps where signed subtraction could
    // overflow. For a = 3, b = 7 and u = 0.5, n = 5, k = 2 and the result is 5; since u < 1, k
    // stays at most n - 1 for a positive n.
    const int32_t n =
        static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u);
    const int32_t k = static_cast<int32_t>(std::floor(u * static_cast<double>(n)));
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(k));
}

double random_normal(std::optional<double> mean, std::optional<double> var) {
    const double m = mean.value_or(0.0), v = var.value_or(1.0);
    if (v <= 0.0) return m;
    const double z = static_cast<double>(std_normal_deviate());
    return m + std::sqrt(v) * z;
}

namespace {
float chi2_deviate(int32_t df) {
    // df must be positive, as gamma_deviate does not check its shape.
    const float shape = static_cast<float>(df) * 0.5f;
    const float g = gamma_deviate(shape);
    return g + g;
}
}  // namespace

double random_scaled_chi2(double scale, int32_t df) {
    return static_cast<double>(chi2_deviate(df)) * scale;
}

double random_scaled_inv_chi2(double scale, int32_t df) {
    return 1.0 / (static_cast<double>(chi2_deviate(df)) * scale);
}

Vec<double> random_mvn(strided_ref<const double> mean, int64_t n, MatRef<const double> cov) {
    mvn_work& w = work();
    // The arrays only grow. After a larger draw a smaller n uses just their leading part, so their
    // own size must not be taken for the dimension.
    if (n > w.mvn_capacity) {
        w.mvn_factor = Mat<double>(n, n);
        w.mvn_deviates = Vec<double>(n);
        w.mvn_capacity = static_cast<int32_t>(n);
    }
    // Exactly n deviates are used whatever the covariance holds, so the generator's position after
    // the call depends on n alone.
    for (int64_t i = 1; i <= n; ++i) w.mvn_deviates(i) = static_cast<double>(std_normal_deviate());
    Vec<double> x(n);
    if (n == 0) return x;
    const MatRef<const double> c{cov.p, n, n, cov.ld};
    const Mat<double> L = cholesky_factor_r8(c);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) w.mvn_factor(i, j) = L(i, j);
    }
    for (int64_t i = 1; i <= n; ++i) {
        double s = mean(i);
        // The sum runs over the full row, so it relies on the factor having zeros above its
        // diagonal.
        for (int64_t j = 1; j <= n; ++j) s += w.mvn_factor(i, j) * w.mvn_deviates(j);
        x(i) = s;
    }
    return x;
}

Vec<double> random_mvn(const Vec<double>& mean, const Mat<double>& cov) {
    return random_mvn(strided_ref<const double>(mean), mean.size(), cov.ref());
}

Mat<double> random_wishart(MatRef<const double> S, int32_t df) {
    const int64_t n = S.nrow;
    // Gamma shapes (df - i + 1)/2 must stay positive.
    if (df < n) {
        stop_with("random_wishart: degrees of freedom", df, "below the order of the scale matrix",
                  static_cast<int32_t>(n));
    }
    // The zero fill matters: the loop sets only the diagonal and the entries below it, and the
    // product T T' reads the whole matrix.
    Mat<double> T(n, n, 0.0);
    for (int64_t i = 1; i <= n; ++i) {
        // For df = 5 and order 3 the shapes are 2.5, 2 and 1.5. The diagonal deviate of a row is
        // drawn before its normals; swapping them would change the matrix obtained from given
        // seeds.
        const float shape = static_cast<float>(df - static_cast<int32_t>(i) + 1) * 0.5f;
        const float g = gamma_deviate(shape);
        T(i, i) = static_cast<double>(std::sqrt(g + g));
        for (int64_t k = 1; k < i; ++k) T(i, k) = static_cast<double>(std_normal_deviate());
    }
    Mat<double> B = product(T, T, true);
    const double ddf = static_cast<double>(df);
    // This division by df and the multiplication of S by df below cancel in L B L', so the draw
    // has mean df S, not S.
    for (int64_t k = 0; k < B.size(); ++k) B.data()[k] /= ddf;
    Mat<double> C(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) C(i, j) = ddf * S(i, j);
    }
    const Mat<double> L = cholesky_factor_r8(C);
    return product(product(L, B, false), L, true);
}

// S is the scale of the matrix that gets inverted, so a larger S gives a smaller result.
Mat<double> random_inv_wishart(MatRef<const double> S, int32_t df) {
    const Mat<double> W = random_wishart(S, df);
    return generalized_inverse_r8(W);
}

void random_inv_wishart_unitvar(strided_ref<const int32_t> idx, int64_t nidx,
                                MatRef<const double> S, int32_t df, double* cov, double* sd) {
    const int64_t n = S.nrow;
    const Mat<double> G = generalized_inverse_r8(random_wishart(S, df));
    MatRef<double> c{cov, n, n, n};
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) c(i, j) = G(i, j);
    }
    // A value of 1 for the unlisted variables lets the scaling loop divide every row and column
    // without a special case.
    for (int64_t i = 0; i < n; ++i) sd[i] = 1.0;
    for (int64_t k = 1; k <= nidx; ++k) {
        const int32_t w = idx(k);
        // The standard deviations are all taken before any entry is scaled, so an index listed
        // twice gives the same value again. idx is 1-based, sd 0-based.
        sd[w - 1] = std::sqrt(c(w, w));
    }
    for (int64_t k = 1; k <= nidx; ++k) {
        // A zero drawn variance leaves no scale factor to divide by.
        if (sd[idx(k) - 1] == 0.0) {
            stop_with("random_inv_wishart_unitvar: drawn variance of variable", idx(k), "is zero");
        }
    }
    for (int64_t i = 1; i <= n; ++i) {
        // Row and column are both divided. With both variables listed, variances 4 and 9 and
        // covariance 6 give 6 / 2 / 3 = 1, and each of the two diagonal entries becomes 1.
        for (int64_t j = 1; j <= n; ++j) c(j, i) = (c(j, i) / sd[j - 1]) / sd[i - 1];
    }
}

void random_partitioned_inv_wishart(strided_ref<const int32_t> first, int64_t p,
                                    strided_ref<const int32_t> second, int64_t q,
                                    MatRef<const double> V, int32_t df, double* cov, double* sd) {
    // V is split into blocks by the two index lists. W0 is drawn from V11, the coefficients Bt
    // around V11^-1 V12, and C from the Schur complement S; the blocks of cov are then W0 + Bt C
    // Bt', -Bt C and C. df must be at least p + q, because the draw of C passes df - p to
    // random_wishart, which stops below order q.
    const int64_t n = V.nrow;
    Mat<double> V11(p, p), V12(p, q), V22(q, q);
    for (int64_t k = 1; k <= p; ++k) {
        for (int64_t i = 1; i <= p; ++i) V11(i, k) = V(first(i), first(k));
    }
    for (int64_t j = 1; j <= q; ++j) {
        for (int64_t i = 1; i <= p; ++i) V12(i, j) = V(first(i), second(j));
    }
    for (int64_t l = 1; l <= q; ++l) {
        for (int64_t j = 1; j <= q; ++j) V22(j, l) = V(second(j), second(l));
    }
    const Mat<double> W0 = random_inv_wishart(V11.ref(), df);
    const Mat<double> V11i = generalized_inverse_r8(V11);
    const Mat<double> B = product(V11i, V12, false);
    const Mat<double> VB = product(transpose(V12), B, false);
    Mat<double> S(q, q);
    // What is left of V22 once the first variables are accounted for. With p = q = 1, V11 = 4, V12
    // = 2 and V22 = 3, B = 0.5 and S = 3 - 1 = 2.
    for (int64_t k = 0; k < S.size(); ++k) S.data()[k] = V22.data()[k] - VB.data()[k];
    // K = S (x) W0 and vec(B), element (j - 1) p + i.
    Mat<double> K(p * q, p * q);
    for (int64_t l = 1; l <= q; ++l) {
        for (int64_t k = 1; k <= p; ++k) {
            for (int64_t j = 1; j <= q; ++j) {
                for (int64_t i = 1; i <= p; ++i) {
                    // With p = 2, the pair i = 1, j = 2 is row 3. The flat copies from B and into
                    // Bt must follow this same numbering, or the covariances would belong to other
                    // coefficients.
                    K((j - 1) * p + i, (l - 1) * p + k) = S(j, l) * W0(i, k);
                }
            }
        }
    }
    Vec<double> vecb(p * q);
    for (int64_t k = 0; k < p * q; ++k) vecb.data()[k] = B.data()[k];
    const Vec<double> bt = random_mvn(vecb, K);
    Mat<double> Bt(p, q);
    for (int64_t k = 0; k < p * q; ++k) Bt.data()[k] = bt.data()[k];
    Mat<double> C = random_inv_wishart(S.ref(), df - static_cast<int32_t>(p));
    for (int64_t j = 1; j <= q; ++j) {
        // Scaling an earlier variable touches only its own row and column, so C(j, j) is still the
        // drawn variance here. The row and column passes then divide it twice, which makes it 1.
        sd[j - 1] = std::sqrt(C(j, j));
        // A zero conditional variance leaves no scale factor to divide by.
        if (sd[j - 1] == 0.0) {
            stop_with("random_partitioned_inv_wishart: drawn conditional variance of variable",
                      static_cast<int32_t>(j), "is zero");
        }
        for (int64_t b = 1; b <= q; ++b) C(j, b) /= sd[j - 1];
        for (int64_t a = 1; a <= q; ++a) C(a, j) /= sd[j - 1];
    }
    // C has to be rescaled by now, as the blocks written for the first variables are built from
    // the unit-variance C and not from the drawn one.
    const Mat<double> M = product(Bt, C, false);
    const Mat<double> MBt = product(M, Bt, true);
    const Mat<double> M2 = product(Bt, C, false);
    MatRef<double> out{cov, n, n, n};
    for (int64_t k = 1; k <= p; ++k) {
        // Only entries whose row and column are both listed in first or second are written; the
        // rest of cov keeps the caller's values.
        for (int64_t i = 1; i <= p; ++i) out(first(i), first(k)) = W0(i, k) + MBt(i, k);
    }
    for (int64_t j = 1; j <= q; ++j) {
        for (int64_t i = 1; i <= p; ++i) out(first(i), second(j)) = -M(i, j);
    }
    for (int64_t i = 1; i <= p; ++i) {
        for (int64_t j = 1; j <= q; ++j) out(second(j), first(i)) = -M2(i, j);
    }
    for (int64_t l = 1; l <= q; ++l) {
        for (int64_t j = 1; j <= q; ++j) out(second(j), second(l)) = C(j, l);
    }
}

}  // namespace quarnel
