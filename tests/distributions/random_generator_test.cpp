// The generator core and the basic deviates: the default stream against a model of Schrage's
// steps, seeding and block jumps, the stops, the deviate tables and the deviates' distributions.
#include "distributions/random_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "distributions/normal.h"
#include "distributions/random_deviates.h"
#include "distributions/random_sampling.h"
#include "distributions/sampler_truncated.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

class RandomCore : public ::testing::Test {
  protected:
    // Generator, gamma set-up and stored normal mean all outlive a test, so each is cleared. The
    // pinned stream values and the stops for an uninitialized generator rely on this start.
    void SetUp() override {
        reset_rng_module();
        reset_gamma_module();
        reset_normal_module();
    }
};

// Seeds of the current generator. Reading them does not advance the stream, so two calls with no
// draw between them agree. GETSD stops if the generator has not been initialized, so a draw, a
// seeding or a SETCGN has to come first.
std::pair<int32_t, int32_t> seeds() {
    int32_t a = 0, b = 0;
    GETSD(a, b);
    return {a, b};
}

// Numbers from tests/tools/random_reference.py (stream).
TEST_F(RandomCore, DefaultStreamMatchesTheSchrageModel) {
    // The first draw after a reset sets up the default seeds by itself; no seeding call is needed.
    EXPECT_EQ(random_int31(), 695163044);
    EXPECT_EQ(random_int31(), 696626468);
    EXPECT_EQ(random_int31(), 1059541850);
    // Rewinds to the start, so the uniform below comes from the same first integer: 695163044
    // times about 2^-31 is 0.3237105.
    reset_rng_module();
    const float u = uniform_deviate();
    EXPECT_EQ(u, 0.32371053099632263f);
    EXPECT_NEAR(u, 0.3237105, 1e-7);
    // Generator 2 starts 2^50 steps on: MLTMOD(a1vw, 1234567890, m1), MLTMOD(a2vw, ...).
    SETCGN(2);
    EXPECT_EQ(seeds(), std::make_pair(1270879355, 1392541422));
    // Ties the pinned seed to its derivation: the default first seed 1234567890 of generator 1,
    // times a1vw, modulo m1.
    EXPECT_EQ(MLTMOD(rng_state::a1vw, 1234567890, rng_state::m1), 1270879355);
}

TEST_F(RandomCore, PhraseToSeeds) {
    int32_t a = 0, b = 0;
    phrase_to_seeds("abc", a, b);
    EXPECT_EQ(a, 8241812);
    EXPECT_EQ(b, 190815113);
    // Trailing blanks do not count, so a phrase padded to a fixed width gives the same seeds as
    // the bare one.
    phrase_to_seeds("abc   ", a, b);
    EXPECT_EQ(a, 8241812);
    // Empty and blank phrases fall back to fixed seeds; the first is the default 1234567890 of
    // generator 1.
    for (const char* blank : {"", "    "}) {
        phrase_to_seeds(blank, a, b);
        EXPECT_EQ(a, 1234567890);
        EXPECT_EQ(b, 123456789);
    }
}

TEST_F(RandomCore, BlocksRestartAndSkip) {
    set_all_seeds(12345, 67890);
    const auto initial = seeds();
    std::vector<int32_t> first;
    for (int i = 0; i < 5; ++i) first.push_back(random_int31());
    INITGN(0);  // restart of the current block repeats its values
    for (int i = 0; i < 5; ++i) EXPECT_EQ(random_int31(), first[i]);
    INITGN(1);
    // The jump starts from the beginning of the current block, 12345 and 67890, and not from where
    // the five draws left the stream; each seed is multiplied by its block factor.
    EXPECT_EQ(seeds(), std::make_pair(MLTMOD(rng_state::a1w, 12345, rng_state::m1),
                                      MLTMOD(rng_state::a2w, 67890, rng_state::m2)));
    // -1 returns to the seeds given at the start, from whatever block is current.
    INITGN(-1);
    EXPECT_EQ(seeds(), initial);
    // Seeding while generator 5 is current keeps it current and resets generator 1 too.
    SETCGN(5);
    // Moves generator 5 off its start, so that the seeding below acts on a stream already in use.
    random_int31();
    set_all_seeds(111, 222);
    int32_t g = 0;
    get_current_generator(g);
    EXPECT_EQ(g, 5);
    SETCGN(1);
    EXPECT_EQ(seeds(), std::make_pair(111, 222));
    // 32 is the highest number accepted; 33 is among the stops tested below.
    SETCGN(32);
}

// A call expected to stop the program. first_line is matched as a prefix of the output, because
// some lines go on with values; stop_message must equal the whole last line. The two often differ
// in spacing or capitals, so both are spelled out.
struct stop_case {
    const char* name;
    std::function<void()> call;
    const char* first_line;
    const char* stop_message;
};

TEST_F(RandomCore, MisuseStopsWithTheFixedMessages) {
    // The boundary cases sit right at the edge: SETCGN gets 0 and 33 around the valid 1 to 32, and
    // IGNUIN gets a width of 2147483562, one more than its limit.
    const std::vector<stop_case> cases = {
        {"seed 0", [] { set_all_seeds(0, 5); }, " A, M, S out of order in MLTMOD - ABORT!",
         " A, M, S out of order in MLTMOD - ABORT!"},
        {"SETCGN 0", [] { SETCGN(0); },
         " Generator number out of range in SETCGN:", " Generator number out of range in SETCGN"},
        {"SETCGN 33", [] { SETCGN(33); },
         " Generator number out of range in SETCGN:", " Generator number out of range in SETCGN"},
        {"GETSD",
         [] {
             int32_t a, b;
             GETSD(a, b);
         },
         " GETSD called before random number generator  initialized -- abort!",
         " GETSD called before random number generator initialized"},
        {"SETSD", [] { SETSD(1, 2); },
         " SETSD called before random number generator  initialized -- abort!",
         " SETSD called before random number generator initialized"},
        {"INITGN", [] { INITGN(0); },
         " INITGN called before random number generator  initialized -- abort!",
         " INITGN called before random number generator initialized"},
        {"ISDTYP",
         [] {
             // The constants must be set up first; otherwise INITGN would stop with its message
             // about initialization and never reach the check of its argument.
             init_rng_constants();
             INITGN(2);
         },
         "ISDTYP NOT IN RANGE", "ISDTYP NOT IN RANGE"},
        {"GENCHI", [] { GENCHI(0.0f); }, "DF <= 0 in GENCHI - ABORT", "DF <= 0 in GENCHI - ABORT"},
        {"GENUNF", [] { GENUNF(2.0f, 1.0f); }, " LOW > HIGH in GENUNF: LOW ",
         "LOW > High in GENUNF - Abort"},
        {"IGNUIN order", [] { IGNUIN(1, 0); }, "LOW > HIGH in IGNUIN", "LOW > HIGH in IGNUIN"},
        {"IGNUIN range", [] { IGNUIN(0, 2147483562); }, " ( HIGH - LOW ) > 2,147,483,561 in IGNUIN",
         " ( HIGH - LOW ) > 2,147,483,561 in IGNUIN"},
    };
    for (const auto& c : cases) {
        // Back to the uninitialized state for each case, since GETSD, SETSD and INITGN are
        // expected to stop for exactly that reason and an earlier case may have initialized the
        // generator.
        reset_rng_module();
        const auto r = testing::run_captured(c.call);
        EXPECT_TRUE(r.stopped) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        // rfind with position 0 can match only at the beginning, which makes it a prefix test.
        EXPECT_EQ(r.output.rfind(c.first_line, 0), 0u) << c.name << ": " << r.output;
        // Drops the final newline and then takes what follows the last remaining one. For output
        // of a single line rfind returns npos, npos + 1 wraps to 0 and the whole line is kept.
        std::string last = r.output.substr(0, r.output.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
        EXPECT_EQ(last, c.stop_message) << c.name;
    }
    const auto genchi = testing::run_captured([] { GENCHI(0.0f); });
    EXPECT_NE(genchi.output.find("Value of DF:"), std::string::npos);
    const auto ign = testing::run_captured([] { IGNUIN(1, 0); });
    EXPECT_NE(ign.output.find(" Abort on Fatal ERROR"), std::string::npos);
}

TEST_F(RandomCore, SmallRangesAndTheirDraws) {
    set_all_seeds(99, 77);
    auto before = seeds();
    // How many steps a degenerate range consumes is part of the contract: a shortcut added to
    // GENUNF, or a draw added to IGNUIN, would shift each number that follows in a seeded run.
    EXPECT_EQ(IGNUIN(5, 5), 5);  // draws nothing
    EXPECT_EQ(seeds(), before);
    EXPECT_EQ(GENUNF(1.0f, 1.0f), 1.0f);  // still one step
    EXPECT_NE(seeds(), before);
    for (int i = 0; i < 1000; ++i) {
        // Both ends are included, so the range -3 to 4 has eight possible values.
        const int32_t k = IGNUIN(-3, 4);
        EXPECT_GE(k, -3);
        EXPECT_LE(k, 4);
    }
}

// The end values printed with the methods, within one unit of their last printed digit.
TEST_F(RandomCore, DeviateTablesReproduceThePublishedEndValues) {
    const deviate_tables t = random_deviate_tables();
    // The entries are addressed from subscript 1, as in a[1] to a[32].
    EXPECT_EQ(t.a[1], 0.0f);
    EXPECT_NEAR(t.a[32], 2.153875f, 1e-6);
    EXPECT_NEAR(t.d[6], 0.2636843f, 1e-7);
    EXPECT_NEAR(t.t[1], 7.673828e-4f, 1e-10);
    EXPECT_NEAR(t.t[31], 0.5847031f, 1e-7);
    EXPECT_NEAR(t.h[1], 0.03920617f, 1e-8);
    EXPECT_NEAR(t.h[31], 0.7010474f, 1e-7);
    // Compared exactly: these two must round to the same float as the printed figure, here ln 2.
    EXPECT_EQ(t.q[1], 0.6931472f);
    EXPECT_EQ(t.q[8], 0.9999999f);
    EXPECT_NEAR(t.gq[1], 0.04166669f, 2e-8);
    EXPECT_NEAR(t.ga[1], 0.3333333f, 1e-7);
    EXPECT_EQ(t.ge[1], 1.0f);
}

// Empirical distribution at the quantiles of scipy.stats (tests/tools/random_reference.py,
// quantiles): the largest gap between the share below each quantile and its probability stays
// under the Kolmogorov-Smirnov bound at the 0.1% level, 1.95 / sqrt(n).
const double probs[15] = {0.001, 0.01, 0.05, 0.1, 0.2,  0.3,  0.4,  0.5,
                          0.6,   0.7,  0.8,  0.9, 0.95, 0.99, 0.999};
// Takes 100000 draws and compares at 15 points, so the bound is 1.95 / 316.2 = 0.0062. The gap at
// chosen points cannot exceed the gap over the whole line, which makes the test at least as
// lenient as the full one. quantiles must hold 15 values in the order of probs.
void expect_distribution(const char* name, const std::function<double()>& draw,
                         const std::vector<double>& quantiles) {
    const int n = 100000;
    std::vector<double> x(n);
    for (auto& v : x) v = draw();
    // lower_bound needs sorted data.
    std::sort(x.begin(), x.end());
    double gap = 0;
    for (int k = 0; k < 15; ++k) {
        // The position found equals the number of draws strictly below the quantile: 50200 draws
        // below the median give 0.502 and a gap of 0.002.
        const double below =
            static_cast<double>(std::lower_bound(x.begin(), x.end(), quantiles[k]) - x.begin()) / n;
        gap = std::max(gap, std::fabs(below - probs[k]));
    }
    EXPECT_LT(gap, 1.95 / std::sqrt(static_cast<double>(n))) << name;
}

TEST_F(RandomCore, DeviatesFollowTheirDistributions) {
    // clang-format off
    const std::vector<double> normal = {-3.090232306, -2.326347874, -1.644853627, -1.281551566, -0.8416212336, -0.5244005127, -0.2533471031, 0, 0.2533471031, 0.5244005127, 0.8416212336, 1.281551566, 1.644853627, 2.326347874, 3.090232306};
    // Also the reference for gamma 1, since a gamma deviate of shape 1 is exponential. The values
    // are -ln(1 - p), for example 0.6931 at p = 0.5.
    const std::vector<double> expo = {0.001000500334, 0.01005033585, 0.05129329439, 0.1053605157, 0.2231435513, 0.3566749439, 0.5108256238, 0.6931471806, 0.9162907319, 1.203972804, 1.609437912, 2.302585093, 2.995732274, 4.605170186, 6.907755279};
    const std::vector<double> g05 = {7.853985746e-07, 7.854392895e-05, 0.00196607, 0.007895387047, 0.03209237733, 0.07423593092, 0.1374979489, 0.2274682116, 0.3541631504, 0.5370970854, 0.8211872076, 1.352771727, 1.92072941, 3.317448301, 5.413783085};
    const std::vector<double> g25 = {0.1051063013, 0.2771490384, 0.572738113, 0.8051539935, 1.171267153, 1.499954066, 1.827749812, 2.175730096, 2.565933537, 3.032214992, 3.644638063, 4.61817845, 5.535248847, 7.543136235, 10.25750283};
    const std::vector<double> g20 = {8.958213268, 11.08213063, 13.2546516, 14.52526147, 16.17247632, 17.43596966, 18.56697974, 19.66767242, 20.81109644, 22.08243333, 23.63426885, 25.90252861, 27.87923964, 31.84536988, 36.70097876};
    // Chi-square with 5 degrees of freedom is twice a gamma deviate of shape 2.5, and the tables
    // agree: 4.35146 = 2 * 2.17573 at the median.
    const std::vector<double> chi5 = {0.2102126026, 0.5542980767, 1.145476226, 1.610307987, 2.342534306, 2.999908133, 3.655499623, 4.351460191, 5.131867074, 6.064429984, 7.289276127, 9.2363569, 11.07049769, 15.08627247, 20.51500565};
    const std::vector<double> trunc = {-0.4978538502, -0.4786201568, -0.3947915495, -0.2932979415, -0.09859829799, 0.08879565596, 0.2725376879, 0.4558153599, 0.6417594679, 0.8338344458, 1.036344823, 1.255277653, 1.373615596, 1.473978336, 1.497379622};
    // clang-format on
    set_all_seeds(20261214, 4242);
    // One seeding feeds the whole series, so a case inserted here changes the draws of those after
    // it and with them the measured gaps.
    expect_distribution(
        "normal", [] { return double(std_normal_deviate()); }, normal);
    expect_distribution(
        "random_normal", [] { return random_normal(); }, normal);
    expect_distribution(
        "exponential", [] { return double(exponential_deviate()); }, expo);
    expect_distribution(
        "gamma 0.5", [] { return double(gamma_deviate(0.5f)); }, g05);
    expect_distribution(
        "gamma 1", [] { return double(gamma_deviate(1.0f)); }, expo);
    expect_distribution(
        "gamma 2.5", [] { return double(gamma_deviate(2.5f)); }, g25);
    expect_distribution(
        "gamma 20", [] { return double(gamma_deviate(20.0f)); }, g20);
    // Alternating shapes redo the set-up on every draw; the distribution is the same.
    expect_distribution(
        "gamma 2.5 alternating",
        [] {
            // The result is thrown away; the call is there to replace the stored set-up for 2.5
            // with that for 0.5.
            gamma_deviate(0.5f);
            return double(gamma_deviate(2.5f));
        },
        g25);
    expect_distribution(
        "GENCHI 5", [] { return double(GENCHI(5.0f)); }, chi5);
    expect_distribution(
        "scaled chi2", [] { return random_scaled_chi2(1.0, 5); }, chi5);
    // The reciprocal turns the inverse chi-square draw back into a chi-square one, so the same
    // table serves.
    expect_distribution(
        "scaled inv chi2", [] { return 1.0 / random_scaled_inv_chi2(1.0, 5); }, chi5);
    // The limits are -0.5 and 1.5, the mean 0.3, and the last argument acts as a variance: with
    // s.d. 1.414 the limits lie at -0.566 and 0.849, the middle of their probabilities is 0.5439,
    // and that gives the tabulated median 0.3 + 0.110 * 1.414 = 0.456.
    expect_distribution(
        "truncated normal", [] { return GEN_TRUNC_NORMAL(-0.5, 1.5, 0.3, 2.0); }, trunc);
}

// The first run reuses the set-up for 2.5 in its third draw; the second run repeats the same seeds
// but discards the set-up before that draw. Exact equality shows that the set-up consumes no
// random numbers and that stored and fresh values are identical.
TEST_F(RandomCore, GammaCacheDoesNotChangeTheNumbers) {
    set_all_seeds(5, 6);
    // A different shape first, so that the next call has to do the set-up for 2.5 itself.
    gamma_deviate(0.5f);
    const float second = gamma_deviate(2.5f);
    const float third = gamma_deviate(2.5f);
    set_all_seeds(5, 6);
    gamma_deviate(0.5f);
    EXPECT_EQ(gamma_deviate(2.5f), second);
    reset_gamma_module();  // a fresh set-up for the third
    EXPECT_EQ(gamma_deviate(2.5f), third);
}

}  // namespace
}  // namespace quarnel
