// The dense kernels (generalised inverse, factor, solve, determinant, rank) on SPD and singular
// matrices against LAPACK run on the submatrix of the kept pivots.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dense/cholesky_factor.h"
#include "dense/cholesky_solve.h"
#include "dense/determinant.h"
#include "dense/generalized_inverse.h"
#include "dense/half_matrix.h"
#include "dense/matrix_utils.h"
#include "lapack_reference.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// The LAPACK references run on one thread: ctest runs test binaries side by side, and spinning
// OpenMP teams of every binary on the same cores slow each other down a hundredfold.
class one_thread_environment : public ::testing::Environment {
  public:
    void SetUp() override { omp_set_num_threads(1); }
};
const auto* const kOneThread = ::testing::AddGlobalTestEnvironment(new one_thread_environment);

using testing::gram_matrix;
using testing::reference_on_kept;
using testing::relative_max_difference;

struct kernel_case {
    std::string name;
    std::vector<int>
        rows;  // gram_matrix row kinds: > 0 independent, 0 zero row, -k row k + row k+1
    uint64_t seed;
};

std::vector<int> spread_case() {
    // 230 rows over three blocks of the kernel, dependent and zero rows on and near the block
    // edges, and a zero last row.
    std::vector<int> s(230, 1);
    s[49] = -3;    // row 50 = row 3 + row 4
    s[95] = 0;     // row 96
    s[96] = -10;   // row 97 = row 10 + row 11
    s[149] = -60;  // row 150
    s[192] = 0;    // row 193
    s[199] = -1;   // row 200
    s[229] = 0;    // row 230
    return s;
}

const std::vector<kernel_case> kCases = {
    {"spd", {1, 1, 1, 1, 1}, 11},          {"dependent_rows", {1, 1, -1, 1, 0, 1, -4, 1}, 12},
    {"zero_rows", {0, 1, 1, 0, 1, 0}, 13}, {"first_rows_dependent", {1, -1, 1, -1, 1, 1}, 14},
    {"all_zero", {0, 0, 0, 0}, 15},        {"single", {1}, 16},
    {"across_blocks", spread_case(), 17},
};

std::vector<int64_t> kept_of(const std::vector<int>& rows) {
    std::vector<int64_t> p;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] > 0) p.push_back(static_cast<int64_t>(i + 1));
    }
    return p;
}

void PrintTo(const kernel_case& c, std::ostream* os) { *os << c.name; }

class KernelsAgainstLapack : public ::testing::TestWithParam<kernel_case> {};

TEST_P(KernelsAgainstLapack, FullForms) {
    const kernel_case& c = GetParam();
    const Mat<double> a = gram_matrix(c.rows, c.seed);
    const int64_t n = a.rows();
    const std::vector<int64_t> kept = kept_of(c.rows);
    // A consistent right-hand side: b = A z.
    Vec<double> z(n), b(n, 0.0);
    for (int64_t i = 1; i <= n; ++i) z(i) = 0.5 * static_cast<double>(i % 7) - 1.0;
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) b(i) += a(i, j) * z(j);
    }
    const testing::kept_reference ref = reference_on_kept(a, kept, b);
    const Mat<double> a_before = a;

    EXPECT_LT(relative_max_difference(generalized_inverse_r8(a).ref(), ref.inverse.ref()), 1e-9);
    EXPECT_LT(relative_max_difference(cholesky_factor_r8(a).ref(), ref.factor.ref()), 1e-10);
    const Vec<double> x = cholesky_solve_r8(a, b);
    Mat<double> xm(n, 1), xr(n, 1);
    for (int64_t i = 1; i <= n; ++i) {
        xm(i, 1) = x(i);
        xr(i, 1) = ref.solution(i);
    }
    EXPECT_LT(relative_max_difference(xm.ref(), xr.ref()), 1e-9);
    const auto rank = static_cast<int32_t>(kept.size());
    EXPECT_EQ(matrix_rank_r8(a), rank);
    const double det = determinant_r8(a);
    if (std::isfinite(ref.determinant)) {
        EXPECT_NEAR(det, ref.determinant, 1e-9 * ref.determinant);
    } else {
        EXPECT_FALSE(std::isfinite(det));
    }
    EXPECT_TRUE(a == a_before) << "function forms must not change their argument";

    // The in-place kernels report the same rank.
    Mat<double> g = a;
    int32_t r_inv = -1, r_fac = -1, r_sol = -1;
    generalized_inverse_in_place_r8(g, &r_inv);
    Mat<double> l = a;
    cholesky_in_place_r8(l, &r_fac);
    Mat<double> t = a;
    Vec<double> xs = b;
    cholesky_solve_in_place_r8(t, xs, &r_sol);
    EXPECT_EQ(r_inv, rank);
    EXPECT_EQ(r_fac, rank);
    EXPECT_EQ(r_sol, rank);
    EXPECT_TRUE(t == l) << "the solve leaves the factor in its matrix";
}

TEST_P(KernelsAgainstLapack, LeadingBlockOfLargerArray) {
    // The kernel works on the leading n x n block of an array with more rows and columns; what
    // lies outside the block is never touched.
    const kernel_case& c = GetParam();
    const Mat<double> a = gram_matrix(c.rows, c.seed);
    const int64_t n = a.rows();
    const double sentinel = -777.0;
    Mat<double> big(n + 3, n + 2, sentinel);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) big(i, j) = a(i, j);
    }
    int32_t rank = -1;
    generalized_inverse_in_place_r8(big.leading(n, n), &rank);
    const Mat<double> g = generalized_inverse_r8(a);
    for (int64_t j = 1; j <= n + 2; ++j) {
        for (int64_t i = 1; i <= n + 3; ++i) {
            if (i <= n && j <= n) {
                ASSERT_EQ(big(i, j), g(i, j)) << i << "," << j;
            } else {
                ASSERT_EQ(big(i, j), sentinel) << i << "," << j;
            }
        }
    }
    EXPECT_EQ(rank, static_cast<int32_t>(kept_of(c.rows).size()));
}

TEST_P(KernelsAgainstLapack, HalfStoredForms) {
    const kernel_case& c = GetParam();
    const Mat<double> a = gram_matrix(c.rows, c.seed);
    const int64_t n = a.rows();
    const std::vector<int64_t> kept = kept_of(c.rows);
    Vec<double> b(n);
    for (int64_t i = 1; i <= n; ++i) b(i) = static_cast<double>(i);
    Vec<double> b_kept(n, 0.0);  // a right-hand side in the range of A: A times e_1
    for (int64_t i = 1; i <= n; ++i) b_kept(i) = a(i, 1) + a(i, n);
    const testing::kept_reference ref = reference_on_kept(a, kept, b_kept);

    Vec<double> x(n * (n + 1) / 2);
    pack_half_r8(a, x);
    const Vec<double> x_before = x;

    Mat<double> g(n, n);
    unpack_half_r8(generalized_inverse_half_r8(x), g);
    EXPECT_LT(relative_max_difference(g.ref(), ref.inverse.ref()), 1e-9);

    // The packed factor holds L' by rows: unpacked, its lower triangle is L.
    Mat<double> lu(n, n);
    unpack_half_r8(cholesky_factor_half_r8(x), lu);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i < j; ++i) lu(i, j) = 0.0;
    }
    EXPECT_LT(relative_max_difference(lu.ref(), ref.factor.ref()), 1e-10);

    const Vec<double> s = cholesky_solve_half_r8(x, b_kept);
    for (int64_t i = 1; i <= n; ++i) EXPECT_NEAR(s(i), ref.solution(i), 1e-9) << i;
    if (std::isfinite(ref.determinant)) {
        EXPECT_NEAR(determinant_half_r8(x), ref.determinant, 1e-9 * ref.determinant);
    }
    EXPECT_TRUE(x == x_before);

    int32_t rank = -1;
    Vec<double> xi = x;
    generalized_inverse_half_in_place_r8(xi, &rank);
    EXPECT_EQ(rank, static_cast<int32_t>(kept.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelsAgainstLapack, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The 4-byte twins compute in 4-byte reals; on matrices whose zero pivots come out exactly zero
// in any precision (SPD, zero rows) they agree with the 8-byte reference to 4-byte accuracy.
TEST(KernelsFloat, AgreeWithReferenceToSinglePrecision) {
    for (const kernel_case& c : {kCases[0], kCases[2], kCases[4], kCases[5]}) {
        const Mat<double> a = gram_matrix(c.rows, c.seed);
        const int64_t n = a.rows();
        const std::vector<int64_t> kept = kept_of(c.rows);
        Vec<double> b(n);
        for (int64_t i = 1; i <= n; ++i) b(i) = a(i, 1) + 1.0;
        const testing::kept_reference ref = reference_on_kept(a, kept, b);
        const Mat<float> af = leading_copy<float>(a.ref());
        Vec<float> bf(n);
        for (int64_t i = 1; i <= n; ++i) bf(i) = static_cast<float>(b(i));

        const Mat<double> g = leading_copy<double>(generalized_inverse_r4(af).ref());
        EXPECT_LT(relative_max_difference(g.ref(), ref.inverse.ref()), 1e-5) << c.name;
        const Mat<double> l = leading_copy<double>(cholesky_factor_r4(af).ref());
        EXPECT_LT(relative_max_difference(l.ref(), ref.factor.ref()), 1e-6) << c.name;
        const Vec<float> x = cholesky_solve_r4(af, bf);
        for (int64_t i = 1; i <= n; ++i) {
            EXPECT_NEAR(x(i), ref.solution(i), 1e-4 * (1.0 + std::fabs(ref.solution(i)))) << c.name;
        }
        EXPECT_EQ(matrix_rank_r4(af), static_cast<int32_t>(kept.size())) << c.name;
        EXPECT_NEAR(determinant_r4(af), ref.determinant, 1e-5 * ref.determinant) << c.name;
    }
}

TEST(KernelsFloat, BlockedPathsAgreeWithDouble) {
    const Mat<double> a = testing::random_spd(150, 1.0, 21);
    const Mat<double> ref = testing::lapack_inverse(a);
    const Mat<float> g = generalized_inverse_r4(leading_copy<float>(a.ref()));
    EXPECT_LT(relative_max_difference(leading_copy<double>(g.ref()).ref(), ref.ref()), 1e-5);
}

// Relative Frobenius norm of a - b.
double relative_frobenius(const Mat<double>& a, const Mat<double>& b) {
    double d = 0.0, s = 0.0;
    for (int64_t j = 1; j <= a.cols(); ++j) {
        for (int64_t i = 1; i <= a.rows(); ++i) {
            d += (a(i, j) - b(i, j)) * (a(i, j) - b(i, j));
            s += b(i, j) * b(i, j);
        }
    }
    return std::sqrt(d / s);
}

TEST(GeneralizedInverse, WellConditionedMatchesPotrfPotri) {
    const int64_t n = 200;
    const Mat<double> a = testing::random_spd(n, 0.5, 2024);
    // Condition number from the eigenvalues, to make sure the case is what it claims to be.
    Mat<double> e = a;
    Vec<double> w(n);
    const blas_int bn = static_cast<blas_int>(n);
    blas_int lwork = 20 * bn, info = 0;
    Vec<double> work(lwork);
    dsyev_("N", "U", &bn, e.data(), &bn, w.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    ASSERT_GT(w(1), 0.0);
    ASSERT_LT(w(n) / w(1), 1e3);

    EXPECT_LT(relative_frobenius(generalized_inverse_r8(a), testing::lapack_inverse(a)), 1e-12);
}

TEST(GeneralizedInverse, SizesAroundBlockEdges) {
    for (int64_t n : {2, 95, 96, 97, 192, 193, 301}) {
        const Mat<double> a = testing::random_spd(n, 1.0, 100 + static_cast<uint64_t>(n));
        EXPECT_LT(relative_frobenius(generalized_inverse_r8(a), testing::lapack_inverse(a)), 1e-13)
            << n;
        EXPECT_LT(relative_frobenius(cholesky_factor_r8(a), testing::lapack_cholesky(a)), 1e-13)
            << n;
    }
}

TEST(TolerantSweep, NegativePivotDeepInABlockStopsAtItsRow) {
    // A SPD matrix whose reduced pivot in row 120 is made -1: the sweep accepts rows 1..119 and
    // stops at 120, in every kernel.
    Mat<double> a = testing::random_spd(150, 1.0, 7);
    const Mat<double> l = testing::lapack_cholesky(a);
    a(120, 120) -= l(120, 120) * l(120, 120) + 1.0;
    const std::string prefix = " Matrix not semipositive-definite, row ";
    for (int k = 0; k < 5; ++k) {
        const auto r = testing::run_captured([&] {
            switch (k) {
                case 0:
                    generalized_inverse_r8(a);
                    break;
                case 1:
                    cholesky_factor_r8(a);
                    break;
                case 2:
                    cholesky_solve_r8(a, Vec<double>(150, 1.0));
                    break;
                case 3:
                    determinant_r8(a);
                    break;
                default:
                    matrix_rank_r8(a);
                    break;
            }
        });
        EXPECT_TRUE(r.stopped) << k;
        ASSERT_EQ(r.output.rfind(prefix, 0), 0u) << r.output;
        EXPECT_EQ(r.output.substr(r.output.find_first_not_of(' ', prefix.size())), "120\n") << k;
    }
}

}  // namespace
}  // namespace quarnel
