// The eleven distribution entries: argument checks in a fixed order, the cumulative reductions,
// and the searches (INVR for points and parameters, the zero finder for probabilities).
#include "distributions/cdf_entries.h"

#include <cmath>

#include "distributions/cdf_functions.h"
#include "distributions/incomplete_gamma.h"
#include "distributions/search_zero.h"
#include "distributions/distribution_math.h"

namespace quarnel {

namespace {

constexpr double huge = 1e300;
// Lower search end for parameters that must be above zero; quantities that may be zero are
// searched from 0.0 instead.
constexpr double tiny = 1e-300;
// Largest p the two noncentral entries accept when p is an input, so p = 1 is refused there.
constexpr double p_max_noncentral = 0.9999999999999999;

// Sets status -1 and its bound when which is outside 1..n.
bool bad_which(int32_t which, int32_t n, int32_t& status, double& bound) {
    if (which >= 1 && which <= n) return false;
    status = -1;
    bound = which < 1 ? 1.0 : n;
    return true;
}

// k is the argument's position in the entry's parameter list, with which as 1, so a bad fourth
// argument gives status -4. The result is true so that checks can be chained with || and end the
// entry at the first failure.
bool fail(int32_t k, double limit, int32_t& status, double& bound) {
    status = -k;
    bound = limit;
    return true;
}

// Argument k must lie in [lo, hi] (open at lo when lo_open); a NaN fails at the lower limit.
bool bad_range(double v, double lo, bool lo_open, double hi, int32_t k, int32_t& status,
               double& bound) {
    if (!(lo_open ? v > lo : v >= lo)) return fail(k, lo, status, bound);
    if (v > hi) return fail(k, hi, status, bound);
    return false;
}

// Argument k has only a lower limit.
bool bad_low(double v, double lo, bool lo_open, int32_t k, int32_t& status, double& bound) {
    if (!(lo_open ? v > lo : v >= lo)) return fail(k, lo, status, bound);
    return false;
}

// Status 3 (or 4 for a complementary pair) when u + v is not 1 within 3 eps.
bool bad_sum(double u, double v, int32_t code, int32_t& status, double& bound) {
    // Taking off 1 in two halves limits rounding in a sum near 1. A NaN would pass this
    // comparison, so the range checks, which refuse NaN, have to come first. The code is positive,
    // unlike the negative argument errors.
    if (std::fabs(((u + v) - 0.5) - 0.5) > 3.0 * machine_constant(1)) {
        status = code;
        bound = 1.0;
        return true;
    }
    return false;
}

// Runs INVR over [small, big] from start on the tails (lower, upper) = tails(v). With
// lower_only the equation is lower - p = 0, else the smaller tail's equation. guard_failure:
// a tail above 1.5 (the gamma ratio's error value) ends the search with status 10.
template <class Tails>
void invr_search(double small, double big, double start, double p, double q, bool lower_only,
                 bool guard_failure, Tails tails, double& v, int32_t& status, double& bound) {
    // Solving on the smaller tail keeps accuracy: with q = 1e-20, p is stored as 1 and could not
    // tell nearby points apart.
    const bool use_lower = lower_only || p <= q;
    // INVR is given neither the limits nor the tolerances, so this setup must run before its first
    // call.
    setup_invr(small, big, 0.5, 0.5, 5.0, 1e-50, 1e-8);
    // v is the caller's own variable. It is overwritten with trial points and stays changed when
    // the search fails, and the tails functions read the other arguments by reference, so the
    // entry's arguments must be separate variables.
    v = start;
    status = 0;
    double fx = 0.0, cum = 0.0, ccum = 0.0;
    bool below = false, f_positive = false;
    INVR(status, v, fx, below, f_positive);
    // INVR works by return and resume: status 1 asks for the equation's value at v, and the next
    // call hands it back in fx. Any other status ends the loop.
    while (status == 1) {
        tails(v, cum, ccum);
        const double tail = use_lower ? cum : ccum;
        // The error value always lands in the lower tail; the upper one is then stale.
        if (guard_failure && (tail > 1.5 || cum > 1.5)) {
            status = 10;
            return;
        }
        fx = use_lower ? cum - p : ccum - q;
        INVR(status, v, fx, below, f_positive);
    }
    // Status -1 means no solution inside the range. It becomes 1 with the lower limit or 2 with
    // the upper one, telling the caller on which side the answer would lie.
    if (status == -1) {
        status = below ? 1 : 2;
        bound = below ? small : big;
    }
}

// Solves for a probability pair (u, 1 - u) on [0, 1] with the zero finder: u from the lower
// tail when p <= q, else its complement from the upper tail. tails(u, 1 - u) gives the tails.
template <class Tails>
void zero_search(double p, double q, Tails tails, double& u, double& u1, int32_t& status,
                 double& bound) {
    const bool use_lower = p <= q;
    setup_zero_finder(0.0, 1.0, 1e-50, 1e-8);
    status = 0;
    // The trial value is local, so unlike in invr_search the caller's pair is written only after
    // success.
    double v = 0.0, fx = 0.0, xlo = 0.0, xhi = 0.0, cum = 0.0, ccum = 0.0;
    bool below = false, f_positive = false;
    zero_finder(status, v, fx, xlo, xhi, below, f_positive);
    while (status == 1) {
        // The searched value is u itself when p <= q and 1 - u otherwise. With p = 0.9, q = 0.1, a
        // trial v = 0.2 is evaluated as tails(0.8, 0.2) and compared with q.
        if (use_lower) {
            tails(v, 1.0 - v, cum, ccum);
            fx = cum - p;
        } else {
            tails(1.0 - v, v, cum, ccum);
            fx = ccum - q;
        }
        zero_finder(status, v, fx, xlo, xhi, below, f_positive);
    }
    if (status == -1) {
        status = below ? 1 : 2;
        bound = below ? 0.0 : 1.0;
        return;
    }
    // Both members of the pair are set together, so they add up to 1 for later calls that check
    // the sum.
    u = use_lower ? v : 1.0 - v;
    u1 = use_lower ? 1.0 - v : v;
}

// A start value inside [small, big]: a non-finite one becomes 5 clamped into the range.
double clamp_start(double start, double small, double big) {
    // The test must come before the clamp, which would otherwise turn an infinity into a limit of
    // the range.
    if (!std::isfinite(start)) start = 5.0;
    return std::fmin(std::fmax(start, small), big);
}

}  // namespace

void chi_square_cdf(int32_t which, double& p, double& q, double& x, double& df, int32_t& status,
                    double& bound) {
    if (bad_which(which, 3, status, bound)) return;
    // which names the unknown: 1 gives p and q, 2 gives x, 3 gives df. Only the known arguments
    // are checked. p = 0 is allowed, since it belongs to x = 0, but q = 0 is refused because no
    // finite x reaches it.
    if (which != 1 &&
        (bad_range(p, 0, false, 1, 2, status, bound) || bad_range(q, 0, true, 1, 3, status, bound)))
        return;
    if (which != 2 && bad_low(x, 0, false, 4, status, bound)) return;
    if (which != 3 && bad_low(df, 0, true, 5, status, bound)) return;
    if (which == 1) {
        status = 0;
        // At x = 0 the whole mass lies above the point, so the tails are set directly without the
        // gamma ratio.
        if (x / 2.0 <= 0) {
            p = 0.0;
            q = 1.0;
        } else {
            incomplete_gamma_ratio(df / 2.0, x / 2.0, 0, p, q);
        }
        // The gamma ratio reports failure through a value above any probability; here it becomes
        // status 10, the code invr_search uses for the same case.
        if (p > 1.5 || q > 1.5) status = 10;
        return;
    }
    if (bad_sum(p, q, 3, status, bound)) return;
    if (which == 2) {
        invr_search(
            0.0, huge, 5.0, p, q, false, true,
            [&](double v, double& c, double& cc) { cumulative_chi_square(v, df, c, cc); }, x,
            status, bound);
    } else {
        // The search starts above zero because df = 0 is not a valid parameter.
        invr_search(
            tiny, huge, 5.0, p, q, false, true,
            [&](double v, double& c, double& cc) { cumulative_chi_square(x, v, c, cc); }, df,
            status, bound);
    }
}

void beta_cdf(int32_t which, double& p, double& q, double& x, double& y, double& a, double& b,
              int32_t& status, double& bound) {
    // which = 1 gives p and q, 2 gives x and y, 3 gives a, 4 gives b. x and y are passed as a pair
    // so that a value near 1 keeps its accuracy through its small complement.
    if (bad_which(which, 4, status, bound)) return;
    if (which != 1 && (bad_range(p, 0, false, 1, 2, status, bound) ||
                       bad_range(q, 0, false, 1, 3, status, bound)))
        return;
    if (which != 2 && (bad_range(x, 0, false, 1, 4, status, bound) ||
                       bad_range(y, 0, false, 1, 5, status, bound)))
        return;
    if (which != 3 && bad_low(a, 0, true, 6, status, bound)) return;
    if (which != 4 && bad_low(b, 0, true, 7, status, bound)) return;
    // The sums are tested after all single arguments, so a negative status takes precedence over 3
    // or 4, and a bad p + q is reported before a bad x + y.
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    if (which != 2 && bad_sum(x, y, 4, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_beta(x, y, a, b, p, q);
    } else if (which == 2) {
        // x and y are solved as a pair on [0, 1]; the trial and its complement both go to
        // cumulative_beta.
        zero_search(
            p, q,
            [&](double u, double u1, double& c, double& cc) {
                cumulative_beta(u, u1, a, b, c, cc);
            },
            x, y, status, bound);
    } else if (which == 3) {
        invr_search(
            tiny, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_beta(x, y, v, b, c, cc); }, a, status,
            bound);
    } else {
        invr_search(
            tiny, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_beta(x, y, a, v, c, cc); }, b, status,
            bound);
    }
}

void binomial_cdf(int32_t which, double& p, double& q, double& s, double& n, double& pr, double& qr,
                  int32_t& status, double& bound) {
    if (bad_which(which, 4, status, bound)) return;
    if (which != 1 && (bad_range(p, 0, false, 1, 2, status, bound) ||
                       bad_range(q, 0, false, 1, 3, status, bound)))
        return;
    // n is checked before s, although it comes later in the list, because it serves as the upper
    // limit of s below.
    if (which != 3 && bad_low(n, 0, true, 5, status, bound)) return;
    if (which != 2) {
        if (bad_low(s, 0, false, 4, status, bound)) return;
        // s may not exceed n: s = 7 with n = 5 gives status -4 and bound 5. When n is the unknown
        // there is no such limit to test. fail returns true, so the && chain both records the
        // error and leaves.
        if (which != 3 && s > n && fail(4, n, status, bound)) return;
    }
    if (which != 4 && (bad_range(pr, 0, false, 1, 6, status, bound) ||
                       bad_range(qr, 0, false, 1, 7, status, bound)))
        return;
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    if (which != 4 && bad_sum(pr, qr, 4, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_binomial(s, n, pr, qr, p, q);
    } else if (which == 2) {
        // s is searched only up to n, so the usual start of 5 has to be clamped: for n = 3 the
        // search begins at 3. The answer is not rounded and need not be a whole number.
        invr_search(
            0.0, n, clamp_start(5.0, 0.0, n), p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_binomial(v, n, pr, qr, c, cc); }, s,
            status, bound);
    } else if (which == 3) {
        invr_search(
            tiny, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_binomial(s, v, pr, qr, c, cc); }, n,
            status, bound);
    } else {
        // The success probability and its complement are the unknown pair, so the zero finder on
        // [0, 1] is used instead of INVR.
        zero_search(
            p, q,
            [&](double u, double u1, double& c, double& cc) {
                cumulative_binomial(s, n, u, u1, c, cc);
            },
            pr, qr, status, bound);
    }
}

void noncentral_chi_square_cdf(int32_t which, double& p, double& q, double& x, double& df,
                               double& nc, int32_t& status, double& bound) {
    if (bad_which(which, 4, status, bound)) return;
    // q is neither checked nor used as a target here. The searches below pass lower_only = true
    // and match p alone, so q is an output for which = 1 and otherwise ignored.
    if (which != 1 && bad_range(p, 0, false, p_max_noncentral, 2, status, bound)) return;
    if (which != 2 && bad_low(x, 0, false, 4, status, bound)) return;
    if (which != 3 && bad_low(df, 0, true, 5, status, bound)) return;
    if (which != 4 && bad_low(nc, 0, false, 6, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_noncentral_chi_square(x, df, nc, p, q);
    } else if (which == 2) {
        invr_search(
            0.0, huge, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) {
                cumulative_noncentral_chi_square(v, df, nc, c, cc);
            },
            x, status, bound);
    } else if (which == 3) {
        invr_search(
            tiny, huge, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) {
                cumulative_noncentral_chi_square(x, v, nc, c, cc);
            },
            df, status, bound);
    } else {
        // The noncentrality is searched only up to 10000; a larger one is reported as status 2
        // with bound 10000.
        invr_search(
            0.0, 10000.0, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) {
                cumulative_noncentral_chi_square(x, df, v, c, cc);
            },
            nc, status, bound);
    }
}

void f_cdf(int32_t which, double& p, double& q, double& f, double& dfn, double& dfd,
           int32_t& status, double& bound) {
    if (bad_which(which, 4, status, bound)) return;
    // As for chi-square, q = 0 is refused while p = 0 is accepted and belongs to f = 0.
    if (which != 1 &&
        (bad_range(p, 0, false, 1, 2, status, bound) || bad_range(q, 0, true, 1, 3, status, bound)))
        return;
    if (which != 2 && bad_low(f, 0, false, 4, status, bound)) return;
    if (which != 3 && bad_low(dfn, 0, true, 5, status, bound)) return;
    if (which != 4 && bad_low(dfd, 0, true, 6, status, bound)) return;
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_f(f, dfn, dfd, p, q);
    } else if (which == 2) {
        // f may be 0 and is searched from 0.0, while the two degrees of freedom below start from
        // tiny, matching their open limits above.
        invr_search(
            0.0, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_f(v, dfn, dfd, c, cc); }, f, status,
            bound);
    } else if (which == 3) {
        invr_search(
            tiny, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_f(f, v, dfd, c, cc); }, dfn, status,
            bound);
    } else {
        invr_search(
            tiny, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_f(f, dfn, v, c, cc); }, dfd, status,
            bound);
    }
}

void noncentral_f_cdf(int32_t which, double& p, double& q, double& f, double& dfn, double& dfd,
                      double& nc, int32_t& status, double& bound) {
    if (bad_which(which, 5, status, bound)) return;
    // Only p is an input probability, as in the noncentral chi-square entry; q is set when which =
    // 1.
    if (which != 1 && bad_range(p, 0, false, p_max_noncentral, 2, status, bound)) return;
    if (which != 2 && bad_low(f, 0, false, 4, status, bound)) return;
    if (which != 3 && bad_low(dfn, 0, true, 5, status, bound)) return;
    if (which != 4 && bad_low(dfd, 0, true, 6, status, bound)) return;
    if (which != 5 && bad_low(nc, 0, false, 7, status, bound)) return;
    status = 0;
    // Gives the direct case and the four searches one common call. Each search puts its trial
    // value in the place of the unknown, and the other arguments keep the caller's values.
    auto at = [&](double ff, double dn, double dd, double cc_nc, double& c, double& cc) {
        cumulative_noncentral_f(ff, dn, dd, cc_nc, c, cc);
    };
    if (which == 1) {
        at(f, dfn, dfd, nc, p, q);
    } else if (which == 2) {
        invr_search(
            0.0, huge, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) { at(v, dfn, dfd, nc, c, cc); }, f, status, bound);
    } else if (which == 3) {
        invr_search(
            tiny, huge, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) { at(f, v, dfd, nc, c, cc); }, dfn, status, bound);
    } else if (which == 4) {
        invr_search(
            tiny, huge, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) { at(f, dfn, v, nc, c, cc); }, dfd, status, bound);
    } else {
        // nc has the same ceiling of 10000 as in the noncentral chi-square entry.
        invr_search(
            0.0, 10000.0, 5.0, p, q, true, false,
            [&](double v, double& c, double& cc) { at(f, dfn, dfd, v, c, cc); }, nc, status, bound);
    }
}

void gamma_cdf(int32_t which, double& p, double& q, double& x, double& shape, double& scale,
               int32_t& status, double& bound) {
    if (bad_which(which, 4, status, bound)) return;
    if (which != 1 &&
        (bad_range(p, 0, false, 1, 2, status, bound) || bad_range(q, 0, true, 1, 3, status, bound)))
        return;
    if (which != 2 && bad_low(x, 0, false, 4, status, bound)) return;
    if (which != 3 && bad_low(shape, 0, true, 5, status, bound)) return;
    if (which != 4 && bad_low(scale, 0, true, 6, status, bound)) return;
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    status = 0;
    if (which == 1) {
        // scale multiplies x, so it acts as a rate: a larger scale moves the distribution towards
        // 0.
        cumulative_gamma(x * scale, shape, p, q);
        return;
    }
    // Only the shape needs a search. The other two unknowns enter through the product x * scale
    // alone, so one inverse of the gamma ratio below serves both.
    if (which == 3) {
        invr_search(
            tiny, huge, 5.0, p, q, false, true,
            [&](double v, double& c, double& cc) { cumulative_gamma(x * scale, v, c, cc); }, shape,
            status, bound);
        return;
    }
    double v = 0.0;
    int32_t error = 0;
    // v becomes the quantile of x * scale for this shape, and a division by the known factor gives
    // the other. With v = 6 and scale = 2, x is 3; with x = 3 known, scale is 2.
    incomplete_gamma_inverse(shape, -1.0, p, q, v, error);
    if (error < 0) {
        status = 10;
        return;
    }
    if (which == 2) {
        x = v / scale;
    } else if (x == 0) {
        status = 10;  // no scale maps the point 0 to the quantile
    } else {
        scale = v / x;
    }
}

void negative_binomial_cdf(int32_t which, double& p, double& q, double& s, double& n, double& pr,
                           double& qr, int32_t& status, double& bound) {
    if (bad_which(which, 4, status, bound)) return;
    if (which != 1 &&
        (bad_range(p, 0, false, 1, 2, status, bound) || bad_range(q, 0, true, 1, 3, status, bound)))
        return;
    if (which != 2 && bad_low(s, 0, false, 4, status, bound)) return;
    // n may be 0 here, unlike in the binomial entry, and so its search below starts from 0.0
    // rather than tiny.
    if (which != 3 && bad_low(n, 0, false, 5, status, bound)) return;
    if (which != 4 && (bad_range(pr, 0, false, 1, 6, status, bound) ||
                       bad_range(qr, 0, false, 1, 7, status, bound)))
        return;
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    if (which != 4 && bad_sum(pr, qr, 4, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_negative_binomial(s, n, pr, qr, p, q);
    } else if (which == 2) {
        invr_search(
            0.0, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) {
                cumulative_negative_binomial(v, n, pr, qr, c, cc);
            },
            s, status, bound);
    } else if (which == 3) {
        invr_search(
            0.0, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) {
                cumulative_negative_binomial(s, v, pr, qr, c, cc);
            },
            n, status, bound);
    } else {
        // pr and qr are the unknown pair. They were not checked above, so their values on entry do
        // not matter.
        zero_search(
            p, q,
            [&](double u, double u1, double& c, double& cc) {
                cumulative_negative_binomial(s, n, u, u1, c, cc);
            },
            pr, qr, status, bound);
    }
}

void normal_cdf(int32_t which, double& p, double& q, double& x, double& mean, double& sd,
                int32_t& status, double& bound) {
    if (bad_which(which, 4, status, bound)) return;
    if (which != 1) {
        // Both limits are open, since p = 0 or q = 0 would need an infinite point. The sum is
        // tested here already, so status 3 comes before an error in sd, unlike in the other
        // entries.
        if (bad_range(p, 0, true, 1, 2, status, bound) ||
            bad_range(q, 0, true, 1, 3, status, bound) || bad_sum(p, q, 3, status, bound))
            return;
    }
    if (which != 4 && bad_low(sd, 0, true, 6, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_normal_split16((x - mean) / sd, p, q);
        return;
    }
    // The three remaining cases rearrange x = mean + sd * z, so no search is needed. For p =
    // 0.975, z is about 1.96, and mean = 10 with sd = 2 gives x of about 13.92.
    const double z = inverse_normal(p, q);
    if (which == 2) {
        x = sd * z + mean;
    } else if (which == 3) {
        mean = x - sd * z;
    } else if (z == 0 || p == q) {
        status = 10;  // p = q = 0.5: every sd gives the mean, none gives another point
    } else {
        sd = (x - mean) / z;
    }
}

void poisson_cdf(int32_t which, double& p, double& q, double& s, double& lambda, int32_t& status,
                 double& bound) {
    if (bad_which(which, 3, status, bound)) return;
    if (which != 1 &&
        (bad_range(p, 0, false, 1, 2, status, bound) || bad_range(q, 0, true, 1, 3, status, bound)))
        return;
    if (which != 2 && bad_low(s, 0, false, 4, status, bound)) return;
    // A mean of 0 is allowed, so lambda is searched from 0.0 like s.
    if (which != 3 && bad_low(lambda, 0, false, 5, status, bound)) return;
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_poisson(s, lambda, p, q);
    } else if (which == 2) {
        // s is treated as a real number, and the solution is not rounded to a whole count.
        invr_search(
            0.0, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_poisson(v, lambda, c, cc); }, s,
            status, bound);
    } else {
        invr_search(
            0.0, huge, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_poisson(s, v, c, cc); }, lambda,
            status, bound);
    }
}

// Starts from the normal quantile and adds four corrections in powers of 1/df. For p = 0.975 and
// df = 10, z is about 1.96, the first correction is about 0.237 and the second about 0.028; all
// four bring the sum to about 2.228.
double t_quantile_start(double p, double q, double df) {
    const double z = std::fabs(inverse_normal(p, q));
    const double zz = z * z;
    const double g1 = 1.0 + zz;
    const double g2 = (5.0 * zz + 16.0) * zz + 3.0;
    const double g3 = ((3.0 * zz + 19.0) * zz + 17.0) * zz - 15.0;
    const double g4 = (((79.0 * zz + 776.0) * zz + 1482.0) * zz - 1920.0) * zz - 945.0;
    const double g[4] = {g1, g2, g3, g4};
    const double divisor[4] = {4.0, 96.0, 384.0, 92160.0};
    double sum = z, power = 1.0;
    // power holds df to the power k + 1. For a df close to 0 the corrections grow without limit,
    // which is why t_cdf passes the result through clamp_start.
    for (int k = 0; k < 4; ++k) {
        power *= df;
        sum += z * g[k] / (power * divisor[k]);
    }
    // The sum was built from |z|, so the sign is restored from the side of the median on which p
    // lies.
    return p >= 0.5 ? sum : -sum;
}

void t_cdf(int32_t which, double& p, double& q, double& t, double& df, int32_t& status,
           double& bound) {
    if (bad_which(which, 3, status, bound)) return;
    if (which != 1 &&
        (bad_range(p, 0, true, 1, 2, status, bound) || bad_range(q, 0, true, 1, 3, status, bound)))
        return;
    // t may take any value and has no check of its own; df is still argument 5, so its error is
    // status -5.
    if (which != 3 && bad_low(df, 0, true, 5, status, bound)) return;
    if (which != 1 && bad_sum(p, q, 3, status, bound)) return;
    status = 0;
    if (which == 1) {
        cumulative_t(t, df, p, q);
    } else if (which == 2) {
        // t can be negative, so this search covers both signs, and it begins at the expansion's
        // estimate rather than at 5.
        invr_search(
            -huge, huge, clamp_start(t_quantile_start(p, q, df), -huge, huge), p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_t(v, df, c, cc); }, t, status, bound);
    } else {
        // df is searched only up to 1e10, where the distribution is already very close to the
        // normal one; a larger df is reported as status 2 with that bound.
        invr_search(
            tiny, 1e10, 5.0, p, q, false, false,
            [&](double v, double& c, double& cc) { cumulative_t(t, v, c, cc); }, df, status, bound);
    }
}

}  // namespace quarnel
