// Highly correlated markers: the cases of identical and complementary codes, the frequency
// pre-selection, the thresholds at their single-precision values and the detail file.
#include "genomic/quality/high_correlation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One row of the pair-rule table. The test indexes markers, freq, flags_before and flags_after by
// the same marker number without checking sizes, so all four need one entry per marker.
struct hc_case {
    std::string name;
    std::vector<std::vector<double>> markers;  // one vector of animals' codes per marker
    std::vector<double> freq;
    std::vector<int8_t> flags_before, flags_after;
    // Counts the markers newly set to 7 by the run. A code from an earlier check is left out:
    // flags going from {6, 0, 0} to {6, 0, 7} give 1.
    int32_t deleted;
};

// 1000 animals: marker 2 equals marker 1 except in the first `differ` animals.
std::vector<std::vector<double>> thousand(int differ) {
    std::vector<double> a(1000), b(1000);
    for (int k = 0; k < 1000; ++k) {
        a[static_cast<size_t>(k)] = k % 3;
        // A changed code moves one step round 0, 1, 2, so it surely differs. With differ = 4 the
        // identical share is 0.996; with 5 it is 0.995, which stays below the single-precision
        // value of 0.995, about 0.995000005.
        b[static_cast<size_t>(k)] = k < differ ? (k % 3 + 1) % 3 : k % 3;
    }
    return {a, b};
}

TEST(HighCorrelation, CasesOfThePairRule) {
    const std::vector<double> m1 = {0, 1, 2, 1, 0, 2};
    // Each code is 2 minus the one in m1, so all six animals are complementary while only the two
    // with code 1 in both are identical.
    const std::vector<double> flip = {2, 1, 0, 1, 2, 0};
    // An animal counts for a pair only if neither code is 5, the missing genotype. In the case
    // with missing codes, animals 1 and 2 remain and agree, a share of 2 / 2. With no animal left
    // the share is 0 / 0, and since comparing NaN with a threshold is false, nothing is flagged.
    const std::vector<hc_case> cases = {
        {"identical", {m1, m1}, {0.5, 0.5}, {0, 0}, {0, 7}, 1},
        {"three identical: both later ones by the first",
         {m1, m1, m1},
         {0.5, 0.5, 0.5},
         {0, 0, 0},
         {0, 7, 7},
         2},
        {"complementary within the tolerance", {m1, flip}, {0.49, 0.51}, {0, 0}, {0, 7}, 1},
        {"complementary 0.3 vs 0.7: not compared", {m1, flip}, {0.3, 0.7}, {0, 0}, {0, 0}, 0},
        {"difference equal to the tolerance is compared",
         {m1, m1},
         {0.5, 0.525},
         {0, 0},
         {0, 7},
         1},
        {"difference above the tolerance", {m1, m1}, {0.5, 0.6251}, {0, 0}, {0, 0}, 0},
        {"995 of 1000 identical: below the widened threshold",
         thousand(5),
         {0.5, 0.5},
         {0, 0},
         {0, 0},
         0},
        {"996 of 1000 identical", thousand(4), {0.5, 0.5}, {0, 0}, {0, 7}, 1},
        {"a coded marker is never compared nor a reference",
         {m1, m1, m1},
         {0.5, 0.5, 0.5},
         {6, 0, 0},
         {6, 0, 7},
         1},
        {"missing codes ignored pairwise",
         {{0, 1, 5, 2, 5}, {0, 1, 2, 5, 5}},
         {0.3, 0.3},
         {0, 0},
         {0, 7},
         1},
        {"no animal with both codes: NaN shares, no flag",
         {{5, 1}, {2, 5}},
         {0.5, 0.5},
         {0, 0},
         {0, 0},
         0},
        {"one marker", {m1}, {0.5}, {0}, {0}, 0},
    };
    for (const hc_case& c : cases) {
        // Each case needs a fresh state because the run overwrites the genotypes of the markers it
        // rejects.
        auto g = testing::state_with_genotypes(c.markers);
        g->opt.highcorr_freq_range = 0.125;  // exact in binary, like the differences below
        marker_flag_vector flags(static_cast<int64_t>(c.flags_before.size()), 0);
        Vec<double> freq(static_cast<int64_t>(c.freq.size()), 0.0);
        for (size_t m = 0; m < c.freq.size(); ++m) {
            flags.raw()[m] = c.flags_before[m];
            freq.raw()[m] = c.freq[m];
        }
        const auto r = testing::run_captured([&] { find_high_correlated_snps(freq, flags, *g); });
        // The count is right-aligned in 12 columns, so a one-digit count gets 11 blanks. The
        // subtraction is unsigned and holds for counts of up to 12 characters.
        EXPECT_EQ(r.output,
                  "\n Quality Control - High Correlations SNPs\n Quality Control - High "
                  "Correlations SNPs - deleted: " +
                      std::string(12 - std::to_string(c.deleted).size(), ' ') +
                      std::to_string(c.deleted) + "\n")
            << c.name;
        EXPECT_EQ(flags.raw(), c.flags_after) << c.name;
        for (size_t m = 0; m < c.markers.size(); ++m) {
            const int64_t j = static_cast<int64_t>(m) + 1;
            for (int64_t k = 1; k <= g->data.n_genotyped; ++k) {
                // A marker with code 7 has lost all its genotypes to the missing code 5, while one
                // that came in with code 6 keeps its own.
                const double expect =
                    c.flags_after[m] == 7 ? 5.0 : c.markers[m][static_cast<size_t>(k - 1)];
                // ASSERT leaves the whole test at the first wrong genotype, so the cases after it
                // do not run.
                ASSERT_EQ(g->data.z_by_animal(k, j), expect) << c.name << " marker " << j;
            }
        }
    }
}

TEST(HighCorrelation, DetailFile) {
    testing::scoped_directory in(testing::scratch_folder("qc_high_corr"));
    // The last code is missing, which drops animal 7 from each pair with marker 1 and gives the 6
    // in the expected lines.
    const std::vector<double> a = {0, 1, 2, 1, 0, 2, 5};
    const std::vector<double> b = {0, 1, 2, 1, 0, 1, 2};
    const std::vector<double> c = {2, 1, 0, 1, 2, 0, 0};
    auto g = testing::state_with_genotypes({a, b, c});
    Vec<double> freq = {0.5, 0.5, 0.5};
    marker_flag_vector flags(3, 0);
    g->opt.output_high_correlation = true;
    testing::run_captured([&] { find_high_correlated_snps(freq, flags, *g); });
    // (1,2): 5 of 6 identical, below 0.995; (1,3): 6 of 6 complementary.
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{0, 0, 7}));
    // The last two numbers are the identical and the complementary share: 2 of 6 and 6 of 6 for
    // the pair (1,3).
    EXPECT_EQ(testing::read_file("high_correlated_snps"),
              "SNPs HIGH Correlation i,j,n allele freqs         1         3         6   0.50000   "
              "0.50000   0.33333   1.00000\n");
    // msg above 10: every pre-selected pair with its table, and the option stays on.
    auto h = testing::state_with_genotypes({a, b, c});
    h->opt.msg = 11;
    // The first run left code 7 on marker 3 and cleared its genotypes, so the second needs new
    // flags as well as a new state.
    flags = marker_flag_vector(3, 0);
    testing::run_captured([&] { find_high_correlated_snps(freq, flags, *h); });
    EXPECT_TRUE(h->opt.output_high_correlation);
    // Table rows are the codes of the first marker, columns those of the second. For (1,2) the row
    // of code 2 reads 0 1 1: animal 6 has 2 and 1, animal 3 has 2 and 2. The lines of the first
    // run must be gone.
    EXPECT_EQ(testing::read_file("high_correlated_snps"),
              "SNPs HIGH Correlation i,j,n allele freqs - CHECK         1         2         6   "
              "0.50000   0.50000   0.83333   0.33333\n"
              "           2           0           0\n"
              "           0           2           0\n"
              "           0           1           1\n"
              "SNPs HIGH Correlation i,j,n allele freqs         1         3         6   0.50000   "
              "0.50000   0.33333   1.00000\n"
              "           0           0           2\n"
              "           0           2           0\n"
              "           2           0           0\n");
    // Marker 3, rejected by marker 1, is not compared with marker 2.
}

}  // namespace
}  // namespace quarnel
