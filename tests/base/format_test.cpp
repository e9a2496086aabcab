// Run-time formats against gfortran: the golden files under data/ were written by
// tests/tools/format_goldens.f90 (gfortran's own formatted I/O); stops and shortcuts by hand.
#include "base/format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The value stays text until number<T> converts it, so one list can mix all the types and the tag
// decides the conversion.
struct golden_value {
    std::string type;  // i4 i8 r4 r8 l a
    std::string text;
};

// One block of format_write.txt from @case to @end: the values go in through the format and the
// lines must come out exactly, blanks included.
struct write_case {
    std::string format;
    std::vector<golden_value> values;
    std::vector<std::string> lines;
};

// One block of format_read.txt. The types are listed apart from the values because the targets
// must be set up before the read, whatever its outcome.
struct read_case {
    bool from_unit = false;
    std::string format;
    std::vector<std::string> records;
    std::vector<std::string> types;
    // 0 for success, 1 for any positive status, and a negative status as it stands.
    int status = 0;
    std::vector<golden_value> values;
};

// A file that cannot be opened records a failure and gives an empty list, because gtest's ASSERT
// macros cannot be used in a function that returns a value. The callers' minimum case counts then
// end the golden tests.
std::vector<std::string> file_lines(const std::string& name) {
    std::ifstream f(std::string(QUARNEL_TEST_DATA) + "/" + name);
    EXPECT_TRUE(f.good()) << name;
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(f, l)) lines.push_back(l);
    return lines;
}

// "V r8 text" -> {"r8", "text"}; texts of type a stand in brackets.
golden_value parse_value(const std::string& line) {
    golden_value v;
    // The search starts at index 2, past the "V " mark, so it finds the blank after the type tag.
    // In "V r8 1.5" that is index 4, which gives the type "r8" and the text "1.5".
    const std::size_t sp = line.find(' ', 2);
    v.type = line.substr(2, sp - 2);
    std::string t = line.substr(sp + 1);
    if (v.type == "a") {
        // Dropping just the first and last character keeps blanks inside the brackets, which count
        // in a comparison of texts.
        v.text = t.substr(1, t.size() - 2);
    } else {
        // Padding before a number has to go, because std::from_chars does not skip leading blanks.
        const std::size_t b = t.find_first_not_of(' ');
        v.text = b == std::string::npos ? "" : t.substr(b);
    }
    return v;
}

// Converts the whole text or records a failure: the end pointer must reach the last character, so
// "12x" does not pass as 12. The same code serves integers and reals, and the result is not
// affected by the locale.
template <class T>
T number(const std::string& s) {
    T v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
    return v;
}

// The index i is shared by the outer loop and the inner ones, which leave it on the line they
// stopped at. Each block therefore needs both its @out and its @end line, since the inner loops
// look for nothing else.
std::vector<write_case> load_write_cases() {
    std::vector<write_case> cases;
    const auto lines = file_lines("format_write.txt");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "@case") continue;
        write_case c;
        c.format = lines[++i].substr(2);
        while (lines[++i] != "@out") c.values.push_back(parse_value(lines[i]));
        while (lines[++i] != "@end") c.lines.push_back(lines[i]);
        cases.push_back(std::move(c));
    }
    return cases;
}

std::vector<read_case> load_read_cases() {
    std::vector<read_case> cases;
    const auto lines = file_lines("format_read.txt");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A prefix test, since the rest of the line tells whether the case reads from a unit or
        // from a text.
        if (lines[i].rfind("@read ", 0) != 0) continue;
        read_case c;
        c.from_unit = lines[i] == "@read unit";
        c.format = lines[++i].substr(2);
        while (lines[++i][0] == 'R') c.records.push_back(lines[i].substr(3, lines[i].size() - 4));
        // The record loop has already moved i to the first line that does not start with R, which
        // is the list of types, so i is not advanced here.
        std::string t = lines[i].substr(2);
        for (std::size_t p = 0; p < t.size();) {
            // The last type has no blank after it, so npos is brought down to the text's length.
            // For "i4 r8" the first pass takes 0 to 2, the second 3 to 5, and p = 6 ends the loop.
            const std::size_t q = std::min(t.find(' ', p), t.size());
            c.types.push_back(t.substr(p, q - p));
            p = q + 1;
        }
        ++i;  // @got
        c.status = std::stoi(lines[++i].substr(2));
        while (lines[++i] != "@end") c.values.push_back(parse_value(lines[i]));
        cases.push_back(std::move(c));
    }
    return cases;
}

// The C++ type of each item matters as much as its value, because the formatter checks it against
// the descriptor: an int32_t given to F5.1 stops the program.
fmt_list items_of(const std::vector<golden_value>& values) {
    fmt_list l;
    for (const auto& v : values) {
        if (v.type == "i4") {
            l << number<int32_t>(v.text);
        } else if (v.type == "i8") {
            l << number<int64_t>(v.text);
        } else if (v.type == "r4") {
            l << number<float>(v.text);
        } else if (v.type == "r8") {
            l << number<double>(v.text);
        } else if (v.type == "l") {
            // The parentheses are needed, as << binds tighter than ==.
            l << (v.text == "T");
        } else {
            l << v.text;
        }
    }
    return l;
}

TEST(FormatGolden, WritesAsGfortran) {
    const auto cases = load_write_cases();
    // Without a minimum count, a missing or empty data file would let the loop run zero times and
    // the test pass.
    ASSERT_GT(cases.size(), 50u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(format_lines(c.format, items_of(c.values)), c.lines);
    }
}

// All cases go through one open unit, one after another, so the file must equal their expected
// lines joined in order. This also shows that a statement starts on a new line after the one
// before it.
TEST(FormatGolden, WriteFormatSendsEachLineToTheUnit) {
    const std::string dir = testing::scratch_folder("format_write_unit");
    reset_units();
    open_unit(31, dir + "/out.txt", {.status = file_status::replace});
    std::string want_file, want_console;
    for (const auto& c : load_write_cases()) {
        const auto program = compile_format(c.format);
        write_format(31, *program, items_of(c.values));
        for (const auto& l : c.lines) want_file += l + "\n";
    }
    // Closed before the file is read back, so that the comparison sees the finished file.
    close_unit(31);
    EXPECT_EQ(testing::read_file(dir + "/out.txt"), want_file);

    // The slash ends the record with the 7, and the end of the format then ends a second, empty
    // record: hence two line ends.
    const auto r = run_captured([] { write_format(console_unit, "(I3,/)", fmt_list(int32_t{7})); });
    EXPECT_EQ(r.output, "  7\n\n");
}

TEST(FormatGolden, ReadsAsGfortran) {
    const std::string dir = testing::scratch_folder("format_read");
    const auto cases = load_read_cases();
    ASSERT_GT(cases.size(), 20u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + (c.from_unit ? " from a unit" : " from a text"));
        const std::size_t n = c.types.size();
        // There is one array per type, each of full length n, so that index k means item k in all
        // of them. The targets point into these arrays, which must not change size before the
        // read. The start value -777 makes an item that was not stored stand out.
        std::vector<int32_t> i4(n, -777);
        std::vector<int64_t> i8(n, -777);
        std::vector<float> r4(n, -777);
        std::vector<double> r8(n, -777);
        std::vector<std::string> a(n);
        std::vector<fmt_target> targets;
        for (std::size_t k = 0; k < n; ++k) {
            const std::string& t = c.types[k];
            if (t == "i4") targets.emplace_back(&i4[k]);
            if (t == "i8") targets.emplace_back(&i8[k]);
            if (t == "r4") targets.emplace_back(&r4[k]);
            if (t == "r8") targets.emplace_back(&r8[k]);
            if (t == "a") targets.emplace_back(&a[k]);
        }
        int st;
        if (c.from_unit) {
            std::string bytes;
            for (const auto& r : c.records) bytes += r + "\n";
            testing::write_file(dir + "/in.txt", bytes);
            // A fresh unit table and a rewritten file make each case start at its own first
            // record.
            reset_units();
            open_unit(32, dir + "/in.txt", {.status = file_status::old});
            st = read_format(32, c.format, targets);
            close_unit(32);
        } else {
            // A text is a single record, so just the first one is passed on; a case without
            // records reads an empty text.
            st = read_format_text(c.records.empty() ? "" : c.records[0], c.format, targets);
        }
        // Positive status numbers need not agree with gfortran's, so they are folded to 1.
        // Negative ones, such as the end of the file, must match exactly.
        EXPECT_EQ(st > 0 ? 1 : st, c.status);
        // After a failed read the targets are not compared with the golden values.
        if (c.status != 0 || st != 0) continue;
        ASSERT_EQ(c.values.size(), n);
        for (std::size_t k = 0; k < n; ++k) {
            const golden_value& v = c.values[k];
            if (v.type == "i4") {
                EXPECT_EQ(i4[k], number<int32_t>(v.text)) << k;
            }
            if (v.type == "i8") {
                EXPECT_EQ(i8[k], number<int64_t>(v.text)) << k;
            }
            if (v.type == "a") {
                EXPECT_EQ(a[k], v.text) << k;
            }
            if (v.type == "r4") {
                const float w = number<float>(v.text);
                // Comparing bytes tells -0.0 from 0.0, which == would not. NaNs are accepted with
                // any bit pattern.
                EXPECT_TRUE(std::memcmp(&r4[k], &w, 4) == 0 || (std::isnan(w) && std::isnan(r4[k])))
                    << k << ": " << r4[k] << " vs " << w;
            }
            if (v.type == "r8") {
                const double w = number<double>(v.text);
                EXPECT_TRUE(std::memcmp(&r8[k], &w, 8) == 0 || (std::isnan(w) && std::isnan(r8[k])))
                    << k << ": " << r8[k] << " vs " << w;
            }
        }
    }
}

// A stop's console text: the message, the format, a caret under the faulty place.
std::string marked(const std::string& what, const std::string& format, std::size_t at) {
    // The format line is itself indented by one blank, so a zero-based index puts the caret under
    // its character. For "(I5,F5)" with at = 6 it stands under the closing parenthesis, where the
    // period was expected.
    return " Format error: " + what + "\n " + format + "\n " + std::string(at, ' ') + "^\n";
}

TEST(FormatStops, MalformedFormatsShowTheText) {
    struct row {
        std::string format, what;
        std::size_t at;
    } rows[] = {
        {"I5", "Missing initial left parenthesis in format", 0},
        {"(I5,F5)", "Period required in format", 6},
        {"(I)", "Nonnegative width required in format", 2},
        {"(E0.3)", "Positive width required in format", 3},
        {"(I3.5)", "Minimum digits exceeds field width", 5},
        {"(A0)", "Zero width in format descriptor", 3},
        {"(0I5)", "Zero repeat count in format", 1},
        {"(T0,I2)", "Positive integer required in format", 3},
        {"(I3,,I2)", "Unexpected element ',' in format", 4},
        {"(,I2)", "Unexpected element ',' in format", 1},
        {"(I3,Q2)", "Unexpected element 'Q' in format", 4},
        {"(I3,-P)", "Expected P edit descriptor", 5},
        {"(I3,P)", "Expected scale factor before P", 4},
        {"(I3,F5.1", "Unexpected end of format string", 8},
        {"((3(31", "Unexpected end of format string", 6},
        {"(I3,'abc)", "Unterminated character constant in format", 9},
        {"(3'ab')", "Repeat count before a quoted text in format", 1},
        {"(I3,*('x'))", "'*' requires at least one associated data descriptor", 9},
        {"(I99999999999)", "Value too large in format", 2},
        {"(E12.4E)", "Positive exponent width required in format", 7},
    };
    // Compiling alone must stop, with no items given. Where the text ends too early, the index
    // equals its length and the caret stands just past it: 8 for "(I3,F5.1".
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        const auto res = run_captured([&] { compile_format(r.format); });
        EXPECT_TRUE(res.stopped);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.output, marked(r.what, r.format, r.at));
    }
}

// These formats compile; the stop comes when an item meets its descriptor. The caret then marks
// the descriptor, as at index 4 for the F in "(I2,F5.1)". When items are left but a further pass
// through the format could take none, it marks the last parenthesis.
TEST(FormatStops, ValuesThatDoNotSuitTheirDescriptor) {
    struct row {
        std::string format;
        fmt_list items;
        std::string what;
        std::size_t at;
    } rows[] = {
        {"(I5)", fmt_list(2.5), "Expected INTEGER for item 1 in formatted transfer, got REAL", 1},
        {"(I2,F5.1)", fmt_list(int32_t{1}, int64_t{2}),
         "Expected REAL for item 2 in formatted transfer, got INTEGER", 4},
        {"(I2,A)", fmt_list(int32_t{1}, true),
         "Expected CHARACTER for item 2 in formatted transfer, got LOGICAL", 4},
        {"(L2)", fmt_list("T"), "Expected LOGICAL for item 1 in formatted transfer, got CHARACTER",
         1},
        {"('x')", fmt_list(int32_t{1}), "Insufficient data descriptors in format after reversion",
         4},
        {"(I2,2(:))", fmt_list(int32_t{1}, int32_t{2}),
         "Insufficient data descriptors in format after reversion", 8},
        {"(E12.0)", fmt_list(1.0),
         "Positive number of significant digits required for a real value", 1},
        {"(G12.0)", fmt_list(1.0f),
         "Positive number of significant digits required for a real value", 1},
        {"(T1073741824,I2)", fmt_list(int32_t{1}), "End of record", 13},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        const auto res = run_captured([&] { format_lines(r.format, r.items); });
        EXPECT_TRUE(res.stopped);
        EXPECT_EQ(res.output, marked(r.what, r.format, r.at));
    }
    // G with zero digits suits integers, and E with zero digits still writes infinity.
    EXPECT_EQ(format_lines("(G5.0,E9.0)", fmt_list(int32_t{42}, HUGE_VAL)),
              std::vector<std::string>{"   42 Infinity"});
}

// A format that cannot serve its target stops the program, unlike bad data, which gives a status.
// The text "123" is valid for numbers, so the format is what gets refused here.
TEST(FormatStops, InputFormatsThatCannotRead) {
    double x = 0;
    int32_t k = 0;
    struct row {
        std::string format;
        fmt_target target;
        std::string what;
        std::size_t at;
    } rows[] = {
        {"(I3)", &x, "Expected INTEGER for item 1 in formatted transfer, got REAL", 1},
        {"(F5.1)", &k, "Expected REAL for item 1 in formatted transfer, got INTEGER", 1},
        {"(L2)", &k, "Expected LOGICAL for item 1 in formatted transfer, got INTEGER", 1},
        {"('a',I3)", &k, "Quoted text in a format used for input", 1},
        {"(I0)", &k, "Positive width required in format for input", 1},
        {"(F0.2)", &x, "Positive width required in format for input", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.format);
        const auto res = run_captured([&] { read_format_text("123", r.format, {r.target}); });
        EXPECT_TRUE(res.stopped);
        EXPECT_EQ(res.output, marked(r.what, r.format, r.at));
    }
}

TEST(FormatWrite, ExtremeNumbersInAFormat) {
    // Widths and digit counts up to the largest 4-byte integer: asterisks or a refused record,
    // never an overflow or a giant allocation.
    EXPECT_EQ(format_lines("(G5.2147483647,E6.2147483647E2147483647,ES7.2147483647)",
                           fmt_list(1.5, 2.5, 3.5)),
              std::vector<std::string>{"******************"});
    // Each field that does not fit is filled with asterisks to its own width, 9 + 4 + 3 = 16 in
    // all. I4.4 needs five characters for -0001.
    EXPECT_EQ(format_lines("(G9.2147483647E2147483647,I4.4,F3.2147483647)",
                           fmt_list(1e-30f, int32_t{-1}, 0.5)),
              std::vector<std::string>{"****************"});
    const struct {
        const char* format;
        fmt_list items;
    } huge_records[] = {
        {"(G0.2147483647)", fmt_list(1.0)}, {"(F0.2147483647)", fmt_list(1.0)},
        {"(F2147483647.1)", fmt_list(1.0)}, {"(I2147483647)", fmt_list(int32_t{1})},
        {"(A2147483647)", fmt_list("x")},   {"(2147483647X,I1)", fmt_list(int32_t{1})},
        {"(T2147483647,'x')", fmt_list()},
    };
    for (const auto& h : huge_records) {
        const auto r = run_captured([&] { format_lines(h.format, h.items); });
        EXPECT_TRUE(r.stopped) << h.format;
        // The caret's place differs from format to format, so only the message is looked for.
        EXPECT_NE(r.output.find("Format error: End of record"), std::string::npos) << h.format;
    }
}

// One compiled program is run for several item counts and compared with a fresh compilation each
// time, so a run must leave nothing behind that changes the next. For 25 values the count is 25 /
// 10 * 2 + 1 = 5 lines; with no values there is still one, empty line.
TEST(FormatWrite, CompiledFormatServesManyStatements) {
    const auto program = compile_format("(10g12.4/)");
    for (int n : {0, 3, 10, 25}) {
        std::vector<double> row(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = 1.5 * i - 4;
        fmt_list items;
        items << row;
        const auto lines = format_lines(*program, items);
        EXPECT_EQ(lines, format_lines("(10g12.4/)", items));
        // Complete lines of ten are followed by an empty line; a shorter last line is not.
        const std::size_t want =
            n == 0 ? 1 : static_cast<std::size_t>(n / 10 * 2 + (n % 10 ? 1 : 0));
        EXPECT_EQ(lines.size(), want) << n;
    }
}

TEST(FormatWrite, TypedShortcutsMatchTheirDescriptors) {
    // Width 0 means as wide as needed. With a positive width, a number that does not fit becomes
    // asterisks, as 1000 does in three places.
    EXPECT_EQ(fmt_I(-2147483647, 0), "-2147483647");
    EXPECT_EQ(fmt_I(1000, 3), "***");
    EXPECT_EQ(fmt_I(42, 5), "   42");
    EXPECT_EQ(fmt_F(-0.001, 0, 2), "-.00");
    EXPECT_EQ(fmt_F(0.4, 0, 0), "0.");
    EXPECT_EQ(fmt_F(123.456, 5, 2), "*****");
    EXPECT_EQ(fmt_F(-0.1234567, 14, 6), "     -0.123457");
    // Without an exponent width, a three-digit exponent pushes out the letter E. With the width
    // given as the last argument the letter stays, and an exponent too long for it turns the field
    // into asterisks.
    EXPECT_EQ(fmt_E(1e100, 12, 4), "  0.1000+101");
    EXPECT_EQ(fmt_E(1e100, 13, 4, 3), "  0.1000E+101");
    EXPECT_EQ(fmt_E(1e100, 10, 4, 1), "**********");
    EXPECT_EQ(fmt_E(2.5, 12, 4, 1), "   0.2500E+1");
    EXPECT_EQ(fmt_ES(1e-5, 12, 3, 3), "  1.000E-005");
    EXPECT_EQ(fmt_ES(-1e-300, 12, 3), "  -1.000-300");
    EXPECT_EQ(fmt_G(0.1, 12, 4), "  0.1000    ");
    // Rounding comes before the choice of form: 9999.5 to four digits is 10000, too large for four
    // digits before the point, so the exponent form is used. Values that stay in range, like
    // 123.456, are written without an exponent and with four blanks in its place.
    EXPECT_EQ(fmt_G(9999.5, 12, 4), "  0.1000E+05");
    EXPECT_EQ(fmt_G(-0.0, 12, 4), "  -0.000    ");
    EXPECT_EQ(fmt_G(123.456, 12, 4), "   123.5    ");
    EXPECT_EQ(fmt_G(0.95, 10, 1), "    1.    ");
    EXPECT_EQ(fmt_G(0.1, 0, 0), "0.10000000000000001");
    EXPECT_EQ(fmt_G(1e-8, 0, 10), "0.1000000000E-7");
    EXPECT_EQ(fmt_G(12345.678, 0, 4), "0.1235E+5");
    // Each field agrees with the interpreter on the same descriptor.
    for (double v : {0.0, -1.5, 0.125, 1e-5, 9999.5, 1e300, -2.0 / 3}) {
        EXPECT_EQ(fmt_G(v, 12, 4), format_lines("(G12.4)", fmt_list(v))[0]) << v;
        EXPECT_EQ(fmt_E(v, 11, 3), format_lines("(E11.3)", fmt_list(v))[0]) << v;
        EXPECT_EQ(fmt_ES(v, 11, 3), format_lines("(ES11.3)", fmt_list(v))[0]) << v;
        EXPECT_EQ(fmt_F(v, 0, 3), format_lines("(F0.3)", fmt_list(v))[0]) << v;
    }
}

TEST(FormatRead, FieldsOfFixedPointInput) {
    // F12.0 input as the numeric-field readers use it: no point means a whole number.
    struct row {
        // The number d gives the decimals implied when the field has no point: "12345" with d = 2
        // is 123.45, and "1e2" is 0.01 times 100, or 1. A point in the field overrides d. Blanks
        // are skipped even between digits.
        std::string field;
        int d;
        bool ok;
        double value;
    } rows[] = {
        {"123", 0, true, 123},     {"  1 2 ", 0, true, 12},    {"-7.", 0, true, -7},
        {"1.5", 0, true, 1.5},     {"1e3", 0, true, 1000},     {"2.5d-1", 0, true, 0.25},
        {"", 0, true, 0},          {"      ", 0, true, 0},     {"abc", 0, false, 0},
        {"1.2.3", 0, false, 0},    {"12345", 2, true, 123.45}, {"12345", 0, true, 12345},
        {"1e2", 2, true, 1},       {"-", 0, true, 0},          {"1e", 0, false, 0},
        {"5 apples", 0, false, 0}, {"1e10000", 0, false, 0},   {"-1.5E+2", 3, true, -150},
    };
    for (const auto& r : rows) {
        // The start value shows that blank fields really store 0 instead of leaving the variable
        // alone.
        double v = -777;
        EXPECT_EQ(read_F_field(r.field, r.d, v), r.ok) << r.field;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.field;
        }
    }
    int64_t k = -777;
    EXPECT_TRUE(read_I_field(" - 1 2", k));
    EXPECT_EQ(k, -12);
    EXPECT_TRUE(read_I_field("   ", k));
    EXPECT_EQ(k, 0);
    // A sign alone is refused here, although read_F_field takes "-" as 0.
    EXPECT_FALSE(read_I_field("+", k));
    EXPECT_FALSE(read_I_field("1.0", k));
    // One more than the largest 8-byte integer is refused, while the smallest one is still
    // accepted.
    EXPECT_FALSE(read_I_field("9223372036854775808", k));
    EXPECT_TRUE(read_I_field("-9223372036854775808", k));
    EXPECT_EQ(k, INT64_MIN);
}

// The four reads run through the three records in order, so each depends on the ones before. The
// first record ends in CR and LF, and its second field must still read as 2.
TEST(FormatRead, StatementsFromAUnitGiveStatuses) {
    const std::string dir = testing::scratch_folder("format_read_status");
    testing::write_file(dir + "/in.txt", "  1  2\r\n  3\nx 4\n");
    reset_units();
    open_unit(33, dir + "/in.txt", {.status = file_status::old});
    const auto program = compile_format("(2I3)");
    int32_t a = -1, b = -1;
    EXPECT_EQ(read_format(33, *program, {&a, &b}), iostat_ok);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // A short record reads as blanks.
    EXPECT_EQ(read_format(33, *program, {&a, &b}), iostat_ok);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 0);
    // Bad data: a positive status, the target keeps its value, no stop.
    a = -5;
    EXPECT_GT(read_format(33, *program, {&a, &b}), 0);
    EXPECT_EQ(a, -5);
    // The record with the bad data was used up by the failed read, so this one meets the end of
    // the file.
    EXPECT_EQ(read_format(33, *program, {&a, &b}), iostat_end);
    close_unit(33);
}

TEST(FormatRead, TextFieldsTakeWhatTheDescriptorGives) {
    std::string s1, s2, s3;
    // A without a width takes the rest of the record here, and T2 then moves back to column 2, so
    // the last field reads characters that were already read.
    EXPECT_EQ(read_format_text("abc def", "(A3,A,T2,A5)", {&s1, &s2, &s3}), iostat_ok);
    EXPECT_EQ(s1, "abc");
    EXPECT_EQ(s2, " def");
    EXPECT_EQ(s3, "bc de");
    // A4 fills the missing characters with blanks, while the bare A after it finds nothing left
    // and gives an empty text.
    EXPECT_EQ(read_format_text("ab", "(A4,A)", {&s1, &s2}), iostat_ok);
    EXPECT_EQ(s1, "ab  ");
    EXPECT_EQ(s2, "");
    // A second record is the end of a text.
    int32_t k = 0;
    // The first I2 has stored 12 before the slash asks for another record, and the end status does
    // not undo it.
    EXPECT_EQ(read_format_text("12", "(I2/I2)", {&k, &k}), iostat_end);
    EXPECT_EQ(k, 12);
}

}  // namespace
}  // namespace quarnel
