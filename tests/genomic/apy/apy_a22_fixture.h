// The 12-animal pedigree of the APY A22 tests and its six genotyped animals (in genotype order),
// shared by the tests of the APY A22 blocks and of the set-up's APY phases.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnel::testing {

// 3, 4 and 11 full sibs; 5 from 3 x 4 (F = 1/4); 6 has group 13 as sire; 8 is its own sire.
inline const char* const apy_fixture_pedigree =
    "1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n6 13 2\n7 5 0\n8 8 6\n9 5 6\n10 7 9\n11 3 4\n12 10 11\n";
inline const std::vector<int32_t> apy_fixture_genotyped{12, 5, 9, 3, 11, 8};

}  // namespace quarnel::testing
