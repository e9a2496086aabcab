// The genomic module's own A22-inverse components (built from its working pedigree, read from
// the A22icomponents file, or taken from a metafounder record) and the builders that fill them.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"
#include "sparse/ija.h"

namespace quarnel {

struct a22i_module_state {
    sparse_ija Ai11f;             // exported factor of Ai11
    sparse_ija Ai21;              // (ng x nn) genotyped rows, non-genotyped columns
    sparse_ija Ai22;              // (ng) upper triangle
    Vec<int32_t> iperm;           // (1:nn) factor position of each non-genotyped animal
    Vec<double> A22iD;            // (1:ng) diagonal of A22^-1
    int32_t n_non_genotyped = 0;  // non-genotyped animals the components stand for
};
a22i_module_state& a22i_module();
void reset_a22i_module();

// `number_genotyped_first`: numbering(genid(k)) = k, then ng+1, ng+2, ... to the other animals
// in increasing number.
void number_genotyped_first(const Vec<int32_t>& genid, int32_t n, int32_t ng,
                            Vec<int32_t>& numbering);

// `print_ija_dense`: rows x cols of a compressed-row matrix, one line per row, F12.5, at most
// 100 a line; an element not stored in its row prints 0.
void print_ija_dense(const sparse_ija& A, int32_t rows, int32_t cols);

// `create_a22i_components`: the components from the genomic pedigree by the A22 method (1, 2
// whole pedigree; 3 reduced; 4 reduced by force); parents outside 1..n and group codes count as
// unknown; all animals genotyped gets one dummy non-genotyped animal; Ai21 and Ai22 sorted; the
// diagonal by whichA22iDiag when A22iD is given; Ai11 left empty. A second build replaces the
// first. cost: O(n) hash additions, one factorisation of Ai11, the diagonal method.
void create_a22i_components(int32_t which_a22, sparse_ija& Ai11, sparse_ija& Ai22, sparse_ija& Ai21,
                            Vec<double>* A22iD = nullptr);

// `compute_a22i_diag_preconditioner`: the components from a sub-pedigree with metafounders
// (mf, default true) or A22star groups, through an a22ic record, into Ai11 and the module; the
// sampled diagonal into A22iD when given.
void compute_a22i_diag_preconditioner(const sub_pedigree& subp, const Mat<double>& gammainv,
                                      sparse_ija& Ai11, Vec<double>* A22iD = nullptr,
                                      std::optional<bool> mf = {});

// `a22i_element_module`: element (j, i) of A22^-1 from the module's components.
double a22i_element_module(int32_t i, int32_t j);

}  // namespace quarnel
