// The PLINK exports against plink1.9 (outputs committed by tests/tools/qc_plink_reference.sh,
// frequencies by tests/tools/qc_plink_frequencies.py): --freq minor-allele frequencies of the
// raw and clean files equal min(p, 1 - p) over the exported animals and markers, and --hardy
// O(HET) and E(HET) equal the h/n and 2p(1-p) of the Hardy-Weinberg check.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "genomic/quality/hwe_check.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Rows of a plink table (header skipped), split at blanks.
std::vector<std::vector<std::string>> table(const std::string& name) {
    std::istringstream in(testing::qc_golden("plink/" + name));
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> f;
        for (std::string s; w >> s;) f.push_back(s);
        rows.push_back(f);
    }
    return rows;
}

TEST(PlinkReference, FreqMinorAlleleFrequencies) {
    // SNP identifiers in the .map are the map ranks; rank -> marker of the fixture.
    const std::map<int, int> marker_of_rank = {{1, 2}, {2, 1}, {3, 4}, {4, 5}, {5, 3}, {6, 6}};
    // numpy: min(p, 1 - p) over the exported animals (raw: all 4; clean: 1, 3, 4).
    const std::map<int, double> raw = {{1, 0.5}, {2, 0.5},       {3, 0.5},
                                       {4, 0.5}, {5, 1.0 / 3.0}, {6, 0.5}};
    const std::map<int, double> clean = {{1, 0.5}, {2, 0.5}, {4, 0.25}, {5, 0.5}};
    for (const auto& [file, maf] : {std::pair{"raw.frq", raw}, std::pair{"clean.frq", clean}}) {
        const auto rows = table(file);
        ASSERT_EQ(rows.size(), maf.size()) << file;
        for (const auto& r : rows) {
            const int marker = marker_of_rank.at(std::stoi(r[1]));
            EXPECT_NEAR(std::stod(r[4]), maf.at(marker), 1e-4) << file << " marker " << marker;
        }
    }
}

TEST(HardyWeinberg, MatchesPlinkHardy) {
    const std::vector<std::vector<double>> z = {{0, 1, 1, 1, 1, 1, 1, 1, 2, 2},
                                                {0, 0, 0, 0, 1, 2, 2, 2, 2, 2},
                                                {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                {0, 0, 0, 1, 1, 0, 0, 2, 1, 0}};
    auto g = testing::state_with_genotypes(z);
    g->opt.hwe_limit = -1.0;                        // report every marker
    const Vec<double> p = {0.55, 0.55, 0.5, 0.25};  // numpy
    marker_flag_vector flags(4, 0);
    const testing::stop_result r = testing::run_captured([&] { check_hwe(p, flags, *g); });
    std::istringstream out(r.output);
    std::vector<std::pair<double, double>> ours;  // h/n, expected
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("SNP ", 0) != 0) continue;
        const std::string nums = line.substr(line.find(" not in HWE ") + 12);
        ASSERT_EQ(nums.size(), 40u) << line;
        ours.push_back({std::stod(nums.substr(30, 10)), std::stod(nums.substr(10, 10))});
    }
    std::vector<std::vector<std::string>> all;
    for (const auto& row : table("hwe.hwe")) {
        if (row[2] == "ALL") all.push_back(row);
    }
    ASSERT_EQ(ours.size(), 4u);
    ASSERT_EQ(all.size(), 4u);
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(ours[j].first, std::stod(all[j][6]), 1e-4) << "O(HET) marker " << j + 1;
        EXPECT_NEAR(ours[j].second, std::stod(all[j][7]), 1e-4) << "E(HET) marker " << j + 1;
    }
}

}  // namespace
}  // namespace quarnel
