// The core's entry: the ordering file it writes (against the run-time format interpreter), the
// stored ordering read back with its checks, and an unknown option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_ordering_file.h"
#include "sparsepack/tornix_session.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Expects the last line to end in a newline too: "a\nb\n" gives {"a", "b"} with no empty entry
// after it, and an empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t to = text.find('\n', from);
        lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return lines;
}

// Each test starts from a reset core and an empty ordering file on one open unit. Members
// initialise in declaration order, so dir must stay above file, which is built from it.
struct OrderingFile : ::testing::Test {
    // A folder per test: ctest may run the tests of this suite at the same time.
    std::string dir =
        scratch_folder(std::string("ordering_file_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ija_matrix M = random_mme(3, 10, 4).matrix(2);  // 13 equations
    std::string file = dir + "/tornixe.ord";
    int unit = 60;

    void SetUp() override {
        reset_tornix_core();
        open_unit(unit, file, {file_status::replace});
    }
    void TearDown() override { close_unit(unit); }
    // Sets the unit after make() and before run(), so that the core writes or reads the ordering
    // through this fixture's file. The arguments come back by value, with error_flag to check.
    tornix_main_args call(int32_t option, core_session& s) {
        tornix_main_args c = s.make(option);
        c.ioor = unit;
        return s.run(c);
    }
};

TEST_F(OrderingFile, WrittenAsTheFormatWritesIt) {
    core_session s(M);
    ASSERT_EQ(call(10, s).error_flag, 0);
    // The unit is still open, so its output must reach the disk before read_file looks at the
    // file.
    flush_unit(unit);
    const int32_t n = M.n;
    fmt_list values;
    for (int32_t k = 1; k <= 2 * n; ++k) values << s.work(k);  // perm, then iperm
    // The first line carries the order and the subscript bound in list form; only the permutations
    // below it use the fixed format.
    std::vector<std::string> expected = {list_text(n, tornix_core().record.get_int(slot_maxsub))};
    for (const std::string& l : format_lines("(10I7)", values)) expected.push_back(l);
    EXPECT_EQ(lines_of(read_file(file)), expected);
    EXPECT_EQ(expected.size(), 4u) << "26 integers: 10, 10 and 6 on the last line";
    // Seven digits still fit the seven-column field; an eighth digit moves to the wider one.
    EXPECT_EQ(tornix_ordering_field(9999999), 7);
    EXPECT_EQ(tornix_ordering_field(10000000), 12);
}

TEST_F(OrderingFile, ReadBackIntoAFreshWorkVector) {
    core_session s(M);
    ASSERT_EQ(call(10, s).error_flag, 0);
    const int32_t maxsub = tornix_core().record.get_int(slot_maxsub);
    // Clears the bound that option 10 left in the record, so the comparison below can only pass on
    // the value read from the file.
    reset_tornix_core();
    // One position short of the 26 that perm and iperm need for 13 equations, which forces the
    // growth.
    core_session t(M, 2 * M.n - 1);
    tornix_main_args c = call(70, t);  // grown once to 2n positions
    ASSERT_EQ(c.error_flag, 0);
    EXPECT_EQ(t.work.size(), 2 * M.n);
    for (int32_t k = 1; k <= 2 * M.n; ++k) ASSERT_EQ(t.work(k), s.work(k));
    EXPECT_EQ(tornix_core().record.get_int(slot_maxsub), maxsub);
    // The stored ordering serves the factorisation.
    ASSERT_EQ(call(20, t).error_flag, 0);
    ASSERT_EQ(call(40, t).error_flag, 0);
    EXPECT_EQ(t.rank, M.n);
}

TEST_F(OrderingFile, AnotherOrderOrABrokenPermutationIsRefused) {
    core_session s(M);
    ASSERT_EQ(call(10, s).error_flag, 0);
    flush_unit(unit);
    const std::string good = read_file(file);

    ija_matrix small = random_mme(1, 4, 1).matrix();  // 5 equations
    core_session t(small, 100);
    stop_result r;
    tornix_main_args c;
    r = run_captured([&] { c = call(70, t); });
    EXPECT_EQ(c.error_flag, -1);
    EXPECT_EQ(r.output, list_text("incorrect size of permutation vector") + "\n" +
                            list_text("size ", M.n, " found; size ", small.n, " required") + "\n");

    // A file of order 0 gives -1 silently.
    close_unit(unit);
    write_file(file, list_text(0, 0) + "\n");
    // Opened without the replace status that SetUp uses, so the bytes just written are there to
    // read.
    open_unit(unit, file);
    r = run_captured([&] { c = call(70, t); });
    EXPECT_EQ(c.error_flag, -1);
    EXPECT_EQ(r.output, "");

    // A repeated equation, an equation out of range, a missing line, a letter.
    const size_t first = good.find('\n') + 1;
    std::vector<std::string> broken;
    std::string twice = good;
    // Copies the second seven-column field over the first, so perm names one equation twice.
    twice.replace(first, 7, good.substr(first + 7, 7));
    broken.push_back(twice);
    std::string beyond = good;
    beyond.replace(first, 7, "     99");
    broken.push_back(beyond);
    // Starting the search at size - 2 steps over the final newline; the cut then falls after the
    // previous line and drops the last six integers.
    broken.push_back(good.substr(0, good.rfind('\n', good.size() - 2) + 1));
    std::string letter = good;
    // The last column of the first field, where its units digit stands.
    letter[first + 6] = 'x';
    broken.push_back(letter);
    for (const std::string& bytes : broken) {
        close_unit(unit);
        write_file(file, bytes);
        open_unit(unit, file);
        // Sets the stored bound back to 0, so the check after the run shows whether a refused file
        // left its own there.
        reset_tornix_core();
        core_session u(M, 100);
        r = run_captured([&] { c = call(70, u); });
        EXPECT_EQ(c.error_flag, -2);
        EXPECT_EQ(r.output, " error in unit IOOR \n");
        EXPECT_EQ(tornix_core().record.get_int(slot_maxsub), 0) << "not taken";
    }
}

TEST(TornixMain, UnknownOption) {
    reset_tornix_core();
    ija_matrix M = random_mme(1, 3, 1).matrix();
    core_session s(M, 200);
    tornix_main_args c;
    const stop_result r = run_captured([&] { c = s.run(42); });
    EXPECT_EQ(c.error_flag, -99);
    EXPECT_EQ(r.output, list_text("option no. ", 42, " not implemented") + "\n");
}

}  // namespace
}  // namespace quarnel::testing
