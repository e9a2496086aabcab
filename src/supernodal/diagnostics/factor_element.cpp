// One element of the supernodal factor: get and set, by the factor's location rule.
#include "supernodal/diagnostics/factor_element.h"

#include "base/console.h"
#include "base/stop.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

double get_sx2_factor_element(int64_t neq, int64_t i, int64_t j, const Vec<int64_t>& EXTLNZ,
                              const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                              const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& sol2snode,
                              const Vec<int32_t>& snode, int64_t& position) {
    // position is assigned on every call, so a caller can tell a stored 0.0 (position above 0)
    // from an element that is not stored (position 0).
    position = sx2_element_position(neq, i, j, EXTLNZ, XBSUB, BSUB, ps, sol2snode, snode);
    return position > 0 ? ELNZ(position) : 0.0;
}

void set_sx2_factor_element(int64_t neq, int64_t i, int64_t j, const Vec<int64_t>& EXTLNZ,
                            const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                            int32_t ps, const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                            int64_t& position, double value) {
    // The extra argument separates a row below a panel-layout supernode from other places that are
    // not stored; the get above does not ask for it.
    bool outside_panel = false;
    position =
        sx2_element_position(neq, i, j, EXTLNZ, XBSUB, BSUB, ps, sol2snode, snode, &outside_panel);
    // Tested before the store, so ELNZ is unchanged when the run stops.
    if (outside_panel) {
        console_line("ERROR: set_sx2_factor_element() Element not allocated");
        stop(1);
    }
    if (position > 0) ELNZ(position) = value;
}

double kelpo_get_factor_element(int64_t i, int64_t j, int64_t* position) {
    kelpo_lazy_init();
    // Cleared before the state test, so the early return also leaves the caller a defined 0.
    if (position) *position = 0;
    const kelpo_module_state& m = kelpo_module();
    if (m.kelpo_int_params(IP_STATE) < STAT_NUMFAC) return 0.0;
    const sx2_factor& f = m.factor;
    // A local receives the place because the caller's pointer may be null, while the array form
    // needs a reference.
    int64_t pos = 0;
    const double v =
        get_sx2_factor_element(low32(m.kelpo_int_params(IP_NEQ)), i, j, f.EXTLNZ, f.XBSUB, f.BSUB,
                               f.ELNZ, f.panel_size, f.sol2snode, f.snode, pos);
    if (position) *position = pos;
    return v;
}

void kelpo_set_factor_element(int64_t i, int64_t j, double value, int64_t* position) {
    kelpo_lazy_init();
    if (position) *position = 0;
    kelpo_module_state& m = kelpo_module();
    // Before the numerical factorization the call returns silently; only the position 0 tells the
    // caller that nothing was stored.
    if (m.kelpo_int_params(IP_STATE) < STAT_NUMFAC) return;
    sx2_factor& f = m.factor;
    int64_t pos = 0;
    // Overwrites the value in the solver's own ELNZ, in place; no copy of the factor is made.
    set_sx2_factor_element(low32(m.kelpo_int_params(IP_NEQ)), i, j, f.EXTLNZ, f.XBSUB, f.BSUB,
                           f.ELNZ, f.panel_size, f.sol2snode, f.snode, pos, value);
    if (position) *position = pos;
}

}  // namespace quarnel
