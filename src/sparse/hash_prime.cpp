// Prime-coefficient hash addressing for hash matrices and record stores.
#include "sparse/hash_prime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/listout.h"
#include "sparse/hash_functions.h"

namespace quarnel {

namespace {

// Finds the slot of a key by open addressing: a weighted sum of its words modulo the slot count
// gives the start, and a stride of 17 gives the slots after it. Both probes stop at the key itself
// or at a slot whose key words are all zero, where the mode decides between inserting, reporting
// absence and returning the place. The real-key probe gives up with -1, while the integer one
// falls back to stride 1 and finally stops the run.
constexpr int32_t prime_table[10] = {5813, 1039, 53, 761, 197, 31, 887, 389, 277, 97};
// Differs from prime_table in entries 3 to 6. Changing a coefficient in either table moves the
// start slots, so keys already stored under the old ones may no longer be found.
constexpr int32_t key_prime_table[10] = {5813, 1039, 6679, 16603, 9803, 2063, 887, 389, 277, 97};

// The upper bound on nkey keeps the index inside the ten coefficients, and a slot count of at
// least 1 keeps the modulo from dividing by zero.
void check_probe_args(const char* routine, int32_t nkey, int32_t slots) {
    if (nkey < 1 || nkey > 10) stop_with(routine, ": key length must be 1 to 10:", nkey);
    if (slots < 1) stop_with(routine, ": table without slots:", slots);
}

// Next slot of the stride-17 walk, 1-based with wrap-around.
inline int32_t stride17(int32_t s, int32_t slots) {
    // With 20 slots, 1 goes to 18 and 18 to 15. The sum is widened because s + 16 can pass the
    // 32-bit range.
    return static_cast<int32_t>((static_cast<int64_t>(s) + 16) % slots) + 1;
}

}  // namespace

int32_t hashm_address_prime(const double* key, int32_t nkey, MatRef<double> table, int32_t capacity,
                            int32_t /*rows*/, int32_t mode, int32_t& count) {
    check_probe_args("hashm_address_prime", nkey, capacity);
    int64_t h = 0;
    for (int32_t k = 0; k < nkey; ++k) {
        // Key (3, 5) gives 17439 + 5195 = 22634; with capacity 1000 the remainder is 634 and the
        // start slot 635.
        h = trunc_to_i64(static_cast<double>(h) + static_cast<double>(prime_table[k]) * key[k]);
    }
    const int64_t r = h % capacity;
    // The absolute value is taken of the remainder, not of h, which may be the most negative
    // integer and has no positive counterpart.
    int32_t s = static_cast<int32_t>(std::llabs(r)) + 1;
    for (int32_t probe = 1;; ++probe) {
        const double* slot = table.col(s);
        bool match = true;
        bool empty = true;
        for (int32_t k = 0; k < nkey; ++k) {
            // Key words must be whole numbers within 32 bits, or they never equal the truncated
            // slot word.
            if (static_cast<double>(trunc_to_i32(slot[k])) != key[k]) match = false;
            if (slot[k] != 0.0) empty = false;
        }
        // An empty slot ends the walk, so zeroing a single slot would hide keys stored further
        // along it.
        if (empty) {
            if (mode == 1) {
                double* w = table.col(s);
                // Only the key words are written; the rest of the slot is left to the caller.
                for (int32_t k = 0; k < nkey; ++k) w[k] = key[k];
                ++count;
                return s;
            }
            return mode == 0 ? 0 : s;
        }
        if (match) return s;
        if (probe + 1 > hash_probe_limit) return -1;
        s = stride17(s, capacity);
    }
}

int32_t hashvec_address_prime(const int32_t* key, int32_t nkey, MatRef<int32_t> store, int32_t nrec,
                              int32_t reclen, int32_t mode, int32_t& count) {
    check_probe_args("hashvec_address_prime", nkey, nrec);
    uint32_t h = 0;  // signed 32-bit sum with wrap-around
    for (int32_t k = 0; k < nkey; ++k) {
        h += static_cast<uint32_t>(key_prime_table[k]) * static_cast<uint32_t>(key[k]);
    }
    // The wrapped sum can be negative: key word -1 with 100 records gives -5813, remainder -13 and
    // start slot 14.
    const int32_t r = static_cast<int32_t>(h) % nrec;
    const int32_t start = std::abs(r) + 1;
    const int32_t limit = std::max({10000, nkey, reclen, nrec});
    int32_t s = start;
    int32_t moves = 0;
    bool stride_one = false;
    for (;;) {
        const int32_t* slot = store.col(s);
        bool match = true;
        bool empty = true;
        for (int32_t k = 0; k < nkey; ++k) {
            if (slot[k] != key[k]) match = false;
            if (slot[k] != 0) empty = false;
        }
        if (empty) {
            if (mode == 1) {
                int32_t* w = store.col(s);
                for (int32_t k = 0; k < nkey; ++k) w[k] = key[k];
                ++count;
                return s;
            }
            return mode == 0 ? 0 : s;
        }
        if (match) return s;
        if (++moves >= limit) stop_with("hash table search too slow");
        if (stride_one) {
            s = s % nrec + 1;
        } else {
            s = stride17(s, nrec);
            // A slot count that shares the factor 17 makes the walk cycle over a subset of
            // the slots; from the start slot, visit them all one by one instead.
            if (s == start) {
                stride_one = true;
                // With 34 slots the walk from 1 goes to 18 and back to 1. A fresh count then lets
                // stride 1 reach every slot, as the limit is at least nrec.
                moves = 0;
                s = s % nrec + 1;
            }
        }
    }
}

}  // namespace quarnel
