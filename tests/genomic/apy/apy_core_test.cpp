// APY set-up record and core selection: conditions, XrefID reading and its stops, the
// core-first order, the stand-alone set-up, the module clock and unit search.
#include "genomic/apy/apy_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Subjects come back as two characters, padded with a blank, and several words map to the same
// one. The default words stand for a non-core condition equal to 0. A negative number and trailing
// blanks are accepted.
TEST(ApyCondition, SubjectWordsAndOperators) {
    struct row {
        const char* text;
        const char* subject;
        const char* op;
        int32_t number;
    };
    const std::vector<row> rows = {
        {"core.eq.1", "p ", "eq", 1},        {"c.eq.1", "p ", "eq", 1},
        {"proven.eq.1", "p ", "eq", 1},      {"young.ge.20", "y ", "ge", 20},
        {"y.ge.20", "y ", "ge", 20},         {"noncore.ge.20", "y ", "ge", 20},
        {"nocore.gt.3", "y ", "gt", 3},      {"non-core.gt.3", "y ", "gt", 3},
        {"default", "y ", "eq", 0},          {"def", "y ", "eq", 0},
        {"proven.le.-2   ", "p ", "le", -2},
    };
    for (const row& r : rows) {
        const apy_condition c = parse_apy_condition(r.text);
        EXPECT_EQ(c.subject, r.subject) << r.text;
        EXPECT_EQ(c.op, r.op) << r.text;
        EXPECT_EQ(c.number, r.number) << r.text;
    }
    // The refused forms are, in order: upper case, no dots around the operator, an empty number,
    // an unknown operator and a number that is not numeric.
    for (const char* bad : {"CORE.eq.1", "core=1", "core.eq.", "core.xx.1", "core.eq.x"}) {
        const auto s = run_captured([&] { parse_apy_condition(bad); });
        EXPECT_TRUE(s.stopped) << bad;
        // The fixed first line is 35 characters long with its newline; whatever the stop prints
        // after it is not compared.
        EXPECT_EQ(s.output.substr(0, 35), "ERROR: invalid condition specified\n") << bad;
    }
}

TEST(ApyCondition, HoldsTable) {
    // value 5 against number 5 and 6, for each operator; "y " is the complement of "p ".
    struct row {
        const char* op;
        bool at5, at6;  // "p ": 5 op 5, 5 op 6
    };
    for (const row& r : std::vector<row>{{"ge", true, false},
                                         {"gt", false, false},
                                         {"eq", true, false},
                                         {"ne", false, true},
                                         {"lt", false, true},
                                         {"le", true, true}}) {
        // The value stands left of the operator: 5 ge 6 is false and 5 lt 6 is true. Swapped
        // operands would show in the at6 column, since at5 compares equal numbers.
        EXPECT_EQ(apy_condition_holds(5, "p ", r.op, 5), r.at5) << r.op;
        EXPECT_EQ(apy_condition_holds(5, "p ", r.op, 6), r.at6) << r.op;
        EXPECT_EQ(apy_condition_holds(5, "y ", r.op, 5), !r.at5) << r.op;
    }
    const auto s = run_captured([] { apy_condition_holds(1, "p ", "xx", 1); });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.output, "ERROR: invalid operator in the condition\n");
}

TEST(ApyCore, SplitFieldsByBlanksOnly) {
    // The size of the vector limits the count: the text has four fields, but three are returned.
    // Fields are padded with blanks to 128 characters (2 + 126 and 4 + 124), and a tab does not
    // separate fields, so b2, the tab and x stay together.
    std::vector<std::string> f(3);
    EXPECT_EQ(split_fields("  a1  b2\tx c3 d4", f), 3);
    EXPECT_EQ(f[0], "a1" + std::string(126, ' '));
    EXPECT_EQ(f[1], "b2\tx" + std::string(124, ' '));
    EXPECT_EQ(split_fields("   ", f), 0);
}

// An XrefID written to a scratch folder and opened on unit 5556.
struct xref_fixture {
    std::string dir = testing::scratch_folder("apy_core");
    std::string path = dir + "/XrefID";
    explicit xref_fixture(const std::string& text) { testing::write_file(path, text); }
    ~xref_fixture() { close_unit(5556); }
    apy_record read(int32_t n_gen, int32_t position, const char* condition, int32_t verbosity,
                    testing::stop_result* out) {
        apy_record apy;
        apy.position = position;
        const apy_condition c = parse_apy_condition(condition);
        apy.subject = c.subject;
        apy.op = c.op;
        apy.number = c.number;
        apy.nGen = n_gen;
        // Starts with all animals marked as core, so the zeros expected later must have been
        // written by the selection.
        apy.is_proven.assign(n_gen, 1);
        open_unit(5556, path);
        *out = run_captured([&] { set_apy_core_from_xrefid(5556, apy, verbosity); });
        close_unit(5556);
        return apy;
    }
};

TEST(ApyCore, XrefIdReadingAndListing) {
    xref_fixture x("1 A1 1\n2 A2 0\n3 A3 1\n4 A4 0\n");
    testing::stop_result r;
    const apy_record apy = x.read(4, 3, "core.eq.1", 1, &r);
    ASSERT_FALSE(r.stopped) << r.output;
    // Column 3 holds 1, 0, 1, 0, so core.eq.1 selects A1 and A3.
    EXPECT_EQ(apy.nCore, 2);
    EXPECT_EQ(apy.nNoncore, 2);
    EXPECT_EQ(apy.is_proven, (Vec<uint8_t>{1, 0, 1, 0}));
    // A listing line is 48 characters with its newline; the first two lines cover one proven and
    // one young animal.
    EXPECT_EQ(r.output.substr(0, 2 * 48),
              "     1:         1              A1; proven     1\n"
              "     2:         2              A2; young      1\n");
}

TEST(ApyCore, XrefIdStops) {
    struct row {
        std::string text;
        int32_t n_gen;
        std::string message;
    };
    const std::vector<row> rows = {
        {"1 A 1\n2 B\n", 2, "ERROR: The XrefID has no enough columns.\n       At line         2\n"},
        {"1 A 1\n2 B 1.5\n", 2,
         "ERROR: The column   3 is not an integer value.\n       At line         2\n"},
        // More or fewer lines than genotyped animals would misplace animals: refused first.
        {"1 A 1\n2 B 0\n3 C 1\n", 2,
         "ERROR: The XrefID file has 3 lines, but the number of genotyped animals is 2.\n"},
        {"1 A 1\n", 2,
         "ERROR: The XrefID file has 1 lines, but the number of genotyped animals is 2.\n"},
    };
    for (const row& w : rows) {
        xref_fixture x(w.text);
        testing::stop_result r;
        // Verbosity 0 keeps the listing out of the output, so it can be compared with the message
        // as a whole.
        x.read(w.n_gen, 3, "core.eq.1", 0, &r);
        EXPECT_TRUE(r.stopped) << w.text;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, w.message) << w.text;
    }
}

TEST(ApyCore, PermPutsCoreFirst) {
    // The first row is its own inverse and could not reveal perm and iperm being swapped. The
    // second can: with animals 2 and 3 as core, animal 1 goes to place 3, so perm is {3, 1, 2, 4},
    // while place 1 holds animal 2, so iperm is {2, 3, 1, 4}.
    struct row {
        Vec<uint8_t> proven;
        Vec<int32_t> perm, iperm;
    };
    for (const row& w : std::vector<row>{{{1, 0, 1, 0}, {1, 3, 2, 4}, {1, 3, 2, 4}},
                                         {{0, 1, 1, 0}, {3, 1, 2, 4}, {2, 3, 1, 4}}}) {
        apy_record apy;
        apy.nGen = 4;
        apy.nCore = 2;
        apy.is_proven = w.proven;
        // Both vectors are given their length before the call, with zeros that are no valid place.
        apy.perm.assign(4, 0);
        apy.iperm.assign(4, 0);
        EXPECT_EQ(set_apy_perm(apy, std::nullopt), 2);
        EXPECT_EQ(apy.perm, w.perm);
        EXPECT_EQ(apy.iperm, w.iperm);
    }
}

TEST(ApyCore, StandAloneSetUp) {
    xref_fixture x("1 A 0\n2 B 5\n3 C 0\n");
    apy_record apy;
    apy.wtau_Gpp = 3.0;  // reset by the set-up
    // The default condition makes animals with 0 in column 3 non-core, so A and C are non-core and
    // B, with 5, is the single core animal. Its place comes first: perm is {2, 1, 3}. The false
    // argument keeps Gpy out of memory, while Gpp and gyy still get their sizes, 1 by 1 and 2.
    const auto r = run_captured([&] { setup_apy(x.path, 3, "default", true, false, apy, 1); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(apy.type, 2);
    EXPECT_EQ(apy.wtau_Gpp, 1.0);
    EXPECT_EQ(apy.nGen, 3);
    EXPECT_EQ(apy.nCore, 1);
    EXPECT_EQ(apy.perm, (Vec<int32_t>{2, 1, 3}));
    EXPECT_NE(r.output.find(" Algorithm P&Y (APY) condition = non-core.eq.0; position=3\n"
                            "   core/proven animals    =         1\n"
                            "   non-core/young animals =         2\n"),
              std::string::npos);
    EXPECT_NE(r.output.find(" NOTE: Gpy will not be loaded in memory.\n"), std::string::npos);
    EXPECT_EQ(apy.Gpp.rows(), 1);
    EXPECT_EQ(apy.Gpy.size(), 0);
    EXPECT_EQ(apy.gyy.size(), 2);

    // The values 0, 5 and 0 all satisfy core.ge.0, which leaves no non-core animal. A split with
    // one side empty is refused.
    const auto all = run_captured([&] { setup_apy(x.path, 3, "core.ge.0", true, true, apy, 0); });
    EXPECT_TRUE(all.stopped);
    EXPECT_EQ(all.output, "ERROR: No core (or noncore) animals found.\n");
    const auto missing =
        run_captured([&] { setup_apy(x.dir + "/none", 3, "def", true, true, apy, 0); });
    EXPECT_EQ(missing.output, "ERROR: XrefID file not found.\n");
}

TEST(ApyRecord, ClockAndUnitHelpers) {
    // The arguments are start, end, ticks per second and the largest count of the clock. An end
    // below the start means the clock wrapped round: (50 - 100 + 1000) / 10 = 95. Without a wrap
    // it is (100 - 50) / 10 = 5.
    EXPECT_DOUBLE_EQ(apy_elapsed(100, 50, 10, 1000), 95.0);
    EXPECT_DOUBLE_EQ(apy_elapsed(50, 100, 10, 1000), 5.0);
    EXPECT_EQ(apy_free_unit(std::nullopt, 10001), -1);
    EXPECT_EQ(apy_free_unit(9990, std::nullopt, true), 10000);
    reset_apy_module();
    // Starts below zero so that a timer which never writes its result would fail the next check.
    double s = -1.0;
    apy_timer("stop", &s);
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, 1.0);
    apy_record apy;
    // Values that differ from the defaults, so that the reset has something to undo.
    apy.blksize = 7;
    apy.Gpp.resize(2, 2);
    reset_apy(apy);
    EXPECT_EQ(apy.blksize, 4096);
    EXPECT_EQ(apy.position, 3);
    EXPECT_EQ(apy.Gpp.size(), 0);
}

}  // namespace
}  // namespace quarnel
