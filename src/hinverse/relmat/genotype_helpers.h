// Genotype and scaling helpers of the toolkit: a genotype file read into 32-bit packed words,
// allele frequencies and per-animal scale factors from packed words, the tuning coefficients of
// G, and blank-separated fields of a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Packed words: one column per animal of (n_markers - 1) / 16 + 1 words, 16 markers a word, low
// bits first (00 missing, 01 two copies, 10 none, 11 one).

// Reads a PLINK .bed or a text genotype file (one line per animal: identifier, then one code per
// marker) into `genotypes`, animal i to column i or columns(i). status: 0 read; -1 neither kind;
// 1 a text file whose marker count differs from n_markers or whose codes are wider than one
// character; 2 / 11 the text / .bed reader failed. Prints nothing.
void read_genotype_file_packed32(std::string_view file_name, int32_t n_markers, int32_t n_animals,
                                 MatRef<int32_t> genotypes, int32_t& status,
                                 const Vec<int32_t>* columns = nullptr);

// frequency(i) := (sum of called genotypes at i) * 0.5 / (called count at i), NaN for a marker
// nobody is called at. status: 0; -1 no storage; else the counting kernel's status.
// cost: one pass over the words. workspace: two arrays of n_markers integers.
void allele_frequencies_packed32(int32_t n_markers, MatRef<const int32_t> genotypes,
                                 Vec<double>& frequencies, int32_t& status);

// sum2pq := sum over markers of 2 p (1 - p); factor(j) := sqrt(sum2pq / d_j), d_j the sum of
// 2 p (1 - p) over the markers called for animal j (at least 1e-8); mean_denominator the mean
// of the d_j. status: 0; -1 no storage. cost: one pass over the words. workspace: n_animals reals.
void genotype_scale_factors_packed32(int32_t n_markers, int32_t n_animals,
                                     MatRef<const int32_t> genotypes,
                                     const Vec<double>& frequencies, double& sum2pq,
                                     Vec<double>& factors, int32_t& status,
                                     double* mean_denominator = nullptr);

// a and b of the tuned matrix a + b G from the mean diagonal and off-diagonal elements of G and
// of A22 over n animals: method 1 maps G's means to 1 and 0, method 2 to A22's, methods 3 and 4
// shift G's overall mean to A22's; any other method gives a = 0, b = 1.
void tune_g_coefficients(int32_t method, int32_t n, double g_diag, double g_offdiag,
                         double a22_diag, double a22_offdiag, double& a, double& b);

// count := the blank-separated fields of `line` (a delimiter character, when given, counts as a
// blank; a tab belongs to a field), at most fields.size(), stored in fields(1..count) cut or
// blank-padded to `width`; later elements keep their content.
void split_fields(std::string_view line, int32_t& count, Vec<std::string>& fields,
                  std::optional<char> delimiter = std::nullopt, std::size_t width = 128);

}  // namespace quarnel
