// The eight central cumulative functions as reductions to the incomplete beta and gamma ratios,
// and the noncentral chi-square and F tails as Poisson mixtures of central tails.
#include "distributions/cdf_functions.h"

#include <cmath>
#include <cstdint>

#include "distributions/incomplete_beta.h"
#include "distributions/incomplete_gamma.h"

namespace quarnel {

// x and y are the two parts of one point, y = 1 - x, and both are passed so that a part close to 0
// keeps its digits. The edges return before the ratio is called, x first: cumulative_t relies on
// that order when t * t overflows, since its x is then 0 and its y is not a number. The status of
// the ratio stays local, so a caller sees a failure only in the tails.
void cumulative_beta(double x, double y, double a, double b, double& lower, double& upper) {
    if (x <= 0) {
        lower = 0.0;
        upper = 1.0;
        return;
    }
    if (y <= 0) {
        lower = 1.0;
        upper = 0.0;
        return;
    }
    int32_t status = 0;
    incomplete_beta_ratio(a, b, x, y, lower, upper, status);
}

// P(X > s) is the beta ratio I_p(s + 1, n - s), so the outputs are handed over in swapped order.
// For s = 0, n = 2, p = 0.5 the ratio I_0.5(1, 2) = 0.75 lands in upper and lower gets 0.25.
void cumulative_binomial(double s, double n, double p, double q, double& lower, double& upper) {
    // From s = n on, all the mass lies at or below s and the beta parameter n - s would no longer
    // be positive.
    if (!(s < n)) {
        lower = 1.0;
        upper = 0.0;
        return;
    }
    cumulative_beta(p, q, s + 1.0, n - s, upper, lower);
}

void cumulative_gamma(double x, double a, double& lower, double& upper) {
    if (x <= 0) {
        lower = 0.0;
        upper = 1.0;
        return;
    }
    incomplete_gamma_ratio(a, x, 0, lower, upper);
}

void cumulative_chi_square(double x, double df, double& lower, double& upper) {
    cumulative_gamma(x * 0.5, df * 0.5, lower, upper);
}

void cumulative_f(double f, double dfn, double dfd, double& lower, double& upper) {
    if (f <= 0) {
        lower = 0.0;
        upper = 1.0;
        return;
    }
    const double prod = dfn * f;
    const double sum = dfd + prod;
    // The smaller of the two fractions is divided out and the larger taken as 1 minus it, so the
    // small one keeps its relative precision. With dfn = 2, dfd = 6, f = 1, xx starts at 0.75, yy
    // becomes 2 / 8 = 0.25 and xx is reset to 1 - 0.25.
    double xx = dfd / sum, yy;
    if (xx > 0.5) {
        yy = prod / sum;
        xx = 1.0 - yy;
    } else {
        yy = 1.0 - xx;
    }
    int32_t status = 0;
    // The ratio in dfd / sum, with dfd / 2 as its first parameter, is the upper F tail, hence the
    // swapped outputs.
    incomplete_beta_ratio(dfd * 0.5, dfn * 0.5, xx, yy, upper, lower, status);
}

void cumulative_negative_binomial(double s, double n, double p, double q, double& lower,
                                  double& upper) {
    cumulative_beta(p, q, n, s + 1.0, lower, upper);
}

void cumulative_poisson(double s, double lambda, double& lower, double& upper) {
    // The Poisson sum up to s equals the upper gamma tail at lambda with shape s + 1. The factors
    // 2 cancel the halving in cumulative_chi_square; for s = 0, lower is exp(-lambda).
    cumulative_chi_square(2.0 * lambda, 2.0 * (s + 1.0), upper, lower);
}

void cumulative_t(double t, double df, double& lower, double& upper) {
    const double tt = t * t;
    const double d = df + tt;
    const double xx = df / d;
    const double yy = tt / d;
    double u = 0, v = 0;
    // u is P(|T| > |t|) and v is the rest. Half of u is the tail beyond |t|, and the other tail is
    // v plus the other half, so neither is formed by subtracting from 1.
    cumulative_beta(xx, yy, 0.5 * df, 0.5, u, v);
    if (t <= 0) {
        lower = 0.5 * u;
        upper = v + 0.5 * u;
    } else {
        upper = 0.5 * u;
        lower = v + 0.5 * u;
    }
}

double log_gamma_shifted(double x) {
    static const double num[9] = {62.00383800712726,   36.036772530024834, 20.782472531792127,
                                  6.338067999387272,   2.1599431284605908, 0.39806713102035707,
                                  0.10931159567104395, 0.0092381945590276, 0.0029737866448101653};
    static const double den[4] = {62.00383800712699, 9.822521104713996, -8.906016659497462, 1.0};
    if (x <= 6.0) {
        double prod = 1.0, y = x;
        // Gamma(y + 1) = y Gamma(y) moves the argument into [2, 3], where the rational form holds.
        // For x = 5.5 the factors 4.5, 3.5, 2.5 leave y = 2.5; for x = 0.5 the next loop divides
        // by 0.5 and 1.5 instead.
        while (y > 3.0) {
            y -= 1.0;
            prod *= y;
        }
        while (y < 2.0) {
            prod /= y;
            y += 1.0;
        }
        const double t = y - 2.0;
        double n = num[8];
        for (int i = 7; i >= 0; --i) n = n * t + num[i];
        double d = den[3];
        for (int i = 2; i >= 0; --i) d = d * t + den[i];
        return std::log(prod * n / d);
    }
    double offset = 0.9189385332046728;
    // Arguments between 6 and 11 are raised by whole steps to between 11 and 12, where the short
    // Stirling series suffices, and the product of the skipped factors is taken off in offset. For
    // x = 6.5, n = 5 and the series is evaluated at 11.5.
    const int32_t n = static_cast<int32_t>(12.0 - x);
    if (n > 0) {
        double prod = 1.0;
        for (int32_t i = 0; i < n; ++i) prod *= x + i;
        offset -= std::log(prod);
        x += n;
    }
    const double u = 1.0 / (x * x);
    const double series =
        ((((0.0008065880899 * u - 0.000594997310889) * u + 0.00079365006754279) * u -
          0.002777777776881881) *
             u +
         0.08333333333333302) /
        x;
    return (x - 0.5) * std::log(x) - x + offset + series;
}

void cumulative_noncentral_chi_square(double x, double df, double nc, double& cum, double& ccum) {
    if (x <= 0) {
        cum = 0.0;
        ccum = 1.0;
        return;
    }
    if (nc <= 1e-10) {
        if (x / 2.0 > 0) {
            incomplete_gamma_ratio(df / 2.0, x / 2.0, 0, cum, ccum);
        } else {
            cum = 0.0;
            ccum = 1.0;
        }
        return;
    }
    const double m = nc / 2.0;
    const double h = x / 2.0;
    // The central index is kept in a double: half a noncentrality of 2^31 or more must not wrap.
    double icent = std::trunc(m);
    // The backward loop tests only after a step, so it needs a term with index at least 1 to step
    // down from; starting at 0 would give it index -1.
    if (icent == 0) icent = 1.0;
    const double w0 = std::exp(icent * std::log(m) - m - log_gamma_shifted(icent + 1.0));
    const double d = (df + 2.0 * icent) / 2.0;
    double pcent = 0.0, qcent = 0.0;
    if (h > 0) incomplete_gamma_ratio(d, h, 0, pcent, qcent);
    // This is h^d exp(-h) / Gamma(d + 1), the difference between the gamma ratios of shapes d and
    // d + 1 at h. Both loops update it to reach the neighbouring ratios without another call.
    const double a0 = std::exp(d * std::log(h) - h - log_gamma_shifted(d + 1.0));
    double sum = w0 * pcent;
    // Backward from the central term.
    {
        double w = w0, a = a0, s = 0.0, i = icent;
        int32_t steps = 0;
        for (;;) {
            // A shape lower by 1 gives a larger ratio, so s is added to pcent. The weight of index
            // i - 1 is w * i / m; with nc = 5, m = 2.5 and icent = 2, this loop adds indices 1 and
            // 0.
            a = a * ((df + 2.0 * i) / 2.0) / h;
            s += a;
            w = w * i / m;
            i -= 1.0;
            const double term = w * (pcent + s);
            sum += term;
            ++steps;
            if (steps > 1000 || sum < 1e-20 || term < 1e-5 * sum || i <= 0) break;
        }
    }
    // Forward from the central term.
    {
        double w = w0, a = a0, s = a0, i = icent;
        int32_t steps = 0;
        for (;;) {
            i += 1.0;
            w = w * m / i;
            // s starts at a0, so the first term already has the ratio of shape d + 1. The
            // increment for the next term must be formed after this one is used.
            const double term = w * (pcent - s);
            sum += term;
            a = a * h / ((df + 2.0 * i) / 2.0);
            s += a;
            ++steps;
            if (steps > 1000 || sum < 1e-20 || term < 1e-5 * sum) break;
        }
    }
    cum = sum;
    ccum = 1.0 - sum;
}

void cumulative_noncentral_f(double f, double dfn, double dfd, double nc, double& cum,
                             double& ccum) {
    if (f <= 0) {
        cum = 0.0;
        ccum = 1.0;
        return;
    }
    const double prod = dfn * f;
    const double sum0 = dfd + prod;
    double xx, yy = dfd / sum0;
    if (yy > 0.5) {
        xx = prod / sum0;
        yy = 1.0 - xx;
    } else {
        xx = 1.0 - yy;
    }
    int32_t status = 0;
    if (nc < 1e-10) {
        incomplete_beta_ratio(dfd / 2.0, dfn / 2.0, yy, xx, ccum, cum, status);
        return;
    }
    const double m = nc / 2.0;
    double icent = std::trunc(m);
    if (icent == 0) icent = 1.0;
    const double b = dfd / 2.0;
    const double w0 = std::exp(icent * std::log(m) - (log_gamma_shifted(icent + 1.0) + m));
    const double a = dfn / 2.0 + icent;
    double betcent = 0, betc1 = 0;
    incomplete_beta_ratio(a, b, xx, yy, betcent, betc1, status);
    double sum = w0 * betcent;
    // Guard against arguments that keep the sums from converging (not reached by finite ones).
    constexpr int64_t max_steps = 10000000;
    {
        // The term belongs to the step from a to a + 1. The loop rescales it before its first use,
        // which turns it into the step from a - 1 to a.
        double dnterm = std::exp(log_gamma_shifted(a + b) - log_gamma_shifted(a + 1.0) -
                                 log_gamma_shifted(b) + a * std::log(xx) + b * std::log(yy));
        double w = w0, bet = betcent, i = icent, ad = a;
        for (int64_t k = 0; k < max_steps; ++k) {
            // Testing at the head stops the loop once index 0 has been added, or when the current
            // term falls below 1e-4 of the sum.
            if (sum < 1e-20 || w * bet < 1e-4 * sum || i < 1) break;
            ad -= 1.0;
            w = w * i / m;
            i -= 1.0;
            dnterm = (ad + 1.0) / ((ad + b) * xx) * dnterm;
            bet += dnterm;
            sum += w * bet;
        }
    }
    {
        double w = w0, bet = betcent, i = icent + 1.0, au = a;
        // The first logarithm is left out when au - 1 + b = 0.
        const double lead = au - 1.0 + b != 0
                                ? log_gamma_shifted(au - 1.0 + b) - log_gamma_shifted(au)
                                : -log_gamma_shifted(au);
        // This starts one step lower than the sum needs, at the difference between parameters a -
        // 1 and a. The first pass through the loop moves it up to a and a + 1 before subtracting
        // it from bet.
        double upterm =
            std::exp(lead - log_gamma_shifted(b) + (au - 1.0) * std::log(xx) + b * std::log(yy));
        for (int64_t k = 0; k < max_steps; ++k) {
            w = w * m / i;
            i += 1.0;
            au += 1.0;
            upterm = (au + b - 2.0) * xx / (au - 1.0) * upterm;
            bet -= upterm;
            sum += w * bet;
            if (sum < 1e-20 || w * bet < 1e-4 * sum) break;
        }
    }
    cum = sum;
    ccum = 1.0 - sum;
}

}  // namespace quarnel
