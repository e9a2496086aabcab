// The genomic pedigree reader, the reduced pedigree and A22 by every method on a 12-animal
// fixture whose reference A22 comes from tests/tools/genomic_a22_reference.py (numpy, tabular).
#include "genomic/relationships/genomic_pedigree.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/units.h"
#include "genomic/relationships/a22_builders.h"
#include "genomic/relationships/reduced_pedigree.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "records/db_hash.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Writes small pedigrees to a scratch folder, reads them with GET_PED and compares what the
// reader, the renumbering, the inbreeding and the A22 builders produce with values known
// beforehand. The usual path is read, then genotype, then a builder, because genotype writes into
// the pedigree array that read has filled. All of them work on the one global state behind
// genomic(), so it is reset around every test. Expected stops are caught by run_captured and
// checked through its flag and text.
constexpr int ped_unit = 61;

// 1 2 founders; 3, 4 and 11 full sibs; 5 from the full-sib mating 3 x 4 (F = 1/4); 6 has group 13
// as sire; 7 one unknown parent; 8 is its own sire; 12 = 10 x 11.
const char* fixture =
    "1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n6 13 2\n7 5 0\n8 8 6\n9 5 6\n10 7 9\n11 3 4\n12 10 11\n";
// A22 follows this order and not that of the pedigree: index 1 is animal 12, index 6 is animal 8.
// Animal 8 loses its parents in the reader, which is why its row in the reference is that of the
// unit matrix.
const std::vector<int32_t> genotyped{12, 5, 9, 3, 11, 8};

// numpy's A22 in genotype order, by columns.
const double a22_ref[6][6] = {{1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0},
                              {0.71875, 1.25, 0.75, 0.75, 0.75, 0.0},
                              {0.625, 0.75, 1.125, 0.5, 0.5, 0.0},
                              {0.59375, 0.75, 0.5, 1.0, 0.75, 0.0},
                              {0.84375, 0.75, 0.5, 0.75, 1.25, 0.0},
                              {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}};

// Gives each test a clean global state and a folder for its pedigree files. Options such as
// A22.which or lorigID set in one test would otherwise change what the next one reads or builds.
class GenomicPedigree : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        dir_ = testing::scratch_folder("genomic_pedigree");
    }
    // A failed ASSERT leaves the test body at once, but gtest still calls TearDown, so the unit
    // and the state are put right here and not at the end of each test.
    void TearDown() override {
        close_unit(ped_unit);
        reset_genomic_state();
    }
    // Writes the file, opens it on the pedigree unit and reads it.
    testing::stop_result read(const std::string& text, const std::string& name = "ped.txt") {
        // Several tests read more than one pedigree on the same unit, so the earlier file is let
        // go before its name is written again. The unit is not closed after GET_PED, since the
        // selfing test passes it on to its builder.
        close_unit(ped_unit);
        testing::write_file(dir_ + "/" + name, text);
        open_unit(ped_unit, dir_ + "/" + name);
        return run_captured([] { GET_PED(std::nullopt, ped_unit); });
    }
    // What the set-up driver does after GET_PED: genId and column 4.
    void genotype(const std::vector<int32_t>& ids) {
        auto& d = genomic().data;
        d.n_genotyped = static_cast<int32_t>(ids.size());
        d.genId = Vec<int32_t>(d.n_genotyped, 0);
        for (int32_t i = 1; i <= d.n_genotyped; ++i) {
            d.genId(i) = ids[i - 1];
            // Column 4 leads from the animal to its genotype number, the reverse of genId: with
            // ids {3, 2}, row 3 gets 1 and row 2 gets 2. The ids must be rows of the pedigree just
            // read.
            d.pedigree_array(ids[i - 1], 4) = i;
        }
    }
    std::string dir_;
};

// The reference is stored by columns, so the column index j comes first there. The ASSERT on the
// order ends just this function, before any element of a matrix of the wrong size is touched; the
// calling test goes on.
void expect_reference_a22(const densem& A22) {
    ASSERT_EQ(A22.n, 6);
    for (int j = 1; j <= 6; ++j) {
        for (int i = 1; i <= 6; ++i) {
            EXPECT_NEAR(A22.x(i, j), a22_ref[j - 1][i - 1], 1e-14) << i << "," << j;
        }
    }
}

TEST_F(GenomicPedigree, FixtureStateAndMessages) {
    const auto r = read(fixture, "ped.txt");
    ASSERT_FALSE(r.stopped) << r.output;
    auto& d = genomic().data;
    EXPECT_NE(r.output.find(" Read 12 animals from pedigree file: \"ped.txt\"\n"),
              std::string::npos);
    EXPECT_NE(r.output.find(" Animal Id equal to Sire/Dam Id - relationships removed !!"
                            "           8           8           6\n"),
              std::string::npos);
    EXPECT_NE(r.output.find(" Pedigree with UPG - setting to zero to create A22\n"),
              std::string::npos);
    // The highest code is the group 13, although there are 12 animals. The group itself is set to
    // zero as sire of animal 6, whose dam 2 is kept.
    EXPECT_EQ(d.max_ped_code, 13);
    EXPECT_EQ(d.pedigree_array(6, 2), 0);
    EXPECT_EQ(d.pedigree_array(6, 3), 2);
    // Animal 8 is its own sire, and both of its parents are dropped, the dam 6 as well.
    EXPECT_EQ(d.pedigree_array(8, 2), 0);
    EXPECT_EQ(d.pedigree_array(8, 3), 0);
    EXPECT_EQ(d.f.size(), 13u);
    // A pedigree with parents first keeps method 3; the out-of-order test below ends with 4.
    EXPECT_EQ(genomic().opt.A22.which, 3);
    EXPECT_FALSE(genomic().ped_not_parents_first);
}

TEST_F(GenomicPedigree, A22ByEveryMethodEqualsTabular) {
    for (int32_t code : {1, 2, 3, 4}) {
        // The pedigree is read anew for each method, so none of them works on what the one before
        // left behind.
        ASSERT_FALSE(read(fixture).stopped);
        genotype(genotyped);
        genomic().opt.A22.which = code;
        densem A22;
        const auto r = run_captured([&] { create_a22_by_method(A22, code); });
        ASSERT_FALSE(r.stopped) << r.output;
        SCOPED_TRACE(code);
        expect_reference_a22(A22);
        // Animals 5 and 11 are inbred, with 1.25 on the diagonal, yet the coefficients in the
        // shared state must still be zero after the build.
        for (double v : genomic().data.f) EXPECT_EQ(v, 0.0);
    }
}

// An allocation that fails in the threads' column vectors of the Colleau products reaches the
// caller as std::bad_alloc.
TEST_F(GenomicPedigree, FailedAllocationInTheColumnsReachesTheCaller) {
    ASSERT_FALSE(read(fixture).stopped);
    genotype(genotyped);
    densem A22;
    // Set up after the pedigree and the genotypes, so that it can affect nothing but the builder.
    // An exception may not leave an OpenMP parallel region, so a failure in a thread has to be
    // carried out of the region to be seen here as std::bad_alloc.
    testing::failing_region_allocations refuse;
    EXPECT_THROW(run_captured([&] { CREATEA22COLLEAU2(A22); }), std::bad_alloc);
    // Shows that an allocation was really refused during the build.
    EXPECT_GT(refuse.refused(), 0);
}

TEST_F(GenomicPedigree, OutOfOrderPedigreeSwitchesToForcedExtraction) {
    // The fixture renumbered old -> 13 - old: every parent now follows its progeny.
    std::string text;
    const int rows[12][3] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2},  {5, 3, 4},  {6, 13, 2},
                             {7, 5, 0}, {8, 8, 6}, {9, 5, 6}, {10, 7, 9}, {11, 3, 4}, {12, 10, 11}};
    // Unknown parents (0) and the group 13 keep their codes; animal 5 becomes 8.
    auto map = [](int v) { return v == 0 || v > 12 ? v : 13 - v; };
    // Going through the rows backwards makes the new numbers rise in the file: old row 12 10 11 is
    // written first, as 1 3 2.
    for (int k = 11; k >= 0; --k) {
        text += std::to_string(map(rows[k][0])) + " " + std::to_string(map(rows[k][1])) + " " +
                std::to_string(map(rows[k][2])) + "\n";
    }
    genomic().opt.msg = 1;
    const auto r = read(text);
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find(" Pedigree was in not chronological order (parent first), reodering "
                            "will be performed!!!\n"),
              std::string::npos);
    EXPECT_EQ(genomic().opt.A22.which, 4);
    std::vector<int32_t> ids;
    // The genotyped animals are renumbered in the same order (12, 5, 9 become 1, 8, 4), so the
    // same reference matrix applies.
    for (int32_t a : genotyped) ids.push_back(13 - a);
    genotype(ids);
    densem A22;
    const auto b = run_captured([&] { create_a22_by_method(A22, genomic().opt.A22.which); });
    ASSERT_FALSE(b.stopped) << b.output;
    EXPECT_NE(b.output.find("   Renumber parents first !!\n"), std::string::npos);
    expect_reference_a22(A22);
}

TEST_F(GenomicPedigree, A22DoesNotDependOnThreads) {
    ASSERT_FALSE(read(fixture).stopped);
    genotype(genotyped);
    densem one, eight;
    // The thread count set through OpenMP outlasts this test, so the old one is kept and put back
    // below.
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    ASSERT_FALSE(run_captured([&] { create_a22_by_method(one, 3); }).stopped);
    omp_set_num_threads(8);
    ASSERT_FALSE(run_captured([&] { create_a22_by_method(eight, 3); }).stopped);
    omp_set_num_threads(before);
    ASSERT_EQ(one.x.size(), eight.x.size());
    // Compares the bytes with no tolerance: sums added up in an order that depends on the threads
    // could differ in the last bit and fail here.
    EXPECT_EQ(0, std::memcmp(one.x.data(), eight.x.data(), sizeof(double) * one.x.size()));
}

// 1 founder; 2 and 3 each other's sire: a loop above genotyped animal 2.
const char* loop_fixture = "1 0 0\n2 3 1\n3 2 0\n";

// Animals 2 and 3 are each above the other, so no order with parents first exists. The one
// genotyped animal fails, hence the 1 / 1 in the message.
TEST_F(GenomicPedigree, LoopStopsWithAdvice) {
    ASSERT_FALSE(read(loop_fixture).stopped);
    genotype({2});
    densem A22;
    const auto r = run_captured([&] { create_a22_by_method(A22, genomic().opt.A22.which); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" Ancestors of genotyped can not be extracted: failed / all genotypes "
                            "=            1 /           1\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(
                  " If you want to know what animals are failed, please use \"OPTION msg 200\".\n"),
              std::string::npos);
}

TEST_F(GenomicPedigree, LoopPassesWhenForcedAndKeepsPedigree) {
    ASSERT_FALSE(read(loop_fixture).stopped);
    genotype({2, 1});
    genomic().opt.force_extract_pedigree = true;
    // Copied after genotype, which writes column 4. The parents of animal 2 are cut for the
    // extraction alone, and the pedigree in the state must come out unchanged.
    const Mat<int32_t> before = genomic().data.pedigree_array;
    densem A22;
    const auto r = run_captured([&] { create_a22_by_method(A22, genomic().opt.A22.which); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find(" *** WARINING ***\n"), std::string::npos);
    EXPECT_NE(r.output.find("; Its parents will be \"0\".\n"), std::string::npos);
    EXPECT_TRUE(genomic().data.pedigree_array == before);
    // Animal 2 becomes a founder: unrelated to 1.
    EXPECT_EQ(A22.x(1, 1), 1.0);
    // Animal 1 is recorded as the dam of 2, which would give 0.5 here; the 0 shows that both
    // parents were cut, not just the sire in the loop.
    EXPECT_EQ(A22.x(1, 2), 0.0);
    EXPECT_EQ(A22.x(2, 2), 1.0);
}

TEST_F(GenomicPedigree, ReducedPedigreeNumbersParentsFirst) {
    // 2's parents are 4 and 1, 4's sire is 3: numbered 1, 3, 4, 2.
    ASSERT_FALSE(read("1 0 0\n2 4 1\n3 0 0\n4 3 0\n").stopped);
    genotype({2});
    redped rp;
    ASSERT_FALSE(run_captured([&] { extract_genotyped_ancestors(rp); }).stopped);
    ASSERT_EQ(rp.n, 4);
    // Position is the new number and value the old one, so animal 4 is now 3 and animal 2 is now
    // 4. genid holds the new number, and so do the parent columns: row 4 has sire 3 (old 4) and
    // dam 1.
    EXPECT_EQ(rp.oldid, (Vec<int32_t>{1, 3, 4, 2}));
    EXPECT_EQ(rp.genid, (Vec<int32_t>{4}));
    EXPECT_EQ(rp.ped(3, 2), 2);
    EXPECT_EQ(rp.ped(4, 2), 3);
    EXPECT_EQ(rp.ped(4, 3), 1);
    redped plain;
    // extract_redped does not reorder: animal 2 comes before its sire 4, so it has to stop.
    const auto r = run_captured([&] { extract_redped(plain); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" error parent not renumber\n"), std::string::npos);
}

TEST_F(GenomicPedigree, FullSibMatingInbreeding) {
    ASSERT_FALSE(read("1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n").stopped);
    genotype({5});
    redped rp;
    ASSERT_FALSE(run_captured([&] { extract_redped(rp); }).stopped);
    inbreeding_meuwissen_luo_redped(rp);
    // Entry 0 is the unknown parent. Animal 5 gets half the relationship of its parents, the full
    // sibs 3 and 4: 0.5 / 2 = 0.25.
    EXPECT_EQ(rp.f, (std::vector<double>{0, 0, 0, 0, 0, 0.25}));
    EXPECT_EQ(rp.ped(3, 2), 2);
    EXPECT_EQ(rp.ped(3, 3), 1);
}

// The expected text is searched for within the output, so it may be just a part of what the reader
// prints.
struct read_case {
    const char* name;
    const char* text;
    bool stops;
    const char* expected;
};

TEST_F(GenomicPedigree, ReaderStopsAndRemarks) {
    const read_case cases[] = {
        {"empty", "", true, "GET_PED: no animals in pedigree file\n"},
        {"above rows", "1 0 0\n2 0 0\n6 1 2\n", true,
         " Inconsistent pedigree: The pedigree file is edited by user or it is broken.\n"
         " If you would like to run GBLUP, please create dummy pedigree.\n"},
        {"repeated number", "1 0 0\n2 0 0\n3 1 2\n4 1 2\n4 2 1\n", false,
         " Remark: The pedigree file is created by user. nrows=5 maxid=4\n"},
        {"animal zero", "1 0 0\n0 1 0\n3 1 0\n", true, "GET_PED: animal number below 1"},
        {"negative dam", "1 0 0\n2 1 -1\n", true, "GET_PED: animal number below 1"},
        {"group sire, in order", "1 0 0\n2 9 0\n3 1 2\n", false,
         " Pedigree with UPG - setting to zero to create A22\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before msg is set, or it would undo the option.
        reset_genomic_state();
        genomic().opt.msg = 1;
        const auto r = read(c.text);
        EXPECT_EQ(r.stopped, c.stops) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // None of these pedigrees may be taken for one with progeny before parents, not even the
        // one with a group code above its animals.
        EXPECT_EQ(r.output.find("reodering"), std::string::npos);
    }
    const auto no_unit = run_captured([] { GET_PED(); });
    EXPECT_TRUE(no_unit.stopped);
    EXPECT_EQ(no_unit.output, " GET_PED: either filename or unit has to be present\n");
    // The later record of a repeated number wins; the row no record filled stays zero.
    reset_genomic_state();
    ASSERT_FALSE(read("1 0 0\n2 0 0\n3 1 2\n4 1 2\n4 2 1\n").stopped);
    // The file has animal 4 first as 1 x 2, then as 2 x 1, and sire 2 comes from the second. Five
    // records with 4 as the highest number leave row 5 empty.
    EXPECT_EQ(genomic().data.pedigree_array(4, 2), 2);
    EXPECT_EQ(genomic().data.pedigree_array(5, 1), 0);
}

TEST_F(GenomicPedigree, OriginalIdentifiers) {
    genomic().opt.lorigID = true;
    genomic().opt.lorigid_db = true;
    const auto r = read(
        "1 0 0 0 -1998 0 0 2 0 IDA\n2 0 0 0 2001 0 0 0 3 IDB\n3 1 7 0 2005 0 0 "
        "1 1 IDC\n");
    ASSERT_FALSE(r.stopped) << r.output;
    const auto& d = genomic().data;
    // Codes run from 0 to 7, because animal 3 has the group 7 as dam. With three animals, codes 4
    // to 7 are groups, named by 3 minus the code: 4 gives -1 and 7 gives -4.
    ASSERT_EQ(d.orig_ids.size(), 8u);
    EXPECT_EQ(d.orig_ids[0], std::string("0") + std::string(24, ' '));
    EXPECT_EQ(d.orig_ids[2], std::string("IDB") + std::string(22, ' '));
    EXPECT_EQ(d.orig_ids[4], std::string("UPG@-1") + std::string(19, ' '));
    EXPECT_EQ(d.orig_ids[7], std::string("UPG@-4") + std::string(19, ' '));
    // The minus sign of the first year, -1998, is dropped.
    EXPECT_EQ(d.ped_yob, (Vec<int32_t>{1998, 2001, 2005}));
    // The role adds 1 if field 8 is above zero and 2 if field 9 is: the pairs 2 0, 0 3 and 1 1
    // give 1, 2 and 3.
    EXPECT_EQ(d.ped_parent_role, (Vec<int32_t>{1, 2, 3}));
    auto& table = genomic().data.orig_id_table;
    // get_el_int takes no key and reads from the record that the search has found, so the search
    // has to come first and succeed.
    ASSERT_TRUE(find_rec_char(table, "IDC"));
    int32_t ren = 0;
    get_el_int(table, "ren", ren);
    EXPECT_EQ(ren, 3);
    EXPECT_FALSE(find_rec_char(table, "IDX"));
    const auto bad = read("1 0 0 0 1998 0 0 2 0\n");
    EXPECT_TRUE(bad.stopped);
    EXPECT_NE(bad.output.find(" Wrong pedigree file, should be from KALDIRN with original IDs in "
                              "the 10th column\n"),
              std::string::npos);
}

TEST_F(GenomicPedigree, InbreedingOfPedigreeInAnyOrder) {
    // The full-sib mating with its parents numbered after it: 1 = 3 x 4, 3 and 4 = 5 x 2.
    ASSERT_FALSE(read("1 3 4\n2 0 0\n3 5 2\n4 5 2\n5 0 0\n").stopped);
    Vec<int32_t> order(5, 0);
    ASSERT_FALSE(run_captured([&] { RenumParenFirst(order); }).stopped);
    // Founders 5 and 2 come before their progeny 3 and 4, and animal 1 is last. This order is its
    // own inverse, so the test alone does not tell whether the entries are old or new numbers.
    EXPECT_EQ(order, (Vec<int32_t>{5, 2, 3, 4, 1}));
    std::vector<double> f;
    ASSERT_FALSE(run_captured([&] { inbreeding_parents_first(f); }).stopped);
    // The result is in the original numbering with entry 0 for the unknown parent: the 0.25
    // belongs to animal 1, though it was computed last.
    EXPECT_EQ(f, (std::vector<double>{0, 0.25, 0, 0, 0, 0}));
    for (double v : genomic().data.f) EXPECT_EQ(v, 0.0);
    Vec<int32_t> wrong(4, 0);
    const auto r = run_captured([&] { RenumParenFirst(wrong); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " RenumParenFirst, size does not match\n");
    ASSERT_FALSE(read(loop_fixture).stopped);
    Vec<int32_t> three(3, 0);
    const auto loop = run_captured([&] { RenumParenFirst(three); });
    EXPECT_TRUE(loop.stopped);
    EXPECT_NE(loop.output.find("Animal not renumber, possible loop,Check pedigree!!"),
              std::string::npos);
}

TEST_F(GenomicPedigree, RowWithoutRecordIsPassedOver) {
    // Animal 3 twice: row 4 has no record (column 1 = 0) and no place in the products.
    for (int32_t code : {1, 2, 3}) {
        SCOPED_TRACE(code);
        // Four records but 3 as the highest number, so the array has a fourth row that no animal
        // fills.
        ASSERT_FALSE(read("1 0 0\n2 0 0\n3 1 2\n3 1 2\n").stopped);
        genotype({3, 1});
        genomic().opt.A22.which = code;
        densem A22;
        ASSERT_FALSE(run_captured([&] { create_a22_by_method(A22, code); }).stopped);
        EXPECT_EQ(A22.x(1, 1), 1.0);
        // Index 1 is animal 3 and index 2 its sire 1, so their relationship is one half.
        EXPECT_EQ(A22.x(1, 2), 0.5);
        EXPECT_EQ(A22.x(2, 1), 0.5);
        EXPECT_EQ(A22.x(2, 2), 1.0);
    }
}

TEST_F(GenomicPedigree, SelfingVariancesFromFourthField) {
    // Variances 1000 / x: 2, 0.5, 1. By hand, A = T D T' gives A(3,3) = 0.75^2 2 + 0.5^2 0.5 + 1,
    // A(2,2) = 0.5^2 2 + 0.5 and A(2,3) = 0.5 0.75 2 + 0.5 0.5.
    ASSERT_FALSE(read("1 0 0 500\n2 1 0 2000\n3 1 2 1000\n").stopped);
    // Index 1 is animal 3 and index 2 is animal 2, so A(3,3) = 2.25 is found at (1,1).
    genotype({3, 2});
    densem A22;
    const auto r = run_captured([&] { CREATEA22COLLEAU2_SELF(A22, ped_unit); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("    D_Self coefficients read for       3 individuals\n"),
              std::string::npos);
    EXPECT_EQ(A22.x(1, 1), 2.25);
    EXPECT_EQ(A22.x(2, 2), 1.0);
    EXPECT_EQ(A22.x(1, 2), 1.0);
    EXPECT_EQ(A22.x(2, 1), 1.0);
    // The variance is 1000 / x, so a 0 in the fourth field has none; the run must stop and name
    // the animal.
    ASSERT_FALSE(read("1 0 0 500\n2 1 0 0\n").stopped);
    genotype({2});
    const auto bad = run_captured([&] { CREATEA22COLLEAU2_SELF(A22, ped_unit); });
    EXPECT_TRUE(bad.stopped);
    EXPECT_NE(bad.output.find("read_d_self: selfing value           0 of animal           2"),
              std::string::npos)
        << bad.output;
}

}  // namespace
}  // namespace quarnel
