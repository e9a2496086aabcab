// Text, environment, clock and numeric helpers, checked against hand-computed values.
#include "model/utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/line_input.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class env_guard {
  public:
    // A name maps to an empty optional when the variable did not exist before the test; it is
    // removed again here, not set to an empty text, since the two can read differently through
    // getenv. The last argument 1 makes setenv replace what the test left behind.
    ~env_guard() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // A null value removes the variable. Only the first call for a name records the old value, so
    // a test may set the same name several times (TMPPATH three times in TempDir) and the
    // destructor still restores what was there before the test.
    void set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            // The old text is copied into a string before setenv or unsetenv runs, because the
            // pointer from getenv may not stay valid after the environment changes.
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Utilities, CaseConversion) {
    EXPECT_EQ(to_upper("a1b-z  "), "A1B-Z  ");
    EXPECT_EQ(to_lower("AbC9"), "abc9");
    EXPECT_EQ(to_upper("\xe9t\xe9"), "\xe9T\xe9");  // only the 26 letters change
    // "@" and "[" sit just before "A" and just after "Z" in ASCII, and "`" just before "a", so a
    // range wrong by one at those ends would show here.
    EXPECT_EQ(to_lower("[@Z`"), "[@z`");
    EXPECT_EQ(to_upper(""), "");
}

TEST(Utilities, SplitOnSeparator) {
    struct row {
        std::string text;
        std::optional<char> sep;
        // The length of this list is both the size of the array passed in and the count expected
        // back. "a,,b" has three parts but is given four elements, so the fourth must come back
        // blank and the count must be 4.
        std::vector<std::string> fields;  // element length 3
    } rows[] = {
        {"a,,b", ',', {"a", "", "b", ""}},
        {"  x  y", std::nullopt, {"x", "y"}},
        {"abcd e", std::nullopt, {"abc", "e", ""}},  // cut to the element length
        {" a , b ,c", ',', {"a", "b", "c"}},         // blanks before a separator vanish
        {"", ';', {"", ""}},
    };
    for (const row& r : rows) {
        Vec<std::string> fields = fixed_texts(static_cast<int64_t>(r.fields.size()), 3);
        // Starts at a value no row expects, so a call that leaves the count unset fails.
        int32_t count = -1;
        split_on_separator(r.text, count, fields, r.sep);
        EXPECT_EQ(count, static_cast<int32_t>(r.fields.size())) << r.text;
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            EXPECT_EQ(fields(static_cast<int64_t>(i) + 1), fit(r.fields[i], 3))
                << r.text << " field " << i + 1;
        }
    }
}

TEST(Utilities, IntsToText) {
    struct row {
        std::vector<int32_t> values;
        // May be smaller than the number of values: {1, 2, 3} with 2 gives "1 2", and 0 gives an
        // empty text with length 0.
        int32_t n;
        std::string text;
    } rows[] = {
        {{12, -3, 0}, 3, "12 -3 0"},
        {{0}, 1, "0"},
        {{5, 6}, 0, ""},
        {{-2147483647 - 1, 2147483647}, 2, "-2147483648 2147483647"},
        {{1, 2, 3}, 2, "1 2"},
    };
    for (const row& r : rows) {
        Vec<int32_t> v(static_cast<int64_t>(r.values.size()));
        for (std::size_t i = 0; i < r.values.size(); ++i)
            v(static_cast<int64_t>(i) + 1) = r.values[i];
        // The "#" fill shows which characters are written. "12 -3 0" takes 7, so the other 23 must
        // still be "#": the text is not padded with blanks. The buffer must stay longer than the
        // longest expected text, 22 characters here, or the subtraction from 30 below could wrap
        // around.
        std::string buf(30, '#');
        int32_t length = -1;
        ints_to_text(buf, length, v, r.n);
        EXPECT_EQ(length, static_cast<int32_t>(r.text.size()));
        EXPECT_EQ(buf.substr(0, r.text.size()), r.text);
        EXPECT_EQ(buf.substr(r.text.size()), std::string(30 - r.text.size(), '#'));
    }
}

TEST(Utilities, PathSeparatorFromEnvironment) {
    struct row {
        const char* path;
        const char* windir;
        const char* home;
        char sep;
    } rows[] = {
        {"/usr/bin:/bin", nullptr, nullptr, '/'},
        {"C:\\bin;C:\\x", nullptr, "/home/u", '\\'},
        {"   ", "C:\\WINDOWS", "/home/u", '\\'},
        {nullptr, "C:", "/home/u", '/'},  // windir without "\" tells nothing
        {"bin", nullptr, "C:\\Users\\u", '\\'},
        {nullptr, nullptr, nullptr, '/'},
    };
    for (const row& r : rows) {
        // Built anew for each row, so every row starts from the real environment. All three
        // variables are then set or removed, which keeps the machine's own values from deciding a
        // row.
        env_guard env;
        env.set("PATH", r.path);
        env.set("windir", r.windir);
        env.set("HOME", r.home);
        EXPECT_EQ(path_separator(), r.sep) << (r.path ? r.path : "(unset)");
    }
}

TEST(Utilities, JoinPath) {
    env_guard env;
    // The separator that join_path inserts follows PATH, so it is pinned here and switched to the
    // backslash form further down.
    env.set("PATH", "/usr/bin");
    struct row {
        std::string dir, file, joined;
    } rows[] = {
        {"data/", "file", "data/file"},
        {"data", "file", "data/file"},
        {"   ", "file  ", "file"},
        {"/", "file", "//file"},
        {"d", "f", "d/f"},
        {"data/   ", "f", "data/f"},
        {"data /", "f", "data/f"},  // the directory is trimmed again after the separator goes
    };
    for (const row& r : rows) {
        const std::string got = join_path(r.dir, r.file);
        // The result has a fixed length, both inputs with their blanks plus one for the separator,
        // and is padded on the right. "   " and "file  " give 3 + 6 + 1 = 10 characters: "file"
        // and six blanks.
        EXPECT_EQ(got.size(), r.dir.size() + r.file.size() + 1) << r.dir;
        EXPECT_EQ(got, fit(r.joined, got.size())) << r.dir;
    }
    env.set("PATH", "C:\\bin");
    EXPECT_EQ(trim(join_path("C:\\data\\", "f")), "C:\\data\\f");
    // Only the current separator is taken off the end of the directory; under "\" a closing "/" is
    // an ordinary character and stays.
    EXPECT_EQ(trim(join_path("C:\\data/", "f")), "C:\\data/\\f");
}

// TMPPATH comes before TEMP and TEMP before TMP; the first that is not blank wins, without its
// leading blanks. The argument keeps its length, so the result is padded or cut to fit: "/scratch"
// in 12 characters gets four blanks.
TEST(Utilities, TempDir) {
    env_guard env;
    env.set("TMPPATH", nullptr);
    env.set("TEMP", "  /scratch");
    env.set("TMP", "/tmp");
    std::string dir(12, '?');
    temp_dir(dir);
    EXPECT_EQ(dir, "/scratch    ");

    env.set("TMPPATH", "/fast/tmp/area");
    // Six characters hold only the start of "/fast/tmp/area"; the rest is dropped without a stop.
    std::string short_dir(6, ' ');
    temp_dir(short_dir);
    EXPECT_EQ(short_dir, "/fast/");

    env.set("TMPPATH", "   ");  // blank counts as unset
    env.set("TEMP", nullptr);
    temp_dir(dir);
    EXPECT_EQ(dir, "/tmp        ");

    env.set("TMP", nullptr);
    temp_dir(dir);
    // With no variable left the text is blanked, so the "/tmp" of the previous call does not
    // linger.
    EXPECT_EQ(dir, std::string(12, ' '));
}

TEST(Utilities, ClockSeconds) {
    EXPECT_EQ(clock_seconds(900, 100, 10, 1000), 20.0);  // (1000 - 900 + 100) / 10
    EXPECT_EQ(clock_seconds(100, 900, 10, 1000), 80.0);
    // Equal readings mean no time passed, not one full turn of the counter.
    EXPECT_EQ(clock_seconds(5, 5, 10, 1000), 0.0);
    // Defaults: 10000 counts a second, wrapping at 2147483647.
    EXPECT_EQ(clock_seconds(0, 25000), 2.5);
    // A wrap near the top of the counter: 647 + 1000 = 1647 counts, or 0.1647 seconds.
    EXPECT_DOUBLE_EQ(clock_seconds(2147483000, 1000), (2147483647.0 - 2147483000.0 + 1000.0) / 1e4);
}

// The expected values all follow 0.5 sqrt(((2a + 9) b + 6a - 5) / (2 (a + b - 1 + 3ab))). For a =
// 10, b = 2 this is 0.5 sqrt((58 + 55) / (2 (11 + 60))).
TEST(Utilities, SqrtCountRatio) {
    struct row {
        int32_t a, b;
        double want;
    } rows[] = {
        {1, 1, 0.5 * std::sqrt(12.0 / 8.0)},
        {3, 4, 0.5 * std::sqrt(73.0 / 84.0)},  // ((6+9)4 + 13) / (2 (7 - 1 + 36))
        {0, 0, 0.5 * std::sqrt(2.5)},          // -5 / -2
        {10, 2, 0.5 * std::sqrt((29.0 * 2 + 55) / (2.0 * (11 + 60)))},
    };
    for (const row& r : rows) EXPECT_DOUBLE_EQ(sqrt_count_ratio(r.a, r.b), r.want);
    // Neither a zero denominator nor a negative quotient is caught: the first comes back as
    // infinity, the second as NaN, and a caller must expect both.
    EXPECT_TRUE(std::isinf(sqrt_count_ratio(0, 1)));   // 4 / 0
    EXPECT_TRUE(std::isnan(sqrt_count_ratio(5, -1)));  // 6 / -24
}

TEST(Utilities, DinvCoefficients) {
    Vec<double> d(4);
    dinv_coefficients(0.5, 0.0, 0.0, 0.0, d);
    EXPECT_DOUBLE_EQ(d(1), 2.0);
    EXPECT_DOUBLE_EQ(d(2), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(d(3), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(d(4), 1.0);

    // fs = 0.5, fd = 0.25: 1/(1/2 - 0.75/4), 1/(3/4 - 1/8), 1/(3/4 - 1/16); element 5 inverted too.
    Vec<double> e{0, 0, 0, 0, 4.0};
    // The fourth argument, 0.3, leaves no trace in the expected values, since its term vanishes at
    // p = 1/2; the next case uses p = 1/4 to bring it in.
    dinv_coefficients(0.5, 0.5, 0.25, 0.3, e);
    EXPECT_DOUBLE_EQ(e(1), 1.0 / 0.3125);
    EXPECT_DOUBLE_EQ(e(2), 1.6);
    EXPECT_DOUBLE_EQ(e(3), 1.0 / 0.6875);
    EXPECT_DOUBLE_EQ(e(5), 0.25);

    // p = 1/4, t = 1/2: 1 - 1/16 - 1/4 + (1/2)(1/2) = 15/16.
    dinv_coefficients(0.25, 0.0, 0.0, 0.5, d);
    EXPECT_DOUBLE_EQ(d(1), 16.0 / 15.0);
    EXPECT_DOUBLE_EQ(d(2), 16.0 / 15.0);

    dinv_coefficients(0.5, 3.0, 0.0, 0.0, d);  // 1 - 4/4 = 0: no guard
    EXPECT_TRUE(std::isinf(d(2)));
}

TEST(Utilities, SwapBlockOrder) {
    // p = 2 blocks of q = 3: a1 a2 a3 b1 b2 b3 -> a1 b1 a2 b2 a3 b3. The new position i holds
    // old position from[i] (0-based).
    const int from[6] = {0, 3, 1, 4, 2, 5};
    // A 7 x 7 view with spacing 9 inside a larger array: the element (7, 7) and the rows past
    // the view show what happens outside the leading 6 x 6 block.
    Mat<double> storage(9, 8);
    for (int64_t j = 1; j <= 8; ++j) {
        // Tens give the row and units the column, so each element is distinct and a misplaced one
        // tells where it came from.
        for (int64_t i = 1; i <= 9; ++i) storage(i, j) = 10.0 * i + j;
    }
    // A full copy is needed because x below is a view: the swap writes straight into storage.
    const Mat<double> original = storage;
    MatRef<double> x = storage.leading(7, 7);

    swap_block_order(2, 3, x, 1);
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 7; ++j) {
            // Row 7 and column 7 of the view lie outside the 6 x 6 block and are expected to be
            // cleared, not kept.
            const double want = i < 6 && j < 6 ? original(from[i] + 1, from[j] + 1) : 0.0;
            EXPECT_EQ(x(i + 1, j + 1), want) << i << " " << j;
        }
    }
    EXPECT_EQ(storage(8, 1), original(8, 1));  // outside the view: untouched
    EXPECT_EQ(storage(1, 8), original(1, 8));

    // Flag 0 undoes flag 1 for the block, but the cleared seventh row and column stay zero.
    swap_block_order(2, 3, x, 0);
    for (int i = 1; i <= 7; ++i) {
        for (int j = 1; j <= 7; ++j) {
            EXPECT_EQ(x(i, j), i <= 6 && j <= 6 ? original(i, j) : 0.0);
        }
    }

    // The 4-byte twin does the same, and values survive the trip through 8 bytes.
    Mat<float> y(6, 6);
    for (int64_t j = 1; j <= 6; ++j) {
        for (int64_t i = 1; i <= 6; ++i) y(i, j) = 1.0f / static_cast<float>(i + 7 * j);
    }
    const Mat<float> y0 = y;
    swap_block_order_r4(2, 3, y.ref(), 1);
    EXPECT_EQ(y(2, 2), y0(4, 4));
    EXPECT_EQ(y(2, 3), y0(4, 2));
    swap_block_order_r4(2, 3, y.ref(), 0);
    EXPECT_EQ(y, y0);
}

TEST(Utilities, MemoryNeedAgainstTheMachine) {
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const memory_room machine{.machine = 4 * gib};
    // Within the machine: nothing happens.
    EXPECT_FALSE(testing::run_captured([&] { check_memory_need("x", 3 * gib, machine); }).stopped);
    // A need equal to the memory of the machine is still accepted.
    EXPECT_FALSE(testing::run_captured([&] { check_memory_need("x", 4 * gib, machine); }).stopped);
    // The message counts in units of 1024 x 1024 bytes and drops the fraction: 36e9 / 1048576 =
    // 34332.3 prints as 34332.
    const testing::stop_result s = testing::run_captured(
        [&] { check_memory_need("the equations", 36.0 * 1e9, memory_room{.machine = 24 * gib}); });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(
        s.output,
        " not enough memory for the equations: it needs 34332 MB, the machine has 24576 MB\n");
    // The real machine holds a kilobyte and not an exabyte.
    EXPECT_FALSE(testing::run_captured([] { check_memory_need("x", 1024.0); }).stopped);
    EXPECT_TRUE(testing::run_captured([] { check_memory_need("x", 1e18); }).stopped);
}

// A control group's limit and an address-space limit are rooms of their own; reserved address
// space (work buffers never touched) counts against the address-space limit only.
TEST(Utilities, MemoryNeedAgainstTheLimitsOfTheProcess) {
    const double mib = 1024.0 * 1024.0;
    const memory_room limits{
        .machine = 8192 * mib, .group = 1024 * mib, .address = 512 * mib, .address_limited = true};
    struct row {
        double bytes, reserved;
        const char* message;  // empty: no stop
    };
    // The needs that break several limits fix the order of the checks: 9000 MB exceeds all three
    // and names the machine, 2048 MB exceeds two and names the control group. Reserved space is
    // added for the address-space limit alone: 256 + 256 = 512 just fits, 256 + 257 = 513 does
    // not.
    const row rows[] = {
        {256 * mib, 0, ""},
        {256 * mib, 256 * mib, ""},
        {256 * mib, 257 * mib,
         " not enough memory for G: it needs 513 MB, the address-space limit leaves 512 MB\n"},
        {2048 * mib, 0,
         " not enough memory for G: it needs 2048 MB, its control group allows 1024 MB\n"},
        {9000 * mib, 0, " not enough memory for G: it needs 9000 MB, the machine has 8192 MB\n"},
    };
    for (const row& c : rows) {
        const testing::stop_result r =
            testing::run_captured([&] { check_memory_need("G", c.bytes, limits, c.reserved); });
        EXPECT_EQ(r.stopped, *c.message != 0) << c.bytes << " " << c.reserved;
        EXPECT_EQ(r.output, c.message);
    }
    // Without an address-space limit, reserved space is free; a limit with no room left is not.
    const memory_room unlimited{.machine = 8192 * mib};
    EXPECT_FALSE(
        testing::run_captured([&] { check_memory_need("G", mib, unlimited, 1e15); }).stopped);
    // The flag, not the size, says that a limit exists, so a limit with nothing left differs from
    // having no limit.
    const memory_room full{.address_limited = true};
    EXPECT_TRUE(testing::run_captured([&] { check_memory_need("G", mib, full); }).stopped);
}

}  // namespace
}  // namespace quarnel
