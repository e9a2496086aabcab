// The level-3, threaded left-looking factorization: the same factor as the DAXPY sweep up to
// rounding, and the same bits at 1, 4 and 8 threads (factor, rank, flags, log-determinant).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/ll_blocked.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"
#include "supernodal/solve/kelpo_spinv.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::factor_values;
using testing::install_ordering;
using testing::sym_problem;

// A pedigree-shaped matrix of n equations (each animal with two random parents among the 300
// before it, Henderson-like contributions plus a unit diagonal) whose last g equations form a
// dense positive definite block (a Laplace kernel on random positions), ordered youngest first
// with the dense block last, as single-step equations are (`parents_last` > 0: the last
// parents_last equations before the dense block, parents of its animals, after it, which cuts
// the dense block into narrow supernodes). `duplicate` > 0 makes equation
// `duplicate` a copy of equation duplicate - 1; `spoil` > 0 makes the diagonal of that
// equation negative. Stored as the upper triangle by rows; no dense copy.
struct sparse_case {
    std::string name;
    sym_problem p;
    std::vector<int32_t> perm;
};

sparse_case from_upper(std::string name, int32_t n,
                       const std::map<std::pair<int32_t, int32_t>, double>& A);

sparse_case pedigree_case(std::string name, int32_t n, int32_t g, uint32_t seed,
                          int32_t duplicate = 0, int32_t spoil = 0, int32_t parents_last = 0) {
    std::mt19937 gen(seed);
    std::map<std::pair<int32_t, int32_t>, double> A;  // upper triangle
    auto put = [&](int32_t i, int32_t j, double v) { A[{std::min(i, j), std::max(i, j)}] += v; };
    for (int32_t i = 1; i <= n; ++i) put(i, i, 1.0);
    for (int32_t i = 21; i <= n; ++i) {
        std::uniform_int_distribution<int32_t> par(std::max(1, i - 300), i - 1);
        const int32_t s = par(gen), d = par(gen);
        put(i, i, 2.0);
        put(i, s, -1.0);
        put(i, d, -1.0);
        put(s, s, 0.5);
        put(d, d, 0.5);
        if (s != d) put(s, d, 0.5);
    }
    std::uniform_real_distribution<double> u(0.0, 30.0);
    std::vector<double> x(static_cast<size_t>(g));
    for (double& v : x) v = u(gen);
    for (int32_t a = 0; a < g; ++a) {
        for (int32_t b = a; b < g; ++b) {
            put(n - g + 1 + a, n - g + 1 + b, std::exp(-std::abs(x[a] - x[b])));
        }
    }
    if (duplicate > 0) {
        // Equation c becomes a copy of equation o: the pair is linearly dependent.
        const int32_t c = duplicate, o = duplicate - 1;
        std::erase_if(A, [&](const auto& e) { return e.first.first == c || e.first.second == c; });
        std::vector<std::pair<int32_t, double>> row_o;
        for (const auto& [ij, v] : A) {
            if (ij.first == o || ij.second == o)
                row_o.push_back({ij.first == o ? ij.second : ij.first, v});
        }
        for (const auto& [other, v] : row_o) {
            if (other == o) {
                A[{c, c}] = v;
                A[{o, c}] = v;
            } else {
                A[{std::min(c, other), std::max(c, other)}] = v;
            }
        }
    }
    if (spoil > 0) A[{spoil, spoil}] = -5.0;
    sparse_case sc = from_upper(std::move(name), n, A);
    for (int32_t i = n - g - parents_last; i >= 1; --i) sc.perm.push_back(i);
    for (int32_t i = n - g + 1; i <= n; ++i) sc.perm.push_back(i);
    for (int32_t i = n - g - parents_last + 1; i <= n - g; ++i) sc.perm.push_back(i);
    return sc;
}

// The upper triangle `A` of an n x n matrix as the solver takes it (no ordering yet).
sparse_case from_upper(std::string name, int32_t n,
                       const std::map<std::pair<int32_t, int32_t>, double>& A) {
    sparse_case sc;
    sc.name = std::move(name);
    sym_problem& p = sc.p;
    p.name = sc.name;
    p.n = n;
    p.ia.assign(n + 1, 1);
    p.ja.assign(static_cast<int64_t>(A.size()), 0);
    p.a.assign(static_cast<int64_t>(A.size()), 0.0);
    int64_t k = 0;
    for (const auto& [ij, v] : A) {  // by rows, ascending columns
        ++k;
        p.ja(k) = ij.second;
        p.a(k) = v;
        p.ia(ij.first + 1) = static_cast<int32_t>(k) + 1;
    }
    for (int32_t i = 1; i <= n; ++i) p.ia(i + 1) = std::max(p.ia(i + 1), p.ia(i));
    return sc;
}

struct run {
    int32_t status = -1, rank = -1;
    double logdet = 0.0;
    std::vector<double> ELNZ;
    std::vector<int32_t> iszero;
    std::vector<double> pivots;  // kernel runs with the pivot test: the replaced columns' pivots
};

// The place of a pivot that the test did not replace.
constexpr double no_pivot = std::numeric_limits<double>::max();

// Symbolic and numerical steps through the driver at the given thread count.
run driver_run(const sparse_case& c, int32_t threads, int32_t P, bool kachman, int32_t bs = 256) {
    install_ordering(c.p, c.perm);
    kelpo_module_state& m = kelpo_module();
    m.kelpo_int_params(IP_PANEL_SIZE) = P;
    m.kelpo_int_params(IP_KACHMAN) = kachman ? 1 : 0;
    m.kelpo_int_params(IP_KACHMAN_BLOCK) = bs;
    m.kelpo_int_params(IP_WANT_LOGDET) = 1;
    run r;
    kelpo_symfac(c.p.n, c.p.ia, c.p.ja, r.status);
    EXPECT_EQ(r.status, 0);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    KELPO_FAC_SNLL(c.p.n, c.p.ia, c.p.ja, c.p.a, r.rank, r.status, &r.logdet);
    omp_set_num_threads(saved);
    r.ELNZ.assign(m.factor.ELNZ.begin(), m.factor.ELNZ.end());
    r.iszero.assign(m.factor.iszero.begin(), m.factor.iszero.end());
    return r;
}

std::vector<sparse_case> cases() {
    std::vector<sparse_case> v;
    v.push_back(pedigree_case("pedigree 2500", 2500, 0, 1));
    // A dense root longer than a tile of rows (1024) and wider than a piece of columns (256).
    v.push_back(pedigree_case("pedigree 1500, dense 1100", 1500, 1100, 2));
    return v;
}

// Largest difference of two factors' values relative to the largest value of the second.
double relative_difference(const run& a, const run& b) {
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < b.ELNZ.size(); ++i) {
        diff = std::max(diff, std::abs(b.ELNZ[i] - a.ELNZ[i]));
        scale = std::max(scale, std::abs(b.ELNZ[i]));
    }
    return diff / scale;
}

// True when two factors hold the same values bit for bit.
bool same_bits(const run& a, const run& b) {
    return a.ELNZ.size() == b.ELNZ.size() &&
           std::memcmp(a.ELNZ.data(), b.ELNZ.data(), b.ELNZ.size() * sizeof(double)) == 0;
}

// `r` agrees with `ref` to rounding: the same rank and flags, the values and the
// log-determinant to 1e-12.
void expect_agreement(const run& r, const run& ref) {
    EXPECT_EQ(r.rank, ref.rank);
    EXPECT_EQ(r.iszero, ref.iszero);
    ASSERT_EQ(r.ELNZ.size(), ref.ELNZ.size());
    EXPECT_LT(relative_difference(r, ref), 1e-12);
    EXPECT_NEAR(r.logdet, ref.logdet, 1e-12 * std::abs(ref.logdet));
}

// The kernels called straight, on values loaded through the element locations (not the
// driver's load), LDL form; status holds the kernel's flag.
// With `counts`, the level-3 kernel is called with them and `tiles` (then the LDL conversion,
// as supernodal_sx2_ll does); with tiles.kachman the pivot test there uses tolerances 1e-10
// (unless `tiles` sets its own) and the factor's flags. With the pivot test, the pivots of the
// replaced columns are kept, and exactly the flagged columns have one.
run kernel_run(const sparse_case& c, int32_t threads, int32_t P, bool kachman, int32_t bs,
               ll_update_form form, ll_update_counts* counts = nullptr,
               const ll_pivoting& tiles = ll_pivoting{}) {
    install_ordering(c.p, c.perm);
    kelpo_module_state& m = kelpo_module();
    m.kelpo_int_params(IP_PANEL_SIZE) = P;
    run r;
    kelpo_symfac(c.p.n, c.p.ia, c.p.ja, r.status);
    EXPECT_EQ(r.status, 0);
    sx2_factor& f = m.factor;
    std::fill(f.ELNZ.begin(), f.ELNZ.end(), 0.0);
    f.iszero.fill(flag_false);
    for (int32_t i = 1; i <= c.p.n; ++i) {
        for (int32_t k = c.p.ia(i); k < c.p.ia(i + 1); ++k) {
            const int32_t p = f.iperm(i), q = f.iperm(c.p.ja(k));
            const int64_t pos =
                sx2_element_position(c.p.n, std::max(p, q), std::min(p, q), f.EXTLNZ, f.XBSUB,
                                     f.BSUB, f.panel_size, f.sol2snode, f.snode);
            EXPECT_GT(pos, 0);
            if (pos > 0) f.ELNZ(pos) = c.p.a(k);
        }
    }
    const int32_t ns = static_cast<int32_t>(m.kelpo_int_params(IP_NS));
    const int32_t maxcolcnt = static_cast<int32_t>(m.kelpo_int_params(IP_MAXCOLCNT));
    int64_t maxMEM = 0, TMP = 0, LJ = 0;
    int32_t ierr = 0;
    simulate_supernodal_ll(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.panel_size, ns, f.snode, f.sol2snode,
                           maxMEM, TMP, LJ, ierr);
    const kelpo_routines rt = kelpo_routine_table();
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    r.pivots.assign(static_cast<size_t>(c.p.n), no_pivot);
    if (counts != nullptr) {
        int32_t replaced = 0;
        ll_pivoting piv = tiles;
        if (piv.kachman) {
            if (piv.tol_rel == 0.0) piv.tol_abs = piv.tol_rel = 1e-10;
            piv.iszero = f.iszero.data();
            piv.pivots = r.pivots.data();
        }
        r.status =
            left_looking_blocked(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, maxcolcnt,
                                 ns, f.snode, f.sol2snode, rt, piv, replaced, counts);
        r.rank = c.p.n - replaced;
        if (r.status == 0) {
            convert_sx2_ll_to_ldl(f.EXTLNZ, f.XBSUB, f.ELNZ, f.panel_size, ns, f.snode, rt);
        }
    } else if (kachman) {
        supernodal_sx2_ll_kachman(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero,
                                  maxcolcnt, ns, f.snode, true, 1e-10, 1e-10, f.sol2snode, bs,
                                  maxMEM, rt, r.rank, r.status, form, r.pivots.data());
    } else {
        supernodal_sx2_ll(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, maxcolcnt, ns,
                          f.snode, true, f.sol2snode, maxMEM, rt, r.rank, r.status, form);
    }
    omp_set_num_threads(saved);
    if (r.status == 0) {
        logdet_sx2_factor(c.p.n, f.EXTLNZ, f.XBSUB, f.ELNZ, f.panel_size, true, ns, f.snode,
                          r.logdet, ierr);
    }
    r.ELNZ = factor_values(f, std::vector<double>(f.ELNZ.begin(), f.ELNZ.end()), ns);
    r.iszero.assign(f.iszero.begin(), f.iszero.end());
    if (kachman || tiles.kachman) {
        for (size_t j = 0; j < r.iszero.size(); ++j) {
            EXPECT_EQ(flag_set(r.iszero[j]), r.pivots[j] != no_pivot) << "column " << j + 1;
        }
    }
    return r;
}

// The level-3 kernel with `piv` at `threads`: the same bits, rank and flags as `one` (its run
// at 1 thread); `check` (when given) looks at each run's counts.
void expect_same_bits_on_threads(const sparse_case& c, int32_t P, const ll_pivoting& piv,
                                 const run& one,
                                 const std::function<void(const ll_update_counts&)>& check = {},
                                 const std::vector<int32_t>& threads = {2, 4, 8}) {
    for (const int32_t t : threads) {
        ll_update_counts counts;
        const run many = kernel_run(c, t, P, false, 16, ll_update_form::level3, &counts, piv);
        ASSERT_EQ(many.status, 0);
        if (check) check(counts);
        EXPECT_EQ(many.rank, one.rank);
        EXPECT_EQ(many.iszero, one.iszero);
        EXPECT_EQ(many.pivots, one.pivots);
        EXPECT_TRUE(same_bits(many, one)) << t << " threads";
    }
}

TEST(Level3, SameFactorAsTheDaxpySweep) {
    struct setting {
        int32_t P;
        bool kachman;
        int32_t bs;
    };
    // Panel-layout and column-layout dense roots, blocked and unblocked pivot tests.
    const std::vector<setting> settings = {
        {64, true, 256}, {4096, true, 100}, {64, false, 256}, {4096, false, 256}, {3, true, 1}};
    std::vector<sparse_case> v = cases();
    v.push_back(pedigree_case("dependent pair", 2000, 400, 3, 1900));
    for (const sparse_case& c : v) {
        for (const setting& st : settings) {
            if (!st.kachman && c.name == "dependent pair") continue;
            SCOPED_TRACE(c.name + " P=" + std::to_string(st.P) +
                         (st.kachman ? " Kachman" : " plain") + " bs=" + std::to_string(st.bs));
            const run l3 = kernel_run(c, 4, st.P, st.kachman, st.bs, ll_update_form::level3);
            const run ax = kernel_run(c, 1, st.P, st.kachman, st.bs, ll_update_form::daxpy);
            ASSERT_EQ(l3.status, 0);
            ASSERT_EQ(ax.status, 0);
            expect_agreement(l3, ax);
        }
    }
}

TEST(Level3, SameBitsAtAnyThreadCount) {
    std::vector<sparse_case> v = cases();
    v.push_back(pedigree_case("dependent pair in the dense block", 2000, 500, 3, 1900));
    v.push_back(pedigree_case("dependent pair in the sparse part", 2000, 500, 4, 1000));
    for (const sparse_case& c : v) {
        const bool dependent = c.name.rfind("dependent", 0) == 0;
        for (const int32_t P : {64, 4096}) {
            for (const bool kachman : {true, false}) {
                if (dependent && !kachman) continue;
                SCOPED_TRACE(c.name + " P=" + std::to_string(P) + (kachman ? " Kachman" : ""));
                const run one = driver_run(c, 1, P, kachman);
                ASSERT_EQ(one.status, 0);
                if (dependent) {
                    EXPECT_EQ(one.rank, c.p.n - 1);
                }
                for (const int32_t t : {4, 8}) {
                    if (t == 4 && P == 4096) continue;  // one 4-thread run per case is enough
                    const run many = driver_run(c, t, P, kachman);
                    ASSERT_EQ(many.status, 0);
                    EXPECT_EQ(many.rank, one.rank);
                    EXPECT_EQ(many.iszero, one.iszero);
                    EXPECT_EQ(std::memcmp(&many.logdet, &one.logdet, sizeof(double)), 0);
                    ASSERT_EQ(many.ELNZ.size(), one.ELNZ.size());
                    EXPECT_TRUE(same_bits(many, one)) << t << " threads";
                }
            }
        }
    }
}

// A dense block of g equations (last in the order) and s sparse equations before it, each
// linked to dense equations only: to all of them ("shared"), to its own pair ("pairs"), or
// the first half of the sparse equations to all and the rest to pairs ("mixed"). Every sparse
// equation is a one-column supernode whose pending rows are its links, so the dense root's
// tiles take s narrow updates: with shared rows the panel of a run has no zeros, with
// disjoint pairs adding a second descendant already doubles the rows and the columns.
sparse_case star_case(const std::string& pattern, int32_t s, int32_t g, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), x(0.0, 30.0);
    std::map<std::pair<int32_t, int32_t>, double> A;
    const int32_t n = s + g;
    std::vector<double> at(static_cast<size_t>(g));
    for (double& v : at) v = x(gen);
    for (int32_t a = 1; a <= g; ++a) {
        for (int32_t b = a; b <= g; ++b) {
            A[{s + a, s + b}] = std::exp(-std::abs(at[a - 1] - at[b - 1])) + (a == b ? s : 0.0);
        }
    }
    for (int32_t i = 1; i <= s; ++i) {
        A[{i, i}] = 4.0 + g;
        const bool shared = pattern == "shared" || (pattern == "mixed" && i <= s / 2);
        if (shared) {
            for (int32_t a = 1; a <= g; ++a) A[{i, s + a}] = u(gen);
        } else {
            const int32_t a = (2 * (i - 1)) % g + 1;
            A[{i, s + a}] = u(gen);
            A[{i, s + a + 1}] = u(gen);
        }
    }
    sparse_case c = from_upper(pattern, n, A);
    for (int32_t i = 1; i <= n; ++i) c.perm.push_back(i);
    return c;
}

// The rule that gathers narrow descendants switches on the share of zeros: runs on shared
// rows are gathered, disjoint pairs go one by one, the mixed matrix does both. Either way the
// factor agrees with the DAXPY sweep to rounding and has the same bits at 1, 4 and 8 threads
// (at 1, 2 and 8 with the Kachman pivot test).
TEST(Level3, GatheredRunsOfNarrowDescendants) {
    struct gather_case {
        std::string pattern;
        bool gathered, single;  // expected: some runs gathered, some updates one by one
    };
    const std::vector<gather_case> table = {
        {"shared", true, false}, {"pairs", false, true}, {"mixed", true, true}};
    for (const gather_case& gc : table) {
        // 600 dense columns: three column pieces, so diagonal and off-diagonal tiles.
        const sparse_case c = star_case(gc.pattern, 400, 600, 11);
        ll_pivoting gather;  // runs are asked for; the solver's default gathers none
        gather.gather_narrow = ll_gather_narrow;
        ll_pivoting gather_kachman = gather;
        gather_kachman.kachman = true;
        gather_kachman.bs = 256;
        for (const int32_t P : {64, 4096}) {
            SCOPED_TRACE(gc.pattern + " P=" + std::to_string(P));
            ll_update_counts one_counts;
            const run one =
                kernel_run(c, 1, P, false, 256, ll_update_form::level3, &one_counts, gather);
            ASSERT_EQ(one.status, 0);
            EXPECT_EQ(one_counts.gathered_runs > 0, gc.gathered);
            EXPECT_EQ(one_counts.single_updates > 0, gc.single);
            if (gc.gathered) {
                EXPECT_GT(one_counts.gathered_updates, one_counts.gathered_runs);
            }
            const run ax = kernel_run(c, 1, P, false, 256, ll_update_form::daxpy);
            ASSERT_EQ(ax.status, 0);
            ASSERT_EQ(one.ELNZ.size(), ax.ELNZ.size());
            EXPECT_LT(relative_difference(one, ax), 1e-12);
            ll_update_counts off_counts;
            const run off = kernel_run(c, 1, P, false, 256, ll_update_form::level3, &off_counts);
            EXPECT_EQ(off_counts.gathered_runs, 0);
            EXPECT_LT(relative_difference(off, ax), 1e-12);
            expect_same_bits_on_threads(c, P, gather, one,
                                        [&](const ll_update_counts& n) {
                                            EXPECT_EQ(n.gathered_runs, one_counts.gathered_runs);
                                            EXPECT_EQ(n.single_updates, one_counts.single_updates);
                                        },
                                        {4, 8});
            // With the Kachman pivot test the solver uses by default: the same gathered runs
            // (they follow from the structure), the same agreement and the same bits.
            ll_update_counts kach_counts;
            const run kach = kernel_run(c, 1, P, true, 256, ll_update_form::level3, &kach_counts,
                                        gather_kachman);
            EXPECT_EQ(kach_counts.gathered_runs, one_counts.gathered_runs);
            const run kach_ax = kernel_run(c, 1, P, true, 256, ll_update_form::daxpy);
            ASSERT_EQ(kach.status, 0);
            ASSERT_EQ(kach_ax.status, 0);
            EXPECT_EQ(kach.rank, kach_ax.rank);
            EXPECT_LT(relative_difference(kach, kach_ax), 1e-12);
            expect_same_bits_on_threads(c, P, gather_kachman, kach, {}, {2, 8});
        }
    }
}

// Large blocks factorised by tiles as tasks: a dense root (panel layout with tiles inside
// the panels, column layout with tiles that do not divide it) and, with the smallest tiles,
// the sparse part's blocks with rows below them too. On threads every supernode above the
// subtrees splits its work, so the update tiles run as tasks of the block's tiled
// factorisation. The factor has the same bits at 1, 2, 4 and 8 threads and agrees with the
// DAXPY sweep to rounding.
TEST(Level3, LargeBlocksByTilesSameBitsAtEveryThreadCount) {
    struct tile_case {
        int32_t P, min_cols, tile;
        bool sparse_part;  // blocks of the sparse part are tiled too
    };
    const std::vector<tile_case> table = {
        {64, 100, 16, false}, {4096, 100, 48, false}, {64, 8, 4, true}};
    const sparse_case c = pedigree_case("pedigree 900, dense 300", 900, 300, 7);
    for (const tile_case& tc : table) {
        SCOPED_TRACE("P=" + std::to_string(tc.P) + " tile " + std::to_string(tc.tile));
        ll_pivoting tiles;
        tiles.chain_block = 0;  // each supernode's own blocks
        tiles.tile_min_cols = tc.min_cols;
        tiles.tile_cols = tc.tile;
        tiles.split_work = 0.0;
        ll_update_counts one_counts;
        const run one =
            kernel_run(c, 1, tc.P, false, 256, ll_update_form::level3, &one_counts, tiles);
        ASSERT_EQ(one.status, 0);
        EXPECT_EQ(one_counts.tiled_blocks > 1, tc.sparse_part);
        EXPECT_GE(one_counts.tiled_blocks, 1);
        const run ax = kernel_run(c, 1, tc.P, false, 256, ll_update_form::daxpy);
        ASSERT_EQ(ax.status, 0);
        expect_agreement(one, ax);
        expect_same_bits_on_threads(c, tc.P, tiles, one, [&](const ll_update_counts& n) {
            EXPECT_EQ(n.tiled_blocks, one_counts.tiled_blocks);
        });
    }
}

// The pivot test on large blocks by tiles of the test's own blocks (16 columns in the column
// layout, the panels in the panel layout): a copied equation (a zero pivot) and a negative
// diagonal inside a 500-column dense root, tiled from 40 columns on. Against the column and
// panel steps (tiling off) the flags and the rank are the same and the values agree to 1e-12,
// the zeros the test writes within its blocks included (a test on tiles of another width
// zeroes other entries); the factor has the same bits at 1, 2, 4 and 8 threads, where the
// update tiles run as tasks of the tiled factorisation (reference diagonals taken as each
// column piece's updates are in).
TEST(Level3, PivotTestOnTiledBlocks) {
    struct pivot_case {
        std::string name;
        int32_t duplicate, spoil;
    };
    const std::vector<pivot_case> table = {{"copied equation", 1900, 0},
                                           {"negative diagonal", 0, 1710}};
    for (const pivot_case& pc : table) {
        const sparse_case c = pedigree_case(pc.name, 2000, 500, 3, pc.duplicate, pc.spoil);
        for (const int32_t P : {64, 4096}) {
            SCOPED_TRACE(pc.name + " P=" + std::to_string(P));
            ll_pivoting tiled;
            tiled.chain_block = 0;  // each supernode's own blocks
            tiled.kachman = true;
            tiled.bs = 16;
            tiled.tile_min_cols = 40;
            tiled.split_work = 0.0;
            ll_pivoting steps = tiled;
            steps.tile_min_cols = c.p.n + 1;
            ll_update_counts counts, step_counts;
            const run one = kernel_run(c, 1, P, true, 16, ll_update_form::level3, &counts, tiled);
            const run ref =
                kernel_run(c, 1, P, true, 16, ll_update_form::level3, &step_counts, steps);
            ASSERT_EQ(one.status, 0);
            ASSERT_EQ(ref.status, 0);
            EXPECT_GE(counts.tiled_blocks, 1);
            EXPECT_EQ(step_counts.tiled_blocks, 0);
            EXPECT_LT(ref.rank, c.p.n);
            expect_agreement(one, ref);
            expect_same_bits_on_threads(c, P, tiled, one);
        }
    }
}

// Chains of narrow supernodes factorised as one block: a dense block of 400 equations cut into
// narrow supernodes by the 300 parents ordered after it. Against the factorisation without
// chains the values and the log-determinant agree to 1e-12 (plain and with the pivot test on a
// copied equation and a negative diagonal inside the chain: the same flags and rank), with
// the same bits at 1, 2, 4 and 8 threads (update tiles as tasks of the chain's tiled
// factorisation); small chain blocks give more chains, whose members update the later ones as
// gathered runs, and the same factor, as do chains whose members update one by one.
TEST(Level3, ChainsOfNarrowSupernodesAsOneBlock) {
    struct chain_case {
        std::string name;
        int32_t duplicate, spoil;
        bool kachman;
        double tol_rel;  // 0: 1e-10
    };
    // The loose test replaces the pivots that fall below 0.7 of their reference diagonal: which
    // ones depends on the reference being taken at each member's first column.
    const std::vector<chain_case> table = {{"plain", 0, 0, false, 0.0},
                                           {"copied equation", 1420, 0, true, 0.0},
                                           {"negative diagonal", 0, 1300, true, 0.0},
                                           {"loose pivot test", 0, 0, true, 0.7}};
    for (const chain_case& cc : table) {
        const sparse_case c = pedigree_case(cc.name, 1700, 400, 4, cc.duplicate, cc.spoil, 300);
        for (const int32_t P : {64, 4096}) {
            SCOPED_TRACE(cc.name + " P=" + std::to_string(P));
            ll_pivoting chains;
            chains.kachman = cc.kachman;
            chains.tol_abs = 1e-10;
            chains.tol_rel = cc.tol_rel;
            chains.bs = 16;
            chains.split_work = 0.0;
            ll_pivoting none = chains;
            none.chain_block = 0;
            ll_pivoting small = chains;
            small.chain_block = 20000;
            ll_pivoting one_by_one = chains;  // the members update later tiles one by one
            one_by_one.chain_gather = false;
            ll_update_counts counts, none_counts, small_counts, single_counts;
            auto level3 = [&](const ll_pivoting& piv, ll_update_counts& n) {
                run r = kernel_run(c, 1, P, false, 16, ll_update_form::level3, &n, piv);
                EXPECT_EQ(r.status, 0);
                return r;
            };
            const run one = level3(chains, counts);
            const run ref = level3(none, none_counts);
            const run parts = level3(small, small_counts);
            const run singles = level3(one_by_one, single_counts);
            EXPECT_GE(counts.chains, 1);
            EXPECT_EQ(none_counts.chains, 0);
            EXPECT_GT(small_counts.chains, counts.chains);
            EXPECT_GT(counts.chain_runs, 0);
            EXPECT_GT(small_counts.chain_runs, 0);
            EXPECT_EQ(single_counts.chain_runs, 0);
            EXPECT_EQ(one.rank < c.p.n, cc.kachman);
            for (const run* r : {&one, &parts, &singles}) expect_agreement(*r, ref);
            expect_same_bits_on_threads(c, P, chains, one);
        }
    }
}

// An allocation that fails inside the threads (in a supernode's task or in the update tiles of a
// tiled block) stops the sweep and reaches the caller as std::bad_alloc.
TEST(Level3, FailedAllocationReachesTheCaller) {
    const sparse_case c = pedigree_case("pedigree 900, dense 300", 900, 300, 7);
    ll_pivoting tiles;
    tiles.chain_block = 0;
    tiles.tile_min_cols = 100;
    tiles.tile_cols = 16;
    tiles.split_work = 0.0;
    const int saved = omp_get_max_threads();
    {
        ll_update_counts counts;
        testing::failing_region_allocations refuse;
        EXPECT_THROW(kernel_run(c, 4, 64, false, 256, ll_update_form::level3, &counts, tiles),
                     std::bad_alloc);
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_num_threads(saved);
}

// A block that is not positive definite inside a chain: the plain kernel stops with the info
// of that member, as the DAXPY sweep reports it, at 1 and 8 threads.
TEST(Level3, FailureInsideAChain) {
    const sparse_case c = pedigree_case("spoiled chain", 1700, 400, 4, 0, 1500, 300);
    for (const int32_t P : {64, 4096}) {
        SCOPED_TRACE("P=" + std::to_string(P));
        const run ax = kernel_run(c, 1, P, false, 256, ll_update_form::daxpy);
        EXPECT_GT(ax.status, 0);
        for (const int32_t t : {1, 8}) {
            ll_update_counts counts;
            const run l3 = kernel_run(c, t, P, false, 256, ll_update_form::level3, &counts);
            EXPECT_EQ(l3.status, ax.status) << t << " threads";
            EXPECT_GE(counts.chains, 1);
        }
    }
}

// A block that is not positive definite ends the plain kernel with the info of the first
// failing supernode, as the DAXPY sweep reports it, whatever the thread count; the driver
// returns status 8 and keeps the symbolic state.
TEST(Level3, FailureIsTheFirstFailingBlock) {
    for (const int32_t spoil : {1950, 1200, 10}) {
        const sparse_case c = pedigree_case("spoiled", 2000, 500, 5, 0, spoil);
        for (const int32_t P : {64, 4096}) {
            if (spoil == 1200 && P == 64) continue;
            SCOPED_TRACE("spoil " + std::to_string(spoil) + " P=" + std::to_string(P));
            const run ax = kernel_run(c, 1, P, false, 256, ll_update_form::daxpy);
            EXPECT_GT(ax.status, 0);
            ll_pivoting small_tiles;
            small_tiles.tile_min_cols = 40;
            small_tiles.tile_cols = 24;
            for (const int32_t t : {1, 8}) {
                const run l3 = kernel_run(c, t, P, false, 256, ll_update_form::level3);
                EXPECT_EQ(l3.status, ax.status) << t << " threads";
                ll_update_counts counts;
                const run tiled =
                    kernel_run(c, t, P, false, 256, ll_update_form::level3, &counts, small_tiles);
                EXPECT_EQ(tiled.status, ax.status) << t << " threads, small tiles";
                EXPECT_EQ(l3.rank, c.p.n);
                const run d = driver_run(c, t, P, false);
                EXPECT_EQ(d.status, 8);
                EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
            }
        }
    }
}

// The threaded load of a large input: an entry whose row the structure does not hold gives
// status 91 at any thread count, as on one thread.
TEST(Level3, ThreadedLoadRejectsAnEntryOutsideTheStructure) {
    const sparse_case original = pedigree_case("pedigree 1500, dense 1100", 1500, 1100, 2);
    sparse_case c = original;
    ASSERT_GT(c.p.nnz(), 200000);
    install_ordering(c.p, c.perm);
    int32_t status = -1;
    kelpo_symfac(c.p.n, c.p.ia, c.p.ja, status);
    const sx2_factor& f = kelpo_module().factor;
    // The last entry of row 5 moved to a column that row 5's factor column does not reach.
    const int32_t i = 5;
    int32_t moved_to = 0;
    for (int32_t j = c.p.n; j > i && moved_to == 0; --j) {
        const int32_t p = f.iperm(i), q = f.iperm(j);
        if (sx2_element_position(c.p.n, std::max(p, q), std::min(p, q), f.EXTLNZ, f.XBSUB, f.BSUB,
                                 f.panel_size, f.sol2snode, f.snode) == 0) {
            moved_to = j;
        }
    }
    ASSERT_GT(moved_to, 0);
    c.p.ja(c.p.ia(i + 1) - 1) = moved_to;
    for (const int32_t t : {1, 8}) {
        // The structure of the original input, then the moved one loaded into it.
        install_ordering(original.p, original.perm);
        kelpo_symfac(original.p.n, original.p.ia, original.p.ja, status);
        ASSERT_EQ(status, 0);
        const int saved = omp_get_max_threads();
        omp_set_num_threads(t);
        int32_t rank = 0;
        KELPO_FAC_SNLL(c.p.n, c.p.ia, c.p.ja, c.p.a, rank, status);
        omp_set_num_threads(saved);
        EXPECT_EQ(status, 91) << t << " threads";
        EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
    }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// The factor and then the sparse inverse on the matrix's pattern, with the OpenMP count set to
// `threads` around both, as a caller that leaves it at 8 has it.
struct factor_and_inverse {
    std::vector<double> factor, inverse_values, inverse_factor;
};
factor_and_inverse factor_then_inverse(const sparse_case& c, int32_t threads, int32_t P) {
    factor_and_inverse r;
    const run f = driver_run(c, threads, P, false);
    EXPECT_EQ(f.status, 0);
    r.factor = f.ELNZ;
    std::vector<double> a(c.p.a.begin(), c.p.a.end());
    int32_t status = -1;
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    kelpo_spinv(c.p.n, std::span<const int32_t>(c.p.ia.data(), c.p.ia.size()),
                std::span<const int32_t>(c.p.ja.data(), c.p.ja.size()), a, status);
    omp_set_num_threads(saved);
    EXPECT_EQ(status, 0);
    r.inverse_values = a;
    const sx2_factor& g = kelpo_module().factor;
    r.inverse_factor.assign(g.ELNZ.begin(), g.ELNZ.end());
    return r;
}

// A small factor (about 100 dense columns, below the work that opens the factorization's own
// parallel region, so its BLAS calls run on the caller's thread) and one of a few thousand
// equations: factor and inverse bit for bit at 1 and 8 threads.
TEST(ThreadCount, FactorAndInverseSameBitsAtOneAndEightThreads) {
    const sparse_case cases[] = {
        pedigree_case("120 equations, 100 dense", 120, 100, 8),
        pedigree_case("3000 equations, 400 dense", 3000, 400, 9),
    };
    for (const sparse_case& c : cases) {
        for (const int32_t P : {64, 4096}) {
            if (P == 4096 && c.p.n > 1000) continue;  // one panel size is enough for the large one
            SCOPED_TRACE(c.name + " P=" + std::to_string(P));
            const factor_and_inverse one = factor_then_inverse(c, 1, P);
            const factor_and_inverse eight = factor_then_inverse(c, 8, P);
            for (const auto& [x, y, what] :
                 {std::tuple{&one.factor, &eight.factor, "factor"},
                  std::tuple{&one.inverse_values, &eight.inverse_values, "inverse on A"},
                  std::tuple{&one.inverse_factor, &eight.inverse_factor, "inverse factor"}}) {
                ASSERT_EQ(x->size(), y->size()) << what;
                EXPECT_EQ(std::memcmp(x->data(), y->data(), x->size() * sizeof(double)), 0) << what;
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
