// Matrix text files: a compressed-row matrix followed by a vector of n values in free form
// (header "n nnz x", n+1 row pointers, nnz pairs "ja a", n values, each read on a new line).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"
#include "base/free_unit.h"

namespace quarnel {

// Reads the header. status 0; -1 no free unit in 10..1000; -2 the file cannot be connected or
// its header read (n = nnz = 0 then).   cost: one read.
void kelpo_read_ija_text_size(std::string_view file_name, int32_t& n, int32_t& nnz,
                              int32_t& status);
// Reads the whole file into the caller's arrays (ia n+1, ja and a nnz, b n). status 0 (done = 1
// when given); -1 no free unit; -2 not connected; -3 header; -4 a pointer, pair or vector value
// (what was read before stays); -5 the header's sizes do not fit the arrays passed (nothing is
// stored). Rest of each line after the values a read needs is skipped.   cost: one pass.
void kelpo_read_ija_text(std::string_view file_name, Vec<int32_t>& ia, Vec<int32_t>& ja,
                         Vec<double>& a, int32_t* done, Vec<double>& b, int32_t& status);

}  // namespace quarnel
