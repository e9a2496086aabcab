// The A22-inverse components record `a22ic` (blocks of the partitioned pedigree inverse, the
// factor of Ai11 with its permutation, the diagonal, omega) and the driver that fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"
#include "sparse/ija.h"

namespace quarnel {

// A22^-1 = Ai22 - Ai21 Ai11^-1 Ai21', never formed. Partition index: 1..ngen the genotyped
// animals in list order, then the other animals of the sub-pedigree, then the groups; block-1
// member with partition index k is row k - ngen of Ai11, column k - ngen of Ai21.
struct a22ic {
    int32_t ngen = 0;         // genotyped animals: rows of Ai22 and Ai21, entries of A22iD
    int32_t nnongen = 0;      // non-genotyped animals of the sub-pedigree
    int32_t ngroups = 0;      // groups or metafounders in block 1 (0 with remove_upg)
    bool mf = false;          // filled with metafounders
    double omega = 1.0;       // factor already applied to the A22-inverse the record stands for
    sparse_ija Ai11f;         // exported L D L' factor of Ai11, in the factor's elimination order
    sparse_ija Ai11;          // (nnongen + ngroups) block 1 of A^-1, upper, diagonal stored
    sparse_ija Ai22;          // (ngen) block 2 of A^-1, upper, diagonal stored
    sparse_ija Ai21;          // (ngen x nnongen + ngroups) general storage, columns sorted
    Vec<int32_t> iperm;       // (1:nnongen + ngroups) position of row i of Ai11 in the factor
    Vec<double> A22iD;        // (1:ngen) diagonal of A22^-1; empty until computed
    double logdetAinv = 0.0;  // ln det A^-1
    double logdetAi11 = 0.0;  // ln det Ai11
};

// `reset_a22ic`: releases the arrays and the four matrices, counts 0, mf false, omega 1.0; the
// two log-determinants stay.
void reset_a22ic(a22ic& r);

// The order of block 1 (rows of Ai11f), 0 when block 1 is empty.
inline int32_t a22ic_n1(const a22ic& r) { return std::max(r.Ai11f.n, 0); }

// `compute_a22_inverse_components`: fills the record from the sub-pedigree (its listed animals
// are the genotyped ones): A^-1 by Henderson's rules, the three blocks, the factor of Ai11, and
// prints logdetAinv, logdetAi11 and logdetA22. A22iD is released. Stops when mf and remove_upg
// are both true, or when groups are present and rf does not reach them.
// cost: the hash build O(nsub), the conversions, one sparse factorisation of Ai11.
void compute_a22_inverse_components(const sub_pedigree& subp, a22ic& r, std::optional<bool> mf = {},
                                    const Mat<double>* gammainv = nullptr,
                                    std::optional<bool> remove_upg = {},
                                    std::optional<int32_t> verbosity = {});

// `get_a22_inverse_components`: extracts the sub-pedigree of the listed animals (ped: 2 x nanim
// sires and dams; F indexed from 0, groups after the animals) and fills the record from it.
void get_a22_inverse_components(const Vec<int32_t>& list, MatRef<const int32_t> ped,
                                std::span<const double> F, a22ic& r, std::optional<bool> mf = {},
                                const Mat<double>* gammainv = nullptr,
                                std::optional<bool> remove_upg = {},
                                std::optional<bool> keep_all = {},
                                std::optional<int32_t> verbosity = {});

}  // namespace quarnel
