// Five genotyped animals at twelve markers, in block order (the two core animals first), and
// their APY blocks of G with per-animal missing scaling by numpy
// (tests/tools/apy_setup_reference.py); shared by the tests of the block APY road's G and of the
// set-up's phases on that road.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "genomic/apy/apy_packed_codes.h"
#include "genomic/state/apy_record.h"

namespace quarnel::testing {

// Animal 4 misses marker 3.
inline constexpr int32_t apy_packed_genotypes[5][12] = {{0, 1, 2, 1, 0, 2, 1, 1, 0, 2, 1, 0},
                                                        {1, 1, 0, 2, 1, 2, 0, 1, 1, 1, 2, 0},
                                                        {2, 0, 1, 1, 0, 1, 1, 2, 0, 1, 1, 1},
                                                        {1, 2, 5, 0, 1, 1, 2, 0, 1, 0, 1, 2},
                                                        {0, 1, 1, 1, 2, 0, 1, 1, 2, 1, 0, 1}};
inline constexpr double apy_packed_g[5][5] = {
    {0.88135593220338981, -0.033898305084745686, 3.801102558886129e-17, -0.46062813632570265,
     -0.40677966101694912},
    {-0.033898305084745686, 0.91525423728813549, -0.067796610169491511, -0.53149400345273379,
     -0.30508474576271183},
    {3.801102558886129e-17, -0.067796610169491511, 0.81355932203389825, -0.31889640207164027,
     -0.44067796610169491},
    {-0.46062813632570265, -0.53149400345273379, -0.31889640207164027, 1.2222222222222221,
     0.14173173425406232},
    {-0.40677966101694912, -0.30508474576271183, -0.44067796610169491, 0.14173173425406232,
     1.0169491525423728},
};

// The record with the animals packed and zero blocks, as the set-up hands it to the road.
inline apy_record apy_packed_record() {
    apy_record apy;
    apy.nGen = 5;
    apy.nCore = 2;
    apy.nNoncore = 3;
    apy.nSnp = 12;
    apy.nWords = packed_words32(12);
    apy.Mp = Mat<uint32_t>(apy.nWords, 5, 0u);
    for (int32_t a = 1; a <= 5; ++a)
        encode_packed_genotypes32(strided_ref<uint32_t>(apy.Mp.col(a)), 0,
                                  strided_ref<const int32_t>(apy_packed_genotypes[a - 1]), 12);
    apy.Gpp = Mat<double>(2, 2, 0.0);
    apy.Gpy = Mat<double>(2, 3, 0.0);
    apy.gyy = Vec<double>(3, 0.0);
    return apy;
}

}  // namespace quarnel::testing
