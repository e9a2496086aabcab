// Log-determinant and export of the factor, checked on hand-built factors.
#include "supernodal/driver/kelpo_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sparse/ija.h"
#include "supernodal/diagnostics/factor_element.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One root supernode of three columns laid out with P = 2 (panel layout, 12 values) holding
// the diagonal values d1, d2, d3 at places 1, 6 and 9; every other place holds 7.
void install_three_pivots(double d1, double d2, double d3, int64_t type) {
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    f.snode.allocate(2);
    f.snode(1) = 1, f.snode(2) = 4;
    f.sol2snode.allocate(3, 1);
    f.EXTLNZ.allocate(2);
    f.EXTLNZ(1) = 1, f.EXTLNZ(2) = 13;
    f.XBSUB.allocate(2, 1);
    f.ELNZ.allocate(12, 7.0);
    f.ELNZ(1) = d1, f.ELNZ(6) = d2, f.ELNZ(9) = d3;
    f.panel_size = 2;
    m.kelpo_int_params(IP_STATE) = STAT_NUMFAC;
    m.kelpo_int_params(IP_NEQ) = 3;
    m.kelpo_int_params(IP_NS) = 1;
    m.kelpo_int_params(IP_FACTOR_TYPE) = type;
    // The parameter slot may have changed since the layout was made; readers ignore it.
    m.kelpo_int_params(IP_PANEL_SIZE) = 256;
}

TEST(KelpoLogdet, PositivePivotsOnly) {
    double ld = -1;
    int32_t st = -1;
    install_three_pivots(4.0, 0.0, -2.0, type_LDL);
    kelpo_logdet(ld, st);
    EXPECT_EQ(st, 0);
    EXPECT_DOUBLE_EQ(ld, std::log(4.0));
    EXPECT_DOUBLE_EQ(std::exp(ld), 4.0);
    install_three_pivots(2.0, 3.0, std::nan(""), type_LL);
    kelpo_logdet(ld, st);
    EXPECT_DOUBLE_EQ(ld, 2.0 * (std::log(2.0) + std::log(3.0)));
}

TEST(KelpoLogdet, NeedsStateThirtyExactly) {
    for (int64_t state : {STAT_SYMFAC, STAT_SPINV}) {
        install_three_pivots(4.0, 1.0, 1.0, type_LDL);
        kelpo_module().kelpo_int_params(IP_STATE) = state;
        double ld = 123.0;
        int32_t st = -1;
        kelpo_logdet(ld, st);
        EXPECT_EQ(st, kelpo_status::invalid_step);
        EXPECT_EQ(ld, 123.0);
    }
}

struct exported {
    Vec<int32_t> ia{-5, -5, -5, -5, -5, -5};
    Vec<int32_t> ja = Vec<int32_t>(11, -5);
    Vec<double> a = Vec<double>(11, -5.0);
};

TEST(KelpoExport, TwoSupernodesWithAPanelSupernode) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = 64;  // set after the layout: not used
    exported e;
    kelpo_export_fact(e.ia, e.ja, e.a);
    // Column j of L as row j: diagonal, later columns of the supernode, then its rows below.
    EXPECT_EQ(e.ia.raw(), (std::vector<int32_t>{1, 4, 6, 9, 11, 12}));
    EXPECT_EQ(e.ja.raw(), (std::vector<int32_t>{1, 2, 5, 2, 5, 3, 4, 5, 4, 5, 5}));
    EXPECT_EQ(e.a.raw(), (std::vector<double>{11, 21, 51, 22, 52, 33, 43, 53, 44, 54, 55}));
    EXPECT_EQ(e.ia(6) - 1, kelpo_module().kelpo_int_params(IP_NL));
}

TEST(KelpoExport, PanelLayoutGivesTheSameAsTheColumnLayout) {
    // The same values with supernode 2 held column by column (3x3 block, P large).
    testing::install_two_supernode_factor(STAT_NUMFAC);
    exported panel;
    kelpo_export_fact(panel.ia, panel.ja, panel.a);
    sx2_factor& f = kelpo_module().factor;
    const double col[9] = {33, 43, 53, -9, 44, 54, -9, -9, 55};
    f.ELNZ.resize(15);
    for (int k = 0; k < 9; ++k) f.ELNZ(7 + k) = col[k];
    f.EXTLNZ(3) = 16;
    f.panel_size = 3;
    exported column;
    kelpo_export_fact(column.ia, column.ja, column.a);
    EXPECT_EQ(panel.ia, column.ia);
    EXPECT_EQ(panel.ja, column.ja);
    EXPECT_EQ(panel.a, column.a);
}

TEST(KelpoExport, RoutesByStateAndFlag) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    kelpo_module().factor.iszero(5) = flag_true;
    kelpo_module().factor.iszero(3) = 2;  // lowest bit clear: not flagged
    exported zeroed, plain, symbolic, ordered;
    kelpo_export_fact(zeroed.ia, zeroed.ja, zeroed.a);  // flag absent: zeroed
    const bool no = false, yes = true;
    kelpo_export_fact(plain.ia, plain.ja, plain.a, &no);
    EXPECT_EQ(zeroed.a.raw(), (std::vector<double>{11, 21, 0, 22, 0, 33, 43, 0, 44, 0, 0}));
    EXPECT_EQ(plain.a.raw(), (std::vector<double>{11, 21, 51, 22, 52, 33, 43, 53, 44, 54, 55}));
    EXPECT_EQ(zeroed.ja, plain.ja);

    kelpo_module().kelpo_int_params(IP_STATE) = 25;  // symbolic only: always the plain export
    kelpo_export_fact(symbolic.ia, symbolic.ja, symbolic.a, &yes);
    EXPECT_EQ(symbolic.a, plain.a);

    kelpo_module().kelpo_int_params(IP_STATE) = STAT_ORD;
    kelpo_export_fact(ordered.ia, ordered.ja, ordered.a);
    EXPECT_EQ(ordered.ia(1), -5);  // nothing written, not even ia(1)
}

TEST(KelpoExport, PendingDefaultsExportNothing) {
    reset_kelpo_module();
    exported e;
    kelpo_export_fact(e.ia, e.ja, e.a);
    EXPECT_EQ(e.ia(1), -5);
    EXPECT_FALSE(kelpo_module().kelpo_defaults_pending);
}

TEST(KelpoExport, EightBytePointers) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    Vec<int64_t> ia(6);
    Vec<int32_t> ja(11);
    Vec<double> a(11);
    kelpo_export_fact_ia8(ia, ja, a);
    EXPECT_EQ(ia.raw(), (std::vector<int64_t>{1, 4, 6, 9, 11, 12}));
    EXPECT_EQ(ja.raw(), (std::vector<int32_t>{1, 2, 5, 2, 5, 3, 4, 5, 4, 5, 5}));
}

TEST(KelpoExport, IntoCompressedRowsAgreesWithElementAccess) {
    // The caller sizes its matrix by the entries of L (slot 54); row j of the export is column
    // j of L, so its entry (j, i) is L(i, j).
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const kelpo_module_state& m = kelpo_module();
    sparse_ija L4;
    sparse_ija8 L8;
    L4.n = L8.n = 5;
    L4.nel = static_cast<int32_t>(m.kelpo_int_params(IP_NL));
    L8.nel = m.kelpo_int_params(IP_NL);
    L4.ia.assign(6, 0), L4.ja.assign(L4.nel, 0), L4.a.assign(L4.nel, 0.0);
    L8.ia.assign(6, 0), L8.ja.assign(L8.nel, 0), L8.a.assign(L8.nel, 0.0);
    kelpo_export_fact(L4.ia, L4.ja, L4.a);
    kelpo_export_fact_ia8(L8.ia, L8.ja, L8.a);
    for (int32_t j = 1; j <= 5; ++j) {
        for (int32_t i = j; i <= 5; ++i) {
            EXPECT_EQ(GET_ELEMENT_IJA(j, i, L4), kelpo_get_factor_element(i, j)) << i << "," << j;
            EXPECT_EQ(GET_ELEMENT_IJA8(j, i, L8), kelpo_get_factor_element(i, j)) << i << "," << j;
        }
    }
}

TEST(KelpoExport, FourBytePointersThatWouldWrapStop) {
    // A root of 65,536 columns holds 2^31 + 2^15 entries of L; only the structure is needed to
    // see that they do not fit.
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& m = kelpo_module();
    const int32_t n = 65536;
    m.factor.snode.allocate(2);
    m.factor.snode(1) = 1, m.factor.snode(2) = n + 1;
    m.factor.sol2snode.allocate(n, 1);
    m.factor.XBSUB.allocate(2, 1);
    m.kelpo_int_params(IP_STATE) = STAT_SYMFAC;
    m.kelpo_int_params(IP_NEQ) = n;
    Vec<int32_t> ia(n + 1, -5), ja;
    Vec<double> a;
    const testing::stop_result r = testing::run_captured([&] { kelpo_export_fact(ia, ja, a); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("kelpo_export_fact_ia8"), std::string::npos) << r.output;
    EXPECT_EQ(ia(1), -5);
    EXPECT_EQ(sx2_factor_entries(n, m.factor.XBSUB, m.factor.sol2snode, m.factor.snode),
              int64_t{n} * (n + 1) / 2);
}

}  // namespace
}  // namespace quarnel
