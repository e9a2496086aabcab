// The multiple minimum degree ordering against its plain form (kept here: in-place lists purged
// and counted in full at every step), on graphs shaped like the models where the fast forms
// matter: a covariable's dense row over disconnected crossed blocks tied by sires, herds with a
// crossing sex class, animal models whose merged nodes weigh in the counts, many disconnected
// blocks, and grids where nearly every choice is a tie.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "sparsepack/graph_fixture.h"
#include "sparsepack/mme_fixture.h"
#include "supernodal/ordering/mmd_core.h"

namespace quarnel::testing {
namespace {

struct ordering {
    std::vector<int32_t> perm, iperm;  // (1:n) held at [0, n)
    int32_t maxsub = 0;
};


// Liu's multiple minimum degree as first written: degree buckets as stacks, eliminations of an
// independent set within delta of the minimum, the quotient graph in place, and every degree
// counted by walking the node's whole list and its elements' whole lists.
ordering plain_mmd(const graph& g0, int32_t delta, int32_t maxint) {
    const int32_t n = g0.n;
    const size_t n2 = static_cast<size_t>(n) + 2;
    // 1-based copies: index 0 unused.
    std::vector<int32_t> xadj(n2, 0), adj(g0.adj.size() + 1, 0);
    for (int32_t i = 1; i <= n + 1; ++i) xadj[i] = g0.xadj[static_cast<size_t>(i - 1)];
    for (size_t i = 0; i < g0.adj.size(); ++i) adj[i + 1] = g0.adj[i];
    std::vector<int32_t> dhead(n2, 0), dforw(n2, 0), dbakw(n2, 0), qsize(n2, 1), llist(n2, 0),
        marker(n2, 0);
    auto walk = [&](int32_t e, auto&& visit) {
        int32_t link = e;
        for (bool more = true; more;) {
            more = false;
            for (int32_t j = xadj[link]; j < xadj[link + 1]; ++j) {
                const int32_t v = adj[j];
                if (v < 0) {
                    link = -v;
                    more = true;
                    break;
                }
                if (v == 0) break;
                visit(v);
            }
        }
    };
    auto restart = [&](int32_t& tag) {
        tag = 1;
        for (int32_t i = 1; i <= n; ++i) {
            if (marker[i] < maxint) marker[i] = 0;
        }
    };
    auto merge = [&](int32_t x, int32_t y) {
        qsize[x] += qsize[y];
        qsize[y] = 0;
        marker[y] = maxint;
        dforw[y] = -x;
        dbakw[y] = -maxint;
    };
    int32_t mdeg = 2;
    auto push = [&](int32_t v, int32_t deg) {
        const int32_t f = dhead[deg];
        dforw[v] = f;
        dbakw[v] = -deg;
        if (f > 0) dbakw[f] = v;
        dhead[deg] = v;
        mdeg = std::min(mdeg, deg);
    };
    for (int32_t v = 1; v <= n; ++v) {
        const int32_t deg = xadj[v + 1] - xadj[v] + 1;
        const int32_t f = dhead[deg];
        dforw[v] = f;
        dhead[deg] = v;
        if (f > 0) dbakw[f] = v;
        dbakw[v] = -deg;
    }

    auto eliminate = [&](int32_t p, int32_t tag) {
        marker[p] = tag;
        int32_t elmnt = 0, rloc = xadj[p], rlmt = xadj[p + 1] - 1;
        for (int32_t i = xadj[p]; i < xadj[p + 1]; ++i) {
            const int32_t v = adj[i];
            if (v == 0) break;
            if (marker[v] >= tag) continue;
            marker[v] = tag;
            if (dforw[v] < 0) {
                llist[v] = elmnt;
                elmnt = v;
            } else {
                adj[rloc++] = v;
            }
        }
        for (; elmnt > 0; elmnt = llist[elmnt]) {
            adj[rlmt] = -elmnt;
            walk(elmnt, [&](int32_t v) {
                if (marker[v] >= tag || dforw[v] < 0) return;
                marker[v] = tag;
                while (rloc >= rlmt) {
                    const int32_t next = -adj[rlmt];
                    rloc = xadj[next];
                    rlmt = xadj[next + 1] - 1;
                }
                adj[rloc++] = v;
            });
        }
        if (rloc <= rlmt) adj[rloc] = 0;
        walk(p, [&](int32_t r) {
            const int32_t pv = dbakw[r];
            if (pv != 0 && pv != -maxint) {
                const int32_t nx = dforw[r];
                if (nx > 0) dbakw[nx] = pv;
                if (pv > 0) dforw[pv] = nx;
                if (pv < 0) dhead[-pv] = nx;
            }
            int32_t q = xadj[r];
            for (int32_t j = xadj[r]; j < xadj[r + 1]; ++j) {
                const int32_t v = adj[j];
                if (v == 0) break;
                if (marker[v] < tag) adj[q++] = v;
            }
            const int32_t kept = q - xadj[r];
            if (kept <= 0) {
                merge(p, r);
            } else {
                dforw[r] = kept + 1;
                dbakw[r] = 0;
                adj[q++] = p;
                if (q < xadj[r + 1]) adj[q] = 0;
            }
        });
    };

    auto update = [&](int32_t ehead, int32_t& tag) {
        const int32_t mdeg0 = mdeg + delta;
        for (int32_t e = ehead; e > 0; e = llist[e]) {
            int32_t mtag = tag + mdeg0;
            if (mtag >= maxint) {
                restart(tag);
                mtag = tag + mdeg0;
            }
            int32_t q2 = 0, qx = 0, deg0 = 0;
            walk(e, [&](int32_t v) {
                if (qsize[v] == 0) return;
                deg0 += qsize[v];
                marker[v] = mtag;
                if (dbakw[v] != 0) return;
                if (dforw[v] == 2) {
                    llist[v] = q2;
                    q2 = v;
                } else {
                    llist[v] = qx;
                    qx = v;
                }
            });
            for (int32_t v = q2; v > 0; v = llist[v]) {
                if (dbakw[v] != 0) continue;
                ++tag;
                int32_t deg = deg0;
                int32_t other = adj[xadj[v]];
                if (other == e) other = adj[xadj[v] + 1];
                if (dforw[other] >= 0) {
                    deg += qsize[other];
                } else {
                    walk(other, [&](int32_t w) {
                        if (w == v || qsize[w] == 0) return;
                        if (marker[w] < tag) {
                            marker[w] = tag;
                            deg += qsize[w];
                            return;
                        }
                        if (dbakw[w] != 0) return;
                        if (dforw[w] == 2) {
                            merge(v, w);
                        } else if (dbakw[w] == 0) {
                            dbakw[w] = -maxint;
                        }
                    });
                }
                push(v, deg - qsize[v] + 1);
            }
            for (int32_t v = qx; v > 0; v = llist[v]) {
                if (dbakw[v] != 0) continue;
                ++tag;
                int32_t deg = deg0;
                for (int32_t i = xadj[v]; i < xadj[v + 1]; ++i) {
                    const int32_t u = adj[i];
                    if (u == 0) break;
                    if (marker[u] >= tag) continue;
                    marker[u] = tag;
                    if (dforw[u] >= 0) {
                        deg += qsize[u];
                        continue;
                    }
                    walk(u, [&](int32_t w) {
                        if (marker[w] >= tag) return;
                        marker[w] = tag;
                        deg += qsize[w];
                    });
                }
                push(v, deg - qsize[v] + 1);
            }
            tag = mtag;
        }
    };

    int64_t bound = 0;
    int32_t num = 1;
    for (int32_t next = dhead[1]; next > 0;) {
        const int32_t p = next;
        next = dforw[p];
        marker[p] = maxint;
        dforw[p] = -num;
        ++num;
    }
    if (num <= n) {
        int32_t tag = 1;
        dhead[1] = 0;
        mdeg = 2;
        for (;;) {
            while (mdeg <= n && dhead[mdeg] <= 0) ++mdeg;
            if (mdeg > n) break;
            const int32_t mdlmt = mdeg + delta;
            int32_t ehead = 0;
            bool finished = false;
            for (;;) {
                const int32_t p = mdeg <= n ? dhead[mdeg] : 0;
                if (p <= 0) {
                    if (++mdeg > mdlmt) break;
                    continue;
                }
                const int32_t next = dforw[p];
                dhead[mdeg] = next;
                if (next > 0) dbakw[next] = -mdeg;
                dforw[p] = -num;
                bound += mdeg + qsize[p] - 2;
                if (num + qsize[p] > n) {
                    finished = true;
                    break;
                }
                if (++tag >= maxint) restart(tag);
                eliminate(p, tag);
                num += qsize[p];
                llist[p] = ehead;
                ehead = p;
                if (delta < 0) break;
            }
            if (finished || num > n) break;
            update(ehead, tag);
        }
    }

    // Numbering: absorbed nodes right after their representative, in node order.
    std::vector<int32_t> perm(n2, 0), invp = dforw;
    for (int32_t v = 1; v <= n; ++v) perm[v] = qsize[v] <= 0 ? invp[v] : -invp[v];
    for (int32_t v = 1; v <= n; ++v) {
        if (perm[v] > 0) continue;
        int32_t root = v;
        while (perm[root] <= 0) root = -perm[root];
        invp[v] = -(perm[root] + 1);
        perm[root] += 1;
        for (int32_t f = v; - perm[f] > 0;) {
            const int32_t next = -perm[f];
            perm[f] = -root;
            f = next;
        }
    }
    ordering o;
    o.perm.assign(static_cast<size_t>(n), 0);
    o.iperm.assign(static_cast<size_t>(n), 0);
    for (int32_t v = 1; v <= n; ++v) {
        const int32_t k = -invp[v];
        o.iperm[static_cast<size_t>(v - 1)] = k;
        o.perm[static_cast<size_t>(k - 1)] = v;
    }
    o.maxsub = static_cast<int32_t>(std::min<int64_t>(bound, INT32_MAX));
    return o;
}

ordering library_mmd(const graph& g0, int32_t delta, int32_t maxint,
                     const tornix_detail::mmd_wide_limits* limits) {
    graph g = g0;
    const size_t n1 = static_cast<size_t>(g.n) + 1;
    ordering o;
    o.perm.assign(n1, 0);
    o.iperm.assign(n1, 0);
    std::vector<int32_t> dhead(n1), qsize(n1), llist(n1), marker(n1);
    if (limits == nullptr) {
        MULTIPLE_MINIMUM_DEGREE(g.n, g.xadj.data(), g.adj.data(), o.iperm.data(), o.perm.data(),
                                delta, dhead.data(), qsize.data(), llist.data(), marker.data(),
                                maxint, o.maxsub);
    } else {
        tornix_detail::multiple_minimum_degree(
            g.n, g.xadj.data(), g.adj.data(), o.iperm.data(), o.perm.data(), delta, dhead.data(),
            qsize.data(), llist.data(), marker.data(), maxint, o.maxsub, *limits);
    }
    o.perm.resize(n1 - 1);
    o.iperm.resize(n1 - 1);
    return o;
}

// The pattern of a set of edges (i < j) over n equations, with the diagonal; the columns of
// each row shuffled by seed, so that the lists come in no particular order.
ija_matrix pattern(int32_t n, const std::set<std::pair<int32_t, int32_t>>& edges, unsigned seed) {
    mme_builder b(0, n);
    for (int32_t i = 1; i <= n; ++i) b.add(i, i, 1.0);
    for (const auto& [i, j] : edges) b.add(i, j, 1.0);
    return b.matrix(seed);
}

// Every pair of the equations of one record (a clique), and each animal with its sire.
void add_clique(const std::vector<int32_t>& eq, std::set<std::pair<int32_t, int32_t>>& edges) {
    for (size_t u = 0; u < eq.size(); ++u) {
        for (size_t v = u + 1; v < eq.size(); ++v) {
            edges.insert({std::min(eq[u], eq[v]), std::max(eq[u], eq[v])});
        }
    }
}

// K blocks of A x B crossed levels, a covariable over every record (the dense row), a
// covariable nested in the second effect, and one animal a record whose sire comes from a pool
// shared by all blocks: the blocks meet only in the covariable and the sires.
ija_matrix crossed_blocks(int32_t K, int32_t A, int32_t B, int32_t per_block, int32_t sires,
                          unsigned seed) {
    const int32_t a0 = 0, b0 = K * A, x = b0 + K * B + 1, z0 = x, s0 = z0 + K * B;
    const int32_t r0 = s0 + sires, n = r0 + K * per_block;
    std::mt19937 rng(seed);
    std::set<std::pair<int32_t, int32_t>> edges;
    int32_t animal = r0;
    for (int32_t k = 0; k < K; ++k) {
        for (int32_t r = 0; r < per_block; ++r) {
            const int32_t a = a0 + k * A + 1 + static_cast<int32_t>(rng() % A);
            const int32_t ib = k * B + 1 + static_cast<int32_t>(rng() % B);
            const int32_t sire = s0 + 1 + static_cast<int32_t>(rng() % sires);
            ++animal;
            add_clique({a, b0 + ib, x, z0 + ib, animal}, edges);
            edges.insert({sire, animal});
        }
    }
    return pattern(n, edges, seed);
}

// H herds of Y herd-years with R records each: herd, herd-year, a covariable over all records, a
// covariable nested in the herd, a sex class of two levels that crosses the herds, the animal
// and its sire from a pool of H / 2 + 10 shared by the herds.
ija_matrix herds(int32_t H, int32_t Y, int32_t R, unsigned seed) {
    const int32_t sires = H / 2 + 10;
    const int32_t h0 = 0, y0 = H, x = y0 + H * Y + 1, z0 = x, sex0 = z0 + H, s0 = sex0 + 2;
    const int32_t r0 = s0 + sires, n = r0 + H * Y * R;
    std::mt19937 rng(seed);
    std::set<std::pair<int32_t, int32_t>> edges;
    int32_t animal = r0;
    for (int32_t h = 1; h <= H; ++h) {
        for (int32_t y = 1; y <= Y; ++y) {
            for (int32_t r = 0; r < R; ++r) {
                const int32_t sex = sex0 + 1 + static_cast<int32_t>(rng() % 2);
                const int32_t sire = s0 + 1 + static_cast<int32_t>(rng() % sires);
                ++animal;
                add_clique({h0 + h, y0 + (h - 1) * Y + y, x, z0 + h, sex, animal}, edges);
                edges.insert({sire, animal});
            }
        }
    }
    return pattern(n, edges, seed);
}

// Disconnected blocks of random animal-model equations side by side, and isolated equations.
ija_matrix disconnected_blocks(int32_t blocks, int32_t size, unsigned seed) {
    std::set<std::pair<int32_t, int32_t>> edges;
    int32_t offset = 0;
    for (int32_t k = 0; k < blocks; ++k) {
        const ija_matrix B = random_mme(4, size, seed + static_cast<unsigned>(k)).matrix();
        for (int32_t i = 1; i <= B.n; ++i) {
            for (int32_t p = B.ia(i); p < B.ia(i + 1); ++p) {
                if (B.ja(p) != i) edges.insert({offset + i, offset + B.ja(p)});
            }
        }
        offset += B.n + 3;  // three isolated equations after each block
    }
    return pattern(offset, edges, seed);
}

// An r x c grid, each point linked to its 4 (or 8) neighbours: degrees tie nearly everywhere.
ija_matrix grid(int32_t rows, int32_t cols, bool diagonals, unsigned seed) {
    std::set<std::pair<int32_t, int32_t>> edges;
    auto id = [&](int32_t i, int32_t j) { return i * cols + j + 1; };
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            if (j + 1 < cols) edges.insert({id(i, j), id(i, j + 1)});
            if (i + 1 < rows) edges.insert({id(i, j), id(i + 1, j)});
            if (diagonals && i + 1 < rows && j + 1 < cols)
                edges.insert({id(i, j), id(i + 1, j + 1)});
            if (diagonals && i + 1 < rows && j > 0) edges.insert({id(i, j), id(i + 1, j - 1)});
        }
    }
    return pattern(rows * cols, edges, seed);
}

// M with every seventh off-diagonal entry stored once more in the other triangle: those nodes
// (the dense row among them) list a neighbour twice. A list stays shorter than n - 1 entries, as
// the ordering's degree buckets need.
ija_matrix with_entries_twice(const ija_matrix& M) {
    std::vector<int32_t> len(static_cast<size_t>(M.n) + 1, 0);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            if (M.ja(p) == i) continue;
            ++len[static_cast<size_t>(i)];
            ++len[static_cast<size_t>(M.ja(p))];
        }
    }
    std::vector<std::vector<int32_t>> rows(static_cast<size_t>(M.n) + 1);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            const int32_t j = M.ja(p);
            rows[static_cast<size_t>(i)].push_back(j);
            int32_t& li = len[static_cast<size_t>(i)];
            int32_t& lj = len[static_cast<size_t>(j)];
            if (p % 7 == 0 && j != i && li < M.n - 2 && lj < M.n - 2) {
                rows[static_cast<size_t>(j)].push_back(i);
                ++li;
                ++lj;
            }
        }
    }
    return ija_from_rows(M.n, rows);
}

struct shape {
    const char* name;
    ija_matrix (*make)();
};

const shape shapes[] = {
    {"crossed_blocks_with_a_dense_row", [] { return crossed_blocks(4, 30, 20, 300, 70, 1); }},
    {"crossed_blocks_few_sires", [] { return crossed_blocks(6, 12, 8, 120, 12, 2); }},
    {"herds_with_a_crossing_sex", [] { return herds(60, 4, 5, 3); }},
    {"disconnected_blocks", [] { return disconnected_blocks(6, 150, 4); }},
    {"grid_four_neighbours", [] { return grid(24, 24, false, 5); }},
    {"grid_eight_neighbours", [] { return grid(15, 17, true, 6); }},
    // Animal models whose last stage counts merged nodes (of more than one equation) in the
    // parts of other elements.
    {"animal_model_with_sexes", [] { return random_mme(10, 800, 17, true).matrix(3); }},
    {"herd_structured_population", [] { return herd_mme(12, 900, 5, 0.05, 200).matrix(2); }},
    {"dense_row_with_entries_twice",
     [] { return with_entries_twice(crossed_blocks(3, 20, 10, 200, 30, 7)); }},
};

// The permutation, its inverse and the subscript bound are those of the plain form, whichever
// nodes are kept apart (the default, every node with a list, none), at the tags of the default
// road (maxint 9999999) and of the supernodal road (2^31 - 1), with tags that restart many times,
// and with a multiple-elimination tolerance.
TEST(TornixMmdPlainForm, OrderingsEqualThePlainForm) {
    const tornix_detail::mmd_wide_limits every{1, 2}, none{INT_MAX, INT_MAX};
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const graph g = graph_of(s.make());
        struct variant {
            int32_t delta, maxint;
        };
        const variant variants[] = {{0, 9999999}, {0, INT32_MAX}, {0, 3 * g.n}, {2, 9999999}};
        for (const variant& v : variants) {
            SCOPED_TRACE(::testing::Message() << "delta " << v.delta << ", maxint " << v.maxint);
            const ordering ref = plain_mmd(g, v.delta, v.maxint);
            const tornix_detail::mmd_wide_limits* limits[] = {nullptr, &every, &none};
            for (const auto* l : limits) {
                SCOPED_TRACE(l == nullptr ? "default limits" : (l == &every ? "every" : "none"));
                const ordering o = library_mmd(g, v.delta, v.maxint, l);
                EXPECT_EQ(o.perm, ref.perm);
                EXPECT_EQ(o.iperm, ref.iperm);
                EXPECT_EQ(o.maxsub, ref.maxsub);
            }
        }
    }
}

}  // namespace
}  // namespace quarnel::testing
