// Traces and block traces against dense double loops over full symmetric matrices, the hand
// cases, the split check of the whole-matrix traces, the refusals, both hash probes, and the
// threaded block traces against their serial runs.
#include "sparse/traces.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "sparse/sparsem_options.h"
#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using fixtures::triplet;
using testing::run_captured;

// The tests change options and the OpenMP thread count, which outlive a single test. The options
// are reset both before and after each test, and the thread count found at the start is put back,
// so that the order in which tests run does not affect their results.
class Traces : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_sparsem_options();
        threads_ = omp_get_max_threads();
    }
    void TearDown() override {
        reset_sparsem_options();
        omp_set_num_threads(threads_);
    }
    int threads_ = 1;
};

// sum over all (k, l) of A(k, l) B(i1 + s(k-1), j1 + s(l-1)), and the sum of magnitudes.
double dense_block_trace(const densem& a, const densem& b, int i1, int j1, int s, double* scale) {
    // Both matrices are read in full, so no factor of 2 appears for off-diagonal pairs. With a.n =
    // 5, i1 = 1, j1 = 3 and s = 2 the elements of b come from rows 1, 3, 5, 7, 9 and columns 3, 5,
    // 7, 9, 11; the caller must keep these inside b. The magnitudes give a rounding scale that
    // stays meaningful when terms cancel.
    double t = 0.0, m = 0.0;
    for (int k = 1; k <= a.n; ++k) {
        for (int l = 1; l <= a.n; ++l) {
            const double p = a.x(k, l) * b.x(i1 + s * (k - 1), j1 + s * (l - 1));
            t += p;
            m += std::fabs(p);
        }
    }
    if (scale) *scale = m;
    return t;
}

// Runs f with its output captured and expects it to stop. The output must start with one blank and
// then the message, hence size() + 1 characters; text after the message is not compared, and the
// whole output is shown on a mismatch.
void expect_stop(const std::function<void()>& f, const std::string& message) {
    const auto out = run_captured(f);
    EXPECT_TRUE(out.stopped) << message;
    EXPECT_EQ(out.output.substr(0, message.size() + 1), " " + message) << out.output;
}

// The first row i1 and column j1 of a block in B and the step s between its rows and columns. The
// block's size is not kept here, since it follows from the order of A.
struct block {
    int i1, j1, s;
};

TEST_F(Traces, BlockTracesAgreeWithDenseLoops) {
    omp_set_num_threads(1);
    for (int method : {2, 1}) {
        SCOPED_TRACE(method);
        // Set before the hash matrices below are built, so that they are filled and searched under
        // the same method.
        sparsem_options.hash_method = method;
        const densem a = fixtures::random_spd(5, 2, 21);
        const densem b = fixtures::random_spd(12, 3, 22);
        // The sparse forms get only the upper triangle, so each off-diagonal element of A must
        // count for both of its positions, while the dense reference meets both by itself.
        const auto ua = fixtures::upper_triplets(a);
        const auto ub = fixtures::upper_triplets(b);
        const sparse_ija a4 = fixtures::ija_of<int32_t>(5, ua);
        const sparse_ija8 a8 = fixtures::ija_of<int64_t>(5, ua);
        const sparse_hashm ah = fixtures::hash_of(5, ua);
        const sparse_ija b4 = fixtures::ija_of<int32_t>(12, ub);
        const sparse_ija8 b8 = fixtures::ija_of<int64_t>(12, ub);
        const sparse_hashm bh = fixtures::hash_of(12, ub);
        // The traces only look elements up in bh. The slot count is compared again after the four
        // blocks, so a lookup of an absent element that inserted it would be noticed.
        const int64_t filled = bh.filled;
        // The third and fourth blocks are off the diagonal of B, where a stored A(k, l) reaches
        // two elements that are not mirror images: in {1, 3, 2}, A(1, 2) multiplies B(1, 5) and
        // A(2, 1) multiplies B(3, 3). Doubling one product would pass for the first two blocks but
        // not here.
        for (const block& c : {block{1, 1, 1}, block{2, 2, 2}, block{1, 3, 2}, block{4, 8, 1}}) {
            SCOPED_TRACE(std::to_string(c.i1) + "," + std::to_string(c.j1));
            double scale = 0.0;
            const double want = dense_block_trace(a, b, c.i1, c.j1, c.s, &scale);
            const int i2 = c.i1 + 4 * c.s, j2 = c.j1 + 4 * c.s;
            const double tol = 1e-14 * scale;
            EXPECT_NEAR(TRACEBLOCK_IJA(a4, b4, c.i1, i2, c.j1, j2, c.s), want, tol);
            EXPECT_NEAR(TRACEBLOCK_IJA8(a8, b8, c.i1, i2, c.j1, j2, c.s), want, tol);
            EXPECT_NEAR(TRACEBLOCK_IJA_HASHM(a4, bh, c.i1, i2, c.j1, j2, c.s), want, tol);
            EXPECT_NEAR(TRACEBLOCK_IJA8_HASHM(a8, bh, c.i1, i2, c.j1, j2, c.s), want, tol);
            EXPECT_NEAR(BLOCKTRACE_HASHM(ah, bh, c.i1, i2, c.j1, j2, c.s), want, tol);
            EXPECT_NEAR(BLOCKTRACE_DENSEM(a, b, c.i1, i2, c.j1, j2, c.s), want, tol);
        }
        EXPECT_EQ(bh.filled, filled);
    }
}

TEST_F(Traces, HandCases) {
    // A = [2], B(3, 3) = 5: 10.
    const sparse_ija one = fixtures::ija_of<int32_t>(1, {{1, 1, 2.0}});
    const sparse_hashm b33 = fixtures::hash_of(4, {{3, 3, 5.0}});
    EXPECT_EQ(TRACEBLOCK_IJA_HASHM(one, b33, 3, 3, 3, 3), 10.0);
    // A = [[1, 1], [1, 1]] by its upper triangle; B(1,1) = 1, B(1,3) = 2, B(3,3) = 3; step 2:
    // 1*1 + 1*(2 + 2) + 1*3.
    const std::vector<triplet> ua{{1, 1, 1.0}, {1, 2, 1.0}, {2, 2, 1.0}};
    const std::vector<triplet> ub{{1, 1, 1.0}, {1, 3, 2.0}, {3, 3, 3.0}};
    // The stored A(1, 2) also stands for A(2, 1), which needs B(3, 1); that element is held only
    // as B(1, 3). The terms are small integers, exact in a double, so the results are compared for
    // equality.
    EXPECT_EQ(TRACEBLOCK_IJA_HASHM(fixtures::ija_of<int32_t>(2, ua), fixtures::hash_of(4, ub), 1, 3,
                                   1, 3, 2),
              8.0);
    EXPECT_EQ(TRACEBLOCK_IJA(fixtures::ija_of<int32_t>(2, ua), fixtures::ija_of<int32_t>(4, ub), 1,
                             3, 1, 3, 2),
              8.0);
    EXPECT_EQ(BLOCKTRACE_HASHM(fixtures::hash_of(2, ua), fixtures::hash_of(4, ub), 1, 3, 1, 3, 2),
              8.0);

    // An A of order 0, or with empty rows only, gives 0 everywhere.
    const sparse_ija empty4 = fixtures::ija_of<int32_t>(3, {});
    const sparse_ija none = fixtures::ija_of<int32_t>(0, {});
    const sparse_hashm h = fixtures::hash_of(4, ub);
    EXPECT_EQ(TRACEBLOCK_IJA_HASHM(empty4, h, 1, 3, 1, 3), 0.0);
    EXPECT_EQ(TRACEBLOCK_IJA(none, fixtures::ija_of<int32_t>(4, ub), 1, 3, 1, 3), 0.0);
    EXPECT_EQ(TRACE_IJA(none, none), 0.0);
    EXPECT_EQ(TRACE_HASHM(fixtures::hash_of(0, {}), fixtures::hash_of(0, {})), 0.0);
    densem d0;
    EXPECT_EQ(TRACE_DENSEM(d0, d0), 0.0);
}

TEST_F(Traces, WholeMatrixTracesAndTheSplitCheck) {
    const densem a = fixtures::random_spd(9, 3, 31);
    const densem b = fixtures::random_spd(9, 3, 32);
    double scale = 0.0;
    const double want = dense_block_trace(a, b, 1, 1, 1, &scale);  // trace of AB
    const double tol = 1e-14 * scale;
    const auto ua = fixtures::upper_triplets(a), ub = fixtures::upper_triplets(b);
    const auto fa = fixtures::all_triplets(a), fb = fixtures::all_triplets(b);
    EXPECT_NEAR(TRACE_DENSEM(a, b), want, tol);
    // Upper-stored: diagonal + 2 upper; full-stored symmetric: diagonal + lower + upper.
    EXPECT_NEAR(TRACE_IJA(fixtures::ija_of<int32_t>(9, ua), fixtures::ija_of<int32_t>(9, ub)), want,
                tol);
    EXPECT_NEAR(TRACE_IJA8(fixtures::ija_of<int64_t>(9, fa), fixtures::ija_of<int64_t>(9, fb)),
                want, tol);
    EXPECT_NEAR(TRACE_HASHM(fixtures::hash_of(9, ua), fixtures::hash_of(9, ub)), want, tol);

    // Full-stored, lower and upper sums apart by a relative 1e-3: the warning and the total.
    const std::vector<triplet> la{{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    // A is all ones, so the sums are those of B: lower 1.001, diagonal 2 + 3 = 5, upper 1. Their
    // total 7.001 is still returned after the warning.
    const std::vector<triplet> lb{{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.001}, {2, 2, 3.0}};
    const auto out = run_captured([&] {
        EXPECT_DOUBLE_EQ(
            TRACE_IJA(fixtures::ija_of<int32_t>(2, la), fixtures::ija_of<int32_t>(2, lb)), 7.001);
    });
    EXPECT_EQ(out.output.substr(0, 60),
              " TRACE_IJA: inconsistent trace value: tr[lower,diag,upper]= ");
    EXPECT_NE(out.output.find("1.0009999999999999"), std::string::npos);
    // Within 1e-6 the split passes silently.
    const std::vector<triplet> near{{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0000000001}, {2, 2, 3.0}};
    const auto quiet = run_captured([&] {
        EXPECT_DOUBLE_EQ(
            TRACE_IJA(fixtures::ija_of<int32_t>(2, la), fixtures::ija_of<int32_t>(2, near)),
            7.0000000001);
    });
    EXPECT_EQ(quiet.output, "");
}

TEST_F(Traces, HashStatusAndWalkOrder) {
    const std::vector<triplet> t{{1, 1, 1.0}, {1, 2, 2.0}, {2, 2, 3.0}};
    const sparse_hashm open = fixtures::hash_of(2, t);
    sparse_hashm sorted = open;
    // Only the flag changes; the slots stay where hashing put them. The matrix can therefore still
    // be walked slot by slot, while a trace that must look elements up in it has to stop.
    sorted.status = 2;
    const sparse_ija a = fixtures::ija_of<int32_t>(2, t);
    const std::string msg = "Structure sparse_hashm not ready; probably sorted";
    expect_stop([&] { TRACEBLOCK_IJA_HASHM(a, sorted, 1, 2, 1, 2); }, msg);
    expect_stop([&] { BLOCKTRACE_HASHM(open, sorted, 1, 2, 1, 2); }, msg);
    // The first matrix is walked and only the second looked up, so a sorted first one is accepted.
    // Both are [[1, 2], [2, 3]], and the off-diagonal product 4 counts twice: 18.
    EXPECT_EQ(BLOCKTRACE_HASHM(sorted, open, 1, 2, 1, 2), 1.0 + 2 * 4.0 + 9.0);
    // Equal filled counts: the second matrix is walked and the first one read.
    expect_stop([&] { TRACE_HASHM(sorted, open); }, msg);
    EXPECT_EQ(TRACE_HASHM(open, sorted), 18.0);
    // Fewer filled slots in the first: it is walked, the second read.
    const sparse_hashm small = fixtures::hash_of(2, {{2, 2, 1.0}});
    sparse_hashm small_sorted = small;
    small_sorted.status = 2;
    EXPECT_EQ(TRACE_HASHM(small_sorted, open), 3.0);
    expect_stop([&] { TRACE_HASHM(small, sorted); }, msg);
}

TEST_F(Traces, Refusals) {
    const std::vector<triplet> t{{1, 1, 1.0}, {1, 2, 2.0}, {2, 2, 3.0}};
    const sparse_ija a4 = fixtures::ija_of<int32_t>(2, t);
    const sparse_ija8 a8 = fixtures::ija_of<int64_t>(2, t);
    const sparse_hashm h = fixtures::hash_of(6, t);
    const sparse_hashm hf = fixtures::hash_of(6, t, 'f');
    const densem d2 = fixtures::dense_rows({{1, 2}, {2, 3}});
    densem d3 = fixtures::random_spd(3, 1, 1);
    densem d7 = fixtures::random_spd(7, 2, 2);
    const sparse_ija b4 = fixtures::ija_of<int32_t>(6, t);
    const sparse_ija8 b8 = fixtures::ija_of<int64_t>(6, t);
    // Rows 1 to 5 against columns 1 to 6. The messages carry the name BLOCKTRACE_IJA, not that of
    // the called routine, and are the same for both pointer widths.
    expect_stop([&] { TRACEBLOCK_IJA(a4, b4, 1, 5, 1, 6); }, "BLOCKTRACE_IJA: ranges not equal");
    expect_stop([&] { TRACEBLOCK_IJA8(a8, b8, 1, 5, 1, 6); }, "BLOCKTRACE_IJA: ranges not equal");
    expect_stop([&] { TRACEBLOCK_IJA_HASHM(a4, hf, 1, 2, 1, 2); },
                "BLOCKTRACE_IJA_HASHM: not yet implemented for full-stored matrix");
    expect_stop([&] { TRACEBLOCK_IJA8_HASHM(a8, h, 1, 5, 1, 6); },
                "BLOCKTRACE_IJA_HASHM: ranges not equal");
    expect_stop([&] { BLOCKTRACE_HASHM(hf, h, 1, 2, 1, 2); },
                "BLOCKTRACE_HASHM: not yet implemented for full-stored matrix");
    expect_stop([&] { BLOCKTRACE_HASHM(h, h, 1, 5, 1, 6); }, "BLOCKTRACE_HASHM: ranges not equal");
    expect_stop([&] { BLOCKTRACE_DENSEM(d2, d7, 1, 5, 1, 6); },
                "BLOCKTRACE_DENSEM: ranges not equal");
    // (i2 - i1) / s + 1 against the order 3 of A: 5 and 6 pass, 7 does not.
    EXPECT_NO_THROW(BLOCKTRACE_DENSEM(d3, d7, 1, 5, 1, 5, 2));
    EXPECT_NO_THROW(BLOCKTRACE_DENSEM(d3, d7, 1, 6, 1, 6, 2));
    expect_stop([&] { BLOCKTRACE_DENSEM(d3, d7, 1, 7, 1, 7, 2); },
                "BLOCKTRACE_DENSEM: Matrices of different size");
    expect_stop([&] { TRACE_IJA(a4, b4); }, "TRACE_IJA: Matrices of different size");
    expect_stop([&] { TRACE_IJA8(a8, b8); }, "TRACE_IJA: Matrices of different size");
    expect_stop([&] { TRACE_HASHM(h, hf); },
                "TRACE_HASHM: not yet implemented for full-stored matrix");
    expect_stop([&] { TRACE_HASHM(h, fixtures::hash_of(2, t)); },
                "TRACE_HASHM: Matrices of different size");
    expect_stop([&] { TRACE_DENSEM(d2, d3); }, "TRACE_DENSEM: Matrices of different size");
    // A block that would read outside B, and steps below 1.
    expect_stop([&] { TRACEBLOCK_IJA(a4, b4, 5, 8, 5, 8, 3); },
                "BLOCKTRACE_IJA: block outside the matrix");
    expect_stop([&] { TRACEBLOCK_IJA_HASHM(a4, h, 0, 1, 0, 1); },
                "BLOCKTRACE_IJA_HASHM: block outside the matrix");
    // Rows 3, 5, 7 fit into d7; columns 5, 7, 9 do not, so both directions have to be checked.
    expect_stop([&] { BLOCKTRACE_DENSEM(d3, d7, 3, 7, 5, 9, 2); },
                "BLOCKTRACE_DENSEM: block outside the matrix");
    expect_stop([&] { BLOCKTRACE_HASHM(h, h, 1, 1, 1, 1, 0); }, "BLOCKTRACE_HASHM: step below 1");
}

TEST_F(Traces, ThreadedBlockTracesAgreeWithSerial) {
    // A of 800 rows spans two pieces of rows; B holds every third row and column from 2, 5.
    const int na = 800, nb = 5 + 3 * (na - 1);
    const densem a = fixtures::random_spd(na, 5, 41);
    const densem b = fixtures::random_spd(nb, 5, 42);
    const auto ua = fixtures::upper_triplets(a), ub = fixtures::upper_triplets(b);
    const sparse_ija a4 = fixtures::ija_of<int32_t>(na, ua);
    const sparse_ija8 a8 = fixtures::ija_of<int64_t>(na, ua);
    const sparse_ija b4 = fixtures::ija_of<int32_t>(nb, ub);
    const sparse_hashm bh = fixtures::hash_of(nb, ub);
    double scale = 0.0;
    const double want = dense_block_trace(a, b, 2, 5, 3, &scale);
    const int i2 = 2 + 3 * (na - 1), j2 = 5 + 3 * (na - 1);
    sparsem_options.omp_limit_trace = 1;
    double serial[3], threaded[3];
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        double* r = threads == 1 ? serial : threaded;
        r[0] = TRACEBLOCK_IJA(a4, b4, 2, i2, 5, j2, 3);
        r[1] = TRACEBLOCK_IJA_HASHM(a4, bh, 2, i2, 5, j2, 3);
        r[2] = TRACEBLOCK_IJA8_HASHM(a8, bh, 2, i2, 5, j2, 3);
    }
    // The same bits at any thread count; the traces themselves to the rounding of the terms.
    for (int k = 0; k < 3; ++k) {
        // Floating-point addition depends on its order, so equal bits require partial sums that
        // are formed and combined alike whatever the number of threads. memcmp is stricter than
        // ==, which would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&threaded[k], &serial[k], sizeof(double)), 0) << k;
        EXPECT_NEAR(serial[k], want, 1e-13 * scale);
    }
}

}  // namespace
}  // namespace quarnel
