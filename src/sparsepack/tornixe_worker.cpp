// The package's worker: each branch on the 1994 core, and the completion check that grows the
// core's work vector and reruns a branch, or reports a failure and stops.
#include "sparsepack/tornixe_worker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/files.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/memory_step.h"
#include "base/units.h"
#include "sparse/sortmat.h"
#include "sparsepack/tornix_numeric.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel {

namespace {

// Core path of the completion check. Returns false when the work vector was grown and the
// branch must run again.
bool core_completion(tornixe_call& call) {
    tornixe_state& st = tornixe();
    const int32_t flag = call.error_flag, option = call.core_option;
    if (flag == 0) return true;
    // The core's flags are read by the option that made them: 100*option+1 (work too short)
    // and 10*option+1 (positions past 2^31-1) of different options can be the same number.
    if (option != 0 && flag == 100 * option + 1) {
        if (call.max_memory < call.memory_needed) {
            list_write("TORNIXE: memory needed:", call.memory_needed);
            list_write("         maxmimum memory allowed:", call.max_memory);
            stop();
        }
        if (call.memory_needed <= st.work_size) {
            stop_with("TORNIXE: the core asks for", call.memory_needed, " positions and has",
                      st.work_size);
        }
        if (call.msg_level >= 1) {
            list_write("memory increased from:", st.work_size, " to:", call.memory_needed);
        }
        // The old and the grown work vector are held together while it is copied (4-byte
        // positions): what the step running needs, said if the allocation fails.
        note_memory_need(
            4.0 * (static_cast<double>(call.memory_needed) + static_cast<double>(st.work_size)));
        std::vector<uint64_t> grown(static_cast<size_t>(call.memory_needed / 2) + 1, 0);
        std::copy(st.work.begin(), st.work.begin() + std::min(st.work.size(), grown.size()),
                  grown.begin());
        st.work.swap(grown);
        st.work_size = call.memory_needed;
        return false;
    }
    if (option != 0 && flag == 10 * option + 1) {
        list_write("TORNIXE (tornix): Too many non-zero elements in the Cholesky factor.");
        list_write("The index for work vector exceeds the limit of 2**30 (not 2**31).");
        tornix_main_args c = tornixe_core_args(call, 81);
        TORNIX_MAIN(c);
        list_write("Non-zeros in the factor:      ", call.aux[1]);
        list_write("Please use simpler models, or try \"OPTION use_kelpo\".");
        stop();
    }
    if (flag >= 4000000) {
        list_write("TORNIX: Zero or negative pivot for row ROW",
                   "during numerical factorization in row:", flag - 4000000);
        stop();
    }
    stop_with("tornix: unknown error flag: ", flag);
}

void core_branch(tornixe_call& call, tornixe_branch branch) {
    switch (branch) {
        case tornixe_branch::import_perm:
        case tornixe_branch::ordering:
        case tornixe_branch::symbolic_fact:
        case tornixe_branch::numeric_fact:
            tornixe_factor_branch(call, branch);
            break;
        case tornixe_branch::solve:
        case tornixe_branch::m_inv_fact_t:
        case tornixe_branch::m_inv_fact_n:
        case tornixe_branch::x_inv_fact_n:
        case tornixe_branch::m_fact:
            tornixe_product_branch(call, branch);
            break;
        case tornixe_branch::det:
        case tornixe_branch::ldet:
        case tornixe_branch::inverse:
        case tornixe_branch::statistics:
        case tornixe_branch::export_perm:
        case tornixe_branch::export_fact:
            tornixe_result_branch(call, branch);
            break;
        case tornixe_branch::savem:
        case tornixe_branch::loadm:
        case tornixe_branch::savef:
        case tornixe_branch::loadf:
            tornixe_kept_branch(call, branch);
            break;
        case tornixe_branch::dump:
            tornixe_dump_branch(call);
            break;
        case tornixe_branch::inverse_columns:
            tornixe_inverse_columns_branch(call);
            break;
    }
}

// The matrix the core is given must have its row pointers.
int32_t* row_starts(sparse_ija& A) {
    if (A.n <= 0 && A.ia.empty()) {
        thread_local int32_t empty_starts[1];  // an empty matrix without arrays
        empty_starts[0] = 1;
        return empty_starts;
    }
    if (A.ia.size() < static_cast<int64_t>(A.n) + 1) {
        stop_with("TORNIXE: the matrix of order", A.n, " has", A.ia.size(), " row pointers");
    }
    return A.ia.data();
}

void print_time(const char* label) { list_write(label, cpu_seconds2()); }

}  // namespace

std::string_view tornixe_branch_name(tornixe_branch b) {
    static constexpr std::string_view names[] = {
        "import_perm",  "ordering",     "symbolic_fact",  "numeric_fact", "solve", "m_inv_fact_t",
        "m_inv_fact_n", "x_inv_fact_n", "m_fact",         "det",          "ldet",  "inverse",
        "statistics",   "export_perm",  "export_fact",    "savem",        "loadm", "savef",
        "loadf",        "dump",         "inverse_columns"};
    return names[static_cast<int>(b)];
}

int tornixe_package_unit() {
    // Searched from the top of the table's range, away from the fixed units of the program's
    // own files (a random group's file on unit 50 + e, for instance).
    const int32_t unit = find_free_unit(std::nullopt, std::nullopt, true);
    if (unit < 0) stop_with("TORNIXE: no free unit for the package's files");
    return unit;
}

void tornixe_line(std::string_view text) {
    const std::string line = std::string(text) + "\n";
#pragma omp critical(quarnel_console)
    console_write(line);
}

tornix_main_args tornixe_core_args(tornixe_call& call, int32_t option, int ioor) {
    tornixe_state& st = tornixe();
    tornix_main_args c;
    c.option = option;
    c.n = call.A.n;
    c.ia = row_starts(call.A);
    c.ja = call.A.ja.data();
    c.a = call.A.a.data();
    c.vec = &call.result_cell;
    c.out_unit = console_unit;
    c.ioor = ioor;
    c.work_size = st.work_size;
    c.work = st.has_work() ? st.work_ints() : nullptr;
    c.aux = call.aux.data();
    c.aux_len = static_cast<int64_t>(call.aux.size());
    c.rank = st.last_rank;
    return c;
}

void tornixe_run_core(tornixe_call& call, tornix_main_args& c) {
    TORNIX_MAIN(c);
    call.error_flag = c.error_flag;
    call.memory_needed = c.memory_needed;
    call.core_option = c.option;
    // Only a factorisation changes the rank; the products leave the shared state untouched.
    tornixe_state& st = tornixe();
    if (c.rank != st.last_rank) st.last_rank = c.rank;
}

void TORNIXE_KELPO(tornixe_call& call, tornixe_branch branch) {
    tornixe_state& st = tornixe();
    for (;;) {
        call.kelpo_status = 0;
        call.error_flag = 0;
        call.core_option = 0;
        if (branch == tornixe_branch::dump) {
            tornixe_dump_branch(call);  // the same on both back-ends
        } else if (st.use_kelpo) {
            tornixe_kelpo_branch(call, branch);
        } else {
            core_branch(call, branch);
        }
        if (st.use_kelpo) {
            tornixe_kelpo_completion(call);
            break;
        }
        if (core_completion(call)) break;
    }
    if (call.args.rank) {
        if (st.use_kelpo) st.last_rank = tornixe_kelpo_rank();
        *call.args.rank = st.last_rank;
    }
}

void tornixe_factor_branch(tornixe_call& call, tornixe_branch branch) {
    const sparse_ija& A = call.A;
    switch (branch) {
        case tornixe_branch::import_perm:
            // The core always orders the matrix itself.
            list_write(
                "TORNIXE: the 1994 core cannot import a permutation; it orders the "
                "matrix itself");
            call.error_flag = 0;
            break;
        case tornixe_branch::ordering: {
            if (call.msg_level >= 3) list_write("TORNIXE: size=", A.n, "  #nonzeroes=", A.nel);
            // The core opens the file only once it has ordered the matrix: a try that asks for
            // a larger work vector opens nothing, so the earlier file stays until the rerun has
            // written the whole ordering, and a pipe's reader gets the ordering, once.
            // A factorisation that only checks a matrix orders it without the file.
            const bool file = call.args.ordering_file.value_or(true);
            const int unit = file ? tornixe_package_unit() : 0;
            tornix_main_args c = tornixe_core_args(call, 10, unit);
            if (file) c.ioor_file = "tornixe.ord";
            c.last = call.args.order_last.data();
            c.nlast = static_cast<int32_t>(call.args.order_last.size());
            tornixe_run_core(call, c);
            if (file && unit_connected(unit))
                close_unit(unit, call.error_flag == 0 ? close_mode::keep : close_mode::remove);
            if (call.msg_level >= 2) print_time("ordering time =");
            break;
        }
        case tornixe_branch::symbolic_fact: {
            tornix_main_args c = tornixe_core_args(call, 20);
            tornixe_run_core(call, c);
            if (call.msg_level >= 2) print_time("symbolic factorization time=");
            break;
        }
        case tornixe_branch::numeric_fact: {
            tornix_main_args c = tornixe_core_args(call, 40);
            if (!call.work_scale.empty()) c.scale = call.work_scale.data();
            tornixe_run_core(call, c);
            if (call.msg_level >= 2) print_time("numerical factorization time=");
            break;
        }
        default:
            break;
    }
}

void tornixe_product_branch(tornixe_call& call, tornixe_branch branch) {
    int32_t code = 0;
    switch (branch) {
        case tornixe_branch::solve:
            code = 50;
            break;
        case tornixe_branch::m_fact:
            code = 100;
            break;
        case tornixe_branch::m_inv_fact_t:
        case tornixe_branch::m_inv_fact_n:
        case tornixe_branch::x_inv_fact_n: {
            const int32_t base = branch == tornixe_branch::m_inv_fact_t   ? 90
                                 : branch == tornixe_branch::m_inv_fact_n ? 95
                                                                          : 115;
            code = call.pre_perm ? base : base + 2;
            if (!call.post_perm) code += 1;
            break;
        }
        default:
            return;
    }
    tornix_main_args c = tornixe_core_args(call, code);
    if (branch == tornixe_branch::x_inv_fact_n) {
        call.aux[0] = call.work_mrhs.rows();
        call.aux[1] = call.args.start_pos.value_or(1);
        if (call.msg_level >= 2) tornixe_line(list_text("TORNIXE_KELPO: tornix opcode=", code));
        c.vec = call.work_mrhs.data();
    } else {
        c.vec = call.work_rhs.data();
    }
    tornixe_run_core(call, c);
}

int32_t tornixe_path_group_size(int32_t n, size_t columns) {
    // The group's vectors (n reals a column) held to 8 Mi reals, or one column's on a larger
    // model: a large model's columns go one at a time, in what one alone takes.
    const int64_t fit = (int64_t{8} << 20) / std::max<int64_t>(n, 1);
    const size_t most = static_cast<size_t>(std::clamp<int64_t>(fit, 1, tornix_path_group_max));
    return static_cast<int32_t>(std::clamp<size_t>(columns, 1, most));
}

int32_t tornixe_path_group_rows(int32_t g, int32_t widest) {
    return static_cast<int32_t>(
        std::min<int64_t>(int64_t{std::max(g, 0)} * std::max(widest, 0), INT32_MAX));
}

void tornixe_inverse_columns_branch(tornixe_call& call) {
    const tornixe_column_request& q = *call.columns;
    const std::vector<int32_t>& columns = *q.columns;
    const std::vector<size_t>& first = *q.first;
    int32_t widest = 0;
    for (size_t k = 0; k < columns.size(); ++k)
        widest = std::max(widest, static_cast<int32_t>(first[k + 1] - first[k]));
    // The columns with rows go in groups of up to g path solves, each group walking the top of
    // the elimination tree (which every path reaches) once: the elimination tree's parents
    // once, with room for g columns of the widest column's rows.
    const int32_t g = tornixe_path_group_size(call.A.n, columns.size());
    tornix_main_args c = tornixe_core_args(call, 51);
    c.m1 = g;
    c.m2 = tornixe_path_group_rows(g, widest);
    c.mode = 3;
    tornixe_run_core(call, c);
    if (call.error_flag != 0) return;
    const std::vector<double> ones(static_cast<size_t>(g), 1.0);
    // The group's vectors, n reals a column side by side, beside the work vector; left
    // uninitialised, since a solve writes each value before it reads it and touches only its
    // paths (a call for a few columns of a large model stays that cheap).
    const std::unique_ptr<double[]> group_x(
        new double[static_cast<size_t>(std::max(call.A.n, 0)) * static_cast<size_t>(g)]);
    std::vector<int32_t> group, ptr;
    for (size_t k = 0; k < columns.size();) {
        group.clear();
        ptr.assign(1, 1);
        const size_t at = k < columns.size() ? first[k] : 0;
        for (; k < columns.size() && static_cast<int32_t>(group.size()) < g; ++k) {
            const auto nw = static_cast<int32_t>(first[k + 1] - first[k]);
            if (nw == 0) continue;
            group.push_back(columns[k]);
            ptr.push_back(ptr.back() + nw);
        }
        if (group.empty()) continue;
        tornix_main_args s = tornixe_core_args(call, 53);
        s.m1 = static_cast<int32_t>(group.size());
        s.aux = group.data();
        s.x = ones.data();
        s.m2 = ptr.back() - 1;
        s.wanted_ptr = ptr.data();
        s.group_x = group_x.get();
        s.wanted = q.rows->data() + at;
        s.vec = q.values->data() + at;
        tornixe_run_core(call, s);
        if (call.error_flag != 0) return;
    }
}

void tornixe_result_branch(tornixe_call& call, tornixe_branch branch) {
    tornixe_state& st = tornixe();
    const int32_t n = call.n();
    switch (branch) {
        case tornixe_branch::det:
        case tornixe_branch::ldet: {
            tornix_main_args c = tornixe_core_args(call, branch == tornixe_branch::det ? 54 : 55);
            tornixe_run_core(call, c);
            *call.args.DET = call.result_cell;
            break;
        }
        case tornixe_branch::inverse: {
            tornix_main_args c = tornixe_core_args(call, 61);
            tornixe_run_core(call, c);
            if (call.msg_level > 1) print_time("inversion time=");
            break;
        }
        case tornixe_branch::statistics: {
            tornix_main_args c = tornixe_core_args(call, 80);
            tornixe_run_core(call, c);
            break;
        }
        case tornixe_branch::export_perm: {
            // Before an ordering of this matrix the first n positions hold no permutation.
            if (st.stage < tornixe_stage::symbolic || !st.has_work()) {
                stop_with("TORNIXE: no ordering of the matrix to export; task ", call.task,
                          " needs a factorization first");
            }
            strided_ref<int32_t> perm = *call.args.PERM;
            if (perm.n >= 0 && perm.n < n) {
                stop_with("TORNIXE: PERM holds", static_cast<int32_t>(perm.n), " elements;", n,
                          " needed");
            }
            const int32_t* w = st.work_ints();
            for (int32_t k = 1; k <= n; ++k) perm(k) = w[k - 1];
            call.error_flag = 0;
            break;
        }
        case tornixe_branch::export_fact: {
            if (st.stage < tornixe_stage::symbolic || !st.has_work()) {
                stop_with("TORNIXE: no factor of the matrix to export; task ", call.task,
                          " needs a factorization first");
            }
            tornix_main_args c = tornixe_core_args(call, 81);
            tornixe_run_core(call, c);
            const auto& aux = call.aux;
            if (call.msg_level >= 2) {
                write_format(console_unit, "(A,I10)", fmt_list("maxju=", aux[0]));
                write_format(console_unit, "(A,I10)", fmt_list("maxu= ", aux[1]));
            }
            sparse_ija& F = *call.args.factija;
            DESTROY_IJA(F);
            F.n = n;
            F.nel = n + aux[1];
            F.ia = Vec<int32_t>(static_cast<int64_t>(n) + 1);
            F.ja = Vec<int32_t>(F.nel);
            F.a = Vec<double>(F.nel);
            F.ia(1) = 1;
            EXPORT_FACTOR(n, st.work_ints(), aux[6], aux[7], aux[8], aux[9], aux[10], F.ia.data(),
                          F.ja.data(), F.a.data());
            call.error_flag = 0;
            break;
        }
        default:
            break;
    }
}

}  // namespace quarnel
