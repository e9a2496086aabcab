// Modified Meuwissen-Luo, modified Colleau and Meuwissen-Luo with metafounders.
#include "pedigree/inbreeding_methods.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dense/tolerant_cholesky.h"
#include "pedigree/renumbering.h"

namespace quarnel {

// Computes F, the diagonal of the relationship matrix minus 1, from parents' values that must be
// final when read, hence the parents-first numbering. The methods share the Mendelian variance d =
// 0.5 - 0.25 (F of sire + F of dam) and hold F[0] at -1 while they run: two unknown parents give d
// = 1, one unknown and one non-inbred parent 0.75. Two versions walk the ancestors of one animal
// at a time; the Colleau version builds one column of relationships per sire. Work vectors are
// reused, so each step must leave its weights at zero.
void inbreeding_meuwissen_luo_modified(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                                       int32_t& status) {
    status = 0;
    // Levels first, so that the stack bounds have room for the deepest animal.
    std::vector<int32_t> level(static_cast<size_t>(n) + 1, 0);
    level[0] = -1;
    int32_t maxlevel = 0;
    for (int32_t i = 1; i <= n; ++i) {
        level[i] = std::max(level[ped(1, i)], level[ped(2, i)]) + 1;
        maxlevel = std::max(maxlevel, level[i]);
    }
    std::vector<int32_t> slots(static_cast<size_t>(n) + 1, 0);
    std::vector<int32_t> bottom(static_cast<size_t>(maxlevel) + 1, 0);
    std::vector<int32_t> top(static_cast<size_t>(maxlevel) + 1, 0);
    std::vector<double> x(static_cast<size_t>(n) + 1, 0.0), d(static_cast<size_t>(n) + 1, 0.0);
    F[0] = -1.0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(1, i), t = ped(2, i);
        d[i] = 0.5 - 0.25 * (F[s] + F[t]);
        // Stack k starts after the room of all higher levels and holds as many slots as there
        // are animals of level k so far.
        for (int32_t k = 0; k < level[i]; ++k) {
            // Done before the shortcuts below, because later animals count on this room. The
            // bounds can move together since the stacks are empty between animals. With levels 0,
            // 0, 1, stack 1 owns slot 0 and stack 0 slots 1 and 2.
            ++bottom[k];
            ++top[k];
        }
        if (s == 0 || t == 0) {
            F[i] = 0.0;
            continue;
        }
        if (i > 1 && ped(1, i - 1) == s && ped(2, i - 1) == t) {
            F[i] = F[i - 1];
            continue;
        }
        x[i] = 1.0;
        slots[top[level[i]]++] = i;
        // For animal 5 from full sibs 3 and 4 of founders 1 and 2, the sum is -1 + 0.5 + 2 x 0.125
        // + 2 x 0.25 = 0.25.
        double sum = -1.0;
        // The highest level goes first: parents lie on lower levels, so x[j] has all its
        // contributions when j is popped.
        for (int32_t k = level[i]; k >= 0;) {
            if (top[k] == bottom[k]) {
                --k;
                continue;
            }
            const int32_t j = slots[--top[k]];
            for (int32_t p : {ped(1, j), ped(2, j)}) {
                if (p <= 0) continue;
                // A weight of 0 means not yet stacked, so an ancestor reached by several paths is
                // pushed once.
                if (x[p] == 0.0) slots[top[level[p]]++] = p;
                x[p] += 0.5 * x[j];
            }
            sum += x[j] * x[j] * d[j];
            x[j] = 0.0;
        }
        F[i] = sum;
    }
    F[0] = 0.0;
}

void inbreeding_colleau_modified(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                                 int32_t& status) {
    status = 0;
    const size_t n1 = static_cast<size_t>(n) + 1;
    std::vector<int32_t> count(n1, 0);
    for (int32_t i = 1; i <= n; ++i) {
        ++count[ped(1, i)];
        ++count[ped(2, i)];
    }
    int32_t c = 0;
    for (int32_t i = 1; i <= n; ++i) c += count[i] > 0 ? 1 : 0;
    std::fill(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n1), 0.0);
    F[0] = -1.0;

    // Reduced numbers of the parents, parents first because the pedigree is.
    std::vector<int32_t> red(n1, 0), rsire(static_cast<size_t>(c) + 1, 0),
        rdam(static_cast<size_t>(c) + 1, 0), extent(static_cast<size_t>(c) + 1, 0);
    int32_t k = 0;
    // A parent p of animal i was itself scanned before i, so its own parents already have their
    // reduced numbers.
    auto reduce = [&](int32_t p) {
        if (p <= 0 || red[p] != 0) return;
        red[p] = ++k;
        rsire[k] = red[ped(1, p)];
        rdam[k] = red[ped(2, p)];
        extent[k] = k;
    };
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(1, i), t = ped(2, i);
        reduce(s);
        reduce(t);
        extent[red[s]] = std::max(extent[red[s]], red[t]);
    }

    Vec<int32_t> key(n), order(n);
    for (int32_t i = 1; i <= n; ++i) {
        key(i) = ped(1, i);
        order(i) = i;
    }
    if (n > 0) quicksort_with_companion(1, n, key, order);

    std::vector<double> d(static_cast<size_t>(c) + 1, 0.0), w(static_cast<size_t>(c) + 1, 0.0);
    int32_t v = 1;
    for (int32_t p = 1; p <= n;) {
        const int32_t a = order(p), s = ped(1, a);
        if (s == 0) {
            F[a] = 0.0;
            ++p;
            continue;
        }
        const int32_t r = red[s], e = extent[r];
        w[r] = 1.0;
        // Mendelian variances up to s: every parent below s has its final F, since the walk
        // takes the sires in ascending order.
        if (s >= v) {
            for (int32_t x = v; x <= s; ++x) {
                if (red[x] > 0) d[red[x]] = 0.5 - 0.25 * (F[ped(1, x)] + F[ped(2, x)]);
            }
            v = s + 1;
        }
        for (int32_t q = r; q >= 1; --q) {
            if (w[q] == 0.0) continue;
            // These tests keep w[0] at 0, the value read below for an unknown parent.
            if (rsire[q] > 0) w[rsire[q]] += 0.5 * w[q];
            if (rdam[q] > 0) w[rdam[q]] += 0.5 * w[q];
            w[q] *= d[q];
        }
        // Ascending order means both parents are finished before q, which turns w[q] into the
        // relationship of s with q. For full sibs 3 and 4 of unrelated founders, w for 4 becomes 0
        // + 0.5 x (0.5 + 0.5) = 0.5, and their progeny get F = 0.25.
        for (int32_t q = 1; q <= e; ++q) w[q] += 0.5 * (w[rsire[q]] + w[rdam[q]]);
        for (; p <= n && ped(1, order(p)) == s; ++p) F[order(p)] = 0.5 * w[red[ped(2, order(p))]];
        std::fill(w.begin() + 1, w.begin() + 1 + e, 0.0);
    }
    F[0] = 0.0;
}

Mat<double> gamma_cholesky_factor(const Mat<double>& Gamma, double tol) {
    if (Gamma.rows() == 0) return Mat<double>(0, 0);
    return cholesky_factor_tol(Gamma, tol);
}

// Expects link and x at zero and leaves them so. The list runs in descending number, so j is
// reached after all its progeny in the list have added their weight.
double meuwissen_luo_animal_mf(int32_t b, const pedigree_view& ped, std::span<const double> F,
                               int32_t m, const Mat<double>& T, meuwissen_luo_work& work,
                               Vec<double>& d, Vec<double>& v) {
    const int32_t p1 = ped.sire(b);
    const int32_t p2 = ped.dam(b);
    // Written before the early return, because walks from later descendants read it.
    d(b) = 0.5 - 0.25 * (F[p1] + F[p2]);
    if (p1 == 0 || p2 == 0) return 0.0;
    int32_t* link = work.link.data() - 1;
    double* x = work.x.data() - 1;
    const double* dd = d.data() - 1;
    x[b] = 1.0;
    double sum = -1.0;
    for (int32_t j = b; j != 0;) {
        const double r = x[j];
        const int32_t a = ped.sire(j);
        const int32_t c = ped.dam(j);
        if (a != 0) {
            int32_t k = j;
            while (link[k] > a) k = link[k];
            x[a] += 0.5 * r;
            if (link[k] != a) {
                link[a] = link[k];
                link[k] = a;
            }
            if (c != 0) {
                // The search for c can start at a because the larger parent stands first; when
                // both are the same animal, k equals c and nothing is linked twice.
                k = a;
                while (link[k] > c) k = link[k];
                x[c] += 0.5 * r;
                if (k != c && link[k] != c) {
                    link[c] = link[k];
                    link[k] = c;
                }
            }
        }
        // A metafounder keeps its weight for the Gamma term.
        if (j > m) {
            sum += x[j] * x[j] * dd[j];
            x[j] = 0.0;
        }
        const int32_t next = link[j];
        link[j] = 0;
        j = next;
    }
    if (m == 0) return sum;
    // With one metafounder of Gamma 0.4 as both parents of b, F of the metafounder is -0.6, d(b) =
    // 0.8 and x = 1, so F(b) = -1 + 0.8 + 0.4 = 0.2.
    for (int32_t q = 1; q <= m; ++q) {
        double s = 0.0;
        for (int32_t l = 1; l <= m; ++l) s += x[l] * T(l, q);
        v(q) = s;
    }
    for (int32_t q = 1; q <= m; ++q) sum += v(q) * v(q);
    for (int32_t l = 1; l <= m; ++l) x[l] = 0.0;
    return sum;
}

void inbreeding_meuwissen_luo_mf(int32_t n, Mat<int32_t>& ped, std::span<double> F,
                                 const Mat<double>& Gamma, int32_t& status) {
    const int32_t m = static_cast<int32_t>(Gamma.rows());
    const Mat<double> T = gamma_cholesky_factor(Gamma, 1e-10);
    status = 0;
    F[0] = -1.0;
    for (int32_t k = 1; k <= m; ++k) F[k] = Gamma(k, k) - 1.0;
    meuwissen_luo_work work(static_cast<int64_t>(n) + m);
    Vec<double> d(static_cast<int64_t>(n) + m, 0.0), v(m, 0.0);
    const pedigree_view view = view_of(ped.ref(), static_cast<int64_t>(n) + m);
    for (int32_t j = m + 1; j <= m + n; ++j) {
        // The walk needs this order in the column of j and in those of its ancestors, which were
        // already put right on earlier turns.
        if (ped(1, j) < ped(2, j)) std::swap(ped(1, j), ped(2, j));
        F[j] = meuwissen_luo_animal_mf(j, view, F, m, T, work, d, v);
    }
    F[0] = 0.0;
}

}  // namespace quarnel
