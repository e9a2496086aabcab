// Per-slot set rules of the parameter tables, bulk get and set, and the constraint flags.
#include "supernodal/driver/kelpo_params.h"

#include <algorithm>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"

namespace quarnel {

namespace {

// Guards the solver's shared parameter tables and moves per-equation data between the caller's
// order and the factor's order. Each public call first runs kelpo_lazy_init, so that defaults
// installed later cannot overwrite what it stores. Single-slot setters check the code and then
// apply the slot's rule, and the bulk setter goes through them. The constraint and pivot calls
// check the solver state and array sizes first, then map equation i to position iperm(i).
bool code_in_range(int32_t code) { return code >= 1 && code <= kelpo_nparams; }

// The set rule of one integer slot; a value outside the rule leaves the table as it was.
void apply_int_rule(Vec<int64_t>& ip, int32_t code, int64_t v) {
    // Refusals are silent: the caller gets status ok even when the value is dropped, and must read
    // the slot back to learn what was kept.
    switch (code) {
        case IP_DETECT_PANEL:
            // Any nonzero value turns the flag on, but 0 does not turn it off; kelpo_set_defaults
            // does.
            if (v != 0) ip(code) = 1;
            return;
        case IP_NTHREADS:
            // Unlike most rules here, a negative value is not ignored but stored as 0.
            ip(code) = v > 0 ? v : 0;
            return;
        case IP_PANEL_SIZE:
            if (v > 0) {
                ip(code) = v;
            } else {
                // A size of 0 or less asks for detection: the slot returns to 256 and the detect
                // flag goes up. Setting a positive size later does not lower that flag.
                ip(code) = 256;
                ip(IP_DETECT_PANEL) = 1;
            }
            return;
        case IP_KACHMAN_BLOCK:
        case IP_NSPLIT:
        case IP_LIMC:
        case IP_BLKSZ:
            // 1 is refused along with 0 and negatives, so the smallest value that can be stored is
            // 2.
            if (v > 1) ip(code) = v;
            return;
        case IP_ORDERING:
            if ((v >= 0 && v <= 5) || v == 8 || v == 9 || v == 11) ip(code) = v;
            return;
        case IP_WANT_LOGDET:
        case IP_KACHMAN:
        case IP_SPDOPT:
        case IP_FACT_ALGORITHM:
        case IP_INV_ALGORITHM:
        case IP_MATRIX_LOADED:
            if (v >= 0) ip(code) = v;
            return;
        case IP_FACTOR_TYPE:
            if (v == type_LL || v == type_LDL) ip(code) = v;
            return;
        case IP_POSTORDER:
        case IP_MMD_DELTA:
            ip(code) = v;
            return;
        default:
            // Only the eight METIS slots are settable here. Other codes, such as the state, the
            // constraints flag and the result counts, fall through unchanged, so a caller cannot
            // forge them through this route.
            if (code >= IP_METIS_OPTIONS && code <= IP_METIS_OPTIONS + 7 && v > 1) ip(code) = v;
            return;
    }
}

}  // namespace

void kelpo_set_int_param(int32_t code, const int32_t* value4, const int64_t* value8,
                         int32_t* status) {
    kelpo_lazy_init();
    if (!value4 && !value8) {
        if (status) *status = kelpo_status::bad_parameter_code;
        return;
    }
    // The 8-byte value wins when both are given; the getter below has the opposite preference.
    const int64_t v = value8 ? *value8 : static_cast<int64_t>(*value4);
    if (status) *status = kelpo_status::ok;
    if (!code_in_range(code)) {
        if (status) *status = kelpo_status::bad_parameter_code;
        return;
    }
    apply_int_rule(kelpo_module().kelpo_int_params, code, v);
}

void kelpo_set_real_param(int32_t code, double value, int32_t* status) {
    kelpo_lazy_init();
    if (status) *status = kelpo_status::ok;
    if (!code_in_range(code)) {
        if (status) *status = kelpo_status::bad_parameter_code;
        return;
    }
    // Comparing with >= also turns away a NaN, since that comparison is then false.
    if ((code == RP_TOL_REL || code == RP_TOL_ABS || code == RP_DENSE_FACTOR) && value >= 0.0) {
        kelpo_module().kelpo_real_params(code) = value;
    }
}

void kelpo_get_int_param(int32_t code, int32_t* value4, int64_t* value8, int32_t* status) {
    kelpo_lazy_init();
    if (status) *status = kelpo_status::ok;
    if (!code_in_range(code)) {
        if (status) *status = kelpo_status::bad_parameter_code;
        return;
    }
    const int64_t v = kelpo_module().kelpo_int_params(code);
    // Only one output is written, the 4-byte one first. A stored 4294967301 (2^32 + 5) would come
    // back as 5 there and in full through value8.
    if (value4) {
        *value4 = low32(v);
    } else if (value8) {
        *value8 = v;
    }
}

void kelpo_get_real_param(int32_t code, double& value, int32_t* status) {
    kelpo_lazy_init();
    if (status) *status = kelpo_status::ok;
    if (!code_in_range(code)) {
        if (status) *status = kelpo_status::bad_parameter_code;
        return;
    }
    value = kelpo_module().kelpo_real_params(code);
}

void kelpo_set_all_params(const Vec<int32_t>* int4, const Vec<double>* real1,
                          const Vec<int64_t>* int8, const Vec<double>* real2) {
    kelpo_lazy_init();
    if (int4) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(int4->size(), kelpo_nparams));
        // Slots go in ascending order, so a panel size of 0 or less in slot 10 raises the detect
        // flag after slot 3 was handled. The statuses are dropped because k stays within the table
        // and a value is always passed.
        for (int32_t k = 1; k <= n; ++k) kelpo_set_int_param(k, &(*int4)(k), nullptr, nullptr);
    }
    if (int8) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(int8->size(), kelpo_nparams));
        for (int32_t k = 1; k <= n; ++k) kelpo_set_int_param(k, nullptr, &(*int8)(k), nullptr);
    }
    // The second array is applied after the first, so its accepted values win; a negative entry
    // leaves the first array's value in place.
    for (const Vec<double>* r : {real1, real2}) {
        if (!r) continue;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(r->size(), kelpo_nparams));
        for (int32_t k = 1; k <= n; ++k) kelpo_set_real_param(k, (*r)(k), nullptr);
    }
}

void kelpo_get_all_params(Vec<int32_t>* int4, Vec<double>* real, Vec<int64_t>* int8) {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    if (int4) {
        const int64_t n = std::min<int64_t>(int4->size(), kelpo_nparams);
        for (int64_t k = 1; k <= n; ++k) (*int4)(k) = low32(m.kelpo_int_params(k));
    }
    if (real) {
        const int64_t n = std::min<int64_t>(real->size(), kelpo_nparams);
        for (int64_t k = 1; k <= n; ++k) (*real)(k) = m.kelpo_real_params(k);
    }
    if (int8) {
        const int64_t n = std::min<int64_t>(int8->size(), kelpo_nparams);
        for (int64_t k = 1; k <= n; ++k) (*int8)(k) = m.kelpo_int_params(k);
    }
}

void kelpo_set_constraints(int32_t n, const int32_t* flags, int32_t& status, int64_t stride) {
    kelpo_lazy_init();
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    if (m.kelpo_int_params(IP_STATE) < STAT_SYMFAC || !f.iszero.allocated() ||
        !f.iperm.allocated()) {
        status = kelpo_status::invalid_step;
        return;
    }
    // A caller's n beyond the factor would read and write past both arrays.
    if (n > f.iperm.size() || n > f.iszero.size()) {
        status = kelpo_status::bad_arguments;
        return;
    }
    // With stride 2 and n = 3, flags[0], flags[2] and flags[4] are read. If iperm(1) = 3, the
    // first of them lands in iszero(3).
    for (int32_t i = 1; i <= n; ++i) f.iszero(f.iperm(i)) = flags[(i - 1) * stride];
    m.kelpo_int_params(IP_CONSTRAINTS) = 1;
    status = kelpo_status::ok;
}

void kelpo_get_constraints(int32_t n, int32_t* flags, int32_t& status, int64_t stride) {
    kelpo_lazy_init();
    kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    // Reading back needs a finished numerical step, a later state than setting does, because that
    // step also flags equations in iszero.
    if (m.kelpo_int_params(IP_STATE) < STAT_NUMFAC || !f.iszero.allocated() ||
        !f.iperm.allocated()) {
        status = kelpo_status::invalid_step;
        return;
    }
    if (n > f.iperm.size() || n > f.iszero.size()) {
        status = kelpo_status::bad_arguments;
        return;
    }
    for (int32_t i = 1; i <= n; ++i) flags[(i - 1) * stride] = f.iszero(f.iperm(i));
    status = kelpo_status::ok;
}

void kelpo_set_column_pivot_floors(int32_t n, const double* tol, int32_t& status) {
    kelpo_lazy_init();
    kelpo_module_state& m = kelpo_module();
    // Old floors are dropped before any check, so a call that fails leaves none behind and the
    // slot tolerances apply.
    m.column_pivot_floor.clear();
    status = kelpo_status::ok;
    if (tol == nullptr || n <= 0) return;
    const sx2_factor& f = m.factor;
    if (m.kelpo_int_params(IP_STATE) < STAT_SYMFAC || !f.iperm.allocated()) {
        status = kelpo_status::invalid_step;
        return;
    }
    // The size must match exactly, not just fit: a shorter list would leave the remaining columns
    // with a floor of 0.
    if (n != f.iperm.size()) {
        status = kelpo_status::bad_arguments;
        return;
    }
    m.column_pivot_floor.assign(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) m.column_pivot_floor(f.iperm(i)) = tol[i - 1];
}

void kelpo_set_columns_last(int32_t count, const int32_t* columns) {
    kelpo_lazy_init();
    kelpo_module_state& m = kelpo_module();
    // The new list replaces the old one rather than extending it. No solver state is required,
    // because the list is meant to be set before the ordering runs.
    m.columns_last.clear();
    if (columns == nullptr || count <= 0) return;
    m.columns_last.assign(columns, columns + count);
}

void kelpo_get_replaced_pivots(int32_t n, double* pivots, int32_t* positions, int32_t& status) {
    kelpo_lazy_init();
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    // The size comparison catches a factorization that ran without the pivot test: replaced_pivots
    // is then empty and does not match iperm.
    if (m.kelpo_int_params(IP_STATE) < STAT_NUMFAC || !f.iperm.allocated() ||
        m.replaced_pivots.size() != f.iperm.size()) {
        status = kelpo_status::invalid_step;
        return;
    }
    if (n > f.iperm.size()) {
        status = kelpo_status::bad_arguments;
        return;
    }
    for (int32_t i = 1; i <= n; ++i) {
        positions[i - 1] = f.iperm(i);
        pivots[i - 1] = m.replaced_pivots(f.iperm(i));
    }
    status = kelpo_status::ok;
}

}  // namespace quarnel
