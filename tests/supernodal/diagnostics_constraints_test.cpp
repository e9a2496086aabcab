// Constrained equations: rows and columns zeroed with the chosen diagonal, right-hand side,
// the solver's flags in factor order, and the refusal of a matrix larger than the factor's.
#include <gtest/gtest.h>

#include "supernodal/diagnostics/constraints.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor_fixtures.h"

namespace quarnel {
namespace {

// Upper triangle of a 4 x 4 matrix: (1,1) (1,3) (2,2) (2,3) (3,3) (3,4) (4,4), values 1..7.
struct upper4 {
    Vec<int32_t> ia, ja;
    Vec<double> a;
    upper4() : ia(5), ja(7), a(7) {
        const int32_t p[5] = {1, 3, 5, 7, 8}, c[7] = {1, 3, 2, 3, 3, 4, 4};
        for (int k = 1; k <= 5; ++k) ia(k) = p[k - 1];
        for (int k = 1; k <= 7; ++k) ja(k) = c[k - 1], a(k) = k;
    }
};

TEST(Constraints, FlaggedRowsAndColumns) {
    reset_kelpo_module();  // no solver yet: the matrix changes, the solver does not
    upper4 m;
    Vec<double> rhs(4, 1.0);
    Vec<int32_t> flags(4, 0);
    int32_t status = -1;
    kelpo_apply_constraints(4, m.ia, m.ja, m.a, flags, 9.0, status, &rhs);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m.a, upper4().a);
    EXPECT_EQ(rhs, Vec<double>(4, 1.0));

    flags(3) = -1;
    kelpo_apply_constraints(4, m.ia, m.ja, m.a, flags, 9.0, status, &rhs);
    const double expected[7] = {1, 0, 3, 0, 9, 0, 7};
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(m.a(k), expected[k - 1]) << k;
    EXPECT_EQ(rhs(3), 0.0);
    EXPECT_EQ(rhs(2), 1.0);
    EXPECT_FALSE(kelpo_module().factor.iszero.allocated());
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_CONSTRAINTS), 0);

    // The 8-byte twin; only bit 0 of a flag counts.
    upper4 m8;
    Vec<int64_t> ia8(5);
    for (int k = 1; k <= 5; ++k) ia8(k) = m8.ia(k);
    flags(3) = 2;
    flags(1) = 1;
    kelpo_apply_constraints_ia8(4, ia8, m8.ja, m8.a, flags, 5.0, status);
    const double expected8[7] = {5, 0, 3, 4, 5, 6, 7};
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(m8.a(k), expected8[k - 1]) << k;
}

TEST(Constraints, SolverFlagsInFactorOrder) {
    testing::install_two_supernode_factor(STAT_SYMFAC);  // iperm(i) = 6 - i
    Vec<int32_t> ia(6), ja(5);
    Vec<double> a(5, 2.0);
    for (int k = 1; k <= 6; ++k) ia(k) = k;
    for (int k = 1; k <= 5; ++k) ja(k) = k;
    Vec<int32_t> flags(5, 0);
    flags(2) = -1;
    int32_t status = -1;
    kelpo_apply_constraints(5, ia, ja, a, flags, 1.0, status);
    EXPECT_EQ(status, 0);
    const sx2_factor& f = kelpo_module().factor;
    for (int e = 1; e <= 5; ++e) EXPECT_EQ(f.iszero(e), e == 4 ? -1 : 0) << e;
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_CONSTRAINTS), 1);

    // A larger matrix than the factor's: changed, the solver's flags untouched, status 4.
    testing::install_two_supernode_factor(STAT_SYMFAC);
    Vec<int32_t> ia6(7), ja6(6), flags6(6, 0);
    Vec<double> a6(6, 2.0);
    for (int k = 1; k <= 7; ++k) ia6(k) = k;
    for (int k = 1; k <= 6; ++k) ja6(k) = k;
    flags6(6) = -1;
    kelpo_apply_constraints(6, ia6, ja6, a6, flags6, 1.0, status);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    EXPECT_EQ(a6(6), 1.0);
    EXPECT_EQ(a6(5), 2.0);
    EXPECT_EQ(kelpo_module().factor.iszero, Vec<int32_t>(5, 0));
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_CONSTRAINTS), 0);
}

}  // namespace
}  // namespace quarnel
