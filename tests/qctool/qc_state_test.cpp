// The QC run record: defaults (thresholds through single precision), release and preparation.
#include "qctool/driver/qc_state.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(QcState, DefaultRecord) {
    const qc_state& d = qc_default_state();
    // Every check on except hwe and h2gc; removal on; log and status file, no clean files.
    EXPECT_TRUE(d.qc_crm && d.qc_maf && d.qc_mono && d.qc_cra && d.qc_par);
    EXPECT_FALSE(d.qc_hwe || d.qc_h2gc);
    EXPECT_TRUE(d.remove_markers && d.remove_animals && d.save_status);
    EXPECT_FALSE(d.save_clean);
    EXPECT_EQ(trim(d.log_file), "brondix.log");
    EXPECT_EQ(trim(d.status_file), "brondix.status");
    EXPECT_EQ(trim(d.status_file_read), "");
    EXPECT_EQ(d.log_unit, 9);
    EXPECT_EQ(d.id_hash.nentry, -1);
    EXPECT_EQ(d.id_hash.datalen, 4);
    // Thresholds are the single-precision defaults widened.
    EXPECT_EQ(d.crm_threshold, 0.8999999761581421);
    // EXPECT_EQ compares doubles exactly, so 0.05 stored directly as a double would fail here:
    // 0.05f widened is 0.05000000074505806.
    EXPECT_EQ(d.maf_threshold, 0.05000000074505806);
    // The exception among the thresholds: a plain double 0.15, since 0.15f widened would be about
    // 0.150000006.
    EXPECT_EQ(d.hwe_threshold, 0.15);
    EXPECT_EQ(d.hwep_threshold, 9.999999717180685e-10);
    EXPECT_EQ(d.animal_error_threshold, 0.009999999776482582);
    EXPECT_EQ(d.marker_error_threshold, 0.10000000149011612);
    EXPECT_EQ(d.h2gc_bounds[0], 0.9800000190734863);
    EXPECT_EQ(d.identity_threshold, 0.9900000095367432);
    // No marker check counts as applied in a fresh record; qc_state_prepare turns on entry 0.
    for (bool b : d.marker_check_applied) EXPECT_FALSE(b);
}

TEST(QcState, FreeKeepsAnimalAndListFlagsPrepareSetsUnitAndCodeZero) {
    reset_units();
    qc_state s = qc_default_state();
    // Each container starts non-empty, so a size of 0 after qc_free_state proves a release and an
    // unchanged size proves it was kept.
    s.marker_flags.assign(3, 1);
    s.unqualified_animals.assign(2, 1);
    s.marker_excluded.assign(3, 1);
    s.pack32.resize(2, 2);
    s.entry_index.assign(4, 1);
    qc_free_state(s);
    EXPECT_EQ(s.marker_flags.size(), 0);
    EXPECT_EQ(s.pack32.size(), 0);
    EXPECT_TRUE(s.entry_index.empty());
    // These two lists must outlive the release with their lengths intact, unlike marker_flags,
    // pack32 and entry_index.
    EXPECT_EQ(s.unqualified_animals.size(), 2);
    EXPECT_EQ(s.marker_excluded.size(), 3);

    // Holding unit 10 open makes the choice of log unit visible: preparation must give 11, neither
    // the default 9 nor the occupied 10.
    open_unit(10, testing::scratch_folder("qctool") + "/held.txt");
    qc_state p = qc_default_state();
    qc_state_prepare(p);
    EXPECT_EQ(p.log_unit, 11);
    // Only code 0 is marked as applied at this point; entry 1 stays false.
    EXPECT_TRUE(p.marker_check_applied[0] && p.animal_check_applied[0]);
    EXPECT_FALSE(p.marker_check_applied[1]);
    EXPECT_EQ(p.log_file, qc_default_state().log_file);
    reset_units();
}

}  // namespace
}  // namespace quarnel
