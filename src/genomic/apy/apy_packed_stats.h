// Allele frequencies and per-animal scaling denominators counted straight from packed genotype
// matrices (one column per animal, 32- or 64-bit words), in parallel from 5001 animals on.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Animal counts from which the loops over animals run on a team of threads.
constexpr int32_t apy_parallel_animals = 5001;

// p(j) := (sum over animals of the genotype at marker j) * 0.5 / (animals called at j), or 0.0
// when no animal is called there; missing genotypes enter neither sum. Mp holds nanim columns
// of (nsnp-1)/K+1 words (its leading dimension may be larger); `words` is not read. The 32-bit
// form writes p(1..nsnp) only; the 64-bit form first zeroes p over its whole known length.
// The counts are exact integers, so the result does not depend on the thread count.
// cost: nanim * nsnp look-ups.  workspace: two arrays of nsnp integers per thread.
void COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(int32_t nanim, int32_t nsnp, int32_t words,
                                          MatRef<const uint32_t> Mp, strided_ref<double> p);
void COMPUTE_FREQ_WITH_PACKED_GENOTYPES64(int32_t nanim, int32_t nsnp, int32_t words,
                                          MatRef<const uint64_t> Mp, strided_ref<double> p);

// d(k) := max(1e-8, sum over the markers called in column k of p(j) 2 (1 - p(j))), summed in
// marker order by one thread; nmissing := the missing genotypes of the nanim x nsnp entries.
// d is zeroed over its whole known length first. A decoded genotype is missing or called by the
// code table alone, so `missing_code`, `words` and `total` are accepted and not read.
// cost: nanim * nsnp look-ups and flops.  workspace: nsnp doubles.
void COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(int32_t nanim, int32_t nsnp, int32_t words,
                                            int32_t missing_code, MatRef<const uint32_t> Mp,
                                            strided_ref<const double> p, strided_ref<double> d,
                                            double total, int64_t& nmissing);
void COMPUTE_DENOMY_WITH_PACKED_GENOTYPES64(int32_t nanim, int32_t nsnp, int32_t words,
                                            int32_t missing_code, MatRef<const uint64_t> Mp,
                                            strided_ref<const double> p, strided_ref<double> d,
                                            double total, int64_t& nmissing);

}  // namespace quarnel
