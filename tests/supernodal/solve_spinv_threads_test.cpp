// The threaded sparse inverse: the same bits with 1, 4 and 8 threads on a supernodal forest
// whose blocks span several tiles, equal to LAPACK's dense inverse, and the sweep's plan.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "solve_fixtures.h"
#include "supernodal/solve/invmf_schedule.h"
#include "supernodal/solve/invmf_team.h"
#include "supernodal/solve/kelpo_spinv.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {
namespace {

using testing::factor_recipe;
using testing::install_dense_factor;
using testing::inverse_path;
using testing::lapack_inverse;
using testing::set_inverse_path;
using testing::sweep_inverse;

// Columns 1..300 and 301..420 are two sparse blocks, 421..450 single equations, and 451..600 a
// tail that every other part touches: the tail is the root, the blocks and singles hang from
// it as 32 subtrees.
//
//   [ A1          c1 ]      supernodes: 1, 2-3, 4-20, 21-40, 41-300 | 301-302, 303-310,
//   [    A2       c2 ]                  311-420 | 421, 422, ..., 450 | 451-600 (the root)
//   [       S     c3 ]
//   [ c1' c2' c3' T  ]
constexpr int N = 600;

Mat<double> forest_matrix() {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    Mat<double> A(N, N, 0.0);
    auto set = [&](int i, int j) { A(i, j) = A(j, i) = u(gen); };
    auto block = [&](int f, int l, double density) {
        for (int j = f; j <= l; ++j) {
            for (int i = j + 1; i <= l; ++i) {
                if (p(gen) < density) set(i, j);
            }
        }
    };
    block(1, 300, 0.02);
    for (int i = 2; i <= 300; ++i) set(i, 1);  // narrow supernodes 1 and 2-3 get ~300 rows
    block(301, 420, 0.03);
    block(451, 600, 0.05);
    for (int j = 1; j <= 450; ++j) {
        // Each equation outside the tail touches a few tail equations.
        for (int k = 0; k < 2; ++k) set(451 + static_cast<int>(p(gen) * 150), j);
    }
    for (int i = 1; i <= N; ++i) {
        double s = 0;
        for (int j = 1; j <= N; ++j) s += std::abs(A(i, j));
        A(i, i) = s + 0.5 + p(gen);
    }
    return A;
}

std::vector<int> forest_supernodes() {
    std::vector<int> f = {1, 2, 4, 21, 41, 301, 303, 311};
    for (int j = 421; j <= 451; ++j) f.push_back(j);
    return f;
}

const inverse_path thread_cases[] = {
    {"full_gather_panel_root", 64, 8192, 256, 0},
    {"panel_mem_dense_root", 200, 100, 48, 0},
    {"panel_spd_panel_root", 48, 100, 48, 1},
    {"wide_panels", 100, 8192, 256, 0},  // a panel root of two wide panels
};

class SpinvThreads : public ::testing::TestWithParam<inverse_path> {};

TEST_P(SpinvThreads, SameBitsWithAnyThreadCountAndEqualToTheDenseInverse) {
    const inverse_path& c = GetParam();
    const Mat<double> A = forest_matrix();
    install_dense_factor(A, factor_recipe{forest_supernodes(), c.panel_size, false, {}, {}});
    set_inverse_path(c);
    const kelpo_module_state factored = kelpo_module();
    // The narrow supernode 1 and the wide 41-300 span several tiles of rows and of columns.
    const sx2_factor& g = factored.factor;
    ASSERT_GT(g.XBSUB(2) - g.XBSUB(1), invmf_row_tile);
    ASSERT_GT(g.snode(6) - g.snode(5), invmf_col_tile);

    const Vec<double> one = sweep_inverse(factored, 1);
    for (int threads : {4, 8}) {
        const Vec<double> many = sweep_inverse(factored, threads);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_EQ(std::memcmp(many.data(), one.data(), sizeof(double) * one.size()), 0)
            << threads << " threads";
    }

    // LAPACK's inverse of the whole matrix, on the lower triangle of the factor's pattern.
    const Mat<double> Z = lapack_inverse(A);
    double zmax = 0;
    for (int j = 1; j <= N; ++j) {
        for (int i = j; i <= N; ++i) zmax = std::max(zmax, std::abs(Z(i, j)));
    }
    kelpo_module() = factored;
    const sx2_factor& f = kelpo_module().factor;
    int64_t compared = 0;
    for (int j = 1; j <= N; ++j) {
        for (int i = j; i <= N; ++i) {
            const int64_t pos = sx2_element_position(N, i, j, f.EXTLNZ, f.XBSUB, f.BSUB,
                                                     f.panel_size, f.sol2snode, f.snode);
            if (pos == 0) continue;
            ++compared;
            ASSERT_NEAR(one(pos), Z(i, j), 1e-12 * zmax) << i << "," << j;
        }
    }
    EXPECT_GT(compared, 30000);
}

INSTANTIATE_TEST_SUITE_P(Paths, SpinvThreads, ::testing::ValuesIn(thread_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpinvPlan, EverySupernodeOnceAndParentsFirst) {
    install_dense_factor(forest_matrix(), factor_recipe{forest_supernodes(), 64, false, {}, {}});
    const sx2_factor& f = kelpo_module().factor;
    const int32_t ns = static_cast<int32_t>(kelpo_module().kelpo_int_params(IP_NS));
    const std::vector<int32_t> parent = invmf_parents(f.XBSUB, f.BSUB, f.sol2snode, ns);
    for (int32_t s = 1; s <= ns; ++s) EXPECT_EQ(parent[s], f.snode_etree(s)) << s;
    for (int threads : {1, 2, 8}) {
        for (int64_t cap : {int64_t{1} << 30, int64_t{20000}}) {
            const invmf_plan p = plan_inverse_sweep(f.snode, f.XBSUB, f.BSUB, f.sol2snode, ns, 64,
                                                    8192, 256, 0, threads, cap, 0.0);
            std::vector<int> seen(ns + 1, 0);
            std::set<int32_t> top(p.top.begin(), p.top.end());
            for (size_t k = 0; k < p.top.size(); ++k) {
                ++seen[p.top[k]];
                if (k > 0) {
                    EXPECT_GT(p.top[k - 1], p.top[k]);
                }
                // The team's part holds the parents of its supernodes.
                if (parent[p.top[k]] > 0) {
                    EXPECT_TRUE(top.count(parent[p.top[k]]));
                }
            }
            ASSERT_FALSE(p.subtree_start.empty());
            for (size_t t = 0; t + 1 < p.subtree_start.size(); ++t) {
                std::set<int32_t> done;
                for (int64_t q = p.subtree_start[t]; q < p.subtree_start[t + 1]; ++q) {
                    const int32_t s = p.nodes[static_cast<size_t>(q)];
                    ++seen[s];
                    // The parent is the team's (the subtree's root) or came earlier in it.
                    if (q == p.subtree_start[t]) {
                        EXPECT_TRUE(parent[s] == 0 || top.count(parent[s]));
                    } else {
                        EXPECT_TRUE(done.count(parent[s])) << s;
                    }
                    done.insert(s);
                }
            }
            for (int32_t s = 1; s <= ns; ++s) EXPECT_EQ(seen[s], 1) << s;
            EXPECT_LE(p.buffer_reals, cap);
        }
    }
}

}  // namespace
}  // namespace quarnel
