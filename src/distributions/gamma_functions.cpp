// Log-gamma, log-beta and their pieces, 1/Gamma(1+a) - 1, digamma and the Stirling remainders of
// the distribution library (the rational approximations published by DiDonato and Morris).
#include <cmath>

#include "base/console.h"
#include "base/stop.h"
#include "distributions/normal.h"
#include "distributions/distribution_math.h"

namespace quarnel {

namespace {

// Stirling remainder del(x) = (c0 + c1 t + ... + c5 t^5)/x, t = 1/x^2, for x >= 8.
constexpr double stirling_c[6] = {0.0833333333333333,   -0.00277777777760991,
                                  0.000793650666825390, -0.000595202931351870,
                                  0.000837308034031215, -0.00165322962780713};

// This is ln Gamma(x) less its leading Stirling terms, so it is small: at x = 8 it is about
// 0.0104. The fit is for x >= 8, and callers must reduce or branch before using it.
double stirling_del(double x) {
    const double t = (1.0 / x) * (1.0 / x);
    const double* c = stirling_c;
    return (((((c[5] * t + c[4]) * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]) / x;
}

// del(b) - del(a + b) by the sums of powers; b is the larger argument of the pair (a, b).
double stirling_difference(double a, double b) {
    double c, x;
    // Both branches give c = a / (a + b) and x = b / (a + b), and the choice keeps the quotient h
    // at most 1.
    if (a <= b) {
        const double h = a / b;
        c = h / (1.0 + h);
        x = 1.0 / (1.0 + h);
    } else {
        const double h = b / a;
        c = 1.0 / (1.0 + h);
        x = h / (1.0 + h);
    }
    // Each Stirling term contributes 1 - x^n for an odd n, which factors into (1 - x)(1 + x + ...
    // + x^(n-1)) with 1 - x = c. The sums s3 to s11 are those second factors, so two nearly equal
    // remainders are never subtracted. For a = b = 8 the leading term is 0.083333 * 0.5 / 8 =
    // 0.005208, the same as 1/96 - 1/192.
    const double x2 = x * x;
    const double s3 = 1.0 + x + x2;
    const double s5 = 1.0 + x + x2 * s3;
    const double s7 = 1.0 + x + x2 * s5;
    const double s9 = 1.0 + x + x2 * s7;
    const double s11 = 1.0 + x + x2 * s9;
    const double t = (1.0 / b) * (1.0 / b);
    const double* k = stirling_c;
    const double w =
        ((((k[5] * s11 * t + k[4] * s9) * t + k[3] * s7) * t + k[2] * s5) * t + k[1] * s3) * t +
        k[0];
    return w * (c / b);
}

}  // namespace

// --- Gamma, digamma and Stirling helpers --------------------------------------------------------

double log_gamma_one_plus(double a) {
    constexpr double p[7] = {0.577215664901533,   0.844203922187225,  -0.168860593646662,
                             -0.780427615533591,  -0.402055799310489, -0.0673562214325671,
                             -0.00271935708322958};
    constexpr double q[6] = {2.88743195473681,  3.12755088914843,   1.56875193295039,
                             0.361951990101499, 0.0325038868253937, 0.000667465618796164};
    constexpr double r[6] = {0.422784335098467, 0.848044614534529,  0.565221050691933,
                             0.156513060486551, 0.0170502484022650, 0.000497958207639485};
    constexpr double s[5] = {1.24313399877507, 0.548042109832463, 0.101552187439830,
                             0.00713309612391000, 0.000116165475989616};
    // ln Gamma(1 + a) is 0 at a = 0 and at a = 1. Each branch has the distance to its own zero as
    // a factor, so the result stays relatively accurate there and is exactly 0 at the zero itself.
    if (a < 0.6) {
        const double top =
            (((((p[6] * a + p[5]) * a + p[4]) * a + p[3]) * a + p[2]) * a + p[1]) * a + p[0];
        const double bot =
            (((((q[5] * a + q[4]) * a + q[3]) * a + q[2]) * a + q[1]) * a + q[0]) * a + 1.0;
        return -a * (top / bot);
    }
    const double x = (a - 0.5) - 0.5;
    const double top = ((((r[5] * x + r[4]) * x + r[3]) * x + r[2]) * x + r[1]) * x + r[0];
    const double bot = ((((s[4] * x + s[3]) * x + s[2]) * x + s[1]) * x + s[0]) * x + 1.0;
    return x * (top / bot);
}

double gamma_reciprocal_minus_one(double a) {
    constexpr double p[7] = {0.577215664901533,   -0.409078193005776,  -0.230975380857675,
                             0.0597275330452234,  0.00766968181649490, -0.00514889771323592,
                             0.000589597428611429};
    constexpr double q[5] = {1.0, 0.427569613095214, 0.158451672430138, 0.0261132021441447,
                             0.00423244297896961};
    constexpr double r[9] = {-0.422784335098468,  -0.771330383816272,   -0.244757765222226,
                             0.118378989872749,   0.000930357293360349, -0.0118290993445146,
                             0.00223047661158249, 0.000266505979058923, -0.000132674909766242};
    constexpr double s1 = 0.273076135303957, s2 = 0.0559398236957378;
    const double d = a - 0.5;
    // t is a itself up to 0.5 and a - 1 above, so the fits see only -0.5 to 0.5. Both zeros of the
    // function, a = 0 and a = 1, become t = 0 and return at once.
    const double t = d > 0 ? d - 0.5 : a;
    if (t == 0) return 0.0;
    if (t > 0) {
        const double top =
            (((((p[6] * t + p[5]) * t + p[4]) * t + p[3]) * t + p[2]) * t + p[1]) * t + p[0];
        const double bot = (((q[4] * t + q[3]) * t + q[2]) * t + q[1]) * t + 1.0;
        const double w = top / bot;
        // For a above 0.5, 1/Gamma(a + 1) = 1 / (a Gamma(1 + t)) = (1 + t w) / a. Subtracting 1
        // and using a = 1 + t gives t (w - 1) / a, with no cancellation against 1.
        if (d > 0) return (t / a) * ((w - 0.5) - 0.5);
        return a * w;
    }
    double top = r[8];
    for (int i = 7; i >= 0; --i) top = top * t + r[i];
    const double bot = (s2 * t + s1) * t + 1.0;
    const double w = top / bot;
    // For negative t the fit gives w such that 1/Gamma(1 + t) - 1 = t (w + 1). The same reduction
    // from a to t then leaves t w / a.
    if (d > 0) return t * w / a;
    return a * ((w + 0.5) + 0.5);
}

double digamma(double xx) {
    constexpr double p1[7] = {0.895385022981970e-02, 0.477762828042627e+01, 0.142441585084029e+03,
                              0.118645200713425e+04, 0.363351846806499e+04, 0.413810161269013e+04,
                              0.130560269827897e+04};
    constexpr double q1[6] = {0.448452573429826e+02, 0.520752771467162e+03, 0.221000799247830e+04,
                              0.364127349079381e+04, 0.190831076596300e+04, 0.691091682714533e-05};
    constexpr double p2[4] = {-0.212940445131011e+01, -0.701677227766759e+01,
                              -0.448616543918019e+01, -0.648157123766197e+00};
    constexpr double q2[4] = {0.322703493791143e+02, 0.892920700481861e+02, 0.546117738103215e+02,
                              0.777788548522962e+01};
    constexpr double piov4 = 0.785398163397448;
    constexpr double dx0 = 1.4616321449683622;
    // With the machine table this is 2^31 - 1, the smaller of the two. Below its negative, digamma
    // gives up and returns 0; above it, only the logarithm is used.
    const double xmax1 =
        std::fmin(static_cast<double>(integer_machine_constant(3)), 1.0 / machine_constant(1));
    double x = xx;
    double aug = 0.0;
    if (x < 0.5) {
        if (std::fabs(x) <= 1e-9) {
            if (x == 0) return 0.0;
            aug = -1.0 / x;
        } else {
            // Arguments below 0.5 are reflected: psi(x) = psi(1 - x) - pi cot(pi x), and aug holds
            // the cotangent part. For |x| up to 1e-9 that part is simply -1/x.
            double w = -x;
            double sgn = piov4;
            if (w <= 0) {
                w = -w;
                sgn = -sgn;
            }
            if (w >= xmax1) return 0.0;
            w -= std::trunc(w);
            // The fraction of x is cut into quarters so that z stays between 0 and pi/4, with the
            // sign and the choice between cotangent and tangent taken from the quarter. For x =
            // 0.3, nq = 1, w goes from 0.2 to 0.8 and aug = -pi tan(0.2 pi), which equals -pi
            // cot(0.3 pi).
            const int32_t nq = static_cast<int32_t>(w * 4.0);
            w = 4.0 * (w - nq * 0.25);
            if (nq % 2 != 0) w = 1.0 - w;
            const double z = piov4 * w;
            if ((nq / 2) % 2 != 0) sgn = -sgn;
            if (((nq + 1) / 2) % 2 == 0) {
                // z = 0 in the cotangent case means x is a negative integer, a pole; dividing by
                // sin(z) would divide by 0.
                if (z == 0) return 0.0;
                aug = sgn * ((std::cos(z) / std::sin(z)) * 4.0);
            } else {
                aug = sgn * ((std::sin(z) / std::cos(z)) * 4.0);
            }
        }
        x = 1.0 - x;
    }
    if (x <= 3.0) {
        double den = x;
        double upper = p1[0] * x;
        for (int i = 0; i < 5; ++i) {
            den = (den + q1[i]) * x;
            upper = (upper + p1[i + 1]) * x;
        }
        den = (upper + p1[6]) / (den + q1[5]);
        // dx0 is the positive zero of psi. Keeping x - dx0 as a factor preserves relative accuracy
        // near it, which a plain quotient would lose.
        return den * (x - dx0) + aug;
    }
    // Above 3, psi(x) is ln x - 1/(2x) plus a rational correction that starts at about -1/(12
    // x^2). The reflection part aug must be carried through, since x may have been replaced by 1 -
    // x.
    if (x < xmax1) {
        const double w = 1.0 / (x * x);
        double den = w;
        double upper = p2[0] * w;
        for (int i = 0; i < 3; ++i) {
            den = (den + q2[i]) * w;
            upper = (upper + p2[i + 1]) * w;
        }
        aug = upper / (den + q2[3]) - 0.5 / x + aug;
    }
    return aug + std::log(x);
}

double DSTREM(double z) {
    // 0, then B_2k / (2k (2k - 1)) for k = 1..9.
    static const double coef[10] = {
        0.0,          1.0 / 12.0,        -1.0 / 360.0, 1.0 / 1260.0,       -1.0 / 1680.0,
        1.0 / 1188.0, -691.0 / 360360.0, 1.0 / 156.0,  -3617.0 / 122400.0, 43867.0 / 244188.0};
    if (z <= 0) {
        console_line("Zero or negative argument in DSTREM");
        stop(1);
    }
    // coef starts with 0 so that the polynomial in 1/z^2 begins at 1/(12 z^2), and the factor z
    // makes that 1/(12 z). At 6 and below the series is too coarse, so the remainder is formed
    // from log_gamma.
    if (z > 6.0) return z * evaluate_polynomial(coef, 10, 1.0 / (z * z));
    return log_gamma(z) - 0.9189385332046728 + z - (z - 0.5) * std::log(z);
}

// Ordering the arguments makes the result the same for (a, b) and (b, a). The two smaller
// remainders are differenced first and the largest, that of the smaller argument, is added last.
double log_beta_stirling_remainder(double a, double b) {
    const double sum = DSTREM(a + b);
    const double big = DSTREM(std::fmax(a, b));
    const double small = DSTREM(std::fmin(a, b));
    return small + (big - sum);
}

// --- Log-gamma and log-beta ---------------------------------------------------------------------

double log_gamma(double a) {
    // Gamma(a) = Gamma(1 + a) / a keeps small arguments inside the range of log_gamma_one_plus,
    // and the next branch uses a - 1 directly.
    if (a <= 0.8) return log_gamma_one_plus(a) - std::log(a);
    if (a <= 2.25) return log_gamma_one_plus((a - 0.5) - 0.5);
    if (a < 10.0) {
        // Whole steps bring t into [1.25, 2.25) while w collects the factors. For a = 5.5, n = 4,
        // t ends at 1.5 and w = 4.5 * 3.5 * 2.5 * 1.5 = 59.0625.
        const int32_t n = static_cast<int32_t>(a - 1.25);
        double t = a, w = 1.0;
        for (int32_t i = 0; i < n; ++i) {
            t -= 1.0;
            w *= t;
        }
        return log_gamma_one_plus(t - 1.0) + std::log(w);
    }
    // The constant is ln sqrt(2 pi) - 0.5, because (a - 0.5)(ln a - 1) already contains an extra
    // 0.5.
    return ((a - 0.5) * (std::log(a) - 1.0) + 0.418938533204673) + stirling_del(a);
}

double log_gamma_sum(double a, double b) {
    // With x = a + b - 2 the target is ln Gamma(2 + x), for x in [0, 2]. Each later branch takes
    // out one more factor, 1 + x and then x (1 + x), to keep the argument of log_gamma_one_plus
    // within its range.
    const double x = (a - 2.0) + b;
    if (x <= 0.25) return log_gamma_one_plus(1.0 + x);
    if (x <= 1.25) return log_gamma_one_plus(x) + log_one_plus(x);
    return log_gamma_one_plus(x - 1.0) + std::log(x * (1.0 + x));
}

double log_gamma_ratio(double a, double b) {
    const double w = stirling_difference(a, b);
    // Writing ln(a + b) as ln b + ln(1 + a/b) cancels the large b ln b terms on paper. That
    // matters when b is much larger than a, where the two log-gammas agree in most of their
    // digits.
    const double u = ((a - 0.5) + b) * log_one_plus(a / b);
    const double v = a * (std::log(b) - 1.0);
    return (w - u) - v;
}

double beta_stirling_correction(double a0, double b0) {
    const double a = std::fmin(a0, b0);
    const double b = std::fmax(a0, b0);
    return stirling_del(a) + stirling_difference(a, b);
}

double log_beta(double a0, double b0) {
    double a = std::fmin(a0, b0);
    double b = std::fmax(a0, b0);
    // From here on a is the smaller argument. With both at least 8, Stirling's formula is
    // regrouped around the ratio a / b, so no separate log-gammas are subtracted.
    if (a >= 8.0) {
        const double w = beta_stirling_correction(a, b);
        const double h = a / b;
        const double c = h / (1.0 + h);
        const double u = -(a - 0.5) * std::log(c);
        const double v = b * log_one_plus(h);
        return (((0.918938533204673 + w) - u) - v) - 0.5 * std::log(b);
    }
    if (a < 1.0) {
        if (b >= 8.0) return log_gamma(a) + log_gamma_ratio(a, b);
        return log_gamma(a) + (log_gamma(b) - log_gamma(a + b));
    }
    // w carries the logarithm of the factors removed from a, and stays 0 when a is already at most
    // 2.
    double w = 0.0;
    if (a <= 2.0) {
        if (b <= 2.0) return log_gamma(a) + log_gamma(b) - log_gamma_sum(a, b);
        if (b >= 8.0) return log_gamma(a) + log_gamma_ratio(a, b);
    } else if (b > 1000.0) {
        // B(a, b) = B(a - 1, b) (a - 1) / (a - 1 + b) lowers a into [1, 2). For large b, each
        // factor has 1/b taken out and collected as n ln b. With a = 3.5, n = 2 and the numerators
        // are 2.5 and 1.5.
        const int32_t n = static_cast<int32_t>(a - 1.0);
        double ww = 1.0;
        for (int32_t i = 0; i < n; ++i) {
            a -= 1.0;
            ww *= a / (1.0 + a / b);
        }
        return (std::log(ww) - n * std::log(b)) + (log_gamma(a) + log_gamma_ratio(a, b));
    } else {
        const int32_t n = static_cast<int32_t>(a - 1.0);
        double ww = 1.0;
        for (int32_t i = 0; i < n; ++i) {
            a -= 1.0;
            const double h = a / b;
            ww *= h / (1.0 + h);
        }
        w = std::log(ww);
        if (b >= 8.0) return w + log_gamma(a) + log_gamma_ratio(a, b);
    }
    // Reduction of b below 8: a and b end in (1, 2].
    const int32_t n = static_cast<int32_t>(b - 1.0);
    // The same recurrence applied to b; its a is already reduced and stays fixed. For b = 5.5 the
    // loop runs 4 times and leaves 1.5, so both arguments meet the 1 to 2 range that log_gamma_sum
    // requires.
    double z = 1.0;
    for (int32_t i = 0; i < n; ++i) {
        b -= 1.0;
        z *= b / (a + b);
    }
    return w + std::log(z) + (log_gamma(a) + (log_gamma(b) - log_gamma_sum(a, b)));
}

}  // namespace quarnel
