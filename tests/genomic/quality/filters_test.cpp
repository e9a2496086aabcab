// Chromosome, sample and same-position filters, the sex-chromosome mask and the Hardy-Weinberg
// check, as tables of cases with their console lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "genomic/quality/hwe_check.h"
#include "genomic/quality/marker_filters.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One marker per (chromosome, position); genotypes all 1 for `animals` animals.
std::unique_ptr<genomic_module_state> mapped_state(const std::vector<std::pair<int, int>>& places,
                                                   int animals = 2) {
    // The outer vector runs over markers and the inner one over animals. With 1 everywhere, a test
    // can tell a genotype set to missing, 5, from one that was kept.
    std::vector<std::vector<double>> z(places.size(), std::vector<double>(animals, 1.0));
    auto g = testing::state_with_genotypes(z);
    g->opt.map_given = true;
    marker_map& m = g->data.map;
    m.snp_map = Mat<int32_t>(static_cast<int64_t>(places.size()), 3);
    for (size_t i = 0; i < places.size(); ++i) {
        const int64_t r = static_cast<int64_t>(i) + 1;
        // The index is the row number itself, so map order and genotype order are the same.
        m.snp_map(r, 1) = static_cast<int32_t>(r);
        m.snp_map(r, 2) = places[i].first;
        m.snp_map(r, 3) = places[i].second;
    }
    return g;
}

// One marker on each chromosome, all at position 100; when first is 1, the marker number is also
// the chromosome number.
std::vector<std::pair<int, int>> chromosomes(int first, int last) {
    std::vector<std::pair<int, int>> p;
    for (int c = first; c <= last; ++c) p.push_back({c, 100});
    return p;
}

// When a case has an include list, include_chromosomes runs first and writes the chromosomes of
// the map that are not in it to excludeCHR_list. exclude_chromosomes then works from that list
// alone, so the two calls have to come in this order.
TEST(ChromosomeFilters, IncludeAndExcludeLists) {
    struct row {
        std::string name;
        std::vector<int32_t> include, exclude;  // empty include: only excludeCHR given
        // What excludeCHR_list holds once include_chromosomes has run, or the given list when that
        // call is skipped.
        std::vector<int32_t> exclude_after;
        std::string summary;
    };
    std::vector<int32_t> three_to_29;
    for (int c = 3; c <= 29; ++c) three_to_29.push_back(c);
    std::string list_3_29;
    for (int c = 3; c <= 29; ++c) list_3_29 += std::to_string(c) + " ";
    // The complement is written over the start of the given exclude list. With 1 to 27 included it
    // is {28, 29}, and over {1, 1, 1} that leaves {28, 29, 1}, so three chromosomes go. A shorter
    // list such as {40} is replaced and grows to all 27 entries.
    const std::vector<row> rows = {
        {"include 1 2",
         {1, 2},
         {},
         three_to_29,
         "\n Excluded 27 SNPs from 27 chromosomes: " + list_3_29 + "\n"},
        {"exclude 30 only",
         {},
         {30},
         {30},
         "\n Excluded 0 SNPs from 1 chromosomes: 30 \n Warning: OPTION excludeCHR names chromosome "
         "30, which the map file chr.map does not hold: no marker left out for it\n"},
        {"given exclude list longer than the complement",
         {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
          15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27},
         {1, 1, 1},
         {28, 29, 1},
         "\n Excluded 3 SNPs from 3 chromosomes: 28 29 1 \n"},
        {"given exclude list shorter than the complement",
         {1, 2},
         {40},
         three_to_29,
         "\n Excluded 27 SNPs from 27 chromosomes: " + list_3_29 + "\n"},
    };
    for (const row& w : rows) {
        auto g = mapped_state(chromosomes(1, 29));
        g->opt.map_file = "chr.map";
        g->opt.includeCHR = !w.include.empty();
        g->opt.excludeCHR = !w.exclude.empty();
        for (int32_t c : w.include) g->opt.includeCHR_list.raw().push_back(c);
        for (int32_t c : w.exclude) g->opt.excludeCHR_list.raw().push_back(c);
        marker_flag_vector flags(29, 0);
        // Marker 5 has a code beforehand: leaving out chromosome 5 replaces it, and otherwise it
        // has to survive.
        flags(5) = marker_call_rate;
        if (g->opt.includeCHR) include_chromosomes(*g);
        EXPECT_EQ(g->opt.excludeCHR_list.raw(), w.exclude_after) << w.name;
        const testing::stop_result r =
            testing::run_captured([&] { exclude_chromosomes(flags, *g); });
        EXPECT_EQ(r.output, w.summary) << w.name;
        for (int64_t i = 1; i <= 29; ++i) {
            const bool out = std::find(w.exclude_after.begin(), w.exclude_after.end(), i) !=
                             w.exclude_after.end();
            const int8_t expect = out ? marker_excluded_by_user : (i == 5 ? marker_call_rate : 0);
            EXPECT_EQ(flags(i), expect) << w.name << " marker " << i;
            // The filter sets the genotypes of the markers it leaves out to missing. Marker 5
            // keeps its 1 when only the earlier code is on it, since that code was set here
            // without touching genotypes.
            EXPECT_EQ(g->data.z_by_animal(2, i), out ? 5.0 : 1.0) << w.name << " marker " << i;
        }
    }
}

TEST(ChromosomeFilters, MessagesAndStops) {
    auto g = mapped_state({{1, 5}, {2, 5}, {2, 6}, {1, 7}});
    // With msg at 1, a line with the whole list and a line for each chromosome come before the
    // summary.
    g->opt.msg = 1;
    g->opt.excludeCHR = true;
    g->opt.excludeCHR_list = {2};
    marker_flag_vector flags(4, 0);
    testing::stop_result r = testing::run_captured([&] { exclude_chromosomes(flags, *g); });
    EXPECT_EQ(r.output,
              "\n Exclude Chromosomes from analysis: 2 \n   Exclude chr: 2\n"
              "\n Excluded 2 SNPs from 1 chromosomes: 2 \n");
    // The rows of the map stay filled, so the stops below come from the switch and not from an
    // empty map.
    g->opt.map_given = false;
    for (int which = 0; which < 3; ++which) {
        g->opt.msg = 0;
        r = testing::run_captured([&] {
            if (which == 0) include_chromosomes(*g);
            if (which == 1) exclude_chromosomes(flags, *g);
            if (which == 2) check_same_position_snps(flags, *g);
        });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output,
                  which == 2 ? "Map file not given, no information to check same position of SNPS\n"
                             : "Map file not given, no information to exclude SNPs\n");
    }
}

TEST(SampleFilter, CodesListedAnimalsAndRefusesOthers) {
    auto g = testing::state_with_genotypes({std::vector<double>(8, 1.0)});
    // Animal 3 has a code already. After the filter it reads 4 like animal 7, and it is counted
    // among the 2.
    g->data.animal_status(3) = animal_diagonal_outlier;
    g->opt.excludeSample_list = {3, 7};
    testing::stop_result r = testing::run_captured([&] { exclude_samples(*g); });
    EXPECT_EQ(r.output, "\n Excluded samples from analysis: 2\n");
    EXPECT_EQ(g->data.animal_status.raw(), (std::vector<int32_t>{0, 0, 4, 0, 0, 0, 4, 0}));
    // With 8 animals, 0 and -1 lie below the range and 9 just above it. The valid number 2 stands
    // first in the list, so a code written before the whole list was checked would show.
    for (int32_t bad : {0, 9, -1}) {
        auto h = testing::state_with_genotypes({std::vector<double>(8, 1.0)});
        h->opt.excludeSample_list = {2, bad};
        r = testing::run_captured([&] { exclude_samples(*h); });
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.output.find("excludeSample: sample number"), std::string::npos);
        EXPECT_NE(r.output.find(std::to_string(bad)), std::string::npos);
        EXPECT_EQ(h->data.animal_status(2), 0);  // nothing written before the stop
    }
}

TEST(SamePosition, EveryMarkerOfASharedPlaceIsCoded) {
    // Markers 1, 3 and 5 share one place, and 6 and 7 another. Markers 2 and 4 differ, but
    // chromosome and position joined as digits would read 112 for both, so the two numbers must be
    // compared apart.
    auto g = mapped_state({{5, 1000}, {1, 12}, {5, 1000}, {11, 2}, {5, 1000}, {3, 9}, {3, 9}});
    marker_flag_vector flags(7, 0);
    flags(6) = marker_maf;  // still counts, so its partner is coded
    g->opt.msg = 6;
    const testing::stop_result r =
        testing::run_captured([&] { check_same_position_snps(flags, *g); });
    // Marker 6 keeps its earlier 2, so the new code 8 goes to four markers: 1, 3, 5 and 7. Each
    // console line gives the size of the group, the marker, the chromosome and the position; the
    // group of 2 counts marker 6 although it gets no line.
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{8, 0, 8, 0, 8, 2, 8}));
    EXPECT_EQ(r.output,
              " SNP at same position           3           1           5        1000\n"
              " SNP at same position           3           3           5        1000\n"
              " SNP at same position           3           5           5        1000\n"
              " SNP at same position           2           7           3           9\n"
              " Removed SNP at same position: 4\n");
    EXPECT_EQ(g->data.z_by_animal(1, 1), 1.0);  // genotypes kept
}

TEST(SexMask, MaskAndUnmaskRestoreCodes) {
    auto g = mapped_state({{1, 1}, {29, 1}, {30, 1}, {31, 1}, {30, 2}});
    g->opt.sex_chr = 30;
    marker_flag_vector flags(5, 0);
    flags(5) = marker_maf;
    testing::stop_result r =
        testing::run_captured([&] { mask_sex_chromosomes(flags, "s", 1, *g); });
    // Masking adds 100 to the code, 0 to 100 and 2 to 102, so that the earlier code can be had
    // back by taking 100 off. Chromosome 31 is masked along with 30.
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{0, 0, 100, 100, 102}));
    EXPECT_EQ(r.output,
              "\n    SNPs from sex chr were MASKED for checks on Parentage conflicts or HWE: 3\n"
              "    SNPs from sex chr with no flags: 2\n");
    // A word for neither action prints nothing, and the codes after the unmasking below show that
    // it left the flags alone.
    r = testing::run_captured([&] { mask_sex_chromosomes(flags, "x", 1, *g); });
    EXPECT_EQ(r.output, "");
    r = testing::run_captured([&] { mask_sex_chromosomes(flags, "unmask", 1, *g); });
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{0, 0, 0, 0, 2}));
    EXPECT_EQ(r.output,
              "\n    SNPs from sex chr were UNMASKED for checks on Parentage conflicts or HWE: 3\n"
              "    SNPs from sex chr with no flags: 2\n");
    // With no sex chromosome set, the masking call prints the advice and the unmasking call stays
    // silent, so a check that makes both calls gives the advice once. The codes do not change.
    g->opt.sex_chr = 0;
    r = testing::run_captured([&] { mask_sex_chromosomes(flags, "s", 1, *g); });
    EXPECT_EQ(r.output,
              "\n    No sex Chromosome information is available !!\n"
              "    QC for parent-progeny conflicts, HWE or heritability of gene content, could "
              "eliminate SNPs in sex Chr\n"
              "    Provide map information and sex Chr to perform QC using autosomes\n");
    r = testing::run_captured([&] { mask_sex_chromosomes(flags, "u", 1, *g); });
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{0, 0, 0, 0, 2}));
}

// A marker of 100 animals with `het` heterozygotes, `missing` missing genotypes, the rest 0/2.
std::vector<double> marker_of(int het, int missing) {
    std::vector<double> z;
    for (int i = 0; i < 100; ++i) {
        if (i < het) {
            z.push_back(1.0);
        } else if (i < het + missing) {
            z.push_back(5.0);
        } else {
            // Alternating by the parity of i keeps the homozygotes even: with 80 heterozygotes the
            // last 20 animals give ten 0 and ten 2. The tests pass the allele frequency
            // themselves.
            z.push_back(i % 2 == 0 ? 0.0 : 2.0);
        }
    }
    return z;
}

TEST(HardyWeinberg, FlagsExactlyTheMarkersBeyondTheThreshold) {
    // p = 0.5: 80 of 100 heterozygous (0.30 off) is flagged, 40 (0.10) is not; 25 heterozygous
    // with 50 missing reads 0.25 since missing animals stay in n; a marker already coded 1 keeps
    // its code; the sex-chromosome marker (chromosome 30) is masked; 64 heterozygotes (0.14 off)
    // stay.
    auto g = testing::state_with_genotypes({marker_of(80, 0), marker_of(40, 0), marker_of(25, 50),
                                            marker_of(80, 0), marker_of(80, 0), marker_of(64, 0)});
    g->opt.map_given = true;
    g->opt.hwe = true;
    g->opt.sex_chr = 30;
    marker_map& m = g->data.map;
    m.snp_map = Mat<int32_t>(6, 3, 1);
    // Marker 5 has the same genotypes as marker 1, so its chromosome alone keeps it from being
    // coded.
    m.snp_map(5, 2) = 30;
    const Vec<double> p(6, 0.5);
    marker_flag_vector flags(6, 0);
    flags(4) = marker_call_rate;
    testing::stop_result r = testing::run_captured([&] { check_hwe(p, flags, *g); });
    // Markers 1 and 3 get code 6 and make up the 2 in the summary. Marker 5 is back at 0 because
    // check_hwe takes its mask off again before it returns.
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{6, 0, 6, 1, 0, 0}));
    EXPECT_EQ(r.output,
              "\n    SNPs from sex chr were MASKED for checks on Parentage conflicts or HWE: 1\n"
              "    SNPs from sex chr with no flags: 1\n"
              "\n    SNPs from sex chr were UNMASKED for checks on Parentage conflicts or HWE: 1\n"
              "    SNPs from sex chr with no flags: 1\n"
              "\n Quality control - HWE SNPs removed: 2\n");
    // Coding a marker also sets its genotypes to missing for every animal, while marker 2, which
    // passed, keeps its values.
    for (int i = 1; i <= 100; ++i) {
        EXPECT_EQ(g->data.z_by_animal(i, 1), 5.0);
        EXPECT_EQ(g->data.z_by_animal(i, 3), 5.0);
    }
    EXPECT_EQ(g->data.z_by_animal(1, 2), 1.0);

    // Report only (switch off), no sex chromosome known.
    auto h = testing::state_with_genotypes({marker_of(80, 0), marker_of(40, 0)});
    const Vec<double> q(2, 0.5);
    marker_flag_vector f2(2, 0);
    r = testing::run_captured([&] { check_hwe(q, f2, *h); });
    // With the switch off the failing marker is only reported: its code stays 0 and the summary
    // says what should be removed. The marker's line ends with its 80 heterozygotes and their
    // share, 80 / 100 = 0.8.
    EXPECT_EQ(f2.raw(), (std::vector<int8_t>{0, 0}));
    EXPECT_NE(r.output.find("SNP 1 not in HWE    0.50000   0.50000        80   0.80000\n"
                            "\n Quality control - HWE SNPs should be REMOVED: 1\n"),
              std::string::npos)
        << r.output;
    // Removal on with nothing failing still reports 0.
    h->opt.hwe = true;
    marker_flag_vector f3(2, 0);
    const Vec<double> fit_p(2, 0.2);  // 2pq = 0.32: 0.8 and 0.4 both within 0.5 of it
    // The larger distance is 0.8 - 0.32 = 0.48, just inside this limit; the other is 0.08.
    h->opt.hwe_limit = 0.5;
    r = testing::run_captured([&] { check_hwe(fit_p, f3, *h); });
    EXPECT_NE(r.output.find("\n Quality control - HWE SNPs removed: 0\n"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
