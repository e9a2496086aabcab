// The sparse package's entry for matrices with 8-byte row pointers: every task goes to the
// supernodal solver's 8-byte dispatcher, with the entry's own stage and kept state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "sparse/ija.h"
#include "supernodal/driver/kelpo_state.h"

namespace quarnel {

// Optional arguments of `TORNIXER4_IA8`, in the entry's order (two accepted and unused
// positions left out).
struct tornixer4_ia8_args {
    std::optional<strided_ref<const float>> RS{};
    std::optional<strided_ref<float>> SOL{};
    double* DET = nullptr;
    std::optional<int32_t> msg_level{};
    int32_t* rank = nullptr;
    std::optional<strided_ref<const double>> RS8{};
    std::optional<strided_ref<double>> SOL8{};
    std::optional<int32_t> unit{};
    std::optional<bool> pre_perm{};
    std::optional<bool> post_perm{};
    std::optional<strided_ref<int32_t>> PERM{};
    sparse_ija8* factija = nullptr;
    std::optional<int32_t> nrhs{};
    std::optional<MatRef<const double>> MRS8{};
    std::optional<MatRef<double>> MSOL8{};
};

// State of this entry between calls.
struct tornixe_ia8_state {
    int32_t last_order = 0;
    int32_t stage = -1;        // -1/0 nothing valid, 1 ordered and symbolic, 2 factorised
    int32_t saved_stage = -1;  // stage at the last "sme"/"sfi"
    kelpo_state saved;         // the solver state kept by "sme"
};
tornixe_ia8_state& tornixe_ia8();
void reset_tornixe_ia8_state();

// `TORNIXER4_IA8`: the task words of the 4-byte entry (first three characters), all done by
// the supernodal solver; without `use_kelpo` the run stops. Right-hand sides shorter than the
// order stop the run with their lengths.
void TORNIXER4_IA8(std::string_view task, sparse_ija8& A, const tornixer4_ia8_args& args = {});
// The same with a right-hand side, solution, unit, level and the two permutation flags.
void TORNIXER4_IA8_MULTI(std::string_view task, sparse_ija8& A,
                         std::optional<strided_ref<const double>> RS8,
                         std::optional<strided_ref<double>> SOL8,
                         std::optional<int32_t> unit = std::nullopt,
                         std::optional<int32_t> msg_level = std::nullopt,
                         std::optional<bool> pre_perm = std::nullopt,
                         std::optional<bool> post_perm = std::nullopt);

}  // namespace quarnel
