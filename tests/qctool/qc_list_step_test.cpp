// The user-list step: its dry-run lines and the stops it makes itself (a chromosome list
// without a map).
#include "qctool/driver/qc_list_step.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(QcListStep, DryRunLinesFollowTheGivenLists) {
    qc_state s = qc_default_state();
    s.log_unit = -1;
    s.dry_run = true;
    // Nothing without a marker file, even with lists.
    s.exclude_marker_list = true;
    // The lambda captures s by reference and the same state serves both calls, so
    // exclude_marker_list, set above, still holds in the second call and yields its first dry-run
    // line.
    EXPECT_EQ(testing::run_captured([&] { qc_additional_file_checks(s); }).output, "");
    s.have_markers = true;
    // Only the count is set and skip_chr stays unfilled: the dry-run text names no chromosome
    // numbers.
    s.n_skip_chr = 1;
    s.skip_animal_list = true;
    s.have_xrefid = true;
    // The missing map is only reported here; the animal-list lines after the ERROR line show that
    // a dry run carries on where a real run halts.
    EXPECT_EQ(testing::run_captured([&] { qc_additional_file_checks(s); }).output,
              "\nAdditional file checks:\n"
              "  (Dry run) Read a file for markers to be excluded from the quality control.\n"
              "            The list has at least 1 column with integer numbers corresponding to "
              "the positions of markers.\n"
              "  (Dry run) Determine the markers on specific chromosomes to be skipped in the "
              "quality control.\n"
              "            ERROR: The map file is not supplied so the program will fail.\n"
              "  (Dry run) Read a file for animals to be skipped in the quality control.\n"
              "            The list should be the same format to the XrefID file.\n");
    EXPECT_EQ(s.marker_skipped.size(), 0);  // a dry run makes no flags
}

TEST(QcListStep, ChromosomeListWithoutMapHalts) {
    qc_state s = qc_default_state();
    s.log_unit = -1;
    s.have_markers = true;
    s.n_markers = 4;
    // The count is held apart from the list, so 2 has to match the entries 7 and 9.
    s.n_skip_chr = 2;
    s.skip_chr = Vec<int32_t>{7, 9};
    const testing::stop_result r = testing::run_captured([&] { qc_additional_file_checks(s); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    // The list is echoed before the halt, with a blank ahead of each number, hence " 7 9".
    EXPECT_EQ(r.output,
              "\nAdditional file checks:\n"
              "   Chromosomes for skipping QC = \" 7 9\"\n"
              "\n>>> Diagnosis\n"
              "Map file not supplied.\n"
              "The map file is required to exclude markers on specific chromosomes.\n"
              "\nProgram halted.\n\n");
    // One flag per marker, 4 here, already exists when the step stops.
    EXPECT_EQ(s.marker_skipped.size(), 4);
}

}  // namespace
}  // namespace quarnel
