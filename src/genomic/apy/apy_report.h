// Reports on and rearrangements of the APY blocks: the structure print-out with exact block
// statistics, the block averages, the file-order diagonal, the special scaling, the memory book.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "genomic/state/apy_record.h"

namespace quarnel {

// Sizes of the split, the blocks for fewer than 100 animals, and the five block sums and
// averages of the block matrix (the non-core off-diagonal sum by difference from sumG_all).
// cost: one pass over the lower triangle of Gpp, Gpy and gyy.
void print_apy_structure(const apy_record& apy,
                         std::optional<std::string_view> title = std::nullopt);

// The five G block averages from the five G block sums.
void compute_apy_g_averages(apy_record& apy);

// diag (file order) := the diagonal of the block matrix. cost: O(nGen).
void apy_diag_unpermuted(apy_record& apy);

// Optional rescaling of the blocks: off-diagonals of Gpp to zero (diag_only), the micro-scaling
// notice, and the three factors wtau_Gpp, wtau_Gpy, wtau_Gyy applied when not exactly 1.0.
void apy_special_scaling(apy_record& apy);

// The memory book of large arrays: "new"/"reset", "add"/"alloc", "remov"/"deall", and the
// show words; the first five characters of the action count. Prints one line per booking.
void apy_memory_book(std::string_view action, std::string_view type_word, int32_t dims,
                     const std::vector<int32_t>& extents, std::string_view label);

}  // namespace quarnel
