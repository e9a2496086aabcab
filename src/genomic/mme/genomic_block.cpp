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

// The block's rows and columns by group member and trait: the (effect, trait) combinations of
// the pairs in their order, the Ginv element of each pair, and per equation the genotyped animal
// and combination whose column it is (0 for none).
struct block_layout {
    std::vector<int32_t> eff, trait;  // combination c: effect and trait
    Mat<double> d;                    // (c1, c2): Ginv of the pair, where has(c1, c2)
    Mat<char> has;
    Vec<int32_t> animal_of;  // (1:n) per equation: genotyped animal of its column, or 0
    Vec<int32_t> combo_of;   // (1:n) per equation: its combination
    bool distinct = true;    // no two (animal, combination) share an equation
};

int32_t combo_index(block_layout& l, int32_t eff, int32_t trait) {
    for (size_t c = 0; c < l.eff.size(); ++c) {
        if (l.eff[c] == eff && l.trait[c] == trait) return static_cast<int32_t>(c + 1);
    }
    l.eff.push_back(eff);
    l.trait.push_back(trait);
    return static_cast<int32_t>(l.eff.size());
}

block_layout layout_of(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                       int32_t n, int32_t order) {
    const Vec<int32_t>& genId = genomic().data.genId;
    block_layout l;
    const std::vector<group_pair> pairs = group_pairs(m, e, true);
    std::vector<std::array<int32_t, 2>> at;
    for (const group_pair& p : pairs) {
        at.push_back({combo_index(l, p.eff1, p.t1), combo_index(l, p.eff2, p.t2)});
    }
    const int32_t nc = static_cast<int32_t>(l.eff.size());
    l.d.resize(nc, nc, 0.0);
    l.has.resize(nc, nc, 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
        l.d(at[k][0], at[k][1]) = pairs[k].d;
        l.has(at[k][0], at[k][1]) = 1;
    }
    l.animal_of.assign(order, 0);
    l.combo_of.assign(order, 0);
    for (int32_t c = 1; c <= nc; ++c) {
        for (int32_t b = 1; b <= n; ++b) {
            const int32_t q =
                equation_number(m.ntrait, offsets(l.eff[c - 1]), genId(b), l.trait[c - 1]);
            if (q < 1 || q > order || l.animal_of(q) != 0) {
                l.distinct = false;
                return l;
            }
            l.animal_of(q) = b;
            l.combo_of(q) = c;
        }
    }
    return l;
}

// Every row and column the block offers, and the storage that keeps some of them.
uint64_t block_fingerprint(const block_layout& l, const sparse_hashm& lhs) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint64_t>(lhs.storage));
    mix(static_cast<uint64_t>(l.animal_of.size()));
    for (int64_t q = 1; q <= l.animal_of.size(); ++q) {
        mix(static_cast<uint64_t>(l.animal_of(q)) << 8 | static_cast<uint64_t>(l.combo_of(q)));
    }
    for (int64_t k = 0; k < l.has.size(); ++k) mix(static_cast<uint64_t>(l.has.data()[k]));
    return h;
}

// The block added to the kept rows of a kept fill: the places of row eq(combination c1, animal a)
// whose column is the block's (animal b, combination c2) receive (weight gm(a, b)) Ginv(c1, c2).
// Every such element receives that one term, as through the hash; only the order of the elements
// differs. Eight rows of gm are taken together so that each column's cache line serves eight.
// cost: one pass over the places of the block's rows; workspace: none.
void add_to_kept_rows(hashm_kept_rows& k, const block_layout& l, const model_description& m,
                      const Vec<int32_t>& offsets, const densem& gm, double weight) {
    const Vec<int32_t>& genId = genomic().data.genId;
    const int32_t n = gm.n;
    const double* x = gm.x.data();
    const int32_t* ia = k.ia.data();
    const int32_t* ja = k.ja.data();
    double* a = k.a.data();
    const int32_t* animal_of = l.animal_of.data();
    const int32_t* combo_of = l.combo_of.data();
    const int32_t nc = static_cast<int32_t>(l.eff.size());
    constexpr int32_t together = 8;
    for (int32_t a0 = 1; a0 <= n; a0 += together) {
        const int32_t a1 = std::min(n, a0 + together - 1);
        for (int32_t c1 = 1; c1 <= nc; ++c1) {
            for (int32_t ga = a0; ga <= a1; ++ga) {
                const int32_t r =
                    equation_number(m.ntrait, offsets(l.eff[c1 - 1]), genId(ga), l.trait[c1 - 1]);
                for (int32_t q = ia[r - 1]; q < ia[r]; ++q) {
                    const int32_t c = ja[q - 1];
                    const int32_t b = animal_of[c - 1];
                    if (b == 0) continue;
                    const int32_t c2 = combo_of[c - 1];
                    if (!l.has(c1, c2)) continue;
                    const double g = x[static_cast<int64_t>(b - 1) * n + (ga - 1)];
                    a[q - 1] += (weight * g) * l.d(c1, c2);
                }
            }
        }
    }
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
    if (!skipping && lhs.kept && lhs.status == 1) {
        // With kept rows, the block's elements are known from its rows and columns alone.
        const block_layout l = layout_of(m, e, offsets, gm.n, lhs.n);
        if (l.distinct && kept_dense_block(lhs, block_fingerprint(l, lhs))) {
            add_to_kept_rows(*lhs.kept, l, m, offsets, gm, weight);
            return;
        }
    }
    int64_t skipped = 0;
    hashm_add_stream stream(lhs);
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
        [&](double value, int32_t row, int32_t col) { stream.add(value, row, col); });
    stream.finish();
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
