// Threshold terms of single records against hand computation from the normal density and
// distribution function.
#include "main/threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Two traits, one cross-classified effect with 2 levels for both traits.
struct threshold_case {
    model_description m;
    record_values r;
    // Two traits by two levels, traits running fastest: elements 1 and 2 are level 1 of traits 1
    // and 2.
    Vec<double> solution = Vec<double>(4, 0.0);

    threshold_case(double r11, double r12, double r22) {
        allocate_model_arrays(m, 2, 1);
        // Column 1 of the record holds the effect level, so the observations start at column 2.
        m.pos_obs(1) = 2;
        m.pos_obs(2) = 3;
        m.pos_eff(1, 1) = m.pos_eff(1, 2) = 1;
        m.nlev(1) = 2;
        m.effect_type(1) = 0;
        m.R(1, 1) = r11;
        m.R(1, 2) = m.R(2, 1) = r12;
        m.R(2, 2) = r22;
        r.allocate(m, 3);
        reset_threshold_module();
        // Must follow the reset, which makes the next call print the header again; the tests below
        // compare the output exactly.
        threshold_module.first_call = false;
    }
    // Loads one record and prepares it as threshold_terms expects, with observations and design in
    // place. The level goes into both the real and the whole-number form of column 1. A 0 for the
    // category or y2 means that trait is missing.
    void set(float level, float category, float y2) {
        r.record(1) = level;
        r.whole(1) = static_cast<int64_t>(level);
        r.record(2) = category;
        r.record(3) = y2;
        copy_observations(m, r);
        effect_design(m, r);
    }
};

// The density factor of NORMALPDF (a 4-byte-precision value of 1/sqrt(2 pi)).
const double phi0 = 0.3989422748506426;

// The header comes out before the trait count is checked, so a one-trait model prints both texts
// and then stops.
TEST(ThresholdTerms, HeaderOnFirstCallAndTraitCount) {
    model_description m;
    allocate_model_arrays(m, 1, 1);
    record_values r;
    r.allocate(m, 1);
    reset_threshold_module();
    const testing::stop_result s =
        testing::run_captured([&] { threshold_terms(m, r, Vec<double>(2, 0.0), 1); });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.output,
              "\n Bivariate Threshold Model, ver. 1.0\n Hardwired for:\n"
              "     Maximum Number of Categories:      5\n"
              "     Value of Threshold(s):             0.00 0.53 0.83 1.49\n\n"
              " Number of traits not equal 2!\n");
}

TEST(ThresholdTerms, CategoryOneAtZeroSolution) {
    // mu = 0, h = 1: P(1) = 1/2, E = -2 phi(0), W = E^2, working variable E / W = 1 / E.
    threshold_case c(1.0, 0.3, 2.0);
    // With y2 = 0 trait 2 is missing, so R12 = 0.3 plays no part: h stays 1 and the trait 2
    // weights stay 0.
    c.set(1.0f, 1.0f, 0.0f);
    threshold_terms(c.m, c.r, c.solution, 1);
    const double e = -2.0 * phi0;
    EXPECT_NEAR(c.m.wmat(1, 1), e * e, 1e-15);
    // The working variable replaces the category in obs(1), stored in single precision, here about
    // -1.2533.
    EXPECT_EQ(c.r.obs(1), static_cast<float>(1.0 / e));
    EXPECT_EQ(c.m.wmat(1, 2), 0.0);
    EXPECT_EQ(c.m.wmat(2, 2), 0.0);
}

TEST(ThresholdTerms, CategoryFiveBothTraitsLaterRound) {
    // Round 2: b = R12/R22, h = 1 - R12^2/R22; mu = s1 + b (y2 - s2) with level-1 solutions
    // s1 (trait 1) and s2 (trait 2); category 5 uses t5 only: P = 1 - Phi(z5).
    threshold_case c(1.0, 0.3, 2.0);
    c.solution(1) = 0.2;
    c.solution(2) = 10.0;
    c.set(1.0f, 5.0f, 11.0f);
    threshold_terms(c.m, c.r, c.solution, 2);
    const double b = 0.15, h = 1.0 - 0.09 / 2.0;
    // Trait 2's residual of 1 shifts the mean from 0.2 to 0.35, and h = 0.955, so z5 = 1.14 /
    // 0.955, about 1.194.
    const double mu = 0.2 + b * (11.0 - 10.0);
    // The threshold is a single-precision constant, about 1e-8 away from 1.49; a double literal
    // here would miss the 1e-13 tolerances below.
    const double z5 = (static_cast<double>(1.49f) - mu) / h;
    // erfc gives the upper tail directly, without the rounding loss of subtracting a distribution
    // value from 1.
    const double p = 0.5 * std::erfc(z5 / std::sqrt(2.0));
    const double ph = phi0 * std::exp(-0.5 * z5 * z5);
    const double e = ph / (h * p);
    const double w = -ph * z5 / (h * p) + e * e;
    EXPECT_NEAR(c.m.wmat(1, 1), w, 1e-13);
    EXPECT_NEAR(c.m.wmat(1, 2), -b * w, 1e-13);
    // The 0.5 is 1 / R22, trait 2's own weight; b * b * w is what the categorical trait adds
    // through the covariance.
    EXPECT_NEAR(c.m.wmat(2, 2), 0.5 + b * b * w, 1e-13);
    EXPECT_EQ(c.r.obs(1), static_cast<float>(mu + e / w));
}

// A category outside the range is reported but does not stop the run, and the record then counts
// as if trait 1 were missing. Trait 2 keeps its weight 1 / R22 = 0.5 when it is present, and all
// weights are 0 when it is not.
TEST(ThresholdTerms, MissingTraitsAndBadCategories) {
    struct row {
        float category, y2;
        double w22;
        const char* message;
    } rows[] = {
        {0.0f, 7.0f, 0.5, ""},  // trait 1 missing
        {0.0f, 0.0f, 0.0, ""},  // both missing
        {6.5f, 7.0f, 0.5, " category too small or large:   6.50000000    \n"},
        {-2.0f, 0.0f, 0.0, " category too small or large:  -2.00000000    \n"},
    };
    for (const row& x : rows) {
        // A new case for each row, so weights and observations left by one row cannot carry into
        // the next.
        threshold_case c(1.0, 0.3, 2.0);
        c.set(2.0f, x.category, x.y2);
        const testing::stop_result s =
            testing::run_captured([&] { threshold_terms(c.m, c.r, c.solution, 1); });
        EXPECT_FALSE(s.stopped);
        EXPECT_EQ(s.output, x.message);
        EXPECT_EQ(c.m.wmat(1, 1), 0.0);
        EXPECT_EQ(c.m.wmat(1, 2), 0.0);
        EXPECT_EQ(c.m.wmat(2, 2), x.w22);
    }
}

TEST(ThresholdTerms, NonPositiveConditionalVarianceStops) {
    // Here h = 1 - 4.5 = -3.5. The nonzero y2 set below matters: with trait 2 missing the
    // covariance would not enter h and this stop would not be reached.
    threshold_case c(4.0, 1.5, 0.5);  // 1 - 2.25/0.5 < 0
    c.set(1.0f, 2.0f, 3.0f);
    const testing::stop_result s =
        testing::run_captured([&] { threshold_terms(c.m, c.r, c.solution, 1); });
    EXPECT_TRUE(s.stopped);
    EXPECT_NE(s.output.find("is not positive"), std::string::npos) << s.output;
}

}  // namespace
}  // namespace quarnel
