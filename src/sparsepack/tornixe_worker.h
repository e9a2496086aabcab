// Inside the sparse package's entry: the values of one call, the worker that runs a branch on
// the 1994 core (or the supernodal solver) and ends in the completion check, and the branches.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "sparse/ija.h"
#include "sparsepack/tornix_main.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

// The worker's branches.
enum class tornixe_branch {
    import_perm,
    ordering,
    symbolic_fact,
    numeric_fact,
    solve,
    m_inv_fact_t,
    m_inv_fact_n,
    x_inv_fact_n,
    m_fact,
    det,
    ldet,
    inverse,
    statistics,
    export_perm,
    export_fact,
    savem,
    loadm,
    savef,
    loadf,
    dump,
    inverse_columns,
};
std::string_view tornixe_branch_name(tornixe_branch b);

// Elements of the held factorisation's generalised inverse asked by columns
// (TORNIXE_INVERSE_ELEMENTS): G(rows[j], columns[k]) for j in first[k] .. first[k+1] into
// values[j].
struct tornixe_column_request {
    const std::vector<int32_t>* columns = nullptr;
    const std::vector<size_t>* first = nullptr;
    const std::vector<int32_t>* rows = nullptr;
    std::vector<double>* values = nullptr;
};

// One call of `TORNIXER4`: its arguments with the defaults applied, the temporaries, and the
// values of the worker's current branch. Everything here belongs to the call, so that calls
// that change no package state can overlap.
struct tornixe_call {
    std::string_view task;
    sparse_ija& A;
    const tornixer4_args& args;
    int32_t msg_level = 0;
    int32_t max_memory = 2147483647;
    int32_t unit = 0;
    bool pre_perm = true;
    bool post_perm = true;
    Vec<double> work_rhs;    // (n) single-vector tasks
    Mat<double> work_mrhs;   // (nrhs, n) "xni"
    Vec<double> work_scale;  // (n) the dependency scales of a factorisation, when given

    // The worker's values of the branch under way.
    int32_t kelpo_status = 0;
    int32_t error_flag = 0;
    int32_t memory_needed = 0;
    int32_t core_option = 0;  // option of the last core call whose flag the check reads
    std::array<int32_t, 11> aux{};
    double result_cell = 0.0;
    bool nothing_kept = false;                        // "loadm" found no kept factorisation
    const tornixe_column_request* columns = nullptr;  // inverse_columns: what is asked

    tornixe_call(std::string_view t, sparse_ija& a, const tornixer4_args& g)
        : task(t), A(a), args(g) {}
    int32_t n() const { return A.n; }
};

// `TORNIXE_KELPO`: runs the branch and its completion check; returns only on success (a
// failure stops the run; a work vector that is too short is grown and the branch rerun).
void TORNIXE_KELPO(tornixe_call& call, tornixe_branch branch);
// `TORNIXE_FACTORIZE`: brings the factorisation up to stage 2.
void TORNIXE_FACTORIZE(tornixe_call& call);

// The core's argument list for this call (matrix, work vector, units, result cell, rank).
tornix_main_args tornixe_core_args(tornixe_call& call, int32_t option, int ioor = 0);
// Runs one core option with the call's matrix and work vector and records its flag and need.
void tornixe_run_core(tornixe_call& call, tornix_main_args& c);

// The branches of the 1994-core path.
void tornixe_factor_branch(tornixe_call& call, tornixe_branch branch);
void tornixe_product_branch(tornixe_call& call, tornixe_branch branch);
void tornixe_result_branch(tornixe_call& call, tornixe_branch branch);
void tornixe_kept_branch(tornixe_call& call, tornixe_branch branch);
void tornixe_dump_branch(tornixe_call& call);
void tornixe_inverse_columns_branch(tornixe_call& call);
// The path solves that inverse_columns runs together for a request of that many columns on a
// matrix of order n (1 to 16, fewer on large models), and the room it takes for one group's
// rows when no column has more than `widest`.
int32_t tornixe_path_group_size(int32_t n, size_t columns);
int32_t tornixe_path_group_rows(int32_t g, int32_t widest);
// The dumps' last record: the right-hand side gathered whole whatever its stride (n elements
// when the view does not know its length), in double precision when RS8 is given, else in
// single precision when RS is; nothing without one.
void tornixe_dump_rhs(int unit, int64_t n, const std::optional<strided_ref<const double>>& RS8,
                      const std::optional<strided_ref<const float>>& RS);

// The supernodal path of every branch (a stand-in until the solver's driver is in).
void tornixe_kelpo_branch(tornixe_call& call, tornixe_branch branch);
// The completion check of the supernodal path: reports a failed task's status and stops.
void tornixe_kelpo_completion(const tornixe_call& call);
// The rank of the supernodal factor.
int32_t tornixe_kelpo_rank();
// "reset" of the supernodal solver.
void tornixe_kelpo_reset();

// A free unit of the unit table for one of the package's files, opened and closed within a
// branch.
int tornixe_package_unit();

// One console line from a call that may overlap with others: written whole.
void tornixe_line(std::string_view text);

}  // namespace quarnel
