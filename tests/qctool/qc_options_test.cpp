// Reading the QC tool's options into the record: stored values, the order rules, script files,
// and the names the option checks derive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/units.h"
#include "base/cmdarg.h"
#include "qctool/driver/qc_cmdarg.h"
#include "qctool/driver/qc_run_frame.h"
#include "qctool/driver/qc_thread_start.h"
#include "qctool/driver/qc_usage.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

qc_state read_line(const std::vector<std::string>& args, std::string* shown = nullptr) {
    reset_units();
    set_command_line(args);
    qc_state s = qc_default_state();
    console_capture cap;
    int32_t found = 0;
    QC_GET_CMDARG_KERNEL(s, qc_get_cmdarg_values, found);
    if (shown) *shown = cap.text();
    return s;
}

TEST(QcOptions, ValuesReachTheRecordAsSpecified) {
    std::string shown;
    qc_state s = read_line({"--crm", "0.95", "--qc", "crm,maf"}, &shown);
    EXPECT_EQ(s.crm_threshold, 0.949999988079071);  // single precision widened
    EXPECT_TRUE(s.qc_crm && s.qc_maf);
    EXPECT_FALSE(s.qc_mono || s.qc_hwe || s.qc_cra || s.qc_par || s.qc_h2gc);
    // Echo lines in processing order (--qc before --crm), list options with every value.
    EXPECT_EQ(shown, "    --qc crm,maf\n    --crm 0.95\n");

    s = read_line({"--qc", "h2gc"});
    EXPECT_TRUE(s.qc_h2gc);
    EXPECT_FALSE(s.qc_crm || s.qc_par);
    s = read_line({"--qc", "all"});
    EXPECT_TRUE(s.qc_crm && s.qc_maf && s.qc_mono && s.qc_hwe && s.qc_cra);
    EXPECT_FALSE(s.qc_par || s.qc_h2gc);
    s = read_line({"--qc", "drumelk", "h2gc"});
    EXPECT_TRUE(s.qc_crm && s.qc_cra && s.qc_maf && s.qc_mono && s.qc_h2gc);
    EXPECT_FALSE(s.qc_hwe || s.qc_par);
    // --no- forms are processed after their positive forms, whatever the order on the line.
    s = read_line({"--no-qc", "--qc", "crm", "--no-trio", "--trio"});
    EXPECT_FALSE(s.qc_crm || s.qc_maf || s.qc_mono || s.qc_cra || s.qc_par);
    EXPECT_FALSE(s.trio);
    s = read_line({"--snpfile-header", "2.7", "--num-threads", "1024", "--gzip-level", "-1",
                   "--threshold-identity", "0", "--ped-depth", "all"});
    EXPECT_EQ(s.header_lines, 2);
    EXPECT_EQ(s.n_threads, 1024);  // the ceiling itself
    EXPECT_EQ(s.gzip_level, -1);
    EXPECT_EQ(s.identity_threshold, 0.0);
    EXPECT_EQ(s.pedigree_depth, 2147483647);
    s = read_line({"--cleanup-marker-flags", "1,all", "--cleanup-animal-flags", "all"});
    for (int k = 0; k < 10; ++k) EXPECT_EQ(s.cleanup_marker[static_cast<std::size_t>(k)], k == 0);
    for (bool b : s.cleanup_animal) EXPECT_FALSE(b);
    s = read_line({"--bound-h2gc", "0.5"});
    EXPECT_EQ(s.h2gc_bounds[0], static_cast<double>(0.5f));
    EXPECT_EQ(s.h2gc_bounds[1], 0.0);
    s = read_line({"--bound-h2gc", "0.3,0.4", "0.7"});  // a third item is checked, not stored
    EXPECT_EQ(s.h2gc_bounds[1], static_cast<double>(0.4f));
    s = read_line({"--sex-chr", "30,31", "32", "--ped-position", "2", "3", "1", "9"});
    ASSERT_EQ(s.n_sex_chr, 3);
    EXPECT_EQ(s.sex_chr(3), 32);
    EXPECT_EQ(s.pedigree_positions, (std::array<int32_t, 3>{2, 3, 1}));
    s = read_line({"--upg", "zero+negative", "--marker-storage", "int", "--dry-run"});
    EXPECT_EQ(s.unknown_parent_word, "zero+negat");
    EXPECT_EQ(trim(s.storage), "int8");
    EXPECT_TRUE(s.dry_run);
    EXPECT_EQ(s.log_unit, -1);
    s = read_line({"--num-threads", "max"});
    EXPECT_GE(s.n_threads, 1);
}

TEST(QcOptions, SpellingsFirstOccurrenceAndSeparateStatusFiles) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    for (const char* f : {"a.txt", "b.txt", "old.status"}) testing::write_file(f, "x\n");
    std::string shown;
    // --marker wins over --snpfile; an option given twice takes its first values.
    qc_state s = read_line(
        {"--snpfile", "b.txt", "--marker", "a.txt", "--crm", "0.5", "--crm", "0.6"}, &shown);
    EXPECT_EQ(trim(s.marker_file), "a.txt");
    EXPECT_EQ(s.crm_threshold, static_cast<double>(0.5f));
    EXPECT_EQ(shown, "    --marker a.txt\n    --crm 0.5\n");
    // The status file read and the one written keep their own names.
    s = read_line({"--statfile", "old.status", "--save-status", "new.status"});
    EXPECT_TRUE(s.read_status && s.save_status);
    EXPECT_EQ(trim(s.status_file_read), "old.status");
    EXPECT_EQ(trim(s.status_file), "new.status");
    s = read_line({"--no-save-status", "--no-save-log"});
    EXPECT_FALSE(s.save_status);
    EXPECT_EQ(trim(s.status_file), "");
    EXPECT_EQ(s.log_unit, -1);
}

TEST(QcOptions, ScriptFileThenCommandLine) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("p", "A 0 0\n");
    // An option's line carries every later field as a value: --maf is a value of --crm here,
    // which --crm does not read, and a name over 32 characters is never matched; both are
    // named in a warning once the options are read.
    testing::write_file("run.sc",
                        "  --crm 0.8 --maf 0.01\n\n--pedfile p\n--crm 0.7\n"
                        "--number_parent_progeny_evaluations 5\n--help\n");
    reset_units();
    set_command_line({"--script", "run.sc", "--cra", "0.8"});
    cmdarg_registry.reset();
    qc_register_options();
    qc_state s = qc_default_state();
    const testing::stop_result r = testing::run_captured([&] { qc_read_cmdarg(s); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output,
              "Options from the script file: run.sc\n"
              "    --pedfile p\n"
              "    --crm 0.8\n"
              "The above options may be overwritten by the command-line options.\n"
              "Options from the command-line:\n"
              "    --cra 0.8\n"
              "WARNING: script file run.sc, line 1: --maf : an option on the line of --crm; "
              "ignored. Each option stands on a line of its own.\n"
              "WARNING: script file run.sc, line 5: --number_parent_progeny_evaluations : an "
              "option read on the command line only (a script field holds 32 characters); "
              "ignored.\n");
    EXPECT_EQ(s.crm_threshold, static_cast<double>(0.8f));
    EXPECT_EQ(s.maf_threshold, qc_default_state().maf_threshold);
    EXPECT_EQ(s.min_comparisons, 100);  // names over 32 characters never match in a script
    EXPECT_TRUE(s.have_pedigree);
    EXPECT_EQ(s.cra_threshold, static_cast<double>(0.8f));

    set_command_line({"--pedfile", "p", "--script", "run.sc", "--crm", "0.9"});
    s = qc_default_state();
    testing::run_captured([&] { qc_read_cmdarg(s); });
    EXPECT_EQ(s.crm_threshold, static_cast<double>(0.9f));  // the command line overrides
    set_command_line({});
    s = qc_default_state();
    EXPECT_EQ(testing::run_captured([&] { qc_read_cmdarg(s); }).output,
              "Options from the command-line:\n    No options specified.\n");
    reset_units();
}

TEST(QcOptionChecks, DerivedCleanNames) {
    struct Case {
        std::string marker, clean, removed;
    };
    const std::vector<Case> cases = {
        {"geno.txt.gz", "geno.txt_clean.gz", "geno.txt.gz_SNPs_removed"},
        {"geno.txt", "geno.txt_clean", "geno.txt_SNPs_removed"},
        {".gz", ".gz_clean", ".gz_SNPs_removed"},
    };
    for (const Case& c : cases) {
        qc_state s = qc_default_state();
        s.have_markers = s.have_map = true;
        s.marker_file = fit(c.marker, qc_name_length);
        s.map_file = fit("chr.map", qc_name_length);
        s.save_clean = true;
        qc_check_options(s);
        EXPECT_EQ(trim(s.clean_marker_file), c.clean);
        EXPECT_EQ(trim(s.removed_markers_file), c.removed);
        EXPECT_EQ(trim(s.removed_animals_file), c.marker + "_Animals_removed");
        EXPECT_EQ(trim(s.clean_map_file), "chr.map_clean");
        EXPECT_EQ(trim(s.clean_xrefid_file), "");
    }
    qc_state s = qc_default_state();
    s.have_markers = true;
    s.marker_file = fit("g", qc_name_length);
    qc_check_options(s);  // without --save-clean nothing is derived
    EXPECT_EQ(trim(s.clean_marker_file), "");
    EXPECT_EQ(trim(s.removed_markers_file), "");
    s.read_status = true;
    EXPECT_EQ(testing::run_captured([&] { qc_check_options(s); }).output,
              "NOTE: The option --qcfile is specified. All quality-control will be skipped.\n"
              "      Just read the QC file and write clean files.\n");
    // --skip-chr needs no map here.
    s = qc_default_state();
    s.have_pedigree = true;
    s.n_skip_chr = 1;
    EXPECT_FALSE(testing::run_captured([&] { qc_check_options(s); }).stopped);
}

// The thread count read before the program starts, which the BLAS library starts with: as the
// option reading takes it (first occurrence, command line over script), -1 for the words that
// ask the OpenMP runtime, 1 for the default and for values the reading refuses.
TEST(QcOptions, ThreadCountBeforeTheStart) {
    testing::scoped_directory here(testing::scratch_folder("qctool"));
    testing::write_file("three.sc", "--crm 0.9\n  --num-threads   3 7\n--num-threads 5\n");
    testing::write_file("none.sc", "--crm 0.9\n---num-threads 3\n");
    struct Case {
        std::vector<std::string> args;
        long threads;
    };
    const std::vector<Case> cases = {
        {{}, 1},
        {{"--pedfile", "p", "--num-threads", "4", "--num-threads", "6"}, 4},
        {{"--num-threads", "1024"}, 1024},
        {{"--num-threads", "all"}, -1},
        {{"--num-threads", "maximum"}, -1},
        {{"--num-threads", "0"}, -1},
        {{"--num-threads", "1025"}, 1},
        {{"--num-threads", "two"}, 1},
        {{"--num-threads", "--crm", "0.9"}, 1},
        {{"--script", "three.sc"}, 3},
        {{"--script", "three.sc", "--num-threads", "2"}, 2},
        {{"--script", "none.sc"}, 1},
        {{"--script", "missing.sc"}, 1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        std::vector<std::string> words = {"brondix"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        EXPECT_EQ(qc_start_threads(static_cast<int>(words.size()), argv.data()), c.threads)
            << shown;
    }
}

}  // namespace
}  // namespace quarnel
