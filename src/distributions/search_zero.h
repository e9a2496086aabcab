// Reverse-communication solvers of the distribution entries: INVR steps outward from a start
// value until a monotone f changes sign in [small, big]; zero_finder refines a bracket.
#pragma once

#include <cstdint>

namespace quarnel {

// Saved state of INVR between calls (one search at a time in the process).
struct invr_state {
    double small = 0, big = 0, abs_step = 0, rel_step = 0, step_multiplier = 0;
    double abs_tol = 0, rel_tol = 0;
    double x_start = 0, f_small = 0, f_big = 0, step = 0, x_lower = 0, x_upper = 0, f = 0;
    double zf_xlo = 0, zf_xhi = 0;  // the zero finder's bracket while it runs under INVR
    bool increasing = false;
    int32_t stage = 0;  // which value the caller delivers next (1..6)
};

// Saved state of zero_finder between calls.
struct zero_finder_state {
    double lo = 0, hi = 0, abs_tol = 0, rel_tol = 0;
    double a = 0, b = 0, c = 0, d = 0, fa = 0, fb = 0, fc = 0, fd = 0;
    double mb = 0, w = 0, tol = 0, p = 0, q = 0;
    int32_t ext = 0;  // interpolation steps in a row that kept the far end c
    bool first = true;
    int32_t stage = 0;
};

invr_state& invr_module();
zero_finder_state& zero_finder_module();
void reset_search_modules();

// Stores the search range, the step rule and the tolerances of the next INVR search.
void setup_invr(double small, double big, double abs_step, double rel_step, double step_multiplier,
                double abs_tol, double rel_tol);
// One step: call with status 0 and x the start value, then while status comes back 1 call again
// with fx = f(x). Ends with status 0 (x the answer) or -1 (no sign change in the range; see
// below_range and f_positive). Stops the run when the start value is outside [small, big].
// cost: 2 + stepping + zero-finder evaluations of f; workspace: module state.
void INVR(int32_t& status, double& x, double fx, bool& below_range, bool& f_positive);

// Stores the bracket [lo, hi] and the tolerances of the next zero_finder search.
void setup_zero_finder(double lo, double hi, double abs_tol, double rel_tol);
// Bus-Dekker algorithm R by reverse communication: status 0 to start, 1 while x wants f(x);
// ends with 0 (bracket [xlo, xhi] at most 2 tol wide, xlo the best estimate) or -1.
void zero_finder(int32_t& status, double& x, double fx, double& xlo, double& xhi, bool& below_range,
                 bool& f_positive);

}  // namespace quarnel
