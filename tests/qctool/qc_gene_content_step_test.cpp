// The QC tool's heritability-of-gene-content step on a small marker file and pedigree against a
// dense numpy solve (tests/tools/qc_h2gc_reference.py, numbers below): the result file's
// columns and verdicts for two bounds, the flag and its removal, one bound, equal bounds, the
// dry run, and the p-value of a statistic the distribution cannot evaluate.
#include "qctool/driver/qc_gene_content_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qctool/brondix_run.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// 24 genotyped animals (F07, F08 and two generations) of a 30-animal pedigree, 6 markers:
// 1-3 passed on from the parents, 4-5 drawn anew for every animal, 6 with a low call rate.
const char* const markers =
    "F07 221215\nF08 022200\nS01 001222\nS02 001015\nS03 012011\nS04 221511\nS05 121015\n"
    "S06 222202\nS07 000001\nS08 102205\nS09 101001\nS10 011000\nS11 000005\nS12 121011\n"
    "T01 020122\nT02 121105\nT03 111002\nT04 011101\nT05 110215\nT06 011202\nT07 000220\n"
    "T08 112215\nT09 011201\nT10 000211\n";
// Each line is an animal and its two parents, with 0 for an unknown parent; parents stand above
// their offspring. F01 to F06 have no line in the marker file, so they enter the analysis as
// ancestors only: 24 genotyped animals plus these 6 give the 30 that the run has to report.
const char* const pedigree =
    "F01 0 0\nF02 0 0\nF03 0 0\nF04 0 0\nF05 0 0\nF06 0 0\nF07 0 0\nF08 0 0\n"
    "S01 F03 F06\nS02 F03 F04\nS03 F01 F04\nS04 F05 F07\nS05 F07 F02\nS06 F05 F01\n"
    "S07 F06 F02\nS08 F03 F04\nS09 F06 F04\nS10 F08 F05\nS11 F02 F06\nS12 F07 F08\n"
    "T01 S12 S05\nT02 S04 S03\nT03 S07 S12\nT04 S10 S11\nT05 S11 S04\nT06 S03 S11\n"
    "T07 S07 S09\nT08 S06 S02\nT09 S03 S11\nT10 S10 S07\n";

// numpy: per marker the mean and -2 log L at h2 = 0.3 and 0.9 (single precision), LR, p.
struct reference_row {
    // The "alt" values belong to h2 = 0.3 and the "null" values to h2 = 0.9. lr is m2ll_null -
    // m2ll_alt, set to 0 when negative: marker 4 gives 51.4345 - 40.8865 = 10.5481, while marker 1
    // gives 16.1420 - 21.9638 < 0, hence lr 0 and p 1.
    double mean_alt, mean_null, m2ll_alt, m2ll_null, lr, p;
    // Expected status field: "***" for p below 0.01, "ok" otherwise (marker 5 with p = 0.0515
    // stays "ok"), and "na" for marker 6, which was flagged before the step and has no fit.
    const char* verdict;
};
// Ordered by marker number, so marker i is at index i - 1. The all-zero last row is what the
// result file has to show for marker 6.
const reference_row reference[] = {
    {0.6179108103841483, 0.68943633453725306, 21.963762181653628, 16.1420047924965, 0, 1, "ok"},
    {1.0177049630763524, 1.0426043716417579, 24.537447006591826, 13.041264203648305, 0, 1, "ok"},
    {1.0522709649605448, 1.2113130047597529, 19.507447724264793, 14.793594417287069, 0, 1, "ok"},
    {1.1145883130323166, 1.0964289563971239, 40.886473077309766, 51.434535780852002,
     10.548062703542236, 0.001163099321671537, "***"},
    {0.62163815204785855, 0.54493024444761462, 26.139643036711114, 29.931283124670969,
     3.7916400879598555, 0.051509153915511773, "ok"},
    {0, 0, 0, 0, 0, 1, "na"}};

// Declared ahead because the first test calls it before its definition. It returns void, as the
// ASSERT macros inside it require.
void two_bounds_against_numpy(const std::vector<std::string>& extra);

// Call rate (marker 6 flagged before the step) and the gene-content test only.
testing::brondix_result run_step(const std::vector<std::string>& extra) {
    // Both inputs are written under relative names, so the caller has to enter its scratch folder
    // before calling this.
    testing::write_file("g.txt", markers);
    testing::write_file("p.txt", pedigree);
    std::vector<std::string> args = {"--snpfile", "g.txt",    "--pedfile",       "p.txt",
                                     "--qc",      "crm,h2gc", "--no-save-status"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_brondix(args);
}

TEST(QcGeneContentStep, TwoBoundsMatchNumpy) {
    // Each storage kind reaches the fit in its orientation; threads do not change the results.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--num-threads", "3"}, {"--marker-storage", "int"}, {"--marker-storage", "real"}};
    // Every case is held to the same reference numbers and tolerances, so a storage kind or thread
    // count that shifted a result would fail under its own trace label.
    for (const auto& extra : cases) {
        SCOPED_TRACE(extra.empty() ? "pack32" : extra[1]);
        two_bounds_against_numpy(extra);
    }
}

void two_bounds_against_numpy(const std::vector<std::string>& extra) {
    // Must live to the end of the function: the result files are read back by relative name after
    // the run.
    testing::scoped_directory here(testing::scratch_folder("qc_h2gc_step"));
    // The order matters: the first bound is the alternative hypothesis and the second the null, as
    // the expected screen text confirms.
    std::vector<std::string> options = {"--bound-h2gc", "0.3", "0.9"};
    options.insert(options.end(), extra.begin(), extra.end());
    const testing::brondix_result r = run_step(options);
    ASSERT_EQ(r.status, 0) << r.output;
    // Of the 6 markers, marker 6 was lost to the call rate and marker 4 fails here, which leaves 4
    // effective. The percentage is still taken over all 6: 1 / 6 = 16.7 %.
    EXPECT_TRUE(testing::has(r.output,
                             "   Null hypothesis with h2 = 0.900\n"
                             "Number of genotyped animals =             24\n"
                             "Number of genotyped animals +ancestors =             30\n"
                             "   Alternative hypothesis with h2 = 0.300\n"
                             "   Likelihood ratio test (LRT); degree of freedom = 1\n"
                             "   The result is seved to a file \"h2_gc_test\".\n"
                             "   The unqualified markers will be excluded from the subsequent "
                             "quality control.\n"
                             "   Number of effective markers = 4\n"
                             "     QC based on h2 of gene content: p < 0.01\n"
                             "        unqualified            = 1 (16.7 % of markers)\n"))
        << r.output;
    const auto rows = testing::rows_of(testing::read_file("h2_gc_test"));
    // A header and six marker lines. This has to stop the function on a mismatch, since the rows
    // are indexed below.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"snp", "0.5mu_0.30", "0.5mu_0.90", "h2_0.30",
                                                 "h2_0.90", "-2logL_h2_0.30", "-2logL_h2_0.90",
                                                 "LR", "pval", "status"}));
    for (int i = 1; i <= 6; ++i) {
        // The header takes rows[0], so marker i is rows[i] but reference[i - 1].
        const reference_row& ref = reference[i - 1];
        const auto& row = rows[static_cast<std::size_t>(i)];
        ASSERT_EQ(row.size(), 10u) << i;
        EXPECT_EQ(row[0], std::to_string(i));
        // The file holds half the fitted mean: marker 1 has 0.6179108 / 2 = 0.3089554. The
        // tolerance is just over half a unit of the fifth decimal.
        EXPECT_NEAR(std::stod(row[1]), 0.5 * ref.mean_alt, 6e-6) << i;
        EXPECT_NEAR(std::stod(row[2]), 0.5 * ref.mean_null, 6e-6) << i;
        // Marker 6 shows 0.000 instead of the bound, in line with its "na" status.
        EXPECT_EQ(row[3], i == 6 ? "0.000" : "0.300") << i;
        EXPECT_EQ(row[4], i == 6 ? "0.000" : "0.900") << i;
        // The tolerance is relative to the reference, so for marker 6 it is 0 and the field has to
        // read as exactly 0.
        EXPECT_NEAR(std::stod(row[5]), ref.m2ll_alt, 5e-5 * std::abs(ref.m2ll_alt)) << i;
        EXPECT_NEAR(std::stod(row[6]), ref.m2ll_null, 5e-5 * std::abs(ref.m2ll_null)) << i;
        // LR is held to an absolute 6e-7, much tighter than the two likelihood columns, whose
        // tolerance for marker 4 is about 0.002.
        EXPECT_NEAR(std::stod(row[7]), ref.lr, 6e-7) << i;
        EXPECT_NEAR(std::stod(row[8]), ref.p, 6e-6) << i;
        EXPECT_EQ(row[9], ref.verdict) << i;
    }
    // Marker 4 carries flag 10 into the later steps: it is left out of the recalculation.
    const auto after = testing::rows_of(testing::read_file("freqdata.count.after.clean"));
    // This file has no header line: index 3 is marker 4.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[3], (std::vector<std::string>{"4", "0.000000", "H2_Gene_Content_Test"}));
}

TEST(QcGeneContentStep, RemovalOffOneBoundAndEqualBounds) {
    struct row {
        std::vector<std::string> options;
        std::string header;
        std::vector<std::string> present, absent;
        // Left empty for the one-bound case, whose file has no status column; that also selects
        // the branch that checks log L.
        std::string verdicts;  // last field of each line
    };
    // Without removal marker 4 still gets "***", but no effective count is printed. Equal bounds
    // give two identical fits, so LR is 0 and nothing is flagged.
    const std::vector<row> cases = {
        {{"--bound-h2gc", "0.3", "0.9", "--no-remove-markers"},
         "snp 0.5mu_0.30 0.5mu_0.90 h2_0.30 h2_0.90 -2logL_h2_0.30 -2logL_h2_0.90 LR pval status",
         {"   The unqualified markers are NOT REMOVED in this run. Just checking.\n"
          "     QC based on h2 of gene content: p < 0.01\n"
          "        unqualified            = 1 (16.7 % of markers)\n"},
         {"Number of effective markers"},
         "ok ok ok *** ok na"},
        {{"--bound-h2gc", "0.9"},
         "snp 0.5mu_0.90 h2_0.90 logL_h2_0.90",
         {"   Estimate variance components and likelihood with h2 = 0.900\n",
          "   Estimates of heritability of gene content and related information\n"},
         {"Likelihood ratio", "QC based on h2"},
         ""},
        {{"--bound-h2gc", "0.9", "0.9"},
         "snp 0.5mu_0.90 0.5mu_0.90 h2_0.90 h2_0.90 -2logL_h2_0.90 -2logL_h2_0.90 LR pval status",
         {"        unqualified            = 0 (.0 % of markers)\n"},
         {"Number of effective markers"},
         "ok ok ok ok ok na"}};
    for (const row& c : cases) {
        testing::scoped_directory here(testing::scratch_folder("qc_h2gc_step"));
        const testing::brondix_result r = run_step(c.options);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const std::string& t : c.present) EXPECT_TRUE(testing::has(r.output, t)) << r.output;
        for (const std::string& t : c.absent) EXPECT_FALSE(testing::has(r.output, t)) << t;
        const std::string file = testing::read_file("h2_gc_test");
        // Compared as raw text, so the single blanks between the column names are checked too.
        EXPECT_EQ(file.substr(0, file.find('\n')), c.header);
        const auto rows = testing::rows_of(file);
        ASSERT_EQ(rows.size(), 7u);
        if (c.verdicts.empty()) {
            // One bound: log L = -(-2 log L) / 2 of the null fit, in 4-digit exponent form.
            for (int i = 1; i <= 6; ++i) {
                const double m2ll = reference[i - 1].m2ll_null;
                // The factor 2.5e-5 on -2 log L is 5e-5 relative to log L itself. Marker 1: -0.5 *
                // 16.1420 = -8.0710, within about 0.0004.
                EXPECT_NEAR(std::stod(rows[static_cast<std::size_t>(i)][3]), -0.5 * m2ll,
                            2.5e-5 * std::abs(m2ll))
                    << i;
            }
        } else {
            std::string verdicts;
            for (std::size_t i = 1; i < rows.size(); ++i) {
                verdicts += (i > 1 ? " " : "") + rows[i].back();
                // options[2] exists only when two bounds or more options are given; the one-bound
                // case never gets here.
                if (c.options[1] == c.options[2]) {
                    EXPECT_EQ(rows[i][7], "0.000000");
                }
            }
            EXPECT_EQ(verdicts, c.verdicts);
        }
    }
}

// No bounds are passed, so 0.990 and 0.980 are the values the tool falls back on.
TEST(QcGeneContentStep, DryRunLines) {
    testing::scoped_directory here(testing::scratch_folder("qc_h2gc_step"));
    const testing::brondix_result r = run_step({"--dry-run"});
    EXPECT_TRUE(
        testing::has(r.output,
                     "  (Dry run) Check heritability of gene content and compute "
                     "likelihood\n"
                     "            Null hypothesis with h2 = 0.990\n"
                     "            Alternative hypothesis with h2 = 0.980\n"
                     "            Likelihood ratio test (LRT); degree of freedom =     1\n"))
        << r.output;
}

TEST(QcGeneContentStep, PValueOfTheStatistic) {
    struct row {
        double lr, p;
        bool evaluated;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // chi2.sf(3.841458820694124, 1) = 0.05; a statistic the distribution routine refuses
    // (negative) or cannot turn into a probability (NaN) keeps the marker (p = 1), where a p of
    // 0 would flag it.
    const std::vector<row> cases = {{0.0, 1.0, true},
                                    {3.841458820694124, 0.05, true},
                                    {10.548062703542236, 0.001163099321671537, true},
                                    {inf, 0.0, true},
                                    {-2.0, 1.0, false},
                                    {nan, 1.0, false}};
    for (const row& c : cases) {
        // Preset to the opposite of the expected value, so the check fails if the function leaves
        // the flag unwritten.
        bool evaluated = !c.evaluated;
        EXPECT_NEAR(qc_h2gc_pvalue(c.lr, evaluated), c.p, 1e-12) << c.lr;
        EXPECT_EQ(evaluated, c.evaluated) << c.lr;
    }
    // An exact comparison: an infinite or NaN result for these arguments would fail.
    EXPECT_EQ(qc_h2gc_minus2_log_likelihood(24, 30, 1.0, 0.0, 0.5), 0.0);
}

}  // namespace
}  // namespace quarnel
