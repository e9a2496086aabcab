// Constrained equations of a compressed-row matrix and their record in the solver.
#include "supernodal/diagnostics/constraints.h"

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace {

// Clears the rows and columns of flagged equations in a compressed-row matrix, puts a given value
// on their diagonals, and records the flags in the solver when it holds a factor. Both public
// entries share this template and differ only in the width of the row pointers. The matrix and
// right-hand side are changed first, and stay changed when the size test fails.
template <class IA>
void apply_constraints(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, Vec<double>& a,
                       const Vec<int32_t>& flags, double value, int32_t& status, Vec<double>* rhs) {
    kelpo_lazy_init();
    status = kelpo_status::ok;
    for (int32_t r = 1; r <= n; ++r) {
        for (IA k = ia(r); k < ia(r + 1); ++k) {
            const int32_t col = ja(k);
            // With equation 2 flagged, a stored (2,2) becomes value while (1,2) and (2,5) become
            // 0; a diagonal that is not stored is not added.
            if (flag_set(flags(r)) || flag_set(flags(col))) a(k) = col == r ? value : 0.0;
        }
    }
    if (rhs) {
        for (int32_t i = 1; i <= n; ++i)
            if (flag_set(flags(i))) (*rhs)(i) = 0.0;
    }
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    // Nothing to record yet, and the status stays ok.
    if (!f.iszero.allocated()) return;
    // A matrix larger than the factorized one would write past the solver's arrays.
    if (!f.iperm.allocated() || n > f.iperm.size() || n > f.iszero.size()) {
        status = kelpo_status::bad_arguments;
        return;
    }
    // The solver keeps its flags in factor order: with iperm(3) = 7, the flag of equation 3 goes
    // to position 7.
    for (int32_t i = 1; i <= n; ++i) f.iszero(f.iperm(i)) = flags(i);
    m.kelpo_int_params(IP_CONSTRAINTS) = 1;
}

}  // namespace

void kelpo_apply_constraints(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             Vec<double>& a, const Vec<int32_t>& flags, double value,
                             int32_t& status, Vec<double>* rhs) {
    apply_constraints(n, ia, ja, a, flags, value, status, rhs);
}

void kelpo_apply_constraints_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                 Vec<double>& a, const Vec<int32_t>& flags, double value,
                                 int32_t& status, Vec<double>* rhs) {
    apply_constraints(n, ia, ja, a, flags, value, status, rhs);
}

}  // namespace quarnel
