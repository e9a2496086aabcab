// Relationship-matrix files for the packed symmetric and hash storages: the two writers, the
// two readers of the five-column element files, and the hash matrix back to genotype order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sparse/dense.h"
#include "sparse/hashm.h"

namespace quarnel {

// Element files hold (i, j, genId(i), genId(j), value): text lines (4i10,f20.12) or binary
// records of four 4-byte integers and one 8-byte real; i, j are genotype indices. The whole file
// name is used. Refused arguments stop before the file is opened.

// `printGmA22_densem_2`: mode "int...": the upper triangle with the diagonal, row by row; no mode
// (text only; binary stops with "wrong option lbin and matrix not allowed"): the full symmetric
// matrix, a row per line (a new line after 10000 values), each value f12.4 and a blank; any
// other mode writes an empty file. No name: "error in printGmA22_densem".
// cost: n(n+1)/2 entries. workspace: one text block.
void printGmA22_densem_2(const dense_symm& m, std::string_view fname,
                         std::optional<std::string> mode = {}, std::optional<bool> binary = {});

// `printGmA22_densem_3`: the hash matrix keyed by pedigree numbers. "int...": one entry per
// occupied slot in slot order (both genotype indices, then the two keys); no mode: the matrix in
// genotype order as text, a row per line. A key whose animal is not genotyped stops naming it.
// cost: one pass over the slots. workspace: a dense copy without a mode.
void printGmA22_densem_3(const sparse_hashm& m, std::string_view fname,
                         std::optional<std::string> mode = {}, std::optional<bool> binary = {});

// `hashm_genotyped_to_densem`: result (order n_genotyped) (r, c) += value for every occupied slot,
// r and c the genotype indices (column 4 of pedigree_array) of its keys, mirrored under upper
// storage. A key outside the pedigree or of an animal that is not genotyped stops naming it. cost:
// one pass over the slots. workspace: none.
void hashm_genotyped_to_densem(const sparse_hashm& m, densem& result);

// `READGmA22_DENSEM_2`: a packed matrix of order n_genotyped from an element file; entries with
// j < i are checked and counted but not stored. Prints "<count> elements read from: <name>".
// Indices outside 1..n_genotyped, and identifiers that are not genId's, stop naming the entry.
// cost: one pass over the file. workspace: none.
void READGmA22_DENSEM_2(dense_symm& result, std::string_view fname,
                        std::optional<bool> binary = {});

// `READGmA22_DENSEM_HASH`: the same entries into an upper-stored hash matrix of order
// pedigree_key_order() at (genId(i), genId(j)) as given (upper storage keeps genId(i) <= genId(j)).
void READGmA22_DENSEM_HASH(sparse_hashm& result, std::string_view fname,
                           std::optional<bool> binary = {});

}  // namespace quarnel
