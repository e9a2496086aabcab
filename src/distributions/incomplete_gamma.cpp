// Incomplete gamma ratios by the size of a and x (Taylor series, continued fraction, asymptotic
// series, finite sums, Temme's uniform expansion), the gamma function and the ratio's inverse.
#include "distributions/incomplete_gamma.h"

#include <cmath>

#include "distributions/distribution_math.h"
#include "distributions/normal.h"

namespace quarnel {

namespace {

// Evaluates P(a, x) and Q(a, x) by picking a method from the size of a and x, along with the gamma
// function and the power term r = exp(-x) x^a / Gamma(a). The main ratio routine settles errors
// and limits, then takes the uniform expansion for large a, finite sums or r with a series or
// fraction for middle a, and separate formulas for a < 1. Whichever of P and Q a method yields
// directly, the other is its complement. The small-shape routine repeats the a < 1 branches with r
// and the tolerance supplied by its caller. Apart from constant tables no state is kept between
// calls.
constexpr double rt2pin = 0.398942280401433;  // 1/sqrt(2 pi)
constexpr double rtpi = 1.77245385090552;     // sqrt(pi)
constexpr double ln10 = 2.30258509299405;
constexpr double third = 1.0 / 3.0;

// Guard on loops whose end rests on convergence alone; far above any count that converges.
constexpr int max_terms = 100000;

// Temme's expansion coefficients: d0..d6 (polynomials in zeta) and the constants d10..d70.
constexpr double d0[13] = {.833333333333333e-01,  -.148148148148148e-01, .115740740740741e-02,
                           .352733686067019e-03,  -.178755144032922e-03, .391926317852244e-04,
                           -.218544851067999e-05, -.185406221071516e-05, .829671134095309e-06,
                           -.176659527368261e-06, .670785354340150e-08,  .102618097842403e-07,
                           -.438203601845335e-08};
constexpr double d10 = -.185185185185185e-02;
constexpr double d1[12] = {-.347222222222222e-02, .264550264550265e-02,  -.990226337448560e-03,
                           .205761316872428e-03,  -.401877572016461e-06, -.180985503344900e-04,
                           .764916091608111e-05,  -.161209008945634e-05, .464712780280743e-08,
                           .137863344691572e-06,  -.575254560351770e-07, .119516285997781e-07};
constexpr double d20 = .413359788359788e-02;
constexpr double d2[10] = {-.268132716049383e-02, .771604938271605e-03, .200938786008230e-05,
                           -.107366532263652e-03, .529234488291201e-04, -.127606351886187e-04,
                           .342357873409614e-07,  .137219573090629e-05, -.629899213838006e-06,
                           .142806142060642e-06};
constexpr double d30 = .649434156378601e-03;
constexpr double d3[8] = {.229472093621399e-03,  -.469189494395256e-03, .267720632062839e-03,
                          -.756180167188398e-04, -.239650511386730e-06, .110826541153473e-04,
                          -.567495282699160e-05, .142309007324359e-05};
constexpr double d40 = -.861888290916712e-03;
constexpr double d4[6] = {.784039221720067e-03, -.299072480303190e-03, -.146384525788434e-05,
                          .664149821546512e-04, -.396836504717943e-04, .113757269706784e-04};
constexpr double d50 = -.336798553366358e-03;
constexpr double d5[4] = {-.697281375836586e-04, .277275324495939e-03, -.199325705161888e-03,
                          .679778047793721e-04};
constexpr double d60 = .531307936463992e-03;
constexpr double d6[2] = {-.592166437353694e-03, .270878209671804e-03};
constexpr double d70 = .344367606892378e-03;

// d(1) z + d(2) z^2 + ... + d(n) z^n: the zeta polynomial of one Temme coefficient.
double zeta_poly(const double* d, int n, double z) {
    double s = d[n - 1];
    for (int i = n - 2; i >= 0; --i) s = s * z + d[i];
    return s * z;
}

// T = c0 + c1 u + ... with the given numbers of zeta coefficients per c_k (0: constant only,
// -1: c_k absent).
double temme_sum(const int* counts, double z, double u) {
    static const double* tables[7] = {d0, d1, d2, d3, d4, d5, d6};
    static const double consts[8] = {-third, d10, d20, d30, d40, d50, d60, d70};
    int last = 7;
    while (counts[last] < 0) --last;
    double t = 0.0;
    for (int k = last; k >= 0; --k) {
        const double ck = consts[k] + (counts[k] > 0 ? zeta_poly(tables[k], counts[k], z) : 0.0);
        t = (k == last) ? ck : t * u + ck;
    }
    return t;
}

// Continued fraction for Q(a, x) = r * (fraction), tolerance max(5 eps, acc).
void continued_fraction_q(double a, double x, double r, double acc, double& p, double& q) {
    const double tol = std::fmax(5.0 * machine_constant(1), acc);
    double a2nm1 = 1.0, a2n = 1.0, b2nm1 = x, b2n = x + (1.0 - a), c = 1.0;
    double an0 = a2n / b2n;
    for (int it = 0; it < max_terms; ++it) {
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        const double am0 = a2nm1 / b2nm1;
        c += 1.0;
        const double cma = c - a;
        a2n = a2nm1 + cma * a2n;
        b2n = b2nm1 + cma * b2n;
        an0 = a2n / b2n;
        if (std::fabs(an0 - am0) < tol * an0) break;
    }
    q = r * an0;
    p = 1.0 - q;
}

// Series and continued fraction with the power term r (steps of the ratio after r is known).
void ratio_from_power_term(double a, double x, double r, double acc, double x0, double& p,
                           double& q) {
    // When r has underflowed the ratio lies at one of its limits, and the side of a on which x
    // falls decides which.
    if (r == 0) {
        if (x <= a) {
            p = 0.0;
            q = 1.0;
        } else {
            p = 1.0;
            q = 0.0;
        }
        return;
    }
    // Terms above 1e-3 are kept here and added last, from the smallest up, to reduce rounding
    // error in the sum.
    double wk[20];
    if (x <= std::fmax(a, ln10)) {
        // Taylor series for P: small terms first, the stored large ones last.
        double apn = a + 1.0;
        double t = x / apn;
        wk[0] = t;
        int n = 20;
        for (int k = 2; k <= 20; ++k) {
            apn += 1.0;
            t *= x / apn;
            if (t <= 1e-3) {
                n = k;
                break;
            }
            wk[k - 1] = t;
        }
        // The sum starts with the current term t, which is why the closing loop begins at wk[n -
        // 2]. If the loop above ran to its end, t is also in wk[19], and that entry must not be
        // added twice.
        double sum = t;
        // An absolute tolerance is enough, since the sum is added to 1 in the result.
        const double tol = 0.5 * acc;
        for (int it = 0; it < max_terms; ++it) {
            apn += 1.0;
            t *= x / apn;
            sum += t;
            if (!(t > tol)) break;
        }
        for (int k = n - 1; k >= 1; --k) sum += wk[k - 1];
        p = (r / a) * (1.0 + sum);
        q = 1.0 - p;
        return;
    }
    if (x < x0) {
        continued_fraction_q(a, x, r, acc, p, q);
        return;
    }
    // Asymptotic series for Q.
    double amn = a - 1.0;
    double t = amn / x;
    wk[0] = t;
    int n = 20;
    for (int k = 2; k <= 20; ++k) {
        amn -= 1.0;
        t *= amn / x;
        if (std::fabs(t) <= 1e-3) {
            n = k;
            break;
        }
        wk[k - 1] = t;
    }
    double sum = t;
    for (int it = 0; it < max_terms && std::fabs(t) > acc; ++it) {
        amn -= 1.0;
        t *= amn / x;
        sum += t;
    }
    for (int k = n - 1; k >= 1; --k) sum += wk[k - 1];
    q = (r / x) * (1.0 + sum);
    p = 1.0 - q;
}

}  // namespace

void incomplete_gamma_ratio(double a, double x, int32_t accuracy_index, double& p, double& q) {
    // NaN arguments are errors: no loop below may run on them.
    if (std::isnan(a) || std::isnan(x) || a < 0 || x < 0 || (a == 0 && x == 0)) {
        p = 2.0;
        return;
    }
    // Here exactly one of a and x is 0, or their product is too small to represent. A zero x gives
    // P = 0 and a zero a gives P = 1.
    if (a * x == 0) {
        if (x <= a) {
            p = 0.0;
            q = 1.0;
        } else {
            p = 1.0;
            q = 0.0;
        }
        return;
    }
    if (std::isinf(x)) {  // the limits of the ratios; an infinite a as well is an error
        if (std::isinf(a)) {
            p = 2.0;
            return;
        }
        p = 1.0;
        q = 0.0;
        return;
    }
    // One column per accuracy level: the tolerance, the half-width numerator of the zone around x
    // = a, the x where the asymptotic series takes over, and the a where the uniform expansion
    // begins. The columns belong together and must be changed together.
    static const double acc0[3] = {5e-15, 5e-7, 5e-4};
    static const double e00[3] = {0.00025, 0.025, 0.14};
    static const double x00[3] = {31.0, 17.0, 9.7};
    static const double big0[3] = {20.0, 14.0, 10.0};
    const int level = accuracy_index == 0 ? 0 : (accuracy_index == 1 ? 1 : 2);
    const double eps = machine_constant(1);
    // A tolerance below machine precision could not be met, so it is raised to eps.
    const double acc = std::fmax(acc0[level], eps);
    const double e0 = e00[level], x0 = x00[level], big = big0[level];

    double r;
    if (a >= 1.0 && a >= big) {
        // Temme's region.
        const double l = x / a;
        // Reached when x / a underflows or when a is infinite with a finite x; the logarithm of l
        // must not be taken then.
        if (l == 0) {
            p = 0.0;
            q = 1.0;
            return;
        }
        const double s = 1.0 - l;
        double z = log_remainder(l);
        // y = a z would be 700 or more, and exp(-700) is about 1e-304, so the ratios are at their
        // limits. If l is nevertheless within rounding of 1, a is so large that the side cannot be
        // resolved, and the error value is returned.
        if (z >= 700.0 / a) {
            if (std::fabs(s) <= 2.0 * eps) {
                p = 2.0;
                return;
            }
            if (x <= a) {
                p = 0.0;
                q = 1.0;
            } else {
                p = 1.0;
                q = 0.0;
            }
            return;
        }
        const double y = a * z;
        const double rta = std::sqrt(a);
        // Far from x = a the uniform expansion is left, and r goes to the series or fraction. Here
        // r comes from Stirling's series, whose leading correction is -105 / (1260 a) = -1 / (12
        // a), so Gamma(a) itself is never formed and cannot overflow.
        if (std::fabs(s) > e0 / rta && std::fabs(s) > 0.4) {
            const double u = 1.0 / (a * a);
            const double t1 = (((0.75 * u - 1.0) * u + 3.5) * u - 105.0) / (1260.0 * a) - y;
            r = rt2pin * rta * std::exp(t1);
            ratio_from_power_term(a, x, r, acc, x0, p, q);
            return;
        }
        double c, w;
        // Coefficient counts per c0..c7 (-1 absent, 0 constant only).
        static const int full[8] = {13, 12, 10, 8, 6, 4, 2, 0};
        static const int near[8] = {7, 6, 5, 4, 2, 2, 1, 0};
        static const int lvl2[8] = {6, 4, 1, -1, -1, -1, -1, -1};
        static const int lvl3[8] = {3, -1, -1, -1, -1, -1, -1, -1};
        static const int lvl2c[8] = {2, 1, 0, -1, -1, -1, -1, -1};
        static const int lvl3c[8] = {1, -1, -1, -1, -1, -1, -1, -1};
        const int* counts;
        if (std::fabs(s) > e0 / rta) {
            if (std::fabs(s) <= 2.0 * eps && a * eps * eps > 0.00328) {
                p = 2.0;
                return;
            }
            c = std::exp(-y);
            w = 0.5 * erfc_scaled(1, std::sqrt(y));
            counts = level == 0 ? (std::fabs(s) <= 1e-3 ? near : full) : (level == 1 ? lvl2 : lvl3);
        } else {
            if (a * eps * eps > 0.00328) {
                p = 2.0;
                return;
            }
            // Close to x = a, y is tiny and short expansions replace exp(-y) and half the
            // complementary error function. At level 0, |s| <= 0.00025 / sqrt(a) keeps y near 3e-8
            // at most, so the dropped y^2 / 2 is about 5e-16. Dividing by c cancels the factor c
            // applied to the result.
            c = 1.0 - y;
            w = (0.5 - std::sqrt(y) * (1.0 - y / 3.0) / rtpi) / c;
            counts = level == 0 ? near : (level == 1 ? lvl2c : lvl3c);
        }
        // The expansion variable is sqrt(2 z) with the sign of l - 1. The sign must be restored by
        // hand, because z itself is the same kind of positive number on both sides of l = 1.
        z = std::sqrt(z + z);
        if (l < 1.0) z = -z;
        const double t = temme_sum(counts, z, 1.0 / a);
        // Computes the tail on the side where x lies, P below a and Q above it, and gets the
        // larger one by subtraction.
        if (l < 1.0) {
            p = c * (w - rt2pin * t / rta);
            q = 1.0 - p;
        } else {
            q = c * (w + rt2pin * t / rta);
            p = 1.0 - q;
        }
        return;
    }
    if (a >= 1.0) {
        if (a <= x && x < x0) {
            const double twoa = a + a;
            const int32_t m = static_cast<int32_t>(twoa);
            // Holds only when 2a is a whole number. The cast is in range because a is below 20
            // here.
            if (twoa == m) {
                // Finite sums for integer and half-integer a.
                const int32_t i = m / 2;
                double sum, t, c;
                int32_t terms;
                // For an integer a, Q is exp(-x) times the sum of x^n / n! for n < a: a = 3 adds x
                // and x^2 / 2 to the starting 1. For a half-integer a the sum starts from
                // erfc(sqrt(x)) and c runs 0.5, 1.5, and so on, so a = 2.5 adds two terms.
                if (a == i) {
                    sum = std::exp(-x);
                    t = sum;
                    c = 0.0;
                    terms = i - 1;
                } else {
                    const double rtx = std::sqrt(x);
                    sum = erfc_scaled(0, rtx);
                    t = std::exp(-x) / (rtpi * rtx);
                    c = -0.5;
                    terms = i;
                }
                for (int32_t n = 0; n < terms; ++n) {
                    c += 1.0;
                    t = x * t / c;
                    sum += t;
                }
                q = sum;
                p = 1.0 - q;
                return;
            }
        }
        r = std::exp(a * std::log(x) - x) / gamma_function(a);
        ratio_from_power_term(a, x, r, acc, x0, p, q);
        return;
    }
    // a < 1.
    if (a == 0.5) {
        if (x < 0.25) {
            p = error_function(std::sqrt(x));
            q = 1.0 - p;
        } else {
            q = erfc_scaled(0, std::sqrt(x));
            p = 1.0 - q;
        }
        return;
    }
    if (x < 1.1) {
        // Small-x series.
        double an = 3.0, c = x, sum = x / (a + 3.0);
        const double tol = 3.0 * acc / (a + 1.0);
        for (int it = 0; it < max_terms; ++it) {
            an += 1.0;
            c = -c * (x / an);
            const double t = c / (a + an);
            sum += t;
            if (std::fabs(t) <= tol) break;
        }
        // P equals x^a / Gamma(a + 1) times (1 - j). The first two terms of j are written out, and
        // the loop supplies the rest of the alternating series, scaled by 6.
        const double j = a * x * ((sum / 6.0 - 0.5 / (a + 2.0)) * x + 1.0 / (a + 1.0));
        const double z = a * std::log(x);
        const double h = gamma_reciprocal_minus_one(a);
        const double g = 1.0 + h;
        // Chooses which ratio to compute directly, so that a small Q is not lost in 1 - P. With x
        // = 0.2, a = 0.1 gives z = -0.161 and P is computed, while a = 0.05 gives z = -0.080 and Q
        // is.
        if ((x >= 0.25 && a >= x / 2.59) || (x < 0.25 && z <= -0.13394)) {
            p = std::exp(z) * g * (1.0 - j);
            q = 1.0 - p;
        } else {
            const double l = exp_minus_one(z);
            // This is 1 - (1 + l)(1 + h)(1 - j) multiplied out so that the ones cancel on paper
            // rather than in rounding. A result slightly below 0 is rounding error and is set to
            // 0.
            q = (j * (1.0 + l) - l) * g - h;
            if (q < 0) {
                p = 1.0;
                q = 0.0;
            } else {
                p = 1.0 - q;
            }
        }
        return;
    }
    const double e = std::exp(a * std::log(x) - x);
    if (e * a == 0) {
        p = 1.0;
        q = 0.0;
        return;
    }
    // Since a Gamma(a) = Gamma(a + 1), a / Gamma(a + 1) replaces 1 / Gamma(a).
    r = e * a * (1.0 + gamma_reciprocal_minus_one(a));
    continued_fraction_q(a, x, r, acc, p, q);
}

// Below a = 20 the power is divided by the gamma function, or for a < 1 multiplied by a / Gamma(a
// + 1). From 20 on Stirling's series is used with a log_remainder(x / a), which avoids the
// difference of the large numbers a log(x) and x.
double gamma_power_term(double a, double x) {
    if (a < 20.0) {
        const double t = a * std::log(x) - x;
        if (a < 1.0) return a * (1.0 + gamma_reciprocal_minus_one(a)) * std::exp(t);
        return std::exp(t) / gamma_function(a);
    }
    const double v = x / a;
    if (v == 0) return 0.0;
    const double u = 1.0 / (a * a);
    const double t1 =
        (((0.75 * u - 1.0) * u + 3.5) * u - 105.0) / (1260.0 * a) - a * log_remainder(v);
    return rt2pin * std::sqrt(a) * std::exp(t1);
}

// For |a| < 15 the argument is moved into [0, 1] around a rational approximation of Gamma(1 + x);
// beyond that Stirling's series is used, with reflection for a negative a. A return of 0 can mean
// a pole or an overflow, so callers must not read it as a value of the function.
double gamma_function(double a) {
    static const double top[7] = {0.000539637273585445,
                                  0.0026193926004269,
                                  0.020449366759492,
                                  0.0730981088720487,
                                  0.279648642639792,
                                  0.553413866010467,
                                  1.0};
    static const double bot[7] = {-0.000832979206704073,
                                  0.00470059485860584,
                                  0.022521113103534,
                                  -0.17045896931336,
                                  -0.056790276197494,
                                  1.13062953091122,
                                  1.0};
    constexpr double pi = 3.1415926535898;
    if (std::fabs(a) < 15.0) {
        double t = 1.0;
        double x = a;
        // For a = 4.5, m is 3: t collects 3.5 * 2.5 * 1.5 and x ends at 0.5, so the result is t
        // Gamma(1.5).
        const int32_t m = static_cast<int32_t>(a) - 1;
        if (m >= 0) {
            for (int32_t j = 0; j < m; ++j) {
                x -= 1.0;
                t *= x;
            }
            x -= 1.0;
        } else {
            t = a;
            if (a <= 0) {
                // Climbs from a to above 0, collecting divisors: a = -2.5 gives t = -2.5 * -1.5 *
                // -0.5 * 0.5 and x = 0.5. At a pole one factor is 0, so t is 0.
                const int32_t n = -m - 1;
                for (int32_t j = 0; j < n; ++j) {
                    x += 1.0;
                    t *= x;
                }
                x = (x + 0.5) + 0.5;
                t *= x;
                if (t == 0) return 0.0;
            }
            // With t this small, Gamma(1 + x) is 1 to working precision, so 1 / t is the answer,
            // unless it would overflow.
            if (std::fabs(t) < 1e-30) {
                if (std::fabs(t) * machine_constant(3) <= 1.0001) return 0.0;
                return 1.0 / t;
            }
        }
        double tp = top[0], bt = bot[0];
        for (int i = 1; i < 7; ++i) {
            tp = tp * x + top[i];
            bt = bt * x + bot[i];
        }
        const double g = tp / bt;
        return a >= 1.0 ? g * t : g / t;
    }
    if (std::fabs(a) >= 1000.0) return 0.0;
    double x = a, s = 0.0;
    if (a <= 0) {
        x = -a;
        const double n = std::trunc(x);
        double d = x - n;
        // sin(pi d) equals sin(pi (1 - d)), and the smaller argument is more exact near a pole.
        if (d > 0.9) d = 1.0 - d;
        s = std::sin(pi * d) / pi;
        // Gamma alternates in sign between negative integers: for a = -16.5, n = 16 is even and
        // the result is negative.
        if (std::fmod(n, 2.0) == 0) s = -s;
        if (s == 0) return 0.0;
    }
    const double u = (1.0 / x) * (1.0 / x);
    const double g =
        ((((0.000820756370353826 * u - 0.000595156336428591) * u + 0.000793650663183693) * u -
          0.00277777777770481) *
             u +
         0.0833333333333333) /
        x;
    // w is log Gamma(x). The constant is log(2 pi) / 2 - 0.5, as the product (x - 0.5)(log(x) - 1)
    // already contains +0.5.
    const double w = 0.4189385332046727 + g + (x - 0.5) * (std::log(x) - 1.0);
    // The limit is just under 1024 log(2), about 709.78, where exp would overflow a double.
    if (w > 0.9999800001 * 1024.0 * 0.69314718055995) return 0.0;
    if (a > 0) return std::exp(w);
    return 1.0 / (std::exp(w) * s) / x;
}

// Uses r only in the continued fraction for x >= 1.1; the other branches derive the power
// themselves. Unlike the main routine it does not raise eps to machine precision, so a tolerance
// that is too small can keep a loop running up to max_terms.
void gamma_ratio_small_a(double a, double x, double r, double eps, double& p, double& q) {
    if (a * x == 0) {
        if (x <= a) {
            p = 0.0;
            q = 1.0;
        } else {
            p = 1.0;
            q = 0.0;
        }
        return;
    }
    if (a == 0.5) {
        if (x < 0.25) {
            p = error_function(std::sqrt(x));
            q = 0.5 + (0.5 - p);
        } else {
            q = erfc_scaled(0, std::sqrt(x));
            p = 0.5 + (0.5 - q);
        }
        return;
    }
    if (x < 1.1) {
        double an = 3.0, c = x, sum = x / (a + 3.0);
        const double tol = 0.1 * eps / (a + 1.0);
        for (int it = 0; it < max_terms; ++it) {
            an += 1.0;
            c = -c * (x / an);
            const double t = c / (a + an);
            sum += t;
            if (std::fabs(t) <= tol) break;
        }
        const double j = a * x * ((sum / 6.0 - 0.5 / (a + 2.0)) * x + 1.0 / (a + 1.0));
        const double z = a * std::log(x);
        const double h = gamma_reciprocal_minus_one(a);
        const double g = 1.0 + h;
        if ((x >= 0.25 && a >= x / 2.59) || (x < 0.25 && z <= -0.13394)) {
            const double w = std::exp(z);
            p = w * g * (0.5 + (0.5 - j));
            q = 0.5 + (0.5 - p);
            return;
        }
        const double l = exp_minus_one(z);
        const double w = 0.5 + (0.5 + l);
        q = (w * j - l) * g - h;
        if (q < 0) {
            p = 1.0;
            q = 0.0;
        } else {
            p = 0.5 + (0.5 - q);
        }
        return;
    }
    double a2nm1 = 1.0, a2n = 1.0, b2nm1 = x, b2n = x + (1.0 - a), c = 1.0;
    double an0 = a2n / b2n;
    for (int it = 0; it < max_terms; ++it) {
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        const double am0 = a2nm1 / b2nm1;
        c += 1.0;
        a2n = a2nm1 + (c - a) * a2n;
        b2n = b2nm1 + (c - a) * b2n;
        an0 = a2n / b2n;
        if (std::fabs(an0 - am0) < eps * an0) break;
    }
    q = r * an0;
    p = 0.5 + (0.5 - q);
}

}  // namespace quarnel
