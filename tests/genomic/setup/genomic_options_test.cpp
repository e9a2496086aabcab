// The genotype-input options of the stand-in reader and the stop of the genomic set-up.
#include "genomic/setup/genomic_options.h"

#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "main/options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Feeds option lines to the genomic option reader through a parameter file and checks what it
// leaves in genomic_setup, what it prints and whether it stops. The helper puts the lines after a
// DATAFILE line, opens the file on parameter_unit and clears genomic_setup before the read, so
// nothing carries over from an earlier test. It does not clear genomic_setup afterwards: the tests
// look at it there, and setup_genomic later works from the same state.
testing::stop_result read_options(const std::string& options) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = testing::scratch_folder(std::string("genomic_") + t->name());
    testing::write_file(dir + "/m.par", "DATAFILE\n" + options);
    reset_units();
    open_unit(parameter_unit, dir + "/m.par");
    reset_genomic_setup();
    testing::stop_result r = testing::run_captured([] { read_genomic_options(); });
    reset_units();
    return r;
}

TEST(GenomicOptions, NoGenotypesKeepsDefaults) {
    // SNP_file without a file name does not count as genotype input, and H_method stays 0 although
    // the lines ask for 5.
    const testing::stop_result r = read_options("OPTION SNP_file\nOPTION H_method 5\n");
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "\n");
    EXPECT_EQ(genomic_setup.H_method, 0);
    EXPECT_FALSE(genomic_setup.use_kelpo);
    EXPECT_TRUE(genomic_setup.genotype_option.empty());
}

TEST(GenomicOptions, TwoInputsStop) {
    const testing::stop_result r =
        read_options("OPTION SNP_file snp.txt\nOPTION PLINK_bfile geno\n");
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " Exclusively specify either SNP_file, PLINK_file, or PLINK_bfile.\n");
}

TEST(GenomicOptions, GenotypesStopAtTheSetUp) {
    const testing::stop_result r = read_options("OPTION PLINK_file geno\n");
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(genomic_setup.H_method, 3);
    EXPECT_EQ(genomic_setup.genotype_option, "PLINK_file");
    // This call needs the genotype option recorded by the read above, since its message repeats
    // the option with its argument.
    const testing::stop_result s = testing::run_captured([] { setup_genomic(2, 52); });
    EXPECT_TRUE(s.stopped);
    EXPECT_NE(s.output.find("not available in this build"), std::string::npos);
    EXPECT_NE(s.output.find("OPTION PLINK_file geno"), std::string::npos) << s.output;
    reset_genomic_setup();
}

TEST(GenomicOptions, VersionReportIsEmpty) {
    const testing::stop_result r = testing::run_captured([] { SHOW_GENOMIC_VERSION(); });
    EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace quarnel
