// The incomplete beta ratio driver: argument checks, trivial points, and the choice of one
// evaluation method by (a, b, x); plus the series for a negligible b.
#include "distributions/incomplete_beta.h"

#include <cmath>

#include "distributions/distribution_math.h"

namespace quarnel {

// Computes I_x(a, b) and its complement by routing each (a, b, x) to one method suited to that
// region. The driver first settles bad arguments and the end points, then works on copies of the
// arguments, which it may exchange through I_x(a, b) = 1 - I_y(b, a). The chosen branch fills w
// and w1, one as 1 minus the other, and a last step undoes the exchange. The series for a
// negligible b is one of these methods.
double beta_series_small_b(double a, double b, double x, double eps) {
    double f;
    if (a <= 0.001 * eps) {
        f = 1.0;
    } else {
        const double t = a * std::log(x);
        if (t < exp_argument_limit(1)) return 0.0;
        f = std::exp(t);
    }
    f = (b / a) * f;
    // The sum is multiplied by a at the end, so a term of size eps / a shifts the result by only
    // about eps beside the leading 1.
    const double tol = eps / a;
    double an = a + 1.0;
    double t = x;
    double s = t / an;
    for (int it = 0; it < 100000; ++it) {
        an += 1.0;
        t *= x;
        const double c = t / an;
        s += c;
        if (std::fabs(c) <= tol) break;
    }
    return f * (1.0 + a * s);
}

void incomplete_beta_ratio(double a, double b, double x, double y, double& w, double& w1,
                           int32_t& status) {
    w = 0.0;
    w1 = 0.0;
    // The negated tests send NaN arguments to the status of their own range.
    double eps =
        std::pow(static_cast<double>(integer_machine_constant(4)), 1 - integer_machine_constant(8));
    if (!(a >= 0) || !(b >= 0)) {
        status = 1;
        return;
    }
    if (a == 0 && b == 0) {
        status = 2;
        return;
    }
    if (!(x >= 0 && x <= 1)) {
        status = 3;
        return;
    }
    if (!(y >= 0 && y <= 1)) {
        status = 4;
        return;
    }
    if (std::fabs((x - 0.5 - 0.5) + y) > 3.0 * eps) {
        status = 5;
        return;
    }
    if (x == 0) {
        if (a == 0) {
            status = 6;
            return;
        }
        status = 0;
        w = 0.0;
        w1 = 1.0;
        return;
    }
    if (y == 0) {
        if (b == 0) {
            status = 7;
            return;
        }
        status = 0;
        w = 1.0;
        w1 = 0.0;
        return;
    }
    status = 0;
    if (a == 0) {
        w = 1.0;
        w1 = 0.0;
        return;
    }
    if (b == 0) {
        w = 0.0;
        w1 = 1.0;
        return;
    }
    eps = std::fmax(eps, 1e-15);
    // For such tiny a and b the ratio no longer depends on x inside (0, 1): a = 1e-20, b = 3e-20
    // gives w = 0.75.
    if (std::fmax(a, b) < 0.001 * eps) {
        w = b / (a + b);
        w1 = a / (a + b);
        return;
    }
    double a0 = a, b0 = b, x0 = x, y0 = y;
    bool swapped = false;
    // Reads the caller's a, b, x, y rather than the copies, so it must run before a0 or b0 is
    // shifted.
    auto swap = [&]() {
        a0 = b;
        b0 = a;
        x0 = y;
        y0 = x;
        swapped = true;
    };
    // The methods of the region min(a, b) <= 1.
    auto power = [&]() {
        w = beta_power_series(a0, b0, x0, eps);
        w1 = 1.0 - w;
    };
    auto complement = [&]() {
        w1 = beta_power_series(b0, a0, y0, eps);
        w = 1.0 - w1;
    };
    // The expansion is added to w1, so w1 must already hold 0 or the part from the upward
    // difference.
    auto large = [&]() {
        beta_asymptotic_large_a(b0, a0, y0, x0, w1, 15.0 * eps);
        w = 1.0 - w1;
    };
    // I_y(b, a) is the 20-step difference plus I_y(b + 20, a). The difference needs the old b0, so
    // b0 is raised only afterwards.
    auto shifted = [&]() {
        w1 = beta_upward_difference(b0, a0, y0, x0, 20, eps);
        b0 += 20.0;
        large();
    };
    if (std::fmin(a, b) <= 1.0) {
        if (x > 0.5) swap();
        if (b0 < std::fmin(eps, eps * a0)) {
            w = beta_series_small_b(a0, b0, x0, eps);
            w1 = 1.0 - w;
        } else if (a0 < std::fmin(eps, eps * b0) && b0 * x0 <= 1.0) {
            w1 = beta_series_small_a(a0, b0, x0, eps);
            w = 1.0 - w1;
        } else if (std::fmax(a0, b0) <= 1.0) {
            if (a0 >= std::fmin(0.2, b0)) {
                power();
            } else if (std::pow(x0, a0) <= 0.9) {
                power();
            } else if (x0 >= 0.3) {
                complement();
            } else {
                shifted();
            }
        } else {
            if (b0 <= 1.0) {
                power();
            } else if (x0 >= 0.3) {
                complement();
            } else if (x0 < 0.1 && std::pow(x0 * b0, a0) <= 0.7) {
                power();
            } else if (b0 > 15.0) {
                large();
            } else {
                shifted();
            }
        }
    } else {
        // The sign tells on which side of the mean a / (a + b) x lies; the exchange makes lambda
        // nonnegative. With a = 50, b = 150, x = 0.3 it is -10, so the work goes on with a0 = 150,
        // b0 = 50, x0 = 0.7 and lambda = 10.
        double lambda = a <= b ? a - (a + b) * x : (a + b) * y - b;
        if (lambda < 0) {
            swap();
            lambda = -lambda;
        }
        if (b0 < 40.0 && b0 * x0 <= 0.7) {
            power();
        } else if (b0 < 40.0) {
            // Splits b0 into n steps and a rest in (0, 1]: 7.25 gives n = 7 and 0.25, while 7
            // gives n = 6 and 1, since the rest must not be 0.
            int32_t n = static_cast<int32_t>(b0);
            b0 -= n;
            if (b0 == 0) {
                n -= 1;
                b0 = 1.0;
            }
            w = beta_upward_difference(b0, a0, y0, x0, n, eps);
            if (x0 <= 0.7) {
                w += beta_power_series(a0, b0, x0, eps);
            } else {
                // The asymptotic expansion wants a large a, so an a0 up to 15 is first raised by
                // 20 and the difference is added to w.
                if (a0 <= 15.0) {
                    w += beta_upward_difference(a0, b0, x0, y0, 20, eps);
                    a0 += 20.0;
                }
                beta_asymptotic_large_a(a0, b0, x0, y0, w, 15.0 * eps);
            }
            w1 = 1.0 - w;
        } else {
            const double m = std::fmin(a0, b0);
            if (m <= 100.0 || lambda > 0.03 * m) {
                w = beta_continued_fraction(a0, b0, x0, y0, lambda, 15.0 * eps);
            } else {
                w = beta_asymptotic_large_ab(a0, b0, lambda, 100.0 * eps);
            }
            w1 = 1.0 - w;
        }
    }
    if (swapped) {
        const double t = w;
        w = w1;
        w1 = t;
    }
}

}  // namespace quarnel
