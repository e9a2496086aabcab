// The packed genotype file: the 2-bit codes of one animal after another, four genotypes a byte,
// no header; read into and written from pack32/pack64 matrices with one column per animal.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// For n markers a record is L = (n-1)/4+1 bytes: the little-endian bytes of the column's words
// cut after L bytes (so pack32 and pack64 files are the same bytes); the file holds A records.
//
// Read: A = file size / L columns, each into rows 1..(n-1)/K+1 of its column (the bytes of the
// last word past the record are 0; other rows and columns untouched). status: 0 read; -1 the
// size is not a multiple of L (a missing file has size -1); -2 fewer than (n-1)/K+1 rows or
// fewer columns than records; 1 no free unit; 2 the file could not be opened; 3 a read failed
// after the size check (the columns not reached keep what they held).
// Write: every column of the matrix into a new file (an existing one is replaced). status: 0;
// -2 too few rows; 1 no free unit; 2 the file could not be opened.
// cost: one pass.  workspace: none.
void packed_genotype_file_read32(std::string_view name, int32_t n, MatRef<int32_t> matrix,
                                 int32_t& status);
void packed_genotype_file_write32(std::string_view name, int32_t n, MatRef<int32_t> matrix,
                                  int32_t& status);
void packed_genotype_file_read64(std::string_view name, int32_t n, MatRef<int64_t> matrix,
                                 int32_t& status);
void packed_genotype_file_write64(std::string_view name, int32_t n, MatRef<int64_t> matrix,
                                  int32_t& status);

}  // namespace quarnel
