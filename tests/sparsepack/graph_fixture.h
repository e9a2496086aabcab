// The adjacency graph of a test matrix as the orderings take it, and a matrix from row lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sparsepack/mme_fixture.h"
#include "supernodal/ordering/mmd_core.h"

namespace quarnel::testing {

// The graph as BUILD_ADJACENCY gives it, 1-based: xadj(1:n+1), adj(1:nadj).
struct graph {
    int32_t n = 0;
    std::vector<int32_t> xadj, adj;
};

inline graph graph_of(const ija_matrix& M) {
    graph g;
    g.n = M.n;
    g.xadj.assign(static_cast<size_t>(M.n) + 1, 0);
    g.adj.assign(static_cast<size_t>(2 * M.nza()) + 1, 0);
    std::vector<int32_t> count(static_cast<size_t>(M.n) + 1);
    BUILD_ADJACENCY(M.n, M.ia.data(), M.ja.data(), g.xadj.data(), g.adj.data(), count.data());
    return g;
}

// The matrix of order n whose row i holds the columns rows[i] (i = 1..n) as they stand, every
// value 1.
inline ija_matrix ija_from_rows(int32_t n, const std::vector<std::vector<int32_t>>& rows) {
    ija_matrix T;
    T.n = n;
    T.ia = Vec<int32_t>(n + 1);
    std::vector<int32_t> ja;
    for (int32_t i = 1; i <= n; ++i) {
        T.ia(i) = static_cast<int32_t>(ja.size()) + 1;
        ja.insert(ja.end(), rows[static_cast<size_t>(i)].begin(),
                  rows[static_cast<size_t>(i)].end());
    }
    T.ia(n + 1) = static_cast<int32_t>(ja.size()) + 1;
    T.ja = Vec<int32_t>(static_cast<int64_t>(ja.size()));
    std::copy(ja.begin(), ja.end(), T.ja.begin());
    T.a = Vec<double>(static_cast<int64_t>(ja.size()), 1.0);
    return T;
}

}  // namespace quarnel::testing
