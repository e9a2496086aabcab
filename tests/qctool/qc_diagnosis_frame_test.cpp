// Diagnosis advice and halts, and the run frame's date text, log and finalisation.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/stop_signals.h"
#include "base/units.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_run_frame.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(QcDiagnosis, AdviceAndHalts) {
    qc_state s = qc_default_state();
    s.log_unit = -1;
    s.clean_map_file = fit("m_clean", qc_name_length);
    struct Case {
        std::string key;
        int32_t code;
        bool warning;
        std::string first_advice;  // empty: no advice line
        bool halts;
    };
    const std::string open_failure = "  The file cannot be opened. Wrong file name or broken.";
    const std::string report = "  Something wrong. Please report the issue to the developers.";
    const std::string format =
        "  Wrong file format. The VELDRA programs accept the following text format";
    const std::vector<Case> cases = {
        {"qc_genomic_read_maf", -1, false, open_failure, true},
        // The line the reader stopped at is named before the standing text (here no MAF file
        // is named, so none is read back).
        {"qc_genomic_read_maf", 3, false,
         "  MAF file \"\" has 0 lines for the 0 markers of the marker file.", true},
        {"qc_genomic_read_text_markers", -255, false,
         "  Memory allocation error - no memory available.", true},
        {"qc_genomic_read", -255, false, report, true},
        {"qc_additional_file_checks", 9, false, report, true},
        {"qc_additional_file_checks", 13, false, open_failure, true},
        {"qc_read_quality_status", 6, false, "The QC file is broken. Invalid format. Status=6",
         true},
        {"qc_write_clean_files", -7, false, "The map clean file \"m_clean\" cannot be opened.",
         true},
        {"qc_pedigree_check_missing", 3, false, "", false},
        {"qc_pedigree_check_siredam", 2, true,
         "  Some parents appear in the both sire and dam field.", false},
        {"qc_genomic_check_sex_chromosome  ", 1, true,
         "Specified sex-chromosome numbers are not included in the map file.", false},
        // The gzip whole-file check has the plain one's advice.
        {"qc_genomic_parse_gzip_text_all", 3, false, format, true},
        {"qc_genomic_parse_gzip_text_all", -3, false,
         "  File is empty or it does not have genotypes.", true},
        {"qc_genomic_parse_text_all", 17, false, report, true},
        // A gzip file that zlib cannot read to its end, found by the first-line check or the
        // line count.
        {"qc_genomic_parse_gzip_text_quick", 16, false,
         "  The gzip file is damaged or cut short: zlib cannot read it to its end.", true},
        {"qc_count_gzip_line", 16, false,
         "  The gzip file is damaged or cut short: zlib cannot read it to its end.", true},
        {"unknown_key", -255, false, "  Memory allocation error - no memory available.", true},
    };
    for (const Case& c : cases) {
        const testing::stop_result r =
            testing::run_captured([&] { qc_diagnosis(s, c.key, c.code, c.warning); });
        std::string expected = "\n>>> Diagnosis\n";
        if (!c.first_advice.empty()) expected += c.first_advice + "\n";
        EXPECT_EQ(r.output.rfind(expected, 0), 0u) << c.key << " " << c.code << "\n" << r.output;
        EXPECT_EQ(r.stopped, c.halts) << c.key;
        if (c.halts) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output.substr(r.output.size() - 18), "\nProgram halted.\n\n");
        }
    }
    EXPECT_EQ(qc_diagnosis_advice(s, "qc_genomic_parse_text_quick", 1).size(), 38u);
    EXPECT_EQ(qc_diagnosis_advice(s, "qc_genomic_check_map", -2).size(), 11u);
    EXPECT_EQ(qc_diagnosis_advice(s, "qc_genomic_check_map", -2)[3], std::string(71, ' '));
    // Code 0 says nothing; a warning halts with --halt-on-warning.
    EXPECT_EQ(testing::run_captured([&] { qc_diagnosis(s, "qc_count_line", 0); }).output, "");
    s.halt_on_warning = true;
    EXPECT_TRUE(testing::run_captured([&] {
                    qc_diagnosis(s, "qc_pedigree_check_siredam", 1, true);
                }).stopped);
    s.diagnosis = false;
    EXPECT_FALSE(testing::run_captured([&] { qc_diagnosis(s, "qc_count_line", -1); }).stopped);
}

TEST(QcRunFrame, DateText) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 4;
    t.tm_sec = 7;
    EXPECT_EQ(qc_date_text(t), "Mar 5, 2026 09:04:07");
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    EXPECT_EQ(qc_date_text(t), "Dec 31, 2026 23:04:07");
}

TEST(QcRunFrame, LogWithScriptEchoAndQuietForms) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    reset_units();
    testing::write_file("run.sc", "--crm 0.8   \n--pedfile p\n");
    set_command_line({"--script", "run.sc", "--save-log", "my.log"});
    qc_state s = qc_default_state();
    s.log_file = fit("my.log", qc_name_length);
    testing::stop_result r = testing::run_captured([&] {
        qc_log_start(s, "9.9");
        qc_echo_options(s);
        qc_finalize(s);
        qc_log_end(s);
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output.rfind("\nStart saving logs to a file = \"my.log\" on ", 0), 0u);
    EXPECT_NE(r.output.find("\nFinalizing the program.\nDone.\n\nEnd logs on "), std::string::npos);
    EXPECT_EQ(r.output.find("Command line"), std::string::npos);  // the echo goes to the log only
    const std::string log = testing::read_file("my.log");
    EXPECT_EQ(log.rfind("BRONDIX version 9.9\n\nStart saving logs", 0), 0u);
    EXPECT_NE(log.find("\nCommand line option:\n --script run.sc --save-log my.log\n"
                       "\nOptions in script file: run.sc\n  --crm 0.8\n  --pedfile p\n"
                       "The above options may be overwritten by the command-line options.\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(unit_connected(9));

    // No log: nothing from the log routines; a dry run keeps its arrays.
    s = qc_default_state();
    s.log_unit = -1;
    s.dry_run = true;
    s.marker_flags.assign(2, 0);
    r = testing::run_captured([&] {
        qc_log_start(s, "9.9");
        qc_echo_options(s);
        qc_finalize(s);
        qc_log_end(s);
    });
    EXPECT_EQ(r.output, "\nFinalizing the program.\n  (Dry run) Done.\n");
    EXPECT_EQ(s.marker_flags.size(), 2);
    reset_units();
}

// Rows: how a run stops (a stop signal, a thread that cannot start, a stop of the run) and
// whether it stops before the log's copy of the options or after it. The log has the warnings
// that the console had about the option words once, in their order, before the stop's own line:
// right after the start line where the copy is not written yet, else below the copy.
TEST(QcRunFrame, OptionWarningsReachTheLogOfARunStoppedBeforeItsCopyOfTheOptions) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    const std::vector<std::string> warned = {
        "WARNING: --maxround : unknown option; ignored with its value 5.",
        "WARNING: stray : no option before it; ignored."};
    const std::string owed = "\n" + warned[0] + "\n" + warned[1] + "\n";
    const struct {
        const char* how;
        std::function<void(qc_state&)> stop;
        const char* own_line;  // in the stop's own line
    } stops[] = {
        {"a stop signal", [](qc_state&) { run_stop_cleanup(SIGTERM); }, "SIGTERM"},
        {"a thread that cannot start", [](qc_state&) { qc_log_exit("no thread"); }, "no thread"},
        {"a stop", [](qc_state& s) { qc_log_stop(s, "9.9", 1); }, "Stopped with exit status 1"},
    };
    for (const auto& row : stops) {
        for (const bool copied : {false, true}) {
            SCOPED_TRACE(std::string(row.how) + (copied ? ", after" : ", before") +
                         " the copy of the options");
            reset_units();
            set_command_line({"stray", "--maxround", "5", "--save-log", "my.log"});
            qc_state s = qc_default_state();
            s.log_file = fit("my.log", qc_name_length);
            s.option_warnings = warned;
            testing::run_captured([&] {
                qc_log_start(s, "9.9");
                if (copied) qc_echo_options(s);
                row.stop(s);
            });
            reset_units();
            const std::string log = testing::read_file("my.log");
            const std::size_t at = log.find(owed);
            if (at == std::string::npos) {
                ADD_FAILURE() << "no warnings in the log:\n" << log;
                continue;
            }
            EXPECT_EQ(log.find(owed, at + 1), std::string::npos) << log;
            const std::size_t copy = log.find("\nCommand line option:\n");
            if (copied) {
                EXPECT_LT(copy, at) << log;
            } else {
                EXPECT_EQ(log.find('\n', log.find("\nStart saving logs to a file") + 1), at - 1)
                    << log;
            }
            const std::size_t next = at + owed.size();
            EXPECT_NE(log.substr(next, log.find('\n', next) - next).find(row.own_line),
                      std::string::npos)
                << log;
        }
    }
    set_stop_line_preface(nullptr);
}

}  // namespace
}  // namespace quarnel
