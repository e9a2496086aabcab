// A small stand-in for the core's entry, for the tests: it lays out the work vector, checks it
// and calls the kernels in the order each option code asks.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparsepack/mme_fixture.h"

namespace quarnel::testing {

// The entry's arguments, by name. Outputs: status, need, rank.
struct tornix_call {
    int32_t option = 0;
    int32_t n = 0;
    int32_t* ia = nullptr;
    int32_t* ja = nullptr;
    double* a = nullptr;
    double* vec = nullptr;  // right-hand side and result; det/logdet in vec[0]
    int unit = 6;
    int32_t maxis = 0;
    int32_t* work = nullptr;
    int32_t* aux = nullptr;  // 72/73 image copy, 51/52 rhs equations, 81 layout, 115-118 (k, start)
    int64_t aux_len = 0;
    uint64_t* saved = nullptr;        // 72/73: the 50 slots
    const int32_t* wanted = nullptr;  // 52: wanted equations when mode != 1
    int32_t m1 = 0;                   // 51/52: right-hand-side equations
    int32_t m2 = 0;                   // 52: wanted equations
    const double* rhs = nullptr;      // 52: right-hand-side values; 56: right-hand side
    int32_t mode = 0;                 // 52: 1 when the wanted equations are the rhs ones
    int32_t status = 0;
    int32_t need = 0;
    int32_t rank = 0;
};

// Runs one option on the core's module state (tornix_core()).
void tornix_test_main(tornix_call& c);

// A caller of the stand-in entry for one matrix: it keeps the work vector and, like the
// package's worker, enlarges it (keeping its content) when an option reports 100*code+1.
struct core_session {
    ija_matrix* M = nullptr;
    Vec<int32_t> work;
    int32_t rank = 0;

    explicit core_session(ija_matrix& m, int32_t maxis = 16) : M(&m), work(maxis, 0) {}
    tornix_call make(int32_t option, double* vec = nullptr);
    tornix_call run(tornix_call c);
    tornix_call run(int32_t option, double* vec = nullptr) { return run(make(option, vec)); }
    // Ordering, symbolic and numeric factorisation; returns the last call.
    tornix_call factorise();
};

}  // namespace quarnel::testing
