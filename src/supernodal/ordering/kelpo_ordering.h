// The ordering step of the supernodal solver: structure check, full graph, the selected
// fill-reducing method, post-ordering along the elimination tree, check, and the solver state.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Ordering codes (kelpo_int_params slot 13).
namespace ordering_code {
constexpr int32_t metis = 0;
constexpr int32_t amd = 1;
constexpr int32_t qamd = 2;
constexpr int32_t amf = 3;
constexpr int32_t mmd = 4;
constexpr int32_t amdpre = 5;
constexpr int32_t natural = 8;
constexpr int32_t user = 9;
constexpr int32_t amdpre0 = 11;
}  // namespace ordering_code

// Orders the pattern ia(1 .. n+1), ja (the stored triangle of a symmetric matrix, 4-byte row
// pointers) by `code` and leaves perm(k) = equation at position k and iperm(i) = position of
// equation i in the solver's factor record; on success the state becomes 10 and slots 41, 42,
// 48, 56 of the integer table and 51, 52 of the real table are written.
//   perm_arg:  in for code 9 (the user's permutation; identity when absent), out on success
//   iperm_arg: out on success
//   message_level: progress lines when |level| >= 3
// status: 0; 4 n < 1; 3 state above 10; 91 bad structure; 1 no memory (also when perm/iperm
// still exist); 92 the graph too large for the method; 6 unknown code or a result that is not a
// permutation (also a user permutation with an entry outside 1..n); 70 METIS reported an error.
// The methods by code: 0 METIS, 1 AMD, 2 quasi-dense AMD, 3 minimum fill,
// 4 multiple minimum degree, 5 AMD after dense-row reduction, 8 natural, 9 user, 11 AMDpre0
// (ends the run). Every graph is freed of repeated neighbours before a method sees it. Unless
// the code is 8 or 9, the result is post-ordered along its elimination tree when slot 23 > 0.
void kelpo_ordering(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t code,
                    int32_t& status, Vec<int32_t>* perm_arg = nullptr,
                    Vec<int32_t>* iperm_arg = nullptr, int32_t message_level = 0);

// The same for 8-byte row pointers: codes 1, 2, 3 (always on an 8-byte graph), 8 and 9; every
// other code ends with status 6. Reads no table slot besides the state and slot 23.
void kelpo_ordering_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t code,
                        int32_t& status, Vec<int32_t>* perm_arg = nullptr,
                        Vec<int32_t>* iperm_arg = nullptr, int32_t message_level = 0);

}  // namespace quarnel
