// Small graph fixtures shared by the ordering tests: patterns from edge lists, full graphs,
// permutation checks and a seeded random pattern generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "base/array.h"

namespace quarnel::ordering_test {

using edge_list = std::vector<std::pair<int32_t, int32_t>>;

// Upper-triangle compressed-row pattern of the edges (each stored once, in the row of its smaller
// end, in list order), without diagonal unless `with_diagonal`.
struct pattern {
    int32_t n = 0;
    Vec<int32_t> ia, ja;
};
inline pattern make_pattern(int32_t n, const edge_list& edges, bool with_diagonal = false) {
    std::vector<std::vector<int32_t>> rows(n + 1);
    if (with_diagonal) {
        for (int32_t i = 1; i <= n; ++i) rows[i].push_back(i);
    }
    for (auto [a, b] : edges) {
        const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
        rows[lo].push_back(hi);
    }
    pattern p;
    p.n = n;
    p.ia = Vec<int32_t>(n + 1);
    int32_t nnz = 0;
    for (int32_t i = 1; i <= n; ++i) nnz += static_cast<int32_t>(rows[i].size());
    p.ja = Vec<int32_t>(nnz);
    int32_t k = 1;
    for (int32_t i = 1; i <= n; ++i) {
        p.ia(i) = k;
        for (int32_t j : rows[i]) p.ja(k++) = j;
    }
    p.ia(n + 1) = k;
    return p;
}

inline Vec<int32_t> vec(std::initializer_list<int32_t> v) { return Vec<int32_t>(v); }

inline Vec<int32_t> identity(int32_t n) {
    Vec<int32_t> p(n);
    for (int32_t i = 1; i <= n; ++i) p(i) = i;
    return p;
}

inline bool is_inverse_pair(int32_t n, const Vec<int32_t>& perm, const Vec<int32_t>& iperm) {
    std::vector<char> seen(n + 1, 0);
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t v = perm(k);
        if (v < 1 || v > n || seen[v] || iperm(v) != k) return false;
        seen[v] = 1;
    }
    return true;
}

// Random symmetric pattern: each pair (i < j) present with probability `density`.
inline edge_list random_edges(int32_t n, double density, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    edge_list e;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i + 1; j <= n; ++j) {
            if (u(gen) < density) e.emplace_back(i, j);
        }
    }
    std::shuffle(e.begin(), e.end(), gen);
    return e;
}

}  // namespace quarnel::ordering_test
