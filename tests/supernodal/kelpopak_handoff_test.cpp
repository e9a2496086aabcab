// The sparse package's tasks handed to the supernodal solver when use_kelpo is set: the same
// solutions and products as the package's own core on the same left-hand side.
#include <gtest/gtest.h>

#include <memory>

#include "base/console.h"
#include "base/listout.h"
#include "kelpopak_stand_ins.h"
#include "solve_fixtures.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

constexpr int N = 14;

// The upper triangle of A as the package holds it.
sparse_ija upper_ija(const Mat<double>& A) {
    std::vector<int32_t> ia{1}, ja;
    std::vector<double> a;
    for (int i = 1; i <= N; ++i) {
        for (int j = i; j <= N; ++j) {
            if (A(i, j) != 0) ja.push_back(j), a.push_back(A(i, j));
        }
        ia.push_back(static_cast<int32_t>(ja.size()) + 1);
    }
    sparse_ija m;
    m.n = N;
    m.nel = static_cast<int32_t>(ja.size());
    m.ia = Vec<int32_t>(N + 1);
    m.ja = Vec<int32_t>(m.nel);
    m.a = Vec<double>(m.nel);
    std::copy(ia.begin(), ia.end(), m.ia.data());
    std::copy(ja.begin(), ja.end(), m.ja.data());
    std::copy(a.begin(), a.end(), m.a.data());
    return m;
}

class Handoff : public ::testing::Test {
  protected:
    void SetUp() override {
        // The package's core writes its ordering file in the working directory.
        here = std::make_unique<testing::scoped_directory>(testing::scratch_folder("handoff"));
        reset_tornixe_state();
        reset_kelpo_module();
        testing::install_stand_in_steps(kelpopak_steps());
    }
    void TearDown() override {
        testing::remove_stand_in_steps(kelpopak_steps());
        reset_tornixe_state();
        reset_kelpo_module();
        here.reset();
    }
    std::unique_ptr<testing::scoped_directory> here;
    // The solution of A x = b on one back-end.
    std::vector<double> solve(bool kelpo, const Mat<double>& A, std::vector<double> b,
                              const char* task = "solve") {
        tornixe().use_kelpo = kelpo;
        sparse_ija m = upper_ija(A);
        std::vector<double> x(N, 0.0);
        TORNIXER4("factorize", m);
        TORNIXER4(task, m,
                  {.RS8 = strided_ref<const double>(b.data(), 1, N),
                   .SOL8 = strided_ref<double>(x.data(), 1, N)});
        TORNIXER4("reset", m);
        return x;
    }
};

TEST_F(Handoff, SolveMatchesThePackagesCore) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    std::vector<double> b(N);
    for (int i = 0; i < N; ++i) b[i] = 1.0 + 0.5 * i;
    const std::vector<double> core = solve(false, A, b);
    const std::vector<double> kelpo = solve(true, A, b);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(kelpo[i], core[i], 1e-8 * std::abs(core[i])) << i;
    const std::vector<double> dense = testing::dense_solve(A, b);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(kelpo[i], dense[i], 1e-11);
}

TEST_F(Handoff, ProductsThroughThePackageComposeToTheSolve) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    std::vector<double> b(N);
    for (int i = 0; i < N; ++i) b[i] = (i % 3) - 1.0;
    tornixe().use_kelpo = true;
    sparse_ija m = upper_ija(A);
    std::vector<double> y(N), z(N);
    TORNIXER4("factorize", m);
    TORNIXER4("mni", m,
              {.RS8 = strided_ref<const double>(b.data(), 1, N),
               .SOL8 = strided_ref<double>(y.data(), 1, N)});
    TORNIXER4("m_i", m,
              {.RS8 = strided_ref<const double>(y.data(), 1, N),
               .SOL8 = strided_ref<double>(z.data(), 1, N)});
    const std::vector<double> dense = testing::dense_solve(A, b);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(z[i], dense[i], 1e-11);
    // Several vectors at once, one per row: each row as the single-vector product.
    Mat<double> B(2, N), X(2, N, 0.0);
    for (int j = 1; j <= N; ++j) B(1, j) = b[j - 1], B(2, j) = 2.0 * b[j - 1];
    TORNIXER4("xni", m,
              {.nrhs = 2, .MRS8 = MatRef<const double>{B.data(), 2, N, 2}, .MSOL8 = X.ref()});
    for (int j = 1; j <= N; ++j) {
        EXPECT_NEAR(X(1, j), y[j - 1], 1e-12);
        EXPECT_NEAR(X(2, j), 2.0 * y[j - 1], 1e-12);
    }
}

// Every permutation setting of the products on both roads against the plain product (both
// permutations) moved between the caller's order and the factor's: without the
// pre-permutation the input is taken in the factor's order, without the post-permutation the
// result stays in it. The block product on the solver prints its opcode line at level 2.
TEST_F(Handoff, PermutationFlagsOfTheProductsOnBothRoads) {
    const Mat<double> A = testing::random_spd(N, 0.25, 33);
    std::vector<double> b(N);
    for (int i = 0; i < N; ++i) b[i] = std::sin(1.0 + i);
    for (const bool kelpo : {false, true}) {
        SCOPED_TRACE(kelpo ? "solver" : "core");
        reset_tornixe_state();
        reset_kelpo_module();
        tornixe().use_kelpo = kelpo;
        sparse_ija m = upper_ija(A);
        TORNIXER4("factorize", m);
        std::vector<int32_t> perm(N);
        TORNIXER4("perm", m, {.PERM = strided_ref<int32_t>(perm.data(), 1, N)});
        // Not the identity, or the flags could not be told apart.
        bool moved = false;
        for (int k = 1; k <= N; ++k) moved = moved || perm[k - 1] != k;
        ASSERT_TRUE(moved);
        auto to_factor = [&](const std::vector<double>& v) {
            std::vector<double> y(N);
            for (int k = 1; k <= N; ++k) y[k - 1] = v[perm[k - 1] - 1];
            return y;
        };
        auto run = [&](const char* task, const std::vector<double>& in, int32_t pre, int32_t post) {
            std::vector<double> out(N, 0.0);
            TORNIXER4(task, m,
                      {.RS8 = strided_ref<const double>(in.data(), 1, N),
                       .SOL8 = strided_ref<double>(out.data(), 1, N),
                       .pre_perm = pre,
                       .post_perm = post});
            return out;
        };
        for (const char* task : {"mni", "mti"}) {
            SCOPED_TRACE(task);
            const std::vector<double> plain = run(task, b, 1, 1);
            // The plain product itself: G b or G' b through a dense LDL' would restate the
            // solver; its composition to the solve is checked above.
            for (int32_t pre : {0, 1}) {
                for (int32_t post : {0, 1}) {
                    const std::vector<double> got = run(task, pre ? b : to_factor(b), pre, post);
                    const std::vector<double> want = post ? plain : to_factor(plain);
                    for (int i = 0; i < N; ++i) {
                        EXPECT_NEAR(got[i], want[i], 1e-13) << pre << post << " " << i + 1;
                    }
                }
            }
        }
        // The block product with the same flags, its opcode line at level 2 and none at 1.
        const std::vector<double> plain = run("mni", b, 1, 1);
        for (int32_t pre : {0, 1}) {
            for (int32_t post : {0, 1}) {
                const std::vector<double> in = pre ? b : to_factor(b);
                const std::vector<double> want = post ? plain : to_factor(plain);
                Mat<double> B(1, N), X(1, N, 0.0);
                for (int j = 1; j <= N; ++j) B(1, j) = in[j - 1];
                for (const int32_t level : {1, 2}) {
                    const auto out = testing::run_captured([&] {
                        TORNIXER4("xni", m,
                                  {.msg_level = level,
                                   .pre_perm = pre,
                                   .post_perm = post,
                                   .nrhs = 1,
                                   .MRS8 = MatRef<const double>{B.data(), 1, N, 1},
                                   .MSOL8 = X.ref()});
                    });
                    ASSERT_FALSE(out.stopped) << out.output;
                    for (int j = 1; j <= N; ++j) {
                        EXPECT_NEAR(X(1, j), want[j - 1], 1e-13) << pre << post << " " << j;
                    }
                    if (!kelpo) continue;  // the core's own lines are checked with the core
                    // The package's thread line comes first; the opcode line only at level 2.
                    const int32_t code = 115 + (pre ? 0 : 2) + (post ? 0 : 1);
                    const std::string opcode =
                        list_text("TORNIXE_KELPO: kelpo opcode=", code) + "\n";
                    const size_t at = out.output.find(" TORNIXE_KELPO:");
                    if (level >= 2) {
                        EXPECT_EQ(at == std::string::npos ? "" : out.output.substr(at), opcode);
                    } else {
                        EXPECT_EQ(at, std::string::npos) << out.output;
                    }
                }
            }
        }
        TORNIXER4("reset", m);
    }
}

TEST_F(Handoff, LogDeterminantAndInverseMatchThePackagesCore) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    double ldet[2] = {0, 0};
    int32_t rank[2] = {0, 0};
    Mat<double> inverse[2] = {Mat<double>(N, N, 0.0), Mat<double>(N, N, 0.0)};
    for (int kelpo = 0; kelpo <= 1; ++kelpo) {
        reset_kelpo_module();
        tornixe().use_kelpo = kelpo == 1;
        sparse_ija m = upper_ija(A);
        TORNIXER4("ldet", m, {.DET = &ldet[kelpo], .rank = &rank[kelpo]});
        TORNIXER4("inverse", m);
        // The package's core may reorder the entries within a row: compare by position.
        for (int i = 1; i <= N; ++i) {
            for (int k = m.ia(i); k < m.ia(i + 1); ++k) inverse[kelpo](i, m.ja(k)) = m.a(k);
        }
        TORNIXER4("reset", m);
    }
    EXPECT_NEAR(ldet[1], ldet[0], 1e-8 * std::abs(ldet[0]));
    EXPECT_EQ(rank[1], N);
    EXPECT_EQ(rank[0], N);
    const Mat<double> Z = testing::dense_inverse(A);
    for (int i = 1; i <= N; ++i) {
        for (int j = i; j <= N; ++j) {
            EXPECT_NEAR(inverse[1](i, j), inverse[0](i, j), 1e-8 * std::abs(inverse[0](i, j)));
            if (A(i, j) != 0) {
                EXPECT_NEAR(inverse[1](i, j), Z(i, j), 1e-12);
            }
        }
    }
}

TEST_F(Handoff, PermutationAndStatisticsFromTheSolver) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    tornixe().use_kelpo = true;
    sparse_ija m = upper_ija(A);
    TORNIXER4("factorize", m);
    std::vector<int32_t> perm(N, 0);
    TORNIXER4("perm", m, {.PERM = strided_ref<int32_t>(perm.data(), 1, N)});
    const sx2_factor& f = kelpo_module().factor;
    for (int k = 1; k <= N; ++k) EXPECT_EQ(perm[k - 1], f.perm(k));
    console_capture cap;
    TORNIXER4("stat", m);
    EXPECT_NE(cap.text().find(" Supernodes (SNs):"), std::string::npos);
}

TEST_F(Handoff, ExportedFactorSolvesLikeTheSolver) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    tornixe().use_kelpo = true;
    sparse_ija m = upper_ija(A), F;
    TORNIXER4("factorize", m);
    TORNIXER4("export", m, {.factija = &F});
    ASSERT_EQ(F.n, N);
    // Row i of the export is column i of L in factor order, the pivot first: L D L' = P A P'.
    const sx2_factor& f = kelpo_module().factor;
    Mat<double> L(N, N, 0.0);
    Vec<double> D(N);
    for (int i = 1; i <= N; ++i) {
        D(i) = F.a(F.ia(i));
        L(i, i) = 1;
        for (int k = F.ia(i) + 1; k < F.ia(i + 1); ++k) L(F.ja(k), i) = F.a(k);
    }
    for (int i = 1; i <= N; ++i) {
        for (int j = 1; j <= i; ++j) {
            double s = 0;
            for (int k = 1; k <= j; ++k) s += L(i, k) * D(k) * L(j, k);
            EXPECT_NEAR(s, A(f.perm(i), f.perm(j)), 1e-12) << i << "," << j;
        }
    }
}

TEST_F(Handoff, ImportedPermutationIsTheFactorsOrdering) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    tornixe().use_kelpo = true;
    sparse_ija m = upper_ija(A);
    std::vector<int32_t> given(N), back(N, 0);
    for (int k = 1; k <= N; ++k) given[k - 1] = (k * 3) % N + 1;  // 3 and 14 coprime
    TORNIXER4("inperm", m, {.PERM = strided_ref<int32_t>(given.data(), 1, N)});
    std::vector<double> b(N, 1.0), x(N);
    TORNIXER4("solve", m,
              {.RS8 = strided_ref<const double>(b.data(), 1, N),
               .SOL8 = strided_ref<double>(x.data(), 1, N)});
    TORNIXER4("perm", m, {.PERM = strided_ref<int32_t>(back.data(), 1, N)});
    EXPECT_EQ(back, given);
    const std::vector<double> want = testing::dense_solve(A, b);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], want[i], 1e-11);
}

class KeptHandoff : public Handoff, public ::testing::WithParamInterface<const char*> {};

TEST_P(KeptHandoff, KeptFactorisationIsRestored) {
    const Mat<double> A = testing::random_spd(N, 0.25, 31);
    const Mat<double> B = testing::random_spd(N, 0.25, 32);
    tornixe().use_kelpo = true;
    sparse_ija a = upper_ija(A), b = upper_ija(B);
    std::vector<double> rhs(N, 1.0), x(N);
    TORNIXER4("factorize", a);
    const std::string kind = GetParam();  // in memory or on the package's file
    TORNIXER4("s" + kind, a);
    TORNIXER4("factorize", b);  // another matrix of the same order
    TORNIXER4("l" + kind, a);
    TORNIXER4("solve", a,
              {.RS8 = strided_ref<const double>(rhs.data(), 1, N),
               .SOL8 = strided_ref<double>(x.data(), 1, N)});
    const std::vector<double> want = testing::dense_solve(A, rhs);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], want[i], 1e-11);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeptHandoff, ::testing::Values("mem", "fil"));

}  // namespace
}  // namespace quarnel
