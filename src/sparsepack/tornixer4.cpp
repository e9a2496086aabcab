// The sparse package's entry: task-word dispatch, stage bookkeeping, the double-precision
// temporaries of the solves and products, and the thread count of supernodal tasks.
#include "sparsepack/tornixer4.h"

#include <omp.h>

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixe_worker.h"
#include "supernodal/driver/kelpo_params.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace {

// The thread count a parallel region gets here (inside a parallel region, a nested one).
int region_threads() {
    int count = 1;
#pragma omp parallel
    {
#pragma omp single
        count = omp_get_num_threads();
    }
    return count;
}

// Puts the OpenMP thread count back when the call ends, also when it ends in a stop.
struct thread_count_guard {
    int default_threads;
    ~thread_count_guard() {
        if (tornixe().kelpo_threads > 0) omp_set_threads(default_threads);
    }
};

// A view that knows its length (n >= 0) must hold what the task reads or writes.
void check_length(int64_t have, int32_t need, std::string_view what) {
    if (have >= 0 && have < need) {
        stop_with("TORNIXE: " + std::string(what) + " holds", static_cast<int32_t>(have),
                  " elements;", need, " needed");
    }
}

// Single-vector pattern: the pair in double precision wins over the single-precision one.
void single_vector(tornixe_call& call, tornixe_branch branch) {
    const tornixer4_args& g = call.args;
    const int32_t n = std::max(call.n(), 0);
    const bool pair8 = g.SOL8 && g.RS8, pair4 = g.SOL && g.RS;
    if (!pair8 && !pair4) stop_with("TORNIXE: optional parameter SOL or RS missing");
    call.work_rhs = Vec<double>(n);
    if (pair8) {
        check_length(g.RS8->n, n, "RS8");
        check_length(g.SOL8->n, n, "SOL8");
        for (int32_t i = 1; i <= n; ++i) call.work_rhs(i) = (*g.RS8)(i);
    } else {
        check_length(g.RS->n, n, "RS");
        check_length(g.SOL->n, n, "SOL");
        for (int32_t i = 1; i <= n; ++i) call.work_rhs(i) = (*g.RS)(i);
    }
    TORNIXE_FACTORIZE(call);
    TORNIXE_KELPO(call, branch);
    if (pair8) {
        for (int32_t i = 1; i <= n; ++i) (*g.SOL8)(i) = call.work_rhs(i);
    } else {
        for (int32_t i = 1; i <= n; ++i) (*g.SOL)(i) = static_cast<float>(call.work_rhs(i));
    }
}

// Multiple-vector pattern of "xni".
void multiple_vectors(tornixe_call& call) {
    const tornixer4_args& g = call.args;
    if (!g.nrhs) stop_with("TORNIXE: nrhs missing");
    if (!g.MSOL8 || !g.MRS8) stop_with("TORNIXE: optional parameter MSOL8 or MRS8 missing");
    const int32_t k = std::max(*g.nrhs, 0), n = std::max(call.n(), 0);
    check_length(std::min(g.MRS8->nrow, g.MSOL8->nrow), k, "a column of MRS8 or MSOL8");
    check_length(std::min(g.MRS8->ncol, g.MSOL8->ncol), n, "a row of MRS8 or MSOL8");
    call.work_mrhs = Mat<double>(k, n);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t r = 1; r <= k; ++r) call.work_mrhs(r, i) = (*g.MRS8)(r, i);
    }
    TORNIXE_FACTORIZE(call);
    TORNIXE_KELPO(call, tornixe_branch::x_inv_fact_n);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t r = 1; r <= k; ++r) (*g.MSOL8)(r, i) = call.work_mrhs(r, i);
    }
}

bool lowest_bit(const std::optional<int32_t>& flag) { return !flag || (*flag & 1) != 0; }

}  // namespace

void TORNIXE_FACTORIZE(tornixe_call& call) {
    tornixe_state& st = tornixe();
    // The core keeps its factor nowhere but in `work`.
    if (!st.use_kelpo && !st.has_work()) st.stage = tornixe_stage::none;
    if (st.stage < tornixe_stage::to_order) {
        tornixe_create_work(st.work_size);
        st.stage = tornixe_stage::to_order;
    }
    if (st.stage == tornixe_stage::to_order) {
        TORNIXE_KELPO(call, tornixe_branch::ordering);
        TORNIXE_KELPO(call, tornixe_branch::symbolic_fact);
        st.stage = tornixe_stage::symbolic;
    }
    if (st.stage == tornixe_stage::symbolic) {
        TORNIXE_KELPO(call, tornixe_branch::numeric_fact);
        st.stage = tornixe_stage::factorised;
    }
}

namespace {
// Whether the package holds a factorisation of A on the default road, which path solves use.
bool holds_path_solves(const sparse_ija& A) {
    const tornixe_state& st = tornixe();
    return !st.use_kelpo && st.has_work() && A.n == st.last_n &&
           st.stage >= tornixe_stage::factorised;
}
}  // namespace

double tornixe_inverse_elements_growth(const sparse_ija& A, size_t columns, int32_t widest) {
    if (!holds_path_solves(A)) return 0.0;
    const tornixe_state& st = tornixe();
    const tornix_record& rec = tornix_core().record;
    // The layout that the core computes for the path solves (the elimination tree's parents,
    // marks and lists, and room for a group's columns of the widest column's rows), from the
    // same counts; the group's vectors (n reals a column) beside it.
    const tornix_layout L = tornix_compute_layout(A.n, A.ia(A.n + 1) - 1, rec.get_int(slot_maxsub),
                                                  rec.get_int(slot_maxlnz));
    const int32_t g = tornixe_path_group_size(A.n, columns);
    const double vectors = static_cast<double>(sizeof(double)) * A.n * g;
    const int64_t need = tornix_path_group_scratch(L, g, tornixe_path_group_rows(g, widest)).need;
    if (need <= st.work_size) return vectors;
    // The grown vector (need / 2 + 1 words, as the package makes it).
    return vectors + static_cast<double>(sizeof(uint64_t)) * (static_cast<double>(need / 2) + 1.0);
}

bool TORNIXE_INVERSE_ELEMENTS(sparse_ija& A, const std::vector<int32_t>& columns,
                              const std::vector<size_t>& first, const std::vector<int32_t>& rows,
                              std::vector<double>& values) {
    if (!holds_path_solves(A)) return false;
    values.assign(rows.size(), 0.0);
    const tornixer4_args args{};
    tornixe_call call("inverse elements", A, args);
    const tornixe_column_request request{&columns, &first, &rows, &values};
    call.columns = &request;
    TORNIXE_KELPO(call, tornixe_branch::inverse_columns);
    return true;
}

void TORNIXER4(std::string_view task, sparse_ija& A, const tornixer4_args& args) {
    tornixe_state& st = tornixe();
    const int32_t n = A.n;
    // A new order makes the ordering and the symbolic factorisation stale. (Calls that find
    // the order unchanged write nothing here, so that products may overlap.)
    if (n != st.last_n) {
        st.stage = std::min(st.stage, tornixe_stage::to_order);
        st.last_n = n;
    }
    tornixe_call call(task, A, args);
    call.msg_level = args.msg_level.value_or(0);
    call.max_memory = args.max_memory.value_or(2147483647);
    call.unit = args.unit.value_or(0);
    call.pre_perm = lowest_bit(args.pre_perm);
    call.post_perm = lowest_bit(args.post_perm);
    if (args.dependency_scale) {
        check_length(args.dependency_scale->n, n, "dependency_scale");
        call.work_scale = Vec<double>(std::max(n, 0));
        for (int32_t i = 1; i <= n; ++i) call.work_scale(i) = (*args.dependency_scale)(i);
    }

    // The default thread count matters only for supernodal tasks and for putting a changed
    // count back; a parallel region just to count threads is not opened otherwise.
    const bool counts = st.use_kelpo || st.kelpo_threads > 0;
    const thread_count_guard threads{counts ? region_threads() : 1};
    if (st.use_kelpo) {
        if (st.kelpo_threads > 0) omp_set_threads(st.kelpo_threads);
        if (call.msg_level > 0) {
            const std::string head = " TORNIXE: number of threads for KELPO =";
            if (st.kelpo_threads < 1) {
                console_line(head + fmt_I(threads.default_threads, 3) + " by default.");
            } else {
                console_line(head + fmt_I(st.kelpo_threads, 3) +
                             "; default =" + fmt_I(threads.default_threads, 3));
            }
        }
    }

    const std::string_view p = task.substr(0, std::min<size_t>(task.size(), 3));
    if (p == "fac") {
        st.stage = std::min(st.stage, tornixe_stage::symbolic);
        TORNIXE_FACTORIZE(call);
    } else if (p == "sol") {
        single_vector(call, tornixe_branch::solve);
    } else if (p == "m_i" || p == "mti") {
        single_vector(call, tornixe_branch::m_inv_fact_t);
    } else if (p == "mni") {
        single_vector(call, tornixe_branch::m_inv_fact_n);
    } else if (p == "xni") {
        multiple_vectors(call);
    } else if (p == "m_f") {
        single_vector(call, tornixe_branch::m_fact);
    } else if (p == "inv") {
        TORNIXE_FACTORIZE(call);
        TORNIXE_KELPO(call, tornixe_branch::inverse);
        st.stage = tornixe_stage::symbolic;
        A.inverted = true;
    } else if (p == "res") {
        if (st.use_kelpo) {
            tornixe_kelpo_reset();
        } else if (st.stage >= tornixe_stage::to_order && st.has_work()) {
            st.work.clear();
            st.work.shrink_to_fit();
        }
        st.stage = tornixe_stage::none;
        st.work_size = tornixe_initial_work_size;
    } else if (p == "det" || p == "lde") {
        if (!args.DET) {
            list_write("TORNIXE: optional parameter DET missing");
            return;
        }
        TORNIXE_FACTORIZE(call);
        TORNIXE_KELPO(call, p == "det" ? tornixe_branch::det : tornixe_branch::ldet);
    } else if (p == "sta") {
        TORNIXE_KELPO(call, tornixe_branch::statistics);
    } else if (p == "per" || p == "inp") {
        if (!args.PERM) {
            list_write("TORNIXE: optional parameter PERM missing");
            return;
        }
        TORNIXE_KELPO(call, p == "per" ? tornixe_branch::export_perm : tornixe_branch::import_perm);
    } else if (p == "exp") {
        if (!args.factija) {
            list_write("TORNIXE: optional parameter factija");
            return;
        }
        TORNIXE_KELPO(call, tornixe_branch::export_fact);
    } else if (p == "sme") {
        TORNIXE_FACTORIZE(call);
        TORNIXE_KELPO(call, tornixe_branch::savem);
        st.saved_stage = st.stage;
    } else if (p == "lme") {
        const int32_t stage_before = st.stage;
        st.stage = st.saved_stage;
        TORNIXE_KELPO(call, tornixe_branch::loadm);
        // Nothing was restored: the stage stays that of the factor actually held, which may be
        // of another matrix or gone after a reset.
        if (call.nothing_kept) st.stage = stage_before;
    } else if (p == "sfi") {
        TORNIXE_FACTORIZE(call);
        TORNIXE_KELPO(call, tornixe_branch::savef);
        st.saved_stage = st.stage;
    } else if (p == "lfi") {
        st.stage = st.saved_stage;
        TORNIXE_KELPO(call, tornixe_branch::loadf);
    } else if (p == "dum") {
        TORNIXE_KELPO(call, tornixe_branch::dump);
    } else {
        list_write("TORNIXE operation ", task, " unknown");
    }
}

void TORNIXER4_MULTI(std::string_view task, sparse_ija& A, strided_ref<const double> RS8,
                     strided_ref<double> SOL8, std::optional<int32_t> unit,
                     std::optional<int32_t> msg_level, std::optional<int32_t> pre_perm,
                     std::optional<int32_t> post_perm) {
    TORNIXER4(task, A,
              {.msg_level = msg_level,
               .RS8 = RS8,
               .SOL8 = SOL8,
               .unit = unit,
               .pre_perm = pre_perm.value_or(-1),
               .post_perm = post_perm.value_or(-1)});
}

std::vector<int32_t> tornixe_find_dropped_equations(const sparse_ija& A) {
    std::vector<int32_t> dropped;
    const tornixe_state& st = tornixe();
    const int32_t n = A.n;
    if (st.stage < tornixe_stage::factorised || n <= 0) return dropped;
    if (st.use_kelpo) {
        Vec<int32_t> flags(n);
        int32_t status = 0;
        kelpo_get_constraints(n, flags.data(), status);
        if (status != kelpo_status::ok) return dropped;
        for (int32_t i = 1; i <= n; ++i) {
            if (flag_set(flags(i))) dropped.push_back(i);
        }
        return dropped;
    }
    if (!st.has_work()) return dropped;
    // The core's factor in its work vector: the inverse pivot of factor position k at dval(k),
    // 0 where the factorisation dropped the equation perm(k).
    const tornix_record& rec = tornix_core().record;
    const tornix_layout L = tornix_compute_layout(
        n, rec.get_int(slot_nza), rec.get_int(slot_maxsub), rec.get_int(slot_maxlnz));
    if (static_cast<int64_t>(st.work.size()) * 2 < L.lval) return dropped;
    const int32_t* w = reinterpret_cast<const int32_t*>(st.work.data());
    const int32_t* perm = w + (L.perm - 1);
    const double* dval = reinterpret_cast<const double*>(w + (L.dval - 1));
    for (int32_t k = 0; k < n; ++k) {
        if (dval[k] == 0.0) dropped.push_back(perm[k]);
    }
    std::sort(dropped.begin(), dropped.end());
    return dropped;
}

}  // namespace quarnel
