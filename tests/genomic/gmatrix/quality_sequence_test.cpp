// The quality-control sequence on a fixture with planted faults: frequency files, counts and
// clean files against goldens made by hand rules (tests/tools/gmatrix_qc_goldens.py), and the
// minor-allele frequencies that plink1.9 reads from the raw and clean PLINK exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "gmatrix_fixture.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Animals 1..6 (genId = position); animal 3 is the progeny of 1 and 2.
void set_pedigree(genomic_module_state& g) {
    g.data.pedigree_array = Mat<int32_t>(6, 4);
    for (int32_t a = 1; a <= 6; ++a) {
        g.data.pedigree_array(a, 1) = a;
        g.data.pedigree_array(a, 4) = a;
    }
    g.data.pedigree_array(3, 2) = 1;
    g.data.pedigree_array(3, 3) = 2;
    g.data.orig_ids.assign(7, std::string(25, ' '));
}

std::string golden(const std::string& name) { return read_file(gmatrix_data("qc/" + name)); }

// Minor-allele frequencies of plink's .frq table, in marker order.
std::vector<double> plink_maf(const std::string& name) {
    std::istringstream s(golden(name));
    std::string line, chr, snp, a1, a2;
    std::getline(s, line);
    std::vector<double> maf;
    double v;
    int nchrobs;
    while (s >> chr >> snp >> a1 >> a2 >> v >> nchrobs) maf.push_back(v);
    return maf;
}

std::vector<double> column2(const std::string& text) {
    std::istringstream s(text);
    std::string line;
    std::vector<double> out;
    while (std::getline(s, line)) out.push_back(std::stod(line.substr(10, 10)));
    return out;
}

TEST(QualitySequence, PlantedFaultsGiveTheGoldenFilesAndCounts) {
    scoped_directory here(scratch_folder("gmatrix"));
    for (const char* f : {"qc.snp", "qc.snp_XrefID"}) write_file(f, golden(f));
    auto g = road_state("qc.snp", genotype_kind::text, 6);
    genomic_options& o = g->opt;
    o.callrate = true;
    o.callrateAnim = true;
    o.monomorphic = true;
    o.minfreq = 0.05;
    o.verify_parentage = 3;
    o.QMSim = true;
    o.saveCleanSNPs = true;
    o.savePLINK = true;
    set_pedigree(*g);
    genotype_files files;
    const stop_result r = run_captured([&] { run_road(*g, 1, 2, files); });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    for (const char* f : {"freqdata.count", "freqdata.count.after.clean", "qc.snp_clean",
                          "qc.snp_SNPs_removed", "qc.snp_Animals_removed", "qc.snp_clean_XrefID"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(read_file(f), golden(f));
    }
    for (const char* f : {"toPlink_raw.ped", "toPlink_raw.map", "toPlink.ped", "toPlink.map"})
        EXPECT_EQ(read_file(f), golden(f)) << f;
    const char* counts[] = {
        " Quality Control - SNPs with Call Rate < callrate ( 0.90) will removed: 1\n",
        " Quality Control - SNPs with MAF < minfreq ( 0.05) will removed: 1\n",
        " Quality Control - Monomorphic SNPs will be removed: 1\n",
        " Number of effective SNPs (after QC): 8\n",
        " Number of effective Individuals (after QC): 5\n",
        " Number of Animals to be excluded from analysis: 1\n",
    };
    for (const char* c : counts) EXPECT_NE(r.output.find(c), std::string::npos) << c;
    EXPECT_EQ(g->data.animal_status(3), 2);

    // plink1.9 reads the same minor-allele frequencies from the exports: every marker of the
    // raw data, and the retained markers after the checks.
    const std::vector<double> raw = column2(golden("freqdata.count"));
    const std::vector<double> raw_maf = plink_maf("raw.frq");
    ASSERT_EQ(raw_maf.size(), raw.size());
    for (size_t j = 0; j < raw.size(); ++j)
        EXPECT_NEAR(raw_maf[j], std::min(raw[j], 1.0 - raw[j]), 5e-5) << "marker " << j + 1;
    const std::vector<double> after = column2(golden("freqdata.count.after.clean"));
    const std::vector<double> clean_maf = plink_maf("clean.frq");
    std::vector<double> kept;
    for (size_t j = 0; j < after.size(); ++j)
        if (j != 1 && j != 3) kept.push_back(std::min(after[j], 1.0 - after[j]));
    ASSERT_EQ(clean_maf.size(), kept.size());
    for (size_t j = 0; j < kept.size(); ++j) EXPECT_NEAR(clean_maf[j], kept[j], 5e-5);
}

// The MAF gate keeps a marker whose frequency (or one minus it) equals minfreq and removes one
// below it. 8 animals, so the frequencies are sixteenths, exact like minfreq 0.125.
TEST(QualitySequence, MafGateKeepsAFrequencyEqualToTheLimit) {
    scoped_directory here(scratch_folder("gmatrix"));
    // Markers: f = 2/16, 14/16, 1/16, 15/16, 8/16.
    write_file("maf.snp",
               "a1 12121\n"
               "a2 12021\n"
               "a3 02021\n"
               "a4 02021\n"
               "a5 02021\n"
               "a6 02021\n"
               "a7 01021\n"
               "a8 01011\n");
    write_file("maf.snp_XrefID", "1 a1\n2 a2\n3 a3\n4 a4\n5 a5\n6 a6\n7 a7\n8 a8\n");
    auto g = road_state("maf.snp", genotype_kind::text, 8);
    g->opt.minfreq = 0.125;
    genotype_files files;
    const stop_result r = run_captured([&] { run_road(*g, 1, 2, files); });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find(" Quality Control - SNPs with MAF < minfreq ( 0.12) will removed: 2\n"),
              std::string::npos)
        << r.output;
    std::istringstream after(read_file("freqdata.count.after.clean"));
    std::string line;
    const char* status[] = {"", "", "MAF", "MAF", ""};
    for (const char* want : status) {
        ASSERT_TRUE(std::getline(after, line));
        EXPECT_EQ(trim(line.substr(21)), want) << line;
    }
}

// An animal's call rate in "Gen_call_rate" has two decimals; where those are the limit's own, the
// line adds the two in the decimals that tell them apart. 8 animals, 95 markers of codes 0, 1
// and 2 (none fails a marker check); animal 1 misses one marker (94/95 = 0.98947), animal 2 two
// (93/95 = 0.97895), against a limit of 0.99 (held as 0.99000000953674316).
TEST(QualitySequence, LowCallRateLinesShowTheDigitsThatDecide) {
    scoped_directory here(scratch_folder("gmatrix"));
    std::string snp, xref;
    for (int i = 1; i <= 8; ++i) {
        std::string codes;
        for (int j = 1; j <= 95; ++j) codes += static_cast<char>('0' + (i + j) % 3);
        if (i <= 2) codes[0] = '5';
        if (i == 2) codes[1] = '5';
        snp += "a" + std::to_string(i) + " " + codes + "\n";
        xref += std::to_string(i) + " a" + std::to_string(i) + "\n";
    }
    write_file("rate.snp", snp);
    write_file("rate.snp_XrefID", xref);
    auto g = road_state("rate.snp", genotype_kind::text, 8);
    g->opt.callrate = false;
    g->opt.callrateAnim = true;
    g->opt.callrateAnim_limit = static_cast<double>(0.99f);
    genotype_files files;
    const stop_result r = run_captured([&] { run_road(*g, 1, 2, files); });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    std::istringstream rates(read_file("Gen_call_rate"));
    std::string line;
    for (const char* tail : {" 0.99 (0.989 < 0.990)", " 0.98"}) {
        ASSERT_TRUE(std::getline(rates, line));
        EXPECT_TRUE(line.starts_with(" Genotyped Animal with low call rate REMOVED")) << line;
        EXPECT_TRUE(line.ends_with(tail)) << line;
        EXPECT_EQ(line.size(), 54 + std::string(tail).size()) << line;
    }
    EXPECT_FALSE(std::getline(rates, line)) << line;
    EXPECT_NE(
        r.output.find(" Quality Control - Removed Animals with Call rate < callrate ( 0.99): 2\n"),
        std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace quarnel::testing
