// The distribution library against scipy.special references (tests/tools/cdf_reference.py) and
// against values that follow from the definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "distributions/cdf_entries.h"
#include "distributions/cdf_functions.h"
#include "distributions/incomplete_beta.h"
#include "distributions/incomplete_gamma.h"
#include "distributions/search_zero.h"
#include "distributions/distribution_math.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// |got - want| <= rel |want| (+ the smallest normal number, for values that are 0).
::testing::AssertionResult near_rel(double got, double want, double rel) {
    // A NaN compares false and so fails. The added 2.2e-308 matters when want is 0, where the
    // relative part allows nothing: got may then be 0 or a subnormal number, but not 1e-300.
    if (std::fabs(got - want) <= rel * std::fabs(want) + 2.2250738585072014e-308) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "got " << got << " want " << want << " rel.err " << (got - want) / want;
}

// One table serves five functions: the name in a row selects the call in the loop, x is the
// argument and value the reference.
TEST(CdfLibrary, SpecialFunctionsAgreeWithScipy) {
    struct row {
        const char* name;
        double x, value;
    };
    // name, x, value from scipy.special.
    const row rows[] = {
        {"erf", 0.29999999999999999, 0.32862675945912739},
        {"erf", 0.5, 0.52049987781304652},
        {"erf", 0.75, 0.71115563365351508},
        {"erf", 2, 0.99532226501895271},
        {"erf", 3.8999999999999999, 0.99999996520775136},
        {"erf", 4.5, 0.99999999980338394},
        {"erf", 5.5, 0.99999999999999267},
        {"erf", -1.7, -0.98379045859077452},
        {"erfc", 0.20000000000000001, 0.77729741078952153},
        {"erfc", 0.90000000000000002, 0.20309178757716784},
        {"erfc", 3, 2.2090496998585445e-05},
        {"erfc", 4.2000000000000002, 2.855494179592188e-09},
        {"erfc", 10, 2.0884875837625446e-45},
        {"erfc", 26, 5.6631924088561454e-296},
        {"erfc", -0.69999999999999996, 1.6778011938374182},
        {"erfc", -5, 1.9999999999984626},
        {"erfcx", 0.29999999999999999, 0.73459933456765536},
        {"erfcx", 2, 0.2553956763105058},
        {"erfcx", 5, 0.11070463773306861},
        {"erfcx", 27, 0.02088160799042094},
        {"erfcx", -1, 5.0089800807622833},
        {"gammaln", 0.10000000000000001, 2.252712651734206},
        {"gammaln", 0.90000000000000002, 0.06637623973474327},
        {"gammaln", 1.7, -0.09580769740706585},
        {"gammaln", 3.2999999999999998, 0.98709857789473432},
        {"gammaln", 9.9990000000000006, 12.799575780077413},
        {"gammaln", 12.5, 18.734347511936448},
        {"gammaln", 150, 600.00947055532743},
        {"digamma", 0.10000000000000001, -10.423754940411076},
        {"digamma", 1, -0.57721566490153287},
        {"digamma", 2.5, 0.70315664064524319},
        {"digamma", 7, 1.872784335098467},
        {"digamma", 100, 4.6001618527380881},
        {"digamma", -0.5, 0.036489973978576513},
        {"digamma", -1.5, 0.70315664064524341},
        {"digamma", -3.7000000000000002, -0.8450768588704185},
    };
    for (const row& r : rows) {
        const std::string n = r.name;
        // A name that matches none of the conditions below leaves got at 0, which fails because no
        // reference value in the table is 0. A new function therefore needs its own line here.
        double got = 0;
        if (n == "erf") got = error_function(r.x);
        if (n == "erfc") got = erfc_scaled(0, r.x);
        // Scaling by exp(x^2) keeps the far tail representable: erfc(27) is about 5e-319, below
        // the normal range of a double, while the scaled value in the table is 0.0209.
        if (n == "erfcx") got = erfc_scaled(1, r.x);
        if (n == "gammaln") got = log_gamma(r.x);
        if (n == "digamma") got = digamma(r.x);
        EXPECT_TRUE(near_rel(got, r.value, 4e-15)) << n << "(" << r.x << ")";
    }
    // log_beta: a, b, ln B(a, b); symmetric to the bit.
    const double lb[][3] = {
        {0.29999999999999999, 0.59999999999999998, 1.4276556131525677},
        {0.5, 5, -0.20739519434607059},
        {0.69999999999999996, 20, -1.83091329688348},
        {1.5, 1.8, -1.1789646884443519},
        {1.5, 5.5, -2.7422194820266301},
        {1.2, 30, -4.1707800156111166},
        // scipy gives -22.111059573442617 here; the exact ln(2/(2000 2001 2002)) is below.
        {3, 2000, -22.111059573441036},
        {3, 1000, -20.033116159382189},
        {5.5, 6.5, -7.8819318183980283},
        {4, 9, -7.5908521236885811},
        {8, 8, -10.848948661710063},
        {20, 300, -75.355805448285537},
    };
    // The row for 3 and 2000 needs the exact value: scipy's figure is off by 1.6e-12 on 22.1, a
    // relative 7e-14, which is more than the 4e-15 allowed here.
    for (const auto& r : lb) {
        EXPECT_TRUE(near_rel(log_beta(r[0], r[1]), r[2], 4e-15)) << r[0] << " " << r[1];
        // Compared without tolerance, so log_beta has to treat its arguments alike down to the
        // order of its additions; summing the same terms in another order can change the last bit.
        EXPECT_EQ(log_beta(r[0], r[1]), log_beta(r[1], r[0]));
    }
}

// Three tables in turn: the gamma ratios, the beta ratios and the inverse of the gamma ratio. The
// first two check each tail against its own reference, since a small tail formed as 1 minus the
// large one would keep few digits.
TEST(CdfLibrary, IncompleteRatiosAgreeWithScipy) {
    // a, x, P, Q from gammainc and gammaincc.
    const double gam[][4] = {
        {0.29999999999999999, 0.20000000000000001, 0.65750672426972168, 0.34249327573027832},
        {0.29999999999999999, 0.90000000000000002, 0.90225264802966942, 0.097747351970330493},
        {0.69999999999999996, 3, 0.97444738771635653, 0.025552612283643469},
        {0.5, 0.10000000000000001, 0.34527915398142317, 0.65472084601857683},
        {0.5, 2, 0.95449973610364147, 0.04550026389635857},
        {3, 4, 0.76189669444645558, 0.23810330555354436},
        {3, 2, 0.32332358381693654, 0.6766764161830634},
        {2.5, 4, 0.84376437242227786, 0.15623562757772219},
        {7.2999999999999998, 2, 0.0029985857761823977, 0.99700141422381761},
        {7.2999999999999998, 12, 0.94320373199510876, 0.056796268004891258},
        {12, 40, 0.99999993915797281, 6.0842027176640028e-08},
        {15, 45, 0.99999993432673184, 6.5673268200014801e-08},
        {100, 100, 0.5132987982791487, 0.48670120172085135},
        {100, 160, 0.99999985579775497, 1.4420224505352197e-07},
        {100, 90, 0.15822098918643007, 0.84177901081356998},
        {1000, 1010, 0.6276789447369947, 0.37232105526300524},
        {50, 49, 0.46210439360094024, 0.53789560639905976},
        {25, 25.5, 0.56590606501893637, 0.43409393498106369},
        {0.001, 0.5, 0.9994399333435291, 0.00056006665647075006},
        {3.5, 0.01, 8.5305804694285286e-09, 0.99999999146941954},
    };
    for (const auto& r : gam) {
        double p = 0, q = 0;
        // The third argument is the accuracy level, and 0 is the one held to the tightest
        // tolerance; 1 and 2 follow below with coarser ones. p and q are overwritten by each of
        // the three calls.
        incomplete_gamma_ratio(r[0], r[1], 0, p, q);
        // Temme's expansion (a >= 20) holds about 12 digits just above a = 20.
        const double tol = r[0] >= 20 && r[0] < 50 ? 2e-12 : 4e-14;
        EXPECT_TRUE(near_rel(p, r[2], tol)) << "P(" << r[0] << ", " << r[1] << ")";
        // For a = 12, x = 40 the upper tail is 6.1e-08. Formed as 1 - p it would carry an error
        // near 1e-16, a relative 2e-9, far outside 4e-14, so q has to be computed in its own
        // right.
        EXPECT_TRUE(near_rel(q, r[3], tol)) << "Q(" << r[0] << ", " << r[1] << ")";
        // The lower accuracy levels hold their own digits.
        incomplete_gamma_ratio(r[0], r[1], 1, p, q);
        // The bound is relative plus absolute: P(3, 4) = 0.762 may be off by 3.9e-6, while for
        // tiny values the 1e-7 decides. Just p is compared at the two lower levels.
        EXPECT_NEAR(p, r[2], 5e-6 * std::fmax(r[2], 1e-300) + 1e-7) << r[0] << " " << r[1];
        incomplete_gamma_ratio(r[0], r[1], 2, p, q);
        EXPECT_NEAR(p, r[2], 5e-3 * std::fmax(r[2], 1e-300) + 1e-4) << r[0] << " " << r[1];
    }
    // a, b, x, I_x(a, b), 1 - I_x(a, b) from betainc.
    const double bet[][5] = {
        {2, 3, 0.5, 0.6875, 0.3125},
        {2, 3, 0.29999999999999999, 0.3483, 0.65169999999999995},
        {5, 3, 0.40000000000000002, 0.09625599999999998, 0.90374399999999999},
        {0.5, 0.5, 0.20000000000000001, 0.29516723530086664, 0.70483276469913336},
        {0.20000000000000001, 0.90000000000000002, 0.69999999999999996, 0.9169382621915052,
         0.08306173780849449},
        {0.050000000000000003, 0.80000000000000004, 0.20000000000000001, 0.90751020586180597,
         0.092489794138194331},
        {0.29999999999999999, 5, 0.050000000000000003, 0.68783002471158661, 0.31216997528841284},
        {0.29999999999999999, 20, 0.20000000000000001, 0.99869905935437997, 0.0013009406456200446},
        {0.5, 10, 0.40000000000000002, 0.99841336357107324, 0.001586636428926729},
        {1.0000000000000001e-17, 2, 0.29999999999999999, 1, 5.0397280432593598e-18},
        {3, 1.0000000000000001e-17, 0.29999999999999999, 1.1674943938732377e-19,
         0.99999999999999989},
        {20, 25, 0.5, 0.77430958380193726, 0.22569041619806271},
        {30, 2.5, 0.90000000000000002, 0.2625483208707885, 0.7374516791292115},
        {60, 50, 0.5, 0.16909270609833058, 0.8309072939016694},
        {150, 160, 0.47999999999999998, 0.44627670512411954, 0.55372329487588046},
        {500, 600, 0.45500000000000002, 0.51280508974802119, 0.48719491025200651},
        {1.5, 45, 0.02, 0.39120001207727206, 0.60879998792272749},
        {10, 0.5, 0.98999999999999999, 0.65792817515678426, 0.34207182484321569},
        {2000, 2000, 0.10000000000000001, 0, 0.99999999999999989},
    };
    for (const auto& r : bet) {
        double w = -1, w1 = -1;
        int32_t status = -1;
        incomplete_beta_ratio(r[0], r[1], r[2], 1.0 - r[2], w, w1, status);
        EXPECT_EQ(status, 0);
        // Both parameters above 100: the reference itself carries about 13 digits.
        const double tol = std::fmin(r[0], r[1]) > 100 ? 1e-12 : 5e-14;
        // The last row expects 0: its lower tail is of the order 0.36^2000, about 1e-887, far
        // below the double range, and near_rel then accepts nothing above 2.3e-308.
        EXPECT_TRUE(near_rel(w, r[3], tol)) << "I(" << r[0] << ", " << r[1] << ", " << r[2] << ")";
        // With a = 1e-17 and b = 2 the lower ratio rounds to 1 and the upper is 5.04e-18. Forming
        // 1 - w would give 0 there, so w1 must not be derived from w.
        EXPECT_TRUE(near_rel(w1, r[4], tol))
            << "1-I(" << r[0] << ", " << r[1] << ", " << r[2] << ")";
    }
    // a, p, x with P(a, x) = p from gammaincinv: the inverse stops at a relative 1e-10.
    const double inv[][3] = {
        {10, 0.5, 9.6687146147141281},
        {0.5, 0.5, 0.227468211559786},
        {0.20000000000000001, 0.050000000000000003, 2.0392131101128526e-07},
        {0.20000000000000001, 0.90000000000000002, 0.60490232098657359},
        {3, 0.98999999999999999, 8.4059469148854635},
        {3, 0.01, 0.43604516507829316},
        {40, 0.999, 62.419612007882392},
        {2, 1.0000000000000001e-05, 0.0044788163184577767},
        {700, 0.29999999999999999, 685.88772580209491},
    };
    for (const auto& r : inv) {
        double x = 0;
        int32_t error = -99;
        incomplete_gamma_inverse(r[0], -1.0, r[1], 1.0 - r[1], x, error);
        // Codes from 0 up count as success, so the test fixes the sign of error and not its value.
        // The preset of -99 fails here if the call does not write error.
        EXPECT_GE(error, 0) << r[0] << " " << r[1];
        EXPECT_TRUE(near_rel(x, r[2], 1e-9)) << r[0] << " " << r[1];
    }
}

// Calls entry `name` with `which` on args (in the entry's order after p and q).
void call_entry(const std::string& name, int32_t which, double& p, double& q, double* a,
                int32_t& status, double& bound) {
    // The conditions compare against distinct names, so at most one entry runs. An unknown name
    // runs none and leaves status at the caller's preset, which the callers' check for 0 then
    // catches. The array must hold as many numbers as the entry reads, four for beta and two for
    // chi_square; nothing here checks the length.
    if (name == "beta") beta_cdf(which, p, q, a[0], a[1], a[2], a[3], status, bound);
    // The entry can write to the elements of a: for which above 1 the answer comes back in the
    // slot of the unknown, where the caller reads it.
    if (name == "binomial") binomial_cdf(which, p, q, a[0], a[1], a[2], a[3], status, bound);
    if (name == "chi_square") chi_square_cdf(which, p, q, a[0], a[1], status, bound);
    if (name == "noncentral_chi_square") {
        noncentral_chi_square_cdf(which, p, q, a[0], a[1], a[2], status, bound);
    }
    if (name == "f") f_cdf(which, p, q, a[0], a[1], a[2], status, bound);
    if (name == "noncentral_f")
        noncentral_f_cdf(which, p, q, a[0], a[1], a[2], a[3], status, bound);
    if (name == "gamma") gamma_cdf(which, p, q, a[0], a[1], a[2], status, bound);
    if (name == "negative_binomial") {
        negative_binomial_cdf(which, p, q, a[0], a[1], a[2], a[3], status, bound);
    }
    if (name == "normal") normal_cdf(which, p, q, a[0], a[1], a[2], status, bound);
    if (name == "poisson") poisson_cdf(which, p, q, a[0], a[1], status, bound);
    if (name == "t") t_cdf(which, p, q, a[0], a[1], status, bound);
}

// One forward case: the arguments of an entry and the two tails expected for them. Pairs are
// listed in full here, so beta has x, 1 - x and its two parameters, unlike search_case, which
// stores the first member alone.
struct entry_case {
    const char* name;
    std::vector<double> args;
    // Two references rather than p and 1 - p: chi_square at 200 with 2 degrees of freedom has p =
    // 1 and q = 3.7e-44, which no subtraction from p could give.
    double p, q;
};

TEST(CdfLibrary, EntriesGiveBothTailsAsScipy) {
    // Entry, its arguments after p and q, then p and q from scipy.special.
    const entry_case rows[] = {
        {"beta", {0.29999999999999999, 0.69999999999999996, 2, 3}, 0.3483, 0.65169999999999995},
        {"binomial",
         {3, 10, 0.29999999999999999, 0.69999999999999996},
         0.64961071839999984,
         0.35038928159999955},
        {"binomial",
         {2.5, 10, 0.29999999999999999, 0.69999999999999996},
         0.51925140216718724,
         0.4807485978328126},
        {"chi_square", {3.8399999999999999, 1}, 0.94995647875129485, 0.050043521248705189},
        {"chi_square", {200, 2}, 1, 3.7200759760208177e-44},
        {"chi_square", {7.5, 4.5}, 0.85351215151053261, 0.14648784848946736},
        {"noncentral_chi_square", {5, 3, 2}, 0.59340518008315379, 0.40659481991684621},
        {"noncentral_chi_square", {1, 1, 1}, 0.47724986805181713, 0.52275013194818287},
        {"noncentral_chi_square", {120, 10, 100}, 0.69989257160129748, 0.30010742839870252},
        {"f", {2.5, 4, 12}, 0.90183818882689548, 0.098161811173104602},
        {"f", {0.29999999999999999, 7, 3}, 0.085874502252084595, 0.91412549774791541},
        {"noncentral_f", {2, 3, 10, 4}, 0.46636263222285196, 0.53363736777714799},
        {"noncentral_f", {1.5, 5, 20, 30}, 0.0014850646395062187, 0.99851493536049374},
        {"gamma", {2, 3.5, 1.5}, 0.4602506496044429, 0.53974935039555705},
        {"negative_binomial",
         {4, 3, 0.40000000000000002, 0.59999999999999998},
         0.58009600000000017,
         0.41990399999999983},
        {"normal", {1, 0.20000000000000001, 1.5}, 0.70309857139614884, 0.29690142860385121},
        {"normal", {-30, 0, 1}, 4.906713927147908e-198, 1},
        {"poisson", {3, 2.5}, 0.75757613313306615, 0.2424238668669339},
        {"poisson", {2.5, 4}, 0.3325939025993081, 0.6674060974006919},
        {"t", {2, 1}, 0.85241638234956674, 0.14758361765043321},
        {"t", {-1.3, 7.5}, 0.11606338940780428, 0.88393661059219575},
    };
    for (const entry_case& r : rows) {
        // A copy, because the entry receives modifiable references; r.args stays untouched as the
        // standard for the check that the inputs are unchanged.
        std::vector<double> a = r.args;
        // p, q and status start at values that fail the checks below, so a missing assignment is
        // noticed. bound is passed along but not examined in this test.
        double p = -1, q = -1, bound = -7;
        int32_t status = -99;
        call_entry(r.name, 1, p, q, a.data(), status, bound);
        EXPECT_EQ(status, 0) << r.name;
        EXPECT_EQ(a, r.args) << r.name << ": inputs unchanged";
        // The noncentral sums stop at 1e-5 (chi-square) and 1e-4 (F) of the sum.
        const std::string n = r.name;
        // Their truncated tails add a few such terms, hence 5 times the stopping rule.
        if (n == "noncentral_chi_square" || n == "noncentral_f") {
            const double tol = n == "noncentral_chi_square" ? 5e-5 : 5e-4;
            // The bound is absolute because the stopping rule is relative to a sum that is itself
            // at most about 1.
            EXPECT_NEAR(p, r.p, tol) << r.name << " " << r.args[0];
            EXPECT_NEAR(q, r.q, tol) << r.name << " " << r.args[0];
            continue;
        }
        // The normal tails: the rounding of the point moves exp(-z^2/2) by about z^2 ulps.
        const double tol = n == "normal" ? 2e-15 + 4e-16 * r.args[0] * r.args[0] : 4e-14;
        // For normal at -30 the bound is 2e-15 + 4e-16 * 900 = 3.6e-13; at 1 it is 2.4e-15. The
        // other entries that get this far keep 4e-14 whatever their argument.
        EXPECT_TRUE(near_rel(p, r.p, tol)) << r.name << " " << r.args[0];
        EXPECT_TRUE(near_rel(q, r.q, tol)) << r.name << " " << r.args[0];
    }
}

// One inverse case: p and q are given, which names the unknown, and args holds the known arguments
// together with the expected answer. Pairs are stored by their first member, so beta and binomial
// rows have three numbers and grow to four in the loop.
struct search_case {
    const char* name;
    // 2 stands for the first argument after q, 3 for the next and so on, with a pair counted as
    // one. For beta, 2 is the pair x and 1 - x, while 3 and 4 are the two parameters; for
    // noncentral_f the range runs to 5.
    int32_t which;
    double p, q;
    std::vector<double> args;  // with the answer at position which - 1 (pairs: the first member)
};

TEST(CdfLibrary, EntriesFindPointsAndParametersAsScipy) {
    // Entry, which, p, q, the arguments with the reference answer in place (scipy.special
    // inverses, or brentq on scipy.special tails where the entry's reduction differs).
    const search_case rows[] = {
        {"beta", 2, 0.20000000000000001, 0.80000000000000004, {0.21231712827795127, 2, 3}},
        {"beta", 2, 0.90000000000000002, 0.099999999999999978, {0.6795394162781816, 2, 3}},
        {"beta",
         3,
         0.29999999999999999,
         0.69999999999999996,
         {0.40000000000000002, 3.1037237239400293, 3}},
        {"beta",
         4,
         0.80000000000000004,
         0.19999999999999996,
         {0.40000000000000002, 2, 5.4040376525733258}},
        {"binomial",
         2,
         0.40000000000000002,
         0.59999999999999998,
         {2.063694375408851, 10, 0.29999999999999999}},
        {"binomial",
         3,
         0.69999999999999996,
         0.30000000000000004,
         {3, 9.3733381214212752, 0.29999999999999999}},
        {"binomial", 4, 0.59999999999999998, 0.40000000000000002, {3, 10, 0.31839617147666432}},
        {"chi_square", 2, 0.94999999999999996, 0.050000000000000044, {3.8414588206941285, 1}},
        {"chi_square", 2, 0.01, 0.98999999999999999, {1.2390423055679303, 7}},
        {"chi_square", 3, 0.29999999999999999, 0.69999999999999996, {6, 8.5470306451440177}},
        {"noncentral_chi_square",
         2,
         0.59999999999999998,
         0.40000000000000002,
         {5.0660564058554245, 3, 2}},
        {"noncentral_chi_square",
         3,
         0.59999999999999998,
         0.40000000000000002,
         {5, 2.9404086638006577, 2}},
        {"noncentral_chi_square",
         4,
         0.29999999999999999,
         0.69999999999999996,
         {5, 3, 5.3109311039929636}},
        {"f", 2, 0.90000000000000002, 0.099999999999999978, {2.4801020935726794, 4, 12}},
        {"f", 3, 0.84999999999999998, 0.15000000000000002, {1.5, 0.20427486908329942, 12}},
        {"f", 4, 0.80000000000000004, 0.19999999999999996, {2.5, 4, 3.946825295918873}},
        {"noncentral_f", 2, 0.5, 0.5, {2.1521795888632984, 3, 10, 4}},
        {"noncentral_f",
         3,
         0.29999999999999999,
         0.69999999999999996,
         {2, 1.1962975542992356, 10, 4}},
        {"noncentral_f",
         4,
         0.45000000000000001,
         0.55000000000000004,
         {2, 3, 5.8112070619788376, 4}},
        {"noncentral_f",
         5,
         0.40000000000000002,
         0.59999999999999998,
         {2, 3, 10, 4.9412668781910192}},
        {"gamma", 2, 0.5, 0.5, {4.834357307357064, 10, 2}},
        {"gamma", 2, 0.999, 0.0010000000000000009, {22.457744484825323, 3, 0.5}},
        {"gamma", 3, 0.25, 0.75, {2, 4.5606412890011674, 1.5}},
        {"gamma", 4, 0.25, 0.75, {2, 3.5, 1.0637130458866286}},
        {"negative_binomial",
         2,
         0.69999999999999996,
         0.30000000000000004,
         {5.1670284014058456, 3, 0.40000000000000002}},
        {"negative_binomial",
         3,
         0.29999999999999999,
         0.69999999999999996,
         {4, 4.7321144245774143, 0.40000000000000002}},
        {"negative_binomial", 4, 0.5, 0.5, {4, 3, 0.36411608644808269}},
        {"normal", 2, 0.97499999999999998, 0.025000000000000022, {13.919927969080108, 10, 2}},
        {"normal", 3, 0.10000000000000001, 0.90000000000000002, {1, 4.8446546966338015, 3}},
        {"normal", 4, 0.29999999999999999, 0.69999999999999996, {-1, 0.5, 2.8604091026797347}},
        {"poisson", 2, 0.59999999999999998, 0.40000000000000002, {2.2333187428742374, 2.5}},
        {"poisson", 3, 0.20000000000000001, 0.80000000000000004, {3, 5.5150457151515555}},
        {"t", 2, 0.97499999999999998, 0.025000000000000022, {2.2281388519649385, 10}},
        {"t", 2, 0.10000000000000001, 0.90000000000000002, {-1.5765766039594713, 3.5}},
        {"t", 3, 0.90000000000000002, 0.099999999999999978, {2, 1.7673464458150183}},
    };
    for (const search_case& r : rows) {
        const std::string n = r.name;
        // Arguments as the entry takes them: the pair entries carry x, y or pr, qr.
        std::vector<double> want = r.args;
        const bool pair = n == "beta" || n == "binomial" || n == "negative_binomial";
        if (pair) {
            const double u = n == "beta" ? want[0] : want[2];
            // The complement goes right after its partner, which gives the order call_entry reads.
            // beta {0.4, 2, 5.4} becomes {0.4, 0.6, 2, 5.4}; binomial {3, 10, 0.3} becomes {3, 10,
            // 0.3, 0.7}.
            want.insert(want.begin() + (n == "beta" ? 1 : 3), 1.0 - u);
        }
        // Index of the unknown in the full list. Outside beta it is which - 2, as which 2 means
        // slot 0. For beta the inserted complement occupies slot 1 and pushes the parameters one
        // further: which 3 is slot 2 and which 4 is slot 3.
        const size_t k = (n == "beta" && r.which == 2) ? 0
                         : (n == "beta")               ? r.which - 1
                         : (pair && r.which == 4)      ? 2
                                                       : r.which - 2;
        // True where the unknown is the pair itself, so that the entry returns two numbers and
        // both need checking. With binomial and negative_binomial that is which 4, with beta which
        // 2.
        const bool pair_out =
            (n == "beta" && r.which == 2) || (n != "beta" && pair && r.which == 4);
        std::vector<double> a = want;
        a[k] = 123.0;  // the entry must compute it
        // The partner is spoiled as well; left at its correct value it could satisfy the sum check
        // below without being written.
        if (pair_out) a[k + 1] = 456.0;
        double p = r.p, q = r.q, bound = -7;
        int32_t status = -99;
        // For normal with which 2, p = 0.975, mean 10 and s.d. 2, the entry has to return 10 +
        // 1.95996 * 2 = 13.91993 in a[0].
        call_entry(n, r.which, p, q, a.data(), status, bound);
        EXPECT_EQ(status, 0) << n << " which " << r.which;
        // INVR ends within its bracket (relative 1e-8); the closed forms are far closer; the
        // noncentral tails carry only 1e-5 or 1e-4 of their sums.
        double tol = 2e-8;
        if (n == "normal") tol = 1e-13;
        // The point and the last parameter are held to the 1e-9 of the inverse gamma test above;
        // the shape, which 3, keeps 2e-8. The median for shape 10 shows the link: 9.66871 in the
        // inverse table, divided by 2, is the 4.83436 expected here.
        if (n == "gamma" && r.which != 3) tol = 1e-9;
        // An error in a tail becomes an error of the argument once divided by the slope of the
        // tail, so the noncentral entries get a wider bound here than for p and q themselves.
        if (n == "noncentral_chi_square" || n == "noncentral_f") tol = 2e-3;
        EXPECT_TRUE(near_rel(a[k], want[k], tol)) << n << " which " << r.which;
        if (pair_out) {
            // No tolerance: the second member must complete the first to 1 in double arithmetic.
            EXPECT_EQ(a[k] + a[k + 1], 1.0) << n;
        }
    }
}

}  // namespace
}  // namespace quarnel
