// The sparse inverse on the factor's pattern against a dense inverse: column, panel-mem and
// panel-spd gathers, panel roots, flagged equations, and the step's checks and states.
#include <gtest/gtest.h>

#include "base/console.h"
#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/solve/kelpo_solve.h"
#include "supernodal/solve/kelpo_spinv.h"

namespace quarnel {
namespace {

using testing::dense_inverse;
using testing::factor_recipe;
using testing::install_dense_factor;
using testing::random_spd;

// Each test installs a factor of a small matrix, calls the sparse inverse on a pattern held by the
// caller, and checks the values, the status or the printed text. The factor and the integer
// parameters live in one shared module state, so the install comes first and the parameters are
// set after it. A successful inversion leaves the inverse in the factor's own storage and moves
// the state on, so a further inversion needs a fresh install. Expected values come from a dense
// inverse of the same matrix.
constexpr int N = 16;

// The caller's matrix: every stored element of A (both triangles), compressed by rows.
struct csr {
    // Both arrays are 1-based: row i holds the elements ia[i-1] to ia[i]-1, so a first row of
    // three elements gives ia = 1, 4.
    std::vector<int32_t> ia, ja;
    std::vector<double> a;
};
// Only the places matter as input, so the values start at zero and the inversion fills them in.
csr full_pattern(const Mat<double>& A) {
    csr m;
    m.ia.push_back(1);
    for (int i = 1; i <= A.rows(); ++i) {
        for (int j = 1; j <= A.rows(); ++j) {
            if (A(i, j) != 0) {
                m.ja.push_back(j);
                m.a.push_back(0);
            }
        }
        // The start of the next row is one past the elements so far; an empty row would repeat the
        // previous start.
        m.ia.push_back(static_cast<int32_t>(m.ja.size()) + 1);
    }
    return m;
}

// Gives 8, 15, 6, ... and ends with 1 for j = 16, so the equation order differs from the natural
// one and a mix-up of the two numberings changes the results.
std::vector<int> scrambled() {
    std::vector<int> p(N);
    for (int j = 1; j <= N; ++j) p[j - 1] = (j * 7) % N + 1;  // 7 and 16 coprime
    return p;
}

// Supernodes are given by their first columns and the last one runs to N: a final 11 means a root
// of 6 columns, 11-16.
struct spinv_case {
    const char* name;
    std::vector<int> first_columns;
    int panel_size;
    int limC, blksz, spdopt;
    std::vector<int> flagged;
};

// A root wider than the panel size is stored in panels, otherwise by columns. The 6-column root
// with panel size 8 is therefore a column block, while with panel size 3 it makes two panels.
const spinv_case spinv_cases[] = {
    {"full_gather", {1, 3, 4, 7, 9, 11}, 8, 8192, 256, 0, {}},
    {"panel_mem", {1, 3, 4, 7, 9, 11}, 8, 2, 2, 0, {}},
    {"panel_spd", {1, 3, 4, 7, 9, 11}, 8, 2, 2, 1, {}},
    {"panel_spd_blksz3", {1, 2, 4, 6, 9, 12}, 8, 3, 3, 1, {}},
    {"panel_root_three_panels", {1, 3, 4, 7, 9, 12}, 2, 2, 2, 0, {}},  // root of 5 = 2*2+1
    {"panel_root_two_panels", {1, 3, 4, 7, 11}, 3, 8192, 256, 0, {}},
    {"singletons", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 1, 8192, 256, 0, {}},
    {"flagged_column_and_panel", {1, 3, 4, 7, 9, 12}, 2, 2, 2, 1, {2, 13}},
    {"one_dense_root", {1}, 16, 8192, 256, 0, {5}},
};

class SpinvCases : public ::testing::TestWithParam<spinv_case> {};

TEST_P(SpinvCases, InverseOnTheCallersPatternEqualsTheDenseInverse) {
    const spinv_case& c = GetParam();
    const Mat<double> A = random_spd(N, 0.2, 21);
    install_dense_factor(
        A, factor_recipe{c.first_columns, c.panel_size, false, scrambled(), c.flagged});
    // This reference stays in use after the second install below, because both installs fill the
    // same module state.
    Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    ip(IP_LIMC) = c.limC;
    ip(IP_BLKSZ) = c.blksz;
    ip(IP_SPDOPT) = c.spdopt;
    csr m = full_pattern(A);
    ip(IP_NNZ) = static_cast<int64_t>(m.ja.size());
    int32_t status = -1;
    kelpo_spinv(N, m.ia, m.ja, m.a, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ip(IP_STATE), STAT_SPINV);
    const Mat<double> Z = dense_inverse(A, c.flagged);
    for (int i = 1; i <= N; ++i) {
        // k is a 1-based position, hence the k - 1 in the subscripts. Both triangles are compared,
        // since the pattern holds both.
        for (int k = m.ia[i - 1]; k < m.ia[i]; ++k) {
            EXPECT_NEAR(m.a[k - 1], Z(i, m.ja[k - 1]), 1e-12) << i << "," << m.ja[k - 1];
        }
    }
    // The 8-byte twin gives the same values.
    install_dense_factor(
        A, factor_recipe{c.first_columns, c.panel_size, false, scrambled(), c.flagged});
    // The first call replaced the factor by its inverse, so the twin starts from a new install
    // with the same path parameters.
    ip(IP_LIMC) = c.limC;
    ip(IP_BLKSZ) = c.blksz;
    ip(IP_SPDOPT) = c.spdopt;
    ip(IP_NNZ) = static_cast<int64_t>(m.ja.size());
    std::vector<int64_t> ia8(m.ia.begin(), m.ia.end());
    // Starting from -1 makes an element that the twin skips show up in the comparison.
    std::vector<double> a8(m.a.size(), -1);
    kelpo_spinv_ia8(N, ia8, m.ja, a8, status);
    ASSERT_EQ(status, 0);
    // Exact equality, with no tolerance: both entry points must yield identical values.
    EXPECT_EQ(a8, m.a);
}

INSTANTIATE_TEST_SUITE_P(Paths, SpinvCases, ::testing::ValuesIn(spinv_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every test of this fixture starts from a new factor whose 6-column root is cut into three panels
// of 2.
class SpinvChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        A = random_spd(N, 0.2, 21);
        install_dense_factor(A, factor_recipe{{1, 3, 4, 7, 9, 11}, 2, false, scrambled(), {}});
        m = full_pattern(A);
        kelpo_module().kelpo_int_params(IP_NNZ) = static_cast<int64_t>(m.ja.size());
    }
    Mat<double> A;
    csr m;
};

TEST_F(SpinvChecks, RefusalsLeaveTheFactorAtState30) {
    // Kept to show that none of the refused calls below changed a value of the factor.
    const Vec<double> factor = kelpo_module().factor.ELNZ;
    Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    int32_t status = -1;
    csr bad = m;
    bad.ja[3] = N + 1;  // a column outside the matrix
    kelpo_spinv(N, bad.ia, bad.ja, bad.a, status);
    EXPECT_EQ(status, kelpo_status::bad_input);
    // One equation fewer than the installed factor has.
    kelpo_spinv(N - 1, m.ia, m.ja, m.a, status);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    ip(IP_FACTOR_TYPE) = type_LL;
    kelpo_spinv(N, m.ia, m.ja, m.a, status);
    EXPECT_EQ(status, kelpo_status::bad_factor_type);
    // The type is put back before the final solve, which needs the factor as it was installed.
    ip(IP_FACTOR_TYPE) = type_LDL;
    EXPECT_EQ(ip(IP_STATE), STAT_NUMFAC);
    EXPECT_EQ(kelpo_module().factor.ELNZ, factor);
    // The factor is still good for a solve.
    std::vector<double> b(N, 1.0), x(N);
    kelpo_solve(b, x, status);
    EXPECT_EQ(status, 0);
}

TEST_F(SpinvChecks, SecondInversionAndSolveAfterItAreRefused) {
    int32_t status = -1;
    kelpo_spinv(N, m.ia, m.ja, m.a, status);
    ASSERT_EQ(status, 0);
    const Vec<double> inverse = kelpo_module().factor.ELNZ;
    {
        // The inner block limits the capture to the refused call, whose last argument asks for the
        // message.
        console_capture cap;
        kelpo_spinv(N, m.ia, m.ja, m.a, status, 3);
        EXPECT_EQ(cap.text(), "   ERR_STEP: status<STAT_ORD        40\n");
    }
    EXPECT_EQ(status, kelpo_status::invalid_step);
    // The refusal must come before any value is touched, or the finished inverse would be spoiled.
    EXPECT_EQ(kelpo_module().factor.ELNZ, inverse);
    std::vector<double> b(N, 1.0), x(N);
    kelpo_solve(b, x, status);
    EXPECT_EQ(status, kelpo_status::invalid_step);
}

TEST_F(SpinvChecks, ElementOutsideTheFactorsPatternIsASizeMismatch) {
    // A pattern that holds every pair: some pairs are not in the factor's pattern.
    csr dense;
    dense.ia.push_back(1);
    for (int i = 1; i <= N; ++i) {
        // The value -7 marks an element as not yet written.
        for (int j = 1; j <= N; ++j) dense.ja.push_back(j), dense.a.push_back(-7);
        dense.ia.push_back(static_cast<int32_t>(dense.ja.size()) + 1);
    }
    kelpo_module().kelpo_int_params(IP_NNZ) = N * N;
    int32_t status = -1;
    kelpo_spinv(N, dense.ia, dense.ja, dense.a, status);
    EXPECT_EQ(status, kelpo_status::size_mismatch);
    // The mismatch shows up only while elements are copied out, after the inversion is done, so
    // the state has already advanced.
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SPINV);
    // The elements before the missing one are written, it gets 0, the later ones are untouched.
    const auto first_untouched = std::find(dense.a.begin(), dense.a.end(), -7.0);
    // Were it the first element, nothing would have been copied; were it the end, no pair would
    // have stopped the copy.
    ASSERT_NE(first_untouched, dense.a.begin());
    ASSERT_NE(first_untouched, dense.a.end());
    EXPECT_EQ(*(first_untouched - 1), 0.0);
    EXPECT_TRUE(std::all_of(first_untouched, dense.a.end(), [](double v) { return v == -7.0; }));
}

TEST_F(SpinvChecks, StatisticsLinesAtLevelThree) {
    int32_t status = -1;
    console_capture cap;
    kelpo_spinv(N, m.ia, m.ja, m.a, status, -3);
    ASSERT_EQ(status, 0);
    const std::string& t = cap.text();
    // The widths here are 2, 1, 3, 2, 2 and 6, so the root gives the largest, 6.
    EXPECT_EQ(t.substr(0, 25), "   maxnd    =          6\n");
    EXPECT_NE(t.find("\nsize: full, panel-spd, panel-mem"), std::string::npos);
    EXPECT_NE(t.find("\n   limC     =       8192\n"), std::string::npos);
    EXPECT_NE(t.find("\nnthreads  =          0\n"), std::string::npos);
}

TEST(SpinvRoot, FailedRootInversionIsReported) {
    // An unflagged negative pivot in a dense root block of order 3 makes DPOTRI fail.
    const Mat<double> A = random_spd(3, 1.0, 4);
    // Panel size 4 exceeds the order 3, so the root is one column block and not a set of panels.
    install_dense_factor(A, factor_recipe{{1}, 4, false, {}, {}});
    sx2_factor& f = kelpo_module().factor;
    f.ELNZ(f.EXIDIAG(3)) = 0.0;
    // A diagonal pattern, one element per row, which is why the element count is 3.
    std::vector<int32_t> ia = {1, 2, 3, 4}, ja = {1, 2, 3};
    std::vector<double> a(3);
    kelpo_module().kelpo_int_params(IP_NNZ) = 3;
    int32_t status = -1;
    kelpo_spinv(3, ia, ja, a, status);
    EXPECT_EQ(status, kelpo_status::spinv_trouble);
}

}  // namespace
}  // namespace quarnel
