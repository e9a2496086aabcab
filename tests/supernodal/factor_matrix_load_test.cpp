// The load of a caller's matrix into the factor storage, against a store of one entry after
// another through the factor's element location: the same bytes, the same first bad entry.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor/matrix_load.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"

namespace quarnel {
namespace {

using testing::sym_problem;

// Rows of (column, value) pairs as the caller passes them: any order, either triangle, a place
// given more than once.
using entry_rows = std::vector<std::vector<std::pair<int32_t, double>>>;

sym_problem from_rows(const entry_rows& rows) {
    sym_problem p;
    p.n = static_cast<int32_t>(rows.size());
    p.ia.assign(p.n + 1, 1);
    std::vector<int32_t> ja;
    std::vector<double> a;
    for (int32_t i = 1; i <= p.n; ++i) {
        for (const auto& [j, v] : rows[static_cast<size_t>(i - 1)]) {
            ja.push_back(j);
            a.push_back(v);
        }
        p.ia(i + 1) = static_cast<int32_t>(ja.size()) + 1;
    }
    p.ja.assign(static_cast<int64_t>(ja.size()), 0);
    p.a.assign(static_cast<int64_t>(a.size()), 0.0);
    std::copy(ja.begin(), ja.end(), p.ja.begin());
    std::copy(a.begin(), a.end(), p.a.begin());
    return p;
}

// 200 equations: 160 sparse ones (random pairs; equation 1 tied only to 2 and 150, so its
// rows below lie far apart) tied to a dense block 161..180, and a separate dense block
// 181..200. At panel size 4 both dense blocks are panel-layout roots; below the sparse
// columns lie consecutive rows, scattered rows and rows far apart.
entry_rows load_fixture() {
    constexpr int32_t n = 200;
    std::mt19937 gen(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0), coin(0.0, 1.0);
    entry_rows rows(n);
    auto add = [&](int32_t i, int32_t j) {
        rows[static_cast<size_t>(i - 1)].push_back({j, u(gen)});
    };
    for (int32_t i = 1; i <= n; ++i) add(i, i);
    add(1, 2);
    add(1, 150);
    for (int32_t i = 2; i <= 160; ++i) {
        for (int32_t j = i + 1; j <= 160; ++j) {
            if (coin(gen) < 0.02) add(i, j);
        }
        for (int32_t j = 161; j <= 180; ++j) {
            if (coin(gen) < (i % 10 == 0 ? 1.0 : 0.1)) add(i, j);
        }
    }
    for (int32_t lo : {161, 181}) {
        for (int32_t i = lo; i < lo + 20; ++i) {
            for (int32_t j = i + 1; j < lo + 20; ++j) add(i, j);
        }
    }
    // Places given again later: from the lower triangle and repeated in the same row.
    for (int32_t i = 3; i <= n; i += 7) {
        const auto first = rows[static_cast<size_t>(i - 1)].front();
        add(i, first.first);
        const auto last = rows[static_cast<size_t>(i - 1)].back();
        if (last.first > i) add(last.first, i);
    }
    return rows;
}

// The structure of the fixture at panel size 4 (identity order), with flagged equations.
void set_up(const sym_problem& p, const std::vector<int32_t>& flagged) {
    testing::install_ordering(p, testing::identity_perm(p.n));
    kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = 4;
    int32_t status = -1;
    kelpo_symfac(p.n, p.ia, p.ja, status);
    ASSERT_EQ(status, 0);
    sx2_factor& f = kelpo_module().factor;
    f.iszero.fill(flag_false);
    for (const int32_t j : flagged) f.iszero(f.iperm(j)) = flag_true;
}

// One entry after another through the element location; the first entry it cannot place ends
// it, as the load's result says.
std::vector<double> reference_load(const sym_problem& p, const sx2_factor& f,
                                   matrix_load_result& result) {
    std::vector<double> E(static_cast<size_t>(f.ELNZ.size()), 0.0);
    result = matrix_load_result::loaded;
    for (int32_t i = 1; i <= p.n; ++i) {
        for (int32_t k = p.ia(i); k < p.ia(i + 1); ++k) {
            const int32_t r = f.iperm(i), c = f.iperm(p.ja(k));
            bool outside = false;
            const int64_t pos =
                sx2_element_position(p.n, std::max(r, c), std::min(r, c), f.EXTLNZ, f.XBSUB, f.BSUB,
                                     f.panel_size, f.sol2snode, f.snode, &outside);
            if (pos == 0) {
                result =
                    outside ? matrix_load_result::outside_panel : matrix_load_result::bad_entry;
                return E;
            }
            const bool flagged = flag_set(f.iszero(r)) || flag_set(f.iszero(c));
            E[static_cast<size_t>(pos - 1)] = flagged ? (r == c ? 1.0 : 0.0) : p.a(k);
        }
    }
    return E;
}

int32_t supernodes() { return static_cast<int32_t>(kelpo_module().kelpo_int_params(IP_NS)); }

struct load_run {
    matrix_load_result result;
    std::vector<double> values;
};

// The load at a thread count and cut, into storage first filled with garbage.
template <class IA>
load_run load(const sym_problem& p, const Vec<IA>& ia, int threads,
              const matrix_load_options& options) {
    sx2_factor& f = kelpo_module().factor;
    f.ELNZ.fill(-7.25);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    load_run r;
    r.result = load_sx2_factor(p.n, ia, p.ja, p.a, f, supernodes(), options);
    omp_set_num_threads(saved);
    r.values.assign(f.ELNZ.begin(), f.ELNZ.end());
    return r;
}

bool same_bytes(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// The cuts the load is checked with: one chunk and bucket on one thread (the defaults for so
// few entries), and chunks of a few hundred entries, buckets of 32 values, threads from the first
// entry.
const matrix_load_options cuts[] = {
    {},
    {.chunk_entries = 300, .range_log2 = 5, .parallel_entries = 0},
};

TEST(MatrixLoad, SameBytesAsOneEntryAfterAnother) {
    const sym_problem p = from_rows(load_fixture());
    set_up(p, {7, 150, 170});
    const sx2_factor& f = kelpo_module().factor;
    // The fixture holds every kind of block: panel layout, and column layout with consecutive
    // rows below, scattered rows and rows far apart.
    int kinds[4] = {0, 0, 0, 0};
    for (int32_t s = 1; s <= supernodes(); ++s) {
        const snode_shape sh = supernode_shape(f.snode, f.XBSUB, s, f.panel_size);
        if (sh.panel || sh.nrows_below == 0) {
            kinds[0] += sh.panel ? 1 : 0;
            continue;
        }
        const int64_t span = f.BSUB(f.XBSUB(s + 1) - 1) - f.BSUB(f.XBSUB(s)) + 1;
        ++kinds[span == sh.nrows_below ? 1 : span <= 64 * sh.nrows_below ? 2 : 3];
    }
    for (int kind = 0; kind < 4; ++kind) EXPECT_GT(kinds[kind], 0) << kind;

    matrix_load_result expected;
    const std::vector<double> ref = reference_load(p, f, expected);
    ASSERT_EQ(expected, matrix_load_result::loaded);
    const Vec<int64_t> ia8 = p.ia8();
    for (const matrix_load_options& cut : cuts) {
        for (const int threads : {1, 8}) {
            SCOPED_TRACE("chunk " + std::to_string(cut.chunk_entries) + ", " +
                         std::to_string(threads) + " threads");
            const load_run r = load(p, p.ia, threads, cut);
            EXPECT_EQ(r.result, matrix_load_result::loaded);
            EXPECT_TRUE(same_bytes(r.values, ref));
            const load_run r8 = load(p, ia8, threads, cut);
            EXPECT_TRUE(same_bytes(r8.values, ref));
        }
    }
}

// Two bad entries, one of each kind (a row of the separate dense block in a sparse column,
// which the structure does not hold; a row of that block in the first dense block's panel
// columns), in either order, in different rows or in one row: the first in input order decides
// the result at every thread count and cut, and exactly the entries before it are stored.
TEST(MatrixLoad, FirstBadEntryDecides) {
    struct placed {
        int32_t row, col;  // input row and column of the entry
    };
    struct bad_case {
        std::vector<placed> bad;  // appended to their rows in this order
        matrix_load_result first;
    };
    const bad_case table[] = {
        {{{5, 190}, {170, 185}}, matrix_load_result::bad_entry},
        {{{195, 50}, {165, 185}}, matrix_load_result::outside_panel},
        {{{185, 170}, {185, 33}}, matrix_load_result::outside_panel},
        {{{185, 33}, {185, 170}}, matrix_load_result::bad_entry},
    };
    const sym_problem good = from_rows(load_fixture());
    for (const bad_case& c : table) {
        SCOPED_TRACE("first bad entry in row " + std::to_string(c.bad[0].row));
        entry_rows rows = load_fixture();
        for (const placed& e : c.bad) rows[static_cast<size_t>(e.row - 1)].push_back({e.col, 2.5});
        const sym_problem p = from_rows(rows);
        set_up(good, {9});
        kelpo_module().kelpo_int_params(IP_NNZ) = p.nnz();
        matrix_load_result expected;
        const std::vector<double> ref = reference_load(p, kelpo_module().factor, expected);
        ASSERT_EQ(expected, c.first);
        for (const matrix_load_options& cut : cuts) {
            for (const int threads : {1, 8}) {
                const load_run r = load(p, p.ia, threads, cut);
                EXPECT_EQ(r.result, c.first) << threads << " threads";
                EXPECT_TRUE(same_bytes(r.values, ref)) << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
