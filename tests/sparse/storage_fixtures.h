// Small matrices in every storage type for the tests of blocks, quadratic forms, traces, solvers
// and links: dense from rows, hash and compressed rows from (row, column, value) lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "base/console.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel::fixtures {

using triplet = std::tuple<int32_t, int32_t, double>;

inline densem dense_rows(const std::vector<std::vector<double>>& rows) {
    densem d;
    const int32_t n = static_cast<int32_t>(rows.size());
    INIT_DENSEM(d, n);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = 1; j <= n; ++j) d.x(i, j) = rows[i - 1][j - 1];
    }
    return d;
}

// Every (i, j, v) added in list order; 'u' storage drops those below the diagonal.
inline sparse_hashm hash_of(int32_t n, const std::vector<triplet>& t, char storage = 'u') {
    sparse_hashm h;
    const char letter[1] = {storage};
    INIT_SPARSE_HASHM(h, n, 64, std::string_view(letter, 1));
    console_capture quiet;  // growth lines
    for (const auto& [i, j, v] : t) ADD_ELEMENT_HASHM(v, i, j, h);
    return h;
}

// Compressed rows holding the triplets row by row, each row in list order (rows may repeat a
// column, hold entries below the diagonal, or be empty).
template <class P>
sparse_ija_form<P> ija_of(int32_t n, const std::vector<triplet>& t) {
    sparse_ija_form<P> m;
    m.n = n;
    m.ia.assign(static_cast<int64_t>(n) + 1, 0);
    m.ia(1) = 1;
    for (int32_t i = 1; i <= n; ++i) {
        P count = 0;
        for (const auto& e : t) count += std::get<0>(e) == i;
        m.ia(i + 1) = m.ia(i) + count;
    }
    m.nel = m.ia(static_cast<int64_t>(n) + 1) - 1;
    m.ja.assign(m.nel, 0);
    m.a.assign(m.nel, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        int64_t q = m.ia(i);
        for (const auto& [r, c, v] : t) {
            if (r != i) continue;
            m.ja(q) = c;
            m.a(q) = v;
            ++q;
        }
    }
    return m;
}

// The upper triangle (diagonal included) of a dense matrix as triplets, row by row, with the
// zeros left out.
inline std::vector<triplet> upper_triplets(const densem& d) {
    std::vector<triplet> t;
    for (int32_t i = 1; i <= d.n; ++i) {
        for (int32_t j = i; j <= d.n; ++j) {
            if (d.x(i, j) != 0.0) t.emplace_back(i, j, d.x(i, j));
        }
    }
    return t;
}

// Every nonzero element of a dense matrix as triplets, row by row.
inline std::vector<triplet> all_triplets(const densem& d) {
    std::vector<triplet> t;
    for (int32_t i = 1; i <= d.n; ++i) {
        for (int32_t j = 1; j <= d.n; ++j) {
            if (d.x(i, j) != 0.0) t.emplace_back(i, j, d.x(i, j));
        }
    }
    return t;
}

// A random sparse symmetric matrix, diagonally dominant (so positive definite): about
// `per_row` off-diagonal elements a row.
inline densem random_spd(int32_t n, int per_row, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int32_t> col(1, n);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    densem d;
    INIT_DENSEM(d, n);
    for (int32_t i = 1; i <= n; ++i) {
        for (int k = 0; k < per_row; ++k) {
            const int32_t j = col(gen);
            if (j == i) continue;
            const double v = val(gen);
            d.x(i, j) = v;
            d.x(j, i) = v;
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        double s = 0.0;
        for (int32_t j = 1; j <= n; ++j) s += std::abs(d.x(i, j));
        d.x(i, i) = s + 0.5 + 0.1 * i;
    }
    return d;
}

inline Vec<double> dense_times(const densem& a, const Vec<double>& x) {
    Vec<double> y(a.n, 0.0);
    for (int32_t j = 1; j <= a.n; ++j) {
        for (int32_t i = 1; i <= a.n; ++i) y(i) += a.x(i, j) * x(j);
    }
    return y;
}

}  // namespace quarnel::fixtures
