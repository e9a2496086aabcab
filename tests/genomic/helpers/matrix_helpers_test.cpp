// Statistics over selected animals, the random steps, the diagonal writer and builder, the
// numbering of missing codes and the storage-type guards.
#include "genomic/helpers/matrix_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Checks the matrix helpers on inputs small enough to work out by hand, comparing printed text
// character by character and numbers exactly. This 3 by 3 matrix, with 1, 2, 3 on the diagonal and
// 0.5 elsewhere, feeds the subset statistics; the other tests build their own data. Helpers that
// print or may stop run inside run_captured, which hands back the output and whether a stop
// occurred.
densem diag123_half() {
    densem m;
    INIT_DENSEM(m, 3);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) m.x(i, j) = i == j ? i : 0.5;
    return m;
}

TEST(GenomicHelpers, SubsetStatistics) {
    struct row {
        // A flag of 0 keeps the animal and 1 leaves it out: {0, 1, 0} keeps animals 1 and 3.
        std::vector<int32_t> flags;
        const char* diag;
        // The count takes both triangles, n * (n - 1): 3 animals give 6, 2 give 2 and 1 gives 0.
        const char* off;
    };
    // Hand figures: diagonal (1, 2, 3) -> mean 2, variance 1; (1, 3) -> mean 2, variance 2.
    const row rows[] = {
        {{0, 0, 0},
         "     Diagonal                   3     2.000     1.000     3.000     1.000\n",
         "     Off-diagonal               6     0.500     0.500     0.500     0.000\n"},
        {{0, 1, 0},
         "     Diagonal                   2     2.000     1.000     3.000     2.000\n",
         "     Off-diagonal               2     0.500     0.500     0.500     0.000\n"},
        // One animal: no pairs, zeros rather than sentinels.
        {{1, 0, 1},
         "     Diagonal                   1     2.000     2.000     2.000     0.000\n",
         "     Off-diagonal               0     0.000     0.000     0.000     0.000\n"},
    };
    const densem m = diag123_half();
    matrix_descriptor d = make_descriptor("G", "GMATRIX", "x", "densem", "Genomic Matrix", 1);
    for (const auto& r : rows) {
        Vec<int32_t> flags(3);
        // Vec counts from 1 and std::vector from 0, hence the shift.
        for (int i = 1; i <= 3; ++i) flags(i) = r.flags[i - 1];
        const auto out = run_captured([&] { matrix_statistics_subset(m, d, flags); }).output;
        EXPECT_EQ(out, std::string("\n Statistic of Genomic Matrix\n") +
                           "                                N      Mean       Min       Max  "
                           "     Var\n" +
                           r.diag + r.off + "\n");
    }
}

TEST(GenomicHelpers, RandomSteps) {
    uint32_t s = 1;
    // With the usual shifts 13, 17 and 5: 1 becomes 8193, the right shift adds nothing, and 8193 ^
    // (8193 << 5) = 270369. The state must hold the returned value, as the next line checks.
    EXPECT_EQ(xorshift32_step(s), 270369u);
    EXPECT_EQ(s, 270369u);
    uint32_t x = 1, y = 0, z = 0, w = 0;
    // With the usual shifts, 1 ^ (1 << 11) = 2049 and 2049 ^ (2049 >> 8) = 2057. The other words
    // move down one place, so x, y and z end as 0 and w takes the new value.
    EXPECT_EQ(xorshift128_step(x, y, z, w), 2057u);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(z, 0u);
    EXPECT_EQ(w, 2057u);
}

TEST(GenomicHelpers, NumberMissingAndDiagonal) {
    Mat<int32_t> t(4, 4, 0);
    const int32_t col4[] = {7, 0, 9, 0};
    for (int i = 1; i <= 4; ++i) t(i, 4) = col4[i - 1];
    Vec<int32_t> codes(4, -1);
    // Nonzero codes are copied, and zeros are numbered on from 100 in row order, giving 101 and
    // 102.
    number_missing_col4(t, 4, 100, codes);
    EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.end()),
              (std::vector<int32_t>{7, 101, 9, 102}));
    // The numbering goes only into codes; the table keeps its 0.
    EXPECT_EQ(t(2, 4), 0);
    Vec<int32_t> untouched(1, -1);
    // With no rows to go through, the output must keep its initial value.
    number_missing_col4(t, 0, 100, untouched);
    EXPECT_EQ(untouched(1), -1);

    densem m;
    diag_densem_from_vector(2, m, Vec<double>{1.0, 2.0});
    EXPECT_EQ(m.n, 2);
    EXPECT_EQ(m.x(1, 1), 1.0);
    EXPECT_EQ(m.x(2, 2), 2.0);
    EXPECT_EQ(m.x(1, 2), 0.0);
    EXPECT_EQ(m.x(2, 1), 0.0);
    // Reuses the filled matrix, so its old size of 2 must be replaced by 0.
    diag_densem_from_vector(0, m, Vec<double>{});
    EXPECT_EQ(m.n, 0);

    testing::scoped_directory dir(testing::scratch_folder("diag_writer"));
    densem id;
    diag_densem_from_vector(2, id, Vec<double>{1.0, 1.0});
    open_unit(31, "diag.txt");
    write_diagonal_densem(31, id);
    // The unit is closed before the file is read back, so that everything written is on disk.
    close_unit(31);
    // Only the diagonal is written, one value per line in ten columns with six decimals.
    EXPECT_EQ(testing::read_file("diag.txt"), "  1.000000\n  1.000000\n");
}

TEST(GenomicHelpers, StorageGuardsAndCode17) {
    const int32_t v[] = {1, 17, 3};
    EXPECT_TRUE(any_equal_17(3, v));
    // The 17 is in second place, outside a count of 1; counts of zero or below look at nothing and
    // give false.
    EXPECT_FALSE(any_equal_17(1, v));
    EXPECT_FALSE(any_equal_17(0, v));
    EXPECT_FALSE(any_equal_17(-2, v));

    const densem m;
    const matrix_descriptor d = make_descriptor("Gfile", "GMATRIX", "x", "densem", "Genomic", 1);
    // The guard accepts a matrix that was never given a size, so it does not depend on the
    // contents.
    EXPECT_FALSE(run_captured([&] { check_type_densem(m, d); }).stopped);
    const auto r = run_captured([&] { check_type_sparse_hashm(m, d); });
    EXPECT_TRUE(r.stopped);
    // The message joins three of the descriptor's texts: Genomic, Gfile and densem.
    EXPECT_EQ(r.output, " Wrong Type: Genomic Gfile densem\n");
    EXPECT_TRUE(run_captured([&] { check_type_dense_symm(m, d); }).stopped);
}

}  // namespace
}  // namespace quarnel
