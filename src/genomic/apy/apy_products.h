// Products with the APY block matrix B (Gpp lower triangle, Gpy, diagonal gyy) without forming
// it, and single columns of B in file order.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/state/apy_record.h"

namespace quarnel {

// Y := alpha B X + beta Y. permute (absent = true): X and Y in file order, B applied as
// P' B P; false: X and Y already in block order. X and Y have nGen rows (not checked). With
// beta = 0 the old Y is never read. cost: 2 n^2 ncol flops at most; workspace: one or two
// arrays of X's size when permuting.
void apy_g_times_matrix(double alpha, const apy_record& apy, const Mat<double>& X, double beta,
                        Mat<double>& Y, std::optional<bool> permute = std::nullopt);
void apy_g_times_vector(double alpha, const apy_record& apy, const Vec<double>& x, double beta,
                        Vec<double>& y, std::optional<bool> permute = std::nullopt);

// column(k) := B(perm(k), perm(i)), k = 1..n: column i of B in file order. The record form
// stops on i outside 1..nGen; the blocks form checks nothing. cost: O(n).
void get_apy_g_column(const apy_record& apy, int32_t i, Vec<double>& column);
void get_apy_g_column_blocks(int32_t i, int32_t nc, int32_t ny, const Vec<uint8_t>& is_proven,
                             const Vec<int32_t>& perm, const Mat<double>& Gpp,
                             const Mat<double>& Gpy, const Vec<double>& gyy, Vec<double>& column);

}  // namespace quarnel
