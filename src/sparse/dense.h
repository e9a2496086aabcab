// Dense storage of the module: the square `densem` (column-major, for BLAS) and the packed
// symmetric `dense_symm`, with element access, copies, conversions and printing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

struct densem {
    int32_t n = 0;  // order
    Mat<double> x;  // (1:n, 1:n) element (i, j) of row i, column j, column-major
};

struct dense_symm {
    int32_t n = 0;  // order
    Vec<double>
        x;  // (1:n(n+1)/2) upper triangle packed by rows: row 1 from column 1, row 2 from 2, ...
};

// n-by-n zero matrix; an allocated array of the same order is kept and zeroed. The third
// argument is accepted and ignored.
void INIT_DENSEM(densem& m, int32_t n, std::optional<int32_t> unused = std::nullopt);
void DESTROY_DENSEM(densem& m);
void NULLIFY_DENSEM(densem& m);
void ADD_ELEMENT_DENSEM(double value, int32_t i, int32_t j, densem& m);
void SET_ELEMENT_DENSEM(double value, int32_t i, int32_t j, densem& m);
double GET_ELEMENT_DENSEM(int32_t i, int32_t j, const densem& m);
// Rows 1..n, each one output statement: with `format` the row's n values in that run-time
// format, else 20 values a line in F12.4. `mode` is ignored.
void PRINT_DENSEM(const densem& m, std::optional<std::string_view> mode = std::nullopt,
                  std::optional<std::string_view> format = std::nullopt);

// Packed position of (min(i, j), max(i, j)) in a row-packed upper triangle of order n.
inline int64_t symm_packed_index(int64_t i, int64_t j, int64_t n) {
    const int64_t p = i < j ? i : j;
    const int64_t q = i < j ? j : i;
    return (p - 1) * n - p * (p - 1) / 2 + q;
}
// Packed length n(n+1)/2, formed in 64 bits (orders above 46340 occur).
inline int64_t symm_packed_length(int64_t n) { return n > 0 ? n * (n + 1) / 2 : 0; }

// Order n, every packed value 0; an allocated array of the same order is kept and zeroed.
void INIT_DENSE_SYMM(dense_symm& m, int32_t n);
void DESTROY_DENSE_SYMM(dense_symm& m);
void NULLIFY_DENSE_SYMM(dense_symm& m);
// Element operations of the upper triangle: i > j stops with the upper-triangular warning.
void ADD_ELEMENT_DENSE_SYMM(double value, int32_t i, int32_t j, dense_symm& m);
void SET_ELEMENT_DENSE_SYMM(double value, int32_t i, int32_t j, dense_symm& m);
double GET_ELEMENT_DENSE_SYMM(int32_t i, int32_t j, const dense_symm& m);
// The full symmetric matrix, printed as PRINT_DENSEM prints it.
void PRINT_DENSE_SYMM(const dense_symm& m, std::optional<std::string_view> mode = std::nullopt,
                      std::optional<std::string_view> format = std::nullopt);
// One output statement per column of a 4-byte real array: 20 values a line in F8.2.
void PRINT_REAL4_COLUMNS(const Mat<float>& a);

// Copies and conversions into dense storage; the target is initialised to the source's order.
void COPY_DENSEM(densem& t, const densem& s);
void COPY_DENSE_SYMM(dense_symm& t, const dense_symm& s);
void COPY_DENSE_SYMM_DENSEM(densem& t, const dense_symm& s);
void CONVERT_DENSEM_DENSE_SYMM(dense_symm& t, const densem& s);

}  // namespace quarnel
