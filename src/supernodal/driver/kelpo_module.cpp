// The supernodal solver's module state and its defaults.
#include "supernodal/driver/kelpo_module.h"

namespace quarnel {

// Keeps the solver's single state object, built on the first call and handed out by reference, so
// all callers share it. Defaults are installed lazily: the pending flag starts true, and the first
// kelpo_lazy_init fills the tables and clears it. Later calls then leave the caller's settings
// alone.
kelpo_module_state& kelpo_module() {
    static kelpo_module_state m;
    return m;
}

void reset_kelpo_module() { kelpo_module() = kelpo_module_state{}; }

void kelpo_fill_default_params(int32_t n, Vec<int64_t>& ip, Vec<double>& rp) {
    for (int32_t k = 1; k <= n; ++k) {
        ip(k) = 0;
        rp(k) = 0.0;
    }
    ip(IP_STATE) = STAT_INIT;
    ip(IP_CONSTRAINTS) = 0;
    ip(IP_DETECT_PANEL) = 0;
    ip(IP_NTHREADS) = 0;
    ip(IP_PANEL_SIZE) = 256;
    ip(IP_KACHMAN_BLOCK) = 256;
    ip(IP_NSPLIT) = 2147483647;
    ip(IP_ORDERING) = 1;
    ip(IP_WANT_LOGDET) = 0;
    ip(IP_KACHMAN) = 1;
    ip(IP_LIMC) = 8192;
    ip(IP_BLKSZ) = 256;
    ip(IP_SPDOPT) = 0;
    ip(IP_FACTOR_TYPE) = type_LDL;
    ip(IP_FACT_ALGORITHM) = 2;
    ip(IP_INV_ALGORITHM) = 3;
    ip(IP_MATRIX_LOADED) = 0;
    ip(IP_POSTORDER) = 1;
    // These slots are zeroed again because the loop above stops at n, which may be smaller.
    for (int k = IP_MMD_DELTA; k <= IP_METIS_OPTIONS + 7; ++k) ip(k) = 0;
    ip(IP_ORDERING_USED) = -1;
    ip(IP_AXPY_CHOICE) = 1;
    rp(RP_TOL_REL) = 1e-10;
    rp(RP_TOL_ABS) = kelpo_default_tol_abs;
    rp(RP_DENSE_FACTOR) = 1.0;
}

void kelpo_set_defaults() {
    kelpo_module_state& m = kelpo_module();
    release_sx2_factor(m.factor);
    m.replaced_pivots.clear();
    m.column_pivot_floor.clear();
    // This also puts the state slot back to STAT_INIT, in step with the factor released above.
    kelpo_fill_default_params(kelpo_nparams, m.kelpo_int_params, m.kelpo_real_params);
    m.kelpo_defaults_pending = false;
}

void kelpo_lazy_init() {
    if (kelpo_module().kelpo_defaults_pending) kelpo_set_defaults();
}

}  // namespace quarnel
