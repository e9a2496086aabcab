// Right-hand-side block adjustment: every member against the Kronecker product written out
// with plain loops, for block sizes 1 to 3 and non-zero offsets; the diagonal block, skipped
// zeros, empty rows and the offsets and dimension checks.
#include "sparse/rhs_adjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using fixtures::triplet;
using testing::run_captured;

// A of order 4 (not symmetric; row 3 empty; (1, 4) stored as 0), placed at roff 2, coff 1.
const std::vector<triplet> elements{{1, 1, 2.0}, {1, 3, -1.0}, {1, 4, 0.0},  {2, 1, 0.5},
                                    {2, 2, 3.0}, {2, 4, 1.5},  {4, 2, -2.0}, {4, 4, 1.0}};
constexpr int32_t roff = 2, coff = 1, order = 4;

Mat<double> v_of(int64_t b) {
    Mat<double> v(b, b);
    for (int64_t i = 1; i <= b; ++i) {
        for (int64_t k = 1; k <= b; ++k) v(i, k) = 1.0 / (i + 2 * k) + (i == k);
    }
    return v;
}

Vec<double> values(int64_t n, double shift) {
    Vec<double> x(n);
    for (int64_t i = 1; i <= n; ++i) x(i) = std::cos(i + shift);
    return x;
}

// rhs block irow minus sum over the dense row r of A of A(r, j) V x(block coff + j).
Vec<double> reference(const densem& a, int32_t irow, const Mat<double>& v, Vec<double> rhs,
                      const Vec<double>& x) {
    const int64_t b = v.rows(), r = irow - roff;
    for (int64_t j = 1; j <= a.n; ++j) {
        for (int64_t i = 1; i <= b; ++i) {
            double t = 0.0;
            for (int64_t k = 1; k <= b; ++k) t += v(i, k) * x(b * (coff + j - 1) + k);
            rhs(b * (irow - 1) + i) -= a.x(r, j) * t;
        }
    }
    return rhs;
}

densem dense_a() {
    densem a;
    INIT_DENSEM(a, order);
    for (const auto& [i, j, val] : elements) a.x(i, j) = val;
    return a;
}

TEST(RhsAdjust, EveryMemberAgreesWithTheKroneckerProduct) {
    const densem a = dense_a();
    densem at;  // the dense member reads column irow - roff: give it the transpose
    INIT_DENSEM(at, order);
    for (int i = 1; i <= order; ++i) {
        for (int j = 1; j <= order; ++j) at.x(j, i) = a.x(i, j);
    }
    const sparse_ija a4 = fixtures::ija_of<int32_t>(order, elements);
    const sparse_ija8 a8 = fixtures::ija_of<int64_t>(order, elements);
    for (int64_t b : {1, 2, 3}) {
        const Mat<double> v = v_of(b);
        const Vec<double> x = values(b * (coff + order + 1), 0.3);
        const Vec<double> rhs0 = values(b * (roff + order), 1.7);
        for (int32_t irow = roff + 1; irow <= roff + order; ++irow) {
            SCOPED_TRACE(std::to_string(b) + " " + std::to_string(irow));
            const Vec<double> want = reference(a, irow, v, rhs0, x);
            const std::function<void(Vec<double>&)> members[] = {
                [&](Vec<double>& r) {
                    Mat<double> diag(b, b);
                    ADJUST_RHS_BLOCK_IJA_DIAG(irow, a4, v, r, x, diag, roff, coff);
                },
                [&](Vec<double>& r) { ADJUST_RHS_BLOCK_IJA(irow, a4, v, r, x, roff, coff); },
                [&](Vec<double>& r) { ADJUST_RHS_BLOCK_IJA8(irow, a8, v, r, x, roff, coff); },
                [&](Vec<double>& r) { ADJUST_RHS_BLOCK_IJA_ROWSUM(irow, a4, v, r, x, roff, coff); },
                [&](Vec<double>& r) {
                    ADJUST_RHS_BLOCK_IJA8_ROWSUM(irow, a8, v, r, x, roff, coff);
                },
                [&](Vec<double>& r) { ADJUST_RHS_BLOCK_DENSEM(irow, at, v, r, x, roff, coff); },
            };
            for (const auto& member : members) {
                Vec<double> r = rhs0;
                member(r);
                for (int64_t i = 1; i <= r.size(); ++i) EXPECT_NEAR(r(i), want(i), 1e-14);
            }
        }
    }
}

TEST(RhsAdjust, DiagonalBlockAndEmptyRows) {
    const sparse_ija a4 = fixtures::ija_of<int32_t>(order, elements);
    const Mat<double> v = v_of(2);
    const Vec<double> x = values(2 * (coff + order), 0.0);
    // Block row 4 = row 2 of A; its element (2, 3) lies at block column coff + 3 = 4.
    const std::vector<triplet> with_diag{{2, 3, 2.5}};
    Mat<double> diag(2, 2, 1.0);
    Vec<double> rhs = values(2 * (roff + order), 1.0);
    ADJUST_RHS_BLOCK_IJA_DIAG(4, fixtures::ija_of<int32_t>(order, with_diag), v, rhs, x, diag, roff,
                              coff);
    for (int i = 1; i <= 2; ++i) {
        for (int k = 1; k <= 2; ++k) EXPECT_DOUBLE_EQ(diag(i, k), 1.0 + 2.5 * v(i, k));
    }
    // Block row 3 = row 1 of A holds no block-diagonal element: diag only added to where one
    // is; row 3 of A is empty: nothing changes.
    Mat<double> untouched(2, 2, 1.0);
    ADJUST_RHS_BLOCK_IJA_DIAG(3, a4, v, rhs, x, untouched, roff, coff);
    EXPECT_EQ(untouched, Mat<double>(2, 2, 1.0));
    const Vec<double> before = rhs;
    ADJUST_RHS_BLOCK_IJA_DIAG(5, a4, v, rhs, x, untouched, roff, coff);
    ADJUST_RHS_BLOCK_IJA_ROWSUM(5, a4, v, rhs, x, roff, coff);
    EXPECT_EQ(rhs, before);
    EXPECT_EQ(untouched, Mat<double>(2, 2, 1.0));
}

TEST(RhsAdjust, StoredZerosAndNonNumbers) {
    // (1, 4) is stored as 0 and x's block coff + 4 holds a NaN: the per-element members that
    // skip zeros keep rhs finite, the others carry the NaN.
    const sparse_ija a4 = fixtures::ija_of<int32_t>(order, elements);
    const sparse_ija8 a8 = fixtures::ija_of<int64_t>(order, elements);
    const Mat<double> v = v_of(1);
    // x as long as the unit-block check asks: roff + n values.
    Vec<double> x = values(roff + order, 0.0);
    x(coff + 4) = std::numeric_limits<double>::quiet_NaN();
    Vec<double> r1 = values(roff + order, 0.0), r2 = r1, r3 = r1;
    ADJUST_RHS_BLOCK_IJA(3, a4, v, r1, x, roff, coff);
    ADJUST_RHS_BLOCK_IJA8(3, a8, v, r2, x, roff, coff);
    ADJUST_RHS_BLOCK_IJA_ROWSUM(3, a4, v, r3, x, roff, coff);
    EXPECT_TRUE(std::isfinite(r1(3)));
    EXPECT_EQ(r1(3), r2(3));
    EXPECT_TRUE(std::isnan(r3(3)));
}

TEST(RhsAdjust, OffsetAndDimensionChecks) {
    const sparse_ija a4 = fixtures::ija_of<int32_t>(order, elements);
    const Mat<double> v = v_of(2);
    // irow at the offset: nothing, even with vectors far too short.
    Vec<double> tiny(1, 5.0);
    ADJUST_RHS_BLOCK_IJA(roff, a4, v, tiny, tiny, roff, coff);
    ADJUST_RHS_BLOCK_DENSEM(roff, dense_a(), v, tiny, tiny, roff, coff);
    EXPECT_EQ(tiny(1), 5.0);

    const std::string offsets = " ADJUST_RHS_BLOCK: matrix with offsets too large\n";
    // Long enough for unit blocks (coff + n = 5 values) but not for blocks of 2 (10 values).
    const Vec<double> short_x = values(2 * (coff + order) - 1, 0.0);
    Vec<double> rhs = values(2 * (roff + order), 0.0);
    const Vec<double> rhs0 = rhs;
    Mat<double> diag(2, 2);
    const std::function<void()> calls[] = {
        [&] { ADJUST_RHS_BLOCK_IJA(3, a4, v, rhs, short_x, roff, coff); },
        [&] { ADJUST_RHS_BLOCK_IJA_DIAG(3, a4, v, rhs, short_x, diag, roff, coff); },
        [&] { ADJUST_RHS_BLOCK_IJA_ROWSUM(3, a4, v, rhs, short_x, roff, coff); },
        [&] { ADJUST_RHS_BLOCK_DENSEM(3, dense_a(), v, rhs, short_x, roff, coff); },
        [&] {  // a block row past the matrix
            ADJUST_RHS_BLOCK_IJA(roff + order + 1, a4, v, rhs, values(20, 0.0), roff, coff);
        },
    };
    for (const auto& call : calls) {
        const auto out = run_captured(call);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output, offsets);
    }
    // V and diag of different orders stop before any change, even for an empty row.
    Mat<double> diag3(3, 3);
    const auto out = run_captured(
        [&] { ADJUST_RHS_BLOCK_IJA_DIAG(5, a4, v, rhs, values(10, 0.0), diag3, roff, coff); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " ADJUST_RHS_BLOCK: v and diag have different dimensions\n");
    EXPECT_EQ(rhs, rhs0);
}

}  // namespace
}  // namespace quarnel
