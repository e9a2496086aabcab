// Structure checks, graph sizes, unpermuted and permuted full graphs, repeated-neighbour
// removal and the elimination tree of a renumbered pattern.
#include "supernodal/ordering/graph_build.h"

#include <new>

#include "supernodal/ordering/etree.h"

namespace quarnel {

namespace {

// Pointers are tested before columns, and the sign of error tells which failed: negative is minus
// the position in ia, positive the position in ja. With n = 3 and ia = (1, 3, 9, 5), the third
// pointer passes the last one and error is -3.
template <class IA>
void check_ija(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, int32_t& error) {
    error = 0;
    if (ia(1) != 1) {
        error = -1;
        return;
    }
    const IA last = ia(n + 1);
    for (int32_t i = 1; i <= n; ++i) {
        // A pointer past ia(n+1) would let a row read column indices the check never saw.
        if (ia(i + 1) < 1 || ia(i + 1) > last) {
            error = -(i + 1);
            return;
        }
    }
    const IA nnz = last - 1;
    for (IA k = 1; k <= nnz; ++k) {
        // Tested before ja(k) is read. If the pointers promise 6 entries and ja holds 4, error is
        // 5, the first position that does not exist.
        if (k > ja.size()) {
            error = static_cast<int32_t>(ja.size() + 1);
            return;
        }
        if (ja(k) < 1 || ja(k) > n) {
            error = static_cast<int32_t>(k);
            return;
        }
    }
}

template <class IA>
int64_t graph_size(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja) {
    int64_t glen = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (IA k = ia(i); k < ia(i + 1); ++k) {
            if (ja(k) != i) glen += 2;
        }
    }
    return glen;
}

// Two passes over the stored entries: count, prefix sum, fill. G is the width of gia.
template <class IA, class G>
void find_graph(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, Vec<G>& gia,
                Vec<int32_t>& gja, int32_t* status) {
    if (status) *status = 0;
    if (n >= 0) {
        // The counter has 8 bytes because n + 1 would overflow at the largest n. Clearing both
        // arrays first means a failed allocation below leaves them all zero.
        for (int64_t v = 1; v <= static_cast<int64_t>(n) + 1; ++v) gia(v) = 0;
    }
    gja.fill(0);
    Vec<G> cnt;
    try {
        cnt.assign(n > 0 ? n : 0, 0);
    } catch (const std::bad_alloc&) {
        if (status) *status = 1;
        return;
    }
    for (int32_t r = 1; r <= n; ++r) {
        for (IA k = ia(r); k < ia(r + 1); ++k) {
            const int32_t j = ja(k);
            // The fill pass repeats this test exactly. If the two differed, a node would receive
            // more or fewer neighbours than the slots counted for it.
            if (j == r || j < 1 || j > n) continue;
            ++cnt(r);
            ++cnt(j);
        }
    }
    gia(1) = 1;
    for (int32_t v = 1; v <= n; ++v) {
        // For the pairs (1,2) and (1,3) the counts 2, 1, 1 give gia = 1, 3, 4, 5. Each count is
        // cleared once used, since cnt then serves as the fill offset within each list.
        gia(v + 1) = gia(v) + cnt(v);
        cnt(v) = 0;
    }
    for (int32_t r = 1; r <= n; ++r) {
        for (IA k = ia(r); k < ia(r + 1); ++k) {
            const int32_t j = ja(k);
            if (j == r || j < 1 || j > n) continue;
            // Both directions are stored, each at its list's start plus the entries already
            // placed. The example above yields gja = 2, 3, 1, 1.
            gja(gia(r) + cnt(r)++) = j;
            gja(gia(j) + cnt(j)++) = r;
        }
    }
}

// P(i) is the new number of row i, so the lists are built directly in the new numbering. Unlike
// find_graph, columns are not range tested: ja and P must hold values in 1 .. n, as they index P
// and cnt. A failed allocation is not caught here but passes to the caller.
template <class IA, class G>
void find_permuted_graph(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja,
                         const Vec<int32_t>& P, Vec<G>& gia, Vec<int32_t>& gja) {
    gia(1) = 1;
    if (n < 1) return;
    Vec<G> cnt(n, 0);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t a = P(i);
        for (IA k = ia(i); k < ia(i + 1); ++k) {
            const int32_t b = P(ja(k));
            // With P one-to-one this drops just the diagonal entries, so the graph fills exactly
            // the length given by graph_size.
            if (a == b) continue;
            ++cnt(a);
            ++cnt(b);
        }
    }
    for (int32_t v = 1; v <= n; ++v) {
        gia(v + 1) = gia(v) + cnt(v);
        cnt(v) = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t a = P(i);
        for (IA k = ia(i); k < ia(i + 1); ++k) {
            const int32_t b = P(ja(k));
            if (a == b) continue;
            const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
            gja(gia(lo) + cnt(lo)++) = hi;
            gja(gia(hi) + cnt(hi)++) = lo;
        }
    }
}

// Compacts the lists in place, keeping the first occurrence of each neighbour in its order. dst
// never gets ahead of p, so writes touch only entries already read. For gia = (1, 4, 6) and gja =
// (2, 2, 2, 1, 1) the result is gia = (1, 2, 3), gja starting 2, 1, and 3 removed.
template <class G>
int64_t remove_repeats(int32_t n, Vec<G>& gia, Vec<int32_t>& gja) {
    if (n < 1) return 0;
    Vec<int32_t> seen(n, 0);  // seen(j) = v while node v's list is scanned
    G dst = 1;
    // The old start is carried in a variable because gia(v) is overwritten before the list is
    // read.
    G start = gia(1);
    for (int32_t v = 1; v <= n; ++v) {
        const G end = gia(v + 1);
        gia(v) = dst;
        for (G p = start; p < end; ++p) {
            const int32_t j = gja(p);
            // Stamping with v avoids clearing seen between nodes, as a mark from an earlier node
            // never equals v.
            if (seen(j) == v) continue;
            seen(j) = v;
            gja(dst++) = j;
        }
        start = end;
    }
    // gia(n + 1) still holds the old end here, so the difference must be taken before it is
    // replaced.
    const int64_t removed = static_cast<int64_t>(gia(n + 1) - dst);
    gia(n + 1) = dst;
    return removed;
}

}  // namespace

void check_ija4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& error) {
    check_ija(n, ia, ja, error);
}
void check_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t& error) {
    check_ija(n, ia, ja, error);
}

int64_t get_size_for_graph_robust(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja) {
    return graph_size(n, ia, ja);
}
int64_t get_size_for_graph_robust_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja) {
    return graph_size(n, ia, ja);
}

void find_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<int32_t>& gia,
                 Vec<int32_t>& gja, int32_t* status) {
    find_graph(n, ia, ja, gia, gja, status);
}
void find_graph8(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<int64_t>& gia,
                 Vec<int32_t>& gja, int32_t* status) {
    find_graph(n, ia, ja, gia, gja, status);
}
void find_graph_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, Vec<int64_t>& gia,
                     Vec<int32_t>& gja, int32_t* status) {
    find_graph(n, ia, ja, gia, gja, status);
}

void find_permuted_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                          const Vec<int32_t>& P, Vec<int32_t>& gia, Vec<int32_t>& gja) {
    find_permuted_graph(n, ia, ja, P, gia, gja);
}
void find_permuted_graph8(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                          const Vec<int32_t>& P, Vec<int64_t>& gia, Vec<int32_t>& gja) {
    find_permuted_graph(n, ia, ja, P, gia, gja);
}
void find_permuted_graph4_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                               const Vec<int32_t>& P, Vec<int32_t>& gia, Vec<int32_t>& gja) {
    find_permuted_graph(n, ia, ja, P, gia, gja);
}
void find_permuted_graph_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                              const Vec<int32_t>& P, Vec<int64_t>& gia, Vec<int32_t>& gja) {
    find_permuted_graph(n, ia, ja, P, gia, gja);
}

// parent comes out in the numbering given by P. The graph needs both triangles, because the tree
// routine looks for the smaller neighbours of each node.
void find_tree(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<int32_t>& P,
               Vec<int32_t>& parent, int32_t& status) {
    status = 0;
    if (n < 1) return;
    const int64_t glen = get_size_for_graph_robust(n, ia, ja);
    try {
        // The last pointer is glen + 1, so 2147483646 is the largest length whose pointers still
        // fit in 4 bytes.
        if (glen > 2147483646) {
            Vec<int64_t> gia(static_cast<int64_t>(n) + 1, 0);
            Vec<int32_t> gja(glen, 0);
            find_permuted_graph8(n, ia, ja, P, gia, gja);
            find_etree8(n, gia, gja, parent);
        } else {
            Vec<int32_t> gia(static_cast<int64_t>(n) + 1, 0);
            Vec<int32_t> gja(glen, 0);
            find_permuted_graph4(n, ia, ja, P, gia, gja);
            find_etree4(n, gia, gja, parent);
        }
    } catch (const std::bad_alloc&) {
        // Covers the arrays made here as well as the buffers of the two routines called. parent is
        // then untouched, since the tree routine allocates its buffer before its first write.
        status = 1;
    }
}

int64_t remove_repeated_neighbours(int32_t n, Vec<int32_t>& gia, Vec<int32_t>& gja) {
    return remove_repeats(n, gia, gja);
}
int64_t remove_repeated_neighbours(int32_t n, Vec<int64_t>& gia, Vec<int32_t>& gja) {
    return remove_repeats(n, gia, gja);
}

}  // namespace quarnel
