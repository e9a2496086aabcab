// Solves and products with the sparse core's factor: unit-vector solves, consistent singular
// systems, path solves along the elimination tree, products with C = L D^(1/2) and its
// inverse for one vector and for blocks, and concurrent calls with private vectors.
#include "sparsepack/tornix_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// A symmetric, diagonally dominant matrix with the pattern that `linked(i, j)` (i < j) draws.
template <typename Linked>
Mat<double> dominant_matrix(int32_t n, unsigned seed, Linked linked) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i + 1; j <= n; ++j) {
            if (linked(i, j)) A(i, j) = A(j, i) = u(rng);
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        double s = 1.0 + 0.5 * (u(rng) + 1.0);
        for (int32_t j = 1; j <= n; ++j) s += std::abs(A(i, j));
        A(i, i) = s;
    }
    return A;
}

// Path solves in groups give every value with the bits of one path solve a column: forward
// contributions in each column's own path order, each its own scaling and its own dots, no
// term from another column's path. Groups of mixed sizes (16, the most; one; a few) over
// columns whose paths share only their top, or a block apart from the rest, or nothing but a
// joining row; one column asks for no rows, some ask for a row twice.
TEST(TornixSolve, GroupedPathSolvesHaveTheBitsOfOneSolveAColumn) {
    struct shape {
        const char* name;
        ija_matrix M;
    };
    std::mt19937 pick(17);
    const std::vector<shape> shapes = {
        // 8 chains of 5 below a dense top of 6 that every chain's end touches twice.
        {"dense top over chains",
         upper_from_dense(dominant_matrix(46, 1,
                                          [](int32_t i, int32_t j) {
                                              if (i > 40) return true;
                                              if (j > 40)
                                                  return (i % 5 == 0) &&
                                                         (j == 41 + (i / 5) % 6 ||
                                                          j == 41 + (i / 5 + 2) % 6);
                                              return j == i + 1 && i % 5 != 0;
                                          }))},
        // 10 dense blocks of 4 joined by one equation touching them all.
        {"blocks joined by a dense row",
         upper_from_dense(dominant_matrix(
             41, 2, [](int32_t i, int32_t j) { return j == 41 || (i - 1) / 4 == (j - 1) / 4; }))},
        {"random sparse",
         upper_from_dense(
             dominant_matrix(70, 3, [&](int32_t, int32_t) { return pick() % 100 < 5; }), 9)},
        // Equations of a mixed model with a dependent one (a rejected pivot).
        {"mixed model, rank deficient", random_mme(3, 60, 4, true).matrix(6)},
    };
    for (const shape& sh : shapes) {
        SCOPED_TRACE(sh.name);
        factored f(sh.M);
        const int32_t n = f.M.n;
        std::mt19937 rng(23);
        // 40 columns (repeats among them) with up to 6 rows each; column 5 asks for none.
        std::vector<int32_t> columns, rows;
        std::vector<int32_t> first{1};
        int32_t widest = 0;
        for (int32_t k = 0; k < 40; ++k) {
            columns.push_back(1 + static_cast<int32_t>(rng() % n));
            const int32_t nw = k == 5 ? 0 : 1 + static_cast<int32_t>(rng() % 6);
            for (int32_t r = 0; r < nw; ++r) rows.push_back(1 + static_cast<int32_t>(rng() % n));
            if (nw > 1) rows.back() = rows[rows.size() - 2];
            first.push_back(first.back() + nw);
            widest = std::max(widest, nw);
        }
        const auto total = static_cast<size_t>(first.back() - 1);

        // One path solve a column, as the package ran them.
        std::vector<double> single(total, 7.0), grouped(total, 9.0);
        tornix_main_args prep = f.s.make(51);
        prep.m1 = 1;
        prep.m2 = widest;
        prep.mode = 2;
        ASSERT_EQ(f.s.run(prep).error_flag, 0);
        const double one[tornix_path_group_max] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                                                   1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
        for (size_t k = 0; k < columns.size(); ++k) {
            const int32_t nw = first[k + 1] - first[k];
            if (nw == 0) continue;
            tornix_main_args c = f.s.make(52);
            c.m1 = 1;
            c.aux = &columns[k];
            c.x = one;
            c.mode = 2;
            c.m2 = nw;
            c.wanted = rows.data() + first[k] - 1;
            c.vec = single.data() + first[k] - 1;
            ASSERT_EQ(f.s.run(c).error_flag, 0);
        }
        const tornix_record counted = tornix_core().record;

        // The same columns in groups of 16, 1, 3, 16 and the rest.
        tornix_main_args gprep = f.s.make(51);
        gprep.m1 = tornix_path_group_max;
        gprep.m2 = tornix_path_group_max * widest;
        gprep.mode = 3;
        ASSERT_EQ(f.s.run(gprep).error_flag, 0);
        // The group's vectors start as leftovers: only the values of each solve's own paths count.
        std::vector<double> group_x(static_cast<size_t>(n) * tornix_path_group_max, -3.25);
        size_t k = 0;
        for (const size_t size : {size_t{16}, size_t{1}, size_t{3}, size_t{16}, size_t{16}}) {
            std::vector<int32_t> group, ptr{1};
            const int32_t at = first[k];
            for (; k < columns.size() && group.size() < size; ++k) {
                if (first[k + 1] == first[k]) continue;
                group.push_back(columns[k]);
                ptr.push_back(ptr.back() + first[k + 1] - first[k]);
            }
            if (group.empty()) break;
            tornix_main_args c = f.s.make(53);
            c.m1 = static_cast<int32_t>(group.size());
            c.aux = group.data();
            c.x = one;
            c.m2 = ptr.back() - 1;
            c.wanted_ptr = ptr.data();
            c.wanted = rows.data() + at - 1;
            c.vec = grouped.data() + at - 1;
            c.group_x = group_x.data();
            ASSERT_EQ(f.s.run(c).error_flag, 0);
        }
        ASSERT_EQ(k, columns.size());
        for (size_t j = 0; j < total; ++j) {
            EXPECT_EQ(std::memcmp(&single[j], &grouped[j], sizeof(double)), 0)
                << "value " << j << ": " << single[j] << " " << grouped[j];
        }
        // The path counters advance as by one solve a column: twice the counts now.
        const tornix_record& now = tornix_core().record;
        for (const int slot : {slot_path_calls, slot_path_sum_forward, slot_path_sum_backward,
                               slot_path_sum_wanted, slot_path_sum_rhs}) {
            EXPECT_EQ(now.get_real(slot), 2.0 * counted.get_real(slot)) << "slot " << slot;
        }
        EXPECT_EQ(now.get_real(slot_path_max_length), counted.get_real(slot_path_max_length));
    }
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
