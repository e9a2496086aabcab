// Sparse inverse, determinant and log-determinant of the sparse core: small cases worked by
// hand, the order of a row after the return, the full symmetric return against a dense
// inverse, and the structure helpers.
#include "sparsepack/tornix_inverse.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "sparsepack/dense_reference.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_numeric.h"
#include "sparsepack/tornix_session.h"
#include "sparsepack/tornix_symbolic.h"
#include "supernodal/ordering/mmd_core.h"

namespace quarnel::testing {
namespace {

TEST(TornixInverse, DiagonalAndTwoByTwoCases) {
    reset_tornix_core();
    Mat<double> D(4, 4, 0.0);
    D(1, 1) = 4;
    D(2, 2) = 0;
    D(3, 3) = 0.5;
    D(4, 4) = -1;
    ija_matrix M = upper_from_dense(D);
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    ASSERT_EQ(s.run(61).error_flag, 0);
    const double expect[4] = {0.25, 0, 2, 0};  // reciprocals of kept diagonals, 0 otherwise
    for (int p = 1; p <= 4; ++p) EXPECT_NEAR(M.a(p), expect[p - 1], 1e-15);
    EXPECT_EQ(M.a(2), 0.0);
    EXPECT_EQ(M.a(4), 0.0);

    reset_tornix_core();
    Mat<double> T(2, 2, 1.0);
    T(1, 1) = T(2, 2) = 2.0;
    ija_matrix N = upper_from_dense(T);
    core_session t(N);
    ASSERT_EQ(t.factorise().error_flag, 0);
    double det = 0, logdet = 0;
    ASSERT_EQ(t.run(54, &det).error_flag, 0);
    ASSERT_EQ(t.run(55, &logdet).error_flag, 0);
    EXPECT_NEAR(det, 3.0, 1e-15);
    EXPECT_NEAR(logdet, std::log(3.0), 1e-15);
    ASSERT_EQ(t.run(61).error_flag, 0);
    EXPECT_NEAR(N.a(1), 2.0 / 3, 1e-15);
    EXPECT_NEAR(N.a(2), -1.0 / 3, 1e-15);
    EXPECT_NEAR(N.a(3), 2.0 / 3, 1e-15);
}

TEST(TornixInverse, DeterminantsOverTheKeptPivots) {
    const double identity[3] = {1, 1, 1};
    double r = -1;
    FACTOR_LOGDET(3, identity, r);
    EXPECT_EQ(r, 0.0);
    const double dval[3] = {0.5, 0.0, 0.25};  // D = 2, rejected, 4
    FACTOR_DET(3, dval, r);
    EXPECT_EQ(r, 8.0);
    FACTOR_LOGDET(3, dval, r);
    EXPECT_NEAR(r, std::log(8.0), 1e-15);
    FACTOR_DET(0, dval, r);
    EXPECT_EQ(r, 1.0);
    FACTOR_LOGDET(0, dval, r);
    EXPECT_EQ(r, 0.0);
}

// The kernels' L D L' of a matrix in a given order, in the arrays the inverse works on.
struct kernel_factor {
    int32_t n = 0;
    std::vector<int32_t> perm, iperm, xlnz, xnzsub, nzsub, w;
    std::vector<double> dval, lval, acc, t2;
};

kernel_factor factor_in_order(const ija_matrix& M, const std::vector<int32_t>& perm) {
    kernel_factor f;
    const int32_t n = M.n;
    const size_t un = static_cast<size_t>(n);
    f.n = n;
    f.perm = perm;
    f.iperm.resize(un);
    for (size_t k = 0; k < un; ++k)
        f.iperm[static_cast<size_t>(perm[k] - 1)] = static_cast<int32_t>(k + 1);
    std::vector<int32_t> xadj(un + 1), adj(static_cast<size_t>(2 * M.nza())), w2(un), w3(un);
    f.w.resize(un);
    BUILD_ADJACENCY(n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), f.w.data());
    f.xlnz.resize(un + 1);
    f.xnzsub.resize(un + 1);
    f.nzsub.resize(un * un);
    int32_t maxlnz = 0, maxsub = n * n, flag = 0;
    SYMBOLIC_FACTOR(n, xadj.data(), adj.data(), f.perm.data(), f.iperm.data(), f.xlnz.data(),
                    maxlnz, f.xnzsub.data(), f.nzsub.data(), maxsub, f.w.data(), w2.data(),
                    w3.data(), flag);
    EXPECT_EQ(flag, 0);
    std::vector<int32_t> rowptr(un + 1), cols(static_cast<size_t>(M.nza())), link(un), next(un);
    std::vector<double> vals(static_cast<size_t>(M.nza()));
    f.dval.resize(un);
    f.acc.resize(un);
    f.t2.resize(un);
    f.lval.resize(static_cast<size_t>(maxlnz) + 1);
    PERMUTE_UPPER(n, M.ia.data(), M.ja.data(), M.a.data(), rowptr.data(), cols.data(), vals.data(),
                  f.dval.data(), f.iperm.data(), f.w.data());
    LOAD_FACTOR(n, rowptr.data(), cols.data(), vals.data(), f.xlnz.data(), f.nzsub.data(),
                f.xnzsub.data(), f.lval.data(), f.acc.data());
    int32_t rank = 0;
    NUMERIC_FACTOR(n, f.xlnz.data(), f.lval.data(), f.xnzsub.data(), f.nzsub.data(), f.dval.data(),
                   link.data(), next.data(), f.acc.data(), tornix_tolerance, rank);
    FACTOR_TO_LDL(n, f.xlnz.data(), f.lval.data(), f.dval.data());
    return f;
}

// The inverse of the factor f on M's pattern (f's values become Z's on the factor's pattern).
void inverse_of_factor(kernel_factor& f, ija_matrix& M) {
    std::vector<int32_t> target(static_cast<size_t>(M.nza()));
    SPARSE_INVERSE(f.n, f.perm.data(), f.iperm.data(), f.dval.data(), f.xnzsub.data(),
                   f.nzsub.data(), f.xlnz.data(), f.lval.data(), f.acc.data(), f.t2.data(),
                   f.w.data(), target.data(), M.ia.data(), M.ja.data(), M.a.data());
}

// Factorises M in the order `perm` with the kernels and returns the inverse on M's pattern.
void inverse_in_order(ija_matrix& M, const std::vector<int32_t>& perm) {
    kernel_factor f = factor_in_order(M, perm);
    inverse_of_factor(f, M);
}

// The recurrences column by column as written: Z(r,k) = m(r) Z(r,r) + the terms Z(r,j) m(j)
// over the other rows j of column k rising, Z(k,k) = 1/D(k) + the sum of m(r) Z(r,k) rising,
// with m the factor's values; on f's arrays, in place.
void inverse_by_columns(kernel_factor& f) {
    auto z = [&](int32_t r, int32_t j) {  // Z(r, j) of two rows of one column, r != j
        const int32_t c = std::min(r, j), row = std::max(r, j);
        const int32_t len = f.xlnz[static_cast<size_t>(c)] - f.xlnz[static_cast<size_t>(c - 1)];
        for (int32_t t = 0; t < len; ++t) {
            if (f.nzsub[static_cast<size_t>(f.xnzsub[static_cast<size_t>(c - 1)] - 1 + t)] == row)
                return f.lval[static_cast<size_t>(f.xlnz[static_cast<size_t>(c - 1)] - 1 + t)];
        }
        ADD_FAILURE() << "no element (" << row << "," << c << ") in the factor";
        return 0.0;
    };
    for (int32_t k = f.n; k >= 1; --k) {
        const size_t kk = static_cast<size_t>(k - 1);
        const int32_t len = f.xlnz[kk + 1] - f.xlnz[kk];
        const int32_t* rows = &f.nzsub[static_cast<size_t>(f.xnzsub[kk] - 1)];
        double* m = &f.lval[static_cast<size_t>(f.xlnz[kk] - 1)];
        std::vector<double> y(static_cast<size_t>(len));
        for (int32_t a = 0; a < len; ++a) {
            double s = m[a] * f.dval[static_cast<size_t>(rows[a] - 1)];
            for (int32_t b = 0; b < len; ++b)
                if (b != a) s += z(rows[a], rows[b]) * m[b];
            y[static_cast<size_t>(a)] = s;
        }
        double diag = 0.0;
        for (int32_t a = 0; a < len; ++a) diag += m[a] * y[static_cast<size_t>(a)];
        f.dval[kk] += diag;
        std::copy(y.begin(), y.end(), m);
    }
}

// A sparse chain, a dense block joined to every other equation of the dense top, the dense top,
// and links between the chain and the top; optionally a dependent last equation, an order that
// splits the dense top by the others. The block is joined to every other equation of the top,
// to random ones, or by a staircase: each of its equations to the top but for as many of the
// top's first equations as the block has equations after it.
enum class top_join { every_other, at_random, staircase };

struct blocked_shape {
    const char* name;
    int32_t sparse, below, dense, links;
    bool dependent, interleave;
    top_join join = top_join::every_other;
};

struct shaped_matrix {
    Mat<double> A;
    std::vector<int32_t> perm;
};

shaped_matrix matrix_of_shape(const blocked_shape& sh) {
    const int32_t n = sh.sparse + sh.below + sh.dense;
    const int32_t top = sh.sparse + sh.below;  // the dense top's equations follow
    std::mt19937 rng(7u + static_cast<unsigned>(n));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= sh.sparse; ++i) {
        A(i, i) = 4.0 + u(rng);
        if (i > 1) A(i, i - 1) = A(i - 1, i) = u(rng);
    }
    for (int32_t i = top + 1; i <= n; ++i)
        for (int32_t j = top + 1; j <= i; ++j) A(i, j) = A(j, i) = i == j ? sh.dense + 2.0 : u(rng);
    for (int32_t i = sh.sparse + 1; i <= top; ++i) {
        for (int32_t j = sh.sparse + 1; j <= i; ++j)
            A(i, j) = A(j, i) = i == j ? sh.below + sh.dense + 2.0 : u(rng);
        for (int32_t j = top + 1; j <= n; ++j) {
            const bool joined = sh.join == top_join::every_other ? (j - top) % 2 == 1
                                : sh.join == top_join::at_random ? rng() % 3u == 0
                                                                 : j - top > top - i;
            if (joined) A(i, j) = A(j, i) = u(rng);
        }
    }
    for (int32_t l = 0; l < sh.links; ++l) {
        const int32_t i = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(sh.sparse));
        const int32_t j = top + 1 + static_cast<int32_t>(rng() % 5u);
        A(i, j) = A(j, i) = u(rng);
    }
    if (sh.dependent) {  // the last equation of the block: the sum of two others
        for (int32_t j = 1; j <= n; ++j) A(n, j) = A(j, n) = 0.0;
        for (int32_t j = 1; j <= n; ++j) {
            const double v = A(n - 1, j) + A(n - 2, j);
            A(n, j) = A(j, n) = v;
        }
        A(n, n) = A(n - 1, n) + A(n - 2, n);
    }
    std::vector<int32_t> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 1);
    if (sh.interleave) {
        // Half the block first, then the chain, then the rest of the block.
        std::vector<int32_t> p;
        for (int32_t i = top + 1; i <= top + sh.dense / 2; ++i) p.push_back(i);
        for (int32_t i = 1; i <= top; ++i) p.push_back(i);
        for (int32_t i = top + sh.dense / 2 + 1; i <= n; ++i) p.push_back(i);
        perm = p;
    }
    return {A, perm};
}

// The factor's values and diagonal hold the same bits in both.
void expect_same_bits(const kernel_factor& a, const kernel_factor& b) {
    ASSERT_EQ(a.lval.size(), b.lval.size());
    EXPECT_EQ(std::memcmp(a.dval.data(), b.dval.data(), a.dval.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.lval.data(), b.lval.data(), (a.lval.size() - 1) * sizeof(double)), 0);
}

// Blocks of columns (the dense tops of the elimination tree) give every element of the inverse
// the bits of the column-by-column recurrences: chains longer and shorter than one block of
// columns, below-sets of every size around the blocks' rows, a dependent equation, a dense
// block whose rows are every other equation of the dense top, and orders where the dense block
// is split by other equations.
TEST(TornixInverse, BlockedColumnsGiveTheColumnRecurrencesBits) {
    const blocked_shape shapes[] = {
        {"dense block alone", 0, 0, 130, 0, false, false},
        {"chain below a dense top", 60, 0, 90, 3, false, false},
        {"dependent equation in the block", 40, 0, 75, 2, true, false},
        {"block split in the order", 50, 0, 70, 4, false, true},
        {"below-sets around the lane count", 20, 0, 41, 2, false, false},
        {"dense block on part of the top", 10, 30, 100, 2, false, false},
        {"block joined to the top at random", 10, 30, 100, 2, false, false, top_join::at_random},
        {"block joined to the top by a staircase", 10, 40, 200, 2, false, false,
         top_join::staircase},
    };
    for (const blocked_shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        shaped_matrix S = matrix_of_shape(sh);
        ija_matrix M = upper_from_dense(S.A);
        kernel_factor blocked = factor_in_order(M, S.perm);
        kernel_factor columns = blocked;
        inverse_of_factor(blocked, M);
        inverse_by_columns(columns);
        expect_same_bits(blocked, columns);
        const dense_result ref = dense_spd(S.A, Vec<double>(S.A.rows(), 0.0));
        if (!sh.dependent) {
            EXPECT_NEAR(M.a(1), ref.inverse(1, M.ja(1)), 1e-10);
        }
    }
}

// Large blocks of columns share their rows among threads: the same bits on one thread and on
// several, with the columns of the dense top read by their own list, by another column's, and
// by a search.
TEST(TornixInverse, BlockedColumnsHaveTheSameBitsOnAnyNumberOfThreads) {
    const blocked_shape shapes[] = {
        {"dense block on part of the top", 10, 40, 300, 2, false, false},
        {"block split in the order", 30, 0, 420, 4, false, true},
        {"block joined to the top at random", 10, 40, 300, 2, false, false, top_join::at_random},
        {"block joined to the top by a staircase", 10, 40, 400, 2, false, false,
         top_join::staircase},
    };
    const int before = omp_get_max_threads();
    for (const blocked_shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        shaped_matrix S = matrix_of_shape(sh);
        ija_matrix M = upper_from_dense(S.A);
        const kernel_factor factor = factor_in_order(M, S.perm);
        omp_set_num_threads(1);
        kernel_factor one = factor;
        ija_matrix M1 = M;
        inverse_of_factor(one, M1);
        for (const int threads : {2, 5}) {
            SCOPED_TRACE(threads);
            omp_set_num_threads(threads);
            kernel_factor many = factor;
            ija_matrix Mt = M;
            inverse_of_factor(many, Mt);
            expect_same_bits(one, many);
        }
    }
    omp_set_num_threads(before);
}

TEST(TornixInverse, ReturnedRowListsUnmovedEntriesFirst) {
    // Row 1 holds columns 1, 2, 3, 4; equations 2 and 4 come before equation 1 in the factor's
    // order and equation 3 after it.
    Mat<double> A(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) A(i, i) = 4.0;
    for (int j = 2; j <= 4; ++j) A(1, j) = A(j, 1) = 1.0;
    ija_matrix M = upper_from_dense(A);
    inverse_in_order(M, {2, 4, 1, 3});
    EXPECT_EQ(std::vector<int32_t>(M.ia.begin(), M.ia.end()),
              (std::vector<int32_t>{1, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<int32_t>(M.ja.begin(), M.ja.begin() + 4),
              (std::vector<int32_t>{1, 3, 2, 4}));
    const dense_result ref = dense_spd(A, Vec<double>(4, 0.0));
    for (int32_t i = 1; i <= 4; ++i)
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p)
            EXPECT_NEAR(M.a(p), ref.inverse(i, M.ja(p)), 1e-15);
}

TEST(TornixInverse, EntriesStoredBelowTheDiagonalEndInTheUpperTriangle) {
    // (2,1) stored in row 2 instead of (1,2).
    ija_matrix M;
    M.n = 2;
    M.ia = {1, 2, 4};
    M.ja = {1, 2, 1};
    M.a = {2.0, 2.0, 1.0};
    inverse_in_order(M, {1, 2});
    EXPECT_EQ(std::vector<int32_t>(M.ia.begin(), M.ia.end()), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(M.ja.begin(), M.ja.end()), (std::vector<int32_t>{1, 2, 2}));
    EXPECT_NEAR(M.a(2), -1.0 / 3, 1e-15);
}

TEST(TornixInverse, FullSymmetricReturnMatchesTheDenseInverse) {
    reset_tornix_core();
    const mme_builder b = random_mme(5, 200, 41, true);  // one dependent equation
    ija_matrix M = b.matrix(9);
    const Mat<double> A = dense_from_ija(M);
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    ASSERT_EQ(s.rank, M.n - 1);
    int32_t offdiag = 0;
    for (int32_t i = 1; i <= M.n; ++i)
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) offdiag += M.ja(p) != i;
    const int64_t full = M.n + 2 * offdiag;
    M.ja.resize(full);
    M.a.resize(full);
    const Vec<int32_t> factor_before = s.work;
    ASSERT_EQ(s.run(60).error_flag, 0);
    ASSERT_EQ(M.ia(M.n + 1), full + 1);

    const tornix_layout L = tornix_compute_layout(M.n, 0, tornix_core().record.get_int(1),
                                                  tornix_core().record.get_int(2));
    for (int64_t p = 1; p < L.scratch; ++p) ASSERT_EQ(s.work(p), factor_before(p));  // kept
    std::vector<int32_t> keep;
    const auto* dval = reinterpret_cast<const double*>(s.work.data() + L.dval - 1);
    for (int32_t k = 1; k <= M.n; ++k)
        if (dval[k - 1] != 0.0) keep.push_back(s.work(k));
    std::sort(keep.begin(), keep.end());
    const dense_result ref = dense_spd(A, Vec<double>(M.n, 0.0), keep);
    // Every row: its diagonal and both orientations of each stored pair, nothing else.
    for (int32_t i = 1; i <= M.n; ++i) {
        std::vector<int32_t> got, expect = {i};
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            got.push_back(M.ja(p));
            EXPECT_NEAR(M.a(p), ref.inverse(i, M.ja(p)),
                        1e-10 * (1 + std::fabs(ref.inverse(i, i))));
        }
        for (int32_t j = 1; j <= M.n; ++j)
            if (j != i && A(i, j) != 0.0) expect.push_back(j);
        std::sort(got.begin(), got.end());
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(got, expect) << "row " << i;
    }
}

TEST(TornixInverse, StructureHelpers) {
    // 3x3 with entries (1,1) (1,3) (2,1) (3,2) (3,3).
    const int32_t ia[4] = {1, 3, 4, 6}, ja[5] = {1, 3, 1, 2, 3};
    const double a[5] = {1, 2, 3, 4, 5};
    int32_t ia_t[4], ja_t[5], count[3];
    double a_t[5];
    TRANSPOSE_IJA(ia, ja, a, ia_t, ja_t, a_t, count, 3);
    EXPECT_EQ(std::vector<int32_t>(ia_t, ia_t + 4), (std::vector<int32_t>{1, 3, 4, 6}));
    EXPECT_EQ(std::vector<int32_t>(ja_t, ja_t + 5), (std::vector<int32_t>{1, 2, 3, 1, 3}));
    EXPECT_EQ(std::vector<double>(a_t, a_t + 5), (std::vector<double>{1, 3, 4, 2, 5}));

    // Re-orientation by key (3, 1, 2): (1,3) moves to row 3, (2,1) to row 1 ... stably.
    int32_t ib[4] = {1, 3, 4, 6}, jb[5] = {1, 3, 1, 2, 3}, target[5];
    double ab[5] = {1, 2, 3, 4, 5};
    const int32_t key[3] = {3, 1, 2};
    REORIENT_IJA(3, key, ib, jb, ab, count, target);
    // Row 1: (1,1); row 2: (2,1); row 3: (3,1) from (1,3), (3,2) moved to row 2? key(2)=1 <
    // key(3)=2, so (3,2) becomes (2,3); (3,3) stays.
    EXPECT_EQ(std::vector<int32_t>(ib, ib + 4), (std::vector<int32_t>{1, 2, 4, 6}));
    EXPECT_EQ(std::vector<int32_t>(jb, jb + 5), (std::vector<int32_t>{1, 1, 3, 1, 3}));
    EXPECT_EQ(std::vector<double>(ab, ab + 5), (std::vector<double>{1, 3, 4, 2, 5}));

    // Factor by rows: L of a tridiagonal matrix of order 3 has rows 2: (1), 3: (2).
    const int32_t xlnz[4] = {1, 2, 3, 3}, nzsub[2] = {2, 3}, xnzsub[4] = {1, 2, 2, 2};
    const double lval[2] = {-0.5, -0.25};
    int32_t rptr[4], rcol[2];
    double rval[2];
    FACTOR_BY_ROWS(xlnz, nzsub, xnzsub, lval, rptr, rcol, rval, count, 3);
    EXPECT_EQ(std::vector<int32_t>(rptr, rptr + 4), (std::vector<int32_t>{1, 1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(rcol, rcol + 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(std::vector<double>(rval, rval + 2), (std::vector<double>{-0.5, -0.25}));
}

}  // namespace
}  // namespace quarnel::testing
