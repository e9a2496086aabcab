// ICAR parentage rules: classes and verdicts over the limits of every class, the call-rate test,
// the class check of the set-up and its printed rules.
#include "qctool/checks/icar_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Pins the ICAR parentage rules with tables of numbers: which rule class a SNP count leads to,
// which verdict a conflict count gets, when a call rate passes, and what the set-up prints or
// refuses. The calls share one module state, so the fixture resets it around each test and runs
// the set-up once before the test body. The set-up test resets again for its own rows, because
// icar_setup_rules takes the class and the report switch from that state and writes the class
// back. Printed text and stops are caught through run_captured.
class IcarRules : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_icar_module();
        float unused = 0.0f;
        // The panel of 0 SNP does not matter here: with the report off the set-up does not stop,
        // as the last block of the set-up test shows for class 0.
        icar_setup_rules(0, unused);  // report off: tables only
    }
    void TearDown() override { reset_icar_module(); }
};

TEST_F(IcarRules, AutomaticClassByNumberOfSnpCompared) {
    // Given class 4 leaves the choice to the SNP count: 120 is the last count for class 1 and 220
    // the last for class 2. Classes 1 to 3 come back as given, so 5000 SNP under class 1 stay in
    // class 1.
    const struct {
        int32_t snp, given, expected;
    } cases[] = {{120, 4, 1}, {121, 4, 2},  {220, 4, 2}, {221, 4, 3},
                 {0, 4, 1},   {5000, 1, 1}, {50, 3, 3},  {150, 2, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(icar_rule_class(c.snp, c.given), c.expected) << c.snp << " " << c.given;
    }
}

TEST_F(IcarRules, VerdictsAtEveryLimit) {
    // Verdict 1 is accepted, 2 doubtful, 3 excluded. Classes 1 and 2 compare the conflict count
    // itself; class 3 compares a percentage, so 3 of 300 is 1.0 and accepted, 4 of 300 is 1.33 and
    // doubtful, and 10 of 300 is 3.33 and excluded.
    const struct {
        const char* type;
        int32_t conflicts, snp, rule_class, expected;
    } cases[] = {// class 1 counts
                 {"pair", 0, 100, 1, 1},
                 {"pair", 1, 100, 1, 1},
                 {"pair", 2, 100, 1, 2},
                 {"pair", 3, 100, 1, 2},
                 {"pair", 4, 100, 1, 3},
                 {"trio", 2, 100, 1, 1},
                 {"trio", 3, 100, 1, 2},
                 {"trio", 4, 100, 1, 2},
                 {"trio", 5, 100, 1, 3},
                 // class 2 counts
                 {"pair", 2, 200, 2, 1},
                 {"pair", 3, 200, 2, 2},
                 {"pair", 5, 200, 2, 2},
                 {"pair", 6, 200, 2, 3},
                 {"trio", 3, 200, 2, 1},
                 {"trio", 4, 200, 2, 2},
                 {"trio", 7, 200, 2, 2},
                 {"trio", 8, 200, 2, 3},
                 // rates: a rate equal to a limit takes the lower verdict
                 {"pair", 3, 300, 3, 1},
                 {"pair", 4, 300, 3, 2},
                 {"pair", 9, 300, 3, 2},
                 {"pair", 10, 300, 3, 3},
                 {"trio", 6, 400, 3, 1},
                 {"trio", 7, 400, 3, 2},
                 {"trio", 16, 400, 3, 2},
                 {"trio", 17, 400, 3, 3},
                 // no SNP compared under the rates excludes, even without conflicts
                 {"pair", 0, 0, 3, 3},
                 {"trio", 1, 0, 5, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(icar_verdict(c.conflicts, 7, 9, c.snp, c.type, c.rule_class), c.expected)
            << c.type << " c=" << c.conflicts << " n=" << c.snp << " class=" << c.rule_class;
    }
    // The same two conflicts in 100 SNP are doubtful for a pair, whose accepted limit is 1, but
    // accepted for a trio, whose limit is 2.
    EXPECT_EQ(icar_verdict_pair(2, 0, 0, 100, 1), 2);
    EXPECT_EQ(icar_verdict_trio(2, 0, 0, 100, 1), 1);

    auto r = run_captured([] { icar_verdict(1, 0, 0, 100, "duo ", 1); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("wrong type"), std::string::npos) << r.output;
    // The type is valid here, so the stop comes from rule class 0.
    r = run_captured([] { icar_verdict(1, 0, 0, 100, "pair", 0); });
    EXPECT_TRUE(r.stopped);
}

TEST_F(IcarRules, SwitchesAndTexts) {
    // Without a letter, or with 'v', a doubtful verdict is kept; 'd' rejects it too. An unknown
    // letter such as 'x' rejects nothing, not even verdict 3.
    EXPECT_FALSE(icar_is_rejected(2));
    EXPECT_FALSE(icar_is_rejected(2, 'v'));
    EXPECT_TRUE(icar_is_rejected(3));
    EXPECT_TRUE(icar_is_rejected(2, 'd'));
    EXPECT_FALSE(icar_is_rejected(1, 'd'));
    EXPECT_FALSE(icar_is_rejected(3, 'x'));
    EXPECT_EQ(icar_verdict_of_switch(true), 3);
    EXPECT_EQ(icar_verdict_of_switch(false), 1);
    // The chosen text is filled with blanks to ten characters, so a comparison with the bare word
    // would fail.
    EXPECT_EQ(icar_select_text("off", "on", true), "on        ");
    EXPECT_EQ(icar_select_text("off", "on", false), "off       ");
}

TEST_F(IcarRules, CallRateTest) {
    const struct {
        // The minimum falls by 10 calls per animal: a rate of 0.95 lets each miss 10 of 200,
        // giving 180 for two animals and 170 for three. Reaching the minimum passes (1), one call
        // less fails (2), and with n = 0 the minimum is 0 and passes.
        int32_t n, calls, animals, result, min_calls;
    } cases[] = {{200, 180, 2, 1, 180},
                 {200, 179, 2, 2, 180},
                 {200, 170, 3, 1, 170},
                 {200, 169, 3, 2, 170},
                 {0, 0, 2, 1, 0}};
    for (const auto& c : cases) {
        int32_t result = 0, min_calls = -1;
        icar_call_rate_test(c.n, c.calls, 0.95f, c.animals, result, min_calls);
        EXPECT_EQ(result, c.result) << c.n << " " << c.calls;
        EXPECT_EQ(min_calls, c.min_calls);
    }
    int32_t result = 0, min_calls = 0;
    auto r = run_captured([&] { icar_call_rate_test(200, 175, 0.95f, 2, result, min_calls, 1); });
    EXPECT_NE(r.output.find("Number of call (by thr):"), std::string::npos);
    // The printed 190 is 200 times 0.95, the threshold for one rate; the test itself fails 175
    // calls against the two-animal minimum of 180.
    EXPECT_NE(r.output.find("190"), std::string::npos) << r.output;
    EXPECT_EQ(result, 2);
}

TEST_F(IcarRules, SetUpChecksTheClassAgainstThePanel) {
    // Classes 200 and 600 are other spellings of 2 and 3 and are stored as such. The panel rows
    // fit a margin of 5 percent: 94 is too few and 105 still right for 100 SNP, 190 is right and
    // 211 too many for 200. Class 3 needs at least 554, while 4 and 50 take a panel of 7.
    const struct {
        int32_t icar_class, panel;
        bool stops;
        const char* text;
        int32_t class_after;
    } cases[] = {{0, 100, true, "ICAR 0 !!!", 0},
                 {1, 94, true, "ICAR 1 =  100 SNP", 1},
                 {1, 105, false, "  ICAR Rules - 100 SNP", 1},
                 {2, 211, true, "ICAR 2 =  200 SNP", 2},
                 {200, 190, false, "  ICAR Rules - 200 SNP", 2},
                 {3, 553, true, "ICAR 3 =  554 SNP", 3},
                 {600, 554, false, "  ICAR Rules Parent Verification- >200 SNP", 3},
                 {4, 7, false, "  ICAR Rules Parent Verification - 200 SNP", 4},
                 {50, 7, false, "  Call Rate: 0.95", 50}};
    for (const auto& c : cases) {
        reset_icar_module();
        // The report must be on, since the stops and the texts checked below appear only with it.
        icar_module().icar_report = true;
        icar_module().icar_class = c.icar_class;
        float rate = -1.0f;
        const auto r = run_captured([&] { icar_setup_rules(c.panel, rate); });
        EXPECT_EQ(r.stopped, c.stops) << c.icar_class << " " << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
        EXPECT_EQ(icar_module().icar_class, c.class_after);
        if (!c.stops) {
            EXPECT_EQ(rate, 0.95f);
        }
    }
    // The class-1 report in full; the count rules are switched on.
    reset_icar_module();
    icar_module().icar_report = true;
    icar_module().icar_class = 1;
    float rate = 0.0f;
    auto r = run_captured([&] { icar_setup_rules(100, rate); });
    EXPECT_EQ(r.output,
              "\n - ICAR Parameters -\n  Call Rate: 0.95\n\n  ICAR Rules - 100 SNP\n"
              "   One parent\n     Accepted: 0 - 1\n     Doubtful: 2 - 3\n     Excluded: > 3\n\n"
              "   Both parents\n     Accepted: 0 - 2\n     Doubtful: 3 - 4\n     Excluded: > 4\n");
    EXPECT_TRUE(icar_module().icar_count_rules);
    // The rate blocks.
    reset_icar_module();
    icar_module().icar_report = true;
    icar_module().icar_class = 3;
    r = run_captured([&] { icar_setup_rules(600, rate); });
    // Neighbouring blocks share a limit in print, such as 1.0; the verdict table settles that the
    // limit itself belongs to the lower verdict.
    EXPECT_NE(r.output.find("   One parent\n     Accepted 0.0 - 1.0\n     Doubtful 1.0 - 3.0\n"
                            "     Excluded > 3.0\n\n   Both parents\n     Accepted 0.0 - 1.5\n"
                            "     Doubtful 1.5 - 4.0\n     Excluded > 4.0\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(icar_module().icar_count_rules);
    // Report off: nothing printed, no stop for any class.
    reset_icar_module();
    icar_module().icar_class = 0;
    r = run_captured([&] { icar_setup_rules(3, rate); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace quarnel
