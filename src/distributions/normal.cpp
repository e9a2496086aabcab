// Normal distribution functions: Cody's rational approximations for the integral, Newton on an
// Odeh-Evans start for the inverse.
#include "distributions/normal.h"

#include <cmath>

#include "base/listout.h"

namespace quarnel {

namespace {

// Cody's coefficients: central range A/B, middle range C/D, tail P/Q.
constexpr double ca[5] = {2.2352520354606839287e00, 1.6102823106855587881e02,
                          1.0676894854603709582e03, 1.8154981253343561249e04,
                          6.5682337918207449113e-2};
constexpr double cb[4] = {4.7202581904688241870e01, 9.7609855173777669322e02,
                          1.0260932208618978205e04, 4.5507789335026729956e04};
// The last element is the coefficient of the highest power and starts the Horner loop; the others
// follow from index 0. The denominators have one element less because their leading coefficient is
// 1.
constexpr double cc[9] = {
    3.9894151208813466764e-1, 8.8831497943883759412e00, 9.3506656132177855979e01,
    5.9727027639480026226e02, 2.4945375852903726711e03, 6.8481904505362823326e03,
    1.1602651437647350124e04, 9.8427148383839780218e03, 1.0765576773720192317e-8};
constexpr double cd[8] = {2.2266688044328115691e01, 2.3538790178262499861e02,
                          1.5193775994075548050e03, 6.4855582982667607550e03,
                          1.8615571640885098091e04, 3.4900952721145977266e04,
                          3.8912003286093271411e04, 1.9685429676859990727e04};
constexpr double cp[6] = {2.1589853405795699e-1, 1.274011611602473639e-1,
                          2.2235277870649807e-2, 1.421619193227893466e-3,
                          2.9112874951168792e-5, 2.307344176494017303e-2};
constexpr double cq[5] = {1.28426009614491121e00, 4.68238212480865118e-1, 6.59881378689285515e-2,
                          3.78239633202758244e-3, 7.29751555083966205e-5};
constexpr double sqrpi = 3.9894228040143267794e-1;  // 1/sqrt(2 pi)
// Limits in |x|: the central form applies up to thrsh, the middle form up to root32 and the tail
// form beyond it.
constexpr double thrsh = 0.66291;
constexpr double root32 = 5.656854248;

// Returns P(Z <= x) - 0.5, an odd function of x, so the sign of x carries through. s is x^2, or 0
// for negligible x, when the result reduces to x ca[3] / cb[3] = 0.39894 x.
double central(double x, double s) {
    double xnum = ca[4] * s;
    double xden = s;
    for (int i = 0; i < 3; ++i) {
        xnum = (xnum + ca[i]) * s;
        xden = (xden + cb[i]) * s;
    }
    return x * (xnum + ca[3]) / (xden + cb[3]);
}

// Gives the tail probability for y > 0 without its factor exp(-y^2/2), which the callers apply
// through split_exp or subtract in the logarithm.
double middle_ratio(double y) {
    double xnum = cc[8] * y;
    double xden = y;
    for (int i = 0; i < 7; ++i) {
        xnum = (xnum + cc[i]) * y;
        xden = (xden + cd[i]) * y;
    }
    return (xnum + cc[7]) / (xden + cd[7]);
}

// Like middle_ratio it leaves out exp(-x^2/2). y must be |x|; the leading term is sqrpi / y and r
// is the correction in powers of 1/x^2.
double tail_ratio(double x, double y) {
    const double w = 1.0 / (x * x);
    double xnum = cp[5] * w;
    double xden = w;
    for (int i = 0; i < 4; ++i) {
        xnum = (xnum + cp[i]) * w;
        xden = (xden + cq[i]) * w;
    }
    const double r = w * (xnum + cp[4]) / (xden + cq[4]);
    return (sqrpi - r) / y;
}

// r * exp(-v^2/2) computed as r * exp(-d^2/2) * exp(-(v-d)(v+d)/2), d = trunc(split*v)/split.
double split_exp(double r, double v, double split) {
    // Rounding error in v * v would be magnified by the exponential, so the square is split in
    // two. For v = 2.3 and split = 1.6, d = 3 / 1.6 = 1.875 and del = 0.425 * 4.175 = 1.774; d^2 +
    // del is again 5.29.
    const double d = std::trunc(v * split) / split;
    const double del = (v - d) * (v + d);
    return std::exp(-d * d * 0.5) * std::exp(-del * 0.5) * r;
}

}  // namespace

normal_state& normal_module() {
    // A single instance serves both functions, and callers get a reference, so what they write
    // stays in force until it is overwritten or reset.
    static normal_state s;
    return s;
}

void reset_normal_module() { normal_module() = normal_state{}; }

double NORMALPDF(double x) { return std::exp((x * x) * (-0.5)) * 0.3989422748506426; }

double NORMALCDF(double x, const double* mean, const double* sd) {
    normal_state& s = normal_module();
    if (mean) s.cdf_mean = *mean;
    if (sd) s.cdf_sd = *sd;
    double p = 0, q = 0, m = s.cdf_mean, d = s.cdf_sd, bound = 0;
    int32_t status = 0;
    // The solver takes references, so local copies of the mean and s.d. are passed and the stored
    // values cannot be altered by it. q and bound are not used afterwards.
    normal_cdf_solve(1, p, q, x, m, d, status, bound);
    if (status != 0) stop_with("Parameters for NORMALCDF incorrect");
    return p;
}

double NORMAL_INVCDF(double& p, const double* mean, const double* sd) {
    normal_state& s = normal_module();
    if (mean) s.invcdf_mean = *mean;
    if (sd) s.invcdf_sd = *sd;
    // The clamp keeps p and 1 - p above zero, as the solver demands: p = 0 becomes
    // 1.000000013351432e-10 and p = 1 becomes 0.9999999999.
    if (p > 0.9999999999) {
        p = 0.9999999999;
    } else if (p < 1.000000013351432e-10) {
        p = 1.000000013351432e-10;
    }
    double pp = p, q = 1.0 - p, x = 0, m = s.invcdf_mean, d = s.invcdf_sd, bound = 0;
    int32_t status = 0;
    normal_cdf_solve(2, pp, q, x, m, d, status, bound);
    if (status != 0) stop_with("Parameters for NORMAL_INVCDF incorrect");
    return x;
}

void normal_cdf_solve(int32_t which, double& p, double& q, double& x, double& mean, double& sd,
                      int32_t& status, double& bound) {
    if (which < 1) {
        status = -1;
        bound = 1;
        return;
    }
    if (which > 4) {
        status = -1;
        bound = 4;
        return;
    }
    // For which = 1, p and q are outputs, so their incoming values are not looked at. In the other
    // cases both must lie in (0, 1], which rules out p = 1 with q = 0.
    if (which != 1) {
        if (p <= 0) {
            status = -2;
            bound = 0;
            return;
        }
        if (p > 1) {
            status = -2;
            bound = 1;
            return;
        }
        if (q <= 0) {
            status = -3;
            bound = 0;
            return;
        }
        if (q > 1) {
            status = -3;
            bound = 1;
            return;
        }
        // p and q must be complementary to within 3 * 2^-52, about 6.7e-16, so a caller should
        // form q as 1 - p rather than from a rounded figure.
        if (std::fabs(((p + q) - 0.5) - 0.5) > 3.0 * machine_real_constant(1)) {
            status = 3;
            bound = (p + q) < 0 ? 0 : 1;
            return;
        }
    }
    if (which != 4 && sd <= 0) {
        status = -6;
        bound = 0;
        return;
    }
    status = 0;
    if (which == 1) {
        cumulative_normal((x - mean) / sd, p, q);
        return;
    }
    // The remaining cases share one standard deviate z and rearrange x = mean + sd * z for the
    // unknown.
    const double z = normal_quantile_newton(p, q);
    if (which == 2) {
        x = sd * z + mean;
    } else if (which == 3) {
        mean = x - sd * z;
    } else {
        sd = (x - mean) / z;
    }
}

void cumulative_normal(double z, double& p, double& q) { normal_tails_split(z, 1.6, p, q); }

void normal_tails_split(double z, double split, double& p, double& q) {
    const double y = std::fabs(z);
    const double tiny = machine_real_constant(2);
    if (y <= thrsh) {
        // Below 2^-53 the square cannot affect the result, and setting it to 0 avoids a needless
        // underflow.
        const double s = y > std::ldexp(1.0, -53) ? z * z : 0.0;
        const double t = central(z, s);
        p = 0.5 + t;
        q = 0.5 - t;
    } else {
        double tail;
        if (y <= root32) {
            tail = split_exp(middle_ratio(y), y, split);
        } else {
            tail = split_exp(tail_ratio(z, y), z, split);
        }
        // The smaller tail is computed directly and the larger one by subtraction, so the small
        // one keeps its relative accuracy. For z = 2 the tail is 0.02275, giving q = 0.02275 and p
        // = 0.97725.
        if (z > 0) {
            q = tail;
            p = 1.0 - tail;
        } else {
            p = tail;
            q = 1.0 - tail;
        }
    }
    // tiny is 2^-1022, the smallest normal double; anything below it is returned as exactly 0.
    if (p < tiny) p = 0;
    if (q < tiny) q = 0;
}

double normal_quantile_newton(double p, double q) { return normal_quantile_split(p, q, 1.6); }

double normal_quantile_split(double p, double q, double split) {
    // The iteration runs on the smaller of p and q, in the lower half, and the sign is turned at
    // the end. For p = 0.975 and q = 0.025 it finds -1.95996 and returns 1.95996.
    const bool upper = p > q;
    const double m = upper ? q : p;
    const double s0 = normal_quantile_start(m);
    double x = s0;
    bool converged = false;
    for (int it = 0; it < 100; ++it) {
        double c = 0, cq = 0;
        normal_tails_split(x, split, c, cq);
        // Newton step: the error in probability divided by the density at x.
        const double dx = (c - m) / (0.3989422804014326 * std::exp(-0.5 * x * x));
        x -= dx;
        if (std::fabs(dx / x) < 1e-13) {
            converged = true;
            break;
        }
    }
    // If 100 steps do not reach the relative tolerance, the start value is used instead of the
    // last iterate.
    if (!converged) x = s0;
    return upper ? -x : x;
}

double normal_quantile_start(double p) {
    static const double num[5] = {-0.322232431088, -1.0, -0.342242088547, -0.0204231210245,
                                  -4.53642210148e-05};
    static const double den[5] = {0.099348462606, 0.588581570495, 0.531103462366, 0.10353775285,
                                  0.0038560700634};
    double sign, z;
    if (p <= 0.5) {
        sign = -1;
        z = p;
    } else {
        sign = 1;
        z = 1.0 - p;
    }
    // z is the smaller tail and must be positive for the logarithm. p = 0.025 gives y = 2.716, and
    // the rational term brings it down to about 1.96 before the sign is applied.
    const double y = std::sqrt(-2.0 * std::log(z));
    return sign * (y + eval_polynomial(num, 5, y) / eval_polynomial(den, 5, y));
}

double eval_polynomial(const double* a, int32_t n, double x) {
    // Horner's scheme from the highest coefficient down; n must be at least 1.
    double r = a[n - 1];
    for (int32_t i = n - 2; i >= 0; --i) r = r * x + a[i];
    return r;
}

int32_t machine_int_constant(int32_t i) {
    // Numbered from 1 by the argument. machine_real_constant reads entry 4 as the base, 8 as the
    // number of digits, and 9 and 10 as the lowest and highest exponents of a double.
    static const int32_t c[10] = {2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    if (i < 1 || i > 10) return 0;
    return c[i - 1];
}

double machine_real_constant(int32_t i) {
    const double base = machine_int_constant(4);
    const int32_t digits = machine_int_constant(8);
    if (i < 2) return std::pow(base, 1 - digits);                    // 2^-52
    if (i == 2) return std::pow(base, machine_int_constant(9) - 1);  // 2^-1022
    const int32_t emax = machine_int_constant(10);
    // The last factor of the base is applied separately because 2^1024 on its own would overflow
    // to infinity.
    return (1.0 - std::pow(base, -digits)) * std::pow(base, emax - 1) * base;  // largest finite
}

// Uses the same three ranges as normal_tails_split, with a split of 16, and can return the
// logarithm without first forming a probability that might underflow.
double normal_cdf_cody(double x, bool want_log) {
    const double y = std::fabs(x);
    if (y <= thrsh) {
        const double s = y > 1.11e-16 ? x * x : 0.0;
        const double r = central(x, s) + 0.5;
        return want_log ? std::log(r) : r;
    }
    if (y <= root32) {
        const double r = middle_ratio(y);
        const double d = std::trunc(16.0 * y) / 16.0;
        // For a lower tail the exponent is subtracted from ln r instead of going through exp, so
        // the logarithm stays finite where the probability itself would be 0.
        if (want_log && x < 0) return std::log(r) - d * d / 2 - (y - d) * (y + d) / 2;
        const double tail = split_exp(r, y, 16.0);
        if (x > 0) return want_log ? std::log(1.0 - tail) : 1.0 - tail;
        return tail;
    }
    // Outside these limits the plain result is set to 0 or 1. The logarithm stays meaningful much
    // further out, so its range is far wider.
    const bool in_range = (x >= -37.519 && x < 8.572) || (want_log && y < 1.0000000200408773e20);
    if (!in_range) {
        if (want_log) return x > 0 ? 0.0 : -INFINITY;
        return x > 0 ? 1.0 : 0.0;
    }
    const double r = tail_ratio(x, y);
    const double d = std::trunc(16.0 * x) / 16.0;
    if (want_log) {
        if (x < 0) return std::log(r) - d * d / 2 - (x - d) * (x + d) / 2;
        // At x = 9 the tail is about 1.1e-19, and 1 - tail would round to 1 with logarithm 0;
        // log_one_plus keeps the small negative value.
        return log_one_plus(-split_exp(r, x, 16.0));
    }
    const double tail = split_exp(r, x, 16.0);
    return x > 0 ? 1.0 - tail : tail;
}

double log_one_plus(double a) {
    constexpr double p1 = -1.29418923021993, p2 = 0.405303492862024, p3 = -0.0178874546012214;
    constexpr double q1 = -1.62752256355323, q2 = 0.747811014037616, q3 = -0.0845104217945565;
    if (std::fabs(a) <= 0.375) {
        // With t = a / (a + 2), ln(1 + a) = 2 atanh(t) = 2 t w, where w is near 1, so nothing
        // cancels for small a. For a = 0.1, 2t = 0.09524 and w lifts it to 0.09531.
        const double t = a / (a + 2.0);
        const double t2 = t * t;
        const double w =
            (((p3 * t2 + p2) * t2 + p1) * t2 + 1.0) / (((q3 * t2 + q2) * t2 + q1) * t2 + 1.0);
        return 2.0 * t * w;
    }
    if (a < 0) return std::log((0.5 + 0.5) + a);
    return std::log(1.0 + a);
}

}  // namespace quarnel
