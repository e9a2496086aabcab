// The alternative inversion drivers against the core sweep (LDL' and Cholesky factors, every
// product path), the panel-layout inverses against DPOTRI, block places and panel products.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dense/blas_lapack.h"
#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/multifrontal.h"
#include "supernodal/factor/sx2_factor.h"
#include "supernodal/solve/invmf_drivers.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {
namespace {

using testing::factor_recipe;
using testing::install_dense_factor;

// Runs several sparse-inverse drivers and their dense helpers on small seeded matrices and
// compares the results with an independent reference. The sparse tests install a factor into the
// shared kelpo module state, pass its arrays to a driver or gather, and read the result back from
// ELNZ or a buffer. Installing resets that state, so a test copies what it wants to keep before
// the next install. The panel tests need no installed factor: they copy a lower triangle into
// panel storage through panel_offset and compare with LAPACK or a plain triple loop.
constexpr int N = 120;

// The diagonal is still zero while row i is summed, so s holds the off-diagonal magnitudes only.
// Adding 1.0 makes the matrix strictly diagonally dominant with no eigenvalue below 1, so it
// factors without pivoting and its inverse has no entry above 1 in magnitude.
Mat<double> spd_matrix(int n, uint32_t seed, double density) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    Mat<double> A(n, n, 0.0);
    for (int j = 1; j <= n; ++j) {
        for (int i = j + 1; i <= n; ++i) {
            // The value is drawn only for a pair that is kept, so changing the density also shifts
            // the random values of the later pairs.
            if (p(gen) < density) A(i, j) = A(j, i) = u(gen);
        }
    }
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = 1; j <= n; ++j) s += std::abs(A(i, j));
        A(i, i) = s + 1.0;
    }
    return A;
}

// The three settings go unchanged to both invmf_work_sizes and the driver; the work sizes describe
// a run only if both see the same values.
struct path_case {
    const char* name;
    int limC, blksz, spdopt;
};
// The last two cases differ in spdopt alone, so a failure in just one of them comes from that
// switch.
const path_case paths[] = {{"full", 8192, 8, 0}, {"panel_mem", 10, 8, 0}, {"panel_spd", 10, 8, 1}};

// core is the reference. ldl_direct accepts only an LDL' factor and llt only a Cholesky one; given
// the other form they return status 1.
enum class driver { core, ldl_direct, llt };

// Z on the factor's structure after one driver, with its status. Supernodes narrow and wide,
// a root of 21 columns in panels of 8 and one of a single column, equation 17 flagged.
Vec<double> invert(const path_case& c, driver d, bool cholesky, int32_t& status) {
    // Widths are the differences of the first columns: 2, 7, 20, 1, 29, 1, 39, and 120 - 100 + 1 =
    // 21 for the root, whose panels are 8, 8 and 5 columns wide. Equation 17 lies inside the third
    // supernode, columns 10 to 29.
    std::vector<int> firsts = {1, 3, 10, 30, 31, 60, 61, 100};
    // The drivers overwrite ELNZ with the inverse, so a new factor is installed on each call. The
    // fixed seed gives the same matrix to all of them.
    install_dense_factor(spd_matrix(N, 5, 0.2), factor_recipe{firsts, 8, cholesky, {}, {17}});
    sx2_factor& f = kelpo_module().factor;
    const int32_t ns = static_cast<int32_t>(kelpo_module().kelpo_int_params(IP_NS));
    int32_t flag = 0;
    // Needs the installed structure, so it comes after the install.
    const invmf_sizes z =
        invmf_work_sizes(f.XBSUB, f.panel_size, ns, f.snode, true, c.limC, c.blksz, c.spdopt, flag);
    const kelpo_routines r = kelpo_routine_table();
    if (d == driver::core) {
        // The !cholesky argument tells the driver which form ELNZ holds and has to agree with the
        // form installed above.
        supernodal_sx2_invmf(N, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, ns,
                             f.snode, !cholesky, f.sol2snode, c.limC, c.blksz, c.spdopt, z, r,
                             status, 0.0);
    } else if (d == driver::ldl_direct) {
        supernodal_sx2_invmf_ldl_direct(N, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                                        f.iszero, ns, f.snode, !cholesky, f.sol2snode, c.limC,
                                        c.blksz, c.spdopt, z, r, status);
    } else {
        supernodal_sx2_invmf_llt(N, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero, ns,
                                 f.snode, !cholesky, f.sol2snode, c.limC, c.blksz, c.spdopt, z, r,
                                 status);
    }
    return f.ELNZ;
}

TEST(InvmfDrivers, SameInverseAsTheCoreOnEveryPath) {
    for (const path_case& c : paths) {
        SCOPED_TRACE(c.name);
        // Starting at -1 means a status of 0 can only have been written by the driver.
        int32_t s0 = -1, s1 = -1, s2 = -1;
        const Vec<double> core = invert(c, driver::core, false, s0);
        const Vec<double> direct = invert(c, driver::ldl_direct, false, s1);
        // The inverse depends on the matrix and not on how it was factored, and the structure is
        // the same, so place k means the same element in all three results.
        const Vec<double> llt = invert(c, driver::llt, true, s2);
        ASSERT_EQ(s0, 0);
        ASSERT_EQ(s1, 0);
        ASSERT_EQ(s2, 0);
        double zmax = 0, d1 = 0, d2 = 0;
        for (int64_t k = 1; k <= core.size(); ++k) {
            zmax = std::max(zmax, std::abs(core(k)));
            d1 = std::max(d1, std::abs(direct(k) - core(k)));
            d2 = std::max(d2, std::abs(llt(k) - core(k)));
        }
        // The bound is relative to the largest entry of the core's inverse, not to the entry
        // compared, so small entries are held to an absolute error.
        EXPECT_LE(d1, 1e-12 * zmax);
        EXPECT_LE(d2, 1e-12 * zmax);
    }
}

TEST(InvmfDrivers, FactorFormThatDoesNotFit) {
    for (driver d : {driver::ldl_direct, driver::llt}) {
        const bool cholesky = d == driver::ldl_direct;  // the other form
        int32_t status = -1;
        std::vector<int> firsts = {1, 3, 10};
        install_dense_factor(spd_matrix(20, 3, 0.3), factor_recipe{firsts, 8, cholesky, {}, {}});
        sx2_factor& f = kelpo_module().factor;
        // Copied before the call, as the reference for a factor that must stay untouched.
        const Vec<double> before = f.ELNZ;
        // The sizes are left empty: the refusal has to come before any work space is used.
        const invmf_sizes z{};
        if (d == driver::ldl_direct) {
            supernodal_sx2_invmf_ldl_direct(20, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 8, f.iszero, 3,
                                            f.snode, false, f.sol2snode, 8192, 8, 0, z,
                                            kelpo_routine_table(), status);
        } else {
            supernodal_sx2_invmf_llt(20, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 8, f.iszero, 3, f.snode,
                                     true, f.sol2snode, 8192, 8, 0, z, kelpo_routine_table(),
                                     status);
        }
        EXPECT_EQ(status, 1);
        // A bitwise comparison, so even a zero that changed sign would count as a change.
        EXPECT_EQ(std::memcmp(before.data(), f.ELNZ.data(), sizeof(double) * before.size()), 0);
    }
}

// A root of nt = 2 ps + 1 in panels (three panels, the last one column wide): both panel
// inverses equal DPOTRI of the same factor held whole.
TEST(InvmfDrivers, PanelInversesEqualDpotri) {
    const int ps = 4, nt = 2 * ps + 1, np = 3;
    Mat<double> L = spd_matrix(nt, 9, 0.6);
    const blas_int n = nt;
    blas_int info = 0;
    dpotrf_("L", &n, L.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    // DPOTRI works in place, so it gets a copy; L is still needed to fill the panels for both
    // forms.
    Mat<double> Z = L;
    dpotri_("L", &n, Z.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    const kelpo_routines r = kelpo_routine_table();
    const kelpo_blas b{r};
    for (int form = 0; form < 2; ++form) {
        // Three panels of 4 columns with 12, 8 and 4 rows take 48 + 32 + 16 = 96 places, padding
        // included, though the order is only 9. The array is rebuilt for each form because the
        // inverse replaces the factor.
        std::vector<double> A(static_cast<size_t>(panel_block_size(np, ps)), 0.0);
        for (int c = 1; c <= nt; ++c) {
            for (int i = c; i <= nt; ++i) A[panel_offset(i, c, np, ps)] = L(i, c);
        }
        int32_t got = -1;
        if (form == 0) {
            panel_potri_trmm(nt, np, ps, A.data(), b, got);
        } else {
            // Only this form takes a work array, here nt x ps = 36 values.
            std::vector<double> work(static_cast<size_t>(nt * ps), 0.0);
            panel_potri(nt, A.data(), np, ps, work.data(), b, got);
        }
        EXPECT_EQ(got, 0);
        for (int c = 1; c <= nt; ++c) {
            // DPOTRI called with "L" leaves the inverse in the lower triangle only, so nothing
            // above the diagonal is compared.
            for (int i = c; i <= nt; ++i) {
                EXPECT_NEAR(A[panel_offset(i, c, np, ps)], Z(i, c), 1e-13)
                    << form << ":" << i << "," << c;
            }
        }
    }
}

TEST(InvmfDrivers, BlockPlacesAndPanelProducts) {
    struct row {
        int32_t np, ps, I, J;
        block_pos place;
        int64_t ld;
    };
    // With np = 3 and ps = 4 the panels start at places 1, 49 and 81 with leading dimensions 12, 8
    // and 4. Block (3,1) lies two blocks of 4 rows down the first panel, at 1 + 8 = 9. Block (1,2)
    // is above the diagonal and not stored, which is reported as place 0 and leading dimension 0.
    for (const row& x : {row{3, 4, 1, 2, 0, 0}, row{3, 4, 1, 1, 1, 12}, row{3, 4, 3, 1, 9, 12},
                         row{3, 4, 2, 2, 49, 8}, row{3, 4, 3, 3, 81, 4}}) {
        block_pos place = -1;
        int64_t ld = -1;
        panel_block_position(x.np, x.ps, x.I, x.J, place, ld);
        EXPECT_EQ(place, x.place) << x.I << "," << x.J;
        EXPECT_EQ(ld, x.ld) << x.I << "," << x.J;
    }
    // C symmetric of order 10 in panels of 4 (3 panels), T2 10 x 3: the direct product against
    // a plain one, the alpha form at 1 and -1.
    const int m = 10, nt = 3, bs = 4, nblk = 3;
    const Mat<double> S = spd_matrix(m, 13, 0.5);
    std::vector<double> C(static_cast<size_t>(panel_block_size(nblk, bs)), 0.0);
    for (int c = 1; c <= m; ++c) {
        // Only the lower triangle is stored, so the products have to take the upper half from it
        // by symmetry.
        for (int i = c; i <= m; ++i) C[panel_offset(i, c, nblk, bs)] = S(i, c);
    }
    std::vector<double> T2(m * nt);
    for (size_t k = 0; k < T2.size(); ++k) T2[k] = std::cos(0.3 * static_cast<double>(k));
    const kelpo_routines r = kelpo_routine_table();
    const kelpo_blas b{r};
    // The outputs start at 9.0, so a product that added to its target instead of overwriting it
    // would miss the expected value.
    std::vector<double> Zd(m * nt, 9.0), Zp(m * nt, 9.0), Zm(m * nt, 9.0);
    multiply_panel_symm_direct(m, nt, Zd.data(), m, C.data(), nblk, bs, T2.data(), b);
    multiply_panel_symm_alpha(m, nt, 1.0, C.data(), T2.data(), m, Zp.data(), m, nblk, bs, b);
    multiply_panel_symm_alpha(m, nt, -1.0, C.data(), T2.data(), m, Zm.data(), m, nblk, bs, b);
    for (int j = 0; j < nt; ++j) {
        for (int i = 0; i < m; ++i) {
            double want = 0;
            // T2 is column-major and 0-based with leading dimension m, while S is 1-based, hence
            // the + 1.
            for (int k = 0; k < m; ++k) want += S(i + 1, k + 1) * T2[j * m + k];
            EXPECT_NEAR(Zd[j * m + i], want, 1e-12) << i << "," << j;
            EXPECT_NEAR(Zp[j * m + i], want, 1e-12) << i << "," << j;
            EXPECT_NEAR(Zm[j * m + i], -want, 1e-12) << i << "," << j;
        }
    }
}

// The gathers without a position table against those with one and against the element places
// of the factor, on every supernode's rows (the 21-column root read in panels of 8). ELNZ holds
// its own places, so a value read from a wrong place shows.
TEST(InvmfDrivers, DirectGathersReadTheSamePlaces) {
    std::vector<int> firsts = {1, 3, 10, 30, 31, 60, 61, 100};
    install_dense_factor(spd_matrix(N, 5, 0.2), factor_recipe{firsts, 8, false, {}, {}});
    sx2_factor& f = kelpo_module().factor;
    const int32_t ns = static_cast<int32_t>(firsts.size());
    for (int64_t k = 1; k <= f.ELNZ.size(); ++k) f.ELNZ(k) = static_cast<double>(k);
    // The diagonal positions are the table that the gathers taking F read; the direct ones get the
    // bare factor arrays instead. E has to be filled before those gathers run.
    Vec<block_pos> E(N, 0);
    find_exidiag(N, f.EXTLNZ, f.XBSUB, f.panel_size, ns, f.snode, E);
    const invmf_factor F{f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, E, f.panel_size, f.snode, f.sol2snode};
    // Places start at 1, so -1 cannot be mistaken for a gathered value. Comparing whole buffers
    // then also shows an entry that only one of the two gathers wrote.
    const double unset = -1.0;
    for (int32_t s = 1; s < ns; ++s) {
        const int32_t nb = static_cast<int32_t>(f.XBSUB(s + 1) - f.XBSUB(s));
        if (nb == 0) continue;  // a root: no rows to gather
        // The nb row numbers of supernode s lie consecutively in BSUB in ascending order.
        const int32_t* R = &f.BSUB(f.XBSUB(s));
        std::vector<double> want(static_cast<size_t>(nb) * nb, unset), got = want;
        gather_inverse_rows_full(F, nb, R, want.data());
        gather_inverse_rows_full_direct(f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.snode,
                                        f.sol2snode, nb, R, got.data());
        EXPECT_EQ(got, want) << "supernode " << s;
        for (int32_t i = 0; i < nb; ++i) {
            for (int32_t j = i; j < nb; ++j) {
                // R ascends, so j >= i makes R[j] the row and R[i] the column of a lower-triangle
                // element. The symbolic structure holds every such pair, because the rows of a
                // supernode are passed up to its parent.
                const int64_t at = sx2_element_position(N, R[j], R[i], f.EXTLNZ, f.XBSUB, f.BSUB,
                                                        f.panel_size, f.sol2snode, f.snode);
                EXPECT_EQ(got[static_cast<size_t>(i) * nb + j], static_cast<double>(at))
                    << s << ": " << R[j] << "," << R[i];
            }
        }
        // Block sizes of one column, one that does not divide the factor's panel size of 8, that
        // size itself, and one that puts up to 64 rows in a single block.
        for (int32_t blksz : {1, 3, 8, 64}) {
            // Rounds up, so 21 rows in blocks of 8 give 28 / 8 = 3 blocks, the last one partly
            // filled.
            const int32_t nblk = (nb + blksz - 1) / blksz;
            Vec<block_pos> P(nb, 0);
            find_panel_diag_positions(nb, nblk, blksz, &P(1));
            const size_t size = static_cast<size_t>(panel_block_size(nblk, blksz));
            std::vector<double> pwant(size, unset), pgot = pwant;
            gather_inverse_rows_panels(F, nb, R, pwant.data(), P);
            gather_inverse_rows_panels_direct(f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                                              f.snode, f.sol2snode, nb, R, pgot.data(), nblk,
                                              blksz);
            EXPECT_EQ(pgot, pwant) << "supernode " << s << " blksz " << blksz;
            for (int32_t i = 0; i < nb; ++i) {
                for (int32_t j = i; j < nb; ++j) {
                    // The full gather was checked against the element places above, so agreeing
                    // with it ties the panel layout to the factor as well. panel_offset takes
                    // 1-based indices, hence the + 1 on both.
                    EXPECT_EQ(pgot[panel_offset(j + 1, i + 1, nblk, blksz)],
                              got[static_cast<size_t>(i) * nb + j])
                        << s << " blksz " << blksz;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
