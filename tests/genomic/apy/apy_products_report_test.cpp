// Products and columns of the APY block matrix against the matrix formed densely; the structure
// print-out and statistics, the file-order diagonal, the special scaling and the memory book.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "genomic/apy/apy_dense.h"
#include "genomic/apy/apy_products.h"
#include "genomic/apy/apy_report.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Checks the APY routines on records small enough to work out by hand. Most tests start from one
// five-animal record, change the fields they need and call a routine on it. Products and columns
// are compared with a dense matrix built separately from the same blocks, while reports and stops
// are compared as text caught by run_captured. File order and block order differ on purpose in
// these records, so a routine that mixes up perm and iperm gives wrong numbers.
std::string testing_field(int v) {
    std::string s = std::to_string(v);
    return std::string(8 - s.size(), ' ') + s;
}

// Two core animals at file positions 2 and 4 of five; garbage in the strict upper triangle.
apy_record five_animals() {
    apy_record apy;
    apy.nGen = 5;
    apy.nCore = 2;
    apy.nNoncore = 3;
    apy.is_proven = {0, 1, 0, 1, 0};
    // perm takes a file position to its block position and iperm takes it back, so the two must
    // stay inverse. File animals 2 and 4 become blocks 1 and 2; the non-core animals 1, 3 and 5
    // become blocks 3, 4 and 5, whose diagonals are gyy(1) to gyy(3).
    apy.perm = {3, 1, 4, 2, 5};
    apy.iperm = {2, 4, 1, 3, 5};
    apy.Gpp = Mat<double>(2, 2);
    apy.Gpp(1, 1) = 2.0;
    apy.Gpp(2, 1) = 0.5;
    apy.Gpp(2, 2) = 3.0;
    apy.Gpp(1, 2) = 1e300;
    apy.Gpy = Mat<double>(2, 3);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 2; ++i) apy.Gpy(i, j) = 0.1 * i - 0.3 * j;
    apy.gyy = {1.5, 2.5, 3.5};
    return apy;
}

// The block matrix in file order, formed element by element.
Mat<double> dense_file_order(const apy_record& apy) {
    // The zero fill is the value of two different non-core animals, a pair no branch below
    // assigns: for i = 1, k = 3 the block positions are 3 and 4, and B stays 0.
    Mat<double> B(5, 5, 0.0);
    for (int i = 1; i <= 5; ++i)
        for (int k = 1; k <= 5; ++k) {
            // Larger index first keeps the read in the lower triangle of Gpp, away from the 1e300:
            // i = 2, k = 4 gives a = 1, b = 2 and reads Gpp(2, 1) = 0.5.
            const int a = apy.perm(i), b = apy.perm(k), nc = apy.nCore;
            if (a <= nc && b <= nc)
                B(i, k) = apy.Gpp(std::max(a, b), std::min(a, b));
            else if (a <= nc)
                B(i, k) = apy.Gpy(a, b - nc);
            else if (b <= nc)
                B(i, k) = apy.Gpy(b, a - nc);
            else if (a == b)
                B(i, k) = apy.gyy(a - nc);
        }
    return B;
}

TEST(ApyProducts, MatrixProductEqualsTheDenseMatrix) {
    const apy_record apy = five_animals();
    const Mat<double> B = dense_file_order(apy);
    Mat<double> X(5, 2);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 5; ++i) X(i, j) = std::cos(i + 3.0 * j);
    for (double beta : {0.0, 0.5}) {
        // With beta 0 the old Y must be ignored rather than multiplied, since 0 times NaN is still
        // NaN and would fail every comparison. With beta 0.5 the starting ones add exactly 0.5 to
        // each expected element.
        Mat<double> Y(5, 2, beta == 0.0 ? std::numeric_limits<double>::quiet_NaN() : 1.0);
        apy_g_times_matrix(2.0, apy, X, beta, Y);
        for (int j = 1; j <= 2; ++j)
            for (int i = 1; i <= 5; ++i) {
                double s = 0.0;
                for (int k = 1; k <= 5; ++k) s += B(i, k) * X(k, j);
                EXPECT_NEAR(Y(i, j), 2.0 * s + (beta == 0.0 ? 0.0 : beta), 1e-13);
            }
    }
    // Block order without permuting gives, in row p, what the permuted call puts in iperm(p).
    Vec<double> x(5), xb(5), y(5, 0.0), yb(5, 0.0);
    for (int i = 1; i <= 5; ++i) x(i) = i;
    // xb is x rearranged into block order, here {2, 4, 1, 3, 5}, the form the call with false
    // expects.
    for (int p = 1; p <= 5; ++p) xb(p) = x(apy.iperm(p));
    apy_g_times_vector(1.0, apy, x, 0.0, y);
    apy_g_times_vector(1.0, apy, xb, 0.0, yb, false);
    for (int p = 1; p <= 5; ++p) EXPECT_NEAR(yb(p), y(apy.iperm(p)), 1e-14);
}

TEST(ApyProducts, ColumnsInFileOrder) {
    const apy_record apy = five_animals();
    const Mat<double> B = dense_file_order(apy);
    Vec<double> column(5);
    for (int i = 1; i <= 5; ++i) {
        get_apy_g_column(apy, i, column);
        // Exact equality is right here: a column consists of stored elements and zeros, with no
        // arithmetic that could round.
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(column(k), B(k, i));
    }
    // Positions count from 1, so 0 and 6 are the nearest values outside the five animals on either
    // side.
    for (int bad : {0, 6}) {
        const auto r = run_captured([&] { get_apy_g_column(apy, bad, column); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, "index " + std::to_string(bad) + ": out of range\n");
    }
}

TEST(ApyReport, StructureStatisticsAddUpWithSumG) {
    apy_record apy = five_animals();
    // The print-out shows the whole of Gpp, upper triangle included, so the 1e300 has to give way
    // to the symmetric value for the first row to read 2.0 and 0.5.
    apy.Gpp(1, 2) = apy.Gpp(2, 1);
    const Mat<double> B = dense_file_order(apy);
    // A non-core off-diagonal sum that the blocks do not hold: 0.75.
    apy.sumG_all = 0.75;
    // Adding every element of B to 0.75 leaves 0.75 once the block sums are taken off again. The
    // report spreads it over the 3 x 2 ordered non-core pairs, hence the average 0.125; likewise
    // the core off-diagonal sum 2 x 0.5 is averaged over two elements.
    for (int64_t k = 0; k < B.size(); ++k) apy.sumG_all += B.data()[k];
    const auto r = run_captured([&] { print_apy_structure(apy, "after tuning   "); });
    // The trailing blanks of the title are dropped before the line ends.
    EXPECT_EQ(r.output.substr(0, 27), "after tuning\nAPY structure\n");
    EXPECT_NE(r.output.find("   number of noncore (young) =         3\nGpp\n   2.00000   "
                            "0.50000\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("   sum_diag_pp & avg_diag_pp  5.000000E+00  2.500000E+00\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("   sum_offd_pp & avg_offd_pp  1.000000E+00  5.000000E-01\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("   sum_offd_yy & avg_offd_yy  7.500000E-01  1.250000E-01\n"),
              std::string::npos)
        << r.output;
    // Without Gpy the sums cannot be split by block, so the precise statistics are left out.
    apy.Gpy.clear();
    const auto cut = run_captured([&] { print_apy_structure(apy); });
    EXPECT_EQ(cut.output.find("precise statistics"), std::string::npos);
}

TEST(ApyReport, DiagonalInFileOrder) {
    apy_record apy;
    apy.nGen = 4;
    apy.nCore = 2;
    apy.nNoncore = 2;
    // Block p lands at file position iperm(p): the core values 11 and 22 go to 2 and 3, the
    // non-core 1 and 2 go to 1 and 4. perm is left unset, so the routine has to manage with iperm.
    apy.iperm = {2, 3, 1, 4};
    apy.Gpp = Mat<double>(2, 2, 0.0);
    apy.Gpp(1, 1) = 11;
    apy.Gpp(2, 2) = 22;
    apy.gyy = {1, 2};
    apy_diag_unpermuted(apy);
    EXPECT_EQ(apy.diag, (Vec<double>{1, 11, 22, 2}));
}

TEST(ApyReport, SpecialScaling) {
    apy_record apy = five_animals();
    apy.Gpp(1, 2) = 0.5;
    // With the weights at their defaults the call is silent. It must also leave the values alone,
    // or the scaled results below would not come out of the original 3.0 and {1.5, 2.5, 3.5}.
    auto r = run_captured([&] { apy_special_scaling(apy); });
    EXPECT_EQ(r.output, "");
    apy.wtau_Gpp = 0.5;
    apy.wtau_Gyy = 2.0;
    // diag_only clears the off-diagonals of Gpp in both triangles and scales what remains: 3.0 x
    // 0.5 = 1.5. Gpy has no weight here and must stay bit for bit.
    apy.diag_only = true;
    const Mat<double> Gpy = apy.Gpy;
    r = run_captured([&] { apy_special_scaling(apy); });
    EXPECT_EQ(r.output,
              "Special scaling: extract diagonals only\n"
              " Special scaling: Gpp wtau_Gpp=  0.50000000000000000     \n"
              " Special scaling: Gyy wtau_Gyy=   2.0000000000000000     \n");
    EXPECT_EQ(apy.Gpp(2, 1), 0.0);
    EXPECT_EQ(apy.Gpp(1, 2), 0.0);
    EXPECT_EQ(apy.Gpp(2, 2), 1.5);
    EXPECT_EQ(apy.Gpy, Gpy);
    EXPECT_EQ(apy.gyy, (Vec<double>{3.0, 5.0, 7.0}));
}

TEST(ApyReport, MemoryBook) {
    const auto r = run_captured([] {
        // Starts the book afresh, so that the maxima below do not depend on earlier bookings in
        // the same process.
        apy_memory_book("new", "", 0, {}, "");
        apy_memory_book("add", "r8", 2, {1000, 1000}, "Gpy  ");
        apy_memory_book("show", "", 0, {}, "");
        // A million elements of 8 bytes print as 0.007 because a GB is 2^30 bytes here. Both r8
        // and double are booked as real(8), so the release cancels the allocation and current
        // returns to zero while max keeps its peak.
        apy_memory_book("deallocate", "double", 2, {1000, 1000}, "Gpy");
        // An unknown type is counted at 4 bytes an element, and the dimension not given prints as
        // 1.
        apy_memory_book("add", "xx", 1, {10}, "x");
        // An action the book does not know adds no line to the expected output.
        apy_memory_book("showing", "", 0, {}, "");
    });
    EXPECT_EQ(r.output,
              "# MEMORY alloc   max =    0.007 GB; current =    0.007 GB; this alloc   = 1000 x "
              "1000 x 8 bytes =    0.007 GB as real(8): Gpy\n"
              "# MEMORY         max =    0.007 GB; current =    0.007 GB\n"
              "# MEMORY dealloc max =    0.007 GB; current =    0.000 GB; this dealloc = 1000 x "
              "1000 x 8 bytes =    0.007 GB as real(8): Gpy\n"
              "# MEMORY alloc   max =    0.007 GB; current =    0.000 GB; this alloc   = 10 x 1 "
              "x 4 bytes =    0.000 GB as unknwon_ty: x\n");
}

TEST(ApyElements, ReadersAndTheirStops) {
    apy_record apy = five_animals();
    EXPECT_EQ(get_apy_g_element(1, 2, apy), get_apy_g_element(2, 1, apy));
    EXPECT_EQ(get_apy_g_element(2, 4, apy), 0.5);  // both core: Gpp(2, 1)
    EXPECT_EQ(get_apy_g_element(1, 3, apy), 0.0);  // two non-core animals
    // File animal 3 is block 4, the second non-core animal, so its diagonal is gyy(2).
    EXPECT_EQ(get_apy_g_element(3, 3, apy), 2.5);
    for (int bad : {0, 6}) {
        const auto r = run_captured([&] { get_apy_g_element(bad, 1, apy); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, "ERROR: G index out of range:" + testing_field(bad) + "       1\n");
    }
    apy_record none = apy;
    // A record with no non-core animals counts as not set up, even though its blocks are still
    // filled.
    none.nNoncore = 0;
    const auto r = run_captured([&] { get_apy_g_element(1, 1, none); });
    EXPECT_EQ(r.output, "ERROR: APY structure not set-up\n");
}

TEST(ApyReport, BlocksPrintedBelowOneHundredAnimals) {
    // The two sizes straddle the limit: blocks are printed at 99 animals and omitted at 100, while
    // the statistics appear at both.
    for (int32_t n : {99, 100}) {
        apy_record apy;
        apy.nGen = n;
        apy.nCore = 1;
        apy.nNoncore = n - 1;
        apy.Gpp = Mat<double>(1, 1, 1.0);
        apy.Gpy = Mat<double>(1, n - 1, 0.0);
        apy.gyy.assign(n - 1, 1.0);
        const auto r = run_captured([&] { print_apy_structure(apy); });
        EXPECT_EQ(r.output.find("\nGpp\n") != std::string::npos, n == 99) << n;
        EXPECT_NE(r.output.find("precise statistics of APY G"), std::string::npos);
    }
}

}  // namespace
}  // namespace quarnel
