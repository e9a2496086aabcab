// Assembly helpers beside the multifrontal sweep: relative-index searches, assembly keys,
// packed copies of updates, the extend-add family with its sorted form, update scatter, shapes.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/multifrontal_internal.h"

namespace quarnel {

// All arrays are 0-based pointers to the 1-based arrays of the callers (first element first);
// index values stay 1-based. Packed lower triangle of order n: column c holds rows c .. n, entry
// (r, c) at (c-1)(2n-c)/2 + r. Panel layout of np panels of P: panel_offset.

// rel(i) = j with prows(j) = rows(i), searched from j = 1; a row missing stops the program
// ("set_relative_indices() ..."). m < 1 returns at once.
void set_relative_indices(int32_t n, const int32_t* rows, int32_t m, const int32_t* prows,
                          int32_t* rel);
// Rows f .. f+nc-1 map to row - f + 1, the others to nc + j for prows(j), searched from 1; a row
// in neither stops the program when m >= 1 (with m < 1 it gets nothing).
void set_relative_indices1(int32_t n, const int32_t* rows, int32_t f, int32_t nc, int32_t m,
                           const int32_t* prows, int32_t* rel);

// Keys of the m(m+1)/2 entries of a packed update, in packed order: column start of V(i) in
// a packed triangle of order nf plus the row V(j) (mf_packed_keys), or the packed position of
// (V(j), V(i)), negated inside the leading a x a pivot block (mf_signed_packed_keys).
void mf_packed_keys(int32_t m, int32_t nf, const int32_t* V, int32_t* K);
void mf_signed_packed_keys(int32_t m, int32_t nf, int32_t a, const int32_t* V, int32_t* K);
// IJ (2 x n(n+1)/2, column-major): the (row, column) pairs of the lower triangle of order p + q
// by columns.
void mf_list_lower_pairs(int32_t p, int32_t q, int32_t* IJ);

// Copies into D, a packed lower triangle of order l (of order n for mf_full_to_packed), for
// columns j = f .. l (all n columns), from: a full matrix (entries zeroed), columns stored from
// their diagonal at St(j) (zeroed), an l x l matrix, the same through the COPY routine, a panel
// layout, columns at St(j) through COPY. Nothing when l < f or n < 1.
void mf_full_to_packed(int32_t n, double* A, double* D);
void mf_columns_to_packed(int32_t f, int32_t l, double* A, const int32_t* St, double* D);
void mf_trailing_to_packed(int32_t f, int32_t l, const double* A, double* D);
void mf_copy_columns_to_packed(int32_t f, int32_t l, const double* A, double* D,
                               const kelpo_routines& r);
void mf_panel_to_packed(int32_t f, int32_t l, int32_t np, int32_t P, const double* A, double* D);
void mf_copy_selected_to_packed(int32_t f, int32_t l, const double* A, const int32_t* St, double* D,
                                const kelpo_routines& r);

// Extend-add of an order-m update S with ascending relative indices R into the front
// F11 (a x a), F21 (b x a), F22 (b x b) of order a + b; each source entry is set to 0 once added.
// The members differ in how S and F22 are held (see each); all give the base member's blocks.
void mf_extend_add(int32_t a, int32_t b, double* F11, double* F21, double* F22, int32_t m,
                   const int32_t* R, double* S);  // S packed
void mf_extend_add_split(int32_t a, int32_t b, double* F11, double* F21, double* F22, int32_t m,
                         const int32_t* R, double* S);  // blocks by ranges of R
// F22 column c stored from its diagonal at F22(Pos(c)); split by ranges / tested per entry.
void mf_extend_add_split_diagpos(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                                 const int32_t* Pos, int32_t m, const int32_t* R, double* S);
void mf_extend_add_f22_diagpos(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                               const int32_t* Pos, int32_t m, const int32_t* R, double* S);
void mf_extend_add_f22_panel(int32_t a, int32_t b, int32_t np, int32_t P, double* F11, double* F21,
                             double* F22, int32_t m, const int32_t* R, double* S);
void mf_extend_add_src_full(int32_t a, int32_t b, double* F11, double* F21, double* F22, int32_t m,
                            const int32_t* R, double* S);
void mf_extend_add_src_panel(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                             int32_t np, int32_t P, int32_t m, const int32_t* R, double* S);
void mf_extend_add_src_starts(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                              int32_t m, const int32_t* R, double* S, const int32_t* St);
void mf_extend_add_panel_panel(int32_t a, int32_t b, int32_t np, int32_t P, double* F11,
                               double* F21, double* F22, int32_t m, const int32_t* R, double* S);
// The stacked updates whose parent is `owner`, from the top down (records 0 .. top, 1-based
// positions into the index and value stacks); top becomes the first record of another parent.
void mf_pop_front(int32_t a, int32_t b, int64_t& top, const mf_record* records,
                  const int32_t* istack, double* vstack, int64_t owner, double* F11, double* F21,
                  double* F22);

// One target T: entry (j, i) of S to T's entry (R(j), R(i)).
void mf_add_packed_to_panel(int32_t np, int32_t P, double* T, int32_t m, const int32_t* R,
                            double* S);
void mf_add_full_to_panel(int32_t np, int32_t P, double* T, int32_t m, const int32_t* R, double* S);
void mf_add_panel_to_panel(int32_t npT, int32_t PT, double* T, int32_t m, int32_t npS, int32_t PS,
                           const int32_t* R, double* S);
void mf_add_packed_to_diagpos(double* T, const int32_t* E, int32_t m, const int32_t* R, double* S);
void mf_add_starts_to_diagpos(double* T, const int32_t* E, int32_t m, const int32_t* R, double* S,
                              const int32_t* St);
void mf_pop_to_panel(int64_t& top, const mf_record* records, const int32_t* istack, double* vstack,
                     int64_t owner, int32_t np, int32_t P, double* T);

// The sorted assembly: keys(1 .. n) ascending with their values (quicksort with an explicit
// stack, insertion below 21 entries; not stable); runs of equal signed keys summed into the
// front entry whose packed position (order a + b) is the key's absolute value; a key naming no
// lower-triangle entry ends the assembly. mf_pop_sorted sorts and sums every stacked update of
// `owner` at once (keys beside the values, mf_signed_packed_keys).
void sort_keys_with_values(int64_t n, int32_t* keys, double* values);
void mf_sum_sorted_pairs(int32_t a, int32_t b, double* F11, double* F21, double* F22, int64_t n,
                         const int32_t* keys, const double* values);
void mf_pop_sorted(int32_t a, int32_t b, int64_t& top, const mf_record* records, double* values,
                   int32_t* keys, int64_t owner, double* F11, double* F21, double* F22);

// Scatter of an order-e update U (full, leading dimension e, or packed with column starts ua)
// into an ancestor through rel (1 .. q its columns, q + 1 .. q + r its rows below): single with
// pointers, into the packed triangle T1 with column pointers cp1; otherwise T1 (q x q), T2
// (r x q) and T3 (r x r full, or packed with column pointers cp3). U's lower triangle ends 0.
void assemble_update_matrix(bool single, bool pointers, bool packed_lower_right, bool packed_source,
                            int32_t q, int32_t r, double* T1, double* T2, double* T3,
                            const int32_t* cp1, const int32_t* cp3, int32_t e, double* U,
                            const int32_t* rel, const int32_t* ua);

struct supernode_shape {
    int32_t ncol = 0;
    int32_t nrow = 0;
};
// shapes(s) = (bound4(s+1) - bound4(s), bound8(s+1) - bound8(s)) for s = 1 .. ns.
void set_supernode_shapes(int32_t ns, const Vec<int32_t>& bound4, const Vec<int64_t>& bound8,
                          Vec<struct supernode_shape>& shapes);

}  // namespace quarnel
