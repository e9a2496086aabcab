// Solves and products with the sparse core's factor: unit-vector solves, consistent singular
// systems, path solves along the elimination tree, products with C = L D^(1/2) and its
// inverse for one vector and for blocks, and concurrent calls with private vectors.
#include "sparsepack/tornix_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sparsepack/dense_reference.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_session.h"

namespace quarnel::testing {
namespace {

// A factorised matrix held by a session, with views of its factor.
struct factored {
    ija_matrix M;
    core_session s;
    tornix_layout L;
    explicit factored(ija_matrix m) : M(std::move(m)), s(M) {
        reset_tornix_core();
        s.M = &M;
        EXPECT_EQ(s.factorise().error_flag, 0);
        const auto& r = tornix_core().record;
        L = tornix_compute_layout(M.n, M.nza(), r.get_int(slot_maxsub), r.get_int(slot_maxlnz));
    }
    const int32_t* I(int64_t pos) const { return s.work.data() + pos - 1; }
    const double* R(int64_t pos) const {
        return reinterpret_cast<const double*>(s.work.data() + pos - 1);
    }
    std::vector<int32_t> perm() const { return {I(L.perm), I(L.perm) + M.n}; }
    std::vector<int32_t> iperm() const { return {I(L.iperm), I(L.iperm) + M.n}; }
    // Factor arguments in the kernels' order.
    auto lcol() const { return I(L.lcol_start); }
    auto lsub() const { return I(L.lsub); }
    auto lsubs() const { return I(L.lsub_start); }
    auto lval() const { return R(L.lval); }
    auto dval() const { return R(L.dval); }
    // Vector in the permuted numbering.
    std::vector<double> to_permuted(const Vec<double>& x) const {
        std::vector<double> t(static_cast<size_t>(M.n));
        for (int32_t i = 1; i <= M.n; ++i)
            t[static_cast<size_t>(iperm()[static_cast<size_t>(i - 1)] - 1)] = x(i);
        return t;
    }
};

Vec<double> random_vector(int32_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec<double> v(n);
    for (auto& x : v) x = u(rng);
    return v;
}

TEST(TornixSolve, ColumnOfAGivesTheUnitVector) {
    factored f(random_mme(4, 80, 3).matrix(2));
    const Mat<double> A = dense_from_ija(f.M);
    for (int32_t j : {1, 5, f.M.n}) {
        Vec<double> x(f.M.n);
        for (int32_t i = 1; i <= f.M.n; ++i) x(i) = A(i, j);
        ASSERT_EQ(f.s.run(50, x.data()).error_flag, 0);
        for (int32_t i = 1; i <= f.M.n; ++i) EXPECT_NEAR(x(i), i == j ? 1.0 : 0.0, 1e-12);
    }
}

TEST(TornixSolve, ConsistentSingularSystemIsSolvedWithZeroAtTheRejectedEquation) {
    const mme_builder b = random_mme(3, 60, 4, true);
    factored f(b.matrix(6));
    ASSERT_EQ(f.s.rank, f.M.n - 1);
    Vec<double> x = b.rhs;
    ASSERT_EQ(f.s.run(50, x.data()).error_flag, 0);
    int zeros = 0;
    for (int32_t k = 1; k <= f.M.n; ++k) {
        if (f.dval()[k - 1] == 0.0) {
            EXPECT_EQ(x(f.perm()[static_cast<size_t>(k - 1)]), 0.0);
            ++zeros;
        }
    }
    EXPECT_EQ(zeros, 1);
    const Mat<double> A = dense_from_ija(f.M);
    for (int32_t i = 1; i <= f.M.n; ++i) {
        double r = -b.rhs(i);
        for (int32_t j = 1; j <= f.M.n; ++j) r += A(i, j) * x(j);
        EXPECT_NEAR(r, 0.0, 1e-10);
    }
}

TEST(TornixSolve, PathSolveEqualsTheFullSolveOnTheWantedUnknowns) {
    factored f(random_mme(5, 200, 7).matrix(7));
    const int32_t n = f.M.n;
    // Right-hand side with three non-zeros (one repeated), wanted unknowns elsewhere.
    const std::vector<int32_t> rhs_eq = {3, 150, 3, 77};
    const std::vector<double> rhs_val = {1.5, -2.0, 0.0, 0.25};
    const std::vector<int32_t> wanted = {1, 2, 100, 150, n};
    Vec<double> full(n, 0.0);
    // A repeated equation takes its last value, as the scatter does.
    for (size_t q = 0; q < rhs_eq.size(); ++q) full(rhs_eq[q]) = rhs_val[q];
    ASSERT_EQ(f.s.run(50, full.data()).error_flag, 0);

    std::vector<int32_t> aux(rhs_eq);
    tornix_main_args prep = f.s.make(51);
    prep.m1 = static_cast<int32_t>(aux.size());
    prep.aux = aux.data();
    ASSERT_EQ(f.s.run(prep).error_flag, 0);
    for (int mode : {0, 1}) {
        tornix_main_args c = f.s.make(52);
        Vec<double> out(mode == 1 ? 4 : 5, 9.0);
        c.vec = out.data();
        c.aux = aux.data();
        c.m1 = static_cast<int32_t>(aux.size());
        c.x = rhs_val.data();
        c.mode = mode;
        c.wanted = wanted.data();
        c.m2 = static_cast<int32_t>(wanted.size());
        ASSERT_EQ(f.s.run(c).error_flag, 0);
        const std::vector<int32_t>& eqs = mode == 1 ? rhs_eq : wanted;
        for (size_t q = 0; q < eqs.size(); ++q) {
            EXPECT_NEAR(out(static_cast<int64_t>(q) + 1), full(eqs[q]), 1e-12) << eqs[q];
        }
    }
    EXPECT_EQ(tornix_core().record.get_real(slot_path_calls), 2.0);
}

TEST(TornixSolve, PathListingStopsBelowTheMeetingNode) {
    // Tree: 1 -> 3, 2 -> 3, 3 -> 5, 4 -> 5, 5 root.
    const int32_t parent[5] = {3, 3, 5, 5, 0};
    int32_t mark[5] = {};
    const int32_t starts[4] = {1, 2, 2, 4};
    int32_t ptr[5], list[5];
    ETREE_PATHS(5, starts, 4, ptr, list, parent, mark);
    EXPECT_EQ(std::vector<int32_t>(ptr, ptr + 5), (std::vector<int32_t>{1, 4, 5, 5, 6}));
    EXPECT_EQ(std::vector<int32_t>(list, list + 5), (std::vector<int32_t>{1, 3, 5, 2, 4}));
    for (int v : mark) EXPECT_EQ(v, 0);
}

TEST(TornixSolve, ProductsWithTheFactorAndItsInverse) {
    factored f(random_mme(4, 120, 9).matrix(3));
    const int32_t n = f.M.n;
    const Vec<double> b = random_vector(n, 1);
    std::vector<double> t = f.to_permuted(b);
    // C^-T (C^-1 b) equals the solve.
    std::vector<double> u = t;
    MULT_INV_FACTOR(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), u.data(),
                    tornix_tolerance);
    std::vector<double> back(static_cast<size_t>(n));
    MULT_FACTOR(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), u.data(), back.data(),
                tornix_tolerance);
    for (int32_t k = 0; k < n; ++k)
        EXPECT_NEAR(back[static_cast<size_t>(k)], t[static_cast<size_t>(k)], 1e-12);
    MULT_INV_FACTOR_T(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), u.data());
    std::vector<double> s = t;
    FACTOR_SOLVE(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), s.data());
    for (int32_t k = 0; k < n; ++k)
        EXPECT_NEAR(u[static_cast<size_t>(k)], s[static_cast<size_t>(k)], 1e-12);

    // Through the entry: the permutation choices of code 95 .. 98 differ only in numbering.
    std::vector<double> ref(t);
    MULT_INV_FACTOR(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), ref.data(),
                    tornix_tolerance);
    const std::vector<int32_t> perm = f.perm(), iperm = f.iperm();
    for (int32_t code : {95, 96, 97, 98}) {
        const bool in = code == 95 || code == 96, out = code == 95 || code == 97;
        Vec<double> v(n);
        for (int32_t i = 1; i <= n; ++i) v(i) = in ? b(i) : t[static_cast<size_t>(i - 1)];
        ASSERT_EQ(f.s.run(code, v.data()).error_flag, 0);
        for (int32_t k = 1; k <= n; ++k) {
            const double got = out ? v(perm[static_cast<size_t>(k - 1)]) : v(k);
            EXPECT_DOUBLE_EQ(got, ref[static_cast<size_t>(k - 1)]) << code;
        }
    }
    // Code 100: y = C x with both permutations, inverse of code 95.
    Vec<double> v = b;
    ASSERT_EQ(f.s.run(95, v.data()).error_flag, 0);
    ASSERT_EQ(f.s.run(100, v.data()).error_flag, 0);
    for (int32_t i = 1; i <= n; ++i) EXPECT_NEAR(v(i), b(i), 1e-12);
}

TEST(TornixSolve, BlockProductEqualsOneVectorAtATimeFromTheStartEquation) {
    factored f(random_mme(4, 90, 10).matrix(3));
    const int32_t n = f.M.n, k = 3, start = 20;
    Vec<double> X(static_cast<int64_t>(k) * n);
    for (auto& x : X) x = std::sin(static_cast<double>(&x - X.data()));
    Vec<double> Y = X;
    MULT_INV_FACTOR_ROWS(k, n, start, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), Y.data(),
                         tornix_tolerance);
    for (int32_t r = 0; r < k; ++r) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] = X(static_cast<int64_t>(i) * k + r + 1);
        // Equations before `start` keep their values and propagate nothing.
        std::vector<double> tail(x);
        for (int32_t i = 0; i < start - 1; ++i) tail[static_cast<size_t>(i)] = 0.0;
        MULT_INV_FACTOR(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), tail.data(),
                        tornix_tolerance);
        for (int32_t i = 0; i < n; ++i) {
            const double expect =
                i < start - 1 ? x[static_cast<size_t>(i)] : tail[static_cast<size_t>(i)];
            EXPECT_NEAR(Y(static_cast<int64_t>(i) * k + r + 1), expect, 1e-13);
        }
    }
}

TEST(TornixSolve, KernelsAreSafeFromSeveralThreadsWithPrivateVectors) {
    factored f(random_mme(6, 500, 12).matrix(3));
    const int32_t n = f.M.n;
    const int tasks = 16;
    std::vector<std::vector<double>> serial(tasks), parallel(tasks);
    for (int t = 0; t < tasks; ++t) {
        const Vec<double> b = random_vector(n, 100 + t);
        serial[static_cast<size_t>(t)].assign(b.begin(), b.end());
        FACTOR_SOLVE(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(),
                     serial[static_cast<size_t>(t)].data());
        MULT_INV_FACTOR(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(),
                        serial[static_cast<size_t>(t)].data(), tornix_tolerance);
        parallel[static_cast<size_t>(t)].assign(b.begin(), b.end());
    }
#pragma omp parallel for num_threads(4) schedule(dynamic)
    for (int t = 0; t < tasks; ++t) {
        std::vector<double>& x = parallel[static_cast<size_t>(t)];
        FACTOR_SOLVE(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), x.data());
        MULT_INV_FACTOR(n, f.lcol(), f.lsub(), f.lsubs(), f.lval(), f.dval(), x.data(),
                        tornix_tolerance);
    }
    EXPECT_EQ(serial, parallel);
}

}  // namespace
}  // namespace quarnel::testing
