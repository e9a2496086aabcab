// The matrix of opposing homozygotes of a genotype matrix (markers where one animal has no copy
// and the other two), from one product of two indicator matrices; and the header of a dense
// binary matrix file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Ohm(i, j) := #{markers: i has code 2, j code 0} + #{i 0, j 2}; M animals x markers, or with
// markers_by_animals markers x animals (after the line "not available yet: calculate_omh_Mp").
// Missing (5) counts as a heterozygote. Ohm must be n x n. cost: one n x n x m dgemm;
// workspace: three matrices of M's shape and one of Ohm's.
void CALCULATE_OHM(const Mat<double>& M, Mat<double>& Ohm,
                   std::optional<bool> markers_by_animals = std::nullopt);

// Reads the 74-byte header (tag, order, five reals, five integers) of a dense binary matrix
// file in stream or sequential form (told apart by is_grm_stream); the first k values of each
// group go to arrays of k <= 5 entries; verbosity > 0 prints it. A missing file prints
// `Error in open "<name>" file not exist` and stops; a short file leaves blanks and zeros.
// cost: O(1); workspace: none.
void read_dense_matrix_header(std::string_view name, int32_t* size = nullptr,
                              std::string* header = nullptr, std::span<double> Extra_r_info = {},
                              std::span<int32_t> Extra_i_info = {}, std::string* access = nullptr,
                              std::optional<int32_t> verbosity = std::nullopt);

}  // namespace quarnel
