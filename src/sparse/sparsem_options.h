// Settings of the sparse storage module: growth and addressing of hash matrices, parallel
// thresholds, and the controls of the iterative solvers; one record for the whole program.
#pragma once

#include <cstdint>
#include <optional>

namespace quarnel {

struct sparsem_options_record {
    int32_t omp_limit_quadr =
        100000000;  // quadratic form with compressed rows runs in parallel from here
    int32_t omp_limit_trace = 100000000;  // the same for the traces of block products
    bool zero_start = true;               // iterative solvers start from a zero solution
    float growth_factor = 1.5f;           // capacity multiplier of a growing hash table
    float fill_limit = 0.9f;              // a hash table grows when filled/capacity exceeds this
    float relaxation = 1.0f;              // relaxation factor of the stationary solvers
    float conv_criterion = 1e-10f;        // convergence criterion of every iterative solver
    int32_t hash_method = 2;              // 2: lookup3 probe, power-of-two tables; else prime probe
    int32_t max_rounds = 1000;            // maximum rounds of every iterative solver
    int32_t residual_interval = 100;      // conjugate gradients recompute the residual this often
    int32_t default_size = 5000;          // capacity of a hash matrix initialised without one
    int32_t verbosity = 2;                // progress printing of the stationary solvers
    bool power_of_two = false;            // round hash capacities up to powers of two
};

// The module state; every routine of the storage module reads it directly.
extern sparsem_options_record sparsem_options;

// Back to the initial values (tests).
void reset_sparsem_options();

// Replaces each solver setting that is given; the others keep their values. Nothing is checked.
void SET_SPARSEM_OPTIONS(std::optional<float> criterion = std::nullopt,
                         std::optional<int32_t> rounds = std::nullopt,
                         std::optional<float> relaxation = std::nullopt,
                         std::optional<bool> zero_start = std::nullopt,
                         std::optional<int32_t> interval = std::nullopt);

}  // namespace quarnel
