// The ten-animal pedigree of the A22-inverse tests with its inbreeding, genotyped animals and
// numpy's A22 and inv(A22), also with metafounders (tests/tools/a22inverse_reference.py).
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"

namespace quarnel::testing {

// Ten animals, parents first; animal 9 is inbred through 5 and 7.
//   1  2        3 = 1 x 2, 4 = 1 x ?, 5 = 3 x 4, 6 = 3 x 2,
//    \/         7 = 5 x 6, 8 = 5 x ?, 9 = 7 x 8, 10 = 6 x 4
// Genotyped, in this order: 9, 7, 10, 4.
inline const int32_t plain_ped[] = {0, 0, 0, 0, 1, 2, 1, 0, 3, 4, 3, 2, 5, 6, 5, 0, 7, 8, 6, 4};
// The same with unknown parents replaced by groups 11 and 12.
inline const int32_t group_ped[] = {11, 12, 11, 11, 1, 2,  1, 12, 3, 4,
                                    3,  2,  5,  6,  5, 12, 7, 8,  6, 4};
inline const int32_t genotyped_animals[] = {9, 7, 10, 4};
inline const std::vector<double> F_animals = {0.0,  0.0,     0.0, 0.0,       0.0,   0.125,
                                              0.25, 0.21875, 0.0, 0.1953125, 0.0625};

// A22 and its inverse in genotype order, by columns.
inline const double a22_by_columns[16] = {
    1.1953125, 0.8046875, 0.4375, 0.34375, 0.8046875, 1.21875, 0.609375, 0.375,
    0.4375,    0.609375,  1.0625, 0.5625,  0.34375,   0.375,   0.5625,   1.0};
inline const double inv_a22[16] = {
    1.5302020704308124,   -0.9644410288865783, 0.014321233217304804, -0.17239726956285892,
    -0.9644410288865782,  1.7634645811672163,  -0.6261561412232719,  0.022440215180145613,
    0.014321233217304673, -0.6261561412232718, 1.6700149179512678,   -0.7094977623073098,
    -0.1723972695628588,  0.0224402151801456,  -0.7094977623073099,  1.44993897201754};

// group_ped with 11 and 12 as metafounders: their inbreeding and the inverse of Gamma
// [0.5 0.1; 0.1 0.4], and numpy's inverse of A22 with them.
inline const std::vector<double> mf_F = {0.25, 0.2};
inline Mat<double> gamma_inverse() {
    Mat<double> g(2, 2);
    g(1, 1) = 2.1052631578947367;
    g(2, 1) = g(1, 2) = -0.5263157894736843;
    g(2, 2) = 2.6315789473684212;
    return g;
}
inline const double mf_a22i[16] = {
    1.6766467067852657,   -1.066455353022623,  0.00864600970524459, -0.3439974393466872,
    -1.066455353022623,   1.8417240626355356,  -0.616101299930069,  0.03290761070138342,
    0.008646009705244592, -0.6161012999300689, 1.6819206062856455,  -0.7987344268040186,
    -0.3439974393466872,  0.03290761070138324, -0.7987344268040188, 1.8776347274833656};

}  // namespace quarnel::testing
