// The M matrix of the second method of the diagonal of H: M = A22i (G - A22) A22i over the
// genotyped animals, computed from GmA22 and A22i or read from its file.
#pragma once

#include "base/array.h"
#include "sparse/dense.h"

namespace quarnel {

// `dense_matrix_product`: C := A B (A p x q, B q x r; C sized p x r here); an operand with
// columns apart is copied to contiguous storage first. cost: 2 p q r. workspace: the copies.
void dense_matrix_product(Mat<double>& C, MatRef<const double> A, MatRef<const double> B);

// `create_m_matrix`: by the M_mat descriptor. make: M = A22i (GmA22 A22i) in two products, GmA22
// released after, saved when asked (new format: the storage word with tag "MMATMatrix"; else
// "internal"); GmA22 or A22i missing stops ("GmA22 and/or A22i not allocated. Review your
// options to make it."). read (also after a make): M from the descriptor's file.
// cost: 4 n^3 flops. workspace: one n x n product besides M.
void create_m_matrix();

// With methodDiagH 2, the diagonal of the final G into diag_g_for_h (before G is released).
void keep_diag_g_for_h(const densem& G);
// The set-up's step after the final outputs: with methodDiagH 2, M by create_m_matrix; with the
// T descriptor's make flag, T built by CREATET or read (dense record file under new_format, else
// triplets), and saved when asked.
void setup_m_and_t();
}  // namespace quarnel
