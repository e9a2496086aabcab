// Per-marker counts over a pack32 genotype storage in one pass: calls, allele sums and
// heterozygotes, with optional marker and animal selections, threaded over blocks of markers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"

namespace quarnel {

// The counts of every marker over the selected animal columns of g (pack32 words x animals,
// 16 codes a word: 10 genotype 0, 11 genotype 1, 01 genotype 2, 00 missing). Each output given
// (non-null) is resized to `markers` and filled: calls (codes not 00), allele sums (1 for each
// 11, 2 for each 01) and heterozygotes (11). `keep` (empty or one word per row of g) is ANDed
// into every word first, so a marker outside it counts nothing; `animals` (empty or one entry a
// column) selects the columns whose entry is odd. Blocks of words are shared among `threads`
// threads, each marker counted by one thread, so the counts never depend on the thread count.
// A failed allocation on the threads reaches the caller as std::bad_alloc (the outputs are then
// incomplete).
// cost: about one word operation per code; workspace: per thread, 24 counters a word of a block.
void qc_packed_marker_counts(MatRef<const int32_t> g, int32_t markers,
                             const std::vector<uint32_t>& keep, const std::vector<int32_t>& animals,
                             int32_t threads, Vec<int32_t>* calls, Vec<int32_t>* allele_sums,
                             Vec<int32_t>* heterozygotes);

}  // namespace quarnel
