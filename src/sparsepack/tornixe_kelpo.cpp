// The supernodal side of the package's worker: its completion check and rank, and its branches,
// which hand the steps to the solver's task dispatcher.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/listout.h"
#include "base/units.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixe_worker.h"
#include "sparsepack/tornixer4.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_params.h"
#include "supernodal/driver/kelpo_results.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/driver/kelpopak.h"
#include "supernodal/solve/sx2_products.h"

namespace quarnel {

static_assert(tornixe_dependency_ratio == tornix_tolerance);

namespace {

// The matrix arguments of the dispatcher: n, and the arrays of A that are allocated.
kelpopak_args matrix_args(tornixe_call& call) {
    kelpopak_args g;
    g.n = call.n();
    if (call.A.allocated()) {
        g.ia = &call.A.ia;
        g.ja = &call.A.ja;
        g.a = &call.A.a;
    }
    g.level = -call.msg_level;  // a failure at level >= 1 is reported and stops in the solver
    g.status = &call.kelpo_status;
    return g;
}

// A step of the factorisation, then the seconds the solver took for it into result_cell.
void factor_step(tornixe_call& call, int32_t task, int32_t time_slot) {
    kelpopak_args g = matrix_args(call);
    KELPOPAK(task, g);
    int32_t st = 0;
    kelpopak_args t;
    t.code = time_slot;
    t.real_value = &call.result_cell;
    t.status = &st;
    KELPOPAK(3, t);
    call.error_flag = 0;
}

// "savef"/"loadf": the solver's state file on the caller's unit (rewound before and after)
// or, for a unit below 1, on the package's own file, which a load uses up.
void state_file(tornixe_call& call, bool save) {
    const bool own = call.unit < 1;
    int unit = call.unit;
    if (own) {
        unit = tornixe_package_unit();
        int ios = 0;
        const open_options read = input_file_options(file_form::unformatted);
        open_unit(unit, "tornixe.fac", save ? result_file_options(file_form::unformatted) : read,
                  &ios);
        if (ios != 0) {
            call.error_flag = 1;
            list_write("TORNIXE: no intermediate results");
            return;
        }
    } else {
        rewind_unit(unit);
    }
    kelpopak_args g;
    int32_t u = unit;
    g.unit_or_rank = &u;
    g.level = -call.msg_level;
    g.status = &call.kelpo_status;
    KELPOPAK(save ? 74 : 75, g);
    if (own) {
        // A save that failed wrote nothing whole: the earlier file stays. A load uses it up.
        const bool saved = save && call.kelpo_status == 0;
        close_unit(unit, saved ? close_mode::keep : close_mode::remove);
    } else {
        rewind_unit(unit);
    }
    call.error_flag = 0;
}

}  // namespace

// The supernodal path of the worker's branches: each step handed to the solver's dispatcher.
void tornixe_kelpo_branch(tornixe_call& call, tornixe_branch branch) {
    switch (branch) {
        case tornixe_branch::ordering:
            if (call.msg_level >= 3) {
                list_write("TORNIXE(KELPO): size=", call.n(), "  #nonzeroes=", call.A.nel);
            }
            kelpo_set_columns_last(static_cast<int32_t>(call.args.order_last.size()),
                                   call.args.order_last.data());
            factor_step(call, 10, 52);
            if (call.msg_level >= 2) list_write("ordering time =", call.result_cell);
            return;
        case tornixe_branch::symbolic_fact:
            factor_step(call, 20, 54);
            if (call.msg_level >= 2) list_write("symbolic factorization time=", call.result_cell);
            return;
        case tornixe_branch::numeric_fact: {
            // With the caller's scales, both roads take one rule: a pivot below 1e-8 times its
            // equation's scale drops the equation. The solver's own tests (an absolute 1e-10 on
            // the reference diagonal, 1e-10 of it on the pivot) would keep a dependent equation
            // whose diagonal sums many records (the rounding left in its pivot grows with them,
            // past 1e-10 of the diagonal at about a million) and drop an equation in small units.
            // Set anew for every factorisation, so that no floor outlives the call that asked
            // for it.
            int32_t st = 0;
            if (call.work_scale.empty()) {
                kelpo_set_column_pivot_floors(0, nullptr, st);
            } else {
                const int32_t n = call.n();
                Vec<double> floor(n);
                for (int32_t i = 1; i <= n; ++i) floor(i) = tornix_tolerance * call.work_scale(i);
                kelpo_set_column_pivot_floors(n, floor.data(), st);
            }
            factor_step(call, 40, 56);
            if (call.msg_level >= 2) {
                list_write("numerical factorization time=", call.result_cell);
            }
            return;
        }
        case tornixe_branch::solve:
        case tornixe_branch::m_fact:
        case tornixe_branch::m_inv_fact_t:
        case tornixe_branch::m_inv_fact_n: {
            int32_t code = branch == tornixe_branch::solve          ? 50
                           : branch == tornixe_branch::m_fact       ? 100
                           : branch == tornixe_branch::m_inv_fact_t ? 90
                                                                    : 95;
            if (code < 100 && code >= 90) {
                if (!call.pre_perm) code += 2;
                if (!call.post_perm) code += 1;
            }
            kelpopak_args g = matrix_args(call);
            // The solver works in place: the same storage is right-hand side and result.
            const std::span<double> w(call.work_rhs.data(),
                                      static_cast<size_t>(call.work_rhs.size()));
            g.rhs = std::span<const double>(w);
            g.sol = w;
            KELPOPAK(code, g);
            call.error_flag = 0;
            return;
        }
        case tornixe_branch::x_inv_fact_n: {
            int32_t code = call.pre_perm ? 115 : 117;
            if (!call.post_perm) code += 1;
            if (call.msg_level >= 2) list_write("TORNIXE_KELPO: kelpo opcode=", code);
            const int32_t nrhs = static_cast<int32_t>(call.work_mrhs.rows());
            kelpo_mult_factor_matrix(nrhs, call.work_mrhs.ref(), call.kelpo_status, true, false,
                                     call.pre_perm, call.post_perm, 0);
            call.error_flag = 0;
            return;
        }
        case tornixe_branch::det:
        case tornixe_branch::ldet: {
            kelpopak_args g = matrix_args(call);
            g.det = call.args.DET;  // the solver writes the caller's variable
            KELPOPAK(branch == tornixe_branch::det ? 54 : 55, g);
            call.error_flag = 0;
            return;
        }
        case tornixe_branch::inverse: {
            kelpopak_args g = matrix_args(call);
            KELPOPAK(61, g);
            kelpopak_args t;
            t.code = 60;
            t.real_value = &call.result_cell;
            KELPOPAK(3, t);
            call.error_flag = 0;
            if (call.msg_level > 1) list_write("inversion time=", call.result_cell);
            return;
        }
        case tornixe_branch::statistics: {
            kelpopak_args g;
            g.n = call.n();
            if (call.A.allocated()) {
                g.ia = &call.A.ia;
                g.ja = &call.A.ja;
            }
            g.level = -call.msg_level;
            g.status = &call.kelpo_status;
            KELPOPAK(80, g);
            call.error_flag = 0;
            return;
        }
        case tornixe_branch::export_perm: {
            const strided_ref<int32_t> out = *call.args.PERM;
            const int64_t n = out.n >= 0 ? out.n : call.n();
            Vec<int32_t> perm(n);
            kelpopak_args g;
            g.perm = &perm;
            g.status = &call.kelpo_status;
            KELPOPAK(12, g);
            if (call.kelpo_status == 0) {
                for (int64_t k = 1; k <= n; ++k) out(k) = perm(k);
            }
            call.error_flag = 0;
            return;
        }
        case tornixe_branch::savem:
        case tornixe_branch::loadm: {
            kelpopak_args g;
            g.state = &tornixe().saved_kelpo_state;
            g.level = -call.msg_level;
            g.status = &call.kelpo_status;
            if (branch == tornixe_branch::savem) {
                KELPOPAK(72, g);
            } else {
                KELPOPAK(73, g);
                g.status = nullptr;
                KELPOPAK(71, g);  // the kept copy is used up
            }
            call.error_flag = call.kelpo_status;
            return;
        }
        case tornixe_branch::savef:
        case tornixe_branch::loadf:
            state_file(call, branch == tornixe_branch::savef);
            return;
        case tornixe_branch::export_fact: {
            int32_t nel = 0;
            kelpopak_args g;
            g.code = IP_NL;
            g.int_value = &nel;
            g.status = &call.kelpo_status;
            KELPOPAK(3, g);
            sparse_ija& F = *call.args.factija;
            DESTROY_IJA(F);
            F.n = call.n();
            F.nel = nel;
            F.ia = Vec<int32_t>(F.n + 1);
            F.ja = Vec<int32_t>(std::max(nel, 0));
            F.a = Vec<double>(std::max(nel, 0));
            const bool zeroed = true;
            kelpo_export_fact(F.ia, F.ja, F.a, &zeroed);
            call.error_flag = 0;
            return;
        }
        case tornixe_branch::import_perm: {
            // The solver from its defaults, told to keep the ordering as given, then the
            // caller's ordering. The ordering step needs the matrix's structure and a place for
            // the inverse permutation besides the permutation; without them the solver would
            // refuse the import (missing arguments), so both are passed.
            kelpopak_args init;
            KELPOPAK(0, init);
            int32_t two = 2, st = 0;
            kelpopak_args p;
            p.code = 23;
            p.int_value = &two;
            p.status = &st;
            KELPOPAK(2, p);
            const strided_ref<int32_t> given = *call.args.PERM;
            const int32_t n = call.n();
            Vec<int32_t> perm(n), iperm(n);
            for (int32_t k = 1; k <= n; ++k) perm(k) = given(k);
            kelpopak_args g = matrix_args(call);
            g.a = nullptr;
            g.level.reset();
            g.perm = &perm;
            g.iperm = &iperm;
            KELPOPAK(11, g);
            call.error_flag = 0;
            return;
        }
        default:
            stop_with(
                "TORNIXE: OPTION use_kelpo selects the supernodal solver, which this build does "
                "not have yet (task ",
                call.task, ", step " + std::string(tornixe_branch_name(branch)) + ")");
    }
}

void tornixe_kelpo_completion(const tornixe_call& call) {
    const int32_t status = call.kelpo_status;
    if (status == kelpo_status::ok) return;
    if (status == kelpo_status::overflow) {
        list_write("TORNIXE (KELPO): Too many non-zero elements in the Cholesky factor.");
        list_write("The index for work vector exceeds the limit of 2**31.");
        int32_t values = 0;
        kelpo_get_int_param(IP_NLNZ, &values, nullptr, nullptr);
        stop_with("Non-zeros in the factor:      ", values);
    }
    list_write("TORNIXE (KELPO): An error occurred.");
    stop_with(kelpo_status_text(status));
}

int32_t tornixe_kelpo_rank() {
    int32_t rank = 0;
    kelpo_get_int_param(IP_RANK, &rank, nullptr, nullptr);
    return rank;
}

void tornixe_kelpo_reset() { kelpo_set_defaults(); }

tornixe_independent_drops tornixe_find_independent_drops(const sparse_ija& A,
                                                         const Vec<double>* scale) {
    tornixe_independent_drops drops;
    const tornixe_state& st = tornixe();
    if (!st.use_kelpo || st.stage < tornixe_stage::factorised) return drops;
    int32_t flagged = 0, constraints = 0;
    kelpo_get_int_param(IP_NFLAGGED, &flagged, nullptr, nullptr);
    kelpo_get_int_param(IP_CONSTRAINTS, &constraints, nullptr, nullptr);
    if (flagged <= 0 || constraints > 0) return drops;
    kelpo_get_real_param(RP_TOL_ABS, drops.tolerance, nullptr);
    const int32_t n = A.n;
    Vec<int32_t> flags(n), positions(n);
    Vec<double> pivots(n);
    int32_t status = 0;
    kelpo_get_constraints(n, flags.data(), status);
    if (status != kelpo_status::ok) return drops;
    kelpo_get_replaced_pivots(n, pivots.data(), positions.data(), status);
    if (status != kelpo_status::ok) return drops;
    for (int32_t i = 1; i <= n; ++i) {
        if (!flag_set(flags(i))) continue;
        const double d = GET_ELEMENT_IJA(i, i, A);
        const double c = scale != nullptr && scale->size() >= n ? (*scale)(i) : d;
        if (d > 0.0 && pivots(i) >= tornixe_dependency_ratio * c) {
            if (drops.count++ == 0) {
                drops.first = i;
                drops.diagonal = d;
                drops.pivot = pivots(i);
                drops.scale = c;
            }
        }
    }
    return drops;
}

namespace {

// The diagonal of row i of A: the row's first element in the usual layout, else looked up;
// 0 when not stored.
double diagonal_of(const sparse_ija& A, int32_t i) {
    const int32_t start = A.ia(i);
    if (start < A.ia(i + 1) && A.ja(start) == i) return A.a(start);
    return GET_ELEMENT_IJA(i, i, A);
}

// The equations of A whose diagonal is 0 while their row or column (A holds one triangle)
// holds a value other than 0; the first is the lowest, with the largest such value beside it
// (the first met of equal ones).
void find_zero_diagonals(const sparse_ija& A, tornixe_negative_pivots& found) {
    const int32_t n = A.n;
    if (!A.allocated()) return;
    Vec<uint8_t> zero;  // (1:n) 1 where the diagonal is 0, 2 once a value beside it is met
    for (int32_t i = 1; i <= n; ++i) {
        if (diagonal_of(A, i) != 0.0) continue;
        if (zero.empty()) zero.assign(n, 0);
        zero(i) = 1;
    }
    if (zero.empty()) return;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t k = A.ia(i); k < A.ia(i + 1); ++k) {
            const int32_t j = A.ja(k);
            if (j == i || A.a(k) == 0.0) continue;
            if (zero(i) != 0) zero(i) = 2;
            if (zero(j) != 0) zero(j) = 2;
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        if (zero(i) == 2 && found.zero_diagonals++ == 0) found.zero_first = i;
    }
    if (found.zero_diagonals == 0) return;
    const int32_t f = found.zero_first;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t k = A.ia(i); k < A.ia(i + 1); ++k) {
            const int32_t j = A.ja(k);
            if (j == i || (i != f && j != f)) continue;
            if (std::fabs(A.a(k)) > std::fabs(found.beside_value)) {
                found.beside = i == f ? j : i;
                found.beside_value = A.a(k);
            }
        }
    }
}

}  // namespace

tornixe_negative_pivots tornixe_find_negative_pivots(const sparse_ija& A) {
    tornixe_negative_pivots found;
    found.tolerance = tornix_negative_tolerance;
    find_zero_diagonals(A, found);
    const tornixe_state& st = tornixe();
    if (st.stage < tornixe_stage::factorised) return found;
    tornix_negative_pivots noted;
    if (!st.use_kelpo) {
        noted = tornix_core().negative;
    } else {
        int32_t flagged = 0, constraints = 0;
        kelpo_get_int_param(IP_NFLAGGED, &flagged, nullptr, nullptr);
        kelpo_get_int_param(IP_CONSTRAINTS, &constraints, nullptr, nullptr);
        if (flagged <= 0 || constraints > 0) return found;
        const int32_t n = A.n;
        Vec<int32_t> flags(n), positions(n);
        Vec<double> pivots(n);
        int32_t status = 0;
        kelpo_get_constraints(n, flags.data(), status);
        if (status != kelpo_status::ok) return found;
        kelpo_get_replaced_pivots(n, pivots.data(), positions.data(), status);
        if (status != kelpo_status::ok) return found;
        for (int32_t i = 1; i <= n; ++i) {
            if (flag_set(flags(i))) {
                noted.note(positions(i), i, GET_ELEMENT_IJA(i, i, A), pivots(i));
            }
        }
    }
    found.count = noted.count;
    found.first = noted.first;
    found.diagonal = noted.diagonal;
    found.pivot = noted.pivot;
    found.lowest_ratio = noted.lowest_ratio;
    return found;
}

}  // namespace quarnel
