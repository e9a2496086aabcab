// Prime-coefficient open addressing: the start slot from a weighted sum of the key words with
// fixed primes, then a walk with stride 17; for hash matrices (reals) and record stores (integers).
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Probe of a hash-matrix slot table (key of `nkey` <= 10 whole numbers as reals; `rows`
// unused). Mode 1 inserts, 0 searches, other values locate. Returns the slot, 0 when absent in
// search mode, or -1 after 5000 inspected slots (nothing printed, nothing changed).
// cost: at most 5000 slot inspections; workspace: none.
int32_t hashm_address_prime(const double* key, int32_t nkey, MatRef<double> table, int32_t capacity,
                            int32_t rows, int32_t mode, int32_t& count);

// Probe of a record store keyed by `nkey` <= 10 integers. The stride-17 walk falls back to
// stride 1 when it comes back to its start slot, so it finds a free slot whenever there is one;
// after max(10000, nkey, reclen, nrec) moves of one stride it prints "hash table search too
// slow" and stops the run.
int32_t hashvec_address_prime(const int32_t* key, int32_t nkey, MatRef<int32_t> store, int32_t nrec,
                              int32_t reclen, int32_t mode, int32_t& count);

}  // namespace quarnel
