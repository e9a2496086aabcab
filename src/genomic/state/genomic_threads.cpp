// Thread counts and seeds of the genomic options.
#include "genomic/state/genomic_threads.h"

#include "genomic/state/genomic_state.h"

namespace quarnel {

// Stores thread counts, raised to at least 1, in the shared options; seeds go to the caller's
// variables.
void set_num_threads(int32_t n) { genomic().opt.num_threads = n < 1 ? 1 : n; }

void set_num_threads_iod(int32_t n) { genomic().opt.num_threads_iod = n < 1 ? 1 : n; }

void set_xorshift128_seeds(int32_t& s1, int32_t& s2, int32_t& s3, int32_t& s4) {
    s1 = 123456789;
    s2 = 362436069;
    s3 = 521288629;
    s4 = 88675123;
}

// 2463534242 exceeds the int32_t maximum, so the cast keeps the bits and yields -1831433054.
void set_xorshift32_seed(int32_t& s) { s = static_cast<int32_t>(2463534242u); }

}  // namespace quarnel
