// The solver state copied into and out of a caller's record.
#include "supernodal/driver/kelpo_state.h"

#include <utility>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"

namespace quarnel {

namespace {

// Carries the whole solver state between the module-wide kelpo_module() and a caller's record.
// Saving makes the record fresh and then copies arrays, tables and flag into it. Loading releases
// the module's factor, takes the record's arrays by copy or by move, then the tables and the flag.
// Rebuilding EXIDIAG comes last in a load, because it works from the arrays and parameter slots
// just put in place.
template <class T>
void copy_array(const sx2_array<T>& from, sx2_array<T>& to) {
    // Releasing first makes an absent source give an absent target; it also means that from and to
    // must be different arrays.
    to.release();
    if (!from.allocated()) return;
    to.allocate(from.size());
    for (int64_t k = 1; k <= from.size(); ++k) to(k) = from(k);
}

}  // namespace

void kelpo_init_state(kelpo_state& st) {
    st.perm.release();
    st.iperm.release();
    st.snode.release();
    st.sol2snode.release();
    st.snode_etree.release();
    st.EXTLNZ.release();
    st.XBSUB.release();
    st.BSUB.release();
    st.ELNZ.release();
    st.iszero.release();
    // Both tables are sized and zeroed first, so a slot that the default filler leaves alone reads
    // as zero.
    st.int_params.assign(kelpo_nparams, 0);
    st.real_params.assign(kelpo_nparams, 0.0);
    kelpo_fill_default_params(kelpo_nparams, st.int_params, st.real_params);
    st.defaults_pending = true;
}

void kelpo_save_state(kelpo_state& st, int32_t& status) {
    status = kelpo_status::ok;
    kelpo_init_state(st);
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    copy_array(f.perm, st.perm);
    copy_array(f.iperm, st.iperm);
    copy_array(f.snode, st.snode);
    copy_array(f.sol2snode, st.sol2snode);
    copy_array(f.snode_etree, st.snode_etree);
    copy_array(f.EXTLNZ, st.EXTLNZ);
    copy_array(f.XBSUB, st.XBSUB);
    copy_array(f.BSUB, st.BSUB);
    copy_array(f.ELNZ, st.ELNZ);
    copy_array(f.iszero, st.iszero);
    st.int_params = m.kelpo_int_params;
    st.real_params = m.kelpo_real_params;
    st.defaults_pending = m.kelpo_defaults_pending;
    // The blocks are laid out with the factor's own panel size; the slot may have been set
    // since for the next symbolic step.
    if (f.panel_size > 0) st.int_params(IP_PANEL_SIZE) = f.panel_size;
}

void kelpo_load_state(const kelpo_state& st, int32_t& status) {
    status = kelpo_status::ok;
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    release_sx2_factor(f);
    m.replaced_pivots.clear();  // not kept with a state
    copy_array(st.perm, f.perm);
    copy_array(st.iperm, f.iperm);
    copy_array(st.snode, f.snode);
    copy_array(st.sol2snode, f.sol2snode);
    copy_array(st.snode_etree, f.snode_etree);
    copy_array(st.EXTLNZ, f.EXTLNZ);
    copy_array(st.XBSUB, f.XBSUB);
    copy_array(st.BSUB, f.BSUB);
    copy_array(st.ELNZ, f.ELNZ);
    copy_array(st.iszero, f.iszero);
    m.kelpo_int_params = st.int_params;
    m.kelpo_real_params = st.real_params;
    m.kelpo_defaults_pending = st.defaults_pending;
    kelpo_rebuild_exidiag();
}

void kelpo_load_state(kelpo_state&& st, int32_t& status) {
    status = kelpo_status::ok;
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    release_sx2_factor(f);
    m.replaced_pivots.clear();  // not kept with a state
    f.perm = std::move(st.perm);
    f.iperm = std::move(st.iperm);
    f.snode = std::move(st.snode);
    f.sol2snode = std::move(st.sol2snode);
    f.snode_etree = std::move(st.snode_etree);
    f.EXTLNZ = std::move(st.EXTLNZ);
    f.XBSUB = std::move(st.XBSUB);
    f.BSUB = std::move(st.BSUB);
    f.ELNZ = std::move(st.ELNZ);
    f.iszero = std::move(st.iszero);
    m.kelpo_int_params = st.int_params;
    m.kelpo_real_params = st.real_params;
    m.kelpo_defaults_pending = st.defaults_pending;
    // Must follow the copying of the tables and the flag, which it overwrites with defaults. The
    // caller gets back a fresh record that can be used again.
    kelpo_init_state(st);
    kelpo_rebuild_exidiag();
}

void kelpo_rebuild_exidiag() {
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    f.EXIDIAG.release();
    f.panel_size = 0;
    if (!f.EXTLNZ.allocated() || !f.XBSUB.allocated() || !f.snode.allocated() ||
        !f.sol2snode.allocated()) {
        return;
    }
    f.panel_size = low32(m.kelpo_int_params(IP_PANEL_SIZE));
    f.EXIDIAG.allocate(f.sol2snode.size());
    // The order and the supernode count come from the loaded tables, not from the array lengths,
    // so the two must agree; kelpo_load_state_file checks this before it hands its record over.
    find_exidiag(low32(m.kelpo_int_params(IP_NEQ)), f.EXTLNZ, f.XBSUB, f.panel_size,
                 low32(m.kelpo_int_params(IP_NS)), f.snode, f.EXIDIAG);
}

}  // namespace quarnel
