// The APY inverse kernels on the three blocks: in one pass with the whole P, block-wise with a
// slice of P, and the switched-off Cholesky entry; the module's console printers and dot product.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Prints an n x m matrix row by row with a run-time format (default "(100ES12.4)"), after the
// title when one is given. n = 0 prints only the title; m = 0 prints empty lines.
void print_apy_matrix(int32_t n, int32_t m, const double* a,
                      std::optional<std::string_view> title = std::nullopt,
                      std::optional<std::string_view> format = std::nullopt);
// Prints a vector one value per line, or all in one write when as_row is true.
void print_apy_vector(int32_t n, const double* v,
                      std::optional<std::string_view> title = std::nullopt,
                      std::optional<std::string_view> format = std::nullopt,
                      std::optional<bool> as_row = std::nullopt);

// sum of x(i) y(i) over contiguous vectors: the first mod(n, 5) products one by one, then
// groups of five, each group summed before it is added. The increments are not read.
double apy_ddot(int32_t n, const double* x, int32_t incx, const double* y, int32_t incy);

// Counters of the zero or negative Mendelian sampling terms of one kernel run.
struct apy_term_counts {
    int32_t count = 0;      // terms s <= 0
    double positive = 0.0;  // sum of the positive terms
    double negative = 0.0;  // sum of the others, as computed
};
// w = 1/s (0 for s = 0) for the term s of `column` (1-based within its block) of non-core
// animal `animal`, counting it. s <= 0: method 0 stops, method 1 takes `value` instead, any
// other keeps s. A negative w stops rather than take its square root.
double apy_inverse_term(double s, int32_t column, int32_t animal, int32_t method, double value,
                        apy_term_counts& counts);
// The count and averages of the zero or negative terms, when there were any.
void print_apy_term_summary(const apy_term_counts& c, int32_t ny, double value);
// The APY G-inverse in place of the blocks of G (block order, core first), with
// P = inv(Gpp) Gpy, s_j = gyy(j) - Gpy(:,j)' P(:,j), w_j = 1/s_j:
//   Gpp (lower triangle) := inv(Gpp) + P diag(w) P';  Gpy := -P diag(w);  gyy := w.
// The strict upper triangle of Gpp ends holding inv(Gpp). inverse_copy, when given (np x np),
// receives inv(Gpp) in both triangles. s_j <= 0 stops.
// cost: np^3 + 3 np^2 ny flops; workspace: P, np x ny.
void apy_inverse_kernel(int32_t np, int32_t ny, Mat<double>& Gpp, Mat<double>& Gpy,
                        Vec<double>& gyy, std::optional<int32_t> print_level = std::nullopt,
                        Mat<double>* inverse_copy = nullptr);

// The same blocks, walking the non-core columns in blocks of `block` columns (below 1: 4096) and
// parking sqrt(w_j) P(:,j) in Gpy. method 0 (default) stops on s_j <= 0; method 1 replaces s_j by
// `value` (default 1.0) and reports the count and averages. A negative w_j (negative value, or a
// negative s_j kept by another method) stops rather than take its square root.
// cost: np^3 + 3 np^2 ny flops; workspace: P, np x min(block, ny).
void apy_inverse_kernel_v1(int32_t np, int32_t ny, Mat<double>& Gpp, Mat<double>& Gpy,
                           Vec<double>& gyy, int32_t block,
                           std::optional<int32_t> print_level = std::nullopt,
                           std::optional<int32_t> method = std::nullopt,
                           std::optional<double> value = std::nullopt,
                           Mat<double>* inverse_copy = nullptr);

// The Cholesky entry of the APY G, switched off: prints its notice and ends the run (status 1,
// since the run ends without a result). Nothing is read or changed.
[[noreturn]] void apy_cholesky_kernel(int32_t np, int32_t ny, const Mat<double>& Gpp,
                                      const Mat<double>& Gpy, const Vec<double>& gyy,
                                      std::optional<int32_t> print_level = std::nullopt);

}  // namespace quarnel
