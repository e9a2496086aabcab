// The "--version" banner line and the two build-information lines.
#include "base/banner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/build_info.h"
#include "base/console.h"
#include "base/text.h"

namespace quarnel {
namespace {

// Catches what the banner and build-information calls print and compares it as text. The banner
// cases use a table of exact lines, while the build lines change with compiler and build time, so
// they are taken apart and checked field by field against the values CMake passed in and the
// ranges of a date and a clock.
TEST(Banner, JoinsTrimmedIdentityTexts) {
    struct row {
        std::string name, version;
        std::optional<std::string> extra;
        std::string line;
    } rows[] = {
        // The main program's three 16-character fields, the third blank.
        {fit("QUARNEL", 16), fit("1.11", 16), fit("", 16), "QUARNEL 1.11 \n"},
        {fit("QUARNEL", 16), fit("1.11", 16), std::nullopt, "QUARNEL 1.11\n"},
        {"prog  ", "2.0", "beta  ", "prog 2.0 beta\n"},
        {"  lead", "v ", std::nullopt, "  lead v\n"},  // leading blanks stay
    };
    for (const row& c : rows) {
        console_capture cap;
        // An absent extra and a blank one differ: the blank one still gets its separating blank,
        // so that line ends in "1.11 " and not in "1.11".
        if (c.extra) {
            print_banner(c.name, c.version, std::string_view(*c.extra));
        } else {
            print_banner(c.name, c.version);
        }
        EXPECT_EQ(cap.text(), c.line);
    }
}

// major.minor.patch as CMake found it, written as major*10000 + minor*100 + patch.
std::string cmake_compiler_version() {
    // A version 13.2.0 gives 130200; parts missing from the text stay 0.
    std::istringstream in(QUARNEL_COMPILER_VERSION);
    long major = 0, minor = 0, patch = 0;
    char dot = 0;
    in >> major >> dot >> minor >> dot >> patch;
    return std::to_string(major * 10000 + minor * 100 + patch);
}

// Empty text fails, so that a missing field cannot pass as a number.
bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

TEST(Banner, BuildInfoNamesCompilerVersionDateAndTime) {
    console_capture cap;
    print_build_info();
    const std::string out = cap.text();
    const std::size_t nl = out.find('\n');
    // Fatal, because both lines are cut out at this position.
    ASSERT_NE(nl, std::string::npos);
    const std::string line1 = out.substr(0, nl), line2 = out.substr(nl + 1);

    // Line 1: the compiler's name, then directly its version as an integer, no leading zeros.
    const std::size_t digits = line1.find_last_not_of("0123456789") + 1;
    // The split falls after the last non-digit: "GNU130200" gives "GNU" and "130200".
    const std::string name = line1.substr(0, digits), version = line1.substr(digits);
    EXPECT_EQ(version, cmake_compiler_version()) << "compiler version as CMake reports it";
    EXPECT_NE(version[0], '0');
    const std::string id = QUARNEL_COMPILER_ID;
    // Any compiler id other than GNU must show "Clang" somewhere in the name.
    EXPECT_NE(name.find(id == "GNU" ? "GNU" : "Clang"), std::string::npos) << name;

    // Line 2: "Compiled on Mmm dd yyyy hh:mm:ss".
    const std::string head = "Compiled on ";
    // 12 + 11 + 1 + 8 + 1 = 33 characters, the line end included. Fatal, because the fixed
    // positions below rely on it.
    ASSERT_EQ(line2.size(), head.size() + 11 + 1 + 8 + 1) << line2;
    EXPECT_EQ(line2.substr(0, head.size()), head);
    const std::string date = line2.substr(head.size(), 11),
                      time = line2.substr(head.size() + 12, 8);
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::size_t month = months.find(date.substr(0, 3));
    // A month must start at a multiple of 3; "anF" is found at 1 and fails.
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << date;
    EXPECT_EQ(date[3], ' ');
    // Two-digit texts sort like their numbers, so plain text comparison checks the range. A day
    // below 10 needs its leading zero, as a blank is not a digit.
    EXPECT_TRUE(all_digits(date.substr(4, 2)) && date.substr(4, 2) >= "01" &&
                date.substr(4, 2) <= "31")
        << date;
    EXPECT_EQ(date[6], ' ');
    EXPECT_TRUE(all_digits(date.substr(7, 4))) << date;
    EXPECT_EQ(line2[head.size() + 11], ' ');
    EXPECT_TRUE(all_digits(time.substr(0, 2)) && time[2] == ':' && all_digits(time.substr(3, 2)) &&
                time[5] == ':' && all_digits(time.substr(6, 2)) && time.substr(0, 2) < "24" &&
                time.substr(3, 2) < "60" && time.substr(6, 2) < "60")
        << time;
    EXPECT_EQ(line2.back(), '\n');
}

}  // namespace
}  // namespace quarnel
