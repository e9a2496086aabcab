// The APY inverse of a dense G: the split of G into the three blocks, the kernel, and the scatter
// of the inverse blocks back into file order; element readers of the APY block matrix.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/state/apy_record.h"

namespace quarnel {

// Gi (n x n, zero on entry) := the APY inverse of G (lower triangle read), by the record's split.
// The fourth argument is not used. Elements between two different non-core animals stay zero.
// cost: that of apy_inverse_kernel plus n^2; workspace: the three blocks.
void compute_dense_apy_ginverse(Mat<double>& Gi, const Mat<double>& G, const apy_record& apy,
                                int32_t unused, std::optional<int32_t> print_level = std::nullopt);

// Gpp (lower triangle), Gpy and gyy := the blocks of G in block order; shapes are checked first.
void extract_apy_blocks(const Mat<double>& G, int32_t nc, int32_t ny, const Vec<uint8_t>& is_proven,
                        const Vec<int32_t>& perm, Mat<double>& Gpp, Mat<double>& Gpy,
                        Vec<double>& gyy, std::optional<int32_t> print_level = std::nullopt);

// Gi(p, q) and Gi(q, p) := the blocks' elements at file positions p, q; nothing between two
// different non-core animals is written.
void insert_apy_blocks(Mat<double>& Gi, int32_t nc, int32_t ny, const Vec<int32_t>& iperm,
                       const Mat<double>& Gpp, const Mat<double>& Gpy, const Vec<double>& gyy,
                       std::optional<int32_t> print_level = std::nullopt);

// Element (i, j), file positions, of the block matrix held in the record (checked).
double get_apy_g_element(int32_t i, int32_t j, const apy_record& apy);
double get_apy_g_element_blocks(int32_t i, int32_t j, int32_t nc, int32_t ny,
                                const Vec<uint8_t>& is_proven, const Vec<int32_t>& perm,
                                const Mat<double>& Gpp, const Mat<double>& Gpy,
                                const Vec<double>& gyy);

}  // namespace quarnel
