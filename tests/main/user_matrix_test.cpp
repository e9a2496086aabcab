// User-supplied matrices as read and as inverted, against a dense Gauss-Jordan inverse; the
// triangle, empty-file and index stops; the check of a user_file before the rounds.
#include "main/user_matrix.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "model/structure_reference.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::dense_inverse;
using testing::kron;
using testing::structure_case;

Mat<double> user_matrix() {
    Mat<double> a(3, 3, 0.0);
    a(1, 1) = 2.0;
    a(2, 2) = 4.0;
    a(3, 3) = 5.0;
    a(1, 2) = a(2, 1) = 0.5;
    a(2, 3) = a(3, 2) = -1.0;
    return a;
}

TEST(UserFile, MatrixAsReadAndInverted) {
    // The inverse runs through the sparse package, which writes its ordering file.
    const testing::scoped_directory dir(testing::scratch_folder("user_file"));
    // Upper triangle, with (2, 3) given twice as halves (summed).
    const char* text = "1 1 2\n2 2 4\n3 3 5\n1 2 0.5\n2 3 -0.5\n2 3 -0.5\n";
    for (bool invert : {false, true}) {
        reset_user_file_module();
        structure_case c(3, invert ? rt_user_file_i : rt_user_file, text);
        const testing::stop_result r = testing::run_captured(
            [&] { g_usr_inv(c.m, 1, invert ? "inv" : "", 51, c.offsets, c.lhs); });
        EXPECT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find("g_usr_inv: read            6  elements"), std::string::npos);
        EXPECT_NE(
            r.output.find("largest row, column, diagonal:           3           3           3"),
            std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("user defined matrix"), std::string::npos);
        const Mat<double> s = invert ? dense_inverse(user_matrix()) : user_matrix();
        c.expect_upper(kron(s, c.ginv), 1e-12);
    }
}

TEST(UserFile, DiagonalInverse) {
    // The inverse runs through the sparse package, which writes its ordering file.
    const testing::scoped_directory dir(testing::scratch_folder("user_file"));
    reset_user_file_module();
    structure_case c(3, rt_user_file_i, "1 1 2\n2 2 4\n3 3 5\n");
    testing::run_captured([&] { g_usr_inv(c.m, 1, "inv", 51, c.offsets, c.lhs); });
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(1, 1, c.lhs), 0.5 * 2.0);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(3, 3, c.lhs), 0.25 * 2.0);
    EXPECT_DOUBLE_EQ(GET_ELEMENT_HASHM(6, 6, c.lhs), 0.2 * 0.8);
}

TEST(UserFile, Stops) {
    struct row {
        const char* first;  // read before, sets the run's triangle ("" for none)
        const char* text;
        const char* message;
    } rows[] = {
        {"1 2 1\n", "2 1 1\n",
         "Mixed upper and lower diagonals in g_usr_inv:           2           1"},
        // ... naming the file that mixes them: with several user files in a run, the first one's
        // triangle holds for all.
        {"1 2 1\n", "2 1 1\n", "       in file /"},
        {"1 2 1\n", "2 1 1\n", "/group.txt, line           1\n"},
        {"", "", "User defined file for effect            1  empty"},
        {"", "1 4 1\n", "user matrix index out of range in file "},
        // The line of the file, not the count of elements read, after a line of blanks.
        {"", "1 1 1\n\n2 5 1\n", ", line           3 :           5  not in 1 ..           3"},
        // A line that does not read, or a value that is not finite, stops the round's read too:
        // before, the matrix ended there, or NaN went into the equations.
        {"", "1 1 1\n2 2 abc\n3 3 1\n",
         "group.txt, line           2 , field           3 (value): 2 2 abc"},
        {"", "1 1 1\n2 2 nan\n3 3 1\n", "not a finite number in user file "},
    };
    for (const row& r : rows) {
        reset_user_file_module();
        if (*r.first) {
            structure_case c(3, rt_user_file, r.first);
            testing::run_captured([&] { g_usr_inv(c.m, 1, "", 51, c.offsets, c.lhs); });
        }
        structure_case c(3, rt_user_file, r.text);
        const testing::stop_result s =
            testing::run_captured([&] { g_usr_inv(c.m, 1, "", 51, c.offsets, c.lhs); });
        EXPECT_TRUE(s.stopped);
        EXPECT_NE(s.output.find(r.message), std::string::npos) << s.output;
    }
    reset_user_file_module();
}

TEST(UserFile, CheckedBeforeTheRounds) {
    // The check factorises through the sparse package, whose ordering file is the rounds' own:
    // the check writes none, so a run that stops here leaves an earlier one as it was.
    const testing::scoped_directory dir(testing::scratch_folder("user_file"));
    struct row {
        int32_t code;
        const char* text;
        const char* message;  // "" when the check lets the matrix through
    } rows[] = {
        {rt_user_file, "1 1 2\n2 2 4\n3 3 5\n1 2 0.5\n2 3 -1\n", ""},
        // Singular but positive semi-definite (levels 1 and 2 tied): a sound structure.
        {rt_user_file, "1 1 1\n1 2 -1\n2 2 1\n3 3 1\n", ""},
        {rt_user_file, "1 1 1\n2 2 -1\n3 3 1\n",
         "group.txt is not positive semi-definite: 1 pivots of its factorisation are negative "
         "(below -0.0001 times their diagonal); the first is level 2, diagonal -1, pivot -1"},
        {rt_user_file, "1 1 1\n1 2 1.2\n2 2 1\n3 3 1\n",
         "group.txt is not positive semi-definite: 1 pivots of its factorisation are negative"},
        {rt_user_file, "1 2 0.5\n2 2 1\n3 3 1\n",
         "group.txt is not positive semi-definite: 1 levels have a diagonal of 0 but other values "
         "in their row or column; the first is level 1, diagonal 0, beside 0.5 at level 2"},
        // Stops of the rounds' read come here first, with their own message.
        {rt_user_file, "1 1 1\n1 4 1\n", "user matrix index out of range in file "},
        // A user_file_i matrix is checked where it is inverted, every round.
        {rt_user_file_i, "1 1 1\n2 2 -1\n3 3 1\n", ""},
    };
    for (const row& r : rows) {
        reset_user_file_module();
        structure_case c(3, r.code, r.text);
        const testing::stop_result s = testing::run_captured([&] { check_user_matrices(c.m, 50); });
        EXPECT_EQ(s.stopped, *r.message != '\0') << r.text << s.output;
        EXPECT_NE(s.output.find(r.message), std::string::npos) << s.output;
        EXPECT_FALSE(inquire_file("tornixe.ord").exists) << r.text;
        if (s.stopped) continue;
        // Nothing printed, and the round reads the file from its start with the run-wide
        // largest indices as they were.
        EXPECT_EQ(s.output, "") << r.text;
        const user_file_state& st = user_file_module;
        EXPECT_EQ(st.triangle + st.max_row + st.max_col + st.max_diag, 0) << r.text;
        if (r.code != rt_user_file) continue;
        const testing::stop_result g =
            testing::run_captured([&] { g_usr_inv(c.m, 1, "", 51, c.offsets, c.lhs); });
        EXPECT_NE(
            g.output.find("largest row, column, diagonal:           3           3           3"),
            std::string::npos)
            << g.output;
    }
    reset_user_file_module();
}

}  // namespace
}  // namespace quarnel
