// The genomic block in the hash-stored left-hand side.
#include "genomic/mme/genomic_block.h"

#include <cmath>

#include "base/listout.h"
#include "genomic/setup/genomic_state.h"
#include "main/structures.h"

namespace quarnel {

void add_g_usr_gs_hash_densem(sparse_hashm& lhs, const model_description& m, int32_t e,
                              const Vec<int32_t>& offsets, const densem& gm, double weight,
                              std::optional<bool> skip, std::optional<double> threshold,
                              std::optional<int32_t> verbosity) {
    const bool skipping = skip.value_or(false);
    const double thr = threshold.value_or(0.0);
    const Vec<int32_t>& genId = genomic().data.genId;
    const int32_t n = gm.n;
    int64_t skipped = 0;
    for (const group_pair& p : group_pairs(m, e, true)) {
        for (int32_t a = 1; a <= n; ++a) {
            const int32_t row = equation_number(m.ntrait, offsets(p.eff1), genId(a), p.t1);
            for (int32_t b = 1; b <= n; ++b) {
                const double g = gm.x(a, b);
                // Not above the threshold, a NaN included.
                if (skipping && !(std::fabs(g) > thr)) {
                    ++skipped;
                    continue;
                }
                const int32_t col = equation_number(m.ntrait, offsets(p.eff2), genId(b), p.t2);
                ADD_ELEMENT_HASHM((weight * g) * p.d, row, col, lhs);
            }
        }
    }
    if (skipping && verbosity.value_or(0) > 0) {
        list_write("add_g_usr_gs_hash_densem: total", skipped, " elements skipped.");
    }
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
