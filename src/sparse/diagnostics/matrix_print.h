// Matrix printing on the console: a symmetric compressed-row matrix as a full table, a dense
// array, a vector, and the pattern of compressed rows as characters; all optionally permuted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Position i shows row and column p(i) of the matrix (p absent: i); the title, without trailing
// blanks, is the first line; nothing more for n < 1. Numbers use "(100" + descriptor + ")" cut
// to 32 characters, "(100F10.5)" without a descriptor; a descriptor the format interpreter
// cannot use for reals stops with its message. Element (i, j) of compressed rows is the first
// entry of row min(p(i), p(j)) with column max(p(i), p(j)) (the upper triangle; 0 when absent).
// cost: n^2 row searches for the tables and patterns.

void kelpo_print_ija4_full(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                           const Vec<double>& a, const Vec<int32_t>* p = nullptr,
                           std::optional<std::string_view> title = std::nullopt,
                           std::optional<std::string_view> descriptor = std::nullopt);
void kelpo_print_ija8_full(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                           const Vec<double>& a, const Vec<int32_t>* p = nullptr,
                           std::optional<std::string_view> title = std::nullopt,
                           std::optional<std::string_view> descriptor = std::nullopt);
// Row i: A(p(i), p(1..n)) of the leading n x n block.
void kelpo_print_dense(int32_t n, MatRef<const double> A, const Vec<int32_t>* p = nullptr,
                       std::optional<std::string_view> title = std::nullopt,
                       std::optional<std::string_view> descriptor = std::nullopt);
// v(p(1)), ..., v(p(n)), one value per line.
void kelpo_print_vector(int32_t n, const Vec<double>& v, const Vec<int32_t>* p = nullptr,
                        std::optional<std::string_view> title = std::nullopt,
                        std::optional<std::string_view> descriptor = std::nullopt);

// Patterns: one character per place, right-aligned in `width` columns (1..9, else 2): "." none
// stored, "o" stored and not zero (or no values given), "z" stored zero.
void kelpo_print_ija4_pattern_perm(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                   const Vec<double>& a, const Vec<int32_t>& p,
                                   std::optional<std::string_view> title = std::nullopt,
                                   std::optional<int32_t> width = std::nullopt);
void kelpo_print_ija8_pattern_perm(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                   const Vec<double>& a, const Vec<int32_t>& p,
                                   std::optional<std::string_view> title = std::nullopt,
                                   std::optional<int32_t> width = std::nullopt);
void kelpo_print_ija4_pattern(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>* a = nullptr, const Vec<int32_t>* p = nullptr,
                              std::optional<std::string_view> title = std::nullopt,
                              std::optional<int32_t> width = std::nullopt);
void kelpo_print_ija8_pattern(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>* a = nullptr, const Vec<int32_t>* p = nullptr,
                              std::optional<std::string_view> title = std::nullopt,
                              std::optional<int32_t> width = std::nullopt);

}  // namespace quarnel
