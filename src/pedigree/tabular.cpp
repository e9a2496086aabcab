// Recursive (tabular) relationships and the dense relationship matrix.
#include "pedigree/tabular.h"

#include <cmath>

#include "base/format.h"

namespace quarnel {

namespace {

// Computes relationships in two ways. The pair functions recurse from two codes back to the
// founders and store nothing, while relationship_matrix_tabular fills a table in an order that has
// each needed value ready. The inbreeding loops call a pair function for each animal with known
// parents and derive the coefficient from the result, printing progress as they go. Both ways rely
// on parents having smaller codes than their progeny; without that the recursion might not end and
// the table would read entries not yet set.
void progress_line(int32_t i) {
    if (i % 100000 == 0) write_format(6, "(i10,a)", fmt_list(i, " animals done."));
}

}  // namespace

// t = 0 gives 1 and t = 3 gives 0.125. The limit is that of normal 4-byte reals, whose smallest
// positive value is 2^-126.
double selfing_halving(int32_t t) {
    if (t > 126) return 0.0;
    return static_cast<double>(std::ldexp(1.0f, -t));
}

// With founders 1 and 2, full sibs 3 and 4 and 5 = (3, 4): a(1, 3) = a(2, 3) = 0.5, so a(3, 4) =
// 0.5 and a(5, 5) = 1.25.
double tabular_relationship(int32_t i, int32_t j, MatRef<const int32_t> ped) {
    if (i <= 0 || j <= 0) return 0.0;
    if (i == j) return 1.0 + 0.5 * tabular_relationship(ped(1, i), ped(2, i), ped);
    // The larger code cannot be an ancestor of the smaller. Expanding the smaller one would lose
    // direct descent: for founder 1 and its progeny 3 it would give 0 instead of 0.5.
    const int32_t x = i > j ? i : j;
    const int32_t y = i > j ? j : i;
    return 0.5 *
           (tabular_relationship(ped(1, x), y, ped) + tabular_relationship(ped(2, x), y, ped));
}

double tabular_relationship_mf(int32_t i, int32_t j, MatRef<const int32_t> ped, int32_t m,
                               const Mat<double>& Gamma) {
    if (i <= 0 || j <= 0) return 0.0;
    // Tested before i == j, so a metafounder's relationship with itself comes from the diagonal of
    // Gamma and its column in ped is not read.
    if (i <= m && j <= m) return Gamma(i, j);
    if (i == j) return 1.0 + 0.5 * tabular_relationship_mf(ped(1, i), ped(2, i), ped, m, Gamma);
    // Expand the larger code: with metafounders first it is always an animal.
    const int32_t x = i > j ? i : j;
    const int32_t y = i > j ? j : i;
    return 0.5 * (tabular_relationship_mf(ped(1, x), y, ped, m, Gamma) +
                  tabular_relationship_mf(ped(2, x), y, ped, m, Gamma));
}

double tabular_relationship_mf_last(int32_t i, int32_t j, MatRef<const int32_t> ped,
                                    const Mat<double>& Gamma) {
    const int32_t N = static_cast<int32_t>(ped.ncol);
    if (i <= 0 || j <= 0) return 0.0;
    if (i > N && j > N) return Gamma(i - N, j - N);
    if (i == j) return 1.0 + 0.5 * tabular_relationship_mf_last(ped(1, i), ped(2, i), ped, Gamma);
    // Expand the animal when one code is a metafounder, else the larger code.
    int32_t x, y;
    // Metafounder codes are the largest here but have no column in ped, so the larger-code rule
    // would read past its end. Two metafounders have already returned, so the other code is an
    // animal.
    if (i > N || j > N) {
        x = i > N ? j : i;
        y = i > N ? i : j;
    } else {
        x = i > j ? i : j;
        y = i > j ? j : i;
    }
    return 0.5 * (tabular_relationship_mf_last(ped(1, x), y, ped, Gamma) +
                  tabular_relationship_mf_last(ped(2, x), y, ped, Gamma));
}

double tabular_relationship_selfing(int32_t u, int32_t v, MatRef<const int32_t> ped,
                                    const Vec<int32_t>& T) {
    if (u < 1 || v < 1) return 0.0;
    if (u == v) {
        // With T(u) = 0 this reduces to the plain 1 + a/2. With T(u) = 1 and unrelated parents it
        // is 2 - 0.5 = 1.5.
        return 2.0 - selfing_halving(T(u)) *
                         (1.0 - tabular_relationship_selfing(ped(1, u), ped(2, u), ped, T) / 2.0);
    }
    const int32_t x = u > v ? u : v;
    const int32_t y = u > v ? v : u;
    return (tabular_relationship_selfing(ped(1, x), y, ped, T) +
            tabular_relationship_selfing(ped(2, x), y, ped, T)) /
           2.0;
}

void inbreeding_tabular(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                        int32_t& status) {
    status = 0;
    F[0] = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(1, i);
        const int32_t d = ped(2, i);
        // Adding 1 and taking it away makes the result round exactly as a(i, i) - 1 would.
        F[i] = s <= 0 || d <= 0 ? 0.0 : (1.0 + 0.5 * tabular_relationship(s, d, ped)) - 1.0;
        progress_line(i);
    }
}

void inbreeding_tabular_mf(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                           int32_t& status, const Mat<double>* Gamma) {
    if (!Gamma) {
        inbreeding_tabular(n, ped, F, status);
        return;
    }
    status = 0;
    F[0] = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        // The recursion counts metafounders from ped.ncol, not from n, so codes n + k are read
        // correctly only when n is the number of columns.
        F[i] = ped(1, i) < 1 || ped(2, i) < 1
                   ? 0.0
                   : tabular_relationship_mf_last(i, i, ped, *Gamma) - 1.0;
        progress_line(i);
    }
}

void inbreeding_tabular_selfing(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                                const Vec<int32_t>& T, Vec<double>& R, int32_t& status) {
    status = 0;
    F[0] = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(1, i);
        const int32_t e = ped(2, i);
        const double h = selfing_halving(T(i));
        if (s < 1 || e < 1) {
            // Selfing alone makes an animal inbred: T(i) = 2 gives 1 - 0.25 = 0.75 even with a
            // parent unknown.
            F[i] = 1.0 - h;
            R(i) = 0.0;
        } else {
            // a(s, e) expands the younger parent, or the selfing parent's own parents.
            R(i) = tabular_relationship_selfing(s, e, ped, T);
            // Equals a(i, i) - 1: R(i) = 0.5 and T(i) = 1 give 1 - 0.75 * 0.5 = 0.625.
            F[i] = 1.0 - (1.0 - R(i) / 2.0) * h;
        }
        progress_line(i);
    }
}

void relationship_matrix_tabular(MatRef<const int32_t> ped, Mat<double>& A,
                                 const Mat<double>* Gamma) {
    const int64_t N = ped.ncol;
    const int64_t m = Gamma ? Gamma->rows() : 0;
    const int64_t top = N + m;
    A.resize(top, top, 0.0);
    // A code that lies outside 1..N+m adds nothing (0 stands for it).
    auto at = [&](int64_t r, int64_t c) { return c >= 1 && c <= top ? A(r, c) : 0.0; };
    // The Gamma block goes in first, because the animal-by-metafounder entries below average over
    // it.
    for (int64_t k = 1; k <= m; ++k) {
        for (int64_t l = 1; l <= m; ++l) A(N + k, N + l) = (*Gamma)(k, l);
    }
    for (int64_t k = 1; k <= m; ++k) {
        // Increasing j is needed: an animal parent's entry for metafounder k must be set before
        // its progeny reads it.
        for (int64_t j = 1; j <= N; ++j) {
            const int64_t s = ped(1, j), d = ped(2, j);
            A(j, N + k) = A(N + k, j) = 0.5 * ((s >= 1 && s <= top ? A(s, N + k) : 0.0) +
                                               (d >= 1 && d <= top ? A(d, N + k) : 0.0));
        }
    }
    const int64_t known_top = Gamma ? top : N;
    for (int64_t i = 1; i <= N; ++i) {
        const int64_t si = ped(1, i), di = ped(2, i);
        const bool both = si >= 1 && si <= known_top && di >= 1 && di <= known_top;
        // A(si, di) is already final: it was set in the row of the smaller animal code, or in the
        // metafounder blocks above.
        A(i, i) = both ? 1.0 + 0.5 * A(si, di) : 1.0;
        for (int64_t j = i + 1; j <= N; ++j) {
            const int64_t s = ped(1, j), d = ped(2, j);
            // Each case of s < j is ready: s < i was mirrored from row s, s = i is the diagonal
            // just set, and s between i and j was set earlier in this row.
            const double as = s >= 1 && s <= known_top ? at(i, s) : 0.0;
            const double ad = d >= 1 && d <= known_top ? at(i, d) : 0.0;
            A(i, j) = A(j, i) = 0.5 * (as + ad);
        }
    }
}

}  // namespace quarnel
