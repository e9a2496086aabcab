// The memory report of the QC run record: each figure from the arrays present, no hash-table line
// before the ID hash exists, nothing in a dry run.
#include "qctool/driver/qc_memory_report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

TEST(QcMemoryReport, FiguresFromThePresentArrays) {
    qc_state s = qc_default_state();
    s.log_unit = -1;
    s.screen = 1;
    s.parent_table = Mat<int32_t>(2, 65536);  // 0.5 MB
    s.entry_index.resize(65536);              // 0.25 MB at 4 bytes an element
    s.marker_flags = Vec<int32_t>(65536);     // 0.25 MB
    s.allele_freq = Vec<double>(131072);      // 1 MB
    s.int8 = Mat<int8_t>(1024, 2048);         // 2 MB
    s.real64 = Mat<double>(256, 256);         // 0.5 MB
    auto r = run_captured([&] { qc_memory_report(s); });
    EXPECT_EQ(r.output,
              "\n   Memory usage:\n"
              "      integer variables        = 1.0 MB\n"
              "      real variables           = 1.0 MB\n"
              "      genotypes                = 2.5 MB\n"
              "      Total memory usage       = 4.5 MB\n");
    s.id_hash.table = Mat<int32_t>(8, 32768);  // 1 MB
    r = run_captured([&] { qc_memory_report(s); });
    EXPECT_NE(r.output.find("   Memory usage:\n      hash table               = 1.0 MB\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("      Total memory usage       = 5.5 MB\n"), std::string::npos);
    s.dry_run = true;
    EXPECT_EQ(run_captured([&] { qc_memory_report(s); }).output, "");
    reset_units();
}

}  // namespace
}  // namespace quarnel
