// Relationships of the genomic pedigree by the recursive rules (inbreeding memo, one animal, all
// animals, dense A22 of the genotyped) and the completeness of each animal's ancestry.
#include "genomic/relationships/recursive_relationships.h"

#include <cmath>
#include <new>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

// Computes inbreeding and relationships by following parents upwards, with the module f as a memo
// shared with CFFA, where -1 marks a value not yet computed. The whole-pedigree run and the A22
// builder both reset the memo first, and later calls then reuse what earlier ones stored. The
// recursion expands the animal with the larger number, so parents must be numbered below their
// progeny. The completeness measure at the end is independent of the memo and works only on the
// vectors passed to it.
void reset_inbreeding_memo(std::optional<double> value) {
    auto& d = genomic().data;
    const size_t n = static_cast<size_t>(d.pedigree_array.rows());
    try {
        d.f.assign(n + 1, value.value_or(-1.0));
    } catch (const std::bad_alloc&) {
        stop_with("CFFA: not allocated f");
    }
    d.f[0] = 0.0;
}

double inbreeding_one_recursive(int32_t x) {
    auto& d = genomic().data;
    // The memo is checked before it is read.
    if (d.f.empty()) stop_with("CFFA: not allocated f");
    auto& f = d.f;
    // Exact comparison works because the marker is assigned, not computed. After a reset to
    // another value, such as 0, every animal counts as known.
    if (f[x] != -1.0) return f[x];
    const auto& pa = d.pedigree_array;
    const int32_t s = pa(x, 2), dm = pa(x, 3);
    if (s == 0 || dm == 0) return 0.0;
    if (s == dm) {
        // Under selfing F is half of the parent's own diagonal, so the parent's f must be known
        // first; a parent with f = 0 gives 0.5.
        if (f[s] == -1.0) f[s] = 0.5 * CFFA(pa(s, 2), pa(s, 3));
        return 0.5 * (1.0 + f[s]);
    }
    // The parent with the larger number is expanded, and 0.25 is the half of F times the half of
    // the recursion. Full sibs 3 and 4 of unrelated founders 1 and 2 give 0.25 * (0.5 + 0.5) =
    // 0.25.
    if (s < dm) return 0.25 * (CFFA(s, pa(dm, 2)) + CFFA(s, pa(dm, 3)));
    return 0.25 * (CFFA(dm, pa(s, 2)) + CFFA(dm, pa(s, 3)));
}

void calc_inbreeding_recursive() {
    auto& d = genomic().data;
    reset_inbreeding_memo();
    const int32_t n = static_cast<int32_t>(d.pedigree_array.rows());
    list_write("Calculating Inbreeding by recursive function");
    const float t0 = cpu_seconds();
    const int32_t k = n / 10;
    for (int32_t j = 1; j <= n; ++j) {
        // From 10 animals on, ten lines; the figure is the share of animals done.
        if (k > 0 && j % k == 0) {
            // The product is formed in 64 bits since j * 100 would overflow 32 bits above about 21
            // million animals.
            const int64_t pct = static_cast<int64_t>(j) * 100 / n;
            console_line(" about" + fmt_I(pct, 5) + "% - " + fmt_I(j, 10) + " animals");
        }
        // Animals whose f was filled while a descendant or relative was being computed are not
        // computed again.
        if (d.f[j] == -1.0) {
            const double F = inbreeding_one_recursive(j);
            d.f[j] = F;
        }
    }
    list_write("   Calculating Inbreeding by recursive function .. elapsed time",
               cpu_seconds() - t0);
    double sum = 0.0;
    for (double v : d.f) sum += v;
    list_write("   Mean inbreeding: ", sum / static_cast<double>(n + 1), n);
}

void create_a22_recursive(densem& A22) {
    auto& d = genomic().data;
    const int32_t ngen = d.n_genotyped;
    INIT_DENSEM(A22, ngen);
    reset_inbreeding_memo();
    const float t0 = cpu_seconds();
    for (int32_t i = 1; i <= ngen; ++i) {
        for (int32_t j = 1; j <= ngen; ++j) A22.x(i, j) = CFFA(d.genId(i), d.genId(j));
    }
    list_write("   Calculating A22 recursive Matrix...elapsed time", cpu_seconds() - t0);
}

void pedigree_completeness(int32_t n, const Vec<int32_t>& sire, const Vec<int32_t>& dam, int32_t G,
                           Vec<double>& pc) {
    if (G < 1) {
        for (int32_t i = 1; i <= n; ++i) pc(i) = 0.0;
        return;
    }
    std::vector<int64_t> count(static_cast<size_t>(G) + 1);
    std::vector<double> divisor(static_cast<size_t>(G) + 1);
    for (int32_t g = 1; g <= G; ++g) divisor[g] = std::ldexp(1.0, g);
    struct frame {
        int32_t animal, generation;
    };
    std::vector<frame> stack;
    const auto known = [n](int32_t p) { return p >= 1 && p <= n; };
    for (int32_t i = 1; i <= n; ++i) {
        std::fill(count.begin(), count.end(), 0);
        // Each frame stands for the parents of `animal` at `generation`; every path is followed.
        stack.assign(1, {i, 1});
        while (!stack.empty()) {
            const frame fr = stack.back();
            stack.pop_back();
            for (const int32_t p : {sire(fr.animal), dam(fr.animal)}) {
                if (!known(p)) continue;
                ++count[fr.generation];
                // The limit G also ends the walk when the pedigree has a loop.
                if (fr.generation < G) stack.push_back({p, fr.generation + 1});
            }
        }
        double sum = 0.0;
        // With G = 2, both parents and two of four grandparents known, pc = (2/2 + 2/4) / 2 =
        // 0.75.
        for (int32_t g = 1; g <= G; ++g) sum += static_cast<double>(count[g]) / divisor[g];
        pc(i) = sum / G;
    }
}

}  // namespace quarnel
