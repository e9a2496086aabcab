// Genotype identity kernels of the QC tool: every pair of animals within one set or across two
// sets compared locus by locus; pairs whose share of equal called loci passes a threshold.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"

namespace quarnel {

// Each kernel compares animal vectors of `first` with those of `second` (rows with orientation
// 'N', columns with 'T'; the packed kernels take 'T' only). mode 'S': pairs j > i within one set
// (pass the first set twice); 'D': every pair across the sets. Letters in either case. For each
// pair the matching and the compared (called in both) loci are counted over the first set's
// vector length; a pair whose matches / compared is strictly above `threshold` is counted in
// `pairs_found` and written to `unit` as "(4I10,F8.5)": i, j, matches, compared, ratio. A pair
// without a compared locus is never reported. The int8 kernel, and the real64 kernel with
// `codes` (a marker file of one-character codes), call only the codes 0, 1 and 2: a 3 or a 4 is
// missing, as in the packed storage; otherwise a double is called unless it is 5.0.
// status: 0; -2 mode letter refused (tested first); -1 orientation refused; pairs_found is 0
// after a refusal and nothing is written.
// Threads: with threads >= 2 the rows i of a batch are split in contiguous blocks (static
// schedule) over that many threads; the calling thread writes the lines after each batch, in
// the order of i and then j, so the file is the same at every thread count. A failed
// allocation of the threads or a failed write reaches the caller (std::bad_alloc, or the stop).
// The real64/int8 kernels print "   Checked ..." and the 32-bit kernel "   elapsed ... min." to
// the screen every 60 seconds of wall time (thread 0).
// cost: N1 * N2 (or N(N-1)/2) vector comparisons of the vector length; workspace: the pairs
// found in a batch, 16 bytes each (a batch holds about 4 million comparisons, at least one row
// a thread).
void QC_CHECK_GENOMIC_IDENTITY_KERNEL_REAL64(MatRef<const double> first,
                                             MatRef<const double> second, char orientation,
                                             char mode, double threshold, int64_t& pairs_found,
                                             int32_t unit, int32_t& status,
                                             std::optional<int32_t> threads = std::nullopt,
                                             bool codes = false);
void QC_CHECK_GENOMIC_IDENTITY_KERNEL_INT8(MatRef<const int8_t> first, MatRef<const int8_t> second,
                                           char orientation, char mode, double threshold,
                                           int64_t& pairs_found, int32_t unit, int32_t& status,
                                           std::optional<int32_t> threads = std::nullopt);
// pack32 words, 2-bit code 00 missing; spare fields of a column's last word must be 00.
void QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(MatRef<const int32_t> first, MatRef<const int32_t> second,
                                         char orientation, char mode, double threshold,
                                         int64_t& pairs_found, int32_t unit, int32_t& status,
                                         std::optional<int32_t> threads = std::nullopt);
void QC_CHECK_GENOMIC_IDENTITY_KERNEL_64(MatRef<const int64_t> first, MatRef<const int64_t> second,
                                         char orientation, char mode, double threshold,
                                         int64_t& pairs_found, int32_t unit, int32_t& status,
                                         std::optional<int32_t> threads = std::nullopt);
// The 32-bit kernel without a progress line.
void QC_CHECK_GENOMIC_IDENTITY_KERNEL_32_V1(MatRef<const int32_t> first,
                                            MatRef<const int32_t> second, char orientation,
                                            char mode, double threshold, int64_t& pairs_found,
                                            int32_t unit, int32_t& status,
                                            std::optional<int32_t> threads = std::nullopt);

}  // namespace quarnel
