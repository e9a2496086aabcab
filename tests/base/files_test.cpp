// Unit search, record and word counts, integer lists and file deletion, all seen through the
// unit table (files held by other units included).
#include "base/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;
using testing::write_file;

class Files : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        reset_units();
        dir = testing::scratch_folder(
            std::string("files_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { reset_units(); }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }
};

TEST_F(Files, FindFreeUnit) {
    EXPECT_EQ(find_free_unit(), 10);
    EXPECT_EQ(find_free_unit(std::nullopt, std::nullopt, true), 10000);
    EXPECT_EQ(find_free_unit(std::nullopt, std::nullopt, false), 10);
    EXPECT_EQ(find_free_unit(20, 10), -1);
    EXPECT_EQ(find_free_unit(5, 7), 7);  // 5 and 6 are standard input and the console
    open_unit(10, file("a", ""));
    open_unit(11, file("b", ""));
    open_unit(10000, file("c", ""));
    EXPECT_EQ(find_free_unit(), 12);
    EXPECT_EQ(find_free_unit(10, 11), -1);
    EXPECT_EQ(find_free_unit(std::nullopt, std::nullopt, true), 9999);
    EXPECT_EQ(find_free_unit(10, 12, true), 12);
}

TEST_F(Files, CountFileLines) {
    struct row {
        std::string bytes;
        int32_t lines;
    } rows[] = {
        {"", 0},
        {"a\n\nc\n", 3},
        {"a\n\nc", 3},  // a last line without a line end counts
        {std::string(200000, 'x') + "\n" + "y\n", 2},
    };
    for (const row& r : rows) EXPECT_EQ(count_file_lines(file("f", r.bytes)), r.lines);
    EXPECT_EQ(count_file_lines(dir + "/missing"), 0);
    EXPECT_EQ(count_file_lines(dir), 0);  // a folder cannot be opened as a text file
    // Names are fixed-length texts: trailing blanks do not count.
    EXPECT_EQ(count_file_lines(file("g", "1\n2\n") + "     "), 2);
    EXPECT_EQ(find_free_unit(), 10);  // the unit it used is free again

    // A file that another unit holds cannot be opened a second time.
    const std::string held = file("held", "1\n2\n");
    open_unit(30, held);
    EXPECT_EQ(count_file_lines(held), 0);
}

TEST_F(Files, CountWordsOnLine) {
    open_unit(12, file("w", "  ab  cd e\nx\n1 2 3 4\n\t5 6\n"));
    int32_t nwords = -1;
    count_words_on_line(12, nwords);
    EXPECT_EQ(nwords, 3);
    count_words_on_line(12, nwords, 2);
    EXPECT_EQ(nwords, 4);
    count_words_on_line(12, nwords, 3);
    EXPECT_EQ(nwords, 2);  // a TAB is a word character
    std::string first;
    read_line(12, first);  // rewound after the count
    EXPECT_EQ(first, "  ab  cd e");

    auto r = run_captured([&] { count_words_on_line(12, nwords, 4); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("end of file"), std::string::npos);
    EXPECT_NE(r.output.find("/w\""), std::string::npos);
}

TEST_F(Files, ReadIntList) {
    const std::string path = file("ints", "5\n7 8\nx\n9\n");
    Vec<int32_t> values(4, -1);
    int32_t count = -9, status = -9;
    read_int_list(path, values, count, status);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(values, (Vec<int32_t>{5, 7, -1, -1}));
    // The file stays connected, on a unit outside the searched range.
    const file_inquiry q = inquire_file(path);
    EXPECT_TRUE(q.connected);
    EXPECT_FALSE(q.unit >= 10 && q.unit <= 10000);
    close_unit(q.unit);

    Vec<int32_t> one(1);
    read_int_list(path, one, count, status);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one(1), 5);
    close_unit(inquire_file(path).unit);

    read_int_list(dir + "/missing", values, count, status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, -1);

    // Blank lines are passed over; a real ends the list; an empty list is still status 0.
    Vec<double> reals(5, -1.0);
    read_int_list_r8(file("reals", "\n 3, 4\n\n-2\n2.5\n6\n"), reals, count, status);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reals(1), 3.0);
    EXPECT_EQ(reals(2), -2.0);
    read_int_list(file("empty", ""), values, count, status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(Files, ReadIntListContinuesOnAConnectedFile) {
    const std::string path = file("ints", "1\n2\n3\n");
    open_unit(40, path);
    std::string line;
    read_line(40, line);
    Vec<int32_t> values(5);
    int32_t count = 0, status = 0;
    read_int_list(path, values, count, status);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values(1), 2);
    EXPECT_EQ(inquire_file(path).unit, 40);
}

TEST_F(Files, DeleteFile) {
    int32_t status = 99;
    delete_file(dir + "/missing", status);
    EXPECT_EQ(status, -1);

    const std::string held = file("held", "x");
    open_unit(17, held);
    delete_file(held, status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(std::filesystem::exists(held));

    const std::string plain = file("plain", "x");
    delete_file(plain + "  ", status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(plain));
    EXPECT_EQ(find_free_unit(), 10);

    std::filesystem::create_directory(dir + "/folder");
    delete_file(dir + "/folder", status);  // exists, but cannot be opened as a file
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(std::filesystem::exists(dir + "/folder"));
}

TEST_F(Files, DeleteFileThatCannotBeRemoved) {
    const std::string cannot = testing::run_where_permissions_bind(dir, [] {
        std::filesystem::create_directory("locked");
        write_file("locked/f", "x");
        std::filesystem::permissions(
            "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        int32_t status = 99;
        delete_file("locked/f", status);
        std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
        EXPECT_EQ(status, 3);
        EXPECT_TRUE(std::filesystem::exists("locked/f"));
    });
    if (!cannot.empty()) GTEST_SKIP() << cannot;
}

}  // namespace
}  // namespace quarnel
