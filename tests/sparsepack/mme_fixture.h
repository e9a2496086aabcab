// Test and benchmark fixtures for the sparse core: symmetric matrices in upper-triangle IJA form
// built from dense ones, Mrode's animal-model example and random mixed-model-shaped equations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "base/array.h"

namespace quarnel::testing {

// A symmetric matrix stored as its upper triangle with the diagonal, 1-based: row i holds
// positions ia(i) .. ia(i+1)-1.
struct ija_matrix {
    int32_t n = 0;
    Vec<int32_t> ia;
    Vec<int32_t> ja;
    Vec<double> a;
    int32_t nza() const { return ia(n + 1) - 1; }
};

// The upper triangle of a dense symmetric matrix; entries that are exactly 0 are left out
// except on the diagonal (unless `drop_zero_diagonal`). With a seed the columns of each row are
// shuffled (the core takes them in any order).
inline ija_matrix upper_from_dense(const Mat<double>& A, unsigned shuffle_seed = 0,
                                   bool drop_zero_diagonal = false) {
    ija_matrix M;
    M.n = static_cast<int32_t>(A.rows());
    M.ia = Vec<int32_t>(M.n + 1);
    std::vector<int32_t> ja;
    std::vector<double> a;
    std::mt19937 rng(shuffle_seed);
    for (int32_t i = 1; i <= M.n; ++i) {
        M.ia(i) = static_cast<int32_t>(ja.size()) + 1;
        std::vector<int32_t> cols;
        for (int32_t j = i; j <= M.n; ++j) {
            if (A(i, j) != 0.0 || (j == i && !drop_zero_diagonal)) cols.push_back(j);
        }
        if (shuffle_seed != 0) std::shuffle(cols.begin(), cols.end(), rng);
        for (int32_t j : cols) {
            ja.push_back(j);
            a.push_back(A(i, j));
        }
    }
    M.ia(M.n + 1) = static_cast<int32_t>(ja.size()) + 1;
    M.ja = Vec<int32_t>(static_cast<int64_t>(ja.size()));
    M.a = Vec<double>(static_cast<int64_t>(a.size()));
    std::copy(ja.begin(), ja.end(), M.ja.begin());
    std::copy(a.begin(), a.end(), M.a.begin());
    return M;
}

// The dense symmetric matrix of an IJA matrix (each stored entry stands for both triangles).
inline Mat<double> dense_from_ija(const ija_matrix& M) {
    Mat<double> A(M.n, M.n, 0.0);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            A(i, M.ja(p)) = M.a(p);
            A(M.ja(p), i) = M.a(p);
        }
    }
    return A;
}

// Mixed model equations of an animal model: fixed effects first (levels of `nfix` factors),
// then the animals; coefficient matrix and right-hand side as dense sums over records.
struct mme_builder {
    int32_t nfixed = 0;  // equations of fixed effects
    int32_t nanim = 0;
    std::map<std::pair<int32_t, int32_t>, double> upper;  // (i <= j) -> value
    Vec<double> rhs;

    mme_builder(int32_t fixed, int32_t animals)
        : nfixed(fixed), nanim(animals), rhs(fixed + animals, 0.0) {}
    int32_t n() const { return nfixed + nanim; }
    void add(int32_t i, int32_t j, double v) {
        if (i > j) std::swap(i, j);
        upper[{i, j}] += v;
    }
    // One record with the fixed-effect equations `fixed` on animal `animal` (1-based).
    void add_record(const std::vector<int32_t>& fixed, int32_t animal, double y) {
        std::vector<int32_t> eq = fixed;
        eq.push_back(nfixed + animal);
        for (size_t u = 0; u < eq.size(); ++u) {
            rhs(eq[u]) += y;
            for (size_t v = u; v < eq.size(); ++v) add(eq[u], eq[v], 1.0);
        }
    }
    // alpha times the inverse relationship matrix by Henderson's rules (no inbreeding);
    // parents 0 are unknown.
    void add_pedigree(const std::vector<std::pair<int32_t, int32_t>>& parents, double alpha) {
        for (int32_t i = 1; i <= nanim; ++i) {
            const auto [s, d] = parents[static_cast<size_t>(i - 1)];
            const int known = (s > 0) + (d > 0);
            const double delta = known == 2 ? 2.0 : (known == 1 ? 4.0 / 3.0 : 1.0);
            const int32_t ei = nfixed + i;
            add(ei, ei, alpha * delta);
            const int32_t par[2] = {s, d};
            for (int32_t p : par) {
                if (p <= 0) continue;
                add(ei, nfixed + p, -alpha * delta / 2);
            }
            for (int32_t p : par) {
                for (int32_t q : par) {
                    if (p <= 0 || q <= 0 || p > q) continue;
                    add(nfixed + p, nfixed + q, alpha * delta / 4);
                }
            }
        }
    }
    // The upper triangle in IJA form; rows list their columns in a shuffled order when seeded.
    ija_matrix matrix(unsigned shuffle_seed = 0) const {
        ija_matrix M;
        M.n = n();
        std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<size_t>(M.n) + 1);
        for (const auto& [key, v] : upper)
            rows[static_cast<size_t>(key.first)].push_back({key.second, v});
        std::mt19937 rng(shuffle_seed);
        M.ia = Vec<int32_t>(M.n + 1);
        M.ja = Vec<int32_t>(static_cast<int64_t>(upper.size()));
        M.a = Vec<double>(static_cast<int64_t>(upper.size()));
        int32_t q = 1;
        for (int32_t i = 1; i <= M.n; ++i) {
            auto& r = rows[static_cast<size_t>(i)];
            if (shuffle_seed != 0) std::shuffle(r.begin(), r.end(), rng);
            M.ia(i) = q;
            for (const auto& [j, v] : r) {
                M.ja(q) = j;
                M.a(q) = v;
                ++q;
            }
        }
        M.ia(M.n + 1) = q;
        return M;
    }
};

// Mrode's Example 3.1: five calves with weaning gains, sex as the fixed effect (male 1, female
// 2), eight animals, alpha = 40/20 = 2.
inline mme_builder mrode_example_3_1() {
    mme_builder b(2, 8);
    const std::vector<std::pair<int32_t, int32_t>> parents = {{0, 0}, {0, 0}, {0, 0}, {1, 0},
                                                              {3, 2}, {1, 2}, {4, 5}, {3, 6}};
    b.add_record({1}, 4, 4.5);
    b.add_record({2}, 5, 2.9);
    b.add_record({2}, 6, 3.9);
    b.add_record({1}, 7, 3.5);
    b.add_record({1}, 8, 5.0);
    b.add_pedigree(parents, 2.0);
    return b;
}

// Random animal-model equations: `herds` fixed levels (plus two sexes when `with_sex`, which
// makes the fixed part dependent), `animals` animals of which the first tenth are founders and
// about 90% have a record; parents are earlier animals, known with probability 0.9 and 0.8.
inline mme_builder random_mme(int32_t herds, int32_t animals, unsigned seed,
                              bool with_sex = false) {
    const int32_t nfixed = herds + (with_sex ? 2 : 0);
    mme_builder b(nfixed, animals);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::pair<int32_t, int32_t>> parents(static_cast<size_t>(animals), {0, 0});
    const int32_t founders = std::max(2, animals / 10);
    for (int32_t i = founders + 1; i <= animals; ++i) {
        std::uniform_int_distribution<int32_t> pick(1, i - 1);
        int32_t s = u(rng) < 0.9 ? pick(rng) : 0;
        int32_t d = u(rng) < 0.8 ? pick(rng) : 0;
        if (s == d) d = 0;
        parents[static_cast<size_t>(i - 1)] = {s, d};
    }
    std::uniform_int_distribution<int32_t> herd(1, herds);
    for (int32_t i = 1; i <= animals; ++i) {
        if (u(rng) >= 0.9) continue;
        std::vector<int32_t> fixed = {herd(rng)};
        if (with_sex) fixed.push_back(herds + 1 + (u(rng) < 0.5 ? 1 : 0));
        b.add_record(fixed, i, 10.0 + 3.0 * u(rng));
    }
    b.add_pedigree(parents, 1.5);
    return b;
}

// Larger equations shaped like a herd-structured population: each animal belongs to a random
// herd (its fixed effect, about 90% with a record); its parents come from its own herd, except
// that with probability `cross` a parent is any of the `window` animals born just before (an
// animal used across herds). The cross links set how much the factor fills.
inline mme_builder herd_mme(int32_t herds, int32_t animals, unsigned seed, double cross,
                            int32_t window) {
    mme_builder b(herds, animals);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int32_t> herd(1, herds);
    std::vector<std::vector<int32_t>> members(static_cast<size_t>(herds) + 1);
    std::vector<std::pair<int32_t, int32_t>> parents(static_cast<size_t>(animals), {0, 0});
    auto pick = [&](int32_t i, const std::vector<int32_t>& m) -> int32_t {
        if (u(rng) < cross) {
            return std::uniform_int_distribution<int32_t>(std::max(1, i - window), i - 1)(rng);
        }
        if (m.empty()) return 0;
        const auto last = static_cast<int32_t>(m.size()) - 1;
        return m[static_cast<size_t>(std::uniform_int_distribution<int32_t>(0, last)(rng))];
    };
    for (int32_t i = 1; i <= animals; ++i) {
        const int32_t h = herd(rng);
        auto& m = members[static_cast<size_t>(h)];
        if (i > animals / 10) {
            const int32_t s = u(rng) < 0.9 ? pick(i, m) : 0;
            int32_t d = u(rng) < 0.8 ? pick(i, m) : 0;
            if (s == d) d = 0;
            parents[static_cast<size_t>(i - 1)] = {s, d};
        }
        m.push_back(i);
        if (u(rng) < 0.9) b.add_record({h}, i, 10.0 + 3.0 * u(rng));
    }
    b.add_pedigree(parents, 1.5);
    return b;
}

}  // namespace quarnel::testing
