// State of the sparse package between tasks: the back-end choice, the stage of the current
// factorisation, the core's work vector, and the copy of a factorisation kept in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "supernodal/driver/kelpo_state.h"

namespace quarnel {

// Stages of the current factorisation.
namespace tornixe_stage {
constexpr int32_t none = -1;       // no work vector, nothing known
constexpr int32_t to_order = 0;    // ordering and symbolic factorisation to be (re)done
constexpr int32_t symbolic = 1;    // ordered; the numerical factor is missing or stale
constexpr int32_t factorised = 2;  // solves, products, determinants and the inverse may run
}  // namespace tornixe_stage

// Work sizes count 4-byte positions; `work` holds work_size/2 + 1 eight-byte words, which the
// core views as 4-byte integers and 8-byte reals.
constexpr int32_t tornixe_initial_work_size = 100;

// `tornixe_state`: one per process.
struct tornixe_state {
    bool use_kelpo = false;     // tasks go to the supernodal solver (written by the option reader)
    int32_t kelpo_threads = 0;  // thread count of supernodal tasks; 0 = the OpenMP default
    int32_t last_n = 0;         // order of the matrix of the previous call
    int32_t stage = tornixe_stage::none;
    int32_t saved_stage = tornixe_stage::none;  // stage at the last "savem" / "savef"
    int32_t saved_work_size = 0;                // work_size at the last "savem" / core "savef"
    int32_t work_size = tornixe_initial_work_size;
    std::vector<uint64_t> work;  // empty until created
    int32_t last_rank = 0;       // rank reported by the core; copied to the caller's `rank`

    // Kept by "savem" for "loadm", with the order it belongs to.
    std::vector<uint64_t> saved_work;          // factor part of `work`, same positions
    std::vector<uint64_t> saved_core_scalars;  // the core's 50-word record
    int32_t saved_n = 0;
    kelpo_state saved_kelpo_state;

    int32_t* work_ints() { return reinterpret_cast<int32_t*>(work.data()); }
    bool has_work() const { return !work.empty(); }
};

tornixe_state& tornixe();
// Back to the start of a run: package state, kept state and the core's record (tests).
void reset_tornixe_state();

// Creates `work` for `size` positions (size/2 + 1 words, none when negative), replacing any
// vector held.
void tornixe_create_work(int32_t size);

// `KELPO_AVAILABLE`: whether the supernodal solver is part of the system (it is).
bool KELPO_AVAILABLE();
// `SET_KELPO_THREADS`: kelpo_threads = n when n > 0, else 1.
void SET_KELPO_THREADS(int32_t n);

}  // namespace quarnel
