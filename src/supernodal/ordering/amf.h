// Approximate minimum fill ordering: the quotient-graph elimination of minimum degree with the
// pivot chosen by an approximate fill score; the core over 4- and 8-byte integers, front ends.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// The core; arrays as for amd_core4 (element-1 pointers, n entries; workspace iwlen), except:
//   score_limit: the highest score bucket, 2n
//   fill_score (n): a variable's score (the bucket key); an element's fill term within a step.
//                   Held in 8 bytes by both cores so that large fill terms do not wrap.
//   score_head:  points at bucket 0 of score_limit + 2 buckets (0 .. score_limit + 1)
// A score s goes to bucket s when s <= n, else to min(2n, n + (s - n) div max(1, n div 8)).
// Pivot: the front of the lowest non-empty bucket; in a bucket above n, the smallest score (the
// one nearest the front among equals). Scores: the fill estimate over (size + 1), rounded half
// away from zero, at least 1; a quotient past the width's limit (2147483646 for the 4-byte core,
// 2^63 for the 8-byte core) is divided by n, and clamped to 2147483646 or 2^63 - 2 when still
// past it. The two cores agree until a score passes 2^31.
// Results as for amd_core4. An empty bucket set while variables remain stops the run
// (" AMF internal error"). Every node starts as a single variable.
void amf_core4(int32_t n, int32_t score_limit, int32_t iwlen, int32_t* list_start, int32_t& pfree,
               int32_t* list_len, int32_t* workspace, int32_t* super_size, int32_t* elem_count,
               int32_t* prev_link, int32_t& compress_count, int32_t* approx_degree,
               int64_t* fill_score, int32_t* next_link, int32_t* mark, int32_t* score_head);
void amf_core8(int64_t n, int64_t score_limit, int64_t iwlen, int64_t* list_start, int64_t& pfree,
               int64_t* list_len, int64_t* workspace, int64_t* super_size, int64_t* elem_count,
               int64_t* prev_link, int64_t& compress_count, int64_t* approx_degree,
               int64_t* fill_score, int64_t* next_link, int64_t* mark, int64_t* score_head);

// The score of a fill estimate f (already divided by size + 1) in the 4- and 8-byte cores, and
// the bucket of a score s among score_limit + 1 buckets.
int64_t amf_score4(double f, int32_t n);
int64_t amf_score8(double f, int64_t n);
int64_t amf_bucket(int64_t s, int64_t n, int64_t score_limit);

// Front ends, as order_amd4 and amd_order8 (xadj/gia overwritten by the assembly tree).
void order_amf4(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                Vec<int32_t>& iperm);
void amf_order8(int32_t n, Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& perm,
                Vec<int32_t>& iperm);

}  // namespace quarnel
