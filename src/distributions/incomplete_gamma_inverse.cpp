// Inverse of the incomplete gamma ratio in x: a start value chosen by a, p and q, then
// third-order (Schroeder) steps on P or on Q (DiDonato-Morris 1986).
#include <cmath>

#include "distributions/incomplete_gamma.h"
#include "distributions/normal.h"
#include "distributions/distribution_math.h"

namespace quarnel {

namespace {

// A relative step of at most eps0 ends the iteration outright; one between eps0 and iter_tol ends
// it only when the tail also agrees to iter_tol.
constexpr double eps0 = 1e-10;
constexpr double iter_tol = 1e-5;

// Series start value from y = -ln b (or the like), s = 1 - a and z = ln y.
double series_start(double a, double y, double s, double z) {
    // c1 is (a - 1) ln y, and the result is y + c1 + c2/y + c3/y^2 + c4/y^3 + c5/y^4, so y has to
    // be positive and well above 1. For a = 0.5 and y = 10, c1 = -1.151, c2 = 0.076 and the sum is
    // about 8.86.
    const double c1 = -s * z;
    const double c2 = -s * (1.0 + c1);
    const double c3 = s * ((0.5 * c1 + (2.0 - a)) * c1 + (2.5 - 1.5 * a));
    const double c4 = -s * (((c1 / 3.0 + (2.5 - 1.5 * a)) * c1 + ((a - 6.0) * a + 7.0)) * c1 +
                            ((11.0 * a - 46.0) * a + 47.0) / 6.0);
    const double c5 =
        -s * ((((-c1 / 4.0 + (11.0 * a - 17.0) / 6.0) * c1 + ((-3.0 * a + 13.0) * a - 13.0)) * c1 +
               0.5 * (((2.0 * a - 25.0) * a + 72.0) * a - 61.0)) *
                  c1 +
              (((25.0 * a - 195.0) * a + 477.0) * a - 379.0) / 12.0);
    return ((((c5 / y + c4) / y + c3) / y + c2) / y + c1) + y;
}

// Schroeder steps from xn on P (on_q false) or Q; error counts the passes or gets a code < 0.
void schroeder(double a, double p, double q, bool on_q, double xn, double& x, int32_t& error) {
    const double eps = machine_constant(1);
    const double xmin = machine_constant(2);
    const double a_max = 4e-11 / (eps * eps);
    const double e2 = 2.0 * eps;
    const double target = on_q ? q : p;
    if (target <= 1e10 * xmin) {
        x = xn;
        error = -8;
        return;
    }
    for (;;) {
        // For such a huge a, a start within 2 eps of a cannot be improved in double precision, so
        // it is returned as it is with code -8.
        if (a > a_max && std::fabs(1.0 - xn / a) <= e2) {
            x = xn;
            error = -8;
            return;
        }
        // error doubles as the pass counter, so the caller must set it to 0 first. After 20 passes
        // without convergence it becomes -6.
        if (error >= 20) {
            error = -6;
            return;
        }
        ++error;
        double pn = 0, qn = 0;
        incomplete_gamma_ratio(a, xn, 0, pn, qn);
        if (pn == 0 || qn == 0) {
            x = xn;
            error = -8;
            return;
        }
        const double r = gamma_power_term(a, xn);
        if (r == 0) {
            x = xn;
            error = -8;
            return;
        }
        // r acts as xn times the density, which makes t the relative Newton step. Q falls where P
        // rises, hence the reversed difference on the Q side.
        const double t = on_q ? (q - qn) / r : (pn - p) / r;
        // 2w = a - 1 - xn is xn P''/P', the curvature that the third-order step adds to Newton's.
        const double w = (a - 1.0 - xn) / 2.0;
        double d;
        // The curvature term is used only while both t and w t are small; otherwise a plain Newton
        // step is taken. With a = 5, xn = 2 and t = 0.05, w = 1, h = 0.0525 and x = 1.895, against
        // 1.9 from Newton.
        if (std::fabs(t) <= 0.1 && std::fabs(w * t) <= 0.1) {
            const double h = t * (1.0 + w * t);
            x = xn * (1.0 - h);
            if (x <= 0) {
                error = -7;
                return;
            }
            if (std::fabs(w) >= 1.0 && std::fabs(w) * t * t <= eps0) return;
            d = std::fabs(h);
        } else {
            x = xn * (1.0 - t);
            if (x <= 0) {
                error = -7;
                return;
            }
            d = std::fabs(t);
        }
        xn = x;
        if (d <= iter_tol) {
            if (d <= eps0) return;
            // The tail difference was measured at the previous xn, so x is already one step better
            // than this test shows.
            if (std::fabs(on_q ? q - qn : p - pn) <= iter_tol * target) return;
        }
    }
}

}  // namespace

// Arguments are checked first, then p = 0, q = 0 and a = 1 are answered directly. Otherwise a
// positive x_start, or a start computed from a, p and q, goes to schroeder. On return error is 0
// for a direct answer, the number of passes after an iteration, or a negative code.
void incomplete_gamma_inverse(double a, double x_start, double p, double q, double& x,
                              int32_t& error) {
    constexpr double a_min = 500.0, d_min = 1e-6, e_min = 2e-3, b_min = 1e-28;
    constexpr double c = 0.577215664901533;
    constexpr double ln10 = 2.302585;
    const double eps = machine_constant(1);
    const double xmax = machine_constant(3);
    x = 0.0;
    // NaN arguments fail the range tests here instead of reaching the iteration.
    if (!(a > 0)) {
        error = -2;
        return;
    }
    if (!(std::fabs(p + q - 1.0) <= eps)) {
        error = -4;
        return;
    }
    error = 0;
    if (p == 0) return;
    if (q == 0) {
        x = xmax;
        return;
    }
    if (a == 1.0) {
        // For a = 1, x = -ln q. When q is near 1 the small p carries the digits, so ln(1 - p) is
        // taken from p itself.
        x = q < 0.9 ? -std::log(q) : -log_one_plus(-p);
        return;
    }
    double xn = x_start;
    if (x_start > 0) {
        schroeder(a, p, q, p > 0.5, xn, x, error);
        return;
    }
    if (a < 1.0) {
        const double g = gamma_function(a + 1.0);
        const double qg = q * g;
        if (qg == 0) {
            x = xmax;
            error = -8;
            return;
        }
        const double b = qg / a;
        if (qg <= 0.6 * a) {
            if (a < 0.3 && b >= 0.35) {
                const double t = std::exp(-(b + c));
                const double u = t * std::exp(t);
                xn = t * std::exp(u);
                schroeder(a, p, q, p > 0.5, xn, x, error);
                return;
            }
            if (b < 0.45) {
                if (b == 0) {
                    x = xmax;
                    error = -8;
                    return;
                }
                // With b = q g / a, y = -ln b is the first estimate of x and the terms in s = 1 -
                // a correct it. For a = 0.5 and q = 0.1, b = 0.177, y = 1.730, t = 1.456 and xn =
                // 1.357.
                const double y = -std::log(b);
                const double s = 1.0 - a;
                const double z = std::log(y);
                const double t = y - s * z;
                if (b >= 0.15) {
                    xn = y - s * std::log(t) - std::log(1.0 + s / (t + 1.0));
                } else if (b > 0.01) {
                    const double u = ((t + 2.0 * (3.0 - a)) * t + (2.0 - a) * (3.0 - a)) /
                                     ((t + (5.0 - a)) * t + 2.0);
                    xn = y - s * std::log(t) - std::log(u);
                } else {
                    xn = series_start(a, y, s, z);
                    // Here y is above 64, and the series value is returned without any iteration.
                    if (b <= b_min) {
                        x = xn;
                        return;
                    }
                }
                schroeder(a, p, q, true, xn, x, error);
                return;
            }
        }
        if (b * q <= 1e-8) {
            xn = std::exp(-(q / a + c));
        } else if (p > 0.9) {
            xn = std::exp((log_one_plus(-q) + log_gamma_one_plus(a)) / a);
        } else {
            // Near zero P is about x^a / g, which gives x = (p g)^(1/a). The two branches above
            // are forms of the same start that keep its digits when p is near 1.
            xn = std::exp(std::log(p * g) / a);
        }
        // The exponential can underflow for small a: p = 0.1 with a = 0.001 needs exp(-2303). No
        // start exists then, and the code is -3.
        if (xn == 0) {
            error = -3;
            return;
        }
        xn = xn / (1.0 - xn / (a + 1.0));
        schroeder(a, p, q, p > 0.5, xn, x, error);
        return;
    }
    // a > 1.
    double w = q > 0.5 ? std::log(p) : std::log(q);
    const double t0 = std::sqrt(-2.0 * w);
    double s =
        t0 - (((0.213623493715853 * t0 + 4.28342155967104) * t0 + 11.6616720288968) * t0 +
              3.31125922108741) /
                 ((((0.036117081018842 * t0 + 1.27364489782223) * t0 + 6.40691597760039) * t0 +
                   6.61053765625462) *
                      t0 +
                  1.0);
    if (q > 0.5) s = -s;
    const double rta = std::sqrt(a);
    const double s2 = s * s;
    // Expansion of the gamma quantile around a in powers of the normal deviate s, which is
    // negative for the lower tail. With a = 4 and s near 0 it gives 4 - 0.3333 + 0.0049 = 3.6716.
    xn = a + s * rta + (s2 - 1.0) / 3.0 + s * (s2 - 7.0) / (36.0 * rta) -
         ((3.0 * s2 + 7.0) * s2 - 16.0) / (810.0 * a) +
         s * ((9.0 * s2 + 256.0) * s2 - 433.0) / (38880.0 * a * rta);
    xn = std::fmax(xn, 0.0);
    if (a >= a_min) {
        x = xn;
        if (std::fabs(1.0 - xn / a) <= d_min) return;
    }
    if (p > 0.5) {
        if (xn < 3.0 * a) {
            schroeder(a, p, q, true, xn, x, error);
            return;
        }
        const double y = -(w + log_gamma(a));
        const double d = std::fmax(2.0, a * (a - 1.0));
        if (y >= ln10 * d) {
            const double sa = 1.0 - a;
            xn = series_start(a, y, sa, std::log(y));
        } else {
            const double t = a - 1.0;
            // Two rounds of the fixed point x = y + (a - 1) ln x - ln(1 - (a - 1)/(x + 1)) for the
            // far upper tail, where w is ln q.
            const double xn1 = y + t * std::log(xn) - log_one_plus(-t / (xn + 1.0));
            xn = y + t * std::log(xn1) - log_one_plus(-t / (xn1 + 1.0));
        }
        schroeder(a, p, q, true, xn, x, error);
        return;
    }
    const double ap1 = a + 1.0;
    if (xn > 0.7 * ap1) {
        schroeder(a, p, q, false, xn, x, error);
        return;
    }
    w += log_gamma(ap1);
    if (xn <= 0.15 * ap1) {
        const double ap2 = a + 2.0, ap3 = a + 3.0;
        // Four rounds solve a ln x = w + x - ln(1 + x/(a+1) + ...), the logarithm of the series
        // for P. For a below 500, x is still 0 here, so the first round is exp(w / a).
        const double x1 = std::exp((w + x) / a);
        const double x2 = std::exp((w + x1 - std::log(1.0 + (x1 / ap1) * (1.0 + x1 / ap2))) / a);
        const double x3 = std::exp((w + x2 - std::log(1.0 + (x2 / ap1) * (1.0 + x2 / ap2))) / a);
        xn = std::exp(
            (w + x3 - std::log(1.0 + (x3 / ap1) * (1.0 + (x3 / ap2) * (1.0 + x3 / ap3)))) / a);
        x = xn;
        if (xn <= 0.01 * ap1) {
            if (xn <= e_min * ap1) return;
            schroeder(a, p, q, false, xn, x, error);
            return;
        }
    }
    double apn = ap1;
    double t = xn / apn;
    double sum = 1.0 + t;
    // xn is at most 0.7 (a + 1), so the terms shrink by more than that factor each time and the
    // loop ends.
    do {
        apn += 1.0;
        t = t * (xn / apn);
        sum += t;
    } while (t > 1e-4);
    t = w - std::log(sum);
    xn = std::exp((xn + t) / a);
    // One Newton step on a ln x - x = t, with the sum held fixed.
    xn = xn * (1.0 - (a * std::log(xn) - xn - t) / (a - xn));
    schroeder(a, p, q, false, xn, x, error);
}

}  // namespace quarnel
