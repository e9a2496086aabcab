// The task dispatcher of the supernodal solver, KELPOPAK and its twin for 8-byte row pointers:
// argument checks, the new-matrix rule, the steps ordering > symbolic > numerical, the tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/array.h"
#include "supernodal/driver/kelpo_state.h"

namespace quarnel {

// The optional arguments 2 .. 29 of the dispatcher (an absent one is empty or null); IA is the
// width of the row pointers. Arrays hold the 1-based values of the documented interface.
template <class IA>
struct kelpopak_args_t {
    std::optional<int32_t> n;                        // 2  equations
    const Vec<IA>* ia = nullptr;                     // 3  row pointers (n+1)
    const Vec<int32_t>* ja = nullptr;                // 4  column indices
    Vec<double>* a = nullptr;                        // 5  values (tasks 60/61: the inverse, out)
    Vec<int32_t>* perm = nullptr;                    // 6  in (task 11) / out
    Vec<int32_t>* iperm = nullptr;                   // 7  out
    std::optional<std::span<const double>> rhs;      // 8  right-hand side / vector
    std::optional<std::span<double>> sol;            // 9  solution / product
    std::optional<bool> trans;                       // 10 layout of 12 and 13
    std::optional<int32_t> nrhs;                     // 11 right-hand sides
    std::optional<MatRef<const double>> rhs_matrix;  // 12 right-hand sides
    std::optional<MatRef<double>> sol_matrix;        // 13 solutions
    std::optional<std::span<const int32_t>> set_constraints;  // 14 flags to set (n)
    std::optional<std::span<int32_t>> get_constraints;        // 15 flags returned (n)
    Vec<int32_t>* int_params4 = nullptr;                      // 16 all integer parameters
    Vec<double>* real_params = nullptr;                       // 17 all real parameters
    std::optional<int32_t> code;                              // 18 parameter code
    int32_t* int_value = nullptr;                             // 19 one integer parameter
    double* real_value = nullptr;                             // 20 one real parameter
    Vec<int64_t>* int_params8 = nullptr;                      // 21 all integer parameters, 8-byte
    Vec<double>* real_params2 = nullptr;                      // 22 as 17
    int64_t* int_value8 = nullptr;                            // 23 one integer parameter, 8-byte
    double* real_value2 = nullptr;                            // 24 as 20
    int32_t* unit_or_rank = nullptr;                          // 25 file unit (in) or rank (out)
    double* det = nullptr;                                    // 26 determinant or its log
    kelpo_state* state = nullptr;                             // 27 caller's state record
    std::optional<int32_t> level;                             // 28 message level
    int32_t* status = nullptr;                                // 29 status (out)
};
using kelpopak_args = kelpopak_args_t<int32_t>;
using kelpopak_args_ia8 = kelpopak_args_t<int64_t>;

// The ordering, symbolic and numerical steps the dispatcher runs, by row-pointer width: the
// solver's own steps, replaceable (tests); a step that is not there answers status 3.
template <class IA>
struct kelpopak_step_table {
    std::function<void(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, int32_t method,
                       int32_t& status, Vec<int32_t>* perm, Vec<int32_t>* iperm, int32_t level)>
        ordering;
    std::function<void(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, int32_t& status,
                       int32_t level)>
        symfac;
    std::function<void(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                       int32_t& rank, int32_t& status, int32_t level)>
        numfac;
};
kelpopak_step_table<int32_t>& kelpopak_steps();
kelpopak_step_table<int64_t>& kelpopak_steps_ia8();

// Runs task `task` with the given arguments, logging by the message level; the status goes to
// args.status when given. Tasks 90 to 100 at state 30 are re-entrant: they write only their
// own outputs, so they may be called from a parallel loop.
void KELPOPAK(int32_t task, const kelpopak_args& args);
void KELPOPAK_IA8(int64_t task, const kelpopak_args_ia8& args);

// Zero-fills the factor values and goes back to state 20 (from state 20 on, with values).
void kelpo_clear_factor();
// Sets the ordering method through the dispatcher (task 2, code 13); a refusal goes unnoticed.
void kelpo_select_ordering(int32_t method);

}  // namespace quarnel
