// The genomic block in the hash-stored or dense left-hand side, the unsupported storage
// combinations and the one-element adders.
#include "genomic/mme/genomic_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/stop.h"
#include "genomic/state/genomic_state.h"
#include "model/structures.h"

namespace quarnel {

namespace {

// The block's loops: for every member and trait pair of the group (absent data positions left
// out) and every genotyped pair (a, b), keep(g) decides on g = gm(a, b) and, when it holds,
// add((weight g) Ginv, row, column) receives the value at the main program's equation numbers.
template <class Keep, class Add>
void walk_genomic_block(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                        const densem& gm, double weight, Keep keep, Add add) {
    const Vec<int32_t>& genId = genomic().data.genId;
    const int32_t n = gm.n;
    for (const group_pair& p : group_pairs(m, e, true)) {
        for (int32_t a = 1; a <= n; ++a) {
            const int32_t row = equation_number(m.ntrait, offsets(p.eff1), genId(a), p.t1);
            for (int32_t b = 1; b <= n; ++b) {
                const double g = gm.x(a, b);
                if (!keep(g)) continue;
                const int32_t col = equation_number(m.ntrait, offsets(p.eff2), genId(b), p.t2);
                add((weight * g) * p.d, row, col);
            }
        }
    }
}

// The block as one piece for the hash matrix: the (effect, trait) combinations of the pairs in
// the order they first come, each genotyped animal's equation in each, and the pairs in order.
hashm_dense_block dense_block_of(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                                 const densem& gm, double weight) {
    const Vec<int32_t>& genId = genomic().data.genId;
    hashm_dense_block b;
    b.n = gm.n;
    b.x = gm.x.data();
    b.weight = weight;
    std::vector<std::array<int32_t, 2>> combo;  // effect, trait
    auto index_of = [&combo](int32_t eff, int32_t trait) {
        for (size_t c = 0; c < combo.size(); ++c) {
            if (combo[c][0] == eff && combo[c][1] == trait) return static_cast<int32_t>(c + 1);
        }
        combo.push_back({eff, trait});
        return static_cast<int32_t>(combo.size());
    };
    for (const group_pair& p : group_pairs(m, e, true)) {
        const int32_t c1 = index_of(p.eff1, p.t1);
        const int32_t c2 = index_of(p.eff2, p.t2);
        b.pairs.push_back({c1, c2, p.d});
    }
    b.combos = static_cast<int32_t>(combo.size());
    b.eq.resize(combo.size() * static_cast<size_t>(std::max(b.n, 0)));
    for (size_t c = 0; c < combo.size(); ++c) {
        for (int32_t a = 1; a <= b.n; ++a) {
            b.eq[c * static_cast<size_t>(b.n) + static_cast<size_t>(a - 1)] =
                equation_number(m.ntrait, offsets(combo[c][0]), genId(a), combo[c][1]);
        }
    }
    return b;
}

[[noreturn]] void not_implemented(const char* routine) {
    list_write(std::string(routine) + ": not implemented");
    stop(1);
}

}  // namespace

void add_g_usr_gs_hash_densem(sparse_hashm& lhs, const model_description& m, int32_t e,
                              const Vec<int32_t>& offsets, const densem& gm, double weight,
                              std::optional<bool> skip, std::optional<double> threshold,
                              std::optional<int32_t> verbosity) {
    const bool skipping = skip.value_or(false);
    const double thr = threshold.value_or(0.0);
    // A matrix with a record takes the block in one piece: its keys are known from its rows and
    // columns alone, and its values join the rows at the conversion.
    if (!skipping && lhs.kept && hashm_hold_block(lhs, dense_block_of(m, e, offsets, gm, weight))) {
        return;
    }
    int64_t skipped = 0;
    walk_genomic_block(
        m, e, offsets, gm, weight,
        [&](double g) {
            // Not above the threshold, a NaN included.
            if (skipping && !(std::fabs(g) > thr)) {
                ++skipped;
                return false;
            }
            return true;
        },
        [&](double value, int32_t row, int32_t col) { ADD_ELEMENT_HASHM(value, row, col, lhs); });
    if (skipping && verbosity.value_or(0) > 0) {
        list_write("add_g_usr_gs_hash_densem: total", skipped, " elements skipped.");
    }
}

void add_g_usr_gs_densem_lhs(densem& lhs, const model_description& m, int32_t e,
                             const Vec<int32_t>& offsets, const densem& gm, double weight) {
    walk_genomic_block(
        m, e, offsets, gm, weight, [](double) { return true; },
        [&](double value, int32_t row, int32_t col) { add_elem_densem(value, row, col, lhs); });
}

void AddGimA22i_ainv_dense_symm(dense_symm&, const model_description&, int32_t,
                                const Vec<int32_t>&) {
    not_implemented("AddGimA22i_ainv_dense_symm");
}

void add_g_usr_gs_densem_densem(densem&, const model_description&, int32_t, const Vec<int32_t>&,
                                const densem&, double) {
    not_implemented("add_g_usr_gs_densem_densem");
}

void add_g_usr_gs_densem_dense_symm(densem&, const model_description&, int32_t, const Vec<int32_t>&,
                                    const dense_symm&, double) {
    not_implemented("add_g_usr_gs_densem_dense_symm");
}

void add_elem_densem(double value, int32_t i, int32_t j, densem& m) {
    ADD_ELEMENT_DENSEM(value, i, j, m);
}

void add_elem_dense_symm_upper(double value, int32_t i, int32_t j, dense_symm& m) {
    if (j >= i) ADD_ELEMENT_DENSE_SYMM(value, i, j, m);
}

void add_elem_hashm_genid(double value, int32_t i, int32_t j, sparse_hashm& m) {
    const Vec<int32_t>& genId = genomic().data.genId;
    ADD_ELEMENT_HASHM(value, genId(i), genId(j), m);
}

void add_genomic_block(sparse_hashm& lhs, const model_description& m, int32_t e,
                       const Vec<int32_t>& offsets) {
    auto& g = genomic();
    if (g.opt.sameWeights) {
        add_g_usr_gs_hash_densem(lhs, m, e, offsets, g.data.GimA22i, g.opt.wGimA22i);
    } else {
        add_g_usr_gs_hash_densem(lhs, m, e, offsets, g.data.Gi, g.opt.wGi);
        add_g_usr_gs_hash_densem(lhs, m, e, offsets, g.data.A22i, g.opt.wA22i);
    }
}

}  // namespace quarnel
