// Symbolic and numeric factorisation of the sparse core: compressed structures of small cases,
// the structure against a dense elimination, pivot rejection and rank, the 4-byte variant,
// the solve-ready form and the export of the factor.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_numeric.h"
#include "supernodal/ordering/mmd_core.h"
#include "sparsepack/tornix_session.h"
#include "sparsepack/tornix_symbolic.h"

namespace quarnel::testing {
namespace {

// The structure of L for a given ordering, by the kernels, with room for every subscript.
struct structure {
    // maxsub is the room for subscripts before the symbolic step and the number used after it; a
    // nonzero flag means the room was too small.
    int32_t n = 0, maxlnz = 0, maxsub = 0, flag = 0;
    // All indices are 1-based. xlnz marks where each column's values start, and xnzsub where its
    // row numbers start in nzsub. The two differ because columns can share row numbers but not
    // values.
    std::vector<int32_t> xlnz, xnzsub, nzsub, perm, iperm;
    // Column k has xlnz[k] - xlnz[k-1] rows, read from its start in nzsub. In the dense 5 by 5
    // case below, column 2 has xlnz 5 to 8 and xnzsub 2, so it reads elements 1 to 3 of {2, 3, 4,
    // 5}: rows 3, 4, 5.
    std::vector<int32_t> rows(int32_t k) const {
        std::vector<int32_t> r;
        for (int32_t p = xlnz[k - 1]; p < xlnz[k]; ++p) {
            r.push_back(nzsub[static_cast<size_t>(xnzsub[k - 1] + p - xlnz[k - 1] - 1)]);
        }
        return r;
    }
};

// A negative capacity gives room for the full strict lower triangle, n(n-1)/2, or 10 for n = 5,
// which no structure can exceed. A given capacity lets a test make the room too small or use the
// ordering's own count.
structure symbolic(const ija_matrix& M, std::vector<int32_t> perm, int32_t capacity = -1) {
    structure s;
    s.n = M.n;
    const size_t n = static_cast<size_t>(M.n);
    s.perm = perm;
    s.iperm.assign(n, 0);
    // Inverts the order: perm {3, 1, 2} gives iperm {2, 3, 1}, so equation 3 is placed first.
    for (size_t k = 0; k < n; ++k)
        s.iperm[static_cast<size_t>(perm[k] - 1)] = static_cast<int32_t>(k + 1);
    // An off-diagonal entry is listed under both of its equations, hence twice the entry count;
    // the diagonal entries included in nza make this an upper bound.
    std::vector<int32_t> xadj(n + 1), adj(static_cast<size_t>(2 * M.nza()) + 1), count(n);
    BUILD_ADJACENCY(M.n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), count.data());
    s.xlnz.assign(n + 1, 0);
    s.xnzsub.assign(n + 1, 0);
    s.maxsub = capacity >= 0 ? capacity : M.n * (M.n - 1) / 2;
    // At least one element is kept, so the array is not empty for a matrix without off-diagonals
    // such as n = 1.
    s.nzsub.assign(static_cast<size_t>(std::max(s.maxsub, 1)), 0);
    std::vector<int32_t> link(n), merge(n), marker(n);
    SYMBOLIC_FACTOR(M.n, xadj.data(), adj.data(), s.perm.data(), s.iperm.data(), s.xlnz.data(),
                    s.maxlnz, s.xnzsub.data(), s.nzsub.data(), s.maxsub, link.data(), merge.data(),
                    marker.data(), s.flag);
    return s;
}

// The 1-based order that leaves the equations where they are, so that expected values can be
// written in the matrix's own numbering.
std::vector<int32_t> identity(int32_t n) {
    std::vector<int32_t> p;
    for (int32_t i = 1; i <= n; ++i) p.push_back(i);
    return p;
}

Mat<double> diagonal(std::vector<double> d) {
    const int32_t n = static_cast<int32_t>(d.size());
    Mat<double> A(n, n, 0.0);
    // The matrix is indexed from 1 and the vector from 0.
    for (int32_t i = 1; i <= n; ++i) A(i, i) = d[static_cast<size_t>(i - 1)];
    return A;
}

// Covers the extremes of subscript sharing: nothing to store, one separate row per column, and one
// run that serves all columns.
TEST(TornixSymbolic, DiagonalTridiagonalAndDenseStructures) {
    const structure d = symbolic(upper_from_dense(diagonal({1, 2, 3, 4})), identity(4));
    EXPECT_EQ(d.flag, 0);
    EXPECT_EQ(d.maxlnz, 0);
    EXPECT_EQ(d.maxsub, 0);

    Mat<double> T(5, 5, 0.0);
    for (int i = 1; i <= 5; ++i) {
        T(i, i) = 4;
        if (i < 5) T(i, i + 1) = T(i + 1, i) = -1;
    }
    const structure t = symbolic(upper_from_dense(T), identity(5));
    // Each of the first four columns has just the next row below its diagonal and elimination adds
    // no fill, so there are 4 values.
    EXPECT_EQ(t.maxlnz, 4);
    EXPECT_EQ(t.maxsub, 4);  // no two columns share a run
    EXPECT_EQ(std::vector<int32_t>(t.nzsub.begin(), t.nzsub.begin() + 4),
              (std::vector<int32_t>{2, 3, 4, 5}));
    std::vector<int32_t> parent(5);
    ETREE_PARENTS(5, parent.data(), t.xlnz.data(), t.nzsub.data(), t.xnzsub.data());
    // The parent of a column is its first row below the diagonal, so a tridiagonal matrix gives a
    // chain; 0 marks the root.
    EXPECT_EQ(parent, (std::vector<int32_t>{2, 3, 4, 5, 0}));

    Mat<double> F(5, 5, 1.0);
    for (int i = 1; i <= 5; ++i) F(i, i) = 9;
    const structure f = symbolic(upper_from_dense(F, 3), identity(5));
    EXPECT_EQ(f.maxsub, 4);  // column 1 stores 2..5, every later column shares its tail
    // 4 + 3 + 2 + 1 values, although 4 subscripts describe them all.
    EXPECT_EQ(f.maxlnz, 10);
    // Column 2 starts at subscript 2 (rows 3 to 5), column 3 at 3 and column 4 at 4. Column 5 is
    // empty, so its start and the closing entry stay at 4.
    EXPECT_EQ(f.xnzsub, (std::vector<int32_t>{1, 2, 3, 4, 4, 4}));
}

TEST(TornixSymbolic, TooFewSubscriptsSetsTheFlag) {
    Mat<double> T(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) {
        T(i, i) = 4;
        if (i < 4) T(i, i + 1) = T(i + 1, i) = -1;
    }
    // The three columns with a row below the diagonal need one subscript each, so room for 2 fails
    // and room for 3 fits exactly.
    EXPECT_EQ(symbolic(upper_from_dense(T), identity(4), 2).flag, 1);
    EXPECT_EQ(symbolic(upper_from_dense(T), identity(4), 3).flag, 0);
}

// Checks the compressed structure against an independent elimination that works on plain sets of
// rows, column by column.
TEST(TornixSymbolic, StructureEqualsDenseEliminationOnMixedModelEquations) {
    const ija_matrix M = random_mme(4, 150, 21).matrix(21);
    // Order by the minimum degree ordering, then compare every column with the rows a dense
    // boolean elimination of P A P' fills.
    const size_t n = static_cast<size_t>(M.n);
    std::vector<int32_t> xadj(n + 1), adj(static_cast<size_t>(2 * M.nza()) + 1), count(n);
    BUILD_ADJACENCY(M.n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), count.data());
    std::vector<int32_t> perm(n), iperm(n), w1(n), w2(n), w3(n), w4(n);
    int32_t maxsub = 0;
    // iperm comes before perm in this argument list. maxsub receives the ordering's subscript
    // count.
    MULTIPLE_MINIMUM_DEGREE(M.n, xadj.data(), adj.data(), iperm.data(), perm.data(), 0, w1.data(),
                            w2.data(), w3.data(), w4.data(), 9999999, maxsub);
    // That count is passed on as the room, so flag 0 also shows that the ordering's figure is
    // large enough for the symbolic step.
    const structure s = symbolic(M, perm, maxsub);
    ASSERT_EQ(s.flag, 0);
    const Mat<double> A = dense_from_ija(M);
    std::vector<std::set<int32_t>> cols(n + 1);
    for (int32_t i = 1; i <= M.n; ++i)
        for (int32_t j = 1; j <= M.n; ++j)
            if (i != j && A(i, j) != 0.0) {
                const int32_t r = iperm[static_cast<size_t>(i - 1)],
                              c = iperm[static_cast<size_t>(j - 1)];
                // Both triangles are scanned, so each pair comes up twice; keeping r > c stores it
                // once, in the column that is eliminated first.
                if (r > c) cols[static_cast<size_t>(c)].insert(r);
            }
    int64_t total = 0;
    // Columns must go in ascending order. A column hands its rows to its parent, which lies
    // further on, so all fill has reached column k before it is compared.
    for (int32_t k = 1; k <= M.n; ++k) {
        auto& ck = cols[static_cast<size_t>(k)];
        if (!ck.empty()) {
            // The smallest row is the parent, since the set is sorted. With rows {3, 5} in column
            // 1, row 5 is added to column 3; a row already there is not doubled.
            const int32_t parent = *ck.begin();
            for (int32_t r : ck)
                if (r != parent) cols[static_cast<size_t>(parent)].insert(r);
        }
        const std::vector<int32_t> expected(ck.begin(), ck.end());
        // The expected rows are ascending, so this also requires the kernel to store each column's
        // rows in ascending order.
        EXPECT_EQ(s.rows(k), expected) << "column " << k;
        total += static_cast<int64_t>(expected.size());
    }
    EXPECT_EQ(s.maxlnz, total);
    EXPECT_LT(s.maxsub, s.maxlnz);  // runs are shared
}

// Factor of a small dense matrix in a fixed order through the kernels.
struct factor {
    structure s;
    // After the conversion dval holds 1/D, with 0 for a rejected pivot, and lval holds -L in the
    // positions given by xlnz.
    std::vector<double> dval, lval;
    // -1 cannot be a real rank, so a factorisation that fails to set it shows up in the tests.
    int32_t rank = -1;
};

// Runs the same kernels in the same order as option 40, but on separate arrays, so a test can
// choose the elimination order and look at each result directly.
factor numeric(const ija_matrix& M, const std::vector<int32_t>& perm) {
    factor f;
    f.s = symbolic(M, perm);
    const size_t n = static_cast<size_t>(M.n);
    std::vector<int32_t> rowptr(n + 1), cols(static_cast<size_t>(M.nza()) + 1), count(n);
    std::vector<double> vals(static_cast<size_t>(M.nza()) + 1), acc(n);
    f.dval.assign(n, 0.0);
    f.lval.assign(static_cast<size_t>(f.s.maxlnz) + 1, 0.0);
    // Splits the matrix: diagonals go to dval in elimination order and off-diagonals to cols and
    // vals. nza counts both, so it is enough room for the off-diagonals.
    PERMUTE_UPPER(M.n, M.ia.data(), M.ja.data(), M.a.data(), rowptr.data(), cols.data(),
                  vals.data(), f.dval.data(), f.s.iperm.data(), count.data());
    // Spreads the values over the positions of the structure. acc is workspace here and is used
    // again by the elimination.
    LOAD_FACTOR(M.n, rowptr.data(), cols.data(), vals.data(), f.s.xlnz.data(), f.s.nzsub.data(),
                f.s.xnzsub.data(), f.lval.data(), acc.data());
    std::vector<int32_t> link(n), next(n);
    NUMERIC_FACTOR(M.n, f.s.xlnz.data(), f.lval.data(), f.s.xnzsub.data(), f.s.nzsub.data(),
                   f.dval.data(), link.data(), next.data(), acc.data(), tornix_tolerance, f.rank);
    FACTOR_TO_LDL(M.n, f.s.xlnz.data(), f.lval.data(), f.dval.data());
    return f;
}

// Each row gives a matrix with its expected rank and 1/D. A pivot that is zero, negative or too
// small against its own diagonal must count as rejected and leave 0 in dval.
TEST(TornixNumeric, PivotRejectionTable) {
    struct row {
        const char* name;
        Mat<double> A;
        int32_t rank;
        std::vector<double> dval;  // expected, in the factor's order (identity here)
    };
    // The second pivot is 1 - 1*1/1 = 0, so one equation is dropped.
    Mat<double> ones(2, 2, 1.0);
    Mat<double> indefinite(2, 2, 1.0);
    // The second pivot becomes 1 - 2*2/1 = -3.
    indefinite(1, 2) = indefinite(2, 1) = 2.0;
    // Reduced pivot 1e-3 against the diagonal 1e6: large in itself, below 1e-8 * 1e6.
    Mat<double> near(2, 2, 1e6);
    near(2, 2) = 1e6 + 1e-3;
    // A diagonal of 2^-30 (about 9.3e-10, an equation in small units) is a pivot like any
    // other: only the empty and the negative ones are dropped.
    const row rows[] = {
        {"diagonal 4, 0, 2^-30, -2", diagonal({4, 0, 0x1p-30, -2}), 2, {0.25, 0, 0x1p30, 0}},
        {"rows (1,1),(1,1)", ones, 1, {1, 0}},
        {"rows (1,2),(2,1): reduced pivot -3", indefinite, 1, {1, 0}},
        {"rows (1e6,1e6),(1e6,1e6+1e-3): relative test", near, 1, {1e-6, 0}},
    };
    for (const row& r : rows) {
        const factor f = numeric(upper_from_dense(r.A), identity(static_cast<int32_t>(r.A.rows())));
        EXPECT_EQ(f.rank, r.rank) << r.name;
        // Exact comparison works because the kept diagonals have exact square roots: 2 for 4,
        // 2^-15 for 2^-30 and 1000 for 1e6.
        EXPECT_EQ(f.dval, r.dval) << r.name;
        for (int32_t p = 1; p <= f.s.maxlnz; ++p) {
            if (f.dval[0] == 0.0) {
                EXPECT_EQ(f.lval[static_cast<size_t>(p - 1)], 0.0) << r.name;
            }
        }
    }
}

TEST(TornixNumeric, SingularPairThroughTheEntryGivesEquationOneZero) {
    // The record with the counts is module state shared by all tests, so it is cleared before a
    // new matrix is factorised.
    reset_tornix_core();
    ija_matrix M = upper_from_dense(Mat<double>(2, 2, 1.0));
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    // The layout puts perm at position 1, so the first work element is the equation eliminated
    // first.
    EXPECT_EQ(s.work(1), 2);  // equation 2 is placed first
    EXPECT_EQ(s.rank, 1);
    Vec<double> x = {3.0, 3.0};
    ASSERT_EQ(s.run(50, x.data()).error_flag, 0);
    // Equation 2 is the kept pivot and gives 3/1 = 3. Equation 1 then has pivot 1 - 1 = 0 and is
    // rejected, so its solution is set to 0; the pair still satisfies both equations.
    EXPECT_EQ(x(1), 0.0);
    EXPECT_DOUBLE_EQ(x(2), 3.0);
}

TEST(TornixNumeric, EmptyEquationLowersTheRankSilently) {
    // Equation 2 has no stored entry at all.
    ija_matrix M;
    M.n = 3;
    // Row 2 starts and ends at 3, so it is empty; row 1 holds columns 1 and 3, and row 3 its
    // diagonal.
    M.ia = {1, 3, 3, 4};
    M.ja = {1, 3, 3};
    M.a = {4.0, 1.0, 5.0};
    const factor f = numeric(M, identity(3));
    EXPECT_EQ(f.rank, 2);
    EXPECT_EQ(f.dval[1], 0.0);
}

TEST(TornixNumeric, RefactorisingReproducesAFreshRunBitForBit) {
    reset_tornix_core();
    ija_matrix M = random_mme(5, 300, 31).matrix(4);
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    // A full copy, taken before the second run overwrites the factor in place.
    const Vec<int32_t> first = s.work;
    ASSERT_EQ(s.run(40).error_flag, 0);
    // The whole vector is compared, scratch included. Equality means the second run reloads the
    // matrix and nothing of the old factor leaks into the new one.
    EXPECT_TRUE(s.work == first);
}

TEST(TornixNumeric, StoredFormHoldsMinusLAndInverseD) {
    // A = L D L' with L = [1 0 0; 0.5 1 0; 0.25 0.5 1], D = (4, 2, 1).
    Mat<double> A(3, 3);
    const double L[3][3] = {{1, 0, 0}, {0.5, 1, 0}, {0.25, 0.5, 1}};
    const double D[3] = {4, 2, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            // Builds A from known factors: A(2,1) = 0.5*4 = 2, A(2,2) = 0.25*4 + 2 = 3 and A(3,3)
            // = 0.25 + 0.5 + 1 = 1.75.
            for (int k = 0; k < 3; ++k) s += L[i][k] * D[k] * L[j][k];
            A(i + 1, j + 1) = s;
        }
    const factor f = numeric(upper_from_dense(A), identity(3));
    EXPECT_EQ(f.rank, 3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.dval[static_cast<size_t>(k)], 1.0 / D[k], 1e-15);
    // Values lie column by column: two for column 1, then one for column 2.
    EXPECT_NEAR(f.lval[0], -0.5, 1e-15);   // L(2,1)
    EXPECT_NEAR(f.lval[1], -0.25, 1e-15);  // L(3,1)
    EXPECT_NEAR(f.lval[2], -0.5, 1e-15);   // L(3,2)

    // Three diagonals and three values below them make 6 entries.
    std::vector<int32_t> ia(4), ja(6);
    std::vector<double> a(6);
    // The export undoes the stored form: 1/D becomes D and -L becomes L. Each column begins with
    // its diagonal, so ia grows by 3, 2 and 1.
    EXPORT_FACTOR_ARRAYS(3, f.s.xlnz.data(), f.s.xnzsub.data(), f.s.nzsub.data(), f.dval.data(),
                         f.lval.data(), ia.data(), ja.data(), a.data());
    EXPECT_EQ(ia, (std::vector<int32_t>{1, 4, 6, 7}));
    EXPECT_EQ(ja, (std::vector<int32_t>{1, 2, 3, 2, 3, 3}));
    const double expect[6] = {4, 0.5, 0.25, 2, 0.5, 1};
    for (int p = 0; p < 6; ++p) EXPECT_NEAR(a[static_cast<size_t>(p)], expect[p], 1e-14);
}

TEST(TornixNumeric, ExportZeroesEntriesTouchingARejectedPivot) {
    // Identity order: equation 2 (row (1,1) of the ones block) is rejected.
    Mat<double> A(3, 3, 0.0);
    A(1, 1) = A(1, 2) = A(2, 1) = A(2, 2) = 1.0;
    A(2, 3) = A(3, 2) = 0.5;
    A(1, 3) = A(3, 1) = 0.5;
    A(3, 3) = 2.0;
    const factor f = numeric(upper_from_dense(A), identity(3));
    // Pivot 2 is 1 - 1*1/1 = 0 and is rejected; the other two are kept.
    ASSERT_EQ(f.rank, 2);
    ASSERT_EQ(f.dval[1], 0.0);
    std::vector<int32_t> ia(4), ja(6);
    std::vector<double> a(6);
    EXPORT_FACTOR_ARRAYS(3, f.s.xlnz.data(), f.s.xnzsub.data(), f.s.nzsub.data(), f.dval.data(),
                         f.lval.data(), ia.data(), ja.data(), a.data());
    // The rejected equation keeps its places in the pattern; its values alone become zero.
    EXPECT_EQ(ja, (std::vector<int32_t>{1, 2, 3, 2, 3, 3}));
    EXPECT_EQ(a[1], 0.0);  // L(2,1), row 2 rejected
    EXPECT_EQ(a[3], 0.0);  // D(2)
    EXPECT_EQ(a[4], 0.0);  // L(3,2)
    // L(3,1) = 0.5/1 joins two kept equations and is therefore exported unchanged.
    EXPECT_NEAR(a[2], 0.5, 1e-15);
    // Equation 1 takes 0.5*0.5/1 from the diagonal 2; the rejected equation takes nothing.
    EXPECT_NEAR(a[5], 2.0 - 0.25, 1e-15);
}

TEST(TornixNumeric, ExportFromTheWorkVectorUsesTheReportedPositions) {
    reset_tornix_core();
    ija_matrix M = random_mme(3, 30, 12).matrix(5);
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    Vec<int32_t> at(11);
    // Option 81 writes through the aux pointer, so the returned copy of the call can be ignored.
    tornix_main_args c = s.make(81);
    c.aux = at.data();
    s.run(c);
    const int32_t maxsub = at(1), maxlnz = at(2), n = M.n;
    EXPECT_EQ(at(4), M.nza());
    EXPECT_EQ(at(5), 1);
    // perm and iperm take n places each and the two start arrays n + 1 each, so 4n + 2 places come
    // before the subscripts.
    EXPECT_EQ(at(9), 4 * n + 3);
    // The reals follow the maxsub subscripts, moved to an odd position if necessary.
    EXPECT_EQ(at(10), tornix_odd(4 * n + 3 + maxsub));
    // dval has n reals of two integers each.
    EXPECT_EQ(at(11), at(10) + 2 * n);
    // The exported factor has one diagonal per equation plus the maxlnz values below.
    const size_t m = static_cast<size_t>(n + maxlnz);
    std::vector<int32_t> ia1(static_cast<size_t>(n) + 1), ja1(m), ia2(ia1), ja2(m);
    std::vector<double> a1(m), a2(m);
    EXPORT_FACTOR(n, s.work.data(), at(7), at(8), at(9), at(10), at(11), ia1.data(), ja1.data(),
                  a1.data());
    const int32_t* w = s.work.data();
    // The same export by pointers: a 1-based position p becomes w + p - 1. Agreement with the call
    // above shows that the reported positions are the ones in use.
    EXPORT_FACTOR_ARRAYS(n, w + at(7) - 1, w + at(8) - 1, w + at(9) - 1,
                         reinterpret_cast<const double*>(w + at(10) - 1),
                         reinterpret_cast<const double*>(w + at(11) - 1), ia2.data(), ja2.data(),
                         a2.data());
    EXPECT_EQ(ia1, ia2);
    EXPECT_EQ(ja1, ja2);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(ia1[static_cast<size_t>(n)], n + maxlnz + 1);
}

TEST(TornixNumeric, EveryKeptPivotIsConvertedEvenBelowTheTolerance) {
    // A kept column whose sqrt(d) is 1e-8 (a pivot of about 1e-16 accepted on a diagonal
    // near the floor) must still come out as -L and 1/D.
    const int32_t xlnz[3] = {1, 2, 2};
    double lval[1] = {0.5e-8};
    double dval[2] = {1e-8, 0.0};
    FACTOR_TO_LDL(2, xlnz, lval, dval);
    // -(0.5e-8 / 1e-8) = -0.5, and 1/D is 1/(1e-8)^2 = 1e16. A dval of exactly 0 marks a rejected
    // column and stays 0.
    EXPECT_DOUBLE_EQ(lval[0], -0.5);
    EXPECT_DOUBLE_EQ(dval[0], 1e16);
    EXPECT_EQ(dval[1], 0.0);
}

// Unlike the 8-byte kernel, which drops a bad pivot and goes on, this one sets its flag and stops.
TEST(TornixNumeric, FourByteVariantStopsAtTheFirstNonPositivePivot) {
    Mat<double> A(3, 3, 0.0);
    A(1, 1) = 1;
    A(1, 2) = A(2, 1) = 2;
    A(2, 2) = 1;
    A(3, 3) = 7;
    const structure s = symbolic(upper_from_dense(A), identity(3));
    // Loaded by hand: L has a single place, row 2 of column 1, and the second pivot becomes 1 -
    // 2*2 = -3.
    float lval[1] = {2.0f};
    float dval[3] = {1.0f, 1.0f, 7.0f};
    float acc[3];
    int32_t link[3], next[3], flag = 0;
    NUMERIC_FACTOR_R4(3, s.xlnz.data(), lval, s.xnzsub.data(), s.nzsub.data(), dval, link, next,
                      acc, flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(dval[2], 7.0f);  // later column untouched

    // A positive definite matrix agrees with the 8-byte factor to single precision.
    const ija_matrix M = random_mme(3, 40, 8).matrix();
    // With the identity order, row and column numbers of the factor are those of the matrix, so
    // the 4-byte arrays can be filled from D directly.
    const factor f = numeric(M, identity(M.n));
    ASSERT_EQ(f.rank, M.n);
    const structure t = f.s;
    std::vector<float> l4(static_cast<size_t>(t.maxlnz) + 1, 0.0f), d4(static_cast<size_t>(M.n));
    const Mat<double> D = dense_from_ija(M);
    for (int32_t k = 1; k <= M.n; ++k) {
        d4[static_cast<size_t>(k - 1)] = static_cast<float>(D(k, k));
        // Walks the structure, not the nonzeros of the matrix, so places that are pure fill are
        // loaded with 0 as the elimination expects.
        const std::vector<int32_t> r = t.rows(k);
        for (size_t q = 0; q < r.size(); ++q)
            l4[static_cast<size_t>(t.xlnz[static_cast<size_t>(k - 1)] - 1) + q] =
                static_cast<float>(D(r[q], k));
    }
    std::vector<float> acc4(static_cast<size_t>(M.n));
    std::vector<int32_t> link4(static_cast<size_t>(M.n)), next4(static_cast<size_t>(M.n));
    // Still 1 from the failed case, so it is cleared before the next run.
    flag = 0;
    NUMERIC_FACTOR_R4(M.n, t.xlnz.data(), l4.data(), t.xnzsub.data(), t.nzsub.data(), d4.data(),
                      link4.data(), next4.data(), acc4.data(), flag);
    EXPECT_EQ(flag, 0);
    for (int32_t k = 1; k <= M.n; ++k) {
        // The two kernels end in different forms: here dval is 1/D, there it is sqrt(D). A stored
        // 0.25 therefore corresponds to 2.
        const double d8 = 1.0 / std::sqrt(f.dval[static_cast<size_t>(k - 1)]);  // sqrt(D)
        // The tolerance scales with the value, since single precision limits the relative error
        // and not the absolute one.
        EXPECT_NEAR(d4[static_cast<size_t>(k - 1)], d8, 1e-5 * d8);
    }
}

}  // namespace
}  // namespace quarnel::testing
