// Defaults and set rules of the solver's parameter tables, and the constraint flags.
#include "supernodal/driver/kelpo_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor_fixtures.h"

namespace quarnel {
namespace {

// The parameter tables sit in one module object shared by the whole process, so every test starts
// from a reset. `ip` reads a slot straight from the table, past the getter and its checks, while
// `set8` goes through the setter with a null 4-byte pointer, so the 8-byte value is the one used.
class KelpoParams : public ::testing::Test {
  protected:
    void SetUp() override { reset_kelpo_module(); }
    static int64_t ip(int k) { return kelpo_module().kelpo_int_params(k); }
    static void set8(int32_t code, int64_t v, int32_t& st) {
        kelpo_set_int_param(code, nullptr, &v, &st);
    }
};

// The getters run before any direct table read, so the values they return and the cleared pending
// flag show that a plain read is enough to put the defaults in place.
TEST_F(KelpoParams, FirstAccessInstallsTheDefaults) {
    int32_t v4 = 0, st = -1;
    kelpo_get_int_param(IP_PANEL_SIZE, &v4, nullptr, &st);
    EXPECT_EQ(v4, 256);
    EXPECT_EQ(st, 0);
    double r = 0;
    kelpo_get_real_param(RP_TOL_REL, r, &st);
    EXPECT_EQ(r, 1e-10);
    EXPECT_FALSE(kelpo_module().kelpo_defaults_pending);
    // Pairs of slot and default. Slot 128 is the last one in the table; code 129 is refused by the
    // accessors.
    const std::vector<std::pair<int, int64_t>> defaults = {
        {1, 1},  {3, 0},     {10, 256}, {11, 256}, {12, 2147483647}, {13, 1},
        {15, 1}, {16, 8192}, {17, 256}, {19, 2},   {20, 2},          {21, 3},
        {23, 1}, {48, -1},   {90, 1},   {2, 0},    {41, 0},          {128, 0}};
    for (auto [slot, value] : defaults) EXPECT_EQ(ip(slot), value) << "slot " << slot;
    EXPECT_EQ(kelpo_module().kelpo_real_params(RP_TOL_ABS), 1e-10);
    EXPECT_EQ(kelpo_module().kelpo_real_params(RP_DENSE_FACTOR), 1.0);
}

// One setter call and the slot it must leave behind.
struct set_case {
    int32_t slot;
    int64_t value;
    int64_t expected;  // the slot afterwards (from the defaults)
};

// A value that the rules turn down still gives status 0, so the slot content is the only sign of
// what happened. Some values are converted instead of dropped: slot 3 starts at 0 and holds 1
// after being set to 5.
TEST_F(KelpoParams, IntegerSetRules) {
    // Where the expected value equals the default, as with 13 set to 6, the case does not tell a
    // kept default from one stored again. The last case needs more than 32 bits, so slot 12 must
    // not be narrowed.
    const std::vector<set_case> cases = {
        {13, 6, 1},    {13, 7, 1},   {13, 10, 1},  {13, -1, 1},
        {13, 12, 1},   {13, 11, 11}, {13, 0, 0},   {13, 5, 5},
        {13, 9, 9},    {11, 1, 256}, {11, 2, 2},   {12, 1, 2147483647},
        {12, 2, 2},    {4, -5, 0},   {4, 7, 7},    {3, 5, 1},
        {3, 0, 0},     {41, 77, 0},  {2, 1, 0},    {1, 30, 1},
        {14, -1, 0},   {14, 3, 3},   {15, -1, 1},  {15, 0, 0},
        {16, 1, 8192}, {17, 2, 2},   {18, -1, 0},  {19, 3, 2},
        {19, 1, 1},    {20, -1, 2},  {21, 0, 0},   {22, 1, 1},
        {23, -4, -4},  {29, -7, -7}, {30, 1, 0},   {37, 2, 2},
        {38, 5, 0},    {90, 5, 1},   {10, 64, 64}, {12, 3000000000LL, 3000000000LL},
    };
    for (const set_case& c : cases) {
        // Cases for one slot would otherwise build on each other. The setter is also the first
        // call after the reset, so a refused 6 can leave 1 in slot 13 only if the defaults are in
        // place by then.
        reset_kelpo_module();
        int32_t st = -1;
        set8(c.slot, c.value, st);
        EXPECT_EQ(st, 0) << "slot " << c.slot;
        EXPECT_EQ(ip(c.slot), c.expected) << "slot " << c.slot << " value " << c.value;
    }
}

TEST_F(KelpoParams, PanelSizeZeroSwitchesDetectionOnForGood) {
    int32_t st = -1;
    set8(IP_PANEL_SIZE, 0, st);
    EXPECT_EQ(ip(IP_PANEL_SIZE), 256);
    EXPECT_EQ(ip(IP_DETECT_PANEL), 1);
    set8(IP_DETECT_PANEL, 0, st);
    EXPECT_EQ(ip(IP_DETECT_PANEL), 1);
    // Moving to 32 first makes the next check meaningful: -3 must bring back 256, not merely leave
    // the current size alone.
    set8(IP_PANEL_SIZE, 32, st);
    set8(IP_PANEL_SIZE, -3, st);
    EXPECT_EQ(ip(IP_PANEL_SIZE), 256);
}

// Valid codes run from 1 to 128. A refused read must leave the caller's variable as it was, hence
// the marks 9 and 3.0.
TEST_F(KelpoParams, CodesOutsideTheTableAndMissingValues) {
    for (int32_t code : {0, 129, -1}) {
        int32_t st = -1, v4 = 9;
        set8(code, 5, st);
        EXPECT_EQ(st, 22);
        st = -1;
        kelpo_get_int_param(code, &v4, nullptr, &st);
        EXPECT_EQ(st, 22);
        EXPECT_EQ(v4, 9);
        st = -1;
        kelpo_set_real_param(code, 1.0, &st);
        EXPECT_EQ(st, 22);
        double r = 3.0;
        kelpo_get_real_param(code, r, &st);
        EXPECT_EQ(st, 22);
        EXPECT_EQ(r, 3.0);
    }
    // A valid code with neither value supplied is an error too, and slot 13 keeps its default.
    int32_t st = -1;
    kelpo_set_int_param(13, nullptr, nullptr, &st);
    EXPECT_EQ(st, 22);
    EXPECT_EQ(ip(13), 1);
}

TEST_F(KelpoParams, EightByteValueWinsAndFourByteReadTakesLowBits) {
    int32_t st = -1;
    const int32_t v4 = 3;
    const int64_t v8 = 2;
    kelpo_set_int_param(IP_ORDERING, &v4, &v8, &st);
    EXPECT_EQ(ip(IP_ORDERING), 2);
    set8(IP_NSPLIT, 2147483647, st);
    int32_t out4 = 0;
    int64_t out8 = 0;
    kelpo_get_int_param(IP_NSPLIT, &out4, &out8, &st);
    EXPECT_EQ(out4, 2147483647);
    EXPECT_EQ(out8, 0);  // only the 4-byte output is filled when both are given
    kelpo_get_int_param(IP_NSPLIT, nullptr, &out8, &st);
    EXPECT_EQ(out8, 2147483647);
    // 2^32 + 7 is 4294967303, whose low 32 bits are 7. The 4-byte read cuts the value; it does not
    // clamp it to 2147483647.
    set8(IP_NSPLIT, (int64_t{1} << 32) + 7, st);
    kelpo_get_int_param(IP_NSPLIT, &out4, nullptr, &st);
    EXPECT_EQ(out4, 7);
}

// A negative or NaN tolerance and a slot that cannot be set leave the old value, while 0.0 is
// accepted for the dense factor and replaces its default 1.0.
TEST_F(KelpoParams, RealSetRules) {
    int32_t st = -1;
    kelpo_set_real_param(RP_TOL_REL, -1.0, &st);
    kelpo_set_real_param(RP_TOL_ABS, std::numeric_limits<double>::quiet_NaN(), &st);
    kelpo_set_real_param(20, 5.0, &st);
    kelpo_set_real_param(RP_DENSE_FACTOR, 0.0, &st);
    EXPECT_EQ(st, 0);
    const Vec<double>& rp = kelpo_module().kelpo_real_params;
    EXPECT_EQ(rp(RP_TOL_REL), 1e-10);
    EXPECT_EQ(rp(RP_TOL_ABS), 1e-10);
    EXPECT_EQ(rp(20), 0.0);
    EXPECT_EQ(rp(RP_DENSE_FACTOR), 0.0);
    kelpo_module().kelpo_real_params(RP_TIME_ORDERING) = 1.5;
    double r = 0;
    kelpo_get_real_param(RP_TIME_ORDERING, r, &st);
    EXPECT_EQ(r, 1.5);
}

TEST_F(KelpoParams, SetAllWithGetAllChangesOnlyWhatTheRulesRefuse) {
    int32_t st = 0;
    // Without this the slot would already hold 0, and writing 0 to it below would prove nothing.
    set8(IP_PANEL_SIZE, 0, st);  // detection on
    set8(IP_ORDERING, 4, st);
    kelpo_module().kelpo_int_params(IP_NEQ) = 17;  // a result: not settable
    Vec<int32_t> i4(128);
    Vec<int64_t> i8(128);
    Vec<double> r(128);
    // Both integer tables are filled here, unlike the single getter, which fills only the 4-byte
    // output when given both.
    kelpo_get_all_params(&i4, &r, &i8);
    EXPECT_EQ(i4(IP_ORDERING), 4);
    EXPECT_EQ(i8(IP_NEQ), 17);
    const Vec<int64_t> before = kelpo_module().kelpo_int_params;
    i8(IP_DETECT_PANEL) = 0;  // refused: detection cannot be switched off
    i8(IP_NEQ) = 99;          // refused: not settable
    i8(IP_ORDERING) = 2;
    r(RP_TOL_REL) = 1e-6;
    // `i4` still holds 4 for the ordering while `i8` holds 2, so the result also shows that the
    // 8-byte table wins.
    kelpo_set_all_params(&i4, &r, &i8, nullptr);
    // The whole table is compared, so writing back values just read must not disturb any slot,
    // even those with special rules.
    Vec<int64_t> expected = before;
    expected(IP_ORDERING) = 2;
    EXPECT_EQ(kelpo_module().kelpo_int_params, expected);
    EXPECT_EQ(kelpo_module().kelpo_real_params(RP_TOL_REL), 1e-6);
}

TEST_F(KelpoParams, FillDefaultParamsKeepsUnnamedElementsBeyondN) {
    // The mark 7 differs from the defaults checked below, so an element still holding 7 was not
    // written.
    Vec<int64_t> ip(128, 7);
    Vec<double> rp(128, 7.0);
    kelpo_fill_default_params(5, ip, rp);
    EXPECT_EQ(ip(5), 0);
    EXPECT_EQ(ip(6), 7);   // beyond n, not named
    EXPECT_EQ(ip(29), 0);  // named: stored whatever n is
    EXPECT_EQ(ip(90), 1);
    EXPECT_EQ(ip(91), 7);
    EXPECT_EQ(rp(5), 0.0);
    EXPECT_EQ(rp(12), 1.0);
    EXPECT_EQ(rp(13), 7.0);
}

// Setting flags needs the symbolic step and reading them back needs the numerical one; a refused
// set leaves the constraints slot at 0.
TEST_F(KelpoParams, ConstraintsNeedTheSymbolicAndNumericalSteps) {
    testing::install_two_supernode_factor(STAT_ORD);
    const int32_t flags[5] = {0, 1, 0, 0, -1};
    int32_t st = -1;
    kelpo_set_constraints(5, flags, st);
    EXPECT_EQ(st, kelpo_status::invalid_step);
    EXPECT_EQ(ip(IP_CONSTRAINTS), 0);

    kelpo_module().kelpo_int_params(IP_STATE) = STAT_SYMFAC;
    kelpo_set_constraints(5, flags, st);
    EXPECT_EQ(st, 0);
    // With five equations, flag 1 of equation 2 lands at position 4 and flag -1 of equation 5 at
    // position 1. The getter must undo this mapping to return the caller's order.
    EXPECT_EQ(ip(IP_CONSTRAINTS), 1);
    // iperm reverses the order: caller's equation i sits at position 6 - i.
    EXPECT_EQ(kelpo_module().factor.iszero.raw(), (std::vector<int32_t>{-1, 0, 0, 1, 0}));
    int32_t back[5] = {};
    kelpo_get_constraints(5, back, st);
    EXPECT_EQ(st, kelpo_status::invalid_step);

    kelpo_module().kelpo_int_params(IP_STATE) = STAT_NUMFAC;
    kelpo_get_constraints(5, back, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(std::vector<int32_t>(back, back + 5), std::vector<int32_t>(flags, flags + 5));
}

TEST_F(KelpoParams, ConstraintsStridedEmptyAndTooMany) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    int32_t st = -1;
    kelpo_set_constraints(0, nullptr, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ip(IP_CONSTRAINTS), 1);  // n = 0 still marks constraints as supplied
    const int32_t strided[4] = {1, 99, 0, 99};
    // Stride 2 picks 1 and 0 and skips the 99s. Equation 1 goes to position 5 and equation 2 to
    // position 4; the positions not supplied hold 0.
    kelpo_set_constraints(2, strided, st, 2);
    EXPECT_EQ(kelpo_module().factor.iszero.raw(), (std::vector<int32_t>{0, 0, 0, 0, 1}));
    // Six flags exceed the five equations of the installed factor, so both directions refuse the
    // count.
    const int32_t six[6] = {};
    kelpo_set_constraints(6, six, st);
    EXPECT_EQ(st, kelpo_status::bad_arguments);
    int32_t out[6] = {};
    kelpo_get_constraints(6, out, st);
    EXPECT_EQ(st, kelpo_status::bad_arguments);
}

}  // namespace
}  // namespace quarnel
