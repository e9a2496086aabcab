// The genomic block in the hash-stored or dense left-hand side, the unsupported storage
// combinations and the one-element adders.
#include "genomic/mme/genomic_block.h"

#include <cmath>
#include <string>

#include "base/listout.h"
#include "base/stop.h"
#include "genomic/setup/genomic_state.h"
#include "main/structures.h"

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
