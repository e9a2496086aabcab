// Entry of the genomic block into the rounds.
#include "main/genomic_part.h"

#include "base/listout.h"
#include "genomic/mme/genomic_block.h"
#include "genomic/state/genomic_state.h"
#include "genomic/setup/setup_driver.h"
#include "model/structures.h"

namespace quarnel {

namespace {

// The augmented form: A22 at the levels after the pedigree, G after those, and the links
// between each genotyped animal and its two extra levels.
void add_augmented_blocks(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                          int32_t neq, sparse_hashm& lhs) {
    const auto& d = genomic().data;
    if (neq <= 15) PRINT_HASHM(lhs);
    const int32_t na = d.max_ped_code, ng = d.n_genotyped;
    // Pedigree levels come first, then the A22 levels, then the G levels: with na = 10 and ng = 3
    // these are 1..10, 11..13 and 14..16, so want is 16.
    const int64_t want = static_cast<int64_t>(na) + 2 * static_cast<int64_t>(ng);
    // Checked before any addition, since with too few levels ui and vi would run past this
    // effect's equations.
    if (m.nlev(e) != want) {
        list_write("H_method 5 -  Unsymetric");
        list_write("Number of levels of additive genetic effects with SNP not correct!!!");
        list_write("it should be equal to #_anim + 2 * #_genotypes");
        list_write("levels from parameter file:", m.nlev(e));
        list_write("number of genoypes:", ng);
        list_write("levels should be:", static_cast<int32_t>(want));
        stop(1);
    }
    const densem& A22 = d.A22;
    const densem& G = d.Gpcg;
    const int32_t n = A22.n;
    for (const group_pair& p : group_pairs(m, e, true)) {
        const auto eq1 = [&](int32_t level) {
            return equation_number(m.ntrait, offsets(p.eff1), level, p.t1);
        };
        const auto eq2 = [&](int32_t level) {
            return equation_number(m.ntrait, offsets(p.eff2), level, p.t2);
        };
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t ui = na + i, vi = na + ng + i;
            // j runs over the full range, not from i, because H_method 5 stores both triangles.
            for (int32_t j = 1; j <= n; ++j) {
                const int32_t uj = na + j, vj = na + ng + j;
                ADD_ELEMENT_HASHM(A22.x(i, j) * p.d, eq1(ui), eq2(uj), lhs);
                ADD_ELEMENT_HASHM(G.x(i, j) * p.d, eq1(vi), eq2(vj), lhs);
            }
            // With zero right-hand sides, rows ui and vi give u = -A22^-1 a and v = -G^-1 a, so
            // row a's u - v amounts to (G^-1 - A22^-1) a without inverting either matrix. The
            // single minus sign makes this work and leaves the matrix unsymmetric.
            const int32_t a = d.genId(i);
            ADD_ELEMENT_HASHM(p.d, eq1(a), eq2(ui), lhs);
            ADD_ELEMENT_HASHM(p.d, eq1(ui), eq2(a), lhs);
            ADD_ELEMENT_HASHM(-p.d, eq1(a), eq2(vi), lhs);
            ADD_ELEMENT_HASHM(p.d, eq1(vi), eq2(a), lhs);
        }
    }
}

}  // namespace

void add_genomic_part(int32_t e, int32_t unit, bool first_call, const model_description& m,
                      const Vec<int32_t>& offsets, int32_t neq, sparse_hashm& lhs) {
    // Set-up runs once per run, ahead of the blocks that read the genomic state; the caller clears
    // the flag afterwards, so later rounds and effects reuse that state.
    if (first_call) setup_genomic(e, unit);
    const int32_t h = genomic().opt.H_method;
    if (h == 3) {
        add_genomic_block(lhs, m, e, offsets);
    } else if (h == 5) {
        add_augmented_blocks(m, e, offsets, neq, lhs);
    }
}

}  // namespace quarnel
