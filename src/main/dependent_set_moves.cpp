// The null vectors of the dropped levels that hold a covariable's shift, and the standard errors
// of the solutions moved along them.
#include "main/dependent_set_moves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "base/region_exception.h"
#include "main/covariable_spread.h"
#include "model/utilities.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

size_t element_requests::ask(int32_t i, int32_t j) {
    list.push_back({std::min(i, j), std::max(i, j), value.size()});
    value.push_back(0.0);
    found.push_back(0);
    return value.size() - 1;
}

void element_requests::fetch(const sparse_ija& A) {
    std::sort(list.begin(), list.end(), [](const request& a, const request& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    for (size_t s = 0; s < list.size();) {
        size_t end = s;
        while (end < list.size() && list[end].row == list[s].row) ++end;
        const int32_t row = list[s].row;
        const auto first = list.begin() + static_cast<std::ptrdiff_t>(s);
        const auto last = list.begin() + static_cast<std::ptrdiff_t>(end);
        for (int32_t p = A.ia(row); p < A.ia(row + 1); ++p) {
            const int32_t col = A.ja(p);
            auto at = std::lower_bound(first, last, col,
                                       [](const request& r, int32_t c) { return r.column < c; });
            for (; at != last && at->column == col; ++at) {
                value[at->slot] = A.a(p);
                found[at->slot] = 1;
            }
        }
        s = end;
    }
}

namespace {
covariable_move_options move_state;
}

covariable_move_options& covariable_move_state() { return move_state; }
void reset_covariable_move_state() { move_state = covariable_move_options{}; }

Vec<uint8_t> move_start_equations(const model_description& m, const Vec<int32_t>& level_offset) {
    int64_t levels = 0;
    for (int32_t e = 1; e <= m.neff; ++e) levels += m.nlev(e);
    Vec<uint8_t> start(levels * m.ntrait, 0);
    const Vec<uint8_t> fixed = fixed_effects(m);
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (!fixed(e)) continue;
        for (int32_t l = 1; l <= m.nlev(e); ++l) {
            for (int32_t t = 1; t <= m.ntrait; ++t)
                start(equation_number(m.ntrait, level_offset(e), l, t)) = 1;
        }
    }
    for (const int32_t j : covariables_ordered_last(m, level_offset)) start(j) = 0;
    return start;
}

namespace {

// Where a row's closure is judged: |(A v)_i| within this of sqrt(A_ii) sum_l sqrt(A_ll) |v_l|.
constexpr double closure_tolerance = 1e-10;
// What the entries left out of a null vector may weigh together, sqrt(A_ll) |v_l| summed, against
// the whole vector's sum_l sqrt(A_ll) |v_l|: a tenth of the closure tolerance, so that the entries
// kept close every row that the whole vector closes. What is 0 in exact arithmetic and rounding
// noise in a solve falls far below it.
constexpr double support_tolerance = 1e-11;
// Rounds of taking in the rows that are not yet 0, before the whole factor is used.
constexpr int closure_rounds = 24;

// The stored elements of A seen from either of their two equations: row i's own elements, then
// those stored in other rows with column i (rising by row, as they are gathered row by row).
struct symmetric_index {
    std::vector<int32_t> start;     // (n + 2) 1-based equations: column i is start[i]..start[i+1)
    std::vector<int32_t> row;       // the row that stores each
    std::vector<int32_t> position;  // its position in A

    // The bytes of the index of A, before it is made.
    static double bytes(const sparse_ija& A) {
        return 8.0 * static_cast<double>(A.nel) + 4.0 * (static_cast<double>(A.n) + 2.0);
    }

    explicit symmetric_index(const sparse_ija& A) : start(static_cast<size_t>(A.n) + 2, 0) {
        for (int32_t i = 1; i <= A.n; ++i) {
            for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
                if (A.ja(p) != i) ++start[static_cast<size_t>(A.ja(p)) + 1];
            }
        }
        for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        row.resize(static_cast<size_t>(start.back()));
        position.resize(row.size());
        std::vector<int32_t> next(start.begin(), start.end() - 1);
        for (int32_t i = 1; i <= A.n; ++i) {
            for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
                const int32_t j = A.ja(p);
                if (j == i) continue;
                const auto at = static_cast<size_t>(next[static_cast<size_t>(j)]++);
                row[at] = i;
                position[at] = p;
            }
        }
    }
    // f(j, A_ij) for every stored element of row and column i, the diagonal among them.
    template <class F>
    void each(const sparse_ija& A, int32_t i, const F& f) const {
        for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) f(A.ja(p), A.a(p));
        for (int32_t q = start[static_cast<size_t>(i)]; q < start[static_cast<size_t>(i) + 1]; ++q)
            f(row[static_cast<size_t>(q)], A.a(position[static_cast<size_t>(q)]));
    }
    // The position in A of the element (i, j), i != j, stored in either row; 0 when A stores
    // none. cost: two binary searches among the rows that store an element in a column.
    int32_t position_of(int32_t i, int32_t j) const {
        for (int pass = 0; pass < 2; ++pass, std::swap(i, j)) {
            const auto first = row.begin() + start[static_cast<size_t>(j)];
            const auto last = row.begin() + start[static_cast<size_t>(j) + 1];
            const auto at = std::lower_bound(first, last, i);
            if (at != last && *at == i) return position[static_cast<size_t>(at - row.begin())];
        }
        return 0;
    }
    bool holds(int32_t i, int32_t j) const { return i == j || position_of(i, j) != 0; }
};

double root_diagonal(const sparse_ija& A, int32_t i) {
    return std::sqrt(std::max(diagonal_of(A, i), 0.0));
}

// The binary exponents by which keep_support groups the entries, and its workspace: the mass of
// each, about 17 KB, taken once by whoever calls it many times.
constexpr int support_lowest = std::numeric_limits<double>::min_exponent - 2;
constexpr int support_highest = std::numeric_limits<double>::max_exponent + 1;
constexpr size_t support_buckets = static_cast<size_t>(support_highest - support_lowest + 1);
constexpr double support_work_bytes = sizeof(double) * static_cast<double>(support_buckets);

// The entries of a null vector that are not 0 in exact arithmetic: `weight` holds
// sqrt(A_ll) |v_l| of the candidates, `whole` the vector's sum of them (its entry of 1 at the
// level among them). The lightest entries are left out as long as together they weigh at most
// support_tolerance x whole, by binary exponent (all entries of one exponent go together, so
// the choice never depends on the candidates' order). keep[c] receives 1 for a kept candidate.
// cost: two passes over the candidates. workspace: `mass`, support_buckets reals (allocated
// only when it holds fewer).
void keep_support(const std::vector<double>& weight, double whole, std::vector<uint8_t>& keep,
                  std::vector<double>& mass) {
    constexpr int lowest = support_lowest;
    constexpr int highest = support_highest;
    const auto bucket = [&](double x) {
        return x > 0.0 ? std::clamp(std::ilogb(x), lowest, highest) - lowest : 0;
    };
    mass.assign(support_buckets, 0.0);
    for (const double x : weight) mass[static_cast<size_t>(bucket(x))] += x;
    // Exponents up to `below` are left out whole.
    double left = 0.0;
    int below = -1;
    while (below + 1 < static_cast<int>(mass.size()) &&
           left + mass[static_cast<size_t>(below + 1)] <= support_tolerance * whole) {
        left += mass[static_cast<size_t>(below + 1)];
        ++below;
    }
    keep.resize(weight.size());
    for (size_t c = 0; c < weight.size(); ++c)
        // An entry that is no number is kept: the standard errors it reaches then read NaN and
        // are counted, never a finite value without it.
        keep[c] = std::isnan(weight[c]) || (weight[c] > 0.0 && bucket(weight[c]) > below);
}

// One thread's room for local solves.
struct local_work {
    std::vector<int32_t> set, grown, touched;
    std::vector<double> factor, v, weight, residual;  // residual: (n + 1), 0 between uses
    std::vector<double> mass;                         // keep_support's, support_buckets
    std::vector<uint8_t> keep, seen;                  // seen: (n + 1), 0 between uses

    // The bytes of one thread's room, before it is taken: a dense factor of `limit` equations,
    // the rows of A v over n equations and keep_support's exponents.
    static double bytes(int32_t limit, int32_t n) {
        const double k = limit;
        return 8.0 * k * k + 40.0 * k + 13.0 * (static_cast<double>(n) + 1.0) +
               4.0 * static_cast<double>(n) + support_work_bytes;
    }
};

// A_SS x = b by a dense Cholesky factor of A_SS (lower, by rows), A_SS read from A through its
// index; x overwrites b. False where A_SS is not positive definite.
// cost: |S|^2 lookups and |S|^3 / 3 multiply-adds. workspace: |S|^2 reals.
bool dense_local_solve(const sparse_ija& A, const symmetric_index& X, const std::vector<int32_t>& S,
                       std::vector<double>& factor, std::vector<double>& b) {
    const auto k = static_cast<int64_t>(S.size());
    factor.assign(static_cast<size_t>(k * k), 0.0);
    for (int64_t r = 0; r < k; ++r) {
        const int32_t i = S[static_cast<size_t>(r)];
        factor[static_cast<size_t>(r * k + r)] = diagonal_of(A, i);
        for (int64_t s = 0; s < r; ++s) {
            if (const int32_t p = X.position_of(i, S[static_cast<size_t>(s)]); p != 0)
                factor[static_cast<size_t>(r * k + s)] = A.a(p);
        }
    }
    for (int64_t j = 0; j < k; ++j) {
        double* lj = &factor[static_cast<size_t>(j * k)];
        for (int64_t i = j; i < k; ++i) {
            double* li = &factor[static_cast<size_t>(i * k)];
            double s = li[j];
            for (int64_t p = 0; p < j; ++p) s -= li[p] * lj[p];
            if (i == j) {
                if (!(s > 0.0)) return false;
                li[j] = std::sqrt(s);
            } else {
                li[j] = s / lj[j];
            }
        }
    }
    for (int64_t i = 0; i < k; ++i) {
        const double* li = &factor[static_cast<size_t>(i * k)];
        double s = b[static_cast<size_t>(i)];
        for (int64_t p = 0; p < i; ++p) s -= li[p] * b[static_cast<size_t>(p)];
        b[static_cast<size_t>(i)] = s / li[i];
    }
    for (int64_t i = k - 1; i >= 0; --i) {
        double s = b[static_cast<size_t>(i)];
        for (int64_t p = i + 1; p < k; ++p)
            s -= factor[static_cast<size_t>(p * k + i)] * b[static_cast<size_t>(p)];
        b[static_cast<size_t>(i)] = s / factor[static_cast<size_t>(i * k + i)];
    }
    return true;
}

// The rows of A v for v = e_d + the kept entries of w.v on S, each summed in one fixed order (d,
// then S rising, then storage); the rows beyond the closure bound that are start equations not
// in S, with a diagonal and not dropped, go to w.grown (rising): a null vector is 0 on the
// others (the random effects' equations carry their prior, the covariables ordered last are
// independent), which close once the set is whole. False when a row does not close.
// cost: the kept entries' rows. workspace: w.residual and w.seen, left at 0.
bool rows_close(const sparse_ija& A, const symmetric_index& X, int32_t d, const Vec<uint8_t>& start,
                const std::vector<uint8_t>& dropped, double scale, local_work& w) {
    const std::vector<int32_t>& S = w.set;
    w.touched.clear();
    const auto add = [&](int32_t l, double vl) {
        X.each(A, l, [&](int32_t c, double a) {
            const auto u = static_cast<size_t>(c);
            if (!w.seen[u]) {
                w.seen[u] = 1;
                w.touched.push_back(c);
            }
            w.residual[u] += a * vl;
        });
    };
    add(d, 1.0);
    for (size_t r = 0; r < S.size(); ++r) {
        if (w.keep[r]) add(S[r], w.v[r]);
    }
    std::sort(w.touched.begin(), w.touched.end());
    w.grown.clear();
    bool open = false;
    for (const int32_t c : w.touched) {
        const auto u = static_cast<size_t>(c);
        const double r = w.residual[u];
        w.residual[u] = 0.0;
        w.seen[u] = 0;
        if (dropped[u]) continue;
        if (!(std::fabs(r) <= closure_tolerance * root_diagonal(A, c) * scale)) {
            open = true;
            if (start(c) && !std::binary_search(S.begin(), S.end(), c) && diagonal_of(A, c) > 0.0)
                w.grown.push_back(c);
        }
    }
    return !open;
}

// The null vector v_d of the whole system from a solve on the equations S around d, where the
// rows of A v close (note_covariable_moves); false when they do not within the limit. index and
// value receive v_d's entries but that at d (1), rising, those that rounding alone makes other
// than 0 left out (keep_support).
bool local_null_vector(const sparse_ija& A, const symmetric_index& X, int32_t d,
                       const Vec<uint8_t>& start, const std::vector<uint8_t>& dropped,
                       int32_t limit, local_work& w, std::vector<int32_t>& index,
                       std::vector<double>& value) {
    std::vector<int32_t>& S = w.set;
    S.clear();
    // An empty equation (a trait that an effect leaves out may still store zeros) is no part of
    // a dependency: the factorisation set it to 0 too.
    X.each(A, d, [&](int32_t c, double) {
        if (c != d && start(c) && !dropped[static_cast<size_t>(c)] && diagonal_of(A, c) > 0.0)
            S.push_back(c);
    });
    std::sort(S.begin(), S.end());
    S.erase(std::unique(S.begin(), S.end()), S.end());
    for (int round = 0; round < closure_rounds; ++round) {
        const auto k = static_cast<int64_t>(S.size());
        if (k > limit) return false;
        // A_SS v = -A_Sd.
        w.v.assign(static_cast<size_t>(k), 0.0);
        for (int64_t r = 0; r < k; ++r) {
            if (const int32_t p = X.position_of(S[static_cast<size_t>(r)], d); p != 0)
                w.v[static_cast<size_t>(r)] = -A.a(p);
        }
        if (!dense_local_solve(A, X, S, w.factor, w.v)) return false;
        double scale = root_diagonal(A, d);
        w.weight.resize(static_cast<size_t>(k));
        for (int64_t r = 0; r < k; ++r) {
            const auto u = static_cast<size_t>(r);
            w.weight[u] = root_diagonal(A, S[u]) * std::fabs(w.v[u]);
            scale += w.weight[u];
        }
        keep_support(w.weight, scale, w.keep, w.mass);
        if (rows_close(A, X, d, start, dropped, scale, w)) {
            index.clear();
            value.clear();
            for (int64_t r = 0; r < k; ++r) {
                if (!w.keep[static_cast<size_t>(r)]) continue;
                index.push_back(S[static_cast<size_t>(r)]);
                value.push_back(w.v[static_cast<size_t>(r)]);
            }
            return true;
        }
        // Only rows that the set cannot take in (of S itself, or not start equations) are open:
        // the local factor cannot tell them.
        if (w.grown.empty()) return false;
        const size_t before = S.size();
        S.insert(S.end(), w.grown.begin(), w.grown.end());
        std::inplace_merge(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(before), S.end());
    }
    return false;
}

// The parts of the equations of the fixed effects (`start`) that A's elements other than 0
// connect among themselves: part[i] the smallest equation of i's part, 0 for an equation
// outside them. A null vector of the levels is 0 outside the part of its level: the random
// effects' equations carry their prior, and the fixed equations of another part share no record
// with it. cost: one pass over A. workspace: n integers.
std::vector<int32_t> start_parts(const sparse_ija& A, const Vec<uint8_t>& start) {
    const int32_t n = A.n;
    std::vector<int32_t> part(static_cast<size_t>(n) + 1, 0);
    for (int32_t i = 1; i <= n; ++i) {
        if (start(i)) part[static_cast<size_t>(i)] = i;
    }
    const auto find = [&](int32_t i) {
        while (part[static_cast<size_t>(i)] != i) {
            part[static_cast<size_t>(i)] = part[static_cast<size_t>(part[static_cast<size_t>(i)])];
            i = part[static_cast<size_t>(i)];
        }
        return i;
    };
    for (int32_t i = 1; i <= n; ++i) {
        if (!start(i)) continue;
        for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
            const int32_t j = A.ja(p);
            if (j == i || !start(j) || A.a(p) == 0.0) continue;
            const int32_t a = find(i), b = find(j);
            if (a != b) part[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        if (start(i)) part[static_cast<size_t>(i)] = find(i);
    }
    return part;
}

// The equations that a move of the given levels may change, where it is not computed: those
// with a diagonal in the levels' parts (start_parts), and the targets of kept shifts whose
// covariable equation is among them, but the held levels. Rising.
std::vector<int32_t> rows_moved_by(const sparse_ija& A, const std::vector<int32_t>& part,
                                   const std::vector<int32_t>& levels,
                                   const std::vector<covariable_shift>& kept,
                                   const std::vector<int32_t>& held) {
    std::vector<int32_t> parts;
    for (const int32_t d : levels) parts.push_back(part[static_cast<size_t>(d)]);
    std::sort(parts.begin(), parts.end());
    const auto moved = [&](int32_t i) {
        const int32_t p = part[static_cast<size_t>(i)];
        return p != 0 && std::binary_search(parts.begin(), parts.end(), p);
    };
    std::vector<int32_t> rows;
    for (int32_t i = 1; i <= A.n; ++i) {
        if (moved(i) && diagonal_of(A, i) > 0.0) rows.push_back(i);
    }
    for (const covariable_shift& s : kept) {
        if (moved(s.equation)) rows.push_back(s.target);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(),
                       [&](int32_t i) { return std::binary_search(held.begin(), held.end(), i); }),
        rows.end());
    return rows;
}

// The dropped levels whose null vectors the moves take (rising), and the shifts whose targets
// are kept; moves.equation and moves.held filled.
struct moved_levels {
    std::vector<int32_t> levels;
    std::vector<covariable_shift> kept;
};

moved_levels levels_to_move(const std::vector<covariable_shift>& shifts,
                            const std::vector<int32_t>& dropped, const Vec<double>& share,
                            covariable_moves& moves) {
    moved_levels ml;
    for (const covariable_shift& s : shifts) {
        if (std::binary_search(dropped.begin(), dropped.end(), s.target)) {
            moves.equation.push_back(s.equation);
            ml.levels.push_back(s.target);
        } else {
            ml.kept.push_back(s);
        }
    }
    for (auto* v : {&moves.equation, &ml.levels}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (int32_t i = 1; i <= share.size(); ++i) {
        if (share(i) != 0.0) moves.held.push_back(i);
    }
    return ml;
}

// Each level's null vector, where known: its entries but that at the level (1), rising.
struct null_vectors {
    std::vector<std::vector<int32_t>> index;
    std::vector<std::vector<double>> value;
    std::vector<uint8_t> known;
};

// The levels' null vectors from local solves, on `threads` threads, each level's result alone
// in its place. cost and workspace: local_null_vector's per level; local_work::bytes a thread.
void local_null_vectors(const sparse_ija& A, const symmetric_index& X,
                        const std::vector<int32_t>& levels, const Vec<uint8_t>& start,
                        const std::vector<uint8_t>& is_dropped, int32_t limit, int threads,
                        null_vectors& nv) {
    const auto L = static_cast<int64_t>(levels.size());
    nv.index.assign(levels.size(), {});
    nv.value.assign(levels.size(), {});
    nv.known.assign(levels.size(), 0);
    region_exception failure;  // an allocation that fails inside the region
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        local_work w;
        failure.run([&] {
            w.residual.assign(static_cast<size_t>(A.n) + 1, 0.0);
            w.seen.assign(static_cast<size_t>(A.n) + 1, 0);
            w.mass.assign(support_buckets, 0.0);
        });
#pragma omp for schedule(dynamic, 4)
        for (int64_t k = 0; k < L; ++k) {
            failure.run([&] {
                const auto u = static_cast<size_t>(k);
                nv.known[u] = local_null_vector(A, X, levels[u], start, is_dropped, limit, w,
                                                nv.index[u], nv.value[u]);
            });
        }
    }
    failure.rethrow_if_any();
}

// The shifts of level d among `shifts` (which come by target).
std::pair<std::vector<covariable_shift>::const_iterator,
          std::vector<covariable_shift>::const_iterator>
shifts_of(const std::vector<covariable_shift>& shifts, int32_t d) {
    return std::equal_range(
        shifts.begin(), shifts.end(), covariable_shift{d, 0, 0.0},
        [](const covariable_shift& a, const covariable_shift& b) { return a.target < b.target; });
}

// The null vectors the local solves left: v_d = e_d - G A e_d, one solve with the held factor
// each, the entries that rounding alone makes other than 0 left out (keep_support). Levels
// whose entries find no room beside the `held` bytes are returned (rising), their vectors left
// unknown; `need` says what the first of them needed. cost: one pass over A and one solve a level.
// workspace: 5 n reals and n bytes, keep_support's exponents, then each vector's entries (12
// bytes each).
std::vector<int32_t> whole_factor_null_vectors(sparse_ija& A, const std::vector<int32_t>& levels,
                                               const std::optional<memory_room>& room, double held,
                                               null_vectors& nv, std::string& need) {
    std::vector<int32_t> skipped;
    std::vector<size_t> whole;
    for (size_t u = 0; u < levels.size(); ++u) {
        if (!nv.known[u]) whole.push_back(u);
    }
    if (whole.empty()) return skipped;
    const int32_t n = A.n;
    double bytes = held + 41.0 * n + support_work_bytes;
    if (std::string s = memory_shortfall(bytes, room); !s.empty()) {
        need = "the moved levels' null vectors by whole solves: " + s;
        for (const size_t u : whole) skipped.push_back(levels[u]);
        return skipped;
    }
    Vec<double> e(n, 0.0), x;
    std::vector<double> weight, mass;
    std::vector<uint8_t> keep;
    for (const size_t u : whole) {
        const int32_t d = levels[u];
        e(d) = 1.0;
        solve_product(A, e, x);
        e(d) = 0.0;
        weight.assign(static_cast<size_t>(n), 0.0);
        double scale = root_diagonal(A, d);
        for (int32_t i = 1; i <= n; ++i) {
            if (i == d) continue;
            weight[static_cast<size_t>(i) - 1] = root_diagonal(A, i) * std::fabs(x(i));
            scale += weight[static_cast<size_t>(i) - 1];
        }
        keep_support(weight, scale, keep, mass);
        size_t count = 0;
        for (const uint8_t k : keep) count += k;
        const double entries = 12.0 * static_cast<double>(count);
        if (std::string s = memory_shortfall(bytes + entries, room); !s.empty()) {
            if (need.empty()) need = "a moved level's null vector by a whole solve: " + s;
            skipped.push_back(d);
            continue;
        }
        bytes += entries;
        nv.index[u].reserve(count);
        nv.value[u].reserve(count);
        for (int32_t i = 1; i <= n; ++i) {
            if (!keep[static_cast<size_t>(i) - 1]) continue;
            nv.index[u].push_back(i);
            nv.value[u].push_back(-x(i));
        }
        nv.known[u] = 1;
    }
    return skipped;
}

// The parts that move_directions sums: for each shift of a level whose null vector is known,
// one a vector entry, and the level's own where its shifts cancel.
size_t direction_parts(const std::vector<int32_t>& levels,
                       const std::vector<covariable_shift>& shifts, const Vec<double>& share,
                       const null_vectors& nv) {
    size_t parts = 0;
    for (size_t u = 0; u < levels.size(); ++u) {
        if (!nv.known[u]) continue;
        const int32_t d = levels[u];
        const auto [first, last] = shifts_of(shifts, d);
        parts +=
            static_cast<size_t>(last - first) * (nv.index[u].size() + (share(d) == 0.0 ? 1 : 0));
    }
    return parts;
}

// The bytes that move_directions takes for `parts` parts (direction_parts), beside the null
// vectors that it releases as it goes: the parts, then the buffer of their stable sort (half as
// many) or the directions (at most as many). Both lists are sized before they are filled.
double direction_bytes(size_t parts) {
    return 2.0 * static_cast<double>(sizeof(covariable_moves::entry)) * static_cast<double>(parts);
}

// w_j(i) = sum over the levels d of c(d, j) v_d(i), summed in the levels' order, held rows
// left out: the moves' directions by row then j. A level whose shifts cancel is not held at 0
// and is written moved: its t_j. The levels' vectors are released as they are taken. `parts`:
// direction_parts.
std::vector<covariable_moves::entry> move_directions(const std::vector<int32_t>& levels,
                                                     const std::vector<covariable_shift>& shifts,
                                                     const Vec<double>& share,
                                                     const std::vector<int32_t>& held,
                                                     size_t parts_count, null_vectors& nv) {
    using entry = covariable_moves::entry;
    std::vector<entry> parts;
    parts.reserve(parts_count);
    for (size_t u = 0; u < levels.size(); ++u) {
        const int32_t d = levels[u];
        const auto [first, last] = shifts_of(shifts, d);
        for (auto s = first; s != last && nv.known[u]; ++s) {
            for (size_t p = 0; p < nv.index[u].size(); ++p)
                parts.push_back({nv.index[u][p], s->equation, s->origin * nv.value[u][p]});
            if (share(d) == 0.0) parts.push_back({d, s->equation, s->origin});
        }
        std::vector<int32_t>().swap(nv.index[u]);
        std::vector<double>().swap(nv.value[u]);
    }
    std::stable_sort(parts.begin(), parts.end(), [](const entry& a, const entry& b) {
        return a.row != b.row ? a.row < b.row : a.equation < b.equation;
    });
    const auto same_place = [](const entry& a, const entry& b) {
        return a.row == b.row && a.equation == b.equation;
    };
    size_t places = 0;
    for (size_t p = 0; p < parts.size(); ++p)
        places += p == 0 || !same_place(parts[p - 1], parts[p]);
    std::vector<entry> direction;
    direction.reserve(places);
    for (size_t p = 0; p < parts.size();) {
        entry sum = parts[p];
        for (++p; p < parts.size() && same_place(parts[p], sum); ++p) sum.value += parts[p].value;
        if (sum.value != 0.0 && !std::binary_search(held.begin(), held.end(), sum.row))
            direction.push_back(sum);
    }
    return direction;
}

// The rows that the written combinations take, each with its terms (equation j, a_ij), j rising:
// the moves' entries at the row, and the row's kept shifts with the moves' entries at their
// equations. Held rows and missing rows are left out, and so are terms of 0.
struct row_terms {
    std::vector<int32_t> row;
    std::vector<size_t> first{0};  // row r's terms are first[r] .. first[r + 1]
    std::vector<int32_t> equation;
    std::vector<double> a;

    // How many covariances the rows' variances take, counted once per row: (row, j) for each
    // term and (j, j') for each pair of terms, j <= j'.
    double covariances() const {
        double c = 0.0;
        for (size_t r = 0; r < row.size(); ++r) {
            const auto t = static_cast<double>(first[r + 1] - first[r]);
            c += t + t * (t + 1.0) / 2.0;
        }
        return c;
    }
};

row_terms combinations(const std::vector<covariable_shift>& kept, const covariable_moves& moves) {
    using entry = covariable_moves::entry;
    const std::vector<entry>& dir = moves.direction;
    const auto entries_at = [&](int32_t i) {
        const auto lo = std::lower_bound(dir.begin(), dir.end(), i,
                                         [](const entry& e, int32_t r) { return e.row < r; });
        auto hi = lo;
        while (hi != dir.end() && hi->row == i) ++hi;
        return std::make_pair(lo, hi);
    };
    std::vector<int32_t> rows;
    for (const entry& e : dir) rows.push_back(e.row);
    for (const covariable_shift& s : kept) rows.push_back(s.target);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    row_terms t;
    std::vector<std::pair<int32_t, double>> terms;
    size_t s = 0;
    for (const int32_t i : rows) {
        while (s < kept.size() && kept[s].target < i) ++s;
        if (std::binary_search(moves.held.begin(), moves.held.end(), i) ||
            std::binary_search(moves.missing.begin(), moves.missing.end(), i))
            continue;
        terms.clear();
        auto [lo, hi] = entries_at(i);
        for (auto e = lo; e != hi; ++e) terms.emplace_back(e->equation, e->value);
        for (size_t r = s; r < kept.size() && kept[r].target == i; ++r) {
            const double c = kept[r].origin;
            terms.emplace_back(kept[r].equation, -c);
            auto [klo, khi] = entries_at(kept[r].equation);
            for (auto e = klo; e != khi; ++e) terms.emplace_back(e->equation, -c * e->value);
        }
        std::stable_sort(terms.begin(), terms.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        const size_t begin = t.equation.size();
        for (size_t p = 0; p < terms.size();) {
            const int32_t j = terms[p].first;
            double sum = 0.0;
            for (; p < terms.size() && terms[p].first == j; ++p) sum += terms[p].second;
            if (sum == 0.0) continue;
            t.equation.push_back(j);
            t.a.push_back(sum);
        }
        if (t.equation.size() == begin) continue;
        t.row.push_back(i);
        t.first.push_back(t.equation.size());
    }
    return t;
}

// f(i, j) for every covariance that row r's variance takes: (row, j) for each term, then
// (j, j') for each pair of terms, j <= j'.
template <class F>
void each_covariance(const row_terms& t, size_t r, const F& f) {
    const int32_t i = t.row[r];
    for (size_t b = t.first[r]; b < t.first[r + 1]; ++b) f(i, t.equation[b]);
    for (size_t b = t.first[r]; b < t.first[r + 1]; ++b) {
        for (size_t c = b; c < t.first[r + 1]; ++c) f(t.equation[b], t.equation[c]);
    }
}

// Pairs (i, j) of equations, i <= j, as one rising key.
uint64_t pair_key(int32_t i, int32_t j) {
    if (j < i) std::swap(i, j);
    return static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32 | static_cast<uint32_t>(j);
}
int32_t key_first(uint64_t k) { return static_cast<int32_t>(k >> 32); }
int32_t key_second(uint64_t k) { return static_cast<int32_t>(k & 0xffffffffu); }

// The bytes a distinct covariance may take while it is collected and fetched (a set's node and
// bucket, its key, its request, value and mark), by which a count of covariances is weighed
// before they are collected.
constexpr double covariance_bytes = 80.0;

// The value of a covariance among the distinct `keys` (rising), for keys asked mostly in rising
// order: the search starts where the last one ended and gallops forward, so a run of rising
// keys costs about one step each where they lie close, and the log of the gap where they do
// not; a key below the last one found is sought from the first key, as a binary search would.
// The key must be among `keys`.
struct rising_lookup {
    const std::vector<uint64_t>& keys;
    const std::vector<double>& value;  // by key
    size_t at = 0;                     // where the last key was found

    double operator()(int32_t i, int32_t j) {
        const uint64_t key = pair_key(i, j);
        if (keys[at] > key) at = 0;
        size_t step = 1, hi = at + 1;
        while (hi < keys.size() && keys[hi] < key) {
            at = hi;
            step *= 2;
            hi = at + step;
        }
        // keys[at] < key, or at is where the search began; keys[hi] >= key where hi is a key.
        const auto last = keys.begin() + static_cast<std::ptrdiff_t>(std::min(hi + 1, keys.size()));
        at = static_cast<size_t>(
            std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(at), last, key) -
            keys.begin());
        return value[at];
    }
};

// The covariances that the rows' variances take (each_covariance), each once, rising by key;
// with X, only those that its matrix does not store. cost: the rows' pairs, one lookup each.
// workspace: a set of the distinct ones.
std::vector<uint64_t> distinct_covariances(const row_terms& t, const symmetric_index* X) {
    std::unordered_set<uint64_t> seen;
    for (size_t r = 0; r < t.row.size(); ++r) {
        each_covariance(t, r, [&](int32_t i, int32_t j) {
            if (X == nullptr || !X->holds(i, j)) seen.insert(pair_key(i, j));
        });
    }
    std::vector<uint64_t> keys(seen.begin(), seen.end());
    std::unordered_set<uint64_t>().swap(seen);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A few equations c whose columns G e_c cover the pairs `off` (rising by key): for each pair
// that no column covers yet, the end that lies in more pairs (rising).
std::vector<int32_t> covering_columns(const std::vector<uint64_t>& off) {
    std::vector<int32_t> ends;
    ends.reserve(2 * off.size());
    for (const uint64_t k : off) {
        ends.push_back(key_first(k));
        ends.push_back(key_second(k));
    }
    std::sort(ends.begin(), ends.end());
    const auto count_of = [&](int32_t c) {
        return std::upper_bound(ends.begin(), ends.end(), c) -
               std::lower_bound(ends.begin(), ends.end(), c);
    };
    std::vector<int32_t> columns;
    for (const uint64_t k : off) {
        const int32_t i = key_first(k), j = key_second(k);
        if (std::binary_search(columns.begin(), columns.end(), i) ||
            std::binary_search(columns.begin(), columns.end(), j))
            continue;
        const int32_t c = count_of(i) > count_of(j) ? i : j;
        columns.insert(std::upper_bound(columns.begin(), columns.end(), c), c);
    }
    return columns;
}

// How many copies of the pairs `off` the covering `columns` take (a pair is taken by each of its
// ends that is a column) and the most that one column takes: the rows it reads.
struct column_copies {
    size_t total = 0;
    size_t widest = 0;
};

column_copies count_column_copies(const std::vector<uint64_t>& off,
                                  const std::vector<int32_t>& columns) {
    std::vector<size_t> taken(columns.size(), 0);
    const auto take = [&](int32_t c) {
        const auto at = std::lower_bound(columns.begin(), columns.end(), c);
        if (at != columns.end() && *at == c) ++taken[static_cast<size_t>(at - columns.begin())];
    };
    for (const uint64_t k : off) {
        take(key_first(k));
        if (key_second(k) != key_first(k)) take(key_second(k));
    }
    column_copies n;
    for (const size_t t : taken) {
        n.total += t;
        n.widest = std::max(n.widest, t);
    }
    return n;
}

// f(p, i) for each pair off[p] that column c takes, i the row of the column it reads, in the
// order the column takes them: the pairs (i, c), i < c, by their second equation (`by_second`,
// the pairs' indices by second equation), then the pairs (c, j), as they come in `off`.
template <class F>
void each_pair_of_column(const std::vector<uint64_t>& off, const std::vector<size_t>& by_second,
                         int32_t c, const F& f) {
    auto at = std::lower_bound(by_second.begin(), by_second.end(), c,
                               [&](size_t p, int32_t v) { return key_second(off[p]) < v; });
    for (; at != by_second.end() && key_second(off[*at]) == c; ++at) {
        if (key_first(off[*at]) != c) f(*at, key_first(off[*at]));
    }
    for (auto p = std::lower_bound(off.begin(), off.end(), pair_key(c, c));
         p != off.end() && key_first(*p) == c; ++p)
        f(static_cast<size_t>(p - off.begin()), key_second(*p));
}

// A copy of a pair taken by a column, by its place among all the columns' copies.
struct pair_copy {
    int32_t row = 0, equation = 0;  // the pair
    size_t at = 0;                  // its place in the columns' order
};

// What column_covariances takes at most at once, in bytes, for `pairs` pairs, `copies` copies of
// them (column_copies) and `columns` columns; every list is sized before it is filled. In turn:
// the pairs by their second equation with the buffer of their stable sort (half as many); with
// the copies and their marks; with the marks, the rows to solve, the pair each fills and the
// columns' starts; those with the values; the values, the pairs and the covariances. The solves'
// own work comes beside it.
double column_covariances_bytes(size_t pairs, size_t copies, size_t columns) {
    const auto P = static_cast<double>(pairs), T = static_cast<double>(copies);
    const double by_second = sizeof(size_t) * P, sort_buffer = sizeof(size_t) * std::ceil(P / 2);
    const double copy_list = sizeof(pair_copy) * T, marks = sizeof(uint8_t) * T;
    const double rows = sizeof(int32_t) * P, pair = sizeof(size_t) * P;
    const double starts = sizeof(size_t) * (static_cast<double>(columns) + 1.0);
    const double values = sizeof(double) * P, covariance = sizeof(covariable_moves::entry) * P;
    return std::max({by_second + sort_buffer, by_second + copy_list + marks,
                     by_second + marks + rows + pair + starts, rows + pair + starts + values,
                     values + pair + covariance});
}

// The covariances `off` from the columns G e_c (A x = e_c with the held factor, the dropped
// equations at 0), rising by key as `off`. A pair is covered by each of its ends that is a
// column; where both are, the two solves can differ in their last bits, and the value kept is
// that of the copy that std::sort of every copy by pair, in the order the columns take them,
// puts first (the covariances were ever chosen so, and keep their bytes): only that copy is
// solved. Each column's entries at its rows come from solves along the elimination tree where
// the factor has them (the same numbers as a whole solve, whatever the other rows asked), else
// from a whole solve. cost: per column, a path solve (or a whole solve); a sort of the copies.
// workspace: column_covariances_bytes, 2 n reals for a whole solve.
std::vector<covariable_moves::entry> column_covariances(sparse_ija& A,
                                                        const std::vector<uint64_t>& off,
                                                        const std::vector<int32_t>& columns,
                                                        size_t copies) {
    std::vector<size_t> by_second(off.size());
    for (size_t p = 0; p < off.size(); ++p) by_second[p] = p;
    std::stable_sort(by_second.begin(), by_second.end(),
                     [&](size_t a, size_t b) { return key_second(off[a]) < key_second(off[b]); });
    // solved[k]: the k-th copy in the columns' order is the one solved.
    std::vector<uint8_t> solved;
    {
        std::vector<pair_copy> copy;
        copy.reserve(copies);
        for (const int32_t c : columns) {
            each_pair_of_column(off, by_second, c, [&](size_t p, int32_t) {
                copy.push_back({key_first(off[p]), key_second(off[p]), copy.size()});
            });
        }
        std::sort(copy.begin(), copy.end(), [](const pair_copy& a, const pair_copy& b) {
            return a.row != b.row ? a.row < b.row : a.equation < b.equation;
        });
        solved.assign(copy.size(), 0);
        for (size_t k = 0; k < copy.size(); ++k) {
            if (k == 0 || copy[k].row != copy[k - 1].row ||
                copy[k].equation != copy[k - 1].equation)
                solved[copy[k].at] = 1;
        }
    }
    // Each column's rows to solve and the pair each fills.
    std::vector<int32_t> rows;
    std::vector<size_t> pair, first;
    rows.reserve(off.size());
    pair.reserve(off.size());
    first.reserve(columns.size() + 1);
    first.push_back(0);
    size_t k = 0;
    for (const int32_t c : columns) {
        each_pair_of_column(off, by_second, c, [&](size_t p, int32_t i) {
            if (solved[k++]) {
                rows.push_back(i);
                pair.push_back(p);
            }
        });
        first.push_back(rows.size());
    }
    std::vector<size_t>().swap(by_second);
    std::vector<uint8_t>().swap(solved);
    std::vector<double> values;
    if (!TORNIXE_INVERSE_ELEMENTS(A, columns, first, rows, values)) {
        values.assign(rows.size(), 0.0);
        const int32_t n = A.n;
        Vec<double> unit(n, 0.0), x(n, 0.0);
        for (size_t j = 0; j < columns.size(); ++j) {
            if (first[j] == first[j + 1]) continue;
            const int32_t c = columns[j];
            unit(c) = 1.0;
            x.fill(0.0);
            TORNIXER4("solve", A, {.RS8 = unit, .SOL8 = x});
            unit(c) = 0.0;
            for (size_t r = first[j]; r < first[j + 1]; ++r) values[r] = x(rows[r]);
        }
    }
    std::vector<int32_t>().swap(rows);
    std::vector<size_t>().swap(first);
    std::vector<covariable_moves::entry> covariance(off.size());
    for (size_t p = 0; p < off.size(); ++p) {
        covariance[p].row = key_first(off[p]);
        covariance[p].equation = key_second(off[p]);
    }
    for (size_t r = 0; r < pair.size(); ++r) covariance[pair[r]].value = values[r];
    return covariance;
}

// rows into the rising list `into`, once each.
void merge_rows(std::vector<int32_t> rows, std::vector<int32_t>& into) {
    into.insert(into.end(), rows.begin(), rows.end());
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
}

// The covariances that the written combinations need and that A's pattern lacks, into
// moves.covariance; where the memory for them is short, the rows that need them into
// moves.missing and the need into moves.shortfall. Both needs are weighed from counts first,
// beside the `held` bytes: the covariances the rows take (also those moved_standard_errors
// fetches), then the columns.
void off_pattern_covariances(sparse_ija& A, const symmetric_index& X,
                             const std::vector<covariable_shift>& kept,
                             const std::optional<memory_room>& room, double held,
                             covariable_moves& moves) {
    const row_terms t = combinations(kept, moves);
    moves.asked = t.covariances();
    held +=
        12.0 * static_cast<double>(t.equation.size()) + 12.0 * static_cast<double>(t.row.size());
    if (std::string s = memory_shortfall(held + covariance_bytes * moves.asked, room); !s.empty()) {
        moves.shortfall = "the covariances of the moved solutions: " + s;
        merge_rows(t.row, moves.missing);
        return;
    }
    const std::vector<uint64_t> off = distinct_covariances(t, &X);
    if (off.empty()) return;
    const std::vector<int32_t> columns = covering_columns(off);
    // Beside the pairs, the columns and their lists: the whole solves' vectors, or what the path
    // solves add to the package's (for the most rows a column may read).
    const column_copies copies = count_column_copies(off, columns);
    const double column_bytes =
        held + static_cast<double>(sizeof(uint64_t) * off.capacity()) +
        static_cast<double>(sizeof(int32_t) * columns.capacity()) +
        column_covariances_bytes(off.size(), copies.total, columns.size()) + 24.0 * A.n +
        tornixe_inverse_elements_growth(
            A, columns.size(), static_cast<int32_t>(std::min<size_t>(copies.widest, INT32_MAX)));
    if (std::string s = memory_shortfall(column_bytes, room); !s.empty()) {
        moves.shortfall = "the " + std::to_string(columns.size()) +
                          " columns of the moved solutions' covariances off the pattern: " + s;
        std::vector<int32_t> rows;
        for (size_t r = 0; r < t.row.size(); ++r) {
            bool needs = false;
            each_covariance(t, r, [&](int32_t i, int32_t j) {
                needs = needs || std::binary_search(off.begin(), off.end(), pair_key(i, j));
            });
            if (needs) rows.push_back(t.row[r]);
        }
        merge_rows(std::move(rows), moves.missing);
        return;
    }
    moves.covariance = column_covariances(A, off, columns, copies.total);
}

}  // namespace

void solve_product(sparse_ija& A, const Vec<double>& t, Vec<double>& x) {
    const int32_t n = A.n;
    Vec<double> At(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
            const int32_t j = A.ja(p);
            At(i) += A.a(p) * t(j);
            if (j != i) At(j) += A.a(p) * t(i);
        }
    }
    x.assign(n, 0.0);
    TORNIXER4("solve", A, {.RS8 = At, .SOL8 = x});
}

void note_covariable_moves(sparse_ija& A, const std::vector<covariable_shift>& shifts,
                           const std::vector<int32_t>& dropped, const Vec<double>& share,
                           const Vec<uint8_t>& start, covariable_moves& moves,
                           const covariable_move_options& options) {
    const moved_levels ml = levels_to_move(shifts, dropped, share, moves);
    if (ml.levels.empty()) return;
    const int32_t n = A.n;
    // The parts first: they tell what a move may change wherever the rest finds no room.
    const std::vector<int32_t> part = start_parts(A, start);
    const auto leave_out = [&](const std::vector<int32_t>& levels, std::string why) {
        moves.shortfall = std::move(why);
        merge_rows(rows_moved_by(A, part, levels, ml.kept, moves.held), moves.missing);
    };
    // Every row of a move can be left out only whole: without room for the index and one
    // thread's work space, none is computed. More threads only as far as their work spaces fit,
    // so that which standard errors are written never depends on the thread count. Held from here
    // to the end: the parts, the index of A and the marks of the dropped equations.
    const double index_bytes = sizeof(int32_t) * (static_cast<double>(n) + 1.0) +
                               symmetric_index::bytes(A) + static_cast<double>(n) + 1.0;
    const double thread_bytes = local_work::bytes(options.local_limit, n);
    if (std::string s = memory_shortfall(index_bytes + thread_bytes, options.room); !s.empty()) {
        leave_out(ml.levels, "the local solves of the moved solutions (" +
                                 std::to_string(ml.levels.size()) + " dropped levels): " + s);
        return;
    }
    int threads = threads_for_work(static_cast<double>(ml.levels.size()), 64.0);
    while (threads > 1 &&
           !memory_shortfall(index_bytes + threads * thread_bytes, options.room).empty())
        --threads;
    const char* step = "the local solves of the moved solutions";
    const auto allocation_failed = [&] {
        std::vector<covariable_moves::entry>().swap(moves.direction);
        std::vector<covariable_moves::entry>().swap(moves.covariance);
        leave_out(ml.levels, std::string(step) + ": an allocation failed");
    };
    try {
        const symmetric_index X(A);
        std::vector<uint8_t> is_dropped(static_cast<size_t>(n) + 1, 0);
        for (const int32_t i : dropped) is_dropped[static_cast<size_t>(i)] = 1;
        null_vectors nv;
        local_null_vectors(A, X, ml.levels, start, is_dropped, options.local_limit, threads, nv);
        step = "the moved levels' null vectors by whole solves";
        const auto vector_bytes = [&] {
            double bytes = 0.0;
            for (const std::vector<int32_t>& v : nv.index)
                bytes += 12.0 * static_cast<double>(v.size());
            return bytes;
        };
        std::string need;
        const std::vector<int32_t> skipped = whole_factor_null_vectors(
            A, ml.levels, options.room, index_bytes + vector_bytes(), nv, need);
        step = "the directions of the moved solutions";
        const size_t parts = direction_parts(ml.levels, shifts, share, nv);
        if (std::string s = memory_shortfall(index_bytes + vector_bytes() + direction_bytes(parts),
                                             options.room);
            !s.empty()) {
            leave_out(ml.levels, std::string(step) + ": " + s);
            return;
        }
        moves.direction = move_directions(ml.levels, shifts, share, moves.held, parts, nv);
        if (!skipped.empty()) leave_out(skipped, need);
        step = "the covariances of the moved solutions";
        off_pattern_covariances(A, X, ml.kept, options.room,
                                index_bytes + static_cast<double>(sizeof(covariable_moves::entry) *
                                                                  moves.direction.capacity()),
                                moves);
    } catch (const std::bad_alloc&) {
        allocation_failed();
    } catch (const std::length_error&) {  // a list sized from a count beyond what it can hold
        allocation_failed();
    }
}

double moved_standard_errors_bytes(const covariable_moves& moves) {
    return covariance_bytes * moves.asked;
}

void moved_standard_errors(const std::vector<covariable_shift>& shifts,
                           const covariable_moves& moves, const sparse_ija& inverse,
                           Vec<double>& se) {
    const row_terms t = combinations(shifts, moves);
    // Each covariance asked once, whatever the rows that share it.
    const std::vector<uint64_t> keys = distinct_covariances(t, nullptr);
    element_requests q;
    for (const uint64_t k : keys) q.ask(key_first(k), key_second(k));
    q.fetch(inverse);
    using entry = covariable_moves::entry;
    for (const element_requests::request& r : q.list) {
        if (q.found[r.slot]) continue;
        const entry key{r.row, r.column, 0.0};
        const auto at =
            std::lower_bound(moves.covariance.begin(), moves.covariance.end(), key,
                             [](const entry& a, const entry& b) {
                                 return a.row != b.row ? a.row < b.row : a.equation < b.equation;
                             });
        // Never expected: a covariance that neither holds makes the row's value no number, which
        // the file's check then counts.
        q.value[r.slot] =
            at != moves.covariance.end() && at->row == r.row && at->equation == r.column
                ? at->value
                : std::numeric_limits<double>::quiet_NaN();
    }
    const auto rows = static_cast<int64_t>(t.row.size());
    const int threads = threads_for_work(t.covariances(), 1 << 16);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t k = 0; k < rows; ++k) {
        const auto r = static_cast<size_t>(k);
        const int32_t i = t.row[r];
        const size_t b0 = t.first[r], b1 = t.first[r + 1];
        // A row's keys rise within each of its two sums (the terms' equations rise, and with
        // them (i, j) and (j, j')): each is looked up from the last one found.
        rising_lookup cov{keys, q.value};
        double var = se(i) * se(i);
        for (size_t b = b0; b < b1; ++b) var += 2.0 * t.a[b] * cov(i, t.equation[b]);
        for (size_t b = b0; b < b1; ++b) {
            for (size_t c = b; c < b1; ++c)
                var += (b == c ? 1.0 : 2.0) * t.a[b] * t.a[c] * cov(t.equation[b], t.equation[c]);
        }
        se(i) = std::sqrt(var);
    }
    for (const int32_t i : moves.missing) se(i) = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace quarnel
