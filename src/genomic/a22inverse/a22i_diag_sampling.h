// Monte Carlo estimates of diag(A22^-1) from random sign vectors: the xorshift128 generator,
// the record's sampler with its NaN-guarded driver, and the module's one- and block-vector forms.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/a22inverse/a22ic.h"
#include "sparse/ija.h"

namespace quarnel {

// `xorshift128_next`: t = x ^ (x << 11); x = y; y = z; z = w; w ^= (w >> 19) ^ t ^ (t >> 8);
// returns the new w.
uint32_t xorshift128_next(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w);

// `random_sign_vector`: one step whose output is dropped, then G = (n - 1) / 31 + 1 steps;
// v(31(g - 1) + k + 1) = -1 when bit k (0..30) of output g is set, else +1 (bit 31 unused).
void random_sign_vector(int32_t n, strided_ref<double> v, uint32_t& x, uint32_t& y, uint32_t& z,
                        uint32_t& w);
// `random_sign_matrix`: the dropped step once, then rows 1..n of every column in turn.
void random_sign_matrix(int32_t n, MatRef<double> V, uint32_t& x, uint32_t& y, uint32_t& z,
                        uint32_t& w);

// `COMPUTE_A22INVERSE_DIAG_SAMPLING_1A`: d := (1/nsamples) sum_k v_k o (A22^-1 v_k) over random
// sign vectors; exact diag(Ai22) when block 1 is empty. Thread t starts from |seed_i + t + i|
// (floors 1..4) and takes a contiguous block of the samples; the threads' partial sums are
// added in thread order, so a fixed thread count repeats bit for bit. seeds: the first four
// entries (default the published ones). A sample count below 1 stops when block 1 is not empty.
// cost: nsamples products with A22^-1. workspace: 3 vectors of N2 and one of N1 per thread.
void COMPUTE_A22INVERSE_DIAG_SAMPLING_1A(const sparse_ija& Ai11f, const sparse_ija& Ai21,
                                         const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                                         int32_t nsamples, Vec<double>& d,
                                         const int32_t* seeds = nullptr,
                                         std::optional<int32_t> nthreads = {},
                                         std::optional<int32_t> verbosity = {});

// `compute_a22inverse_diag`: the record's A22iD := the sampled diagonal. With a NaN in it and
// retry >= 1: on several threads two warnings and one repeat on one thread, on one thread
// "ERROR: NaN is found." and a stop. Without retry a NaN stops at once. Stops on a record
// without Ai22 rows.
void compute_a22inverse_diag(a22ic& r, int32_t nsamples, const int32_t* seeds = nullptr,
                             std::optional<int32_t> nthreads = {},
                             std::optional<int32_t> retry = {},
                             std::optional<int32_t> verbosity = {});

// `CALCULATEA22IDIAGONALSMONTECARLO1A`: the module's estimate, one probe vector per sample.
// Streams: one dropped step from the module seeds, then each thread's w = thread + 1 (so the
// vectors depend on seeds y, z, w only). Thread setting >= 2: the runtime's team. Partial sums
// are added in thread order. A sample count below 1 stops.
void CALCULATEA22IDIAGONALSMONTECARLO1A(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                        const sparse_ija& Ai21, const sparse_ija& Ai22,
                                        const Vec<int32_t>& iperm, int32_t nsamples,
                                        int32_t threads);
// `CALCULATEA22IDIAGONALSMONTECARLO2`: the same with blocks of k probe vectors (block products
// and one block solve per block); with one thread the vectors equal those of the 1A form.
void CALCULATEA22IDIAGONALSMONTECARLO2(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                       const sparse_ija& Ai21, const sparse_ija& Ai22,
                                       const Vec<int32_t>& iperm, int32_t nsamples, int32_t k,
                                       int32_t threads);

// Contiguous block [first, last] of items 1..n for thread t of T (the first n mod T threads
// take one more), as a static schedule cuts them.
void static_block(int64_t n, int t, int T, int64_t& first, int64_t& last);

}  // namespace quarnel
