// Thread counts and Monte Carlo seeds that the genomic options store.
#pragma once

#include <cstdint>

namespace quarnel {

// The thread count of the genomic computations: n, or 1 when n is below 1.
void set_num_threads(int32_t n);
// The same for the matrix-vector products of iteration-on-data programs.
void set_num_threads_iod(int32_t n);
// The published default seeds of xorshift128: 123456789, 362436069, 521288629, 88675123.
void set_xorshift128_seeds(int32_t& s1, int32_t& s2, int32_t& s3, int32_t& s4);
// The published default seed of the 32-bit xorshift generator, 2463534242 as a 4-byte integer.
void set_xorshift32_seed(int32_t& s);

}  // namespace quarnel
