// Small compressed-row fixtures for the diagnostics tests, with both widths of row pointers.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/array.h"

namespace quarnel::testing {

struct ija_arrays {
    int32_t n = 0;
    Vec<int32_t> ia;
    Vec<int64_t> ia8;
    Vec<int32_t> ja;
    Vec<double> a;
};

// Row i of `rows` lists (column, value) pairs in stored order.
inline ija_arrays make_ija(const std::vector<std::vector<std::pair<int32_t, double>>>& rows) {
    ija_arrays m;
    m.n = static_cast<int32_t>(rows.size());
    m.ia.resize(m.n + 1);
    m.ia8.resize(m.n + 1);
    int64_t nnz = 0;
    for (const auto& r : rows) nnz += static_cast<int64_t>(r.size());
    m.ja.resize(nnz);
    m.a.resize(nnz);
    int32_t k = 1;
    for (int32_t i = 1; i <= m.n; ++i) {
        m.ia(i) = k;
        m.ia8(i) = k;
        for (const auto& [j, v] : rows[static_cast<std::size_t>(i - 1)]) {
            m.ja(k) = j;
            m.a(k) = v;
            ++k;
        }
    }
    m.ia(m.n + 1) = k;
    m.ia8(m.n + 1) = k;
    return m;
}

}  // namespace quarnel::testing
