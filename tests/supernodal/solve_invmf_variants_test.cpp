// The timed form of the inverse multifrontal sweep: the same inverse bit for bit as the threaded
// sweep on every product path, its console lines and one unit-100 record a supernode.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/invmf_variants.h"
#include "supernodal/solve/sx2_invmf.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::factor_recipe;
using testing::install_dense_factor;

// Runs the inverse sweep over a factor held in the global solver module, once timed and once
// untimed, and compares the values bit for bit, along with the printed lines and the records in
// fort.100. Both sweeps overwrite that factor in place, so the module state is saved after the
// install and put back between the runs. Two smaller tests cover the call that is told the factor
// is not LDL and the text of the per-product line.
constexpr int N = 120;

// Diagonally dominant, about a fifth of the pairs present.
Mat<double> spd_matrix() {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    Mat<double> A(N, N, 0.0);
    for (int j = 1; j <= N; ++j) {
        for (int i = j + 1; i <= N; ++i) {
            // The second draw happens only for pairs that are kept, so changing the loop order or
            // the 0.2 gives a different matrix from the same seed.
            if (p(gen) < 0.2) A(i, j) = A(j, i) = u(gen);
        }
    }
    // A(i, i) is still 0 while its row is summed, so each diagonal ends exactly 1 above the sum of
    // its row's absolute values, which makes the symmetric matrix positive definite.
    for (int i = 1; i <= N; ++i) {
        double s = 0;
        for (int j = 1; j <= N; ++j) s += std::abs(A(i, j));
        A(i, i) = s + 1.0;
    }
    return A;
}

struct path_case {
    const char* name;
    int limC, blksz, spdopt;
};
// No row count can reach 8192 when N is 120, while the limit of 10 is below the 21 columns of the
// root alone, so the cases fall on both sides of limC.
const path_case paths[] = {{"full", 8192, 8, 0}, {"panel_mem", 10, 8, 0}, {"panel_spd", 10, 8, 1}};

// The flag starts at -1, a value no test expects, so a call that never sets it fails the check.
struct inverse_run {
    Vec<double> ELNZ;
    int32_t flag = -1;
    std::string lines;
};

// Narrow (<= 4 columns) and wide supernodes with rows below, one equation flagged, and a root
// of 21 columns in panels of 8.
void install(const path_case& c) {
    // The eight supernodes have 2, 7, 20, 1, 29, 1, 39 and 21 columns. The flagged equation 17
    // falls in the third, columns 10 to 29, and the root splits into panels of 8, 8 and 5.
    install_dense_factor(spd_matrix(),
                         factor_recipe{{1, 3, 10, 30, 31, 60, 61, 100}, 8, false, {}, {17}});
    Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    ip(IP_LIMC) = c.limC;
    ip(IP_BLKSZ) = c.blksz;
    ip(IP_SPDOPT) = c.spdopt;
}

// Works on the module's factor itself, so a second call without restoring it would start from the
// inverse and not from the factor.
inverse_run invert(bool timed, int threads) {
    sx2_factor& f = kelpo_module().factor;
    const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    const int32_t ns = static_cast<int32_t>(ip(IP_NS));
    inverse_run r;
    // The work sizes come from the same limC, blksz and spdopt as the sweep below; the two calls
    // have to agree on them.
    const invmf_sizes z = invmf_work_sizes(f.XBSUB, f.panel_size, ns, f.snode, true, ip(IP_LIMC),
                                           ip(IP_BLKSZ), ip(IP_SPDOPT), r.flag);
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    console_capture out;
    if (timed) {
        supernodal_sx2_invmf_omp(N, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, ns,
                                 f.snode, true, f.sol2snode, ip(IP_LIMC),
                                 static_cast<int32_t>(ip(IP_BLKSZ)), ip(IP_SPDOPT), z,
                                 kelpo_routine_table(), r.flag);
    } else {
        supernodal_sx2_invmf(N, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, ns,
                             f.snode, true, f.sol2snode, ip(IP_LIMC),
                             static_cast<int32_t>(ip(IP_BLKSZ)), ip(IP_SPDOPT), z,
                             kelpo_routine_table(), r.flag, 0.0);
    }
    omp_set_num_threads(before);
    r.lines = out.text();
    // A copy is needed because the caller puts the factored state back into the module before the
    // next run.
    r.ELNZ = f.ELNZ;
    return r;
}

// A newline at the end of the text adds no empty entry, so the size is the number of printed
// lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

TEST(InvmfTimed, SameBitsAsTheSweepAndTheReport) {
    const std::string dir = testing::scratch_folder("invmf_timed");
    const testing::scoped_directory here(dir);
    for (const path_case& c : paths) {
        SCOPED_TRACE(c.name);
        install(c);
        // Copied by value before the first sweep, this is both the starting point of the timed run
        // and the source of the expected supernode sizes.
        const kelpo_module_state factored = kelpo_module();
        const inverse_run sweep = invert(false, 4);
        kelpo_module() = factored;
        const inverse_run timed = invert(true, 4);
        // The unit is closed before fort.100 is opened for reading below, so that its records are
        // all in the file.
        close_unit(100);
        ASSERT_EQ(sweep.flag, 0);
        ASSERT_EQ(timed.flag, 0);
        // The sizes must agree first, since memcmp reads the length of the sweep's array from
        // both.
        ASSERT_EQ(timed.ELNZ.size(), sweep.ELNZ.size());
        EXPECT_EQ(
            std::memcmp(timed.ELNZ.data(), sweep.ELNZ.data(), sizeof(double) * sweep.ELNZ.size()),
            0);
        // The start line and nine totals (no product here has 5000 rows).
        const std::vector<std::string> lines = split_lines(timed.lines);
        ASSERT_EQ(lines.size(), 10u) << timed.lines;
        EXPECT_EQ(lines[0], "start supernodal_sx2_invmf_omp()");
        EXPECT_EQ(lines[1].substr(0, 29), "tpanel  (root panel potri)   ");
        EXPECT_EQ(lines[9].substr(0, 29), "tstep5  (adjust Z1 )         ");
        // Each total is a 29-character label followed by 10 characters for the time.
        for (size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), 39u) << lines[k];
        // One record a supernode, last first: s, nt, nb and nine times.
        const sx2_factor& f = factored.factor;
        const int32_t ns = static_cast<int32_t>(factored.kelpo_int_params(IP_NS));
        std::ifstream in("fort.100");
        std::vector<std::string> records;
        for (std::string line; std::getline(in, line);) records.push_back(line);
        ASSERT_EQ(records.size(), static_cast<size_t>(ns));
        for (int32_t k = 0; k < ns; ++k) {
            // Record 0 belongs to supernode 8 and record 7 to supernode 1.
            const int32_t s = ns - k;
            std::istringstream fields(records[static_cast<size_t>(k)]);
            int64_t rs, nt, nb;
            fields >> rs >> nt >> nb;
            EXPECT_EQ(rs, s);
            EXPECT_EQ(nt, f.snode(s + 1) - f.snode(s));
            EXPECT_EQ(nb, f.XBSUB(s + 1) - f.XBSUB(s));
            // The three integers take 24 characters and the nine times 10 each.
            EXPECT_EQ(records[static_cast<size_t>(k)].size(), 24u + 90u);
        }
        // Each path counts records from a fresh file, so the old one must go.
        std::remove("fort.100");
    }
}

TEST(InvmfTimed, NotLdlWritesOnlyTheStartLine) {
    install(paths[0]);
    sx2_factor& f = kelpo_module().factor;
    // This has to be a copy; a reference would compare the array with itself.
    const Vec<double> before = f.ELNZ;
    const invmf_sizes z{};
    int32_t flag = -1;
    console_capture out;
    supernodal_sx2_invmf_omp(N, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, 8,
                             f.snode, false, f.sol2snode, 8192, 8, 0, z, kelpo_routine_table(),
                             flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out.text(), "start supernodal_sx2_invmf_omp()\n");
    EXPECT_EQ(std::memcmp(before.data(), f.ELNZ.data(), sizeof(double) * before.size()), 0);
}

// A product over more than 5000 rows prints its gather and product times on the whole and the
// packed-panel paths only.
TEST(InvmfTimed, ProductLineAboveFiveThousandRows) {
    struct row {
        int64_t nb;
        decltype(invmf_step_times::path) path;
        const char* line;
    };
    // The limit is strict: 5000 rows print nothing and 5001 do. The times 1.25 and 0.5 are exact
    // in binary, so two decimals involve no rounding.
    const row rows[] = {
        {5000, invmf_step_times::full, ""},
        {5001, invmf_step_times::full, "FullC      7      1.25      0.50"},
        {5000, invmf_step_times::panel_spd, ""},
        {5001, invmf_step_times::panel_spd, "PanelC     7      1.25      0.50"},
        {9000, invmf_step_times::panel_mem, ""},
        {9000, invmf_step_times::none, ""},
    };
    for (const row& r : rows) {
        invmf_step_times t;
        t.path = r.path;
        t.gather = 1.25;
        t.product = 0.5;
        EXPECT_EQ(invmf_product_line(7, r.nb, t), r.line) << r.nb;
    }
}

}  // namespace
}  // namespace quarnel
