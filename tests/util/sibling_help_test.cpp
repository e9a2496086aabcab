// The help switches of the sibling programs.
#include "util/sibling_help.h"

#include <gtest/gtest.h>

#include "base/cmdline.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Sets a command line, calls a help printer and checks the captured text and whether the program
// was stopped. The printers look for their switches in the global command line, so
// set_command_line has to come first. A recognised switch prints its page and ends with status 0;
// without one the call prints nothing and returns.
TEST(SiblingHelp, SwitchesAndTheirOrder) {
    struct help_case {
        std::vector<std::string> args;
        bool stops;
        std::string starts;  // the beginning of the output
    };
    // A switch must match in case and in its two dashes, while trailing blanks do not matter. With
    // both switches present the earlier one decides the page.
    const std::vector<help_case> cases = {
        {{}, false, ""},
        {{"-help", "--HELP", "--help-Genomic", "x"}, false, ""},
        {{"data", "--help  ", "--help-genomic"}, true, "\n ***************\n *   VELDRA+   *\n"},
        {{"--help-genomic", "--help"}, true, "\n ***********************\n *   Genomic options"},
    };
    for (const auto& c : cases) {
        set_command_line(c.args);
        auto r = run_captured([] { print_veldra_plus_help(); });
        EXPECT_EQ(r.stopped, c.stops);
        if (c.stops) {
            EXPECT_EQ(r.status, 0);
        }
        EXPECT_EQ(r.output.substr(0, c.starts.size()), c.starts);
        // An empty prefix matches any output, so silence needs its own check.
        if (c.starts.empty()) {
            EXPECT_EQ(r.output, "");
        }
    }
    // Empties the global command line so that later tests do not see these switches.
    set_command_line(std::vector<std::string>{});
}

TEST(SiblingHelp, LineLayouts) {
    set_command_line(std::vector<std::string>{"--help"});
    auto v = run_captured([] { print_veldra_plus_help(); }).output;
    EXPECT_NE(v.find("\n\n  * OPTION missing -999\n"
                     "        Specify the missing value (default 0) in integer.\n"),
              std::string::npos);
    EXPECT_NE(v.find("in “pev_pec_vdra”.\n"), std::string::npos);
    EXPECT_TRUE(v.ends_with("VELDRA family manual: README.md of the QUARNEL repository\n"));
    // The same --help serves the second program, which prints its own page.
    auto w = run_captured([] { print_wenzolt_plus_help(); }).output;
    EXPECT_TRUE(w.starts_with("\n ****************\n *   WENZOLT+   *\n ****************\n\n"));
    EXPECT_NE(w.find("\n  * OPTION prior 5 2 -1 5 \n"
                     "        Degree of belief for all random effects should be specified using "
                     "the following structure:\n"
                     "        OPTION prior eff1 db1 eff2 db2 … effn dbn -1 dbres\n"
                     "          . effx: effect number\n"),
              std::string::npos);
    set_command_line(std::vector<std::string>{});
}

}  // namespace
}  // namespace quarnel
