// APY blocks of A22 and their block sums on the 12-animal fixture (reference A22 from
// tests/tools/genomic_a22_reference.py), and A22 with metafounders against numpy's tabular A with
// Gamma (tests/tools/apy_a22_upg_reference.py).
#include "genomic/apy/apy_a22_blocks.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/units.h"
#include "genomic/apy/apy_a22_fixture.h"
#include "genomic/relationships/a22_builders.h"
#include "genomic/relationships/dense_a22_products.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/relationships/subpedigree_readers.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Both fixture classes below open their pedigree on this unit and close it in TearDown, so one
// test's file is not left open for the next.
constexpr int ped_unit = 62;

const char* const fixture = testing::apy_fixture_pedigree;
// The order matters: entry k is the animal of row and column k in a22_ref. This is a zero-based
// std::vector, unlike the one-based Vec and Mat, hence the i - 1 when it is read.
const std::vector<int32_t>& genotyped = testing::apy_fixture_genotyped;
// numpy's A22 in genotype order (symmetric).
const double a22_ref[6][6] = {{1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0},
                              {0.71875, 1.25, 0.75, 0.75, 0.75, 0.0},
                              {0.625, 0.75, 1.125, 0.5, 0.5, 0.0},
                              {0.59375, 0.75, 0.5, 1.0, 0.75, 0.0},
                              {0.84375, 0.75, 0.5, 0.75, 1.25, 0.0},
                              {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
// numpy's block sums with animals 9 and 3 (file positions 3, 4) as core.
struct sums {
    // Off-diagonal sums count both triangles. Core positions 3 and 4 share 0.5, so offd_pp is 1.0;
    // the eight core by non-core values add up to 3.96875, so offd_py is 7.9375. The five parts
    // together give all: 2.125 + 4.71875 + 1.0 + 4.625 + 7.9375 = 20.40625.
    double all, diag_pp, diag_yy, offd_pp, offd_yy, offd_py;
};
const sums ref_sums{20.40625, 2.125, 4.71875, 1.0, 4.625, 7.9375};

// A split of n animals with the given file positions as core, blocks filled with `fill`.
apy_record split(int32_t n, const std::vector<int32_t>& core, double fill) {
    // Builds by hand the fields that the block members work on, so these tests need no XrefID
    // file. The positions in core are one-based and must be distinct, because nCore is taken from
    // the length of the list while is_proven merely holds a flag per animal.
    apy_record apy;
    apy.nGen = n;
    apy.nCore = static_cast<int32_t>(core.size());
    apy.nNoncore = n - apy.nCore;
    apy.is_proven = Vec<uint8_t>(n, 0);
    for (int32_t c : core) apy.is_proven(c) = 1;
    apy.perm = Vec<int32_t>(n, 0);
    apy.iperm = Vec<int32_t>(n, 0);
    int32_t pc = 0, py = apy.nCore;
    // Core animals take places 1 to nCore and non-core animals the places after them, both in file
    // order. With n = 6 and core {3, 4}, perm becomes {3, 4, 1, 2, 5, 6}: animal 1 is the first
    // non-core animal and gets place 3.
    for (int32_t i = 1; i <= n; ++i) apy.perm(i) = apy.is_proven(i) ? ++pc : ++py;
    // iperm is the inverse: it gives the file position that sits at a place of the core-first
    // order. The checks below use it to find the matching row of the reference matrix.
    for (int32_t i = 1; i <= n; ++i) apy.iperm(apy.perm(i)) = i;
    apy.Gpp = Mat<double>(apy.nCore, apy.nCore, fill);
    apy.Gpy = Mat<double>(apy.nCore, apy.nNoncore, fill);
    apy.gyy = Vec<double>(apy.nNoncore, fill);
    return apy;
}

// Prepares the global genomic state as if the fixture pedigree and its six genotyped animals had
// been read. The state is shared by the whole process, so it is reset both before and after a
// test.
class ApyA22Blocks : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        dir_ = testing::scratch_folder("apy_a22_blocks");
        testing::write_file(dir_ + "/ped.txt", fixture);
        open_unit(ped_unit, dir_ + "/ped.txt");
        // run_captured reports a stop as a flag. A fatal assertion in SetUp keeps googletest from
        // running the test body on a half-read pedigree.
        ASSERT_FALSE(run_captured([] { GET_PED(std::nullopt, ped_unit); }).stopped);
        auto& d = genomic().data;
        d.n_genotyped = 6;
        d.genId = Vec<int32_t>(6, 0);
        for (int32_t i = 1; i <= 6; ++i) {
            // The two assignments are inverse maps and must agree: genId goes from genotype
            // position to animal, column 4 of pedigree_array from animal to genotype position. For
            // example genId(1) = 12 and pedigree_array(12, 4) = 1.
            d.genId(i) = genotyped[i - 1];
            d.pedigree_array(genotyped[i - 1], 4) = i;
        }
        genomic().opt.A22.which = 4;  // the fixture is not parents first
    }
    void TearDown() override {
        close_unit(ped_unit);
        reset_genomic_state();
    }
    std::string dir_;
};

// The divisors are element counts and hold just for 2 core and 4 non-core animals: 6 diagonal and
// 6 * 5 = 30 off-diagonal elements, 2 * 1 = 2 within core, 4 * 3 = 12 within non-core and 2 * 2 *
// 4 = 16 between them. A test with another split needs its own expectations.
void expect_sums(const apy_record& apy, const sums& s) {
    EXPECT_NEAR(apy.sumA22_all, s.all, 1e-13);
    EXPECT_NEAR(apy.sumA22_diag_pp, s.diag_pp, 1e-13);
    EXPECT_NEAR(apy.sumA22_diag_yy, s.diag_yy, 1e-13);
    EXPECT_NEAR(apy.sumA22_offd_pp, s.offd_pp, 1e-13);
    EXPECT_NEAR(apy.sumA22_offd_yy, s.offd_yy, 1e-13);
    EXPECT_NEAR(apy.sumA22_offd_py, s.offd_py, 1e-13);
    EXPECT_NEAR(apy.avg_diag_A22, (s.diag_pp + s.diag_yy) / 6, 1e-13);
    EXPECT_NEAR(apy.avg_offd_A22, (s.all - s.diag_pp - s.diag_yy) / 30, 1e-13);
    EXPECT_NEAR(apy.avgA22_diag_pp, s.diag_pp / 2, 1e-13);
    EXPECT_NEAR(apy.avgA22_offd_pp, s.offd_pp / 2, 1e-13);
    EXPECT_NEAR(apy.avgA22_offd_yy, s.offd_yy / 12, 1e-13);
    EXPECT_NEAR(apy.avgA22_offd_py, s.offd_py / 16, 1e-13);
}

// Gpp (lower, or whole), Gpy and gyy equal beta * the numpy slices plus what they held.
void expect_blocks(const apy_record& apy, const double (&a)[6][6], double beta, double held,
                   bool upper_changed) {
    for (int32_t q = 1; q <= apy.nCore; ++q) {
        for (int32_t p = 1; p <= apy.nCore; ++p) {
            // p and q are places in the core-first order. iperm turns them into file positions,
            // and the - 1 turns those into indices of the zero-based reference array.
            const double v = held + beta * a[apy.iperm(p) - 1][apy.iperm(q) - 1];
            // The condition reads as (p >= q || upper_changed) ? v : held. A member that writes
            // just the lower triangle must therefore leave the upper one at its old value, not
            // merely at some ignored value.
            EXPECT_NEAR(apy.Gpp(p, q), p >= q || upper_changed ? v : held, 1e-13) << p << q;
        }
        for (int32_t j = 1; j <= apy.nNoncore; ++j) {
            // Non-core column j of Gpy is place nCore + j of the core-first order.
            EXPECT_NEAR(apy.Gpy(q, j),
                        held + beta * a[apy.iperm(q) - 1][apy.iperm(apy.nCore + j) - 1], 1e-13);
        }
    }
    for (int32_t j = 1; j <= apy.nNoncore; ++j) {
        const int32_t i = apy.iperm(apy.nCore + j) - 1;
        EXPECT_NEAR(apy.gyy(j), held + beta * a[i][i], 1e-13);
    }
}

// One entry of the table of functions under test. whole_gpp says whether the upper triangle of Gpp
// is filled too. With three_only the test expects sumA22_all to be set but sumA22_diag_pp to stay
// 0; otherwise statistics tells whether the full set of sums is expected or sumA22_all stays 0.
struct member {
    const char* name;
    // A std::function lets plain functions and a lambda that binds a further argument share one
    // signature.
    std::function<void(apy_record&, double)> run;
    bool whole_gpp, statistics, three_only;
};

// Runs the members on the same split and compares them with one reference. OBTAINVALUES_APY comes
// before the loop because BLOCK_APY2 is handed the same prepared object, which its lambda captures
// by reference, so prepared must outlive the table.
TEST_F(ApyA22Blocks, EveryMemberAddsTheNumpyBlocksAndSums) {
    redped prepared;
    genomic().opt.msg = 1;
    const std::vector<member> members = {
        {"APY1", CREATEA22COLLEAU2_APY1, true, true, false},
        {"BLOCK_APY", CREATEA22COLLEAU2_BLOCK_APY, false, true, false},
        {"APY2", CREATEA22COLLEAU2_APY2, true, true, false},
        {"APY", CREATEA22COLLEAU2_APY, true, true, true},
        {"BLOCK_APY2",
         [&](apy_record& a, double b) { CREATEA22COLLEAU2_BLOCK_APY2(a, b, prepared); }, false,
         false, false},
    };
    {
        apy_record s = split(6, {3, 4}, 0.0);
        const auto r = run_captured([&] { OBTAINVALUES_APY(s, prepared); });
        ASSERT_FALSE(r.stopped) << r.output;
        expect_sums(s, ref_sums);
        // The printed average is 7.9375 / 16 = 0.49609375, rounded to seven significant digits.
        EXPECT_NE(r.output.find("   sum_offd_py & avg_offd_py  7.937500E+00  4.960938E-01"),
                  std::string::npos)
            << r.output;
    }
    for (const member& mb : members) {
        SCOPED_TRACE(mb.name);
        // Beta 1 on zero blocks must give A22 itself. Beta 0 on blocks of 0.75 must leave them at
        // 0.75, which would fail if a member overwrote its target instead of adding to it. The
        // sums are the same in both runs, so they must be those of A22 before scaling by beta.
        for (double beta : {1.0, 0.0}) {
            apy_record apy = split(6, {3, 4}, beta == 0.0 ? 0.75 : 0.0);
            const auto r = run_captured([&] { mb.run(apy, beta); });
            ASSERT_FALSE(r.stopped) << r.output;
            expect_blocks(apy, a22_ref, beta, beta == 0.0 ? 0.75 : 0.0, mb.whole_gpp);
            // three_only is tested first because its entry also has statistics set; in the other
            // order the full comparison would run and fail on the sums this member leaves at 0.
            if (mb.three_only) {
                EXPECT_NEAR(apy.sumA22_all, ref_sums.all, 1e-13);
                EXPECT_EQ(apy.sumA22_diag_pp, 0.0);
            } else if (mb.statistics) {
                expect_sums(apy, ref_sums);
            } else {
                EXPECT_EQ(apy.sumA22_all, 0.0);
            }
        }
    }
}

TEST_F(ApyA22Blocks, ResultsDoNotDependOnTheThreadCount) {
    // Results are stored in run order: entries 0 and 1 are the two functions with one thread,
    // entries 2 and 3 the same functions with four. Entry k is therefore compared with entry k +
    // 2.
    std::vector<apy_record> out;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        for (auto* f : {&CREATEA22COLLEAU2_APY1, &CREATEA22COLLEAU2_BLOCK_APY}) {
            apy_record apy = split(6, {1, 3, 4}, 0.0);
            ASSERT_FALSE(run_captured([&] { (*f)(apy, 0.5); }).stopped);
            out.push_back(std::move(apy));
        }
    }
    omp_set_num_threads(1);
    for (int k = 0; k < 2; ++k) {
        const apy_record &a = out[k], &b = out[k + 2];
        // memcmp asks for identical bits, not close values, so a sum whose order of additions
        // depends on the threads would fail. Three core and three non-core animals make both Gpp
        // and Gpy 3 by 3, hence 9 doubles.
        EXPECT_EQ(std::memcmp(a.Gpp.data(), b.Gpp.data(), 9 * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(a.Gpy.data(), b.Gpy.data(), 9 * sizeof(double)), 0);
        EXPECT_EQ(a.sumA22_all, b.sumA22_all);
        EXPECT_EQ(a.sumA22_offd_yy, b.sumA22_offd_yy);
    }
}

// A refused allocation of a thread's column vectors, or inside a column's product, reaches the
// caller as std::bad_alloc (every thread or one of four), in the all-columns and the core-columns
// members.
TEST_F(ApyA22Blocks, FailedAllocationInTheColumnsReachesTheCaller) {
    redped prepared;
    {
        // The preparation has to finish before allocations are refused, so that the failures below
        // arise in the members under test.
        apy_record s = split(6, {3, 4}, 0.0);
        ASSERT_FALSE(run_captured([&] { OBTAINVALUES_APY(s, prepared); }).stopped);
    }
    const std::vector<member> members = {
        {"APY1", CREATEA22COLLEAU2_APY1, true, true, false},
        {"BLOCK_APY2",
         [&](apy_record& a, double b) { CREATEA22COLLEAU2_BLOCK_APY2(a, b, prepared); }, false,
         false, false},
    };
    omp_set_num_threads(4);
    for (const member& mb : members) {
        // -1 refuses the allocations in all threads, 1 in that one thread while the others carry
        // on. OpenMP does not let an exception leave a parallel region, so a member has to catch
        // it in the thread that threw it and raise it again outside.
        for (int thread : {-1, 1}) {
            SCOPED_TRACE(std::string(mb.name) + " thread " + std::to_string(thread));
            apy_record apy = split(6, {3, 4}, 0.0);
            // Created after split so that building the record is not affected, and destroyed at
            // the end of the iteration, before the next record is built.
            testing::failing_region_allocations refuse(thread);
            EXPECT_THROW(run_captured([&] { mb.run(apy, 1.0); }), std::bad_alloc);
            // Shows that an allocation really was refused, so the exception above is not taken on
            // trust as the injected one.
            EXPECT_GT(refuse.refused(), 0);
        }
    }
    omp_set_num_threads(1);
}

TEST_F(ApyA22Blocks, AveragesOverNoElementsAreZeroWithANote) {
    // One core animal: no core off-diagonal pair.
    apy_record apy = split(6, {4}, 0.0);
    genomic().opt.msg = 1;
    const auto r = run_captured([&] { CREATEA22COLLEAU2_BLOCK_APY(apy, 1.0); });
    ASSERT_FALSE(r.stopped);
    // With one core animal the number of core off-diagonal elements is 1 * 0 = 0, and a plain
    // division 0 / 0 would give NaN.
    EXPECT_EQ(apy.avgA22_offd_pp, 0.0);
    EXPECT_DOUBLE_EQ(apy.avgA22_diag_pp, 1.0);  // a one-animal average is its value
    EXPECT_NE(r.output.find("note: an average over no elements is given as 0"), std::string::npos);
}

// Metafounders: animals 1..8, metafounders 9 and 10 related by Gamma.
const char* mf_pedigree = "1 9 9\n2 9 10\n3 10 10\n4 1 2\n5 1 3\n6 4 5\n7 4 9\n8 6 3\n";
// Inbreeding indexed by animal number, so entry 0 belongs to no animal. Animal 1 has metafounder 9
// as both parents and gets 0.4 / 2 = 0.2. The last two entries are the metafounders, with the
// diagonal of Gamma minus 1: 0.4 - 1 = -0.6 and 0.6 - 1 = -0.4.
const std::vector<double> mf_F = {0.0,
                                  0.19999999999999996,
                                  0.050000000000000044,
                                  0.30000000000000004,
                                  0.125,
                                  0.050000000000000044,
                                  0.23750000000000004,
                                  0.1625000000000001,
                                  0.23124999999999996,
                                  -0.6,
                                  -0.4};
// numpy: A with Gamma at the listed animals 6 2 8 5 7 (and a sixth row/column unused).
const double mf_a22[6][6] = {{1.2375, 0.475, 0.8500000000000001, 0.7625, 0.54375, 0},
                             {0.475, 1.05, 0.4125, 0.3, 0.45, 0},
                             {0.8500000000000001, 0.4125, 1.23125, 0.73125, 0.35312499999999997, 0},
                             {0.7625, 0.3, 0.73125, 1.05, 0.3625, 0},
                             {0.54375, 0.45, 0.35312499999999997, 0.3625, 1.1625, 0},
                             {0, 0, 0, 0, 0, 0}};

// Holds Gamma and the listed animals, and lets a test read a pedigree text into subp_ through
// read(). The members under test then take mfs_ and subp_ together, so a test must call read()
// first.
class Metafounders : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        dir_ = testing::scratch_folder("apy_a22_mf");
        mfs_.nmf = 2;
        mfs_.gamma = Mat<double>(2, 2, 0.0);
        // Gamma is symmetric, so both off-diagonal elements are set. Row 1 is metafounder 9 and
        // row 2 metafounder 10.
        mfs_.gamma(1, 1) = 0.4, mfs_.gamma(1, 2) = mfs_.gamma(2, 1) = 0.1, mfs_.gamma(2, 2) = 0.6;
    }
    void TearDown() override {
        close_unit(ped_unit);
        reset_genomic_state();
    }
    testing::stop_result read(const std::string& text, const Mat<double>* gamma) {
        // A test may call read() several times, so the unit is freed before the file is rewritten
        // and opened again.
        close_unit(ped_unit);
        testing::write_file(dir_ + "/mf.txt", text);
        open_unit(ped_unit, dir_ + "/mf.txt");
        return run_captured(
            [&] { read_pedigree_subp_mf(ped_unit, 8, list_, mf_F, subp_, gamma, false); });
    }
    std::string dir_;
    metafounder_info mfs_;
    sub_pedigree subp_;
    // The order fixes the rows and columns of the result and must match mf_a22: position 1 is
    // animal 6, position 2 animal 2, and so on.
    Vec<int32_t> list_{6, 2, 8, 5, 7};
};

TEST_F(Metafounders, DenseA22EqualsTheTabularA22WithGamma) {
    ASSERT_FALSE(read(mf_pedigree, &mfs_.gamma).stopped);
    EXPECT_EQ(subp_.ngroups, 2);
    for (int threads : {1, 3}) {
        omp_set_num_threads(threads);
        densem A22;
        const auto r = run_captured([&] { CREATEA22MF(mfs_, subp_, A22); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find("    Preparation for A22 computing with metafounders"),
                  std::string::npos);
        ASSERT_EQ(A22.n, 5);
        for (int i = 1; i <= 5; ++i)
            for (int j = 1; j <= 5; ++j) EXPECT_NEAR(A22.x(i, j), mf_a22[i - 1][j - 1], 1e-14);
    }
    omp_set_num_threads(1);
    // rf one entry short of the metafounders: the size check.
    Mat<double> out(5, 5);
    // Copies rf without its last entry. The output matrix keeps its proper 5 by 5 size, so rf is
    // the one argument that does not fit.
    std::vector<double> shortf(subp_.rf.begin(), subp_.rf.end() - 1);
    const auto bad = run_captured(
        [&] { COMPUTE_DENSE_A22_MF(subp_, subp_.rgenid, subp_.rped, shortf, mfs_.gamma, out); });
    EXPECT_TRUE(bad.stopped);
    EXPECT_EQ(bad.output, "vectors size mismatch\n");
}

TEST_F(Metafounders, ApyMembersAddTheBlocksOfA22WithGamma) {
    ASSERT_FALSE(read(mf_pedigree, &mfs_.gamma).stopped);
    // Core: list positions 2 and 4.
    const double tot = [] {
        // The unused sixth row and column of mf_a22 are zero and add nothing, so summing the whole
        // array still gives the total for five animals.
        double s = 0;
        for (auto& r : mf_a22)
            for (double v : r) s += v;
        return s;
    }();
    for (auto* f : {&CREATEA22COLLEAU2_APY1MF, &CREATEA22COLLEAU2_BLOCK_APYMF}) {
        apy_record apy = split(5, {2, 4}, 0.0);
        ASSERT_FALSE(run_captured([&] { (*f)(mfs_, subp_, apy, 1.0); }).stopped);
        // The APY1 form fills the whole of Gpp, the BLOCK form just its lower triangle, as with
        // their counterparts without metafounders.
        expect_blocks(apy, mf_a22, 1.0, 0.0, f == &CREATEA22COLLEAU2_APY1MF);
        EXPECT_NEAR(apy.sumA22_all, tot, 1e-13);
        EXPECT_NEAR(apy.sumA22_diag_pp, 1.05 + 1.05, 1e-13);
        // Core animals 2 and 5 against non-core animals 6, 8 and 7. The six values add up to
        // 3.19375 and are doubled to 6.3875 because both triangles count.
        EXPECT_NEAR(apy.sumA22_offd_py, 2 * (0.475 + 0.4125 + 0.45 + 0.7625 + 0.73125 + 0.3625),
                    1e-13);
    }
}

TEST_F(Metafounders, ReaderRefusesBadPedigrees) {
    const Mat<double> one(1, 1, 0.5);
    // The first two cases have two groups in the pedigree but a Gamma of order 1 or none at all.
    // The others break the records themselves: a number above the 8 animals, a number below 1, and
    // a file that ends before record 3.
    struct bad_case {
        const char* text;
        const Mat<double>* gamma;
        const char* message;
    } cases[] = {
        {mf_pedigree, &one, "ERROR: Invalid pedigree file: no UPG/MF or too many UPG/MF\n"},
        {mf_pedigree, nullptr, "ERROR: Invalid pedigree file: no UPG/MF or too many UPG/MF\n"},
        {"1 9 9\n2 9 10\n3 10 10\n9 1 2\n", &mfs_.gamma,
         "ERROR: Invalid pedigree file\n  animal 9 above 8 on line 4\n"},
        {"1 9 9\n2 9 10\n0 10 10\n", &mfs_.gamma,
         "ERROR: Invalid pedigree file\n  animal 0 below 1 on line 3\n"},
        {"1 0 0\n2 0 0\n", &mfs_.gamma,
         "ERROR: Invalid pedigree file\n  record 3 of 8 cannot be read as animal, sire and dam\n"},
    };
    for (const bad_case& c : cases) {
        const auto r = read(c.text, c.gamma);
        EXPECT_TRUE(r.stopped) << c.text;
        // The whole output is compared, so a refused pedigree must print nothing but its message.
        EXPECT_EQ(r.output, c.message);
    }
    // No group at all, the largest parent an animal: accepted.
    EXPECT_FALSE(read("1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n6 5 4\n7 6 8\n8 1 0\n", nullptr).stopped);
    // subp_ still holds the result of the last read, so this is the group count of the accepted
    // pedigree.
    EXPECT_EQ(subp_.ngroups, 0);
}

}  // namespace
}  // namespace quarnel
