// The compressed-row matrix `sparse_ija` in its two forms, "IJA4" (4-byte count and row
// pointers) and "IJA8" (8-byte): element access, release, copies, conversions, row sorting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"

namespace quarnel {

template <class P>
constexpr const char* ija_tag() {
    return sizeof(P) == 4 ? "IJA4" : "IJA8";
}

// P = int32_t: the "IJA4" form; P = int64_t: the "IJA8" form.
template <class P>
struct sparse_ija_form {
    int32_t n = 0;                   // rows; the order of a square matrix
    int32_t ncols = 0;               // columns of a rectangular block, 0 for a square matrix
    P nel = 0;                       // stored elements, ia(n+1) - 1
    bool sorted = false;             // columns ascend within every row (set only by the row sort)
    bool inverted = false;           // values replaced by the sparse inverse on the same structure
    Vec<P> ia;                       // (1:n+1) row starts, 1-based: row i is ia(i) .. ia(i+1)-1
    Vec<int32_t> ja;                 // (1:nel) column index of each element, 1-based
    Vec<double> a;                   // (1:nel) value of each element
    std::string tag = ija_tag<P>();  // "IJA4" or "IJA8"

    bool allocated() const { return !ia.empty(); }
};

using sparse_ija = sparse_ija_form<int32_t>;
using sparse_ija8 = sparse_ija_form<int64_t>;

// Header to zero, tag to the form's, arrays released (DESTROY always, RELEASE only when the
// record holds arrays).
void DESTROY_IJA(sparse_ija& m);
void DESTROY_IJA8(sparse_ija8& m);
void RELEASE_IJA(sparse_ija& m);
void RELEASE_IJA8(sparse_ija8& m);
// Empty state of a new record (`sorted` is left as it is).
void NULLIFY_SPARSE_IJA(sparse_ija& m);
void NULLIFY_SPARSE_IJA8(sparse_ija8& m);
// Element (i, j) as stored (first match in row i), 0 when not stored.
double GET_ELEMENT_IJA(int32_t i, int32_t j, const sparse_ija& m);
double GET_ELEMENT_IJA8(int32_t i, int32_t j, const sparse_ija8& m);
// With mode "int...": one line per stored element (2I8, F12.4); otherwise the mirrored upper
// triangle in the dense layout of PRINT_DENSEM, with the optional format.
void PRINT_IJA(const sparse_ija& m, std::optional<std::string_view> mode = std::nullopt,
               std::optional<std::string_view> format = std::nullopt);
void PRINT_IJA8(const sparse_ija8& m, std::optional<std::string_view> mode = std::nullopt,
                std::optional<std::string_view> format = std::nullopt);

// Upper-stored hash matrix to compressed rows: every row starts with its diagonal (0 when not
// stored), then its off-diagonal elements in slot order. With `full` = 1 the lower triangle is
// produced too (the general forms). Full-stored sources are refused.
// cost: two passes over the slots and one over the rows; workspace: n counts.
void CONVERT_HASH_IJA(sparse_ija& target, const sparse_hashm& source);
void CONVERT_HASH_IJA8(sparse_ija8& target, const sparse_hashm& source);
void CONVERT_HASH_IJA_GENERAL(sparse_ija& target, const sparse_hashm& source,
                              std::optional<int32_t> full = std::nullopt);
void CONVERT_HASH_IJA_GENERAL8(sparse_ija8& target, const sparse_hashm& source,
                               std::optional<int32_t> full = std::nullopt);
// Rows ifst..ilst and columns jfst..jlst, renumbered from 1: a diagonal block in upper storage
// with its diagonal first, or a rectangular block (`ncols` set) without diagonal positions.
void CONVERT_HASH_IJA_BLOCK(sparse_ija& target, const sparse_hashm& source, int32_t ifst,
                            int32_t ilst, int32_t jfst, int32_t jlst,
                            std::optional<std::string_view> label = std::nullopt);
// Upper triangle of a dense matrix: the diagonal (also 0) and the nonzero elements right of it.
void CONVERT_DENSEM_IJA(sparse_ija& target, const densem& source);
void CONVERT_DENSEM_IJA8(sparse_ija8& target, const densem& source);
// Between the forms; narrowing refuses more than 2147483647 elements.
void CONVERT_IJA_IJA8(sparse_ija8& target, const sparse_ija& source);
void CONVERT_IJA8_IJA(sparse_ija& target, const sparse_ija8& source);
void COPY_IJA(sparse_ija& target, const sparse_ija& source);
void COPY_IJA8(sparse_ija8& target, const sparse_ija8& source);
// Column indices ascending within every row, values moved along; then `sorted` = true.
void SORT_IJA(sparse_ija& m);
void SORT_IJA8(sparse_ija8& m);

// Compressed rows back into other storage.
void CONVERT_IJA_HASH(sparse_hashm& target, const sparse_ija& source);
void CONVERT_IJA8_HASH(sparse_hashm& target, const sparse_ija8& source);
void CONVERT_IJA_DENSEM(densem& target, const sparse_ija& source);
void CONVERT_IJA8_DENSEM(densem& target, const sparse_ija8& source);

}  // namespace quarnel
