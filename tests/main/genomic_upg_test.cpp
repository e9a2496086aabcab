// The exact group terms of the genomic block against numpy's Kronecker product of the block
// matrix [0, -GQ; 0, Q2'GQ] with the inverse (co)variances, upper triangle, at the main program's
// equations (tests/tools/apy_a22_upg_reference.py, D = Gi - A22i), with D formed as the genomic
// block forms it: Gi and A22i apart, or GimA22i with its weight.
#include "main/genomic_upg.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "base/units.h"
#include "genomic/mme/genomic_block.h"
#include "genomic/state/genomic_state.h"
#include "main/parameter_file.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

struct entry {
    int32_t row, col;
    double value;
};
// Animal effect 2 (levels 1..13: animals 1..10, groups 11..13) after an effect of 2 levels,
// 2 traits; genotyped animals 10, 6, 8, 3.
const entry reference[] = {
    {9, 25, 0.28750000000000003},
    {9, 26, -0.07187500000000001},
    {9, 27, 0.04375000000000001},
    {9, 28, -0.010937500000000003},
    {9, 29, -0.22499999999999973},
    {9, 30, 0.05624999999999993},
    {10, 25, -0.07187500000000001},
    {10, 26, 0.14375000000000002},
    {10, 27, -0.010937500000000003},
    {10, 28, 0.021875000000000006},
    {10, 29, 0.05624999999999993},
    {10, 30, -0.11249999999999986},
    {15, 25, 0.3124999999999999},
    {15, 26, -0.07812499999999997},
    {15, 27, -0.54375},
    {15, 28, 0.1359375},
    {15, 29, 0.4250000000000001},
    {15, 30, -0.10625000000000002},
    {16, 25, -0.07812499999999997},
    {16, 26, 0.15624999999999994},
    {16, 27, 0.1359375},
    {16, 28, -0.271875},
    {16, 29, -0.10625000000000002},
    {16, 30, 0.21250000000000005},
    {19, 25, -0.5125000000000001},
    {19, 26, 0.12812500000000002},
    {19, 27, 0.04375000000000001},
    {19, 28, -0.010937500000000003},
    {19, 29, -0.22500000000000003},
    {19, 30, 0.05625000000000001},
    {20, 25, 0.12812500000000002},
    {20, 26, -0.25625000000000003},
    {20, 27, -0.010937500000000003},
    {20, 28, 0.021875000000000006},
    {20, 29, 0.05625000000000001},
    {20, 30, -0.11250000000000002},
    {23, 25, -0.75},
    {23, 26, 0.1875},
    {23, 27, -0.7749999999999999},
    {23, 28, 0.19374999999999998},
    {23, 29, -0.3},
    {23, 30, 0.075},
    {24, 25, 0.1875},
    {24, 26, -0.375},
    {24, 27, 0.19374999999999998},
    {24, 28, -0.38749999999999996},
    {24, 29, 0.075},
    {24, 30, -0.15},
    {25, 25, -0.10937499999999994},
    {25, 26, 0.027343749999999986},
    {25, 27, 0.3203125},
    {25, 28, -0.080078125},
    {25, 29, -0.19375000000000006},
    {25, 30, 0.048437500000000015},
    {26, 26, -0.05468749999999997},
    {26, 27, -0.080078125},
    {26, 28, 0.16015625},
    {26, 29, 0.048437500000000015},
    {26, 30, -0.09687500000000003},
    {27, 27, 0.54765625},
    {27, 28, -0.1369140625},
    {27, 29, 0.053124999999999964},
    {27, 30, -0.013281249999999991},
    {28, 28, 0.273828125},
    {28, 29, -0.013281249999999991},
    {28, 30, 0.026562499999999982},
    {29, 29, 0.26249999999999973},
    {29, 30, -0.06562499999999993},
    {30, 30, 0.13124999999999987},
};
const double gi[4][4] = {
    {2.0, 0.3, -0.2, 0.1}, {0.3, 1.5, 0.25, -0.1}, {-0.2, 0.25, 1.8, 0.05}, {0.1, -0.1, 0.05, 1.2}};
const double a22i[4][4] = {
    {1.6, -0.4, 0.1, 0.0}, {-0.4, 1.9, -0.3, 0.2}, {0.1, -0.3, 1.4, -0.1}, {0.0, 0.2, -0.1, 1.1}};
const char* pedigree =
    "1 11 12\n2 11 0\n3 13 13\n4 1 2\n5 1 2\n6 4 5\n7 6 3\n8 0 0\n9 7 8\n10 9 12\n";

class ExactUpg : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_exact_upg_module();
        auto& d = genomic().data;
        d.n_genotyped = 4;
        d.genId = Vec<int32_t>{10, 6, 8, 3};
        INIT_DENSEM(d.Gi, 4);
        INIT_DENSEM(d.A22i, 4);
        INIT_DENSEM(d.GimA22i, 4);
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 4; ++j) {
                d.Gi.x(i, j) = gi[i - 1][j - 1];
                d.A22i.x(i, j) = a22i[i - 1][j - 1];
                d.GimA22i.x(i, j) = gi[i - 1][j - 1] - a22i[i - 1][j - 1];
            }
        }
        allocate_model_arrays(m_, 2, 2);
        m_.nlev = Vec<int32_t>{2, 13};
        for (int e = 1; e <= 2; ++e)
            for (int t = 1; t <= 2; ++t) m_.pos_eff(e, t) = e + 1;
        m_.group_size(2) = 1;
        m_.G(2)(1, 1) = 2.0, m_.G(2)(1, 2) = -0.5, m_.G(2)(2, 1) = -0.5, m_.G(2)(2, 2) = 1.0;
        NULLIFY_SPARSE_HASHM(lhs_);
        INIT_SPARSE_HASHM8(lhs_, 30, 64);
        dir_ = testing::scratch_folder("exact_upg");
    }
    void TearDown() override {
        close_unit(unit_);
        reset_genomic_state();
        reset_exact_upg_module();
    }
    // D as the genomic block adds it (GimA22i times its weight with sameWeights, else Gi and
    // A22i with theirs): the terms equal scale x the reference, printed once; the next round
    // adds them again without a word, the pedigree file no longer read.
    void expect_block_of(bool same, double wGimA22i, double wGi, double wA22i, double scale) {
        auto& o = genomic().opt;
        o.sameWeights = same;
        o.wGimA22i = wGimA22i;
        o.wGi = wGi;
        o.wA22i = wA22i;
        const auto r = run(pedigree, rt_add_an_upg);
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find(" Building the exact UPG contributions to LHS\n"
                                "   maximum animal ID   =          10\n"
                                "   maximum sire/dam ID =          13\n"
                                "   the number of UPGs  =           3\n"
                                " Computing Q and (Gi-A22i)*Q\n"
                                "Q2\n"
                                "  0.06250  0.53125  0.12500\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(" Added the contributions to LHS.\n \n"), std::string::npos);
        expect_reference(scale);
        close_unit(unit_);
        const auto again =
            run_captured([&] { add_exact_upg(rt_add_an_upg, 2, m_, offsets_, lhs_); });
        EXPECT_FALSE(again.stopped);
        EXPECT_EQ(again.output, "");
        expect_reference(2.0 * scale);
    }
    // Every element of the upper triangle against scale x the reference.
    void expect_reference(double scale) {
        std::map<std::pair<int, int>, double> ref;
        for (const auto& e : reference) ref[{e.row, e.col}] = e.value;
        for (int i = 1; i <= 30; ++i) {
            for (int j = i; j <= 30; ++j) {
                const auto it = ref.find({i, j});
                EXPECT_NEAR(GET_ELEMENT_HASHM(i, j, lhs_),
                            it == ref.end() ? 0.0 : scale * it->second, 1e-15)
                    << i << "," << j;
            }
        }
    }
    testing::stop_result run(const std::string& text, int32_t code) {
        close_unit(unit_);
        testing::write_file(dir_ + "/ped", text);
        open_unit(unit_, dir_ + "/ped");
        return run_captured([&] { add_exact_upg(code, 2, m_, offsets_, lhs_); });
    }
    model_description m_;
    sparse_hashm lhs_;
    const Vec<int32_t> offsets_{0, 2};
    const int unit_ = data_unit + 2;
    std::string dir_;
};

TEST_F(ExactUpg, GiAndA22iApart) {
    genomic().data.GimA22i.x(1, 1) += 100.0;  // not the block without sameWeights
    expect_block_of(false, 7.0, 1.0, -1.0, 1.0);
}

TEST_F(ExactUpg, GimA22iWithItsWeight) {
    genomic().data.Gi.x(1, 1) += 100.0;  // not the block with sameWeights
    expect_block_of(true, 0.5, 3.0, 2.0, 0.5);
}

TEST_F(ExactUpg, OtherTypesNoGroupsAndMatricesNotOverTheGenotypes) {
    EXPECT_EQ(run(pedigree, rt_add_animal).output, "");
    EXPECT_EQ(lhs_.filled, 0);
    EXPECT_EQ(run("1 0 0\n2 1 0\n", rt_add_an_upgi).output, " No UPGs - do nothing.\n");
    EXPECT_EQ(run("1 0 0\n2 1 0\n", rt_add_an_upgi).output, "");
    EXPECT_EQ(lhs_.filled, 0);
    // A block matrix that the set-up did not make adds nothing, here as in the block; one that is
    // not over the genotyped animals stops.
    reset_exact_upg_module();
    genomic().opt.sameWeights = false;
    DESTROY_DENSEM(genomic().data.A22i);
    EXPECT_FALSE(run(pedigree, rt_add_an_upg).stopped);
    EXPECT_GT(lhs_.filled, 0);
    reset_exact_upg_module();
    INIT_DENSEM(genomic().data.A22i, 3);
    const auto r = run(pedigree, rt_add_an_upgi);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" ERROR: dense Gi and A22i only.\n"), std::string::npos);
}

// A random group of two correlated effects (direct, effect 2, and maternal, effect 3, after a
// herd effect of one level), two traits: 14 equations, level l of effect e and trait t at
// (offset(e) + l - 1) 2 + t. Animals 1 and 2, both genotyped (genotype order 2, 1), group 3:
//     1 <- (3, unknown)    2 <- (1, unknown)    so Q2 over the levels is (0.5, 0.25).
// The genomic block and the group terms together must be kron(G0-inverse, B) at the equations of
// the members that take part, B = [[D, -D Q2], [-Q2' D, Q2' D Q2]] over the levels 1..3, every
// element of the upper triangle exactly once: a later member's animals meet an earlier
// member's group as its animals meet their own.
struct group_of_two_case {
    const char* name;
    bool same_weights;
    double wGimA22i, wGi, wA22i;
    bool maternal_in_trait_1;
};

void PrintTo(const group_of_two_case& c, std::ostream* os) { *os << c.name; }

class ExactUpgGroupOfTwo : public ::testing::TestWithParam<group_of_two_case> {
  protected:
    void TearDown() override {
        close_unit(unit_);
        reset_genomic_state();
        reset_exact_upg_module();
    }
    const int unit_ = data_unit + 2;
};

TEST_P(ExactUpgGroupOfTwo, EqualsKroneckerOfTheTransformedBlock) {
    const group_of_two_case& c = GetParam();
    reset_genomic_state();
    reset_exact_upg_module();
    // Gi and A22i in genotype order (animal 2 first).
    const double gi2[2][2] = {{1.7, -0.6}, {-0.6, 2.1}};
    const double a22i2[2][2] = {{1.2, -0.3}, {-0.3, 1.5}};
    auto& d = genomic().data;
    d.n_genotyped = 2;
    d.genId = Vec<int32_t>{2, 1};
    INIT_DENSEM(d.Gi, 2);
    INIT_DENSEM(d.A22i, 2);
    INIT_DENSEM(d.GimA22i, 2);
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) {
            d.Gi.x(i, j) = gi2[i - 1][j - 1];
            d.A22i.x(i, j) = a22i2[i - 1][j - 1];
            d.GimA22i.x(i, j) = gi2[i - 1][j - 1] - a22i2[i - 1][j - 1];
        }
    }
    auto& o = genomic().opt;
    o.sameWeights = c.same_weights;
    o.wGimA22i = c.wGimA22i;
    o.wGi = c.wGi;
    o.wA22i = c.wA22i;

    model_description m;
    allocate_model_arrays(m, 2, 3);
    m.nlev = Vec<int32_t>{1, 3, 3};
    for (int e = 1; e <= 3; ++e)
        for (int t = 1; t <= 2; ++t) m.pos_eff(e, t) = e + 1;
    if (!c.maternal_in_trait_1) m.pos_eff(3, 1) = 0;
    m.group_size(2) = 2;
    // G0-inverse of (direct t1, direct t2, maternal t1, maternal t2): no element 0, so that a
    // missing or doubled term shows.
    const double g0i[4][4] = {{3.0, -0.4, 0.7, -0.2},
                              {-0.4, 2.5, 0.3, 0.6},
                              {0.7, 0.3, 4.0, -0.5},
                              {-0.2, 0.6, -0.5, 1.5}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) m.G(2)(i, j) = g0i[i - 1][j - 1];
    const Vec<int32_t> offsets{0, 1, 4};

    // B over the levels, by hand: D at the levels (genotype order mapped through genId).
    const int level_of[2] = {2, 1};
    double D[3][3] = {};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            const double dij = c.same_weights ? c.wGimA22i * (gi2[i][j] - a22i2[i][j])
                                              : c.wGi * gi2[i][j] + c.wA22i * a22i2[i][j];
            D[level_of[i] - 1][level_of[j] - 1] = dij;
        }
    }
    const double q[2] = {0.5, 0.25};
    double B[3][3] = {};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            B[i][j] = D[i][j];
            B[i][2] -= D[i][j] * q[j];
            B[2][2] += q[i] * D[i][j] * q[j];
        }
        B[2][i] = B[i][2];
    }
    std::array<std::array<double, 15>, 15> want{};
    for (int k1 = 0; k1 < 2; ++k1) {
        for (int k2 = 0; k2 < 2; ++k2) {
            for (int t1 = 1; t1 <= 2; ++t1) {
                for (int t2 = 1; t2 <= 2; ++t2) {
                    if (m.pos_eff(2 + k1, t1) == 0 || m.pos_eff(2 + k2, t2) == 0) continue;
                    for (int l1 = 1; l1 <= 3; ++l1) {
                        for (int l2 = 1; l2 <= 3; ++l2) {
                            const int row = (offsets(2 + k1) + l1 - 1) * 2 + t1;
                            const int col = (offsets(2 + k2) + l2 - 1) * 2 + t2;
                            want[row][col] +=
                                g0i[k1 * 2 + t1 - 1][k2 * 2 + t2 - 1] * B[l1 - 1][l2 - 1];
                        }
                    }
                }
            }
        }
    }

    const std::string dir = testing::scratch_folder("exact_upg_two");
    testing::write_file(dir + "/ped", "1 3 0\n2 1 0\n");
    open_unit(unit_, dir + "/ped");
    sparse_hashm lhs;
    NULLIFY_SPARSE_HASHM(lhs);
    INIT_SPARSE_HASHM8(lhs, 14, 64);
    const auto r = run_captured([&] {
        add_genomic_block(lhs, m, 2, offsets);
        add_exact_upg(rt_add_an_upg, 2, m, offsets, lhs);
    });
    ASSERT_FALSE(r.stopped) << r.output;
    int64_t nonzero = 0;
    for (int i = 1; i <= 14; ++i) {
        for (int j = i; j <= 14; ++j) {
            EXPECT_NEAR(GET_ELEMENT_HASHM(i, j, lhs), want[i][j], 1e-14) << i << "," << j;
            if (want[i][j] != 0.0) ++nonzero;
        }
    }
    // Nothing besides: the equations of the herd and of absent member-trait pairs stay empty.
    EXPECT_EQ(lhs.filled, nonzero);
    DESTROY_SPARSE_HASHM(lhs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactUpgGroupOfTwo,
    ::testing::Values(group_of_two_case{"GimA22iWeighted", true, 0.5, 3.0, 2.0, true},
                      group_of_two_case{"GiAndA22iApart", false, 7.0, 0.9, -0.7, true},
                      group_of_two_case{"MaternalOnlyInTrait2", true, 1.0, 3.0, 2.0, false}),
    [](const ::testing::TestParamInfo<group_of_two_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quarnel
