// Formula texts through the check, the substitutions, the parse and the three evaluators.
#include "util/expression.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnel {
namespace {

// Runs formula texts through the parse and the evaluators with two tables and three separate
// tests. A parse_case row goes through compile_expression, which rewrites the text, parses it by
// way of the shared expression_state and leaves a record in postfix order, operands before their
// operator. An eval_case row is parsed into the shared state itself and then run by the plain and
// the guarded evaluator. The state holds one parse at a time, so release_expression_state has to
// come between two parses. A compiled record no longer depends on that state and can be evaluated
// after it is released.
struct parse_case {
    std::string text;
    std::vector<std::string> names;
    std::string status;
    // Code 1 takes the next constant, 29 is the first name, 30 the second and so on. For 2*(3+4)
    // the list 1 1 1 3 5 pushes 2, 3 and 4, adds the last two with 3 and multiplies with 5.
    std::vector<int32_t> code;  // checked when the status is "ok"
    std::vector<double> constants;
};

class ExpressionParse : public ::testing::TestWithParam<parse_case> {
  protected:
    // The state is global, and a parse left over from another test would make the next one be
    // refused.
    void SetUp() override { release_expression_state(); }
};

TEST_P(ExpressionParse, CodesAndStatuses) {
    const auto& c = GetParam();
    // The compile rewrites its text argument, so it gets a copy; the failure messages then still
    // show the row as written.
    std::string text = c.text;
    compiled_expression rec;
    compile_expression(text, c.names, rec);
    EXPECT_EQ(rec.status, c.status) << c.text;
    // Checked for the error rows too: a failed compile has its status in rec and leaves none
    // behind in the shared state.
    EXPECT_EQ(expression_state.status, "ok");  // the compile released the state
    if (c.status == "ok") {
        // Compares just the first code_length entries of the record, the part that belongs to this
        // formula.
        std::vector<int32_t> code(rec.code.begin(), rec.code.begin() + rec.code_length);
        EXPECT_EQ(code, c.code) << c.text;
        // Takes as many constants as the row expects, so further entries in the record go
        // unnoticed, and the record must hold at least that many.
        std::vector<double> k(rec.constants.begin(), rec.constants.begin() + c.constants.size());
        EXPECT_EQ(k, c.constants) << c.text;
    }
}

// For -x^2 the codes 29 1 7 2 raise to the power before changing the sign, and a-b-c gives 29 30 4
// 31 4, which is (a-b)-c. The substitutions work on plain text, also inside a longer word: spin
// turns into s3.14159n and is then reported as not found. A reported name is cut to 16 characters,
// as the row with the letters a to u shows. A decimal comma and a d exponent are accepted: 2,5 is
// 2.5 and 2d+4 is 20000.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionParse,
    ::testing::Values(
        parse_case{"2*(3+4)", {}, "ok", {1, 1, 1, 3, 5}, {2, 3, 4}},
        parse_case{"-x^2", {"x"}, "ok", {29, 1, 7, 2}, {2}},
        parse_case{"a-b-c", {"a", "b", "c"}, "ok", {29, 30, 4, 31, 4}, {}},
        parse_case{"2^3^2", {}, "ok", {1, 1, 7}, {2, 3}},
        parse_case{"2**3", {}, "ok", {1, 1, 7}, {2, 3}},
        parse_case{"(2^3^2)", {}, "error2", {}, {}},
        parse_case{"a*-b", {"a", "b"}, "Variable not found: erro", {}, {}},
        parse_case{"a^-b", {"a", "b"}, "error4", {}, {}},
        parse_case{"sin(x)", {"x"}, "ok", {29, 8}, {}},
        parse_case{"sinx", {"x"}, "Variable not found: erro", {}, {}},
        parse_case{"cost*2", {"cost"}, "Variable not found: erro", {}, {}},
        parse_case{"tank", {"tank"}, "Variable not found: erro", {}, {}},
        parse_case{"PI*R^2", {"r"}, "ok", {1, 29, 1, 7, 5}, {3.14159, 2}},
        parse_case{"spin", {}, "Variable not found: s3.14159n", {}, {}},
        parse_case{"kiln", {}, "Variable not found: kilog", {}, {}},
        parse_case{"ln(x)", {"x"}, "ok", {29, 20}, {}},
        parse_case{"log10(x)", {"x"}, "ok", {29, 21}, {}},
        parse_case{"[a+b]*{c+1}", {"a", "b", "c"}, "ok", {29, 30, 3, 31, 1, 3, 5}, {1}},
        parse_case{"2,5", {}, "ok", {1}, {2.5}},
        parse_case{"1.5e-3+2d+4+.5+5.", {}, "ok", {1, 1, 3, 1, 3, 1, 3}, {1.5e-3, 2e4, .5, 5}},
        parse_case{"(a)(b)", {"a", "b"}, "error3", {}, {}},
        parse_case{"(a+b", {"a", "b"}, "error1", {}, {}}, parse_case{"()", {}, "error4", {}, {}},
        parse_case{"a+", {"a"}, "Variable not found: erro", {}, {}},
        parse_case{"bus(2)", {"bus"}, "ok", {29}, {}},
        parse_case{"x1", {}, "Variable not found: x1", {}, {}},
        parse_case{"abcdefghijklmnopqrstu", {}, "Variable not found: abcdefghijklmnop", {}, {}},
        parse_case{"exp(1)", {"exp"}, "ok", {1, 25}, {1}},
        parse_case{"2x", {}, "Variable not found: 2x", {}, {}},
        // Parenthesised sums nested deeper than two pending operators: the stacks grow.
        parse_case{
            "a+(b+(c+(d+a)))", {"a", "b", "c", "d"}, "ok", {29, 30, 31, 32, 29, 3, 3, 3, 3}, {}},
        parse_case{
            "a*(b*(c*(d/a)))", {"a", "b", "c", "d"}, "ok", {29, 30, 31, 32, 29, 6, 5, 5, 5}, {}},
        // Empty and ending texts never give "ok".
        parse_case{"", {}, "error4", {}, {}}, parse_case{"   ", {}, "error4", {}, {}},
        parse_case{"sqrt", {}, "Variable not found: erro", {}, {}}));

// Blanks go, letters become lower case and PI becomes 3.14159, both in the caller's string and in
// the copy inside the record. That is why the name is given as a small r although the text has R.
TEST(Expression, NormalisedTextAndRecordOutlivesRelease) {
    release_expression_state();
    std::string text = "  PI * R ^ 2 ";
    compiled_expression rec;
    compile_expression(text, {"r"}, rec);
    EXPECT_EQ(text, "3.14159*r^2");
    EXPECT_EQ(rec.text, "3.14159*r^2");
    Vec<double> v{2.0};
    EXPECT_DOUBLE_EQ(evaluate_compiled(v, rec), 3.14159 * 4.0);
    // Two records side by side.
    std::string t2 = "a/b";
    compiled_expression rec2;
    compile_expression(t2, {"a", "b"}, rec2);
    Vec<double> ab{1.0, 4.0};
    EXPECT_DOUBLE_EQ(evaluate_compiled(ab, rec2), 0.25);
    // Evaluates the first record again after the second compile, which would fail if the two
    // shared their codes or constants.
    EXPECT_DOUBLE_EQ(evaluate_compiled(v, rec), 3.14159 * 4.0);
}

// Skips the release between two parses on purpose. The second parse must report a status other
// than "ok" and must not disturb the first.
TEST(Expression, ParseWithoutReleaseIsRefused) {
    release_expression_state();
    std::string a = "x+1", b = "x+2", st;
    parse_expression(a, {"x"}, st);
    EXPECT_EQ(st, "ok");
    parse_expression(b, {"x"}, st);
    EXPECT_NE(st, "ok");
    Vec<double> v{1.0};
    // With x = 1 the first text gives 2 and the refused one would give 3, so the value tells which
    // parse is held.
    EXPECT_DOUBLE_EQ(evaluate_parsed(v), 2.0);  // the first parse is still the one held
    release_expression_state();
    EXPECT_EQ(expression_state.status, "ok");
}

// The raw entries parse the text as it stands, without the removal of blanks that the other tests
// rely on. Each parse here is followed by a release, for the same reason as elsewhere.
TEST(Expression, RawEntries) {
    release_expression_state();
    parse_raw_expression("a + b", {"a", "b"});
    EXPECT_EQ(expression_state.status, "ok");
    Vec<double> v{3.0, 4.0};
    // The value is a alone, 3, and not the sum 7, although the status is "ok".
    EXPECT_DOUBLE_EQ(evaluate_parsed(v), 3.0);  // the blank token ends the parse
    release_expression_state();
    parse_raw_expression(" a", {"a"});
    // Here the blank comes first, so the parse ends before it has an operand.
    EXPECT_EQ(expression_state.status, "error4");
    release_expression_state();
    parse_raw_expression("a*b", {"a", "b"});
    release_expression_state();
    // This entry takes no names and uses those already in the state. The a and b of the parse
    // before were cleared by the release, so a is unknown.
    parse_raw_expression_keep_names("a");  // a release leaves no names
    EXPECT_EQ(expression_state.status, "Variable not found: a");
    release_expression_state();
    parse_raw_expression("b-a", {"a", "b"});
    EXPECT_DOUBLE_EQ(evaluate_parsed(v), 1.0);
    release_expression_state();
    // Texts that end in an operator or a function name run past the last token.
    for (const char* t : {"a+", "sqrt", "a*(b-"}) {
        parse_raw_expression(t, {"a", "b"});
        EXPECT_NE(expression_state.status, "ok") << t;
        release_expression_state();
    }
    // Raw text keeps its case: "Sin" is no function name.
    parse_raw_expression("x^2", {"x"});
    // The vector holds two values and the formula has one name; x takes the first, 3, which gives
    // 9.
    EXPECT_DOUBLE_EQ(evaluate_parsed(v), 9.0);
    release_expression_state();
}

struct eval_case {
    std::string text;
    double x;        // value of the variable x
    double plain;    // evaluate_parsed
    double guarded;  // evaluate_parsed_guarded (flag or value)
};

// Has no SetUp, so the test body releases the state itself.
class ExpressionEval : public ::testing::TestWithParam<eval_case> {};

// Compares by the kind of the expected value. NaN equals nothing, itself included, and needs its
// own test. Infinities, the guard flag and zero are compared exactly, since a tolerance in
// proportion to them would be meaningless. Other values may differ by a relative 1e-14, so an
// expected 1e31 allows a difference of 1e17.
void expect_same(double got, double want, const std::string& what) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what;
    } else if (std::isinf(want) || want == guard_flag_value || want == 0.0) {
        EXPECT_EQ(got, want) << what;
    } else {
        EXPECT_NEAR(got, want, 1e-14 * std::fabs(want)) << what;
    }
}

TEST_P(ExpressionEval, PlainAndGuarded) {
    const auto& c = GetParam();
    // A failed ASSERT_EQ below leaves the test before its last release, so each row first clears
    // what an earlier one may have left.
    release_expression_state();
    std::string text = c.text, st;
    parse_expression(text, {"x"}, st);
    ASSERT_EQ(st, "ok") << c.text;
    Vec<double> v{c.x};
    expect_same(evaluate_parsed(v), c.plain, c.text);
    // Uses the same parse as the line before; evaluating does not use it up.
    expect_same(evaluate_parsed_guarded(v), c.guarded, c.text);
    release_expression_state();
}

// Short names for the table below. The guarded column has F where an operand or result is out of
// bounds, even if the plain value is finite: 1/x is flagged at 1e-31 but gives 1e29 at 1e-29, and
// exp(56) is flagged at about 2e24. The row sin(pi) gives 2.65e-06 and not 0 because pi is
// replaced by 3.14159.
const double F = guard_flag_value;
const double nan = std::nan("");
const double inf = HUGE_VAL;
// Reference values: tests/tools/expression_reference.py (python math, same formulas).
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionEval,
    ::testing::Values(eval_case{"sind(90)", 0, -0.9540914674728181, -0.9540914674728181},
                      eval_case{"cosd(0)", 0, 1, 1},
                      eval_case{"sin(pi)", 0, 2.65358979335273e-06, 2.65358979335273e-06},
                      eval_case{"nint(2.5)", 0, 3, 3}, eval_case{"nint(-2.5)", 0, -3, -3},
                      eval_case{"anint(-0.5)", 0, -1, -1}, eval_case{"aint(-2.7)", 0, -2, -2},
                      eval_case{"floor(-2.5)", 0, -3, -3},
                      eval_case{"nint(3e9)", 0, -2147483648.0, -2147483648.0},
                      eval_case{"floor(3e9)", 0, -2147483648.0, -2147483648.0},
                      eval_case{"anint(3e9)", 0, 3e9, 3e9}, eval_case{"1/x", 0, inf, F},
                      eval_case{"1/x", 1e-31, 1e31, F}, eval_case{"1/x", 1e-29, 1e29, 1e29},
                      eval_case{"x^(1/3)", -8, nan, F}, eval_case{"x^3", -2, -8, -8},
                      eval_case{"2^100", 0, 1.2676506002282294e30, F},
                      eval_case{"x^(-2)", 0, inf, F},
                      eval_case{"exp(56)", 0, 2.091659496012996e24, F},
                      eval_case{"sqrt(x)", -1, nan, F}, eval_case{"log(x)", 0, -inf, F},
                      eval_case{"acos(1.5)", 0, nan, F},
                      eval_case{"tan(1.5708)", 0, -272241.80840927624, F},
                      eval_case{"tand(90)", 0, 3.185450511655828, 3.185450511655828},
                      eval_case{"x+1", 2e60, 2e60, F},
                      eval_case{"sinh(-100)", 0, -1.3440585709080678e43, -1.3440585709080678e43},
                      eval_case{"cosh(-200)", 0, 3.6129868840628745e86, F},
                      eval_case{"abs(x)-log10(100)+exp(0)*asin(1)", -3, 1 + 1.5707963267948966,
                                1 + 1.5707963267948966}));

}  // namespace
}  // namespace quarnel
