// Power terms, series, upward differences, continued fraction and asymptotic expansions of the
// incomplete beta ratio; each is valid in the region where incomplete_beta_ratio calls it.
#include <cmath>

#include "distributions/incomplete_beta.h"
#include "distributions/incomplete_gamma.h"
#include "distributions/normal.h"
#include "distributions/distribution_math.h"

namespace quarnel {

namespace {

// Guard on loops whose end rests on convergence alone; far above any count that converges.
constexpr int max_terms = 100000;
// Euler's constant, which beta_series_small_a adds to log(bx), or to log(x) and digamma(b).
constexpr double euler = 0.577215664901533;

// x^a y^b / B(a, b) times exp(mu); the exponentials go through exp_sum(mu, .).
double power_term(int32_t mu, double a, double b, double x, double y) {
    const double a0 = std::fmin(a, b);
    // With both parameters at least 8, the term is measured from its centre x0 = a/(a+b). h is
    // kept at or below 1, and lambda is the same number in both branches because x + y = 1. For a
    // = 10, b = 30, x = 0.2: h = 1/3, x0 = 0.25, y0 = 0.75, lambda = 2.
    if (a0 >= 8.0) {
        double x0, y0, lambda;
        if (a <= b) {
            const double h = a / b;
            x0 = h / (1.0 + h);
            y0 = 1.0 / (1.0 + h);
            lambda = a - (a + b) * x;
        } else {
            const double h = b / a;
            x0 = 1.0 / (1.0 + h);
            y0 = h / (1.0 + h);
            lambda = (a + b) * y - b;
        }
        // 1 + e equals x/x0 here and y/y0 below. In a*u + b*v the linear parts -lambda and +lambda
        // cancel, which leaves -(a log(x/x0) + b log(y/y0)) without subtracting two large
        // logarithms.
        double e = -lambda / a;
        const double u = std::fabs(e) > 0.6 ? e - std::log(x / x0) : log_one_plus_remainder(e);
        e = lambda / b;
        const double v = std::fabs(e) > 0.6 ? e - std::log(y / y0) : log_one_plus_remainder(e);
        const double z = exp_sum(mu, -(a * u + b * v));
        // The constant is 1/sqrt(2 pi), and b * x0 is ab/(a+b), 7.5 for a = 10, b = 30.
        return 0.398942280401433 * std::sqrt(b * x0) * z *
               std::exp(-beta_stirling_correction(a, b));
    }
    double lnx, lny;
    // When one of x and y is small, the logarithm of the other, near 1, is taken from the small
    // one, so digits already rounded away in the larger value do no harm.
    if (x <= 0.375) {
        lnx = std::log(x);
        lny = log_one_plus(-x);
    } else if (y <= 0.375) {
        lnx = log_one_plus(-y);
        lny = std::log(y);
    } else {
        lnx = std::log(x);
        lny = std::log(y);
    }
    const double z = a * lnx + b * lny;
    if (a0 >= 1.0) return exp_sum(mu, z - log_beta(a, b));
    double b0 = std::fmax(a, b);
    // 1/B(a, b) is written as a0 * Gamma(a0+b0) / (Gamma(1+a0) * Gamma(b0)), so a tiny a0 stays
    // outside as a plain factor.
    if (b0 >= 8.0) {
        const double u = log_gamma_one_plus(a0) + log_gamma_ratio(a0, b0);
        return a0 * exp_sum(mu, z - u);
    }
    if (b0 > 1.0) {
        double u = log_gamma_one_plus(a0);
        // Steps b0 down into [1, 2) with Gamma(b) = (b-1) * Gamma(b-1), collecting the ratios in
        // c. For b0 = 3.5, n = 2 and c = 2.5/(a0+2.5) * 1.5/(a0+1.5), leaving b0 = 1.5.
        const int32_t n = static_cast<int32_t>(b0 - 1.0);
        if (n >= 1) {
            double c = 1.0;
            for (int32_t i = 0; i < n; ++i) {
                b0 -= 1.0;
                c *= b0 / (a0 + b0);
            }
            u = std::log(c) + u;
        }
        b0 -= 1.0;
        const double s = a0 + b0;
        // t is 1/Gamma(1+s). Above s = 1 it uses Gamma(1+s) = s * Gamma(s), so
        // gamma_reciprocal_minus_one gets an argument of at most 1.
        const double t = s <= 1.0 ? 1.0 + gamma_reciprocal_minus_one(s)
                                  : (1.0 + gamma_reciprocal_minus_one(s - 1.0)) / s;
        return a0 * exp_sum(mu, z - u) * (1.0 + gamma_reciprocal_minus_one(b0)) / t;
    }
    const double r = exp_sum(mu, z);
    if (r == 0) return 0.0;
    const double s = a + b;
    const double d = s <= 1.0 ? 1.0 + gamma_reciprocal_minus_one(s)
                              : (1.0 + gamma_reciprocal_minus_one(s - 1.0)) / s;
    const double c =
        (1.0 + gamma_reciprocal_minus_one(a)) * (1.0 + gamma_reciprocal_minus_one(b)) / d;
    // With both parameters at most 1, 1/B(a, b) is ab/(a+b) times the gamma factors in c; a0 / (1
    // + a0/b0) forms ab/(a+b) without the product ab, which could underflow.
    return r * (a0 * c) / (1.0 + a0 / b0);
}

}  // namespace

double beta_power_term(double a, double b, double x, double y) {
    // At either end the factor is taken as 0 before any logarithm of zero is formed.
    if (x == 0 || y == 0) return 0.0;
    return power_term(0, a, b, x, y);
}

double beta_power_term_scaled(int32_t mu, double a, double b, double x, double y) {
    return power_term(mu, a, b, x, y);
}

// Gives a result of first order in a: -a times a bracket that does not depend on a. Hence it suits
// only an a so small that its square can be neglected.
double beta_series_small_a(double a, double b, double x, double eps) {
    const double bx = b * x;
    double t = x - bx;
    double c;
    // For such a large b, digamma(b) equals log(b) to the wanted accuracy, so log(x) + digamma(b)
    // merges into log(bx).
    if (b * eps > 0.02) {
        c = (euler + t) + std::log(bx);
    } else {
        c = ((euler + t) + std::log(x)) + digamma(b);
    }
    const double tol = 5.0 * eps * std::fabs(c);
    double j = 1.0, s = 0.0;
    for (int it = 0; it < max_terms; ++it) {
        j += 1.0;
        // t gains the factor x * (1 - b/j), and the term is t/j. For b = 3, x = 0.1, t starts at
        // -0.2, becomes 0.01 at j = 2 and adds 0.005.
        t *= (x - bx / j);
        const double aj = t / j;
        s += aj;
        if (std::fabs(aj) <= tol) break;
    }
    return -a * (c + s);
}

double beta_power_series(double a, double b, double x, double eps) {
    if (x == 0) return 0.0;
    const double a0 = std::fmin(a, b);
    double b0 = std::fmax(a, b);
    double r;
    // All four branches build r = x^a / (a * B(a, b)), choosing the gamma form by the sizes of a0
    // and b0 as power_term does. The factor a0/a is 1 when a is the smaller parameter and b/a
    // otherwise.
    if (a0 >= 1.0) {
        r = std::exp(a * std::log(x) - log_beta(a, b)) / a;
    } else if (b0 <= 1.0) {
        r = std::pow(x, a);
        if (r == 0) return 0.0;
        const double s = a + b;
        const double d = s <= 1.0 ? 1.0 + gamma_reciprocal_minus_one(s)
                                  : (1.0 + gamma_reciprocal_minus_one(s - 1.0)) / s;
        const double c =
            (1.0 + gamma_reciprocal_minus_one(a)) * (1.0 + gamma_reciprocal_minus_one(b)) / d;
        r = r * (b / s) * c;
    } else if (b0 < 8.0) {
        double u = log_gamma_one_plus(a0);
        const int32_t n = static_cast<int32_t>(b0 - 1.0);
        if (n >= 1) {
            double c = 1.0;
            for (int32_t i = 0; i < n; ++i) {
                b0 -= 1.0;
                c *= b0 / (a0 + b0);
            }
            u = std::log(c) + u;
        }
        const double z = a * std::log(x) - u;
        b0 -= 1.0;
        const double s = a0 + b0;
        const double t = s <= 1.0 ? 1.0 + gamma_reciprocal_minus_one(s)
                                  : (1.0 + gamma_reciprocal_minus_one(s - 1.0)) / s;
        r = ((a0 / a) * std::exp(z)) * (1.0 + gamma_reciprocal_minus_one(b0)) / t;
    } else {
        const double u = log_gamma_one_plus(a0) + log_gamma_ratio(a0, b0);
        r = (a0 / a) * std::exp(a * std::log(x) - u);
    }
    // For so small an a the correction a * sum is below the accuracy asked for; an underflowed r
    // makes the series pointless.
    if (r == 0 || a <= 0.1 * eps) return r;
    double sum = 0.0, c = 1.0;
    const double tol = eps / a;
    for (int n = 1; n <= max_terms; ++n) {
        // A whole b makes c zero at n = b, so the series ends exactly. With a = 1, b = 2, x = 0.5:
        // r = 1, the first term is -0.25, the second is 0, and the result is 0.75.
        c = c * (1.0 - b / n) * x;
        const double w = c / (a + n);
        sum += w;
        if (std::fabs(w) <= tol) break;
    }
    return r * (1.0 + a * sum);
}

// Returns I_x(a, b) - I_x(a+n, b) for n >= 1 as a sum of n positive terms. For a = b = 1, n = 2, x
// = 0.5, r = 0.25 and w = 1.5 give 0.375, which is 0.5 - 0.125.
double beta_upward_difference(double a, double b, double x, double y, int32_t n, double eps) {
    const double apb = a + b;
    const double ap1 = a + 1.0;
    int32_t mu = 0;
    double d = 1.0;
    // r is raised by exp(mu) and the sum starts from exp(-mu), so the scale cancels in r * w.
    // Without it r could underflow to 0 although the many growing terms make the product
    // representable.
    if (n != 1 && a >= 1.0 && apb >= 1.1 * ap1) {
        mu = static_cast<int32_t>(std::fmin(std::trunc(std::fabs(exp_argument_limit(1))),
                                            std::trunc(exp_argument_limit(0))));
        d = std::exp(static_cast<double>(-mu));
    }
    const double r = beta_power_term_scaled(mu, a, b, x, y) / a;
    if (n == 1 || r == 0) return r;
    const int32_t m = n - 1;
    double w = d;
    int32_t k = 0;
    if (b > 1.0) {
        if (y <= 1e-4) {
            k = m;
        } else {
            // Term i is at least as large as the one before while i <= q. For a = 2, b = 11, x = y
            // = 0.5, q = 8, and the ratio is 1 at i = 8. Up to k the terms are summed without a
            // stopping test, since a small early term says nothing about later ones.
            const double q = (b - 1.0) * x / y - a;
            if (q < 1.0) {
                k = 0;
            } else if (q >= m) {
                k = m;
            } else {
                k = static_cast<int32_t>(q);
            }
        }
    }
    for (int32_t i = 1; i <= k; ++i) {
        d = ((apb + (i - 1)) / (ap1 + (i - 1))) * x * d;
        w += d;
    }
    if (k == m) return r * w;
    for (int32_t i = k + 1; i <= m; ++i) {
        d = ((apb + (i - 1)) / (ap1 + (i - 1))) * x * d;
        w += d;
        if (d <= eps * w) break;
    }
    return r * w;
}

double beta_continued_fraction(double a, double b, double x, double y, double lambda, double eps) {
    const double f = beta_power_term(a, b, x, y);
    if (f == 0) return 0.0;
    // lambda must stay above -1, as the first approximant c1/c divides by this value.
    const double c = 1.0 + lambda;
    const double c0 = b / a;
    const double c1 = 1.0 + 1.0 / a;
    const double yp1 = y + 1.0;
    double p = 1.0, s = a + 1.0, an = 0.0, bn = 1.0, anp1 = 1.0, bnp1 = c / c1, r = c1 / c;
    for (int n = 1; n <= max_terms; ++n) {
        const double t = n / a;
        const double w = n * (b - n) * x;
        double e = a / s;
        const double alpha = p * (p + c0) * e * e * (w * x);
        e = (1.0 + t) / (c1 + t + t);
        const double beta = n + w / s + e * (c + n * yp1);
        p = 1.0 + t;
        s += 2.0;
        double tmp = alpha * an + beta * anp1;
        an = anp1;
        anp1 = tmp;
        tmp = alpha * bn + beta * bnp1;
        bn = bnp1;
        bnp1 = tmp;
        const double r0 = r;
        r = anp1 / bnp1;
        if (std::fabs(r - r0) <= eps * r) break;
        // Dividing both pairs by bnp1 leaves the ratios unchanged and keeps the recurrence from
        // overflowing.
        an /= bnp1;
        bn /= bnp1;
        anp1 = r;
        bnp1 = 1.0;
    }
    return f * r;
}

// Adds its expansion to the amount already in w. Returns 0 on success, and 1 with w unchanged when
// the expansion cannot be computed.
int32_t beta_asymptotic_large_a(double a, double b, double x, double y, double& w, double eps) {
    const double bm1 = (b - 0.5) - 0.5;
    const double nu = a + 0.5 * bm1;
    const double lnx = y > 0.375 ? std::log(x) : log_one_plus(-y);
    const double z = -nu * lnx;
    if (b * z == 0) return 1;
    const double r = b * (1.0 + gamma_reciprocal_minus_one(b)) * std::exp(b * std::log(z)) *
                     std::exp(a * lnx) * std::exp(0.5 * bm1 * lnx);
    const double u = r * std::exp(-(log_gamma_ratio(b, a) + b * std::log(nu)));
    if (u == 0) return 1;
    double p = 0, q = 0;
    gamma_ratio_small_a(b, z, r, eps, p, q);
    const double v = 0.25 * (1.0 / nu) * (1.0 / nu);
    const double t2 = 0.25 * lnx * lnx;
    // The existing w, in units of u, counts in the stopping test, so terms too small to change the
    // final total are not chased.
    const double l = w / u;
    double j = q / r;
    double sum = j, t = 1.0, cn = 1.0, n2 = 0.0;
    double c[31], d[31];
    for (int n = 1; n <= 30; ++n) {
        const double bp = b + n2;
        j = (bp * (bp + 1.0) * j + (z + bp + 1.0) * t) * v;
        n2 += 2.0;
        t *= t2;
        cn /= n2 * (n2 + 1.0);
        c[n] = cn;
        double s = 0.0;
        // d[n] needs all earlier c and d, which is why both are stored; index 0 is unused, hence
        // size 31 for 30 terms.
        for (int i = 1; i <= n - 1; ++i) s += (i * b - n) * c[i] * d[n - i];
        d[n] = bm1 * cn + s / n;
        const double dj = d[n] * j;
        sum += dj;
        if (sum <= 0) return 1;
        if (std::fabs(dj) <= eps * (sum + l)) break;
    }
    w += u * sum;
    return 0;
}

double beta_asymptotic_large_ab(double a, double b, double lambda, double eps) {
    constexpr double e0 = 1.12837916709551;   // 2/sqrt(pi)
    constexpr double e1 = 0.353553390593274;  // 2^(-3/2)
    double h, r0, r1, w0;
    // Dividing by the larger parameter keeps h at or below 1. For a = 20, b = 80: h = 0.25, r1 =
    // 0.75, w0 = 0.2; swapping a and b changes only the sign of r1.
    if (a < b) {
        h = a / b;
        r1 = (b - a) / b;
        w0 = 1.0 / std::sqrt(a * (1.0 + h));
    } else {
        h = b / a;
        r1 = (b - a) / a;
        w0 = 1.0 / std::sqrt(b * (1.0 + h));
    }
    r0 = 1.0 / (1.0 + h);
    const double f =
        a * log_one_plus_remainder(-lambda / a) + b * log_one_plus_remainder(lambda / b);
    const double t = std::exp(-f);
    if (t == 0) return 0.0;
    const double z0 = std::sqrt(f);
    const double z = 0.5 * (z0 / e1);
    const double z2 = f + f;
    double av[22], bv[22], cv[22], dv[22];
    av[1] = (2.0 / 3.0) * r1;
    cv[1] = -0.5 * av[1];
    dv[1] = -cv[1];
    double j0 = (0.5 / e0) * erfc_scaled(1, z0);
    double j1 = e1;
    double sum = j0 + dv[1] * w0 * j1;
    double s = 1.0, hn = 1.0, w = w0, znm1 = z, zn = z2;
    const double h2 = h * h;
    // Terms are added in pairs, an even one built on r0 and an odd one on r1; n + 1 reaches 21,
    // hence arrays of 22.
    for (int n = 2; n <= 20; n += 2) {
        hn = h2 * hn;
        av[n] = 2.0 * r0 * (1.0 + h * hn) / (n + 2.0);
        s += hn;
        av[n + 1] = 2.0 * r1 * s / (n + 3.0);
        for (int i = n; i <= n + 1; ++i) {
            // rr changes with i, so the whole bv row is rebuilt for each i, while av, cv and dv
            // carry over.
            const double rr = -0.5 * (i + 1.0);
            bv[1] = rr * av[1];
            for (int m = 2; m <= i; ++m) {
                double bsum = 0.0;
                for (int k = 1; k <= m - 1; ++k) bsum += (k * rr - (m - k)) * av[k] * bv[m - k];
                bv[m] = rr * av[m] + bsum / m;
            }
            cv[i] = bv[i] / (i + 1.0);
            double dsum = 0.0;
            for (int k = 1; k <= i - 1; ++k) dsum += dv[i - k] * cv[k];
            dv[i] = -(dsum + cv[i]);
        }
        // j0 and j1 must be advanced before znm1 and zn, because they use the powers of z from the
        // previous pair.
        j0 = e1 * znm1 + (n - 1.0) * j0;
        j1 = e1 * zn + n * j1;
        znm1 = z2 * znm1;
        zn = z2 * zn;
        w = w0 * w;
        const double t0 = dv[n] * w * j0;
        w = w0 * w;
        const double t1 = dv[n + 1] * w * j1;
        sum += t0 + t1;
        if (std::fabs(t0) + std::fabs(t1) <= eps * sum) break;
    }
    const double u = std::exp(-beta_stirling_correction(a, b));
    return e0 * t * u * sum;
}

}  // namespace quarnel
