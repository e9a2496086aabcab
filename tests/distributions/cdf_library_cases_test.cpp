// Status and bound rules of the distribution entries, the search protocol, the stops, and the
// values that follow from the definitions (finite sums, closed forms).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "distributions/cdf_entries.h"
#include "distributions/cdf_functions.h"
#include "distributions/distribution_math.h"
#include "distributions/incomplete_beta.h"
#include "distributions/incomplete_gamma.h"
#include "distributions/search_zero.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// The same variables pass through each call in turn: the first argument 1 fills p and q from x and
// df, and 2 fills x from p, q and df. An earlier result therefore stays in place until a later
// call or assignment replaces it.
TEST(CdfLibraryCases, ChiSquareAsTheQualityControlToolUsesIt) {
    double p = 0, q = 0, x = 3.84, df = 1, bound = -7;
    int32_t status = -99;
    chi_square_cdf(1, p, q, x, df, status, bound);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(q, 0.0500435, 5e-8);
    // With one degree of freedom the upper tail has the closed form erfc(sqrt(x / 2)).
    EXPECT_DOUBLE_EQ(q, std::erfc(std::sqrt(3.84 / 2)));
    x = 0;
    chi_square_cdf(1, p, q, x, df, status, bound);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 1.0);
    x = 200;
    df = 2;
    chi_square_cdf(1, p, q, x, df, status, bound);
    // With two degrees of freedom the upper tail is exp(-x / 2), here about 3.7e-44. Taking it as
    // 1 - p would give 0, because p rounds to 1, so q has to be computed on its own.
    EXPECT_NEAR(q, std::exp(-100.0), 1e-14 * std::exp(-100.0));  // full relative accuracy
    // The quantile through the upper tail.
    p = 0.95;
    q = 0.05;
    df = 1;
    chi_square_cdf(2, p, q, x, df, status, bound);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, 3.8414588206941285, 1e-7);
}

// One argument check: the expected status and bound beside those the entry wrote. The last two
// start at -99 and -7, so a result that was never written shows up as such.
struct status_case {
    const char* what;
    int32_t expect_status;
    double expect_bound;
    int32_t status;
    double bound;
};

TEST(CdfLibraryCases, StatusAndBoundFollowTheCheckOrder) {
    const double eps = 2.220446049250313e-16;
    std::vector<status_case> cases;
    // The arguments are taken by value, so an entry that overwrites p, q or x can't disturb the
    // next case. The case is stored after the call because the vector holds a copy.
    auto chi = [&](const char* what, int32_t which, double p, double q, double x, double df,
                   int32_t st, double bd) {
        status_case c{what, st, bd, -99, -7};
        chi_square_cdf(which, p, q, x, df, c.status, c.bound);
        cases.push_back(c);
    };
    // The bound reports the limit that was crossed: selector 0 falls below 1, selector 4 lies
    // above 3.
    chi("which 0", 0, 0.5, 0.5, 1, 1, -1, 1);
    chi("which 4", 4, 0.5, 0.5, 1, 1, -1, 3);
    chi("p < 0", 2, -0.1, 0.5, 1, 1, -2, 0);
    chi("p > 1", 2, 1.1, 0.5, 1, 1, -2, 1);
    // p = 1 passes its own check and q = 0 fails the next one, so the upper limit of p is
    // inclusive while the lower limit of q is not.
    chi("q = 0", 2, 1, 0, 1, 1, -3, 0);
    // p and q are outputs for selector 1, so their zeros raise no error and x is the first
    // argument to fail.
    chi("x < 0", 1, 0, 0, -1, 1, -4, 0);
    chi("df = 0", 2, 0.5, 0.5, 1, 0, -5, 0);
    // A wrong sum gives status 3 with bound 1, whether it falls short, as 0.9 does here, or
    // exceeds 1, as in the 4 eps case below.
    chi("p + q = 0.9", 2, 0.3, 0.6, 1, 1, 3, 1);
    chi("p + q = 1 + 2 eps passes", 2, 0.5, 0.5 + 2 * eps, 1, 1, 0, -7);
    // The limit is 3 eps on either side of 1; every sum below is exact.
    chi("p + q = 1 + 3 eps passes", 2, 0.5, 0.5 + 3 * eps, 1, 1, 0, -7);
    chi("p + q = 1 + 4 eps fails", 2, 0.5, 0.5 + 4 * eps, 1, 1, 3, 1);
    chi("p + q = 1 - 3 eps passes", 2, 0.5, 0.5 - 3 * eps, 1, 1, 0, -7);
    chi("p + q = 1 - 4 eps fails", 2, 0.5, 0.5 - 4 * eps, 1, 1, 3, 1);
    // NaN compares false with everything, so a plain x < 0 test would let it through. The expected
    // result is the same as for a value below the lower limit.
    chi("x not a number", 1, 0, 0, NAN, 1, -4, 0);
    chi("df not a number", 2, 0.5, 0.5, 1, NAN, -5, 0);
    chi("p not a number", 3, NAN, 0.5, 1, 1, -2, 0);
    {
        // Unlike the chi-square entry, this one takes q = 0. The case stays out of the table
        // because the outcome of the search itself is not fixed here.
        status_case c{"beta accepts q = 0", 0, -7, -99, -7};
        double p = 1, q = 0, x = 0.5, y = 0.5, a = 2, b = 2;
        beta_cdf(3, p, q, x, y, a, b, c.status, c.bound);
        // q = 0 passes the argument checks; the search then runs.
        EXPECT_NE(c.status, -3);
    }
    {
        status_case c{"beta x + y", 4, 1, -99, -7};
        double p = 0, q = 0, x = 0.3, y = 0.7000001, a = 2, b = 2;
        beta_cdf(1, p, q, x, y, a, b, c.status, c.bound);
        cases.push_back(c);
    }
    {
        // The bound here is another argument, not a constant: s = 11 is measured against n = 10.
        status_case c{"binomial s > n", -4, 10, -99, -7};
        double p = 0, q = 0, s = 11, n = 10, pr = 0.3, qr = 0.7;
        binomial_cdf(1, p, q, s, n, pr, qr, c.status, c.bound);
        cases.push_back(c);
    }
    {
        // Both s = -1 and n = 0 are out of range. Status -5 rather than -4 shows that n is checked
        // before s.
        status_case c{"binomial n <= 0 first", -5, 0, -99, -7};
        double p = 0, q = 0, s = -1, n = 0, pr = 0.3, qr = 0.7;
        binomial_cdf(1, p, q, s, n, pr, qr, c.status, c.bound);
        cases.push_back(c);
    }
    {
        status_case c{"binomial pr + qr", 4, 1, -99, -7};
        double p = 0, q = 0, s = 1, n = 3, pr = 0.3, qr = 0.6;
        binomial_cdf(1, p, q, s, n, pr, qr, c.status, c.bound);
        cases.push_back(c);
    }
    {
        status_case c{"normal p = 0", -2, 0, -99, -7};
        double p = 0, q = 1, x = 0, mean = 0, sd = 1;
        normal_cdf(2, p, q, x, mean, sd, c.status, c.bound);
        cases.push_back(c);
    }
    {
        status_case c{"t p = 0", -2, 0, -99, -7};
        double p = 0, q = 1, t = 0, df = 3;
        t_cdf(2, p, q, t, df, c.status, c.bound);
        cases.push_back(c);
    }
    {
        // The limit is the largest double below 1, so p = 1 is rejected here although the
        // chi-square entry accepts it.
        status_case c{"noncentral chi-square p above its limit", -2, 0.9999999999999999, -99, -7};
        double p = 1, q = 0, x = 1, df = 1, nc = 1;
        noncentral_chi_square_cdf(2, p, q, x, df, nc, c.status, c.bound);
        cases.push_back(c);
    }
    {
        // Status 2 means that the answer lies above the search range, and the bound is the end of
        // that range. A median of 1e6 with dfn = 3 would need a noncentrality in the millions.
        status_case c{"noncentral F nc above 10000", 2, 10000, -99, -7};
        double p = 0.5, q = 0.5, f = 1e6, dfn = 3, dfd = 10, nc = 0;
        noncentral_f_cdf(5, p, q, f, dfn, dfd, nc, c.status, c.bound);
        cases.push_back(c);
    }
    {
        status_case c{"noncentral chi-square nc above 10000", 2, 10000, -99, -7};
        double p = 0.5, q = 0.5, x = 1e6, df = 3, nc = 0;
        noncentral_chi_square_cdf(4, p, q, x, df, nc, c.status, c.bound);
        cases.push_back(c);
    }
    {
        // Status 1 is the opposite case, an answer below the range. At s = 0 the cumulative
        // probability is already exp(-0.5), about 0.61, so no count from 0 upward brings it down
        // to 0.01.
        status_case c{"poisson s below range", 1, 0, -99, -7};
        double p = 0.01, q = 0.99, s = 0, lambda = 0.5;
        poisson_cdf(2, p, q, s, lambda, c.status, c.bound);
        cases.push_back(c);
    }
    {
        // Mend: p = q = 0.5 gives z = 0, where no sd maps the mean to another point.
        status_case c{"normal sd with z = 0", 10, -7, -99, -7};
        double p = 0.5, q = 0.5, x = 1, mean = 0, sd = 1;
        normal_cdf(4, p, q, x, mean, sd, c.status, c.bound);
        // With no solution to return, the output argument must keep the value it had on entry.
        EXPECT_EQ(sd, 1.0);
        cases.push_back(c);
    }
    {
        // Mend: no scale maps the point 0 to a positive quantile.
        status_case c{"gamma scale with x = 0", 10, -7, -99, -7};
        double p = 0.5, q = 0.5, x = 0, shape = 2, scale = 1;
        gamma_cdf(4, p, q, x, shape, scale, c.status, c.bound);
        EXPECT_EQ(scale, 1.0);
        cases.push_back(c);
    }
    for (const status_case& c : cases) {
        EXPECT_EQ(c.status, c.expect_status) << c.what;
        // The bound is not compared for status 0 or 10, so the -7 in those rows is a filler and
        // not an expectation.
        if (c.expect_status != 0 && c.expect_status != 10) {
            EXPECT_EQ(c.bound, c.expect_bound) << c.what;
        }
    }
}

TEST(CdfLibraryCases, SearchesWhoseStartLiesOutsideTheirRangeAreClamped) {
    // n = 3 < 5: the binomial count search starts inside [0, n] instead of stopping the run.
    double p = 0.5, q = 0.5, s = 0, n = 3, pr = 0.5, qr = 0.5, bound = 0;
    int32_t status = -99;
    testing::stop_result r =
        testing::run_captured([&] { binomial_cdf(2, p, q, s, n, pr, qr, status, bound); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(status, 0);
    double lo = 0, hi = 0;
    // The count is checked by feeding it back. For n = 3 and pr = 0.5, P(S <= 1) = (1 + 3) / 8 =
    // 0.5, so s should land near 1.
    cumulative_binomial(s, n, pr, qr, lo, hi);
    EXPECT_NEAR(lo, 0.5, 1e-8);
    // A tiny df makes the t start value overflow; the search still runs.
    double t = 0, df = 1e-300;
    p = 0.975;
    q = 0.025;
    r = testing::run_captured([&] { t_cdf(2, p, q, t, df, status, bound); });
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(std::isfinite(t));
}

// The search never calls the function itself. The caller starts with status 0, and while status is
// 1 it evaluates f at the returned x and calls again. The range and step settings persist between
// searches, which is why the second and third searches below run without another setup.
TEST(CdfLibraryCases, TheSearchStepsOutwardThenRefines) {
    reset_search_modules();
    setup_invr(0, 1e300, 0.5, 0.5, 5, 1e-50, 1e-8);
    double x = 5, fx = 0;
    bool below = false, positive = false;
    int32_t status = 0;
    std::vector<double> asked;
    INVR(status, x, fx, below, positive);
    while (status == 1) {
        asked.push_back(x);
        fx = x - 1000.0;
        INVR(status, x, fx, below, positive);
    }
    ASSERT_GE(asked.size(), 8u);
    // Both ends of the range come first, then the start 5. The first step is half of 5, and each
    // later one is 5 times longer: 2.5, 12.5, 62.5, 312.5, 1562.5. At 1957.5 f is positive, so the
    // root 1000 is bracketed between 395 and 1957.5.
    const std::vector<double> steps = {0, 1e300, 5, 7.5, 20, 82.5, 395, 1957.5};
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(asked[i], steps[i]) << i;
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, 1000.0, 0.5 * 1e-8 * 1000.0 * 2);
    // f(x_start) = 0 ends at the third evaluation; f positive at small: -1 below the range.
    status = 0;
    x = 5;
    asked.clear();
    INVR(status, x, fx, below, positive);
    while (status == 1) {
        asked.push_back(x);
        INVR(status, x, x - 5.0, below, positive);
    }
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(x, 5.0);
    status = 0;
    x = 5;
    asked.clear();
    INVR(status, x, fx, below, positive);
    while (status == 1) {
        asked.push_back(x);
        // f is 1 at the lower end and positive at the upper end too, so an increasing f has its
        // root below the range. The search gives up before it asks for the start value.
        INVR(status, x, x + 1.0, below, positive);
    }
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(below);
    EXPECT_EQ(asked.size(), 2u);
    // The zero finder with the same sign at both ends.
    setup_zero_finder(0, 1, 1e-50, 1e-8);
    double xlo = 0, xhi = 0;
    status = 0;
    zero_finder(status, x, 0, xlo, xhi, below, positive);
    int evaluations = 0;
    while (status == 1) {
        ++evaluations;
        // f is 2 at 0 and 3 at 1, so there is no sign change to refine and both evaluations go to
        // the ends.
        zero_finder(status, x, x + 2.0, xlo, xhi, below, positive);
    }
    EXPECT_EQ(status, -1);
    EXPECT_EQ(evaluations, 2);
}

TEST(CdfLibraryCases, StopsCarryTheirMessages) {
    // The start 5 lies outside [0, 3], which stops the run on the first call. The distribution
    // entries must therefore clamp their start before they search, as the binomial case above
    // requires.
    setup_invr(0, 3, 0.5, 0.5, 5, 1e-50, 1e-8);
    testing::stop_result r = testing::run_captured([] {
        double x = 5;
        bool b = false, f = false;
        int32_t status = 0;
        INVR(status, x, 0, b, f);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " SMALL, X, BIG not monotone in INVR\n");
    r = testing::run_captured([] { DLANOR(4.999); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " Argument too small in DLANOR\n");
    r = testing::run_captured([] { DSTREM(0); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "Zero or negative argument in DSTREM\n");
    // The result is the logarithm of the normal tail beyond the magnitude of the argument, so -10
    // is accepted while 4.999 is too small.
    EXPECT_NEAR(DLANOR(6), -20.7367689224, 1e-9);
    EXPECT_NEAR(DLANOR(-10), -53.2312851505125, 1e-13 * 53.3);
}

TEST(CdfLibraryCases, ValuesThatFollowFromTheDefinitions) {
    // Finite sums of the incomplete gamma ratio.
    double p = 0, q = 0;
    incomplete_gamma_ratio(3, 4, 0, p, q);
    // For a = 3 the upper ratio is exp(-x) (1 + x + x^2 / 2), and x = 4 gives 1 + 4 + 8 = 13.
    EXPECT_NEAR(q, 13 * std::exp(-4.0), 1e-15);
    q = 42;
    incomplete_gamma_ratio(0, 0, 0, p, q);
    // A ratio can't exceed 1, so p = 2 marks arguments without a result, and q is left as it was.
    EXPECT_EQ(p, 2.0);
    EXPECT_EQ(q, 42.0);
    incomplete_gamma_ratio(NAN, 1, 0, p, q);
    EXPECT_EQ(p, 2.0);
    // Gamma function.
    EXPECT_NEAR(gamma_function(5), 24, 1e-13);
    EXPECT_NEAR(gamma_function(-1.5), 4 * std::sqrt(M_PI) / 3, 1e-14);
    EXPECT_NEAR(gamma_function(-2.5), -0.9453087204829419, 1e-14);
    EXPECT_NEAR(gamma_function(20.5), std::tgamma(20.5), 1e-13 * std::tgamma(20.5));
    // The gamma function has no zeros, so 0 can serve as the error result, both at the pole -2 and
    // for arguments whose value overflows.
    EXPECT_EQ(gamma_function(-2), 0.0);
    EXPECT_EQ(gamma_function(171.7), 0.0);
    EXPECT_EQ(gamma_function(1000), 0.0);
    // The beta ratio's checks, first failure decides; both results 0.
    struct {
        double a, b, x, y;
        int32_t status;
    } const beta_cases[] = {{0, 0, 2, 0, 2},           {-1, 0, 2, 0, 1},   {1, 1, 2, 5, 3},
                            {1, 1, 0.3, 0.7000001, 5}, {0, 2, 0, 1, 6},    {2, 0, 1, 0, 7},
                            {NAN, 1, 0.5, 0.5, 1},     {1, 1, NAN, 0.5, 3}};
    // Several rows break more than one rule to fix the order: a = b = 0 wins over x = 2, and x = 2
    // wins over y = 5. The 9s show that a failure still overwrites both results.
    for (const auto& c : beta_cases) {
        double w = 9, w1 = 9;
        int32_t status = -1;
        incomplete_beta_ratio(c.a, c.b, c.x, c.y, w, w1, status);
        EXPECT_EQ(status, c.status) << c.a << " " << c.b << " " << c.x << " " << c.y;
        EXPECT_EQ(w, 0.0);
        EXPECT_EQ(w1, 0.0);
    }
    double w = 0, w1 = 0;
    int32_t status = -1;
    incomplete_beta_ratio(2, 3, 0.5, 0.5, w, w1, status);
    // For whole a and b this is a binomial tail: (6 + 4 + 1) / 16 = 0.6875.
    EXPECT_NEAR(w, 0.6875, 1e-15);
    incomplete_beta_ratio(1e-20, 1e-20, 0.3, 0.7, w, w1, status);
    // With tiny equal parameters nearly all the mass sits at 0 and 1, half at each end, so any x
    // well between them gives 0.5.
    EXPECT_EQ(w, 0.5);
    // Cumulative functions at closed forms.
    double lo = 0, hi = 0;
    cumulative_f(2, 2, 2, lo, hi);
    EXPECT_NEAR(lo, 2.0 / 3.0, 1e-15);
    cumulative_t(2, 1, lo, hi);
    EXPECT_NEAR(lo, 0.5 + std::atan(2.0) / M_PI, 1e-15);
    cumulative_poisson(0, 1, lo, hi);
    EXPECT_NEAR(lo, std::exp(-1.0), 1e-16);
    cumulative_noncentral_chi_square(1, 1, 1, lo, hi);
    // This is P((Z + 1)^2 <= 1) = P(-2 <= Z <= 0) for a standard normal Z.
    EXPECT_NEAR(lo, 0.47725, 5e-5);
    // Half a noncentrality of 2^31 and more: no wrapped central index.
    cumulative_noncentral_chi_square(5e9, 4, 5e9, lo, hi);
    EXPECT_TRUE(lo >= 0 && lo <= 1) << lo;
    EXPECT_NEAR(log_gamma_shifted(100), 359.1342053695754, 1e-10);
    // Normal tails with the 1/16 split, and the quantile.
    cumulative_normal_split16(1.96, lo, hi);
    EXPECT_NEAR(lo, 0.9750021048517795, 2e-16);
    // The upper tail has a tighter tolerance than 1 - lo could meet, since that difference carries
    // the rounding error of a value near 1.
    EXPECT_NEAR(hi, 0.024997895148220435, 1e-17);
    EXPECT_NEAR(inverse_normal(0.025, 0.975), -1.959963984540054, 1e-15);
    // Machine constants and helpers.
    EXPECT_EQ(machine_constant(1), 2.220446049250313e-16);
    EXPECT_EQ(machine_constant(2), 2.2250738585072014e-308);
    EXPECT_NEAR(exp_argument_limit(0), 709.7756150662599, 1e-12);
    EXPECT_NEAR(exp_argument_limit(1), -708.3893345680835, 1e-12);
    // exp(710) overflows alone, so the two parts must be combined to reach exp(10).
    EXPECT_NEAR(exp_sum(-700, 710), 22026.465794806718, 1e-11);
    EXPECT_NEAR(exp_minus_one(0.1), 0.10517091807564763, 1e-17);
    // Computing exp(x) - 1 directly would give 0 here.
    EXPECT_EQ(exp_minus_one(1e-20), 1e-20);
    EXPECT_NEAR(log_one_plus_remainder(0.5), 0.09453489189183562, 1e-17);
    EXPECT_NEAR(log_remainder(1.5), 0.09453489189183562, 1e-17);
    EXPECT_NEAR(log_one_minus(0.25), -0.2876820724517809, 1e-16);
    EXPECT_NEAR(gamma_reciprocal_minus_one(0.5), 0.1283791670955126, 1e-16);
    EXPECT_NEAR(log_gamma_one_plus(0.5), -0.1207822376352452, 1e-16);
    EXPECT_NEAR(DSTREM(6), 0.0138761288230729, 4e-15);
    EXPECT_NEAR(DSTREM(6.000001), 0.0138761265146055, 1e-15);
    EXPECT_NEAR(log_beta_stirling_remainder(1, 1), 0.1207822376352450, 1e-15);
    EXPECT_NEAR(beta_power_term(8, 8, 0.5, 0.5), std::pow(0.5, 16) / std::exp(log_beta(8, 8)),
                1e-14);
    // The first argument is added inside the exponent. Without it the term would be about
    // exp(-827), which underflows to 0, so scaling afterwards could not recover it.
    EXPECT_NEAR(beta_power_term_scaled(708, 150, 150, 0.999, 0.001),
                std::exp(708 + 150 * std::log(0.999) + 150 * std::log(0.001) - log_beta(150, 150)),
                1e-12 * 1.8e-52);
    EXPECT_NEAR(t_quantile_start(0.975, 0.025, 10), 2.228131, 1e-5);
}

}  // namespace
}  // namespace quarnel
