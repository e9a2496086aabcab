// The T factor (both blendings, dense and component forms of A22^-1) against numpy's inverses
// and products (tests/tools/iod_products_reference.py).
#include <gtest/gtest.h>

#include <cstring>

#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/a22inverse/a22ic.h"
#include "genomic/mme/iod_reference.h"
#include "genomic/state/genomic_state.h"
#include "genomic/relationships/m_matrix.h"
#include "genomic/a22inverse/t_factor.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Holds four animals by three markers and a dense A22^-1. The tests pass create_t_factor a
// callback for multiplying by A22^-1, so the dense and component forms can be swapped without
// changing the factor code.
class TFactor : public ::testing::Test {
  protected:
    scoped_directory here_{scratch_folder("t_factor")};  // the ordering writes "tornixe.ord"
    void SetUp() override {
        Zt_ = Mat<double>(4, 3);
        std::memcpy(Zt_.data(), t_zt, sizeof(t_zt));
        Ai_ = Mat<double>(4, 4);
        std::memcpy(Ai_.data(), inv_a22, sizeof(inv_a22));
        // The callback captures this and reads Ai_ on each call, so it must not outlive the
        // fixture.
        dense_ = [this](MatRef<const double> X, Mat<double>& W) {
            dense_matrix_product(W, Ai_.ref(), X);
        };
    }
    // base/scale - T'T against the numpy inverse of the blended matrix.
    void expect_identity(const Mat<double>& T, const Mat<double>& base, double scale,
                         const double* ref) {
        // T has one row per marker and one column per animal. By the Woodbury identity, the
        // inverse of alpha G + beta A22 is A22^-1 / beta less a term of rank at most three, which
        // is T'T.
        ASSERT_EQ(T.rows(), 3);
        ASSERT_EQ(T.cols(), 4);
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 4; ++j) {
                double ttt = 0.0;
                for (int k = 1; k <= 3; ++k) ttt += T(k, i) * T(k, j);
                EXPECT_NEAR(base(i, j) / scale - ttt, ref[(j - 1) * 4 + i - 1], 1e-11) << i << j;
            }
        }
    }
    Mat<double> Zt_, Ai_;
    a22i_apply_fn dense_;
};

TEST_F(TFactor, BetaBlendingGivesTheInverseOfAlphaGPlusBetaA22) {
    Mat<double> T;
    // The three numbers are alpha, beta and gamma. With beta = 0.05 the base matrix is multiplied
    // by 20 before T'T is subtracted.
    const stop_result r =
        run_captured([&] { create_t_factor(T, Zt_.ref(), 0.95, 0.05, 0.0, dense_); });
    EXPECT_NE(r.output.find("Calculating T assuming G = alpha * G + beta * A22"),
              std::string::npos);
    expect_identity(T, Ai_, 0.05, ref_inv_blend_beta);
    // The A22-inverse from the sparse pedigree-inverse blocks gives the same T.
    Mat<int32_t> ped(2, 10);
    std::memcpy(ped.data(), plain_ped, sizeof(plain_ped));
    a22ic c;
    run_captured([&] {
        // The animals must be listed in the order of inv_a22, or the rows of Zt_ would be matched
        // to other animals.
        get_a22_inverse_components(Vec<int32_t>{9, 7, 10, 4}, ped.ref(), F_animals, c);
    });
    const a22i_apply_fn components = [&](MatRef<const double> X, Mat<double>& W) {
        // The callback has to size W itself before handing out a reference to it.
        W.resize(X.nrow, X.ncol, 0.0);
        A22I_TIMES_MATRIX(1.0, c.Ai11f, c.Ai21, c.Ai22, c.iperm, X, 0.0, W.ref());
    };
    Mat<double> Tc;
    run_captured([&] { create_t_factor(Tc, Zt_.ref(), 0.95, 0.05, 0.0, components); });
    // Comparing T directly is stricter than comparing T'T, which stays the same when the rows of T
    // are rotated.
    for (int64_t k = 0; k < T.size(); ++k) EXPECT_NEAR(Tc.data()[k], T.data()[k], 1e-12);
}

TEST_F(TFactor, GammaBlendingGivesTheInverseOfAlphaGPlusGammaI) {
    // The base is now the identity, so the inverse is I / 0.1 - T'T. The A22^-1 callback is still
    // passed, although this blending has no A22 term.
    Mat<double> T, eye(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) eye(i, i) = 1.0;
    const stop_result r =
        run_captured([&] { create_t_factor(T, Zt_.ref(), 0.95, 0.0, 0.1, dense_); });
    EXPECT_NE(r.output.find("Calculating T assuming G = alpha * G + gamma * I"), std::string::npos);
    EXPECT_EQ(r.output.find("beta * A22"), std::string::npos);
    expect_identity(T, eye, 0.1, ref_inv_blend_gamma);
}

TEST_F(TFactor, RefusedAndFailingBlendings) {
    // T starts as 2 x 2 so that the last check can tell an emptied matrix from an untouched one.
    Mat<double> T(2, 2, 1.0);
    // Giving both weights is refused outright. A single negative weight passes that check and
    // stops later, when the Cholesky meets a matrix that is not positive definite.
    const struct {
        double beta, gamma;
        const char* message;
    } cases[] = {{0.05, 0.1, "gamma and beta are both not zero"},
                 {-0.05, 0.0, "Cholesky factorization in T-factor for ssGTBLUP was unsuccessful"},
                 {0.0, -0.1, "Cholesky factorization in T-factor for ssGTBLUP was unsuccessful"}};
    for (const auto& c : cases) {
        const stop_result r =
            run_captured([&] { create_t_factor(T, Zt_.ref(), 0.95, c.beta, c.gamma, dense_); });
        EXPECT_TRUE(r.stopped) << c.message;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Neither blending: T is left empty.
    run_captured([&] { create_t_factor(T, Zt_.ref(), 0.95, 0.0, 0.0, dense_); });
    EXPECT_EQ(T.size(), 0);
}

TEST_F(TFactor, ModuleFormTakesEitherGenotypeLayout) {
    reset_genomic_state();
    auto& d = genomic().data;
    d.n_genotyped = 4;
    // The matrix is initialised before x is assigned, so the values put in are the ones CREATET
    // finds.
    INIT_DENSEM(d.A22i, 4);
    d.A22i.x = Ai_;
    for (bool by_marker : {false, true}) {
        if (by_marker) {
            // The layout of the first pass must be cleared, or the second pass could succeed on
            // the old matrix without reading z_by_marker, which holds the transpose.
            d.z_by_animal.clear();
            d.z_by_marker = Mat<double>(3, 4);
            for (int i = 1; i <= 4; ++i)
                for (int k = 1; k <= 3; ++k) d.z_by_marker(k, i) = Zt_(i, k);
        } else {
            d.z_by_animal = Zt_;
        }
        Mat<double> T;
        ASSERT_FALSE(run_captured([&] { CREATET(T); }).stopped);  // alpha 0.95, beta 0.05
        expect_identity(T, Ai_, 0.05, ref_inv_blend_beta);
    }
    // The genomic state is shared by the whole process, so it is emptied again for the tests that
    // follow.
    reset_genomic_state();
}

}  // namespace
}  // namespace quarnel::testing
