// Dense A22 by pedigree products against numpy's tabular A22 (tests/tools/a22inverse_reference.py)
// on the ten-animal pedigree, with unknown parents as 0 or as group codes, at several thread
// counts.
#include "genomic/relationships/dense_a22_products.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "genomic/a22inverse/a22i_fixture.h"
#include "pedigree/sub_pedigree.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

TEST(DenseA22Standard, EqualsTheTabularA22AtEveryThreadCount) {
    const Vec<int32_t> list{9, 7, 10, 4};
    for (const int32_t* rows : {plain_ped, group_ped}) {
        Mat<int32_t> ped(2, 10);
        std::memcpy(ped.data(), rows, sizeof(plain_ped));
        std::vector<double> F = F_animals;
        if (rows == group_ped) F.insert(F.end(), {0.0, 0.0});  // groups count as unknown parents
        sub_pedigree subp;
        extract_sub_pedigree(list, ped.ref(), F, subp);
        ASSERT_EQ(subp.nlist, 4);
        Mat<double> first;
        for (int32_t threads : {1, 3, 8}) {
            Mat<double> A22(4, 4, -1.0);
            COMPUTE_DENSE_A22_STANDARD(subp, subp.rgenid, subp.rped, subp.rf, A22, threads);
            for (int k = 0; k < 16; ++k) EXPECT_NEAR(A22.data()[k], a22_by_columns[k], 1e-15) << k;
            if (first.size() == 0) first = A22;
            EXPECT_EQ(std::memcmp(A22.data(), first.data(), 16 * sizeof(double)), 0) << threads;
        }
    }
}

TEST(DenseA22Standard, UnrelatedFounderColumnAndEmptyList) {
    // Animal 2 alone: its column is the unit vector. An empty list fills nothing.
    Mat<int32_t> ped(2, 3, 0);
    ped(1, 3) = 1;
    const Vec<int32_t> list{3, 2};
    sub_pedigree subp;
    extract_sub_pedigree(list, ped.ref(), std::vector<double>(4, 0.0), subp);
    Mat<double> A22(2, 2, -1.0);
    COMPUTE_DENSE_A22_STANDARD(subp, subp.rgenid, subp.rped, subp.rf, A22, 2);
    EXPECT_EQ(A22(1, 1), 1.0);
    EXPECT_EQ(A22(1, 2), 0.0);
    EXPECT_EQ(A22(2, 1), 0.0);
    EXPECT_EQ(A22(2, 2), 1.0);
    subp.nlist = 0;
    Mat<double> none(0, 0);
    COMPUTE_DENSE_A22_STANDARD(subp, Vec<int32_t>(), subp.rped, subp.rf, none);
}

// An allocation that fails in the threads' product vectors reaches the caller as std::bad_alloc.
TEST(DenseA22Standard, FailedAllocationReachesTheCaller) {
    const Vec<int32_t> list{9, 7, 10, 4};
    Mat<int32_t> ped(2, 10);
    std::memcpy(ped.data(), plain_ped, sizeof(plain_ped));
    sub_pedigree subp;
    extract_sub_pedigree(list, ped.ref(), F_animals, subp);
    Mat<double> A22(4, 4);
    failing_region_allocations refuse(1);
    EXPECT_THROW(COMPUTE_DENSE_A22_STANDARD(subp, subp.rgenid, subp.rped, subp.rf, A22, 3),
                 std::bad_alloc);
    EXPECT_GT(refuse.refused(), 0);
}

}  // namespace
}  // namespace quarnel::testing
