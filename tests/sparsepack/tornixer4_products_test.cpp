// Products with the factor through the package's entry: the permutation codes, identities
// between the products and the solve, the block product, and products from 8 threads at once.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/listout.h"
#include "base/runtime.h"
#include "sparse/exported_factor_solve.h"
#include "sparsepack/package_fixture.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixe_worker.h"

namespace quarnel::testing {
namespace {

int omp_team_size() { return omp_get_num_threads(); }

struct FactorisedPackage : PackageTest {
    mme_builder b = random_mme(4, 90, 21);
    sparse_ija A;
    Vec<int32_t> perm, iperm;  // factor position -> equation, and back
    sparse_ija F;              // the exported factor

    void SetUp() override {
        PackageTest::SetUp();
        A = to_ija(b.matrix(8));
        perm = Vec<int32_t>(A.n);
        iperm = Vec<int32_t>(A.n);
        TORNIXER4("factorization", A);
        TORNIXER4("perm", A, {.PERM = perm});
        TORNIXER4("export", A, {.factija = &F});
        for (int32_t k = 1; k <= A.n; ++k) iperm(perm(k)) = k;
    }
    Vec<double> random_vector(unsigned seed) const {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        Vec<double> v(A.n);
        for (double& x : v) x = u(rng);
        return v;
    }
    Vec<double> product(const char* task, const Vec<double>& b, std::optional<int32_t> pre = {},
                        std::optional<int32_t> post = {}) {
        Vec<double> out(A.n, 0.0);
        TORNIXER4(task, A, {.RS8 = b, .SOL8 = out, .pre_perm = pre, .post_perm = post});
        return out;
    }
    // G y for y in factor order, by the forward half-solve of the exported factor.
    Vec<double> half_solve(Vec<double> y) const {
        FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), y, 1);
        return y;
    }
    Vec<double> to_factor_order(const Vec<double>& v) const {
        Vec<double> y(A.n);
        for (int32_t k = 1; k <= A.n; ++k) y(k) = v(perm(k));
        return y;
    }
    Vec<double> to_caller_order(const Vec<double>& y) const {
        Vec<double> v(A.n);
        for (int32_t k = 1; k <= A.n; ++k) v(perm(k)) = y(k);
        return v;
    }
};

TEST_F(FactorisedPackage, PermutationCodesAndTheirFlags) {
    const Vec<double> v = random_vector(1);
    const Vec<double> y = to_factor_order(v);
    const Vec<double> Gy = half_solve(y);
    const double tol = 1e-12 * max_abs(Gy);
    // Code 98 (neither permutation) works in factor order; 95 permutes both ways.
    EXPECT_LE(max_abs_diff(product("mninverse", y, 0, 0), Gy), tol);
    EXPECT_LE(max_abs_diff(product("mni", v), to_caller_order(Gy)), tol);
    EXPECT_LE(max_abs_diff(product("mni", v, 1, 0), Gy), tol) << "96: pre only";
    EXPECT_LE(max_abs_diff(product("mni", y, 0, 1), to_caller_order(Gy)), tol) << "97";
    // The lowest bit decides: 2 is false, 3 and -1 are true.
    EXPECT_TRUE(product("mni", y, 2, 2) == product("mni", y, 0, 0));
    EXPECT_TRUE(product("mni", v, 3, -1) == product("mni", v));
}

TEST_F(FactorisedPackage, ProductsAgreeWithTheSolve) {
    const Vec<double> v = random_vector(2);
    const Vec<double> x = product("solve", v);
    const Vec<double> g = product("mni", v);
    const double tol = 1e-11 * max_abs(x);
    EXPECT_LE(max_abs_diff(product("m_inv_fact_t", g), x), tol) << "G' G = A^-1";
    EXPECT_LE(max_abs_diff(product("mti", g), x), tol);
    EXPECT_LE(max_abs_diff(product("m_fact", g), v), 1e-12 * max_abs(v)) << "F G = I";
    // The solve and the product with the factor take no permutation flags.
    EXPECT_TRUE(product("solve", v, 0, 0) == x);
    EXPECT_TRUE(product("m_f", g, 0, 2) == product("m_f", g));
    // Zeros give zeros.
    const Vec<double> zero(A.n, 0.0);
    for (const char* t : {"solve", "mni", "m_i", "m_f"}) {
        EXPECT_TRUE(product(t, zero, 0, 1) == zero) << t;
    }
}

// Elements of the inverse asked by columns, by solves along the elimination tree: the very
// numbers a whole solve with e_c gives at the rows asked (a column with no row among them); on
// the supernodal road the package says it has no such solves and writes nothing.
TEST_F(FactorisedPackage, InverseElementsAreTheSolvesNumbersAtTheRowsAsked) {
    const std::vector<int32_t> columns = {A.n, 1, A.n / 2, 7};
    std::vector<int32_t> rows;
    std::vector<size_t> first{0};
    std::mt19937 rng(5);
    for (size_t k = 0; k < columns.size(); ++k) {
        if (k != 3) {
            rows.push_back(columns[k]);
            for (int r = 0; r < 6; ++r) rows.push_back(1 + static_cast<int32_t>(rng() % A.n));
        }
        first.push_back(rows.size());
    }
    std::vector<double> values;
    ASSERT_TRUE(TORNIXE_INVERSE_ELEMENTS(A, columns, first, rows, values));
    ASSERT_EQ(values.size(), rows.size());
    for (size_t k = 0; k < columns.size(); ++k) {
        Vec<double> e(A.n, 0.0);
        e(columns[k]) = 1.0;
        const Vec<double> x = product("solve", e);
        for (size_t j = first[k]; j < first[k + 1]; ++j) {
            EXPECT_EQ(std::memcmp(&values[j], &x(rows[j]), sizeof(double)), 0)
                << "column " << columns[k] << ", row " << rows[j] << ": " << values[j] << " "
                << x(rows[j]);
        }
    }
    tornixe().use_kelpo = true;
    std::vector<double> untouched = {3.0};
    EXPECT_FALSE(TORNIXE_INVERSE_ELEMENTS(A, columns, first, rows, untouched));
    EXPECT_EQ(untouched, std::vector<double>{3.0});
    tornixe().use_kelpo = false;
}

// What the path solves add to the package's work vector is known before they run, from counts:
// nothing for a column of one row (the vector that the factorisation left is long enough), the
// grown vector for a column of as many rows (repeated) as the vector held has positions, nothing
// for it a second time, the grown vector again for 20 such columns (solved in groups), each
// with the groups' vectors held beside it, and nothing where the package has no path solves.
TEST_F(FactorisedPackage, InverseElementsGrowTheWorkVectorByTheBytesForetold) {
    bool grew = false;
    const int32_t held = tornixe().work_size;
    const std::pair<size_t, int32_t> asks[] = {{1, 1}, {1, held}, {1, held}, {20, held}};
    for (const auto& [ncol, widest] : asks) {
        SCOPED_TRACE(std::to_string(ncol) + " columns of " + std::to_string(widest) + " rows");
        const double foretold = tornixe_inverse_elements_growth(A, ncol, widest);
        const size_t before = tornixe().work.size();
        std::vector<int32_t> columns, rows;
        std::vector<size_t> first{0};
        for (size_t k = 0; k < ncol; ++k) {
            columns.push_back(1 + static_cast<int32_t>((A.n / 2 + k) % A.n));
            for (int32_t r = 0; r < widest; ++r) rows.push_back(1 + (r + int32_t(k)) % A.n);
            first.push_back(rows.size());
        }
        std::vector<double> values;
        ASSERT_TRUE(TORNIXE_INVERSE_ELEMENTS(A, columns, first, rows, values));
        const size_t after = tornixe().work.size();
        // The groups' vectors, n reals a column of a group, beside any growth.
        const double vectors =
            static_cast<double>(sizeof(double)) * A.n * tornixe_path_group_size(A.n, ncol);
        EXPECT_EQ(foretold - vectors,
                  after == before ? 0.0 : static_cast<double>(sizeof(uint64_t) * after));
        grew = grew || after != before;
    }
    EXPECT_TRUE(grew);
    tornixe().use_kelpo = true;
    EXPECT_EQ(tornixe_inverse_elements_growth(A, 40, 10 * A.n), 0.0);
    tornixe().use_kelpo = false;
}

TEST_F(FactorisedPackage, BlockProductLikeTheSingleOne) {
    const int32_t k = 3;
    Mat<double> B(k, A.n), R(k, A.n, 0.0);
    for (int32_t r = 1; r <= k; ++r) {
        const Vec<double> v = random_vector(10 + static_cast<unsigned>(r));
        for (int32_t i = 1; i <= A.n; ++i) B(r, i) = v(i);
    }
    for (int32_t pre : {0, 1}) {
        for (int32_t post : {0, 1}) {
            const stop_result out = run_captured([&] {
                TORNIXER4("xni", A,
                          {.msg_level = 2,
                           .pre_perm = pre,
                           .post_perm = post,
                           .nrhs = k,
                           .MRS8 = B.ref(),
                           .MSOL8 = R.ref()});
            });
            const int32_t code = 115 + (pre ? 0 : 2) + (post ? 0 : 1);
            std::string lines = list_text("TORNIXE_KELPO: tornix opcode=", code) + "\n" +
                                list_text(k, 1) + "\n" + list_text(pre ? "xperm" : "xnoperm") +
                                "\n";
            if (!post) lines += list_text("xnoperm") + "\n";
            EXPECT_EQ(out.output, lines);
            for (int32_t r = 1; r <= k; ++r) {
                Vec<double> v(A.n);
                for (int32_t i = 1; i <= A.n; ++i) v(i) = B(r, i);
                const Vec<double> one = product("mni", v, pre, post);
                for (int32_t i = 1; i <= A.n; ++i) ASSERT_NEAR(R(r, i), one(i), 1e-13) << r;
            }
        }
    }
    // A sweep that starts past the last equation changes nothing (both permutations on).
    const stop_result quiet = run_captured([&] {
        TORNIXER4(
            "xni", A,
            {.msg_level = 1, .nrhs = k, .MRS8 = B.ref(), .MSOL8 = R.ref(), .start_pos = A.n + 1});
    });
    EXPECT_EQ(quiet.output, list_text(k, A.n + 1) + "\n" + list_text("xperm") + "\n");
    EXPECT_TRUE(R == B);
}

// A sweep from equation `start` of the factor's order: the equations before it keep the
// values they had after the pre-permutation, the others are those of the single-vector product
// of the vector whose leading start - 1 equations (in the factor's order) are zero.
TEST_F(FactorisedPackage, BlockProductFromAStartPosition) {
    const int32_t k = 2, start = A.n / 2 + 3;
    Mat<double> B(k, A.n), R(k, A.n, 0.0);
    for (int32_t r = 1; r <= k; ++r) {
        const Vec<double> v = random_vector(30 + static_cast<unsigned>(r));
        for (int32_t i = 1; i <= A.n; ++i) B(r, i) = v(i);
    }
    for (int32_t pre : {0, 1}) {
        for (int32_t post : {0, 1}) {
            SCOPED_TRACE(std::to_string(pre) + std::to_string(post));
            run_captured([&] {
                TORNIXER4("xni", A,
                          {.pre_perm = pre,
                           .post_perm = post,
                           .nrhs = k,
                           .MRS8 = B.ref(),
                           .MSOL8 = R.ref(),
                           .start_pos = start});
            });
            for (int32_t r = 1; r <= k; ++r) {
                Vec<double> v(A.n), got(A.n);
                for (int32_t i = 1; i <= A.n; ++i) v(i) = B(r, i), got(i) = R(r, i);
                const Vec<double> f = pre ? to_factor_order(v) : v;
                Vec<double> lead(A.n, 0.0), tail = f;
                for (int32_t i = 1; i < start; ++i) lead(i) = f(i), tail(i) = 0.0;
                const Vec<double> g = product("mni", tail, 0, 0);
                if (post) got = to_factor_order(got);
                for (int32_t i = 1; i < start; ++i) ASSERT_EQ(got(i), lead(i)) << r << " " << i;
                for (int32_t i = start; i <= A.n; ++i) {
                    ASSERT_NEAR(got(i), g(i), 1e-13) << r << " " << i;
                }
            }
        }
    }
}

TEST_F(FactorisedPackage, ProductsFromEightThreadsMatchOneThread) {
    // Larger equations, so that the calls overlap for long.
    TORNIXER4("reset", A);
    b = random_mme(10, 1500, 5);
    A = to_ija(b.matrix(2));
    TORNIXER4("factorize", A);
    const int m = 64;
    std::vector<Vec<double>> in, serial_n, serial_p, serial_x;
    for (int j = 0; j < m; ++j) in.push_back(random_vector(100 + static_cast<unsigned>(j)));
    for (int j = 0; j < m; ++j) {
        serial_n.push_back(product("mninverse", in[j], 0, 0));
        serial_p.push_back(product("mninverse", in[j]));
    }
    Mat<double> B(2, A.n), R(2, A.n);
    run_captured([&] {
        for (int j = 0; j < m; ++j) {
            for (int32_t i = 1; i <= A.n; ++i) B(1, i) = in[j](i), B(2, i) = -in[j](i);
            TORNIXER4("xni", A, {.nrhs = 2, .MRS8 = B.ref(), .MSOL8 = R.ref()});
            Vec<double> first(A.n);
            for (int32_t i = 1; i <= A.n; ++i) first(i) = R(1, i);
            serial_x.push_back(first);
        }
    });
    std::vector<Vec<double>> par_n(m, Vec<double>(A.n)), par_p(m, Vec<double>(A.n)),
        par_x(m, Vec<double>(A.n));
    omp_set_threads(8);
    int team = 0;
    const stop_result out = run_captured([&] {
#pragma omp parallel for schedule(dynamic)
        for (int j = 0; j < m; ++j) {
            if (j == 0) team = omp_team_size();
            TORNIXER4("mninverse", A,
                      {.RS8 = in[j], .SOL8 = par_n[j], .pre_perm = 0, .post_perm = 0});
            TORNIXER4("mninverse", A, {.RS8 = in[j], .SOL8 = par_p[j]});
            Mat<double> Bj(2, A.n), Rj(2, A.n);
            for (int32_t i = 1; i <= A.n; ++i) Bj(1, i) = in[j](i), Bj(2, i) = -in[j](i);
            TORNIXER4("xni", A, {.nrhs = 2, .MRS8 = Bj.ref(), .MSOL8 = Rj.ref()});
            for (int32_t i = 1; i <= A.n; ++i) par_x[j](i) = Rj(1, i);
        }
    });
    omp_set_threads(1);
    EXPECT_EQ(team, 8);
    for (int j = 0; j < m; ++j) {
        EXPECT_TRUE(par_n[j] == serial_n[j]) << j;
        EXPECT_TRUE(par_p[j] == serial_p[j]) << j;
        EXPECT_TRUE(par_x[j] == serial_x[j]) << j;
    }
    // Each block product's two lines stay together.
    const std::string pair = list_text(2, 1) + "\n" + list_text("xperm") + "\n";
    std::string expected;
    for (int j = 0; j < m; ++j) expected += pair;
    EXPECT_EQ(out.output, expected);
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);
}

}  // namespace
}  // namespace quarnel::testing
