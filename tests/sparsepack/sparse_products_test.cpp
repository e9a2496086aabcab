// Products of the storage types with vectors and blocks, checked against plain dense products
// computed here: symmetric-upper and general readings, hash slots, blocks, scalings, empty
// operands, and the compressed-row forms called from several threads on one matrix.
#include "sparsepack/sparse_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {
namespace {

// A compressed-row matrix from (row, column, value) triples, rows in the order given.
template <class P>
sparse_ija_form<P> ija_of(int32_t n, const std::vector<std::tuple<int32_t, int32_t, double>>& t) {
    // Works as a counting sort: count the triples of each row, turn the counts into row starts,
    // then drop each triple at its row's cursor. Triples keep their given order within a row, and
    // repeated positions stay separate entries, so unsorted and duplicate input reaches the
    // products unchanged. Rows must lie in 1..n.
    sparse_ija_form<P> A;
    A.n = n;
    A.nel = static_cast<P>(t.size());
    A.ia = Vec<P>(n + 1, 0);
    A.ja = Vec<int32_t>(static_cast<int64_t>(t.size()));
    A.a = Vec<double>(static_cast<int64_t>(t.size()));
    std::vector<int32_t> count(static_cast<size_t>(n) + 2, 0);
    for (const auto& [i, j, v] : t) ++count[static_cast<size_t>(i)];
    A.ia(1) = 1;
    // Row i takes positions ia(i) .. ia(i+1)-1, so an empty row has two equal starts. The row
    // counts 3, 4, 1, 0, 3, 1 of symmetric_triples give ia = 1, 4, 8, 9, 9, 12, 13.
    for (int32_t i = 1; i <= n; ++i) A.ia(i + 1) = A.ia(i) + count[static_cast<size_t>(i)];
    // The cursors are a copy because ia itself has to keep the row starts while the entries are
    // placed.
    std::vector<P> next(static_cast<size_t>(n) + 1);
    for (int32_t i = 1; i <= n; ++i) next[static_cast<size_t>(i)] = A.ia(i);
    for (const auto& [i, j, v] : t) {
        const P q = next[static_cast<size_t>(i)]++;
        A.ja(q) = j;
        A.a(q) = v;
    }
    return A;
}

using triples = std::vector<std::tuple<int32_t, int32_t, double>>;

// Upper-stored symmetric matrix of order 6 with unsorted rows, an entry below the diagonal
// (absent in the symmetric reading), a repeated entry (adds up) and an empty row.
triples symmetric_triples() {
    // Row 4 is empty but column 4 is not: the mirror of (1,4) still gives y(4) = 0.5 x(1). The two
    // (2,6) entries act as one value of 1.0.
    return {{1, 4, 0.5},  {1, 1, 4.0}, {1, 2, -1.0}, {2, 2, 5.0}, {2, 1, 9.0},  {2, 6, 0.25},
            {2, 6, 0.75}, {3, 3, 2.0}, {5, 5, 3.0},  {5, 3, 7.0}, {5, 6, -2.0}, {6, 6, 6.0}};
}

// Expected matrix under the symmetric reading: entries below the diagonal are skipped, the others
// are mirrored, and a diagonal entry is added once so that it does not double.
Mat<double> dense_symmetric(int32_t n, const triples& t) {
    Mat<double> D(n, n, 0.0);
    for (const auto& [i, j, v] : t) {
        if (j < i) continue;
        D(i, j) += v;
        if (j != i) D(j, i) += v;
    }
    return D;
}

// Expected matrix under the general reading: every triple counts where it stands, with no
// mirroring. The column count is passed separately because ija_of records only the number of rows.
Mat<double> dense_general(int32_t rows, int32_t cols, const triples& t) {
    Mat<double> D(rows, cols, 0.0);
    for (const auto& [i, j, v] : t) D(i, j) += v;
    return D;
}

// Reference product D x, or D' x when transposed, by plain double loop. D is indexed from 1, while
// x and the result are indexed from 0; x needs as many entries as the side being summed over.
std::vector<double> times(const Mat<double>& D, const std::vector<double>& x, bool transposed) {
    const int64_t r = transposed ? D.cols() : D.rows(), c = transposed ? D.rows() : D.cols();
    std::vector<double> y(static_cast<size_t>(r), 0.0);
    for (int64_t i = 1; i <= r; ++i)
        for (int64_t j = 1; j <= c; ++j)
            y[static_cast<size_t>(i - 1)] +=
                (transposed ? D(j, i) : D(i, j)) * x[static_cast<size_t>(j - 1)];
    return y;
}

void expect_near(const Vec<double>& got, const std::vector<double>& want, const char* what) {
    // A size mismatch returns from this helper before the loop can index past the end of got; the
    // calling test itself carries on.
    ASSERT_EQ(got.size(), static_cast<int64_t>(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got(static_cast<int64_t>(i) + 1), want[i], 1e-13) << what << " " << i + 1;
}

// The products take a bare pointer without a length, so the buffer must cover the order of the
// matrix. Tests of smaller matrices use just its leading entries.
const std::vector<double> x6 = {1.0, -2.0, 0.5, 3.0, -1.5, 2.5};

TEST(SparseProducts, SymmetricUpperReadingOfCompressedRows) {
    const triples t = symmetric_triples();
    const std::vector<double> want = times(dense_symmetric(6, t), x6, false);
    const sparse_ija A = ija_of<int32_t>(6, t);
    const sparse_ija8 A8 = ija_of<int64_t>(6, t);
    expect_near(MULT_IJA_VECTOR(A, x6.data()), want, "MULT_IJA_VECTOR");
    expect_near(MULT_IJA8_VECTOR(A8, x6.data()), want, "MULT_IJA8_VECTOR");
    // The vector-first forms share the same expected values because x' A equals A x for a
    // symmetric matrix.
    expect_near(MULT_VECTOR_IJA(x6.data(), A), want, "MULT_VECTOR_IJA");
    expect_near(MULT_VECTOR_IJA8(x6.data(), A8), want, "MULT_VECTOR_IJA8");

    // Only the diagonal: y(i) = a(i, i) x(i).
    const sparse_ija D = ija_of<int32_t>(3, {{1, 1, 2.0}, {2, 2, 3.0}, {3, 3, 4.0}});
    expect_near(MULT_IJA_VECTOR(D, x6.data()), {2.0, -6.0, 2.0}, "diagonal");
}

TEST(SparseProducts, BlocksEqualOneVectorAtATime) {
    const triples t = symmetric_triples();
    const sparse_ija A = ija_of<int32_t>(6, t);
    const int64_t m = 3;
    // Vectors are the rows of X, not its columns: m = 3 vectors of 6 entries each.
    Mat<double> X(m, 6);
    for (int64_t r = 1; r <= m; ++r)
        for (int64_t j = 1; j <= 6; ++j) X(r, j) = std::cos(static_cast<double>(r * 7 + j));
    const Mat<double> Y = MULT_IJA_MATRIX(A, X.ref());
    const Mat<double> Y8 = MULT_IJA8_MATRIX(ija_of<int64_t>(6, t), X.ref());
    // The result starts with the wrong shape and a stray value, so the comparison with Y below
    // also shows that this overload resizes and overwrites its target.
    Mat<double> R(1, 1, 99.0);
    MULT_IJA_MATRIX(R, A, X.ref());
    ASSERT_EQ(Y.rows(), m);
    ASSERT_EQ(Y.cols(), 6);
    for (int64_t r = 1; r <= m; ++r) {
        std::vector<double> x(6);
        for (int64_t j = 1; j <= 6; ++j) x[static_cast<size_t>(j - 1)] = X(r, j);
        const Vec<double> y = MULT_IJA_VECTOR(A, x.data());
        for (int64_t j = 1; j <= 6; ++j) {
            // The comparison with the single-vector form allows a few units of rounding, but the
            // 64-bit and result-argument forms must match Y exactly.
            EXPECT_DOUBLE_EQ(Y(r, j), y(j));
            EXPECT_EQ(Y8(r, j), Y(r, j));
            EXPECT_EQ(R(r, j), Y(r, j));
        }
    }
    // A block of no vectors keeps its 6 columns and must give a result with no rows.
    const Mat<double> empty = MULT_IJA_MATRIX(A, Mat<double>(0, 6).ref());
    EXPECT_EQ(empty.rows(), 0);
}

TEST(SparseProducts, GeneralReadingOfARectangularBlock) {
    // 3 rows, columns up to 5.
    const triples t = {{1, 5, 2.0}, {1, 1, 1.0}, {2, 3, -1.0},
                       {2, 3, 0.5}, {3, 4, 4.0}, {3, 1, 3.0}};
    const Mat<double> D = dense_general(3, 5, t);
    const sparse_ija A = ija_of<int32_t>(3, t);
    const sparse_ija8 A8 = ija_of<int64_t>(3, t);
    const double alpha = -0.5;

    // Flag false: y (3 entries, every second element of a buffer) += alpha A x (5 entries).
    const std::vector<double> x5 = {1, 2, 3, 4, 5};
    // The 100s fill the gaps that spacing 2 has to step over. With A x = (11, -1.5, 19) and alpha
    // = -0.5 the entries 1, 2, 3 become -4.5, 2.75, -6.5.
    std::vector<double> ybuf = {1, 100, 2, 100, 3, 100};
    MULT_ADD_IJA_VECTOR(false, alpha, A, strided(x5.data()), strided(ybuf.data(), 2));
    const std::vector<double> ax = times(D, x5, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(ybuf[static_cast<size_t>(2 * i)],
                         (i + 1) + alpha * ax[static_cast<size_t>(i)]);
    EXPECT_EQ(ybuf[1], 100);

    // Flag true: y (5 entries) += alpha A' x (3 entries, read with spacing 3).
    const std::vector<double> x3buf = {1, 0, 0, -2, 0, 0, 0.5, 0, 0};
    std::vector<double> y5(5, 1.0);
    MULT_ADD_IJA8_VECTOR(true, alpha, A8, strided(x3buf.data(), 3), strided(y5.data()));
    // A' x is (2.5, 0, 1, 2, 2), so y5 becomes (-0.25, 1, 0.5, 0, 0). Column 2 has no entries and
    // its 1 must survive.
    const std::vector<double> atx = times(D, {1, -2, 0.5}, true);
    for (int j = 0; j < 5; ++j)
        EXPECT_DOUBLE_EQ(y5[static_cast<size_t>(j)], 1.0 + alpha * atx[static_cast<size_t>(j)]);

    // Blocks: each row of X and Y as the vector form would do it.
    const int64_t m = 2;
    // Y and Yt start at 1 and 2 rather than 0, so a form that overwrites instead of adding would
    // fail. Xt and Yt swap the lengths 5 and 3 for the transposed call.
    Mat<double> X(m, 5), Y(m, 3, 1.0), Xt(m, 3), Yt(m, 5, 2.0);
    for (int64_t r = 1; r <= m; ++r) {
        for (int64_t j = 1; j <= 5; ++j) X(r, j) = r + 0.1 * j;
        for (int64_t j = 1; j <= 3; ++j) Xt(r, j) = r - 0.3 * j;
    }
    MULT_ADD_IJA_MATRIX(false, alpha, A, X.ref(), Y.ref());
    MULT_ADD_IJA8_MATRIX(true, alpha, A8, Xt.ref(), Yt.ref());
    for (int64_t r = 1; r <= m; ++r) {
        std::vector<double> xr(5), xt(3);
        for (int64_t j = 1; j <= 5; ++j) xr[static_cast<size_t>(j - 1)] = X(r, j);
        for (int64_t j = 1; j <= 3; ++j) xt[static_cast<size_t>(j - 1)] = Xt(r, j);
        const std::vector<double> a = times(D, xr, false), b = times(D, xt, true);
        for (int64_t i = 1; i <= 3; ++i)
            EXPECT_NEAR(Y(r, i), 1.0 + alpha * a[static_cast<size_t>(i - 1)], 1e-14);
        for (int64_t j = 1; j <= 5; ++j)
            EXPECT_NEAR(Yt(r, j), 2.0 + alpha * b[static_cast<size_t>(j - 1)], 1e-14);
    }
}

// A hash table of `capacity` slots with the given (slot, row, column, value); the rest empty.
sparse_hashm hash_of(int32_t n, char storage, int64_t capacity,
                     const std::vector<std::tuple<int64_t, int32_t, int32_t, double>>& slots) {
    // Entries go straight to the slots named by the caller, without hashing, which lets a test
    // choose where the gaps fall. Slots count from 1 and should be distinct, since filled grows by
    // one for each tuple.
    sparse_hashm H;
    H.n = n;
    H.storage = storage;
    H.capacity = capacity;
    H.entries.allocate(capacity);
    for (const auto& [s, i, j, v] : slots) {
        H.entries(1, s) = i;
        H.entries(2, s) = j;
        H.entries(3, s) = v;
        ++H.filled;
    }
    return H;
}

TEST(SparseProducts, HashSlotsByStorageLetter) {
    // Upper: (1,1) 2, (1,3) 1, (3,2) 5 below the diagonal (absent), (2,2) 3; empty slots first,
    // between and last.
    const sparse_hashm U =
        hash_of(3, 'u', 8, {{2, 1, 1, 2.0}, {4, 1, 3, 1.0}, {5, 3, 2, 5.0}, {7, 2, 2, 3.0}});
    const std::vector<double> x = {1.0, 2.0, 3.0};
    // y(1) = 2*1 + 1*3, y(2) = 3*2, and y(3) = 1*1 comes from the mirror of (1,3). Counting (3,2)
    // as well would raise y(2) to 21.
    expect_near(MULT_HASHM_VECTOR(U, x.data()), {2 + 3, 6, 1}, "upper");
    expect_near(MULT_VECTOR_HASHM(x.data(), U), {2 + 3, 6, 1}, "upper, vector first");

    // Full, unsymmetric: every slot counts once, to its own row; both orders give A x.
    const sparse_hashm F = hash_of(3, 'f', 6, {{1, 1, 3, 1.0}, {3, 3, 2, 5.0}, {6, 2, 2, 3.0}});
    expect_near(MULT_HASHM_VECTOR(F, x.data()), {3, 6, 10}, "full");
    // A real x' A would be (0, 21, 1) here, so this pins down that the vector-first form does not
    // transpose a full table.
    expect_near(MULT_VECTOR_HASHM(x.data(), F), {3, 6, 10}, "full, vector first");
}

TEST(SparseProducts, DenseProductsAndTheTransposedVectorFirstForm) {
    densem A;
    INIT_DENSEM(A, 3);
    // The matrix is unsymmetric so that A x and x' A differ: the first entries are 1 - 2 + 6 = 5
    // and 1 - 4 + 14 = 11.
    const double v[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A.x(i + 1, j + 1) = v[i][j];
    const std::vector<double> x = {1.0, -1.0, 2.0};
    expect_near(MULT_DENSEM_VECTOR(A, x.data()), {5, 11, 19}, "A x");
    expect_near(MULT_VECTOR_DENSEM(x.data(), A), {11, 13, 17}, "x' A");
}

TEST(SparseProducts, ScalingsAndEmptyOperands) {
    densem A;
    INIT_DENSEM(A, 2);
    A.x(1, 2) = 3.0;
    SCALE_DENSEM(A, 2.0);
    EXPECT_EQ(A.x(1, 2), 6.0);
    sparse_hashm H = hash_of(2, 'u', 4, {{2, 1, 2, 1.5}});
    H.entries(3, 4) = 7.0;  // a value left in an empty slot is scaled too
    SCALE_HASHM(H, -2.0);
    EXPECT_EQ(H.entries(3, 2), -3.0);
    EXPECT_EQ(H.entries(3, 4), -14.0);
    sparse_ija I = ija_of<int32_t>(2, {{1, 1, 1.0}, {1, 2, 2.0}});
    sparse_ija8 I8 = ija_of<int64_t>(2, {{1, 1, 1.0}});
    SCALE_IJA(I, 0.5);
    SCALE_IJA8(I8, 3.0);
    EXPECT_EQ(I.a(2), 1.0);
    EXPECT_EQ(I8.a(1), 3.0);

    sparse_ija empty;
    EXPECT_EQ(MULT_IJA_VECTOR(empty, x6.data()).size(), 0);
    // With n = 3 and no triples every row start is 1, and the product must still have three
    // entries, all zero.
    const sparse_ija rows_empty = ija_of<int32_t>(3, {});
    expect_near(MULT_IJA_VECTOR(rows_empty, x6.data()), {0, 0, 0}, "empty rows");
    std::vector<double> y = {1, 2, 3};
    // A matrix of order 0 has no rows to add, so y must come back unchanged although its buffer
    // has three entries.
    MULT_ADD_IJA_VECTOR(false, 1.0, empty, strided(x6.data()), strided(y.data()));
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3}));
    densem none;
    EXPECT_EQ(MULT_DENSEM_VECTOR(none, x6.data()).size(), 0);
}

TEST(SparseProducts, CompressedRowFormsFromSeveralThreadsOnOneMatrix) {
    // Ai22-like symmetric block and Ai21-like rectangular block shared by every thread.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int32_t n = 300, nn = 200;
    triples sym, rect;
    for (int32_t i = 1; i <= n; ++i) {
        sym.push_back({i, i, 4.0 + u(rng)});
        for (int k = 0; k < 4; ++k) {
            const int32_t j = i + 1 + static_cast<int32_t>(rng() % 20);
            // Columns run from i+1 to i+20; those beyond n are dropped, which keeps sym in the
            // upper triangle. Repeated columns may occur in both matrices and add up.
            if (j <= n) sym.push_back({i, j, u(rng)});
            rect.push_back({i, 1 + static_cast<int32_t>(rng() % nn), u(rng)});
        }
    }
    const sparse_ija S = ija_of<int32_t>(n, sym), R = ija_of<int32_t>(n, rect);
    const int tasks = 12, m = 4;
    // Each call only reads S and R and writes to its own locals and its own out, so any difference
    // between the two passes would have to come from the products themselves.
    auto work = [&](int t, std::vector<double>& out) {
        std::vector<double> x(static_cast<size_t>(n)), z(static_cast<size_t>(nn), 0.0);
        for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = std::sin(t + 0.01 * i);
        Vec<double> y = MULT_IJA_VECTOR(S, x.data());
        MULT_ADD_IJA_VECTOR(true, 1.0, R, strided<const double>(x.data()), strided(z.data()));
        Mat<double> X(m, n), Z(m, nn, 0.0);
        for (int r = 1; r <= m; ++r)
            for (int32_t i = 1; i <= n; ++i) X(r, i) = x[static_cast<size_t>(i - 1)] * r;
        const Mat<double> Y = MULT_IJA_MATRIX(S, X.ref());
        MULT_ADD_IJA_MATRIX(true, 1.0, R, X.ref(), Z.ref());
        // All four results are joined into one vector of 300 + 200 + 1200 + 800 = 2500 values, so
        // one comparison covers them.
        out.assign(y.begin(), y.end());
        out.insert(out.end(), z.begin(), z.end());
        out.insert(out.end(), Y.data(), Y.data() + Y.size());
        out.insert(out.end(), Z.data(), Z.data() + Z.size());
    };
    // Both outer vectors get their full size up front, so threads fill separate elements and
    // nothing is reallocated during the parallel loop.
    std::vector<std::vector<double>> serial(tasks), parallel(tasks);
    for (int t = 0; t < tasks; ++t) work(t, serial[static_cast<size_t>(t)]);
#pragma omp parallel for num_threads(4) schedule(dynamic)
    for (int t = 0; t < tasks; ++t) work(t, parallel[static_cast<size_t>(t)]);
    // Equality is exact, not within a tolerance: each product must add its terms in the same order
    // whichever thread runs it.
    EXPECT_EQ(serial, parallel);
}

}  // namespace
}  // namespace quarnel
