// Reports of the sparse core: the statistics report against gfortran-written goldens, the
// residual check and the off-diagonal count.
#include "sparsepack/tornix_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/listout.h"
#include "sparsepack/tornix_core.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Calls the report routines on tiny hand-made inputs and checks both the text they print and the
// status they return. A console_capture collects the output, which is compared with a stored file
// or with lines rebuilt through list_text. Status is passed in and out, so each test sets it
// before the call.
std::string golden(const std::string& name) {
    return read_file(std::string(QUARNEL_TEST_DATA) + "/" + name);
}

// The times are sums of powers of two and therefore exact in binary, so the printed digits do not
// depend on how the inputs were rounded.
tornix_record report_record(bool paths) {
    tornix_record r;
    r.set_int(slot_maxsub, 12);
    r.set_int(slot_maxlnz, 17);
    r.set_int(slot_max_needed, 321);
    r.set_int(slot_nza, 25);
    r.set_real(slot_numeric_calls, 3);
    r.set_real(slot_solve_calls, 5);
    r.set_real(slot_det_calls, 1);
    r.set_real(slot_inverse_calls, 1);
    r.set_real(slot_total_time, 1.5);
    r.set_real(slot_ordering_time, 0.25);
    r.set_real(slot_symbolic_time, 0.125);
    r.set_real(slot_numeric_time, 0.5);
    r.set_real(slot_solve_time, 0.0625);
    r.set_real(slot_inverse_time, 0.375);
    r.set_real(slot_path_time, 0.03125);
    // These seven values all differ, so exchanging two of the slots would change the printed text.
    if (paths) {
        r.set_real(slot_path_calls, 2);
        r.set_real(slot_path_max_rhs, 4);
        r.set_real(slot_path_max_length, 7);
        r.set_real(slot_path_sum_rhs, 5);
        r.set_real(slot_path_sum_wanted, 9);
        r.set_real(slot_path_sum_forward, 11);
        r.set_real(slot_path_sum_backward, 13);
    }
    return r;
}

TEST(TornixReport, StatisticsAreByteExact) {
    for (bool paths : {false, true}) {
        console_capture cap;
        TORNIX_STATISTICS(10, 500, 6, report_record(paths), 9);
        EXPECT_EQ(cap.text(),
                  golden(paths ? "tornix_statistics_paths.txt" : "tornix_statistics.txt"));
    }
}

TEST(TornixReport, ResidualCheckReadsTheUpperTriangle) {
    // A = [2 1; 1 3] stored as (1,1) (1,2) (2,2) plus a stray (2,1) that must count only for
    // row 2; x = (1, 1).
    const int32_t ia[3] = {1, 3, 5}, ja[4] = {1, 2, 2, 1};
    // Row 1 gives 2 + 1 = 3. Row 2 gives 3 + 0.5 from its own entries plus 1 mirrored from (1,2),
    // hence 4.5; mirroring the stray entry as well would make row 1 3.5.
    const double a[4] = {2, 1, 3, 0.5};
    const double x[2] = {1, 1};
    double w[2];
    {
        const double b[2] = {3, 4.5};
        console_capture cap;
        // Success leaves status as it was, so a caller has to initialise it.
        int32_t status = 7;
        CHECKB(2, ia, ja, a, x, b, tornix_tolerance, w, 6, status);
        EXPECT_EQ(status, 7);
        EXPECT_EQ(cap.text(), list_text(1, 3.0, 3.0) + "\n" + list_text(2, 4.5, 4.5) + "\n");
    }
    {
        // Row 2 is now off by 0.1, and the reported deviation is that divided by the two rows,
        // 0.05.
        const double b[2] = {3, 4.4};
        console_capture cap;
        int32_t status = 0;
        CHECKB(2, ia, ja, a, x, b, tornix_tolerance, w, 6, status);
        EXPECT_EQ(status, 1);
        const std::string tail = list_text("ERROR in CHECKB: not accurate solution") + "\n" +
                                 list_text("observed deviation = ", (4.5 - 4.4) / 2) + "\n" +
                                 list_text("maximum allowed    = ", tornix_tolerance) + "\n";
        // Stops the test first if the text is too short, since the unsigned subtraction below
        // would wrap and substr would throw.
        ASSERT_GE(cap.text().size(), tail.size());
        EXPECT_EQ(cap.text().substr(cap.text().size() - tail.size()), tail);
    }
}

TEST(TornixReport, EmptyRowsAreWarnedAndAddNothing) {
    // Equal row pointers make all three rows empty. The right-hand sides are not zero, so counting
    // these rows as residuals would set the status.
    const int32_t ia[4] = {1, 1, 1, 1};
    const int32_t ja[1] = {0};
    const double a[1] = {0}, x[3] = {1, 2, 3}, b[3] = {5, 6, 7};
    double w[3];
    console_capture cap;
    int32_t status = 0;
    CHECKB(3, ia, ja, a, x, b, tornix_tolerance, w, 6, status);
    EXPECT_EQ(status, 0);
    // Discards what CHECKB printed, leaving only the text of the count.
    cap.clear();
    EXPECT_EQ(COUNT_OFFDIAGONAL(3, ia, ja, 6), 0);
    EXPECT_EQ(cap.text(), list_text("WARNING! ", 3, " empty rows") + "\n");

    // Row 1 holds (1,1) and (1,2), row 2 holds (2,2): one off-diagonal entry and no empty row,
    // hence no warning.
    const int32_t ib[3] = {1, 3, 4}, jb[3] = {1, 2, 2};
    cap.clear();
    EXPECT_EQ(COUNT_OFFDIAGONAL(2, ib, jb, 6), 1);
    EXPECT_EQ(cap.text(), "");
}

}  // namespace
}  // namespace quarnel::testing
