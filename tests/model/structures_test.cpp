// Random-group structures against dense references built apart from the production code: A^-1 by
// the tabular method and a dense inversion, the sire-maternal-grandsire relationships, the
// unknown-parent-group form (I - P)' F (I - P), the dominance table's published entries, user
// files.
#include "model/structures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/units.h"
#include "model/data_lines.h"
#include "model/structure_reference.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::dense_inverse;
using testing::kron;
using testing::structure_case;

// Numerator relationships by the tabular method (parents before offspring, no inbreeding used).
Mat<double> tabular_a(const std::vector<std::array<int, 3>>& ped, int n) {
    Mat<double> a(n, n, 0.0);
    for (const auto& [i, s, d] : ped) {
        for (int j = 1; j < i; ++j) {
            const double v = 0.5 * (s ? a(j, s) : 0.0) + 0.5 * (d ? a(j, d) : 0.0);
            a(i, j) = a(j, i) = v;
        }
        a(i, i) = 1.0 + (s && d ? 0.5 * a(s, d) : 0.0);
    }
    return a;
}

TEST(AdditivePedigree, AnimalModelEqualsTabularInverse) {
    // No animal is inbred: 5's parents 3 and 4 are unrelated, 7 has one parent.
    const std::vector<std::array<int, 3>> ped = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1, 2},
                                                 {5, 3, 4}, {6, 1, 0}, {7, 0, 5}};
    std::string text;
    for (const auto& [a, s, d] : ped)
        text += std::to_string(a) + " " + std::to_string(s) + " " + std::to_string(d) + "\n";
    structure_case c(7, rt_add_animal, text);
    const testing::stop_result r = testing::run_captured(
        [&] { add_additive_pedigree(c.m, rt_add_animal, 1, 51, c.offsets, c.lhs); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "  read            7  additive pedigrees\n");
    // The factor 4/3 is a 4-byte constant: agreement to its precision.
    c.expect_upper(kron(dense_inverse(tabular_a(ped, 7)), c.ginv), 1e-6);
}

TEST(AdditivePedigree, TraitWithoutPositionReceivesNothing) {
    structure_case c(2, rt_add_animal, "1 0 0\n2 1 0\n");
    c.m.pos_eff(1, 1) = 0;
    testing::run_captured(
        [&] { add_additive_pedigree(c.m, rt_add_animal, 1, 51, c.offsets, c.lhs); });
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, c.lhs), 0.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 2, c.lhs), 0.0);
    EXPECT_NEAR(GET_ELEMENT_HASHM(2, 2, c.lhs), (1.0 + 4.0 / 3.0 * 0.25) * 0.8, 1e-7);
}

TEST(AdditivePedigree, SireModelEqualsSireMaternalGrandsireRelationships) {
    // Sire, its sire and its maternal grandsire; the two are never related here.
    const std::vector<std::array<int, 3>> ped = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2},
                                                 {4, 1, 0}, {5, 0, 2}, {6, 3, 0}};
    Mat<double> a(6, 6, 0.0);
    for (const auto& [i, s, mgs] : ped) {
        for (int j = 1; j < i; ++j) {
            a(i, j) = a(j, i) = 0.5 * (s ? a(j, s) : 0.0) + 0.25 * (mgs ? a(j, mgs) : 0.0);
        }
        a(i, i) = 1.0;
    }
    std::string text;
    for (const auto& [i, s, d] : ped)
        text += std::to_string(i) + " " + std::to_string(s) + " " + std::to_string(d) + "\n";
    structure_case c(6, rt_add_sire, text);
    testing::run_captured(
        [&] { add_additive_pedigree(c.m, rt_add_sire, 1, 51, c.offsets, c.lhs); });
    c.expect_upper(kron(dense_inverse(a), c.ginv), 1e-6);
}

TEST(AdditivePedigree, UnknownParentGroupsEqualQuaasForm) {
    // Animals 1-5, groups 6 and 7 standing for unknown parents; the fourth number chooses the
    // factor: 1 -> 2, 2 -> 4/3, 3 -> 1, 4 -> 0.
    struct line {
        int a, s, d, code;
    } ped[] = {{1, 6, 7, 3}, {2, 6, 6, 3}, {3, 1, 2, 1}, {4, 1, 7, 2}, {5, 3, 4, 1}, {0, 3, 4, 4}};
    const double factor[] = {0.0, 2.0, 4.0 / 3.0, 1.0, 0.0};
    Mat<double> ip(7, 7, 0.0);  // rows of (I - P), one per pedigree line
    Mat<double> f(7, 7, 0.0);
    std::string text;
    int row = 0;
    for (const line& l : ped) {
        text += std::to_string(l.a) + " " + std::to_string(l.s) + " " + std::to_string(l.d) + " " +
                std::to_string(l.code) + "\n";
        if (l.a == 0) continue;  // a line without animal adds parents' pairs with factor 0
        ++row;
        ip(row, l.a) += 1.0;
        ip(row, l.s) -= 0.5;
        ip(row, l.d) -= 0.5;
        f(row, row) = factor[l.code];
    }
    Mat<double> s(7, 7, 0.0);
    for (int i = 1; i <= 7; ++i)
        for (int j = 1; j <= 7; ++j)
            for (int k = 1; k <= 7; ++k) s(i, j) += ip(k, i) * f(k, k) * ip(k, j);
    structure_case c(7, rt_add_an_upg, text);
    testing::run_captured(
        [&] { add_additive_pedigree(c.m, rt_add_an_upg, 1, 51, c.offsets, c.lhs); });
    c.expect_upper(kron(s, c.ginv), 1e-6);
}

TEST(AdditivePedigree, InbreedingFactorFromFile) {
    // add_an_upgi: the fourth number is the factor times 1000.
    structure_case c(2, rt_add_an_upgi, "2 1 0 2200\n");
    testing::run_captured(
        [&] { add_additive_pedigree(c.m, rt_add_an_upgi, 1, 51, c.offsets, c.lhs); });
    EXPECT_NEAR(GET_ELEMENT_HASHM(3, 3, c.lhs), 2.2 * 2.0, 1e-6);
    EXPECT_NEAR(GET_ELEMENT_HASHM(1, 3, c.lhs), 2.2 * -0.5 * 2.0, 1e-6);
}

TEST(AdditivePedigree, BadIdentifiersAndCodesStop) {
    struct row {
        int32_t code;
        const char* text;
        const char* message;
    } rows[] = {
        {rt_add_animal, "1 0 0\n2 1 9\n", "pedigree identifier out of range in file "},
        {rt_add_animal, "1 -1 0\n",
         "line           1 :          -1  not in           0  ..           3"},
        {rt_add_an_upg, "1 0 0 5\n", "factor code out of range in file "},
    };
    for (const row& r : rows) {
        structure_case c(3, r.code, r.text);
        const testing::stop_result s = testing::run_captured(
            [&] { add_additive_pedigree(c.m, r.code, 1, 51, c.offsets, c.lhs); });
        EXPECT_TRUE(s.stopped);
        EXPECT_NE(s.output.find(r.message), std::string::npos) << s.output;
        EXPECT_NE(s.output.find("group.txt"), std::string::npos) << s.output;
    }
}

// The message `want` as the run prints it, where "in file group.txt" stands for the fixture's full
// path: the words before the file and the place after it must both be there.
void expect_message(const std::string& output, std::string_view want) {
    const std::size_t at = want.find("in file group.txt");
    if (at == std::string_view::npos) {
        EXPECT_NE(output.find(want), std::string::npos) << output;
        return;
    }
    EXPECT_NE(output.find(want.substr(0, at + 8)), std::string::npos) << output;
    EXPECT_NE(output.find(want.substr(at + 8)), std::string::npos) << output;
}

TEST(AdditivePedigree, FaultyPedigreesStopWithTheAnimalAndLines) {
    // Blank and animal-0 lines are allowed; line numbers are the file's own.
    struct row {
        int32_t code;
        const char* text;
        const char* message;  // empty: the pedigree is accepted
    } rows[] = {
        {rt_add_animal, "1 0 0\n\n2 1 0\n0 1 2\n0 1 2\n3 1 2\n", ""},
        {rt_add_animal, "1 0 0\n2 1 0\n\n1 0 0\n",
         "animal listed twice in file group.txt, lines           1  and           4 :           1"},
        {rt_add_animal, "1 0 0\n2 0 0\n2 1 0\n", "animal listed twice"},
        {rt_add_animal, "1 0 0\n2 1 2\n",
         "animal is its own parent in file group.txt, line           2 :           2"},
        {rt_add_sire, "1 0 1\n", "animal is its own parent"},
        // 1 <- 3 <- 2 <- 1: a loop of three, with a founder (4) and a parent with no line (5).
        {rt_add_animal, "4 0 0\n1 3 4\n2 1 5\n3 2 0\n", " is its own ancestor"},
        {rt_add_an_upg, "1 2 0 3\n2 1 0 3\n", "pedigree loop in file group.txt, line"},
        // A long chain (each animal the parent of the next) is no loop.
        {rt_add_animal, "5 4 0\n4 3 0\n3 2 0\n2 1 0\n1 0 0\n", ""},
        // Fields beyond those the type reads are not read.
        {rt_add_animal, "1 0 0 9 x\n2 1 0 extra\n", ""},
        // A short line would take its last value from the next line (2's dam would be 3).
        {rt_add_animal, "1 0 0\n2 1\n3 0 0\n",
         "short line in file group.txt, line           2 : 2 of the 3 integers a line holds: 2 1"},
        {rt_add_sire, "1 0\n2 0 0\n", "line           1 : 2 of the 3 integers"},
        {rt_add_an_upg, "1 0 0 3\n2 1 0\n3 0 0 3\n", "line           2 : 3 of the 4 integers"},
        {rt_add_an_upgi, "1 0 0 1000\n2 1 0,,\n", "line           2 : 3 of the 4 integers"},
    };
    for (const row& r : rows) {
        structure_case c(5, r.code, r.text);
        const testing::stop_result s = testing::run_captured(
            [&] { add_additive_pedigree(c.m, r.code, 1, 51, c.offsets, c.lhs); });
        EXPECT_EQ(s.stopped, *r.message != '\0') << r.text << s.output;
        if (*r.message) expect_message(s.output, r.message);
    }
}

TEST(AdditivePedigree, UnreadableLineStopsWithItsText) {
    // Before, "12.5" ended the file there and the third line was dropped without a word.
    for (const char* text : {"1 0 0\n2 1 0\n3 12.5 0\n4 1 0\n", "1 0 0\n2 1 0\n3 x 0\n"}) {
        structure_case c(5, rt_add_animal, text);
        const testing::stop_result s = testing::run_captured(
            [&] { add_additive_pedigree(c.m, rt_add_animal, 1, 51, c.offsets, c.lhs); });
        EXPECT_TRUE(s.stopped);
        EXPECT_NE(s.output.find("group.txt, line           3 : 3 "), std::string::npos) << s.output;
    }
}

TEST(AdditivePedigree, CoveredLevelsAreTheAnimalsAndParentsOfItsLines) {
    // Level 4 has no line and is no parent; 5 is a parent without a line of its own.
    structure_case c(6, rt_add_sire, "1 0 0\n2 1 5\n0 3 0\n6 0 0\n");
    Vec<uint8_t> covered;
    testing::run_captured(
        [&] { add_additive_pedigree(c.m, rt_add_sire, 1, 51, c.offsets, c.lhs, &covered); });
    ASSERT_EQ(covered.size(), 6);
    const uint8_t want[6] = {1, 1, 1, 0, 1, 1};
    for (int32_t l = 1; l <= 6; ++l) EXPECT_EQ(covered(l), want[l - 1]) << l;
}

// A user-matrix line that does not read stops naming the file, the line, the field and the text,
// before round 1 and in the group check alike: before, the matrix ended there and every line
// after it was dropped without a word, or a value that is not finite went into the equations.
struct user_line_case {
    const char* line;     // line 2 of a three-level matrix
    const char* message;  // after "user file .../group.txt, line 2"
};
const user_line_case user_line_cases[] = {
    {"2 2 # level 2", ", field           3 (value): 2 2 # level 2"},
    {"2 2 abc", ", field           3 (value): 2 2 abc"},
    {"x 2 1", ", field           1 (row): x 2 1"},
    {"2.0 2 1", ", field           1 (row): 2.0 2 1"},
    {"2 x 1", ", field           2 (column): 2 x 1"},
    {"# groups", ", field           1 (row): # groups"},
    {"2 2 nan", ", field           3 (value): 2 2 nan"},
    {"2 2 inf", ", field           3 (value): 2 2 inf"},
    {"2 2 -Infinity", ", field           3 (value): 2 2 -Infinity"},
    {"2 2 1e400", ", field           3 (value): 2 2 1e400"},
};

std::string user_line_stop(const std::string& line) {
    const bool finite =
        line.find("nan") == std::string::npos && line.find("inf") == std::string::npos &&
        line.find("Inf") == std::string::npos && line.find("e400") == std::string::npos;
    return (finite ? "cannot read user file " : "not a finite number in user file ");
}

TEST(UserFile, LineThatDoesNotReadStopsBeforeRoundOne) {
    for (const int32_t code : {rt_user_file, rt_user_file_i}) {
        for (const user_line_case& r : user_line_cases) {
            structure_case c(3, code, std::string("1 1 1\n") + r.line + "\n3 3 1\n");
            const testing::stop_result s =
                testing::run_captured([&] { check_user_matrix_lines(c.m, 1, 51); });
            EXPECT_TRUE(s.stopped) << r.line;
            const std::string want = user_line_stop(r.line) +
                                     std::string(trim(c.m.random_file(1))) + ", line           2 " +
                                     r.message;
            EXPECT_NE(s.output.find(want), std::string::npos) << want << "\n" << s.output;
        }
    }
}

TEST(UserFile, LineThatDoesNotReadStopsTheGroupCheck) {
    // A group of two effects on one user matrix, the second with a level fewer: the check reads
    // the file for a line naming level 3, and meets the bad line first.
    for (const user_line_case& r : user_line_cases) {
        structure_case c(3, rt_user_file, std::string("1 1 1\n") + r.line + "\n3 3 1\n");
        model_description& m = c.m;
        const std::string file = m.random_file(1);
        allocate_model_arrays(m, 1, 2);
        m.pos_obs(1) = 1;
        m.pos_eff(1, 1) = 2;
        m.pos_eff(2, 1) = 3;
        m.nlev(1) = 3;
        m.nlev(2) = 2;
        m.random_type(1) = rt_user_file;
        m.group_size(1) = 2;
        m.random_file(1) = file;
        m.parfile = "group.par";
        const testing::stop_result s =
            testing::run_captured([&] { check_group_member_levels(m, 1, 51); });
        EXPECT_TRUE(s.stopped) << r.line;
        const std::string want = ", line           2 " + std::string(r.message);
        EXPECT_NE(s.output.find(user_line_stop(r.line)), std::string::npos) << s.output;
        EXPECT_NE(s.output.find(want), std::string::npos) << want << "\n" << s.output;
    }
}

TEST(UserFile, BlankLinesCarriageReturnsAndTextAfterTheValueRead) {
    // Blank lines, lines of blanks and tabs, CRLF ends and words after the three values.
    const char* text = "1 1 1\r\n\r\n   \n\t\n2 2 0.5 level two\r\n\n3 3 1e-3\n";
    structure_case c(3, rt_user_file, text);
    const testing::stop_result s =
        testing::run_captured([&] { check_user_matrix_lines(c.m, 1, 51); });
    EXPECT_FALSE(s.stopped) << s.output;
    int32_t i = 0, j = 0;
    double value = 0.0;
    std::vector<double> read;
    while (read_user_matrix_line(51, "group.txt", i, j, value)) {
        EXPECT_EQ(i, j);
        read.push_back(value);
    }
    EXPECT_EQ(read, (std::vector<double>{1.0, 0.5, 1e-3}));
}

TEST(Diagonal, IdentityKroneckerGInverse) {
    structure_case c(3, rt_diagonal, "");
    add_diagonal_effect(c.m, 1, c.offsets, c.lhs);
    Mat<double> id(3, 3, 0.0);
    for (int i = 1; i <= 3; ++i) id(i, i) = 1.0;
    c.expect_upper(kron(id, c.ginv), 0.0);
}

TEST(Dominance, TableEntries) {
    const std::array<double, 256> t = par_domin_table();
    EXPECT_EQ(t[0], 1.0);
    EXPECT_DOUBLE_EQ(t[1], 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(t[3], 2.0);
    EXPECT_DOUBLE_EQ(t[255], 4.0);
    EXPECT_EQ(t[7], 0.0);   // q = 1
    EXPECT_EQ(t[15], 0.0);  // q = 1.5
    int zeros = 0;
    for (double v : t) zeros += v == 0.0;
    EXPECT_EQ(zeros, 15);
}

TEST(Dominance, LinesAndPlainBlocksAboveTheLargest) {
    // Combination 1 alone (T(0) = 1); 2 with relative 1 in field 2 (n = 1, T = 4/3); 3 with
    // relatives 1 and 2 in fields 2 and 3 (n = 3, T = 2); levels 4 and 5 get the plain block.
    const char* text =
        "1 0 0 0 0 0 0 0 0 0\n"
        "2 1 0 0 0 0 0 0 0 1\n"
        "3 1 2 0 0 0 0 0 0 3\n";
    structure_case c(5, rt_par_domin, text);
    const testing::stop_result r =
        testing::run_captured([&] { add_dominance_pedigree(c.m, 1, 51, c.offsets, c.lhs); });
    EXPECT_EQ(r.output, "  read            3  dominance pedigrees\n");
    Mat<double> s(5, 5, 0.0);
    struct term {
        double t;
        std::vector<std::pair<int, double>> v;  // (level, coefficient)
    } terms[] = {{1.0, {{1, 1.0}}},
                 {4.0 / 3.0, {{2, 1.0}, {1, -0.5}}},
                 {2.0, {{3, 1.0}, {1, -0.5}, {2, -0.5}}}};
    for (const term& x : terms)
        for (auto [i, ci] : x.v)
            for (auto [j, cj] : x.v) s(i, j) += x.t * ci * cj;
    s(4, 4) = s(5, 5) = 1.0;
    c.expect_upper(kron(s, c.ginv), 1e-12);
}

TEST(Dominance, BadCodeOrShortLineStops) {
    struct row {
        const char* text;
        const char* message;
    } rows[] = {
        {"1 0 0 0 0 0 0 0 0 256\n", "dominance code out of range"},
        {"1 0 0 0 0 0 0 0 0 0\n2 1 0 0 0 0 0 0 0\n1\n",
         "short line in file group.txt, line           2 : 9 of the 10 integers a line holds"},
    };
    for (const row& r : rows) {
        structure_case c(2, rt_par_domin, r.text);
        const testing::stop_result s =
            testing::run_captured([&] { add_dominance_pedigree(c.m, 1, 51, c.offsets, c.lhs); });
        EXPECT_TRUE(s.stopped);
        expect_message(s.output, r.message);
    }
}

TEST(Dominance, CombinationListedTwiceOrAmongItsRelativesStops) {
    struct row {
        const char* text;
        const char* message;
    } rows[] = {
        {"1 0 0 0 0 0 0 0 0 0\n2 1 0 0 0 0 0 0 0 1\n1 0 0 0 0 0 0 0 0 0\n",
         "combination listed twice in file group.txt, lines           1  and           3"},
        {"1 0 0 0 0 0 0 0 0 0\n2 0 0 0 0 0 0 2 0 64\n",
         "combination is its own related combination in file group.txt, line           2"},
    };
    for (const row& r : rows) {
        structure_case c(3, rt_par_domin, r.text);
        const testing::stop_result s =
            testing::run_captured([&] { add_dominance_pedigree(c.m, 1, 51, c.offsets, c.lhs); });
        EXPECT_TRUE(s.stopped);
        expect_message(s.output, r.message);
    }
}

}  // namespace
}  // namespace quarnel
