// The multifrontal factorizations against the left-looking Kachman kernel (level-3 and DAXPY
// forms) over panel thresholds and tree shapes, and their work-space sizes held exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/multifrontal.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"
#include "supernodal/ordering/etree.h"

namespace quarnel {
namespace {

using testing::ordered_problem;
using testing::sym_problem;

// An update matrix of n rows takes the panel layout once n reaches the threshold t. With the
// largest int32_t as t, updates stay full n by n squares. needed() also passes this value for
// variant 1, whose kernel has no threshold argument.
constexpr int32_t no_panels = std::numeric_limits<int32_t>::max();

// The ordering made a postorder of its elimination tree (as the ordering step leaves it), so
// that every subtree of supernodes is numbered consecutively.
std::vector<int32_t> postordered(const sym_problem& p, const std::vector<int32_t>& perm) {
    Vec<int32_t> pv(p.n), iperm(p.n);
    // perm is a zero-based vector holding one-based equation numbers; the ordering routines take
    // one-based vectors, hence the shift of the index but not of the value.
    for (int32_t k = 1; k <= p.n; ++k) pv(k) = perm[static_cast<size_t>(k - 1)];
    invert_permutation(p.n, pv, iperm);
    const auto S = testing::symbolic_elimination(testing::permuted_dense(p.A, iperm));
    Vec<int32_t> parent(p.n, 0), post(p.n);
    for (int32_t j = 1; j <= p.n; ++j) {
        // The parent of column j is the row of the first nonzero below its diagonal in the filled
        // pattern. The test on parent(j) ends the scan at that row, and a column with nothing
        // below it keeps 0, which marks a root.
        for (int32_t i = j + 1; i <= p.n && parent(j) == 0; ++i) {
            if (S[i][j]) parent(j) = i;
        }
    }
    postorder_tree(p.n, parent, post);
    // The permutation and its inverse are renumbered together with the tree, so pv now holds the
    // combined ordering that is returned.
    apply_postorder(p.n, parent, post, pv, iperm);
    return std::vector<int32_t>(pv.begin(), pv.end());
}

// Block diagonal: copies of A one after the other (a forest when each block is connected).
Mat<double> block_diagonal(const std::vector<Mat<double>>& blocks) {
    int64_t n = 0;
    for (const auto& b : blocks) n += b.rows();
    Mat<double> A(n, n, 0.0);
    // o is the number of rows already filled, so one-based index i of the current block lands at o
    // + i. Places outside the blocks keep the initial zero.
    int64_t o = 0;
    for (const auto& b : blocks) {
        for (int64_t j = 1; j <= b.rows(); ++j) {
            for (int64_t i = 1; i <= b.rows(); ++i) A(o + i, o + j) = b(i, j);
        }
        o += b.rows();
    }
    return A;
}

// Band of half-width w: every supernode's parent is the next one (a chain).
Mat<double> band_matrix(int32_t n, int32_t w) {
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        // The diagonal outweighs the rest of its row, which keeps the matrix positive definite:
        // for w = 5 it is 11, while the ten off-diagonal entries of a full row sum to 8.7 in
        // magnitude.
        A(i, i) = 2.0 * w + 1.0;
        for (int32_t k = 1; k <= w && i + k <= n; ++k) A(i, i + k) = A(i + k, i) = -0.9 + 0.01 * k;
    }
    return A;
}

// Makes equation `copy` identical to equation `of`, so the matrix is symmetric but singular. A is
// taken by value, and the caller's matrix stays as it was.
Mat<double> with_duplicate(Mat<double> A, int32_t of, int32_t copy) {
    for (int32_t k = 1; k <= A.rows(); ++k) A(copy, k) = A(of, k);
    // Rows must be copied before columns. A(copy, of) already holds the diagonal value A(of, of)
    // here, so all four places where the two equations meet end up equal to it.
    for (int32_t k = 1; k <= A.rows(); ++k) A(k, copy) = A(k, of);
    return A;
}

// The standard problems plus three shapes aimed at the multifrontal code. Tests find "band chain"
// and "forest" by name and take the duplicate problem as the last element, so a new problem has to
// go in before that one.
std::vector<ordered_problem> problems() {
    std::vector<ordered_problem> v = testing::standard_problems();
    v.push_back(
        {testing::from_dense("band chain", band_matrix(40, 5)), testing::identity_perm(40)});
    // The block sizes 30 + 12 + 25 give the 67 equations of the permutation, which mixes the
    // blocks before the postorder groups the subtrees again.
    v.push_back(
        {testing::from_dense(
             "forest", block_diagonal({testing::random_sparse_spd(30, 0.1, 21), band_matrix(12, 3),
                                       testing::random_sparse_spd(25, 0.15, 23)})),
         testing::random_perm(67, 4)});
    v.push_back({testing::from_dense(
                     "duplicates", with_duplicate(testing::random_sparse_spd(60, 0.1, 31), 7, 40)),
                 testing::random_perm(60, 8)});
    // The multifrontal kernels keep waiting updates on a stack, which works only if the children
    // of a supernode are finished just before it. The postorder guarantees that.
    for (auto& c : v) c.perm = postordered(c.p, c.perm);
    return v;
}

// What the tests need to know about the structure after load(): the number of supernodes, the
// count of rows below the diagonal block for supernode s in nrs[s - 1], and the largest such
// count.
struct loaded {
    int32_t ns = 0;
    int64_t largest_nr = 0;
    std::vector<int64_t> nrs;
};

// Symbolic step at panel size P, then P A P' loaded into the zeroed factor.
loaded load(const ordered_problem& c, int32_t P) {
    testing::install_ordering(c.p, c.perm);
    kelpo_module_state& m = kelpo_module();
    // The panel size must be in its slot before the symbolic step, because the element positions
    // computed further down depend on the layout for that size.
    m.kelpo_int_params(IP_PANEL_SIZE) = P;
    int32_t status = -1;
    kelpo_symfac(c.p.n, c.p.ia, c.p.ja, status);
    EXPECT_EQ(status, 0);
    sx2_factor& f = m.factor;
    // The factor lives in the shared module state and is overwritten by a factorization. Without
    // this reset, places that receive no matrix entry (the fill) would start from the values of an
    // earlier run.
    std::fill(f.ELNZ.begin(), f.ELNZ.end(), 0.0);
    f.iszero.fill(flag_false);
    for (int32_t i = 1; i <= c.p.n; ++i) {
        for (int32_t k = c.p.ia(i); k < c.p.ia(i + 1); ++k) {
            // Both indices move to the permuted order. An entry of the upper triangle may land on
            // either side of the diagonal, so the larger index is used as the row and the smaller
            // as the column.
            const int32_t p = f.iperm(i), q = f.iperm(c.p.ja(k));
            const int64_t pos =
                sx2_element_position(c.p.n, std::max(p, q), std::min(p, q), f.EXTLNZ, f.XBSUB,
                                     f.BSUB, f.panel_size, f.sol2snode, f.snode);
            if (pos > 0) f.ELNZ(pos) = c.p.a(k);
        }
    }
    loaded l;
    l.ns = static_cast<int32_t>(m.kelpo_int_params(IP_NS));
    for (int32_t s = 1; s <= l.ns; ++s) {
        // XBSUB(s) is where the row list of supernode s starts, so the difference of neighbours is
        // its length; it is 0 for a root.
        l.nrs.push_back(f.XBSUB(s + 1) - f.XBSUB(s));
        l.largest_nr = std::max(l.largest_nr, l.nrs.back());
    }
    return l;
}

// The result of one run, copied out of the module so that it survives the next load(). Rank and
// status start at -1 to show whether a kernel wrote them.
struct outcome {
    std::vector<double> ELNZ;
    std::vector<int32_t> iszero;
    int32_t rank = -1, status = -1;
    std::string lines;
};

// The factor's values (the places above the diagonal of a panel's square left out: the
// factorisations may leave anything there).
outcome take(int32_t rank, int32_t status, std::string lines = {}) {
    // This reads whatever the module holds now, so it has to be called before another load()
    // replaces the factor.
    const sx2_factor& f = kelpo_module().factor;
    const int32_t ns = static_cast<int32_t>(kelpo_module().kelpo_int_params(IP_NS));
    return {testing::factor_values(f, std::vector<double>(f.ELNZ.begin(), f.ELNZ.end()), ns),
            std::vector<int32_t>(f.iszero.begin(), f.iszero.end()), rank, status, lines};
}

outcome left_looking(const ordered_problem& c, int32_t P, ll_update_form form) {
    // Kernels factor in place, so a run cannot reuse the values left by the one before it and
    // starts with its own load.
    const loaded l = load(c, P);
    sx2_factor& f = kelpo_module().factor;
    int64_t maxMEM = 0, TMP = 0, LJ = 0;
    int32_t ierr = 0, rank = -1, status = -1;
    // The dry run supplies maxMEM, the work size handed to the kernel below.
    simulate_supernodal_ll(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.panel_size, l.ns, f.snode,
                           f.sol2snode, maxMEM, TMP, LJ, ierr);
    const int32_t maxcol = static_cast<int32_t>(kelpo_module().kelpo_int_params(IP_MAXCOLCNT));
    supernodal_sx2_ll_kachman(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero,
                              maxcol, l.ns, f.snode, true, 1e-10, 1e-10, f.sol2snode, 3, maxMEM,
                              kelpo_routine_table(), rank, status, form);
    return take(rank, status);
}

// Capacities of one variant; `shrink` takes one off capacity k (0 .. 5: L, Nrec, Nidx, Nval,
// Ncopy, Nrel), -1 none.
struct caps {
    int64_t L, Nrec, Nidx, Nval, Ncopy;
    int32_t Nrel;
};

// Runs the sizing simulation on the structure now in the module, so load() must have been called
// for the same problem. The two variants differ in the first capacity: variant 1 takes the largest
// single update, variant 2 takes Lw.
caps needed(const loaded& l, int32_t variant, int32_t t) {
    const sx2_factor& f = kelpo_module().factor;
    mf_workspace w;
    int32_t status = -1;
    mf_simulate_workspace(f.XBSUB, l.ns, f.snode, f.snode_etree, f.panel_size,
                          variant == 1 ? no_panels : t, w, status);
    EXPECT_EQ(status, 0);
    return {variant == 1 ? w.largest_update : w.Lw,
            w.stack_depth,
            w.index_extent,
            w.value_extent,
            w.largest_nc,
            static_cast<int32_t>(l.largest_nr)};
}

outcome multifrontal(const ordered_problem& c, int32_t P, int32_t variant, int32_t t,
                     int shrink = -1) {
    const loaded l = load(c, P);
    sx2_factor& f = kelpo_module().factor;
    caps k = needed(l, variant, t);
    // The order of these pointers defines what `shrink` means and must match the values array in
    // CapacitiesExactlyEnough. Nrel is an int32_t and cannot join the array, so index 5 is handled
    // apart.
    int64_t* field[5] = {&k.L, &k.Nrec, &k.Nidx, &k.Nval, &k.Ncopy};
    if (shrink >= 0 && shrink < 5) --*field[shrink];
    if (shrink == 5) --k.Nrel;
    int32_t rank = -1, status = -1;
    // The capture has to exist before the kernel runs, so that its report lines end up in the
    // outcome.
    console_capture out;
    if (variant == 1) {
        supernodal_sx2_mf_v1(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero,
                             k.Nrel, l.ns, f.snode, true, 1e-10, 1e-10, f.snode_etree, 3, k.L,
                             k.Nrec, k.Nidx, k.Nval, k.Ncopy, kelpo_routine_table(), rank, status);
    } else {
        supernodal_sx2_mf_v2(c.p.n, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.iszero,
                             k.Nrel, l.ns, f.snode, true, 1e-10, 1e-10, f.snode_etree, 3, t, k.L,
                             k.Nrec, k.Nidx, k.Nval, k.Ncopy, kelpo_routine_table(), rank, status);
    }
    return take(rank, status, out.text());
}

// Largest absolute difference divided by the largest magnitude in y, the reference. If y is all
// zeros the plain difference is returned, which avoids a division by zero. x must be at least as
// long as y.
double relative_gap(const std::vector<double>& x, const std::vector<double>& y) {
    double d = 0, m = 0;
    for (size_t k = 0; k < y.size(); ++k) {
        d = std::max(d, std::abs(x[k] - y[k]));
        m = std::max(m, std::abs(y[k]));
    }
    return m > 0 ? d / m : d;
}

// Panel thresholds: above every nr, equal to one nr (the median of those above 0), and small.
std::vector<int32_t> thresholds(const loaded& l) {
    std::vector<int64_t> nr;
    for (int64_t v : l.nrs) {
        if (v > 0) nr.push_back(v);
    }
    std::sort(nr.begin(), nr.end());
    std::vector<int32_t> t = {no_panels, 1, 3};
    // A threshold equal to an existing count tests the boundary, since an update with n == t
    // already uses panels. For counts 2, 3, 5, 8 the index 4 / 2 picks 5.
    if (!nr.empty()) t.push_back(static_cast<int32_t>(nr[nr.size() / 2]));
    return t;
}

// The level-3 left-looking result is the reference. Values are compared with a tolerance because
// the methods add the same terms in different orders, while flags and ranks must agree exactly.
TEST(Multifrontal, SameFactorAsTheLeftLookingKachmanKernel) {
    for (const auto& c : problems()) {
        for (int32_t P : {4, 256}) {
            SCOPED_TRACE(c.p.name + " P=" + std::to_string(P));
            const outcome l3 = left_looking(c, P, ll_update_form::level3);
            const outcome ax = left_looking(c, P, ll_update_form::daxpy);
            ASSERT_EQ(l3.status, 0);
            EXPECT_LT(relative_gap(ax.ELNZ, l3.ELNZ), 1e-12);
            // Loaded only for the row counts that thresholds() needs; multifrontal() loads the
            // problem again for itself.
            const loaded l = load(c, P);
            // The pair is variant and threshold. The 0 for variant 1 is a filler that its kernel
            // never receives.
            std::vector<std::pair<int32_t, int32_t>> runs = {{1, 0}};
            for (int32_t t : thresholds(l)) runs.push_back({2, t});
            for (const auto& [variant, t] : runs) {
                SCOPED_TRACE("variant " + std::to_string(variant) + " t=" + std::to_string(t));
                const outcome mf = multifrontal(c, P, variant, t);
                ASSERT_EQ(mf.status, 0);
                EXPECT_LT(relative_gap(mf.ELNZ, l3.ELNZ), 1e-12);
                EXPECT_EQ(mf.iszero, l3.iszero);
                EXPECT_EQ(mf.rank, l3.rank);
                EXPECT_EQ(ax.rank, l3.rank);
            }
        }
    }
}

// Of two identical equations, the one eliminated later has nothing left on its diagonal. It is
// flagged and not counted, so 60 equations give rank 59.
TEST(Multifrontal, DuplicateEquationLowersTheRank) {
    const auto all = problems();
    const auto& c = all.back();
    const outcome mf = multifrontal(c, 4, 2, 3);
    int32_t flagged = 0;
    for (int32_t v : mf.iszero) flagged += flag_set(v) ? 1 : 0;
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(mf.rank, c.p.n - 1);
}

TEST(Multifrontal, ReportLinesAndHandOversOfAChain) {
    const auto all = problems();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [](const ordered_problem& c) { return c.p.name == "band chain"; });
    const loaded l = load(*it, 4);
    const outcome v1 = multifrontal(*it, 4, 1, 0);
    const std::vector<std::string> labels = {"VARIANT 1 ********************\n",
                                             "pop  norm ",
                                             "mod  norm ",
                                             "push norm ",
                                             " - index  ",
                                             " - U value",
                                             "pop  panel",
                                             "mod  panel"};
    // The search resumes from the previous match, so the labels must appear in this order and not
    // merely somewhere in the text.
    size_t at = 0;
    for (const auto& s : labels) {
        const size_t k = v1.lines.find(s, at);
        ASSERT_NE(k, std::string::npos) << s;
        at = k;
    }
    char handover[32];
    // In a chain of ns supernodes all but the root pass their update straight to the next one,
    // hence ns - 1 out of ns.
    std::snprintf(handover, sizeof handover, "next/full%7d%7d\n", l.ns - 1, l.ns);
    EXPECT_NE(v1.lines.find(handover), std::string::npos) << v1.lines;
    // A chain never uses the stack.
    const caps k = needed(l, 2, 1);
    EXPECT_EQ(k.Nrec, 0);
    EXPECT_EQ(k.Nidx, 0);
    EXPECT_EQ(k.Nval, 0);
    const outcome v2 = multifrontal(*it, 4, 2, 1);
    // rfind with start position 0 can match only at the beginning, so this checks that the output
    // opens with the heading.
    EXPECT_EQ(v2.lines.rfind("VARIANT 2 ********************\n", 0), 0u);
}

// The sizes are exactly enough (these runs are clean under the address sanitizer), and one
// less of any capacity that a structure needs is refused before anything changes.
TEST(Multifrontal, CapacitiesExactlyEnough) {
    const auto all = problems();
    for (const auto& c : all) {
        // These two structures need all six capacities to be above zero, as the ASSERT_GT below
        // confirms. The chain would not do, because its stack sizes are 0 and cannot be reduced by
        // one.
        if (c.p.name != "forest" && c.p.name != "random 120") continue;
        for (int32_t variant : {1, 2}) {
            const int32_t t = variant == 1 ? 0 : 3;
            SCOPED_TRACE(c.p.name + " variant " + std::to_string(variant));
            const loaded l = load(c, 4);
            const caps k = needed(l, variant, t);
            // No kernel has run since load(), so these are the loaded matrix values. A refused run
            // must leave exactly them.
            const std::vector<double> before = take(0, 0).ELNZ;
            const int64_t values[6] = {k.L, k.Nrec, k.Nidx, k.Nval, k.Ncopy, k.Nrel};
            for (int shrink = 0; shrink < 6; ++shrink) {
                SCOPED_TRACE("capacity " + std::to_string(shrink));
                ASSERT_GT(values[shrink], 0);
                const outcome o = multifrontal(c, 4, variant, t, shrink);
                // Rank still at its initial -1, unchanged values and no output together show that
                // the capacity check comes before any work or printing.
                EXPECT_EQ(o.status, 1);
                EXPECT_EQ(o.rank, -1);
                EXPECT_EQ(o.ELNZ, before);
                EXPECT_EQ(o.lines, "");
            }
            // The control run: with nothing taken off, the same capacities are accepted.
            EXPECT_EQ(multifrontal(c, 4, variant, t).status, 0);
        }
    }
}

// Hand-made trees: s1 -> 3, s2 -> 3, s3 -> 0 (one record waits while s2 hands over), and the
// sizing rule of one update.
TEST(Multifrontal, WorkspaceSimulationByHand) {
    // Supernodes of 2, 1, 3 columns with 3, 2, 0 rows below; P = 2.
    Vec<int64_t> XBSUB(4);
    // Neighbouring differences give the row counts 3, 2 and 0; in the same way snode gives the
    // column counts 2, 1 and 3.
    XBSUB(1) = 1, XBSUB(2) = 4, XBSUB(3) = 6, XBSUB(4) = 6;
    Vec<int32_t> snode(4), etree(3);
    snode(1) = 1, snode(2) = 3, snode(3) = 4, snode(4) = 7;
    etree(1) = 3, etree(2) = 3, etree(3) = 0;
    struct row {
        int32_t t;
        mf_workspace w;
    };
    // t large: E = 9, 4, 0; s1 waits on the stack (3 indices, 6 values) while s2 hands over.
    // t = 2: E(1) = P^2 c(c+1)/2 with c = 2, 12; E(2) = 4 (c = 1); the root's E(3) = 0.
    const row rows[] = {{no_panels, {9, 9, 1, 3, 6, 3}}, {2, {12, 12, 1, 3, 6, 3}}};
    for (const row& r : rows) {
        mf_workspace w;
        int32_t status = -1;
        mf_simulate_workspace(XBSUB, 3, snode, etree, 2, r.t, w, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(w.largest_update, r.w.largest_update);
        EXPECT_EQ(w.Lw, r.w.Lw);
        EXPECT_EQ(w.stack_depth, r.w.stack_depth);
        EXPECT_EQ(w.index_extent, r.w.index_extent);
        EXPECT_EQ(w.value_extent, r.w.value_extent);
        EXPECT_EQ(w.largest_nc, r.w.largest_nc);
    }
    // Starting from ones shows that the simulation itself clears the sizes when there are no
    // supernodes.
    mf_workspace w{1, 1, 1, 1, 1, 1};
    int32_t status = -1;
    mf_simulate_workspace(XBSUB, 0, snode, etree, 2, 2, w, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(w.Lw + w.largest_update + w.stack_depth + w.largest_nc, 0);
    struct size_case {
        int32_t n, P, t, panels;
        int64_t size;
    };
    // Below t the size is n squared, so 7 gives 49. From t on it is P * P * c * (c + 1) / 2 with c
    // = n / P rounded up: 10 gives c = 3 and 16 * 6 = 96, and 8 gives c = 2 and 48. An empty
    // update still gets size 1.
    for (const size_case& s : {size_case{0, 4, 8, 0, 1}, size_case{10, 4, 8, 3, 96},
                               size_case{7, 4, 8, 0, 49}, size_case{8, 4, 8, 2, 48}}) {
        int32_t panels = -1;
        int64_t size = -1;
        mf_update_size(s.n, s.P, s.t, panels, size);
        EXPECT_EQ(panels, s.panels) << s.n;
        EXPECT_EQ(size, s.size) << s.n;
    }
}

TEST(Multifrontal, PanelDiagonalPositions) {
    block_pos pos[6] = {-1, -1, -1, -1, -1, -1};
    find_panel_diag_positions(5, 2, 3, pos);
    // With P = 3 and two panels, columns of the first panel are 6 long, so diagonals lie 7 apart:
    // 1, 8, 15. The second panel starts after 18 values, at 19, with columns of 3 and a step of 4
    // to 23. The sixth entry stays -1 because only n positions are written.
    const block_pos want[6] = {1, 8, 15, 19, 23, -1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(pos[k], want[k]) << k;
    block_pos none[1] = {-1};
    // No rows or no panels means nothing is written, so the single entry keeps its -1.
    find_panel_diag_positions(0, 2, 3, none);
    find_panel_diag_positions(3, 0, 3, none);
    EXPECT_EQ(none[0], -1);
}

// The panel-layout rank-k update against a plain sum, with a beta that is not 1.
TEST(Multifrontal, PanelRankUpdate) {
    // np is n / P rounded up; 7 rows in panels of 3 leave the last panel partly used.
    const int32_t n = 7, k = 5, P = 3, np = 3;
    std::vector<double> B(static_cast<size_t>(n * k));
    for (size_t q = 0; q < B.size(); ++q) B[q] = std::sin(1.0 + static_cast<double>(q));
    std::vector<double> C(static_cast<size_t>(panel_block_size(np, P)), 0.0);
    std::vector<block_pos> pos(n);
    find_panel_diag_positions(n, np, P, pos.data());
    for (int32_t j = 0; j < n; ++j) {
        // pos is one-based, hence the - 1. Below the diagonal a column is contiguous within its
        // panel, so row i sits i - j places further on.
        for (int32_t i = j; i < n; ++i) C[pos[j] - 1 + i - j] = 1.0 + i + 10.0 * j;
    }
    mf_syrk_panel(n, k, -0.5, B.data(), n, 2.0, C.data(), P, np, kelpo_routine_table());
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = j; i < n; ++i) {
            double want = 2.0 * (1.0 + i + 10.0 * j);
            // B is stored by columns with leading dimension n, so B[q * n + i] is row i of column
            // q. The sum is the (i, j) entry of B times its transpose, scaled by -0.5.
            for (int32_t q = 0; q < k; ++q) want -= 0.5 * B[q * n + i] * B[q * n + j];
            EXPECT_NEAR(C[pos[j] - 1 + i - j], want, 1e-13) << i << "," << j;
        }
    }
}

TEST(Multifrontal, RelativeIndicesAndTheMissingRow) {
    // Parent: columns 10 .. 12, rows below 15, 18, 20.
    const int32_t prows[3] = {15, 18, 20};
    // Positions count the parent's columns first and then its rows below: 10 to 12 become 1 to 3,
    // and 15, 18, 20 become 4 to 6. So 11, 12, 18, 20 map to 2, 3, 5, 6.
    const int32_t rows[4] = {11, 12, 18, 20};
    int32_t rel[4] = {};
    set_relative_indices2(4, rows, 10, 3, 3, prows, rel);
    EXPECT_EQ(std::vector<int32_t>(rel, rel + 4), (std::vector<int32_t>{2, 3, 5, 6}));
    // Row 11 is a column of the parent, but 19 lies between its rows 18 and 20 and has no place,
    // so the call must stop with an error.
    const int32_t bad[2] = {11, 19};
    console_capture out;
    EXPECT_THROW(set_relative_indices2(2, bad, 10, 3, 3, prows, rel), stop_error);
    EXPECT_EQ(out.text(), "ERROR: set_relative_indices2() ridx is not determined.\n");
}

}  // namespace
}  // namespace quarnel
