// The "--version" banner line and the two build-information lines.
#include "main/banner.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "base/build_info.h"
#include "base/console.h"
#include "base/text.h"

namespace quarnel {
namespace {

// The first two rows differ only in the third text. A blank one still brings its separating blank,
// giving "QUARNEL 1.11 " with a blank at the end, while an absent one adds nothing.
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
    // The digits are combined as in the line above: major 2, minor 3, patch 4 give "20304". A part
    // missing from the text counts as 0.
    std::istringstream in(QUARNEL_COMPILER_VERSION);
    long major = 0, minor = 0, patch = 0;
    char dot = 0;
    in >> major >> dot >> minor >> dot >> patch;
    return std::to_string(major * 10000 + minor * 100 + patch);
}

TEST(Banner, BuildInfoNamesCompilerVersionDateAndTime) {
    console_capture cap;
    print_build_info();
    // Kept in a named string because the match results point into it and are read further down.
    const std::string out = cap.text();
    std::smatch m;
    const std::regex layout(
        "([A-Za-z][A-Za-z+ ]*[a-z] )([1-9][0-9]*)\n"
        "Compiled on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (0[1-9]|[12][0-9]|3[01]) "
        "([0-9]{4}) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\n");
    // regex_match must cover the whole output, so text before, between or after the two lines
    // fails. It is an ASSERT because the groups of m are used next.
    ASSERT_TRUE(std::regex_match(out, m, layout)) << out;
    EXPECT_EQ(m[2].str(), cmake_compiler_version()) << "compiler version as CMake reports it";
    const std::string id = QUARNEL_COMPILER_ID;
    // Any compiler id other than "GNU" is expected to print a name containing "Clang".
    EXPECT_NE(m[1].str().find(id == "GNU" ? "GNU" : "Clang"), std::string::npos) << m[1].str();
}

}  // namespace
}  // namespace quarnel
