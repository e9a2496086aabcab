// The package's 8-byte entry gives the answers of the 4-byte one on the supernodal solver,
// refuses short right-hand sides and runs only with the supernodal solver.
#include <gtest/gtest.h>

#include <cstring>

#include "base/listout.h"
#include "kelpopak_stand_ins.h"
#include "solve_fixtures.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"
#include "sparsepack/tornixer4_ia8.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Sends one matrix and right-hand side through the entries with 4-byte and 8-byte row pointers and
// expects identical results, then checks the refusal messages and the layout of the dump file. The
// fixture clears the state of both entries and of the solver around each test and turns use_kelpo
// on. Within a test the calls share that state, so the 4-byte half must be reset before the 8-byte
// half begins.
constexpr int N = 14;

// P is the type of both the row pointers and the entry count. Each row starts at its diagonal, as
// j runs from i, and the entries are gathered in vectors first because their number is known only
// after the scan.
template <class P>
sparse_ija_form<P> upper(const Mat<double>& A) {
    sparse_ija_form<P> m;
    m.n = N;
    std::vector<P> ia{1};
    std::vector<int32_t> ja;
    std::vector<double> a;
    for (int i = 1; i <= N; ++i) {
        for (int j = i; j <= N; ++j) {
            if (A(i, j) != 0) ja.push_back(j), a.push_back(A(i, j));
        }
        ia.push_back(static_cast<P>(ja.size()) + 1);
    }
    m.nel = static_cast<P>(ja.size());
    m.ia = Vec<P>(N + 1);
    m.ja = Vec<int32_t>(m.nel);
    m.a = Vec<double>(m.nel);
    std::copy(ia.begin(), ia.end(), m.ia.data());
    std::copy(ja.begin(), ja.end(), m.ja.data());
    std::copy(a.begin(), a.end(), m.a.data());
    return m;
}

// Resets on both sides keep the package flag, the factors and the installed steps from reaching
// other tests.
class Entry8 : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_tornixe_state();
        reset_tornixe_ia8_state();
        reset_kelpo_module();
        testing::install_stand_in_steps(kelpopak_steps());
        testing::install_stand_in_steps(kelpopak_steps_ia8());
        tornixe().use_kelpo = true;
    }
    void TearDown() override {
        testing::remove_stand_in_steps(kelpopak_steps());
        testing::remove_stand_in_steps(kelpopak_steps_ia8());
        reset_tornixe_state();
        reset_tornixe_ia8_state();
        reset_kelpo_module();
    }
};

TEST_F(Entry8, SameAnswersAsTheFourByteEntry) {
    const Mat<double> A = testing::random_spd(N, 0.25, 41);
    std::vector<double> b(N);
    for (int i = 0; i < N; ++i) b[i] = 0.5 * i - 2;
    std::vector<double> x4(N), x8(N), y4(N), y8(N);
    double ld4 = 0, ld8 = 0;
    sparse_ija A4 = upper<int32_t>(A);
    // No factorize call comes first, so the solve has to bring about the ordering and
    // factorisation itself.
    TORNIXER4("solve", A4,
              {.RS8 = strided_ref<const double>(b.data(), 1, N),
               .SOL8 = strided_ref<double>(x4.data(), 1, N)});
    TORNIXER4("mninverse", A4,
              {.RS8 = strided_ref<const double>(b.data(), 1, N),
               .SOL8 = strided_ref<double>(y4.data(), 1, N)});
    TORNIXER4("ldet", A4, {.DET = &ld4});
    // The inverse comes last because it overwrites A4.a, which is compared with A8.a further down.
    TORNIXER4("inverse", A4);
    TORNIXER4("reset", A4);
    // Clears the solver too, so the 8-byte calls must build their own factor.
    reset_kelpo_module();

    sparse_ija8 A8 = upper<int64_t>(A);
    TORNIXER4_IA8_MULTI("solve", A8, strided_ref<const double>(b.data(), 1, N),
                        strided_ref<double>(x8.data(), 1, N));
    TORNIXER4_IA8("mninverse", A8,
                  {.RS8 = strided_ref<const double>(b.data(), 1, N),
                   .SOL8 = strided_ref<double>(y8.data(), 1, N)});
    TORNIXER4_IA8("ldet", A8, {.DET = &ld8});
    TORNIXER4_IA8("inverse", A8);
    // Equality is exact: the pointer width may change the indexing but not the arithmetic.
    EXPECT_EQ(x8, x4);
    EXPECT_EQ(y8, y4);
    EXPECT_EQ(ld8, ld4);
    for (int k = 1; k <= A8.a.size(); ++k) EXPECT_EQ(A8.a(k), A4.a(k));
    EXPECT_TRUE(A8.inverted);
    const std::vector<double> want = testing::dense_solve(A, b);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x8[i], want[i], 1e-11);
}

TEST_F(Entry8, RefusalsStopWithTheirMessages) {
    const Mat<double> A = testing::random_spd(N, 0.25, 41);
    sparse_ija8 A8 = upper<int64_t>(A);
    // 13 elements for an order of 14, one short, while the solution has its full length.
    std::vector<double> shortb(N - 1, 1.0), x(N);
    auto r = testing::run_captured([&] {
        TORNIXER4_IA8("solve", A8,
                      {.RS8 = strided_ref<const double>(shortb.data(), 1, N - 1),
                       .SOL8 = strided_ref<double>(x.data(), 1, N)});
    });
    EXPECT_TRUE(r.stopped);
    // The expected line goes through list_text as well, so the spacing around the numbers is not
    // spelled out here.
    EXPECT_EQ(r.output, list_text("TORNIXE_IA8: the right-hand side holds", int64_t{N - 1},
                                  " elements;", int32_t{N}, " needed") +
                            "\n");
    r = testing::run_captured([&] { TORNIXER4_IA8("solve", A8); });
    EXPECT_EQ(r.output, " TORNIXE_IA8: optional parameter SOL or RS missing\n");
    // The flag is read at the call, so switching it off in mid-test is enough to have the next
    // task refused.
    tornixe().use_kelpo = false;
    r = testing::run_captured([&] { TORNIXER4_IA8("factorize", A8); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " TORNIXE_IA8: IJA8 is supported only in KELPO. Switch from TORNIX to KELPO.\n");
}

TEST_F(Entry8, DumpWithoutRightHandSide) {
    // The dump lands in the working directory under a fixed name, so the test moves to a scratch
    // folder first.
    testing::scoped_directory here(testing::scratch_folder("kelpopak_entry8"));
    const Mat<double> A = testing::random_spd(N, 0.25, 41);
    sparse_ija8 A8 = upper<int64_t>(A);
    TORNIXER4_IA8("dump", A8);
    const std::string bytes = testing::read_file("xx_ija8.bin");
    const int64_t nel = A8.nel;
    // Five records, each with its two 4-byte markers.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()),
              (4 + 8) + (28 + 8) + (8 * (N + 1) + 8) + (4 * nel + 8) + (8 * nel + 8));
    EXPECT_EQ(bytes.substr(4, 4), "ija8");
    int32_t code = -1;
    // The offset is 40: 12 bytes for the whole first record, 4 for the opening marker of the
    // second and 24 for the fields before the code. The bytes are copied because the string gives
    // no alignment for an int32_t at that place.
    std::memcpy(&code, bytes.data() + 12 + 4 + 24, 4);  // after the marker, n, nel, 4, 8, 8
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel
