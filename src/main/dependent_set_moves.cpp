// The null vectors of the dropped levels that hold a covariable's shift, and the standard errors
// of the solutions moved along them.
#include "main/dependent_set_moves.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
// Rounds of taking in the rows that are not yet 0, before the whole factor is used.
constexpr int closure_rounds = 24;

// The stored elements of A seen from either of their two equations: row i's own elements, then
// those stored in other rows with column i.
struct symmetric_index {
    std::vector<int32_t> start;     // (n + 2) 1-based equations: column i is start[i]..start[i+1)
    std::vector<int32_t> row;       // the row that stores each
    std::vector<int32_t> position;  // its position in A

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
    int64_t degree(const sparse_ija& A, int32_t i) const {
        return static_cast<int64_t>(A.ia(i + 1) - A.ia(i)) + start[static_cast<size_t>(i) + 1] -
               start[static_cast<size_t>(i)];
    }
    // Whether A stores (i, j) or (j, i); scans the equation with fewer elements.
    bool holds(const sparse_ija& A, int32_t i, int32_t j) const {
        if (i == j) return true;
        if (degree(A, j) < degree(A, i)) std::swap(i, j);
        bool seen = false;
        each(A, i, [&](int32_t c, double) { seen = seen || c == j; });
        return seen;
    }
};

double root_diagonal(const sparse_ija& A, int32_t i) {
    return std::sqrt(std::max(diagonal_of(A, i), 0.0));
}

// One thread's room for local solves.
struct local_work {
    std::vector<int32_t> set, grown;
    std::vector<double> factor, v;
    struct contribution {
        int32_t row;
        int32_t sequence;
        double value;
    };
    std::vector<contribution> parts;
};

// The null vector v_d of the whole system from a solve on the equations S around d, where the
// rows of A v close (note_covariable_moves); false when they do not within the limit. index and
// value receive v_d's entries but that at d (1), rising.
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
    const auto slot_of = [&](int32_t c) -> int64_t {
        const auto at = std::lower_bound(S.begin(), S.end(), c);
        return at != S.end() && *at == c ? at - S.begin() : -1;
    };
    for (int round = 0; round < closure_rounds; ++round) {
        const auto k = static_cast<int64_t>(S.size());
        if (k > limit) return false;
        // A_SS v = -A_Sd by a dense Cholesky factor (lower, by rows).
        w.factor.assign(static_cast<size_t>(k * k), 0.0);
        w.v.assign(static_cast<size_t>(k), 0.0);
        for (int64_t r = 0; r < k; ++r) {
            X.each(A, S[static_cast<size_t>(r)], [&](int32_t c, double a) {
                if (c == d) {
                    w.v[static_cast<size_t>(r)] = -a;
                } else if (const int64_t s = slot_of(c); s >= 0 && s <= r) {
                    w.factor[static_cast<size_t>(r * k + s)] = a;
                }
            });
        }
        for (int64_t j = 0; j < k; ++j) {
            double* lj = &w.factor[static_cast<size_t>(j * k)];
            for (int64_t i = j; i < k; ++i) {
                double* li = &w.factor[static_cast<size_t>(i * k)];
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
            const double* li = &w.factor[static_cast<size_t>(i * k)];
            double s = w.v[static_cast<size_t>(i)];
            for (int64_t p = 0; p < i; ++p) s -= li[p] * w.v[static_cast<size_t>(p)];
            w.v[static_cast<size_t>(i)] = s / li[i];
        }
        for (int64_t i = k - 1; i >= 0; --i) {
            double s = w.v[static_cast<size_t>(i)];
            for (int64_t p = i + 1; p < k; ++p)
                s -= w.factor[static_cast<size_t>(p * k + i)] * w.v[static_cast<size_t>(p)];
            w.v[static_cast<size_t>(i)] = s / w.factor[static_cast<size_t>(i * k + i)];
        }
        // The rows of A v, each summed in one fixed order (d, then S rising, then storage).
        w.parts.clear();
        double scale = root_diagonal(A, d);
        int32_t sequence = 0;
        const auto add = [&](int32_t l, double vl) {
            X.each(A, l, [&](int32_t c, double a) { w.parts.push_back({c, sequence++, a * vl}); });
        };
        add(d, 1.0);
        for (int64_t r = 0; r < k; ++r) {
            const double vr = w.v[static_cast<size_t>(r)];
            scale += root_diagonal(A, S[static_cast<size_t>(r)]) * std::fabs(vr);
            add(S[static_cast<size_t>(r)], vr);
        }
        std::sort(w.parts.begin(), w.parts.end(),
                  [](const local_work::contribution& a, const local_work::contribution& b) {
                      return a.row != b.row ? a.row < b.row : a.sequence < b.sequence;
                  });
        w.grown.clear();
        bool open = false;
        for (size_t p = 0; p < w.parts.size();) {
            const int32_t c = w.parts[p].row;
            double r = 0.0;
            for (; p < w.parts.size() && w.parts[p].row == c; ++p) r += w.parts[p].value;
            if (dropped[static_cast<size_t>(c)]) continue;
            if (!(std::fabs(r) <= closure_tolerance * root_diagonal(A, c) * scale)) {
                open = true;
                if (slot_of(c) < 0 && diagonal_of(A, c) > 0.0) w.grown.push_back(c);
            }
        }
        if (!open) {
            index.clear();
            value.clear();
            for (int64_t r = 0; r < k; ++r) {
                if (w.v[static_cast<size_t>(r)] == 0.0) continue;
                index.push_back(S[static_cast<size_t>(r)]);
                value.push_back(w.v[static_cast<size_t>(r)]);
            }
            return true;
        }
        // A row of S itself that does not close: the local factor cannot tell it.
        if (w.grown.empty()) return false;
        const size_t before = S.size();
        S.insert(S.end(), w.grown.begin(), w.grown.end());
        std::inplace_merge(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(before), S.end());
    }
    return false;
}

// The equations that a move of the given levels may change, where it is not computed: every
// equation with a diagonal in the part of the equations that A's elements other than 0 connect
// to one of the levels (G, and so every v_d, is 0 between parts), but the held levels. Rising.
// workspace: n integers.
std::vector<int32_t> rows_connected_to(const sparse_ija& A, const std::vector<int32_t>& levels,
                                       const std::vector<int32_t>& held) {
    const int32_t n = A.n;
    std::vector<int32_t> parent(static_cast<size_t>(n) + 1);
    for (int32_t i = 0; i <= n; ++i) parent[static_cast<size_t>(i)] = i;
    const auto find = [&](int32_t i) {
        while (parent[static_cast<size_t>(i)] != i) {
            parent[static_cast<size_t>(i)] =
                parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
            i = parent[static_cast<size_t>(i)];
        }
        return i;
    };
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
            if (A.ja(p) == i || A.a(p) == 0.0) continue;
            const int32_t a = find(i), b = find(A.ja(p));
            if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
        }
    }
    std::vector<uint8_t> reached(static_cast<size_t>(n) + 1, 0);
    for (const int32_t d : levels) reached[static_cast<size_t>(find(d))] = 1;
    std::vector<int32_t> rows;
    for (int32_t i = 1; i <= n; ++i) {
        if (reached[static_cast<size_t>(find(i))] && diagonal_of(A, i) > 0.0 &&
            !std::binary_search(held.begin(), held.end(), i))
            rows.push_back(i);
    }
    return rows;
}

// The rows that the written combinations take, each with its terms (equation j, a_ij), j rising:
// the moves' entries at the row, and the row's kept shifts with the moves' entries at their
// equations. Held rows and missing rows are left out, and so are terms of 0.
struct row_terms {
    std::vector<int32_t> row;
    std::vector<size_t> first{0};  // row r's terms are first[r] .. first[r + 1]
    std::vector<int32_t> equation;
    std::vector<double> a;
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
    const int32_t n = A.n;
    const auto is_dropped_target = [&](int32_t i) {
        return std::binary_search(dropped.begin(), dropped.end(), i);
    };
    // The levels whose null vectors the moves take, and the moved equations.
    std::vector<int32_t> levels;
    std::vector<covariable_shift> kept;
    for (const covariable_shift& s : shifts) {
        if (is_dropped_target(s.target)) {
            moves.equation.push_back(s.equation);
            levels.push_back(s.target);
        } else {
            kept.push_back(s);
        }
    }
    for (auto* v : {&moves.equation, &levels}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    for (int32_t i = 1; i <= n; ++i) {
        if (share(i) != 0.0) moves.held.push_back(i);
    }
    if (levels.empty()) return;

    // Every row of a move can be left out only whole: without room for the index and one
    // thread's work space, none is computed. More threads only as far as their work spaces fit,
    // so that which standard errors are written never depends on the thread count.
    const double index_bytes = 8.0 * static_cast<double>(A.nel) + 4.0 * n + 12.0 * n;
    const double thread_bytes = 8.0 * options.local_limit * (options.local_limit + 2.0);
    if (std::string s = memory_shortfall(index_bytes + thread_bytes, options.room); !s.empty()) {
        moves.shortfall = std::move(s);
        moves.missing = rows_connected_to(A, levels, moves.held);
        return;
    }
    int threads = threads_for_work(static_cast<double>(levels.size()), 64.0);
    while (threads > 1 &&
           !memory_shortfall(index_bytes + threads * thread_bytes, options.room).empty())
        --threads;
    const symmetric_index X(A);
    std::vector<uint8_t> is_dropped(static_cast<size_t>(n) + 1, 0);
    for (const int32_t i : dropped) is_dropped[static_cast<size_t>(i)] = 1;

    // Each level's null vector from a local solve, on the run's threads.
    const auto L = static_cast<int64_t>(levels.size());
    std::vector<std::vector<int32_t>> index(levels.size());
    std::vector<std::vector<double>> value(levels.size());
    std::vector<uint8_t> closed(levels.size(), 0);
    region_exception failure;  // an allocation that fails inside the region
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        local_work w;
#pragma omp for schedule(dynamic, 4)
        for (int64_t k = 0; k < L; ++k) {
            failure.run([&] {
                const auto u = static_cast<size_t>(k);
                closed[u] = local_null_vector(A, X, levels[u], start, is_dropped,
                                              options.local_limit, w, index[u], value[u]);
            });
        }
    }
    failure.rethrow_if_any();

    // The levels beyond the local limit: v_d = e_d - G A e_d, one solve each, stored whole.
    std::vector<size_t> whole;
    for (size_t u = 0; u < levels.size(); ++u) {
        if (!closed[u]) whole.push_back(u);
    }
    // The shifts of level d (shifts come by target).
    const auto shifts_of = [&](int32_t d) {
        return std::equal_range(shifts.begin(), shifts.end(), covariable_shift{d, 0, 0.0},
                                [](const covariable_shift& a, const covariable_shift& b) {
                                    return a.target < b.target;
                                });
    };
    double whole_bytes = whole.empty() ? 0.0 : 24.0 * n;
    for (const size_t u : whole) {
        const auto [first, last] = shifts_of(levels[u]);
        whole_bytes += n * (12.0 + 16.0 * static_cast<double>(last - first));
    }
    std::vector<int32_t> whole_skipped;  // levels left out for want of memory
    if (std::string s = memory_shortfall(whole_bytes, options.room); !s.empty()) {
        moves.shortfall = std::move(s);
        for (const size_t u : whole) whole_skipped.push_back(levels[u]);
    } else {
        Vec<double> e(n, 0.0), x;
        for (const size_t u : whole) {
            const int32_t d = levels[u];
            e(d) = 1.0;
            solve_product(A, e, x);
            e(d) = 0.0;
            for (int32_t i = 1; i <= n; ++i) {
                if (i == d || x(i) == 0.0) continue;
                index[u].push_back(i);
                value[u].push_back(-x(i));
            }
            closed[u] = 1;
        }
    }

    // w_j(i) = sum over the levels d of c(d, j) v_d(i), summed in the levels' order.
    using entry = covariable_moves::entry;
    std::vector<entry> parts;
    for (size_t u = 0; u < levels.size(); ++u) {
        const int32_t d = levels[u];
        const auto [first, last] = shifts_of(d);
        for (auto s = first; s != last && closed[u]; ++s) {
            for (size_t p = 0; p < index[u].size(); ++p)
                parts.push_back({index[u][p], s->equation, s->origin * value[u][p]});
            // A level whose shifts cancel is not held at 0 and is written moved: its t_j.
            if (share(d) == 0.0) parts.push_back({d, s->equation, s->origin});
        }
        std::vector<int32_t>().swap(index[u]);
        std::vector<double>().swap(value[u]);
    }
    std::stable_sort(parts.begin(), parts.end(), [](const entry& a, const entry& b) {
        return a.row != b.row ? a.row < b.row : a.equation < b.equation;
    });
    for (size_t p = 0; p < parts.size();) {
        entry sum = parts[p];
        for (++p; p < parts.size() && parts[p].row == sum.row && parts[p].equation == sum.equation;
             ++p)
            sum.value += parts[p].value;
        if (sum.value != 0.0 && !std::binary_search(moves.held.begin(), moves.held.end(), sum.row))
            moves.direction.push_back(sum);
    }
    std::vector<entry>().swap(parts);

    // A level left out: the equations its move may change. Every other row's combination is
    // whole: an equation that such a level moves lies in its part, and so does every row whose
    // combination takes it.
    if (!whole_skipped.empty()) moves.missing = rows_connected_to(A, whole_skipped, moves.held);

    // The covariances off the left-hand side's pattern: a column G e_c for a few equations c
    // that cover them (the one in most of them first).
    const row_terms t = combinations(kept, moves);
    std::vector<std::pair<int32_t, int32_t>> off;
    for (size_t r = 0; r < t.row.size(); ++r) {
        each_covariance(t, r, [&](int32_t i, int32_t j) {
            if (!X.holds(A, i, j)) off.emplace_back(std::min(i, j), std::max(i, j));
        });
    }
    std::sort(off.begin(), off.end());
    off.erase(std::unique(off.begin(), off.end()), off.end());
    if (off.empty()) return;
    std::vector<int32_t> ends;
    for (const auto& [i, j] : off) {
        ends.push_back(i);
        ends.push_back(j);
    }
    std::sort(ends.begin(), ends.end());
    const auto count_of = [&](int32_t c) {
        return std::upper_bound(ends.begin(), ends.end(), c) -
               std::lower_bound(ends.begin(), ends.end(), c);
    };
    std::vector<int32_t> columns;
    for (const auto& [i, j] : off) {
        if (std::binary_search(columns.begin(), columns.end(), i) ||
            std::binary_search(columns.begin(), columns.end(), j))
            continue;
        const int32_t c = count_of(i) > count_of(j) ? i : j;
        columns.insert(std::upper_bound(columns.begin(), columns.end(), c), c);
    }
    const double column_bytes = 16.0 * n + 40.0 * static_cast<double>(off.size());
    if (std::string s = memory_shortfall(column_bytes, options.room); !s.empty()) {
        moves.shortfall = std::move(s);
        for (size_t r = 0; r < t.row.size(); ++r) {
            bool needs = false;
            each_covariance(t, r, [&](int32_t i, int32_t j) {
                needs = needs || std::binary_search(off.begin(), off.end(),
                                                    std::make_pair(std::min(i, j), std::max(i, j)));
            });
            if (needs) moves.missing.push_back(t.row[r]);
        }
        std::sort(moves.missing.begin(), moves.missing.end());
        moves.missing.erase(std::unique(moves.missing.begin(), moves.missing.end()),
                            moves.missing.end());
        return;
    }
    Vec<double> unit(n, 0.0), x(n, 0.0);
    for (const int32_t c : columns) {
        unit(c) = 1.0;
        x.fill(0.0);
        TORNIXER4("solve", A, {.RS8 = unit, .SOL8 = x});
        unit(c) = 0.0;
        for (const auto& [i, j] : off) {
            if (i == c || j == c) moves.covariance.push_back({i, j, x(i == c ? j : i)});
        }
    }
    std::sort(moves.covariance.begin(), moves.covariance.end(), [](const entry& a, const entry& b) {
        return a.row != b.row ? a.row < b.row : a.equation < b.equation;
    });
    moves.covariance.erase(std::unique(moves.covariance.begin(), moves.covariance.end(),
                                       [](const entry& a, const entry& b) {
                                           return a.row == b.row && a.equation == b.equation;
                                       }),
                           moves.covariance.end());
}

void moved_standard_errors(const std::vector<covariable_shift>& shifts,
                           const covariable_moves& moves, const sparse_ija& inverse,
                           Vec<double>& se) {
    const row_terms t = combinations(shifts, moves);
    element_requests q;
    std::vector<size_t> first_slot(t.row.size() + 1, 0);
    for (size_t r = 0; r < t.row.size(); ++r) {
        first_slot[r] = q.value.size();
        each_covariance(t, r, [&](int32_t i, int32_t j) { q.ask(i, j); });
    }
    first_slot[t.row.size()] = q.value.size();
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
    const int threads = threads_for_work(static_cast<double>(q.value.size()), 1 << 16);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t k = 0; k < rows; ++k) {
        const auto r = static_cast<size_t>(k);
        const int32_t i = t.row[r];
        const size_t b0 = t.first[r], b1 = t.first[r + 1];
        const double* cov = &q.value[first_slot[r]];
        double var = se(i) * se(i);
        for (size_t b = b0; b < b1; ++b) var += 2.0 * t.a[b] * *cov++;
        for (size_t b = b0; b < b1; ++b) {
            for (size_t c = b; c < b1; ++c) var += (b == c ? 1.0 : 2.0) * t.a[b] * t.a[c] * *cov++;
        }
        se(i) = std::sqrt(var);
    }
    for (const int32_t i : moves.missing) se(i) = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace quarnel
