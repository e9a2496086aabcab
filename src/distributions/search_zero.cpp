// INVR's outward stepping to a bracket and the Bus-Dekker zero finder, both driven by their
// callers one function value at a time.
#include "distributions/search_zero.h"

#include <cmath>

#include "base/console.h"
#include "base/stop.h"

namespace quarnel {

// Finds where a monotone function crosses zero while the caller evaluates it: a routine puts the
// next argument in x, returns with status 1 and resumes with f(x) in fx. INVR probes both ends of
// its range, walks outward from the start value until the sign changes, then passes that bracket
// to zero_finder, which narrows it. Progress sits in two function-local statics, so a second
// search begun before the first ends overwrites its state. Call setup_invr or setup_zero_finder
// first, then the matching routine with status 0.
invr_state& invr_module() {
    static invr_state s;
    return s;
}

zero_finder_state& zero_finder_module() {
    static zero_finder_state s;
    return s;
}

void reset_search_modules() {
    invr_module() = invr_state{};
    zero_finder_module() = zero_finder_state{};
}

void setup_zero_finder(double lo, double hi, double abs_tol, double rel_tol) {
    zero_finder_state& z = zero_finder_module();
    z.lo = lo;
    z.hi = hi;
    z.abs_tol = abs_tol;
    z.rel_tol = rel_tol;
}

void zero_finder(int32_t& status, double& x, double fx, double& xlo, double& xhi, bool& below_range,
                 bool& f_positive) {
    zero_finder_state& z = zero_finder_module();
    if (status <= 0) {
        xlo = z.lo;
        xhi = z.hi;
        z.b = z.lo;
        x = z.lo;
        z.stage = 1;
        status = 1;
        return;
    }
    if (z.stage == 1) {
        z.fb = fx;
        z.a = z.hi;
        xlo = z.hi;
        x = z.hi;
        z.stage = 2;
        status = 1;
        return;
    }
    bool new_bracket;
    if (z.stage == 2) {
        // Two negative ends give no bracket. If f(hi) is the lower one, f falls with x and its
        // zero would lie below lo: f(lo) = -1 and f(hi) = -3 give below_range true. A value of
        // exactly 0 at an end is accepted as a bracket.
        if (z.fb < 0 && fx < 0) {
            status = -1;
            below_range = fx < z.fb;
            f_positive = false;
            return;
        }
        if (z.fb > 0 && fx > 0) {
            status = -1;
            below_range = fx > z.fb;
            f_positive = true;
            return;
        }
        z.fa = fx;
        z.first = true;
        new_bracket = true;
    } else {
        z.fb = fx;
        // c has to stay across the zero from b. If the new f(b) has the sign of fc, or is 0, the
        // former b, kept in a, takes over as c.
        new_bracket = z.fc * z.fb >= 0;
        if (!new_bracket) {
            if (z.w == z.mb) {
                z.ext = 0;
            } else {
                ++z.ext;
            }
        }
    }
    if (new_bracket) {
        z.c = z.a;
        z.fc = z.fa;
        z.ext = 0;
    }
    // Make b the end with the smaller |f|, since the next step starts from it. The old a goes to d
    // first when it differs from c, which keeps a third point for the interpolation.
    if (std::fabs(z.fc) < std::fabs(z.fb)) {
        if (z.c != z.a) {
            z.d = z.a;
            z.fd = z.fa;
        }
        z.a = z.b;
        z.fa = z.fb;
        z.b = z.c;
        z.fb = z.fc;
        z.c = z.a;
        z.fc = z.fa;
    }
    xlo = z.b;
    // mb is half the signed distance from b to c, so stopping at |mb| <= tol leaves a bracket no
    // wider than max(abs_tol, rel_tol |b|).
    z.tol = 0.5 * std::fmax(z.abs_tol, z.rel_tol * std::fabs(xlo));
    z.mb = (z.c + z.b) / 2.0 - z.b;
    if (std::fabs(z.mb) <= z.tol) {
        xhi = z.c;
        status = ((z.fc >= 0 && z.fb <= 0) || (z.fc < 0 && z.fb >= 0)) ? 0 : -1;
        return;
    }
    // After more than three steps that left c in place, bisect so that the bracket is sure to
    // shrink.
    if (z.ext > 3) {
        z.w = z.mb;
    } else {
        z.tol = std::copysign(z.tol, z.mb);
        // The step is kept as p / q so that its size can be judged before dividing. The first is a
        // secant step: f(0) = -1 and f(4) = 3 give p = 4 and q = 4, which moves b from 0 to 1.
        z.p = (z.b - z.a) * z.fb;
        if (z.first) {
            z.q = z.fa - z.fb;
            z.first = false;
        } else {
            const double fdb = (z.fd - z.fb) / (z.d - z.b);
            const double fda = (z.fd - z.fa) / (z.d - z.a);
            z.p = fda * z.p;
            z.q = fdb * z.fa - fda * z.fb;
        }
        if (z.p < 0) {
            z.p = -z.p;
            z.q = -z.q;
        }
        if (z.ext == 3) z.p *= 2.0;
        // A step shorter than tol is raised to tol, signed towards c. One that reaches the
        // midpoint or points away from c fails p < mb q and becomes a bisection.
        if (z.p == 0 || z.p <= z.q * z.tol) {
            z.w = z.tol;
        } else if (z.p < z.mb * z.q) {
            z.w = z.p / z.q;
        } else {
            z.w = z.mb;
        }
    }
    z.d = z.a;
    z.fd = z.fa;
    z.a = z.b;
    z.fa = z.fb;
    z.b = z.b + z.w;
    xlo = z.b;
    x = z.b;
    z.stage = 3;
    status = 1;
}

// Run this before INVR's start call. abs_step and rel_step |x| must not both be 0 there, since a
// zero step stays zero when multiplied and the probe would not move.
void setup_invr(double small, double big, double abs_step, double rel_step, double step_multiplier,
                double abs_tol, double rel_tol) {
    invr_state& s = invr_module();
    s.small = small;
    s.big = big;
    s.abs_step = abs_step;
    s.rel_step = rel_step;
    s.step_multiplier = step_multiplier;
    s.abs_tol = abs_tol;
    s.rel_tol = rel_tol;
}

void INVR(int32_t& status, double& x, double fx, bool& below_range, bool& f_positive) {
    invr_state& s = invr_module();
    if (status <= 0) {
        // Written as a negated test so that a NaN start value also stops the run.
        if (!(s.small <= x && x <= s.big)) {
            console_line(" SMALL, X, BIG not monotone in INVR");
            stop(1);
        }
        s.x_start = x;
        x = s.small;
        s.stage = 1;
        status = 1;
        return;
    }
    // The finder's start call puts x_lower in x, so both ends of the bracket are evaluated again
    // under stage 6.
    auto hand_over = [&]() {
        setup_zero_finder(s.x_lower, s.x_upper, s.abs_tol, s.rel_tol);
        int32_t zs = 0;
        zero_finder(zs, x, 0.0, s.zf_xlo, s.zf_xhi, below_range, f_positive);
        s.stage = 6;
        status = 1;
    };
    switch (s.stage) {
        case 1:
            s.f_small = fx;
            x = s.big;
            s.stage = 2;
            status = 1;
            return;
        case 2:
            s.f_big = fx;
            // The end values decide the direction, and equal ones count as decreasing. On a rising
            // f, f(small) > 0 puts the zero below small and f(big) < 0 puts it above big.
            s.increasing = s.f_small < s.f_big;
            if (s.increasing) {
                if (s.f_small > 0) {
                    status = -1;
                    below_range = true;
                    f_positive = true;
                    return;
                }
                if (s.f_big < 0) {
                    status = -1;
                    below_range = false;
                    f_positive = false;
                    return;
                }
            } else {
                if (s.f_small < 0) {
                    status = -1;
                    below_range = true;
                    f_positive = false;
                    return;
                }
                if (s.f_big > 0) {
                    status = -1;
                    below_range = false;
                    f_positive = true;
                    return;
                }
            }
            x = s.x_start;
            s.step = std::fmax(s.abs_step, s.rel_step * std::fabs(s.x_start));
            s.stage = 3;
            status = 1;
            return;
        case 3:
            s.f = fx;
            if (s.f == 0) {
                status = 0;
                return;
            }
            if ((s.increasing && s.f < 0) || (!s.increasing && s.f > 0)) {
                s.x_lower = s.x_start;
                s.x_upper = std::fmin(s.x_lower + s.step, s.big);
                x = s.x_upper;
                s.stage = 4;
            } else {
                s.x_upper = s.x_start;
                s.x_lower = std::fmax(s.x_upper - s.step, s.small);
                x = s.x_lower;
                s.stage = 5;
            }
            status = 1;
            return;
        case 4: {
            s.f = fx;
            const bool bracketed = (s.increasing && s.f >= 0) || (!s.increasing && s.f <= 0);
            if (bracketed) {
                hand_over();
                return;
            }
            if (s.x_upper >= s.big) {
                status = -1;
                x = s.big;
                below_range = false;
                f_positive = !s.increasing;
                return;
            }
            // The step grows after a miss and the last probe becomes the near end. From 5 with
            // step 0.5 and multiplier 5 the probes are 5.5, 8 and 20.5, cut off at big.
            s.step *= s.step_multiplier;
            s.x_lower = s.x_upper;
            s.x_upper = std::fmin(s.x_lower + s.step, s.big);
            x = s.x_upper;
            status = 1;
            return;
        }
        case 5: {
            s.f = fx;
            const bool bracketed = (s.increasing && s.f <= 0) || (!s.increasing && s.f >= 0);
            if (bracketed) {
                hand_over();
                return;
            }
            if (s.x_lower <= s.small) {
                status = -1;
                x = s.small;
                below_range = true;
                f_positive = s.increasing;
                return;
            }
            s.step *= s.step_multiplier;
            s.x_upper = s.x_lower;
            s.x_lower = std::fmax(s.x_upper - s.step, s.small);
            x = s.x_lower;
            status = 1;
            return;
        }
        default: {
            // The finder keeps its place in its own stage, so a fresh zs = 1 is enough to resume
            // it.
            int32_t zs = 1;
            zero_finder(zs, x, fx, s.zf_xlo, s.zf_xhi, below_range, f_positive);
            if (zs == 1) {
                status = 1;
                return;
            }
            x = s.zf_xlo;
            status = 0;
            return;
        }
    }
}

}  // namespace quarnel
