// Approximate minimum degree with quasi-dense rows: long rows are held out of the degree lists
// and ordered last or put back later; the core over 4- and 8-byte integers and its front ends.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// The core; arrays as for amd_core4 (element-1 pointers, n entries; workspace iwlen), plus
// dense_count (n): per element, the weight of the dense variables in its pattern.
//   node_total:    the count against which full density is tested (n; all weights are 1)
//   dense_variant: 2, or 1 for the variant that puts quasi-dense rows back with their
//                  classification degree and stops holding rows back afterwards
//   dense_input:   > 0 enters the threshold 10 avg + (maxlen - avg) div 10 + 1 (maxlen the
//                  largest of min(n, dense_input) and every run length; above node_total or
//                  below 2 it becomes node_total); <= 0: only rows adjacent to all others are dense
// A row is dense when its degree plus one reaches the threshold: fully dense when adjacent to
// every remaining row, else quasi-dense. Dense rows wait in a list headed by degree_head(n);
// when only they remain, quasi-dense ones get their exact degree and rejoin the lists under a
// raised threshold, and the fully dense ones are eliminated last as one element.
// Results as for amd_core4. The core stops the run on its internal bookkeeping errors.
void qamd_core4(int32_t node_total, int32_t dense_variant, int32_t dense_input,
                int32_t* dense_count, int32_t n, int32_t iwlen, int32_t* list_start, int32_t& pfree,
                int32_t* list_len, int32_t* workspace, int32_t* super_size, int32_t* elem_count,
                int32_t* prev_link, int32_t& compress_count, int32_t* approx_degree,
                int32_t* degree_head, int32_t* next_link, int32_t* mark);
void qamd_core8(int64_t node_total, int64_t dense_variant, int64_t dense_input,
                int64_t* dense_count, int64_t n, int64_t iwlen, int64_t* list_start, int64_t& pfree,
                int64_t* list_len, int64_t* workspace, int64_t* super_size, int64_t* elem_count,
                int64_t* prev_link, int64_t& compress_count, int64_t* approx_degree,
                int64_t* degree_head, int64_t* next_link, int64_t* mark);

// Front ends, as order_amd4 and amd_order8 (xadj/gia overwritten by the assembly tree), with
// node_total = n, dense_variant = 2, dense_input = 1.
void order_qamd4(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                 Vec<int32_t>& iperm);
void qamd_order8(int32_t n, Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& perm,
                 Vec<int32_t>& iperm);

}  // namespace quarnel
