// Machine constants, elementary helpers, the library's normal tails and quantile, erf and erfc.
// Rational approximations as published by DiDonato and Morris (1992).
#include "distributions/distribution_math.h"

#include <cmath>

#include "base/console.h"
#include "base/stop.h"
#include "distributions/normal.h"

namespace quarnel {

namespace {

// erf: first region x N(x^2)/D(x^2); second T(y)/B(y) (degree 7); third R(t)/S(t), t = 1/x^2.
constexpr double erf_a[5] = {7.71058495001320e-05, -1.33733772997339e-03, 3.23076579225834e-02,
                             4.79137145607681e-02, 1.28379167095513e-01};
// Coefficients run from the highest power down. The constant term 1 of this denominator is not
// stored and is added in erf_inner, as erf_outer does for erf_s.
constexpr double erf_b[3] = {3.01048631703895e-03, 5.38971687740286e-02, 3.75795757275549e-01};
constexpr double erf_p[8] = {-1.36864857382717e-07, 5.64195517478974e-01, 7.21175825088309e+00,
                             4.31622272220567e+01,  1.52989285046940e+02, 3.39320816734344e+02,
                             4.51918953711873e+02,  3.00459261020162e+02};
constexpr double erf_q[8] = {1.00000000000000e+00, 1.27827273196294e+01, 7.70001529352295e+01,
                             2.77585444743988e+02, 6.38980264465631e+02, 9.31354094850610e+02,
                             7.90950925327898e+02, 3.00459260956983e+02};
constexpr double erf_r[5] = {2.10144126479064e+00, 2.62370141675169e+01, 2.13688200555087e+01,
                             4.65807828718470e+00, 2.82094791773523e-01};
constexpr double erf_s[4] = {9.41537750555460e+01, 1.87114811799590e+02, 9.90191814623914e+01,
                             1.80124575948747e+01};
constexpr double rsqrt_pi = 0.564189583547756;  // 1/sqrt(pi)

// x N(x^2)/D(x^2) of the first erf region.
double erf_inner(double x) {
    const double t = x * x;
    // The 1 added at the end completes erf_a[4] to 2 / sqrt(pi) = 1.128379, the slope of erf at 0.
    // Since x is a factor, the result is odd and keeps its relative precision for tiny x.
    const double top =
        ((((erf_a[0] * t + erf_a[1]) * t + erf_a[2]) * t + erf_a[3]) * t + erf_a[4]) + 1.0;
    const double bot = ((erf_b[0] * t + erf_b[1]) * t + erf_b[2]) * t + 1.0;
    return x * (top / bot);
}

// T(y)/B(y) of the second region, Horner from the highest power.
double erf_middle(double y) {
    // The quotient approximates exp(y^2) erfc(y) for y between 0.5 and 4, so callers multiply by
    // exp(-y^2) unless they want the scaled value.
    double top = erf_p[0], bot = erf_q[0];
    for (int i = 1; i < 8; ++i) {
        top = top * y + erf_p[i];
        bot = bot * y + erf_q[i];
    }
    return top / bot;
}

// R(t) and S(t) of the third region.
void erf_outer(double t, double& top, double& bot) {
    top = (((erf_r[0] * t + erf_r[1]) * t + erf_r[2]) * t + erf_r[3]) * t + erf_r[4];
    bot = (((erf_s[0] * t + erf_s[1]) * t + erf_s[2]) * t + erf_s[3]) * t + 1.0;
}

}  // namespace

// --- Machine constants and elementary helpers ---------------------------------------------------

int32_t integer_machine_constant(int32_t i) { return machine_int_constant(i); }

double machine_constant(int32_t i) { return machine_real_constant(i); }

double exp_argument_limit(int32_t flag) {
    const int32_t b = integer_machine_constant(4);
    double lnb;
    if (b == 2) {
        lnb = 0.69314718055995;
    } else if (b == 8) {
        lnb = 2.0794415416798;
    } else if (b == 16) {
        lnb = 2.7725887222398;
    } else {
        lnb = std::log(static_cast<double>(b));
    }
    // The factor 0.99999 pulls either limit towards 0, leaving a margin before exp overflows or
    // drops below the normal range. The second limit is negative, which is why erfc_scaled negates
    // it.
    if (flag == 0) return 0.99999 * (integer_machine_constant(10) * lnb);
    return 0.99999 * ((integer_machine_constant(9) - 1) * lnb);
}

double exp_sum(int32_t mu, double x) {
    if (x > 0) {
        // The sum is formed first only when mu does not share the sign of x and is no larger in
        // size. With mu = -700 and x = 750, exp(750) alone would overflow, while exp(50) is
        // finite.
        if (mu > 0 || mu + x < 0) return std::exp(static_cast<double>(mu)) * std::exp(x);
        return std::exp(mu + x);
    }
    if (mu < 0 || mu + x > 0) return std::exp(static_cast<double>(mu)) * std::exp(x);
    return std::exp(mu + x);
}

double exp_minus_one(double x) {
    constexpr double p1 = 9.14041914819518e-10, p2 = 0.0238082361044469;
    constexpr double q1 = -0.499999999085958, q2 = 0.107141568980644;
    constexpr double q3 = -0.0119041179760821, q4 = 0.000595130811860248;
    // Near 0, exp(x) rounds to 1 and the subtraction would lose everything: for x = 1e-20 it would
    // give 0, whereas this form, with x as a factor, returns 1e-20.
    if (std::fabs(x) <= 0.15) {
        return x * (((p2 * x + p1) * x + 1.0) / ((((q4 * x + q3) * x + q2) * x + q1) * x + 1.0));
    }
    const double w = std::exp(x);
    if (x > 0) return w * (0.5 + (0.5 - 1.0 / w));
    return (w - 0.5) - 0.5;
}

double log_one_minus(double x) {
    // Beyond 0.375 the difference 1 - x is far enough from 1 for a direct logarithm. Closer in,
    // its rounding would swamp the result: for x = 1e-20 it is exactly 1.
    if (std::fabs(x) > 0.375) return std::log(1.0 - x);
    return log_one_plus(-x);
}

namespace {

// 2 t (1/(1 - r) - r w) + w1 with r = h/(h + 2): the reduced remainder shared by
// log_one_plus_remainder and log_remainder.
double reduced_log_remainder(double h, double w1) {
    constexpr double p0 = 0.333333333333333, p1 = -0.224696413112536, p2 = 0.00620886815375787;
    constexpr double q1 = -1.27408923933623, q2 = 0.354508718369557;
    // With this r, ln(1 + h) = 2 (r + r^3/3 + r^5/5 + ...) and h = 2 r / (1 - r). Subtracting them
    // on paper leaves 2 r^2 / (1 - r) - 2 r^3 w, where w approximates 1/3 + r^2/5 + ..., so the
    // leading terms never cancel in floating point.
    const double r = h / (h + 2.0);
    const double t = r * r;
    const double w = ((p2 * t + p1) * t + p0) / ((q2 * t + q1) * t + 1.0);
    return 2.0 * t * (1.0 / (1.0 - r) - r * w) + w1;
}

constexpr double rem_low = 0.0566749439387324;   // -0.3 - ln 0.7
constexpr double rem_high = 0.0456512608815524;  // 1/3 - ln(4/3)

}  // namespace

double log_one_plus_remainder(double a) {
    if (a < -0.39 || a > 0.57) return a - std::log(1.0 + a);
    // The outer bands are recentred so that |h| stays below 0.18. Here 1 + a = 0.7 (1 + h), and in
    // the band above 0.18 it is 4/3 (1 + h); w1 carries the remainder at the centre plus the part
    // linear in h. For a = -0.3, h = 0 and the result is rem_low.
    if (a < -0.18) {
        const double h = (a + 0.3) / 0.7;
        return reduced_log_remainder(h, rem_low - 0.3 * h);
    }
    if (a > 0.18) {
        const double h = 0.75 * a - 0.25;
        return reduced_log_remainder(h, rem_high + h / 3.0);
    }
    return reduced_log_remainder(a, 0.0);
}

// This uses the bands of log_one_plus_remainder with x = 1 + a, so cuts and centres must be
// changed in both together. For x = 1.3, u = -0.025, and 4/3 (1 + u) gives back 1.3.
double log_remainder(double x) {
    if (x < 0.61 || x > 1.57) return ((x - 0.5) - 0.5) - std::log(x);
    if (x < 0.82) {
        const double u = (x - 0.7) / 0.7;
        return reduced_log_remainder(u, rem_low - 0.3 * u);
    }
    if (x > 1.18) {
        const double u = 0.75 * x - 1.0;
        return reduced_log_remainder(u, rem_high + u / 3.0);
    }
    return reduced_log_remainder((x - 0.5) - 0.5, 0.0);
}

double evaluate_polynomial(const double* c, int32_t n, double x) {
    return eval_polynomial(c, n, x);
}

// --- Normal distribution and error function ----------------------------------------------------

void cumulative_normal_split16(double x, double& lower, double& upper) {
    normal_tails_split(x, 16.0, lower, upper);
}

// The split of 16 has to match cumulative_normal_split16, the tail function this quantile inverts.
double inverse_normal(double p, double q) { return normal_quantile_split(p, q, 16.0); }

double inverse_normal_start(double p) { return normal_quantile_start(p); }

// The tail is the density at y divided by y, times 1 - 1/y^2 + 3/y^4 - .... The series diverges in
// the end, hence the lower limit: at y = 5 the twelfth term is about 5e-6 and the terms are still
// shrinking.
double DLANOR(double x) {
    static const double coef[12] = {-1.0,        3.0,         -15.0,          105.0,
                                    -945.0,      10395.0,     -135135.0,      2027025.0,
                                    -34459425.0, 654729075.0, -13749310575.0, 316234143225.0};
    const double y = std::fabs(x);
    if (y < 5.0) {
        console_line(" Argument too small in DLANOR");
        stop(1);
    }
    const double approx = -0.9189385332046728 - 0.5 * y * y - std::log(y);
    const double xx = 1.0 / (y * y);
    // coef begins with the 1/y^2 term, so the polynomial needs one more factor xx; the leading 1
    // is supplied by log_one_plus.
    const double correction = evaluate_polynomial(coef, 12, xx) * xx;
    return approx + log_one_plus(correction);
}

double error_function(double x) {
    const double ax = std::fabs(x);
    // erf_inner takes the signed x and is odd, so this returns directly. The other regions work
    // with |x| and get their sign at the end.
    if (ax <= 0.5) return erf_inner(x);
    double r;
    if (ax <= 4.0) {
        r = 0.5 + (0.5 - std::exp(-x * x) * erf_middle(ax));
    } else if (ax < 5.8) {
        const double x2 = x * x;
        const double t = 1.0 / x2;
        double top, bot;
        erf_outer(t, top, bot);
        const double e = (rsqrt_pi - top / (x2 * bot)) / ax;
        r = 0.5 + (0.5 - std::exp(-x2) * e);
    } else {
        r = 1.0;
    }
    return x < 0 ? -r : r;
}

double erfc_scaled(int32_t flag, double x) {
    const double ax = std::fabs(x);
    if (ax <= 0.5) {
        const double t = x * x;
        const double r = 1.0 - erf_inner(x);
        return flag == 0 ? r : std::exp(t) * r;
    }
    double e;
    if (ax <= 4.0) {
        e = erf_middle(ax);
    } else {
        // Negative arguments this far out leave before the asymptotic form, because erfc differs
        // from 2 by only about 2.4e-15 at -5.6.
        if (x <= -5.6) return flag == 0 ? 2.0 : 2.0 * std::exp(x * x);
        // Only the unscaled value can underflow: exp(-x^2) leaves the normal range at x of about
        // 26.6. The scaled value decays like 1/x and carries on.
        if (flag == 0 && (x > 100.0 || x * x > -exp_argument_limit(1))) return 0.0;
        const double t = (1.0 / x) * (1.0 / x);
        double top, bot;
        erf_outer(t, top, bot);
        e = (rsqrt_pi - t * top / bot) / ax;
    }
    if (flag != 0) {
        // e belongs to |x|, and erfc(x) = 2 - erfc(|x|). Scaled by exp(x^2), the 2 becomes 2
        // exp(x^2).
        if (x < 0) e = 2.0 * std::exp(x * x) - e;
        return e;
    }
    const double r = std::exp(-x * x) * e;
    return x < 0 ? 2.0 - r : r;
}

}  // namespace quarnel
