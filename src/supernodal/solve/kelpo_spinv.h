// The sparse inversion step: checks, work sizes and statistics lines, the inverse multifrontal
// sweep over the solver's factor, and the copy of the inverse onto the caller's pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quarnel {

// a(k) := element (i, ja(k)) of A^-1 for every stored element of the caller's compressed-row
// matrix (n, ia, ja), from the LDL' factor at state 30; the factor is overwritten by the
// inverse on its pattern and the state becomes 40. Lines at |level| >= 3.
// status: 0; 3 not at state 30; 4 n or the entry count differs from the factorized matrix, or
// a holds fewer values;
// 11 not an LDL factor; 91 ia/ja malformed (checked before the factor is touched; state stays
// 30); 8 no work storage (state stays 30); 9 a root block could not be inverted (state 40);
// 5 an element of the caller's pattern is not in the factor's (a partly written, state 40).
void kelpo_spinv(int32_t n, std::span<const int32_t> ia, std::span<const int32_t> ja,
                 std::span<double> a, int32_t& status, std::optional<int32_t> level = std::nullopt);
// The same for 8-byte row pointers.
void kelpo_spinv_ia8(int32_t n, std::span<const int64_t> ia, std::span<const int32_t> ja,
                     std::span<double> a, int32_t& status,
                     std::optional<int32_t> level = std::nullopt);

}  // namespace quarnel
