// The covariables' spreads gathered from records, the dependency scales built from them and the
// covariables too far from 0 against their spread, against sums taken in two passes.
#include "main/covariable_spread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/model.h"

namespace quarnel {
namespace {

// One trait; effect 1 cross-classified (2 levels: equations 1, 2), effect 2 a covariable
// (equation 3), weights 2 x 0.3. A diagonal-only A with the covariable's diagonal = its records'
// part plus `prior`. Moments taken about 0 in one pass lose the spread of values far from 0.
TEST(CovariableSpread, ScalesFollowWhatTheValuesCanResolveAndFarValuesAreFound) {
    model_description m;
    allocate_model_arrays(m, 1, 2);
    m.nlev(1) = 2;
    m.nlev(2) = 1;
    m.effect_type(1) = 0;
    m.effect_type(2) = 1;
    Mat<double> wmat(1, 1, 0.3);
    struct table_case {
        const char* name;
        std::vector<double> values;  // one record each, weight 2 (the last one's level missing)
        double prior;
        bool far;
    } cases[] = {
        {"near 0", {3, 5, 8, 13, 21}, 0.0, false},
        {"10^7 + k", {1e7 + 3, 1e7 + 501, 1e7 + 999, 1e7 + 121, 1e7 + 777}, 0.0, false},
        {"10^8 + k", {1e8 + 8, 1e8 + 496, 1e8 + 1000, 1e8 + 120, 1e8 + 776}, 0.0, true},
        {"constant", {7e6, 7e6, 7e6, 7e6, 7e6}, 0.0, false},
        {"with a prior", {1e3 + 3, 1e3 + 5, 1e3 + 8, 1e3 + 13, 1e3 + 21}, 4.5, false},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        covariable_spreads s;
        const Vec<int32_t> offsets = level_offsets(m);
        reset_covariable_spreads(m, offsets, s);
        record_values r;
        r.allocate(m, 2);
        r.weight = 2.0f;
        // Two-pass reference over the records that count (c = weight x wmat), and the records'
        // part of the diagonal as the left-hand side sums it.
        const double c2 = 2.0 * 0.3;
        std::vector<double> x;
        double diagonal = 0.0;
        for (size_t i = 0; i < c.values.size(); ++i) {
            const bool missing = i + 1 == c.values.size();
            r.level(1, 1) = 1;
            r.design_addr(1, 1) = 1;
            r.design_x(1, 1) = 1.0f;
            r.level(2, 1) = missing ? m.missing_value : 1;
            r.design_addr(2, 1) = missing ? 1 : 3;
            r.design_x(2, 1) = missing ? 0.0f : static_cast<float>(c.values[i]);
            note_covariable_values(m, wmat, r, s);
            if (missing) continue;
            x.push_back(static_cast<float>(c.values[i]));
            diagonal += 2.0 * x.back() * x.back() * 0.3;
        }
        double mean = 0.0, squares = 0.0, spread = 0.0;
        for (double v : x) mean += v / static_cast<double>(x.size());
        for (double v : x) {
            squares += c2 * v * v;
            spread += c2 * (v - mean) * (v - mean);
        }
        sparse_ija A;
        A.n = 3;
        A.nel = 3;
        A.ia.assign(4, 0);
        A.ja.assign(3, 0);
        A.a.assign(3, 0.0);
        for (int32_t i = 1; i <= 3; ++i) {
            A.ia(i) = i;
            A.ja(i) = i;
        }
        A.ia(4) = 4;
        A.a(1) = 3.0;
        A.a(2) = 0.0;
        A.a(3) = diagonal + c.prior;
        const Vec<double> scale = dependency_scales(m, s, A);
        EXPECT_EQ(scale(1), 3.0);
        EXPECT_EQ(scale(2), 0.0);
        // A covariable whose values vary: 1e8 times the larger of what the values' own rounding
        // (4 x sum c (v 2^-24)^2) and that of the sums over 4 records (8 x 2 x eps x the
        // diagonal) leave in a pivot, plus the prior.
        const double eps = std::ldexp(1.0, -52);
        const double floor = std::max(4.0 * std::ldexp(1.0, -48) * squares, 16.0 * eps * squares);
        const double want = spread == 0.0 ? squares + c.prior : 1e8 * floor + c.prior;
        EXPECT_NEAR(scale(3), want, 1e-9 * want);
        const covariable_far_from_zero far = find_covariables_far_from_zero(m, s);
        EXPECT_EQ(far.count, c.far ? 1 : 0);
        if (c.far) {
            EXPECT_EQ(far.first, 3);
            EXPECT_EQ(far.effect, 2);
            EXPECT_NEAR(far.spread, spread, 1e-9 * spread);
            EXPECT_NEAR(far.mean, mean, 1e-9 * mean);
        }
    }
}

}  // namespace
}  // namespace quarnel
