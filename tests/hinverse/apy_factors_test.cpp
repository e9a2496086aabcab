// The APY factors rebuilt into L L', and the factor products applied to the identity, against
// numpy's G_APY and its inverse (tests/tools/hmatrix_reference.py): 4 genotyped animals, core at
// positions 1 and 2.
#include "hinverse/hmatrix/apy_factors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "hinverse/hmatrix/factor_products.h"
#include "hmatrix_reference_values.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using namespace hmatrix_ref;
using testing::run_captured;

// The reference matrices are stored by columns while i and j count from 1, so at(m, 1, 2) reads
// m[4]. The order 4 is built in.
double at(const std::vector<double>& m, int i, int j) { return m[(j - 1) * 4 + (i - 1)]; }

// The APY blocks of a 4 x 4 matrix (core 1..2, non-core 3..4).
apy_record blocks_of(const std::vector<double>& m) {
    // Only the diagonal of the non-core block is copied, so element (3,4) is dropped. For the APY
    // inverse nothing is lost, as that block is diagonal there. iperm stays unset; tests that
    // reorder rows fill it themselves.
    apy_record apy;
    apy.nCore = apy.nNoncore = 2;
    apy.Gpp = Mat<double>(2, 2);
    apy.Gpy = Mat<double>(2, 2);
    apy.gyy = Vec<double>(2);
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) {
            apy.Gpp(i, j) = at(m, i, j);
            apy.Gpy(i, j) = at(m, i, j + 2);
        }
        apy.gyy(i) = at(m, i + 2, i + 2);
    }
    return apy;
}

// Forms L L' from the full square, so it serves lower, upper and row-permuted factors alike. Any
// leftover in the unused triangle of L would enter the product.
Mat<double> times_transpose(const Mat<double>& L) {
    Mat<double> P(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 4; ++j) {
            for (int k = 1; k <= 4; ++k) P(i, j) += L(i, k) * L(j, k);
        }
    }
    return P;
}

TEST(ApyFactors, GFactorGivesGApyAndInverseFactorItsInverse) {
    for (int threads : {1, 3}) {
        apy_record g = blocks_of(ref_G);
        // The start value of -7 makes sure that the 0 checked below was written by the routine.
        int32_t info = -7;
        CHOLESKY_APYG(g, info, threads);
        ASSERT_EQ(info, 0);
        // Core first: L = [[Lpp, 0], [B', D]].
        Mat<double> L(4, 4, 0.0);
        // Gpy holds core rows by non-core columns, so its column i becomes row i + 2 of L. After
        // the factorization gyy holds the diagonal of D itself, not its square.
        for (int i = 1; i <= 2; ++i) {
            for (int j = 1; j <= i; ++j) L(i, j) = g.Gpp(i, j);
            for (int k = 1; k <= 2; ++k) L(i + 2, k) = g.Gpy(k, i);
            L(i + 2, i + 2) = g.gyy(i);
        }
        // The input's upper triangle survives in Gpp, which is why L is filled for j <= i only.
        // Copying the whole block would spoil the product.
        EXPECT_EQ(g.Gpp(1, 2), at(ref_G, 1, 2));  // strict upper triangle kept
        const Mat<double> P = times_transpose(L);
        for (int i = 1; i <= 4; ++i) {
            // The target is G_APY, not G: the two differ at (3,4), where the APY value follows
            // from the core columns alone.
            for (int j = 1; j <= 4; ++j) EXPECT_NEAR(P(i, j), at(ref_Gapy, i, j), 1e-12);
        }
    }
    apy_record gi = blocks_of(ref_Gapyi);
    int32_t info = -7;
    cholesky_ApyGi(gi, info);
    ASSERT_EQ(info, 0);
    // Non-core first: L = [[D, 0], [B, T]]; position p of this order is animal order(p).
    const int order[4] = {3, 4, 1, 2};
    Mat<double> L(4, 4, 0.0);
    // Here Gpy goes in without transposing: with the non-core animals first, its core rows lie
    // below the diagonal block D.
    for (int i = 1; i <= 2; ++i) {
        L(i, i) = gi.gyy(i);
        for (int k = 1; k <= 2; ++k) L(k + 2, i) = gi.Gpy(k, i);
        for (int j = 1; j <= i; ++j) L(i + 2, j + 2) = gi.Gpp(i, j);
    }
    const Mat<double> P = times_transpose(L);
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 4; ++j) {
            // Both indices pass through order, so element (1,3) of P is compared with the
            // reference element for animals 3 and 1.
            EXPECT_NEAR(P(i, j), at(ref_Gapyi, order[i - 1], order[j - 1]), 1e-12);
        }
    }
}

TEST(ApyFactors, NonPositiveTermsStop) {
    // Comparisons with NaN are false, so a plain test for a value at or below 0 would let it
    // through. Both routines must stop on it as well.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // spoil changes a fresh set of blocks, and inverse selects which factorization receives them
    // and which reference matrix they come from.
    struct stop_case {
        const char* name;
        std::function<void(apy_record&)> spoil;
        bool inverse;
        std::string message;
    };
    const std::vector<stop_case> cases = {
        {"zero Gyy", [](apy_record& a) { a.gyy(2) = 0.0; }, true,
         "cholesky_ApyGi: too small Gyy - stop."},
        {"negative Gyy", [](apy_record& a) { a.gyy(1) = -1.0; }, true,
         "cholesky_ApyGi: too small Gyy - stop."},
        {"NaN Gyy", [nan](apy_record& a) { a.gyy(1) = nan; }, true,
         "cholesky_ApyGi: too small Gyy - stop."},
        // Non-core animal 2 is reproduced exactly by the core (identity core, unit column).
        {"zero Mendelian term",
         [](apy_record& a) {
             // The term for non-core animal 2 is its gyy less the squared length of its solved
             // column: 1 - (1 * 1 + 0 * 0) = 0, exactly on the limit that must be refused.
             a.Gpp = Mat<double>(2, 2, 0.0);
             a.Gpp(1, 1) = a.Gpp(2, 2) = 1.0;
             a.Gpy(1, 2) = 1.0;
             a.Gpy(2, 2) = 0.0;
             a.gyy(2) = 1.0;
         },
         false, "zero or negative Mendelian samplig=         2  0.0000E+00"},
        {"NaN Mendelian term", [nan](apy_record& a) { a.gyy(1) = nan; }, false,
         "zero or negative Mendelian samplig=         1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The blocks are rebuilt for every case, so one spoiled value cannot carry over to the
        // next.
        apy_record a = blocks_of(c.inverse ? ref_Gapyi : ref_G);
        c.spoil(a);
        int32_t info = 0;
        const auto res = run_captured([&] {
            if (c.inverse) {
                cholesky_ApyGi(a, info);
            } else {
                CHOLESKY_APYG(a, info);
            }
        });
        EXPECT_TRUE(res.stopped);
        EXPECT_NE(res.output.find(c.message), std::string::npos) << res.output;
    }
    // A core block not positive definite: info names the minor, the other blocks stay.
    apy_record a = blocks_of(ref_G);
    // The first pivot is still positive, but the second becomes -1 less a square, so the minor of
    // order 2 fails. Unlike the cases above, this one returns to the caller with info set and does
    // not stop.
    a.Gpp(2, 2) = -1.0;
    int32_t info = 0;
    CHOLESKY_APYG(a, info);
    EXPECT_EQ(info, 2);
    // The unchanged value shows that the routine returned before it touched the non-core diagonal.
    EXPECT_EQ(a.gyy(1), at(ref_G, 3, 3));
}

Mat<double> identity4() {
    Mat<double> X(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) X(i, i) = 1.0;
    return X;
}

// M M' against a reference matrix whose rows stand in reference order: caller row q holds
// reference animal refof[q - 1].
void expect_covariance(const Mat<double>& M, const std::vector<double>& ref, const int* refof) {
    // M M' does not depend on the shape of M, so a lower factor, an inverse transpose and a factor
    // with permuted rows can all be checked here.
    const Mat<double> P = times_transpose(M);
    for (int p = 1; p <= 4; ++p) {
        for (int q = 1; q <= 4; ++q) {
            EXPECT_NEAR(P(p, q), at(ref, refof[p - 1], refof[q - 1]), 1e-12) << p << " " << q;
        }
    }
}

TEST(FactorProducts, AppliedToTheIdentityEachFactorGivesTheCovariance) {
    const int same[4] = {1, 2, 3, 4};
    // Dense G factor: L I = L with L L' = G; the upper triangle is cleared.
    densem g;
    INIT_DENSEM(g, 4);
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 4; ++i) g.x(i, j) = at(ref_G, i, j);
    }
    int32_t info = -1;
    cholesky_densem(g, info);
    ASSERT_EQ(info, 0);
    // The input had the full symmetric matrix in x, so the zero must come from the factorization.
    // A later product over the full square can then use x directly.
    EXPECT_EQ(g.x(1, 4), 0.0);
    Mat<double> X = identity4();
    dense_L_times_matrix(g, X);
    expect_covariance(X, ref_G, same);
    // Dense G-inverse factor of the APY inverse: L^-T I = M with M M' = G_APY.
    densem gi;
    INIT_DENSEM(gi, 4);
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 4; ++i) gi.x(i, j) = at(ref_Gapyi, i, j);
    }
    cholesky_densem(gi, info);
    X = identity4();
    // With L L' equal to the inverse of G_APY, G_APY itself is L^-T L^-1. Solving with L' on the
    // identity therefore gives a factor M whose M M' is G_APY.
    dense_Lt_solve_matrix(gi, X);
    expect_covariance(X, ref_Gapy, same);
    // APY factors with the caller's rows in another order: caller row q is reference animal
    // refof[q - 1], iperm(j) the caller row of reference animal j.
    const int refof[4] = {3, 1, 4, 2};
    apy_record a = blocks_of(ref_G);
    // This is the inverse of refof: caller row 1 holds reference animal 3, so iperm(3) = 1, and
    // caller row 2 holds animal 1, so iperm(1) = 2. The two lists must be changed together.
    a.iperm = Vec<int32_t>{2, 4, 1, 3};
    CHOLESKY_APYG(a, info);
    X = identity4();
    // The product works in the factor's core-first order inside but returns the rows in the
    // caller's order, which is why the check below uses refof.
    ApyG_L_times_matrix(a, X);
    expect_covariance(X, ref_Gapy, refof);
    apy_record ai = blocks_of(ref_Gapyi);
    ai.iperm = a.iperm;
    cholesky_ApyGi(ai, info);
    X = identity4();
    ApyGi_Lt_solve_matrix(ai, X);
    expect_covariance(X, ref_Gapy, refof);
}

TEST(FactorProducts, RowReorderingsReturnTheMatrix) {
    apy_record a;
    // Unequal block sizes make a mix-up of nCore and nNoncore visible, which sizes of 2 and 2
    // would hide.
    a.nCore = 1;
    a.nNoncore = 3;
    a.iperm = Vec<int32_t>{3, 1, 4, 2};
    Mat<double> X(4, 2);
    // The second column is ten times the first, so a row that moves in one column only would be
    // noticed.
    for (int i = 1; i <= 4; ++i) X(i, 1) = i, X(i, 2) = 10 * i;
    Mat<double> Y = X;
    apy_permute_rows(a, Y);
    EXPECT_EQ(Y(1, 1), 3.0);  // row 1 := old row iperm(1)
    apy_core_first_to_noncore_first(a, Y);
    // After the permutation the rows are old 3, 1, 4, 2. Moving the single core row behind the
    // others gives 1, 4, 2, 3.
    EXPECT_EQ(Y(4, 1), 3.0);  // the core row goes last
    // The two steps are undone in reverse order; unpermuting first would read core-last rows as if
    // the core stood first.
    apy_noncore_first_to_core_first(a, Y);
    apy_unpermute_rows(a, Y);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(Y(i, 1), X(i, 1));
        EXPECT_EQ(Y(i, 2), X(i, 2));
    }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// Both APY factors of the same four animals, built once for tests that compare several members.
// The constructor uses EXPECT because the ASSERT macros cannot be used in a constructor.
struct factor_pair {
    apy_record g;   // APY G factor (core first)
    apy_record gi;  // APY G-inverse factor (non-core first)
    factor_pair() : g(blocks_of(ref_G)), gi(blocks_of(ref_Gapyi)) {
        int32_t info = -1;
        CHOLESKY_APYG(g, info);
        EXPECT_EQ(info, 0);
        cholesky_ApyGi(gi, info);
        EXPECT_EQ(info, 0);
        // The order is set after both factorizations, which work on the blocks alone.
        g.iperm = gi.iperm = Vec<int32_t>{3, 1, 4, 2};
    }
};

Mat<double> transpose(const Mat<double>& X) {
    Mat<double> T(X.cols(), X.rows());
    for (int64_t i = 1; i <= X.rows(); ++i) {
        for (int64_t j = 1; j <= X.cols(); ++j) T(j, i) = X(i, j);
    }
    return T;
}

// The loops follow the size of X, so Y must be at least as large; a size difference is not
// reported.
void expect_near_matrix(const Mat<double>& X, const Mat<double>& Y, double tol) {
    for (int64_t i = 1; i <= X.rows(); ++i) {
        for (int64_t j = 1; j <= X.cols(); ++j) EXPECT_NEAR(X(i, j), Y(i, j), tol) << i << " " << j;
    }
}

TEST(FactorProducts, TransposedProductAndForwardSolveComplementTheOthers) {
    const factor_pair f;
    // With the G factor: L' from its own member is the transpose of L, and L L' = G_APY.
    Mat<double> L = identity4(), Lt = identity4();
    // The core-first members ignore iperm: the factor carries a permutation, yet the result is
    // compared below in plain reference order.
    ApyG_L_times_matrix_core_first_2(f.g, L);
    ApyG_Lt_times_matrix_core_first(f.g, Lt);
    expect_near_matrix(Lt, transpose(L), 1e-15);
    const int same[4] = {1, 2, 3, 4};
    expect_covariance(L, ref_Gapy, same);
    // With the G-inverse factor, non-core first: L^-T is the transpose of L^-1 and
    // L^-T L^-1 = G_APY.
    Mat<double> Li = identity4(), Lti = identity4();
    // Li becomes L^-1 and Lti L^-T. Their rows stand in the factor's own order, non-core animals 3
    // and 4 first, so the covariance check needs noncore_first.
    apy_L_solve_noncore_first(f.gi, Li);
    apy_Lt_solve_noncore_first_2(f.gi, Lti);
    expect_near_matrix(Lti, transpose(Li), 1e-14);
    const int noncore_first[4] = {3, 4, 1, 2};
    expect_covariance(Lti, ref_Gapy, noncore_first);
}

TEST(FactorProducts, VectorMembersGiveTheMatrixMembersColumnsAndSecondEntriesTheSameBits) {
    const factor_pair f;
    Mat<double> X(4, 3);
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 3; ++j) X(i, j) = 0.3 * i - 0.7 * j + 0.1 * i * j;
    }
    using vector_member = void (*)(const apy_record&, Vec<double>&);
    using matrix_member = void (*)(const apy_record&, Mat<double>&);
    // Each row pairs a vector member with the matrix member that must do the same to every column.
    // factor points into f, which has to outlive the table.
    struct pair_case {
        const char* name;
        const apy_record* factor;
        vector_member vec;
        matrix_member mat;
    };
    const std::vector<pair_case> pairs = {
        {"L times", &f.g, ApyG_L_times_vector_core_first, ApyG_L_times_matrix_core_first},
        {"L' times", &f.g, ApyG_Lt_times_vector_core_first, ApyG_Lt_times_matrix_core_first},
        {"L^-T solve", &f.gi, apy_Lt_solve_noncore_first_vector, apy_Lt_solve_noncore_first},
        {"L^-1 solve", &f.gi, apy_L_solve_noncore_first_vector, apy_L_solve_noncore_first},
        {"permute", &f.g, apy_permute_vector, apy_permute_rows},
        {"unpermute", &f.g, apy_unpermute_vector, apy_unpermute_rows},
        {"to non-core first", &f.g, apy_core_first_to_noncore_first_vector,
         apy_core_first_to_noncore_first},
        {"to core first", &f.g, apy_noncore_first_to_core_first_vector,
         apy_noncore_first_to_core_first},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        Mat<double> Y = X;
        p.mat(*p.factor, Y);
        // The matrix member handles all three columns in one call and the vector member one at a
        // time. EXPECT_DOUBLE_EQ allows a few units in the last place, so this is looser than the
        // bit comparison of the second entries.
        for (int j = 1; j <= 3; ++j) {
            Vec<double> x(4);
            for (int i = 1; i <= 4; ++i) x(i) = X(i, j);
            p.vec(*p.factor, x);
            for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(x(i), Y(i, j)) << i << " " << j;
        }
    }
    // The row steps of a vector, checked by position: iperm = (3, 1, 4, 2), one core animal.
    apy_record order;
    order.nCore = 1;
    order.nNoncore = 3;
    order.iperm = Vec<int32_t>{3, 1, 4, 2};
    Vec<double> v{10.0, 20.0, 30.0, 40.0};
    apy_permute_vector(order, v);
    EXPECT_EQ(v, (Vec<double>{30.0, 10.0, 40.0, 20.0}));
    apy_core_first_to_noncore_first_vector(order, v);
    // The core value 30, first after the permutation, moves to the end, and the three non-core
    // values keep their order.
    EXPECT_EQ(v, (Vec<double>{10.0, 40.0, 20.0, 30.0}));
    apy_noncore_first_to_core_first_vector(order, v);
    apy_unpermute_vector(order, v);
    EXPECT_EQ(v, (Vec<double>{10.0, 20.0, 30.0, 40.0}));

    // Second entries: the same bits as the first entries.
    densem gi;
    INIT_DENSEM(gi, 4);
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 4; ++i) gi.x(i, j) = at(ref_Gapyi, i, j);
    }
    int32_t info = -1;
    cholesky_densem(gi, info);
    using member = std::function<void(Mat<double>&)>;
    // Each pair holds a first entry and the second entry that must match it. The lambdas capture f
    // and gi by reference, so both must live as long as the table.
    const std::vector<std::pair<member, member>> entries = {
        {[&](Mat<double>& Y) { ApyG_L_times_matrix_core_first(f.g, Y); },
         [&](Mat<double>& Y) { ApyG_L_times_matrix_core_first_2(f.g, Y); }},
        {[&](Mat<double>& Y) { apy_Lt_solve_noncore_first(f.gi, Y); },
         [&](Mat<double>& Y) { apy_Lt_solve_noncore_first_2(f.gi, Y); }},
        {[&](Mat<double>& Y) { apy_L_solve_noncore_first(f.gi, Y); },
         [&](Mat<double>& Y) { apy_L_solve_noncore_first_2(f.gi, Y); }},
        {[&](Mat<double>& Y) { dense_Lt_solve_matrix(gi, Y); },
         [&](Mat<double>& Y) { dense_Lt_solve_matrix_2(gi, Y); }},
    };
    for (const auto& [first, second] : entries) {
        // The members overwrite their argument, so each gets its own copy of X.
        Mat<double> A = X, B = X;
        first(A);
        second(B);
        for (int64_t k = 0; k < A.size(); ++k) EXPECT_EQ(A.data()[k], B.data()[k]);
    }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// A diagonally dominant symmetric matrix of order n, so that every block form is positive definite.
Mat<double> spd(int n) {
    Mat<double> G(n, n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i)
            G(i, j) = 0.5 * std::cos(0.37 * i * j) / (1.0 + std::abs(i - j));
        // Replaces the value that the formula gave on the diagonal, so the diagonal runs from
        // 2.001 upwards and has no two equal elements.
        G(j, j) = 2.0 + 0.001 * j;
    }
    for (int j = 1; j <= n; ++j) {
        // The lower triangle is copied up because 0.37 * i * j is rounded from left to right, so
        // swapping i and j can change the last bit. The copy makes both triangles identical.
        for (int i = 1; i < j; ++i) G(i, j) = G(j, i);
    }
    return G;
}

// Every output of the factor routines on an order the BLAS library would thread, in one vector.
std::vector<double> factor_outputs(int n) {
    const Mat<double> G = spd(n);
    Mat<double> X(n, 40);
    for (int j = 1; j <= 40; ++j) {
        for (int i = 1; i <= n; ++i) X(i, j) = std::sin(0.11 * i + 0.7 * j);
    }
    std::vector<double> out;
    auto keep = [&](const double* p, int64_t size) { out.insert(out.end(), p, p + size); };
    densem L;
    INIT_DENSEM(L, n);
    std::copy(G.data(), G.data() + G.size(), L.x.data());
    int32_t info = -1;
    cholesky_densem(L, info);
    keep(L.x.data(), L.x.size());
    // Every step works in place, so Y is reset to X before each one.
    Mat<double> Y = X;
    dense_L_times_matrix(L, Y);
    keep(Y.data(), Y.size());
    Y = X;
    dense_Lt_solve_matrix(L, Y);
    keep(Y.data(), Y.size());
    // The same matrix serves as G and then as an inverse. The second use has no meaning for the
    // animals, but only the repeatability of the arithmetic matters here.
    for (bool inverse : {false, true}) {
        apy_record a;
        a.nCore = n / 2;
        a.nNoncore = n - n / 2;
        a.iperm = Vec<int32_t>(n);
        // Reversing the rows makes sure that the members using iperm really move data; the
        // identity order would hide an unused permutation.
        for (int i = 1; i <= n; ++i) a.iperm(i) = n + 1 - i;
        a.Gpp = Mat<double>(a.nCore, a.nCore);
        a.Gpy = Mat<double>(a.nCore, a.nNoncore);
        a.gyy = Vec<double>(a.nNoncore);
        for (int j = 1; j <= a.nCore; ++j) {
            for (int i = 1; i <= a.nCore; ++i) a.Gpp(i, j) = G(i, j);
        }
        for (int j = 1; j <= a.nNoncore; ++j) {
            for (int i = 1; i <= a.nCore; ++i) a.Gpy(i, j) = G(i, a.nCore + j);
            a.gyy(j) = G(a.nCore + j, a.nCore + j);
        }
        if (inverse) {
            cholesky_ApyGi(a, info);
        } else {
            // The thread argument is 4 in both runs, whatever omp_set_threads was given, so only
            // the library-wide setting differs between them.
            CHOLESKY_APYG(a, info, 4);
        }
        keep(a.Gpp.data(), a.Gpp.size());
        keep(a.Gpy.data(), a.Gpy.size());
        // Each factor is used by one member that reorders the rows through iperm and by one that
        // works directly in block order.
        for (auto step : {inverse ? ApyGi_Lt_solve_matrix : ApyG_L_times_matrix,
                          inverse ? apy_L_solve_noncore_first : ApyG_Lt_times_matrix_core_first}) {
            Y = X;
            step(a, Y);
            keep(Y.data(), Y.size());
        }
    }
    return out;
}

TEST(FactorProducts, SameBitsAtOneAndFourThreads) {
    // The thread count is global to the process, so the caller's value is kept here. It is
    // restored before the first ASSERT, which would otherwise leave the test with 4 threads still
    // set.
    const int caller = omp_max_threads();
    omp_set_threads(1);
    const std::vector<double> one = factor_outputs(240);
    omp_set_threads(4);
    const std::vector<double> four = factor_outputs(240);
    omp_set_threads(caller);
    ASSERT_EQ(one.size(), four.size());
    // memcmp compares bits, so even 0.0 against -0.0 counts as a difference. The size check above
    // must come first because the length is taken from the first vector only.
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace quarnel
