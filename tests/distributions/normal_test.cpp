// Normal distribution functions against erfc from the C library and known quantiles.
#include "distributions/normal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Using erfc of -z keeps full relative precision for negative z, where the result is tiny: at z =
// -37 it is about 6e-300, which 0.5 * (1 + erf) would round to 0.
double phi_ref(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

class Normal : public ::testing::Test {
  protected:
    // NORMALCDF keeps a mean from one call to the next, so without the reset a test could inherit
    // the mean set by another and depend on the order of execution.
    void SetUp() override { reset_normal_module(); }
};

TEST_F(Normal, CdfAgreesWithErfcAcrossAllRanges) {
    // The step of 0.0137 gives some 3300 points that rarely fall on round numbers. Its accumulated
    // rounding does no harm, because the reference is evaluated at the same z.
    for (double z = -37.0; z <= 8.5; z += 0.0137) {
        double p = 0, q = 0;
        cumulative_normal(z, p, q);
        const double ref = phi_ref(z);
        // The upper tail has its own reference: at z = 8.5 it is about 1e-17, and 1 - ref would be
        // 0.
        const double refq = phi_ref(-z);
        // The rounding of z itself moves exp(-z^2/2) by about z^2 ulps.
        const double rel = 2e-15 + 4e-16 * z * z;
        EXPECT_NEAR(p, ref, rel * ref + 1e-300) << z;
        EXPECT_NEAR(q, refq, rel * refq + 1e-300) << z;
        EXPECT_NEAR(normal_cdf_cody(z), ref, rel * ref + 1e-300) << z;
        // The logarithm is compared for negative z alone. For large positive z, ref is so close to
        // 1 that std::log(ref) keeps hardly a digit and could not serve as a reference.
        if (z < 0) {
            EXPECT_NEAR(normal_cdf_cody(z, true), std::log(ref), 1e-13 * std::fabs(std::log(ref)))
                << z;
        }
    }
}

TEST_F(Normal, AgreesWithScipyReferenceValues) {
    // z, Phi(z), ln Phi(z) from scipy.special (tests/tools/normal_reference.py).
    const double cdf[][3] = {
        {-37.5, 4.6053530095819542e-308, -707.66898931750723},
        {-30, 4.906713927147908e-198, -454.32124395634327},
        {-20, 2.7536241186061556e-89, -203.91715537109729},
        {-10, 7.6198530241604696e-24, -53.231285150512477},
        {-5.7000000000000002, 5.9903714010635304e-09, -18.933112423224742},
        {-5.5999999999999996, 1.0717590258310887e-08, -18.351379495909335},
        {-3, 0.0013498980316300933, -6.6077262215103501},
        {-1, 0.15865525393145707, -1.841021645009264},
        {-0.66291, 0.25369409838973989, -1.3716260748085263},
        {-0.5, 0.30853753872598688, -1.175911761593619},
        {-1.0000000000000001e-09, 0.49999999960105773, -0.69314718135782971},
        {0.25, 0.5987063256829237, -0.5129840754094307},
        {0.69999999999999996, 0.75803634777692697, -0.27702394227713129},
        {1.3, 0.9031995154143897, -0.10181180266765505},
        {2.5, 0.99379033467422384, -0.0062290254858600007},
        {4, 0.99996832875816688, -3.1671743377489213e-05},
        {5.6500000000000004, 0.99999999197760814, -8.0223918828428561e-09},
        {6, 0.9999999990134123, -9.8658764552437187e-10},
        {8, 0.99999999999999933, -6.2209605742717434e-16},
    };
    for (const auto& r : cdf) {
        const double z = r[0];
        double p = 0, q = 0;
        cumulative_normal(z, p, q);
        EXPECT_NEAR(p, r[1], 1e-15 + 1e-13 * r[1]) << z;
        EXPECT_NEAR(normal_cdf_cody(z), r[1], 1e-15 + 1e-13 * r[1]) << z;
        // For the far tail the logarithm still has ordinary size: at -37.5 it is -707.67, and the
        // bound allows 7e-11.
        EXPECT_NEAR(normal_cdf_cody(z, true), r[2], 1e-13 * std::fabs(r[2]) + 1e-15) << z;
    }
    // p, the quantile of p.
    const double quantiles[][2] = {
        {1e-10, -6.3613409024040557},
        {9.9999999999999995e-07, -4.7534243088228987},
        {0.01, -2.3263478740408408},
        {0.20000000000000001, -0.84162123357291418},
        {0.5, 0},
        {0.80000000000000004, 0.8416212335729143},
        {0.97499999999999998, 1.959963984540054},
        {0.99999899999999997, 4.7534243088170873},
    };
    for (const auto& r : quantiles) {
        // The absolute 1e-15 is needed for p = 0.5, whose quantile is 0. The last row belongs to
        // the double nearest 0.999999, so its digits part from those of the 1e-06 row after the
        // eleventh.
        EXPECT_NEAR(normal_quantile_newton(r[0], 1 - r[0]), r[1], 1e-15 + 1e-13 * std::fabs(r[1]))
            << r[0];
    }
}

TEST_F(Normal, EdgeValues) {
    EXPECT_EQ(NORMALCDF(0.0), 0.5);
    EXPECT_EQ(NORMALPDF(0.0), 0.3989422748506426);
    EXPECT_EQ(NORMALCDF(-38.0), 0.0);
    // The upper tail at 8.3 is about 5.2e-17, less than half the spacing of doubles just below 1,
    // so the correctly rounded result is 1.
    EXPECT_EQ(NORMALCDF(8.3), 1.0);
    EXPECT_EQ(normal_cdf_cody(-40.0), 0.0);
    EXPECT_EQ(normal_cdf_cody(40.0), 1.0);
    const double l = normal_cdf_cody(-40.0, true);
    // Phi(-40) underflows to 0 but its logarithm does not: -800 - ln(40) - ln(2 pi)/2 is about
    // -804.6, so the log form cannot be the log of the plain result.
    EXPECT_GT(l, -805.0);
    EXPECT_LT(l, -804.0);
    // 1 + 1e-20 rounds to 1, whose logarithm is 0; the function must not form that sum for small
    // arguments.
    EXPECT_EQ(log_one_plus(1e-20), 1e-20);
    EXPECT_NEAR(log_one_plus(0.3), std::log1p(0.3), 1e-15);
    EXPECT_NEAR(log_one_plus(2.0), std::log(3.0), 1e-15);
    EXPECT_EQ(machine_real_constant(1), 2.220446049250313e-16);
    EXPECT_EQ(machine_real_constant(2), 2.2250738585072014e-308);
    EXPECT_EQ(machine_real_constant(3), std::numeric_limits<double>::max());
}

TEST_F(Normal, StoredMeanStaysInForce) {
    const double one = 1.0;
    EXPECT_EQ(NORMALCDF(1.0, &one), 0.5);
    // With the mean of 1 still stored the deviate is 0; a mean of 0 would give 0.841.
    EXPECT_EQ(NORMALCDF(1.0), 0.5);
    const double zero = 0.0;
    auto r = testing::run_captured([&] { NORMALCDF(1.0, nullptr, &zero); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " Parameters for NORMALCDF incorrect\n");
}

TEST_F(Normal, InverseAndClamp) {
    double p = 0.975;
    EXPECT_NEAR(NORMAL_INVCDF(p), 1.959963984540054, 1e-12);
    p = 0.0;
    const double x0 = NORMAL_INVCDF(p);
    // The argument is clamped in place, so the caller sees the value used. The lower limit is the
    // single precision 1e-10 widened to double, hence the extra digits.
    EXPECT_EQ(p, 1.000000013351432e-10);
    EXPECT_NEAR(phi_ref(x0), p, 1e-22);
    EXPECT_NEAR(x0, -6.36, 0.01);
    p = 1.0;
    const double x1 = NORMAL_INVCDF(p);
    EXPECT_EQ(p, 0.9999999999);
    EXPECT_NEAR(x1, 6.36, 0.01);
    for (double pr : {1e-8, 0.01, 0.3, 0.5, 0.77, 0.999}) {
        EXPECT_NEAR(phi_ref(normal_quantile_newton(pr, 1 - pr)), pr, 1e-14 * pr) << pr;
    }
}

TEST_F(Normal, SolverChecks) {
    struct row {
        int which;
        double p, q, sd;
        int status;
        double bound;
    } rows[] = {
        {0, 0.5, 0.5, 1, -1, 1},  {5, 0.5, 0.5, 1, -1, 4}, {2, 0.3, 0.6, 1, 3, 1},
        {1, 0.5, 0.5, -1, -6, 0}, {2, 0.0, 1.0, 1, -2, 0}, {2, 0.5, 1.5, 1, -3, 1},
    };
    // A negative status gives the position of the refused argument: -1 for which, -2 for p, -3 for
    // q, -6 for sd; bound is the limit it violated. Status 3 reports p + q away from 1, as with
    // 0.3 and 0.6. The row with q = 1.5 shows that ranges are checked before the sum.
    for (const auto& r : rows) {
        double p = r.p, q = r.q, x = 7, mean = 0, sd = r.sd, bound = -9;
        int32_t status = 99;
        normal_cdf_solve(r.which, p, q, x, mean, sd, status, bound);
        EXPECT_EQ(status, r.status) << r.which;
        EXPECT_EQ(bound, r.bound) << r.which;
        // A refused call leaves x as it was.
        EXPECT_EQ(x, 7);
    }
    // which 3 and 4 recover mean and s.d. from a deviate.
    double p = phi_ref(1.0), q = 1 - p, x = 5, mean = 0, sd = 2, bound = 0;
    int32_t status = 0;
    // The deviate is 1, so the mean is 5 - 1 * 2 = 3.
    normal_cdf_solve(3, p, q, x, mean, sd, status, bound);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(mean, 3.0, 1e-12);
    // Clears the answer before asking for it. The call below uses the mean just found: (5 - 3) / 1
    // = 2.
    sd = 0;
    normal_cdf_solve(4, p, q, x, mean, sd, status, bound);
    EXPECT_NEAR(sd, 2.0, 1e-12);
}

}  // namespace
}  // namespace quarnel
