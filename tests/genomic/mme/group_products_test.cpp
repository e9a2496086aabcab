// Genomic inverses times group contributions with the A22-inverse as sparse components, against
// numpy's (wGi Gi + wA22i inv(A22)) Q2 (tests/tools/a22inverse_reference.py).
#include "genomic/mme/group_products.h"

#include <gtest/gtest.h>

#include <cstring>

#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/a22inverse/a22ic.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Contributions of groups 11 and 12 to the genotyped animals 9, 7, 10, 4 under group_ped, by
// columns; an SPD G-inverse in genotype order.
const double q2[8] = {0.46875, 0.6875, 0.5625, 0.25, 0.53125, 0.3125, 0.4375, 0.75};
const double gi[4][4] = {
    {2.0, 0.3, -0.2, 0.1}, {0.3, 1.5, 0.25, -0.1}, {-0.2, 0.25, 1.8, 0.05}, {0.1, -0.1, 0.05, 1.2}};
// wGi 1, wA22i -1: (Gi - inv(A22)) Q2 and Q2' of it, by columns.
const double p_gi_minus[8] = {1.0370646105510601, 0.8738026083811763, 0.7648853182496271,
                              0.4082413204647168, 0.7552503842502598, 0.8808897653813119,
                              0.7864324341123821, 0.2512745242077663};
const double r_gi_minus[4] = {1.6191716510894625, 1.4648222065571177, 1.4648222065571177,
                              1.2090249013946024};
// wA22i 0.5 alone: 0.5 inv(A22) Q2 and Q2' of it.
const double p_half[8] = {0.009592694724469993, 0.20684869580941181, 0.1691198408751864,
                          -0.05099566023235838, 0.19424980787487,    -0.10919488269065594,
                          0.005221282943808955, 0.34623773789611684};
const double r_half[4] = {0.2290860494552687, 0.10547952172144115, 0.1054795217214411,
                          0.33103442430269875};

class SparseA22iGroupProducts : public ::testing::Test {
  protected:
    // The ordering writes "tornixe.ord".
    scoped_directory here_{scratch_folder("sparse_a22i_groups")};
    void SetUp() override {
        Mat<int32_t> ped(2, 10);
        std::memcpy(ped.data(), plain_ped, sizeof(plain_ped));
        const Vec<int32_t> list{9, 7, 10, 4};
        ASSERT_FALSE(run_captured([&] {
                         get_a22_inverse_components(list, ped.ref(), F_animals, r_);
                     }).stopped);
        Q2_ = Mat<double>(4, 2);
        std::memcpy(Q2_.data(), q2, sizeof(q2));
        INIT_DENSEM(Gi_, 4);
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= i; ++j) Gi_.x(i, j) = gi[i - 1][j - 1];  // lower triangle only
    }
    static void expect(const Mat<double>& M, const double* ref, double shift = 0.0) {
        for (int64_t k = 0; k < M.size(); ++k) EXPECT_NEAR(M.data()[k] - shift, ref[k], 1e-13) << k;
    }
    a22ic r_;
    Mat<double> Q2_;
    densem Gi_;
};

TEST_F(SparseA22iGroupProducts, ComponentsGiveNumpysProducts) {
    Mat<double> P(4, 2, 7.0), R(2, 2, 7.0);
    calculate_gi_q_products(Q2_, P, R, 1.0, -1.0, &Gi_, nullptr, nullptr, &r_.Ai11f, &r_.Ai21,
                            &r_.Ai22, &r_.iperm);
    expect(P, p_gi_minus);
    expect(R, r_gi_minus);
    // No G-inverse source, P kept: the A22-inverse term alone is added to what P held.
    Mat<double> P2(4, 2, 1.0);
    calculate_gi_q_products(Q2_, P2, R, 1.0, 0.5, nullptr, nullptr, nullptr, &r_.Ai11f, &r_.Ai21,
                            &r_.Ai22, &r_.iperm, false);
    expect(P2, p_half, 1.0);
    // R is Q2' times the P that was added to.
    Mat<double> P3(4, 2, 7.0);
    calculate_gi_q_products(Q2_, P3, R, 1.0, 0.5, nullptr, nullptr, nullptr, &r_.Ai11f, &r_.Ai21,
                            &r_.Ai22, &r_.iperm);
    expect(R, r_half);
}

TEST_F(SparseA22iGroupProducts, DenseA22iFirstAndAllFourComponentsNeeded) {
    Mat<double> Palone(4, 2), P(4, 2), R(2, 2);
    calculate_gi_q_products(Q2_, Palone, R, 1.0, -1.0, &Gi_);
    // A dense A22i (here zero) takes the place of the components.
    densem zero;
    INIT_DENSEM(zero, 4);
    calculate_gi_q_products(Q2_, P, R, 1.0, -1.0, &Gi_, nullptr, &zero, &r_.Ai11f, &r_.Ai21,
                            &r_.Ai22, &r_.iperm);
    EXPECT_EQ(std::memcmp(P.data(), Palone.data(), 8 * sizeof(double)), 0);
    // Three of the four: no A22-inverse term.
    calculate_gi_q_products(Q2_, P, R, 1.0, -1.0, &Gi_, nullptr, nullptr, &r_.Ai11f, &r_.Ai21,
                            &r_.Ai22, nullptr);
    EXPECT_EQ(std::memcmp(P.data(), Palone.data(), 8 * sizeof(double)), 0);
}

}  // namespace
}  // namespace quarnel::testing
