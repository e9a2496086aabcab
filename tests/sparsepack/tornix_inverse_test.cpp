// Sparse inverse, determinant and log-determinant of the sparse core: small cases worked by
// hand, the order of a row after the return, the full symmetric return against a dense
// inverse, and the structure helpers.
#include "sparsepack/tornix_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sparsepack/dense_reference.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_numeric.h"
#include "supernodal/ordering/mmd_core.h"
#include "sparsepack/tornix_session.h"
#include "sparsepack/tornix_symbolic.h"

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

// Factorises M in the order `perm` with the kernels and returns the inverse on M's pattern.
void inverse_in_order(ija_matrix& M, const std::vector<int32_t>& perm) {
    const int32_t n = M.n;
    const size_t un = static_cast<size_t>(n);
    std::vector<int32_t> iperm(un);
    for (size_t k = 0; k < un; ++k)
        iperm[static_cast<size_t>(perm[k] - 1)] = static_cast<int32_t>(k + 1);
    std::vector<int32_t> xadj(un + 1), adj(static_cast<size_t>(2 * M.nza())), w(un), w2(un), w3(un);
    BUILD_ADJACENCY(n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), w.data());
    std::vector<int32_t> xlnz(un + 1), xnzsub(un + 1), nzsub(un * un);
    int32_t maxlnz = 0, maxsub = n * n, flag = 0;
    SYMBOLIC_FACTOR(n, xadj.data(), adj.data(), perm.data(), iperm.data(), xlnz.data(), maxlnz,
                    xnzsub.data(), nzsub.data(), maxsub, w.data(), w2.data(), w3.data(), flag);
    ASSERT_EQ(flag, 0);
    std::vector<int32_t> rowptr(un + 1), cols(static_cast<size_t>(M.nza())), link(un), next(un);
    std::vector<double> vals(static_cast<size_t>(M.nza())), dval(un), acc(un), t2(un),
        lval(static_cast<size_t>(maxlnz) + 1);
    PERMUTE_UPPER(n, M.ia.data(), M.ja.data(), M.a.data(), rowptr.data(), cols.data(), vals.data(),
                  dval.data(), iperm.data(), w.data());
    LOAD_FACTOR(n, rowptr.data(), cols.data(), vals.data(), xlnz.data(), nzsub.data(),
                xnzsub.data(), lval.data(), acc.data());
    int32_t rank = 0;
    NUMERIC_FACTOR(n, xlnz.data(), lval.data(), xnzsub.data(), nzsub.data(), dval.data(),
                   link.data(), next.data(), acc.data(), tornix_tolerance, rank);
    FACTOR_TO_LDL(n, xlnz.data(), lval.data(), dval.data());
    std::vector<int32_t> target(static_cast<size_t>(M.nza()));
    SPARSE_INVERSE(n, perm.data(), iperm.data(), dval.data(), xnzsub.data(), nzsub.data(),
                   xlnz.data(), lval.data(), acc.data(), t2.data(), w.data(), target.data(),
                   M.ia.data(), M.ja.data(), M.a.data());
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
