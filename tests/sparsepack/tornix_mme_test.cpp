// The sparse core on mixed model equations, against dense LAPACK computations made here: the
// solve, the sparse inverse on the pattern and the log-determinant, regular and singular.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sparsepack/dense_reference.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_session.h"

namespace quarnel::testing {
namespace {

double rel_diff(double x, double ref, double scale) { return std::fabs(x - ref) / scale; }

double max_abs(const Mat<double>& A) {
    double m = 0.0;
    for (int64_t j = 1; j <= A.cols(); ++j)
        for (int64_t i = 1; i <= A.rows(); ++i) m = std::max(m, std::fabs(A(i, j)));
    return m;
}

// Runs order, symbolic, numeric, solve, logdet and the sparse inverse through the stand-in
// entry and compares each with the dense reference on the equations whose pivots were kept.
void check_against_dense(const mme_builder& b, unsigned seed, int32_t expect_rank) {
    reset_tornix_core();
    ija_matrix M = b.matrix(seed);
    const Mat<double> A = dense_from_ija(M);
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    EXPECT_EQ(s.rank, expect_rank);

    // The rejected pivots are the equations whose diagonal of the stored factor is 0.
    const tornix_layout L = tornix_compute_layout(M.n, M.nza(), tornix_core().record.get_int(1),
                                                  tornix_core().record.get_int(2));
    const auto* dval = reinterpret_cast<const double*>(s.work.data() + L.dval - 1);
    std::vector<int32_t> keep;
    std::vector<int32_t> rejected;
    for (int32_t k = 1; k <= M.n; ++k) {
        const int32_t eq = s.work(L.perm + k - 1);
        (dval[k - 1] != 0.0 ? keep : rejected).push_back(eq);
    }
    std::sort(keep.begin(), keep.end());
    EXPECT_EQ(static_cast<int32_t>(keep.size()), expect_rank);

    const dense_result ref = dense_spd(A, b.rhs, keep);
    ASSERT_EQ(ref.info, 0);

    Vec<double> x = b.rhs;
    ASSERT_EQ(s.run(50, x.data()).error_flag, 0);
    double xscale = 0.0;
    for (int32_t i = 1; i <= M.n; ++i) xscale = std::max(xscale, std::fabs(ref.x(i)));
    for (int32_t i = 1; i <= M.n; ++i) {
        EXPECT_LE(rel_diff(x(i), ref.x(i), xscale), 1e-10) << "equation " << i;
    }
    for (int32_t eq : rejected) EXPECT_EQ(x(eq), 0.0);

    double logdet = 0.0;
    ASSERT_EQ(s.run(55, &logdet).error_flag, 0);
    EXPECT_LE(std::fabs(logdet - ref.logdet), 1e-10 * std::max(1.0, std::fabs(ref.logdet)));

    ASSERT_EQ(s.run(61).error_flag, 0);
    const double zscale = max_abs(ref.inverse);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            EXPECT_LE(rel_diff(M.a(p), ref.inverse(i, M.ja(p)), zscale), 1e-10)
                << "element (" << i << ", " << M.ja(p) << ")";
        }
    }
}

TEST(TornixMme, MrodeExample31MatchesDenseAndPublishedSolutions) {
    const mme_builder b = mrode_example_3_1();
    check_against_dense(b, 7, 10);

    // Published solutions (three decimals): sexes, then animals 1..8.
    reset_tornix_core();
    ija_matrix M = b.matrix();
    core_session s(M);
    ASSERT_EQ(s.factorise().error_flag, 0);
    Vec<double> x = b.rhs;
    ASSERT_EQ(s.run(50, x.data()).error_flag, 0);
    const double published[10] = {4.358,  3.404,  0.098, -0.019, -0.041,
                                  -0.009, -0.186, 0.177, -0.249, 0.183};
    for (int i = 1; i <= 10; ++i) EXPECT_NEAR(x(i), published[i - 1], 6e-4) << "equation " << i;
}

TEST(TornixMme, RandomTwoThousandEquationsMatchDense) {
    const mme_builder b = random_mme(50, 1950, 2024);
    ASSERT_EQ(b.n(), 2000);
    check_against_dense(b, 11, 2000);
    const auto& rec = tornix_core().record;
    std::printf("MME n=%d: nnz(A upper)=%d, nnz(L off-diagonal)=%d, subscripts=%d\n", b.n(),
                rec.get_int(slot_nza), rec.get_int(slot_maxlnz), rec.get_int(slot_maxsub));
}

TEST(TornixMme, DependentFixedEffectGivesZeroAtTheRejectedPivot) {
    // Herds and sexes both cover every record: one fixed equation depends on the others.
    const mme_builder b = random_mme(6, 300, 99, true);
    check_against_dense(b, 3, b.n() - 1);
}

TEST(TornixMme, EmptyAndZeroEquationsAreRejected) {
    // A herd level without records (an empty row and column) and an animal equation stored
    // with only a zero diagonal.
    mme_builder b = random_mme(5, 200, 5);
    mme_builder wide(b.nfixed + 1, b.nanim);
    for (const auto& [key, v] : b.upper) {
        auto shift = [&](int32_t e) { return e <= b.nfixed ? e : e + 1; };
        wide.add(shift(key.first), shift(key.second), v);
    }
    for (int32_t i = 1; i <= b.n(); ++i) wide.rhs(i <= b.nfixed ? i : i + 1) = b.rhs(i);
    // Equation nfixed+1 (the new herd) stays empty; zero the row of the last animal.
    const int32_t last = wide.n();
    for (auto& [key, v] : wide.upper) {
        if (key.first == last || key.second == last) v = 0.0;
    }
    wide.rhs(last) = 0.0;
    check_against_dense(wide, 17, wide.n() - 2);
}

}  // namespace
}  // namespace quarnel::testing
