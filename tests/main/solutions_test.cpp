// The file "solutions": a value that cannot be read back, in the solution or in the s.e.
// column (too wide for its field, filling it, or not a finite number), is counted and fails
// the run once the file is written.
#include "main/solutions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/units.h"
#include "model/model.h"
#include "sparse/hashm.h"
#include "sparsepack/tornixe_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One trait, one effect of as many levels as there are solutions. With `diagonal` given, the
// standard errors come from the inverse of the left-hand side with that diagonal, and a NaN
// between equations 1 and 2 (the inverse's element of whichever of the two goes first is then
// not a number, the other's 0).
struct solutions_case {
    const char* name;
    std::vector<double> solution;
    std::vector<double> diagonal;  // empty: no s.e. column
    const char* count;             // the count line, empty when the run goes on
    const char* written;           // a text the file holds
};

TEST(WriteSolutions, CountsEveryValueThatCannotBeReadBack) {
    const solutions_case cases[] = {
        {"values that fit", {1.5, -99999.5, 999999.5}, {}, "", "       2 -99999.500000"},
        {"solutions filling the field",
         {1083713.605650, -108371.605650, 99999.5},
         {},
         "holds 2 values too wide for their field (written as asterisks or filling the field) "
         "and 0 values that are not a number, of 3",
         "  1  1       11083713.605650"},
        {"solutions past the field",
         {1e7, -1e6, 1.0},
         {},
         "holds 2 values too wide for their field (written as asterisks) and 0 values that are "
         "not a number, of 3",
         "  1  1       1**************"},
        {"solutions not a number",
         {nan, inf, -inf},
         {},
         "holds 0 values too wide for their field (written as asterisks) and 3 values that are "
         "not a number, of 3",
         "           NaN"},
        // s.e. NaN, 0, 1/sqrt(1e-13) = 3162277.66 (fills), 1/sqrt(1e-15) (passes).
        {"standard errors",
         {1.0, 2.0, 3.0, 4.0},
         {1.0, 1.0, 1e-13, 1e-15},
         "holds 2 values too wide for their field (written as asterisks or filling the field) "
         "and 1 values that are not a number, of 8",
         "      3.0000003162277.660168"},
    };
    const std::string dir = testing::scratch_folder("write_solutions");
    testing::scoped_directory cwd(dir);
    for (const solutions_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_units();
        reset_tornixe_state();
        const int32_t n = static_cast<int32_t>(c.solution.size());
        model_description m;
        allocate_model_arrays(m, 1, 1);
        m.nlev(1) = n;
        main_equations eq;
        eq.neq = n;
        eq.built = true;
        eq.solution = Vec<double>(n);
        for (int32_t i = 1; i <= n; ++i) eq.solution(i) = c.solution[static_cast<size_t>(i - 1)];
        const bool with_se = !c.diagonal.empty();
        NULLIFY_SPARSE_HASHM(eq.lhs);
        INIT_SPARSE_HASHM8(eq.lhs, n, 4 * n);
        if (with_se) {
            for (int32_t i = 1; i <= n; ++i) {
                ADD_ELEMENT_HASHM(c.diagonal[static_cast<size_t>(i - 1)], i, i, eq.lhs);
            }
            ADD_ELEMENT_HASHM(nan, 1, 2, eq.lhs);
        }
        const testing::stop_result r =
            testing::run_captured([&] { write_solutions(m, eq, with_se); });
        reset_tornixe_state();
        const std::string count = c.count;
        EXPECT_EQ(r.stopped, !count.empty()) << r.output;
        if (!count.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.output.find(" write_solutions: file \"solutions\" " + count + "\n"),
                      std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find(solutions_cause_line), std::string::npos);
        }
        // Written whole either way: the count is about a file the user has.
        const std::string file = testing::read_file(dir + "/solutions");
        EXPECT_EQ(static_cast<int32_t>(std::count(file.begin(), file.end(), '\n')), n + 1);
        EXPECT_NE(file.find(c.written), std::string::npos) << file;
    }
}

TEST(WriteSolutions, LevelFieldKeepsABlankAfterTheEffect) {
    // Lines of level L of effect 2 (solution -0.098324, s.e. 0.5) and of level 1 of effect 1
    // in the layout of a model whose effect 2 has `levels` levels: up to 7 digits the level
    // field is 8 wide as always; from 8 digits on, every line's is one wider than the digits.
    struct row {
        int32_t levels, level;
        const char* line2;
        const char* line1;
    } rows[] = {
        {9999999, 9999999, "  1  2 9999999     -0.098324      0.500000",
         "  1  1       1     -0.098324      0.500000"},
        {16777220, 16777216, "  1  2 16777216     -0.098324      0.500000",
         "  1  1        1     -0.098324      0.500000"},
        {2147483647, 2147483647, "  1  2 2147483647     -0.098324      0.500000",
         "  1  1          1     -0.098324      0.500000"},
    };
    for (const row& r : rows) {
        model_description m;
        allocate_model_arrays(m, 2, 2);
        m.nlev(1) = 90;
        m.nlev(2) = r.levels;
        for (const bool with_se : {false, true}) {
            const solutions_layout layout = solutions_line_layout(m, with_se);
            const auto line = compile_format(layout.format);
            const auto text = [&](int32_t e, int32_t l) {
                fmt_list items(1, e, l, -0.098324);
                if (with_se) items << 0.5;
                return format_lines(*line, items).at(0);
            };
            const std::string want2 = with_se ? r.line2 : std::string(r.line2, layout.se_column);
            const std::string want1 = with_se ? r.line1 : std::string(r.line1, layout.se_column);
            EXPECT_EQ(text(2, r.level), want2);
            EXPECT_EQ(text(1, 1), want1);
            // The columns the count of unreadable values looks at start the two fields.
            EXPECT_EQ(want2.substr(layout.solution_column, 14), "     -0.098324");
            if (with_se) {
                EXPECT_EQ(want2.substr(layout.se_column), "      0.500000");
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
