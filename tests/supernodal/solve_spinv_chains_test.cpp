// Chains of narrow supernodes in the sparse inverse: which supernodes the rule joins, and that
// the inverse with chains equals LAPACK's dense inverse and has the same bits at 1, 4 and 8
// threads, on every product path and through the Cholesky driver's per-supernode hook.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <map>
#include <random>

#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/invmf_drivers.h"
#include "supernodal/solve/invmf_schedule.h"
#include "supernodal/solve/invmf_steps.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {
namespace {

using testing::factor_recipe;
using testing::install_dense_factor;
using testing::installed_inverse_sizes;
using testing::inverse_path;
using testing::lapack_inverse;
using testing::set_inverse_path;
using testing::sweep_inverse;

// A dense 600 x 600 matrix cut into supernodes of the widths below: every supernode's parent is
// the next one, the one ending at column c has 600 - c rows below it. Columns 1..344 have at
// least 256 rows below; 345 and 346-347 fewer; 348-600 is the root. Columns 1-4 have no rows
// 500-600, so the chain that holds them has zeros there (and the chain before it left its own
// values in that place of the work block).
const std::vector<int> dense_widths = {4, 1,  2,  8,  3,  1,  1,  16, 33, 2, 5, 32, 7,  1,
                                       1, 30, 30, 30, 30, 30, 30, 20, 20, 7, 1, 2,  253};

std::vector<int> first_columns(const std::vector<int>& widths) {
    std::vector<int> f;
    int c = 1;
    for (int w : widths) {
        f.push_back(c);
        c += w;
    }
    return f;
}

Mat<double> dense_matrix(int n) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> A(n, n, 0.0);
    for (int j = 1; j <= n; ++j) {
        for (int i = j + 1; i <= n; ++i) A(i, j) = A(j, i) = j <= 4 && i >= 500 ? 0 : u(gen) / n;
        A(j, j) = 2.0 + u(gen);
    }
    return A;
}

// Columns 1-32 (one supernode) touch column 33 and rows 34 .. 32 + rows_k; column 33 touches all
// of 34-503, a dense root. Supernode 2 (column 33) has 470 rows below it, supernode 1 rows_k:
// the chain 1-2 costs 470^2 33 + 470 33^2 = 7.80e6 multiply-adds against 3 (470^2 + 32 rows_k^2),
// 6.95e6 with 256 rows (no chain) and 9.30e6 with 300 (a chain).
Mat<double> cost_matrix(int rows_k) {
    const int n = 503;
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> A(n, n, 0.0);
    auto set = [&](int i, int j) { A(i, j) = A(j, i) = u(gen) / 8; };
    for (int j = 1; j <= 32; ++j) {
        for (int i = j + 1; i <= 33; ++i) set(i, j);
        for (int i = 34; i <= 34 + rows_k - 2; ++i) set(i, j);
    }
    for (int j = 33; j <= n; ++j) {
        for (int i = j + 1; i <= n; ++i) set(i, j);
    }
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = 1; j <= n; ++j) s += std::abs(A(i, j));
        A(i, i) = s + 1.0;
    }
    return A;
}

struct chain_case {
    const char* name;
    Mat<double> (*matrix)();
    std::vector<int> widths;
    std::map<int, int> chains;  // top supernode -> its lowest member
};

Mat<double> dense600() { return dense_matrix(600); }
Mat<double> cost256() { return cost_matrix(256); }
Mat<double> cost300() { return cost_matrix(300); }

const chain_case chain_cases[] = {
    // From the top of 1..344 down: 7+20+20+30+30 columns (another 30 would pass 128); four 30s,
    // 1, 1 (the 7 would pass 128); 7, 32, 5, 2 up to the 33 columns that no chain takes;
    // 16 .. 4 to column 1. Supernode 25 (column 345) has 255 rows: alone.
    {"dense_widths", dense600, dense_widths, {{24, 20}, {19, 14}, {13, 10}, {8, 1}}},
    {"cost_too_high", cost256, {32, 1, 470}, {}},
    {"cost_within", cost300, {32, 1, 470}, {{2, 1}}},
};

void install(const chain_case& c, int panel_size) {
    install_dense_factor(c.matrix(),
                         factor_recipe{first_columns(c.widths), panel_size, false, {}, {}});
}

class SpinvChains : public ::testing::TestWithParam<chain_case> {};

TEST_P(SpinvChains, TheRuleJoinsTheseSupernodes) {
    const chain_case& c = GetParam();
    install(c, 64);
    const sx2_factor& f = kelpo_module().factor;
    const int32_t ns = static_cast<int32_t>(c.widths.size());
    const invmf_chains ch = plan_inverse_chains(f.snode, f.XBSUB, f.BSUB, f.sol2snode, ns, 64);
    std::map<int, int> found;
    for (int32_t s = 1; s <= ns; ++s) {
        if (ch.top[s] == s && ch.bottom[s] < s) found[s] = ch.bottom[s];
        if (ch.top[s] != s) {
            EXPECT_LT(s, ch.top[s]);
            EXPECT_GE(s, ch.bottom[ch.top[s]]);
        }
    }
    EXPECT_EQ(found, c.chains);
    EXPECT_EQ(ch.chains, static_cast<int64_t>(c.chains.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SpinvChains, ::testing::ValuesIn(chain_cases),
                         [](const auto& info) { return std::string(info.param.name); });

const inverse_path path_cases[] = {
    {"full_gather", 64, 8192, 256, 0},
    {"panel_mem", 200, 100, 48, 0},
    {"panel_spd", 48, 100, 48, 1},
};

// The largest difference of `inverse` (laid out as the installed factor) from LAPACK's inverse
// of A on the factor's pattern, relative to max |Z|.
double difference_from_lapack(const Mat<double>& A, const Vec<double>& inverse) {
    const int n = static_cast<int>(A.rows());
    const Mat<double> Z = lapack_inverse(A);
    double zmax = 0, diff = 0;
    for (int j = 1; j <= n; ++j) {
        for (int i = j; i <= n; ++i) zmax = std::max(zmax, std::abs(Z(i, j)));
    }
    const sx2_factor& f = kelpo_module().factor;
    for (int j = 1; j <= n; ++j) {
        for (int i = j; i <= n; ++i) {
            const int64_t pos = sx2_element_position(n, i, j, f.EXTLNZ, f.XBSUB, f.BSUB,
                                                     f.panel_size, f.sol2snode, f.snode);
            if (pos != 0) diff = std::max(diff, std::abs(inverse(pos) - Z(i, j)));
        }
    }
    return diff / zmax;
}

class SpinvChainPaths : public ::testing::TestWithParam<inverse_path> {};

TEST_P(SpinvChainPaths, EqualToTheDenseInverseWithTheSameBitsAtAnyThreadCount) {
    const inverse_path& p = GetParam();
    for (const chain_case& c : chain_cases) {
        install(c, p.panel_size);
        set_inverse_path(p);
        const kelpo_module_state factored = kelpo_module();
        const Vec<double> one = sweep_inverse(factored, 1);
        EXPECT_LT(difference_from_lapack(c.matrix(), one), 1e-12) << c.name;
        for (int threads : {4, 8}) {
            const Vec<double> many = sweep_inverse(factored, threads);
            ASSERT_EQ(many.size(), one.size());
            EXPECT_EQ(std::memcmp(many.data(), one.data(), sizeof(double) * one.size()), 0)
                << c.name << ", " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SpinvChainPaths, ::testing::ValuesIn(path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial form, with and without a report, at 1 and 4 OpenMP threads: the caller's thread
// count must not reach the library's own threads (the root here is a dense DPOTRI-sized block).
TEST(SpinvChains, SerialSweepHasTheSameBitsAtAnyThreadCount) {
    install_dense_factor(dense_matrix(600),
                         factor_recipe{first_columns(dense_widths), 300, false, {}, {}});
    const kelpo_module_state factored = kelpo_module();
    const Vec<double> core = sweep_inverse(factored, 1);
    for (bool timed : {false, true}) {
        for (int threads : {1, 4}) {
            kelpo_module() = factored;
            sx2_factor& f = kelpo_module().factor;
            const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
            const int32_t ns = static_cast<int32_t>(ip(IP_NS));
            const invmf_sizes z = installed_inverse_sizes();
            int32_t flag = -1;
            int reports = 0;
            const invmf_supernode_report report = [&](int32_t, const invmf_step_times&) {
                ++reports;
            };
            const int before = omp_get_max_threads();
            omp_set_num_threads(threads);
            supernodal_sx2_invmf_serial(
                600, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, ns, f.snode, true,
                f.sol2snode, ip(IP_LIMC), static_cast<int32_t>(ip(IP_BLKSZ)), ip(IP_SPDOPT), z,
                kelpo_routine_table(), nullptr, timed ? &report : nullptr, flag);
            omp_set_num_threads(before);
            ASSERT_EQ(flag, 0);
            EXPECT_EQ(reports, timed ? ns : 0);
            EXPECT_EQ(std::memcmp(f.ELNZ.data(), core.data(), sizeof(double) * core.size()), 0)
                << (timed ? "timed, " : "") << threads << " threads";
        }
    }
}

// The Cholesky driver turns each supernode into LDL' form by its hook; a chain's members must
// all be turned before the chain is inverted.
TEST(SpinvChains, CholeskyDriverTurnsEveryMemberFirst) {
    const Mat<double> A = dense_matrix(600);
    install_dense_factor(A, factor_recipe{first_columns(dense_widths), 64, true, {}, {}});
    sx2_factor& f = kelpo_module().factor;
    const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    const int32_t ns = static_cast<int32_t>(ip(IP_NS));
    const invmf_sizes z = installed_inverse_sizes();
    int32_t status = -1;
    supernodal_sx2_invmf_llt(600, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, ns,
                             f.snode, false, f.sol2snode, ip(IP_LIMC),
                             static_cast<int32_t>(ip(IP_BLKSZ)), ip(IP_SPDOPT), z,
                             kelpo_routine_table(), status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(difference_from_lapack(A, f.ELNZ), 1e-12);
}

}  // namespace
}  // namespace quarnel
