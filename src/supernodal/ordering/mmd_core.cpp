// Liu's multiple minimum degree ordering on a quotient graph held in place, with its degree
// buckets as stacks; ties are broken exactly as the buckets are filled and emptied.
#include "supernodal/ordering/mmd_core.h"

#include <algorithm>
#include <bit>
#include <new>
#include <vector>

#include "supernodal/ordering/element_walk.h"
#include "supernodal/ordering/one_based_index.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::for_each_element_node;
using tornix_detail::one_based;

namespace {

// Node y joins supernode x: its size moves to x, it leaves the degree structure for good and
// points at x.
inline void merge_node(one_based<int32_t> qsize, one_based<int32_t> marker,
                       one_based<int32_t> dforw, one_based<int32_t> dbakw, int32_t x, int32_t y,
                       int32_t maxint) {
    qsize[x] += qsize[y];
    qsize[y] = 0;
    marker[y] = maxint;
    dforw[y] = -x;
    dbakw[y] = -maxint;
}

// Restarts the tags at 1 when they would reach maxint; marks of maxint (out for good) stay.
inline void restart_tags(int32_t n, one_based<int32_t> marker, int32_t maxint, int32_t& tag) {
    tag = 1;
    for (int32_t i = 1; i <= n; ++i) {
        if (marker[i] < maxint) marker[i] = 0;
    }
}

}  // namespace

void BUILD_ADJACENCY(int32_t n, const int32_t* ia_p, const int32_t* ja_p, int32_t* adj_start_p,
                     int32_t* adj_p, int32_t* count_p) {
    if (n <= 0) return;
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto xadj = base1(adj_start_p);
    auto adj = base1(adj_p);
    auto count = base1(count_p);
    for (int32_t v = 1; v <= n; ++v) count[v] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t j = ja[p];
            if (j == i || j < 1 || j > n) continue;
            ++count[i];
            ++count[j];
        }
    }
    xadj[1] = 1;
    for (int32_t v = 1; v <= n; ++v) {
        xadj[v + 1] = xadj[v] + count[v];
        count[v] = xadj[v];  // next free place of v's list
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t j = ja[p];
            if (j == i || j < 1 || j > n) continue;
            adj[count[i]++] = j;
            adj[count[j]++] = i;
        }
    }
}

void MMD_INIT(int32_t n, const int32_t* adj_start_p, const int32_t*, int32_t* dhead_p,
              int32_t* forward_p, int32_t* backward_p, int32_t* qsize_p, int32_t* llist_p,
              int32_t* marker_p) {
    auto xadj = base1(adj_start_p);
    auto dhead = base1(dhead_p);
    auto dforw = base1(forward_p);
    auto dbakw = base1(backward_p);
    auto qsize = base1(qsize_p);
    auto llist = base1(llist_p);
    auto marker = base1(marker_p);
    for (int32_t node = 1; node <= n; ++node) {
        dhead[node] = 0;
        qsize[node] = 1;
        marker[node] = 0;
        llist[node] = 0;
    }
    for (int32_t node = 1; node <= n; ++node) {
        const int32_t ndeg = xadj[node + 1] - xadj[node] + 1;
        const int32_t fnode = dhead[ndeg];
        dforw[node] = fnode;
        dhead[ndeg] = node;
        if (fnode > 0) dbakw[fnode] = node;
        dbakw[node] = -ndeg;
    }
}

// Quotient graph conventions: an entry > 0 is a node, 0 ends a list early, a negative entry -e
// continues the list in the storage of element e. forward(v) < 0 marks an eliminated node
// (-number) or an absorbed one (-representative); backward(v) = 0 flags v for a degree update,
// -maxint takes it out of the degree structure.

namespace {

// Nodes with long lists (a dense block of the equations, where every genotyped animal neighbours
// every other) are kept apart. An elimination that reaches such a node would walk its whole list
// to purge the few entries that now lie in the new element, and the degree update would walk it
// again to count the same neighbours, elimination after elimination. A wide node instead keeps
// its list as it came (the original neighbours, never compacted), a bit for each node telling
// whether that original neighbour is still listed, their count, and the elements appended since,
// in order. The list of the in-place form is then exactly the listed neighbours in their original
// order followed by those elements: a purge keeps the order and appends the new element last.
// Two facts make the count enough. A node still listed by a wide node shares no element with it
// (the purge that made them share one removed it), so a purge need only look at the reached nodes
// that did not come through an element the wide node already had. And a listed node is a single
// node (size 1): a node merged away, or one that absorbs others, has no node neighbours left.
// A wide node goes back to the in-place form (its list written out) when it is eliminated or when
// fewer than `keep` entries (listed neighbours and elements) stay, so wide nodes never have the
// two neighbours of the special cases of the update, and never become empty.
// An element leaves the lists for good when it is absorbed, and a dense node (a covariable's
// equation, which every record reaches) holds one element per eliminated record until the levels
// they share go: walking its whole element list at each elimination that reaches it is quadratic.
// So an absorbed element is only flagged dead, the wide nodes that listed it are told by the
// walk of the absorbed element's own list (the lists are symmetric: node v lists element e
// exactly when e lists v), and a wide node's element list is compacted, in order, once its dead
// entries outnumber the live ones.
struct mmd_wide_nodes {
    int32_t words = 0;                           // 64-bit words of one node's bits
    int32_t keep = 2;                            // fewer entries: back to the in-place form
    std::vector<int32_t> record;                 // (1:n) record of a wide node, -1 otherwise
    std::vector<uint64_t> bits;                  // `words` per record: bit w = w still listed
    std::vector<int32_t> listed;                 // per record: original neighbours still listed
    std::vector<std::vector<int32_t>> elements;  // per record: elements appended, in order,
                                                 // absorbed ones among them
    std::vector<int32_t> live;                   // per record: elements not absorbed
    std::vector<char> dead;                      // (1:n) 1: element absorbed
    // Per record, the elements absorbed by the current elimination that it listed (every such
    // node is reached, and its purge takes them).
    std::vector<std::vector<int32_t>> hits;
    // Scratch of one elimination: the reached nodes in order, the first `direct` of them from
    // the eliminated node's own list, then each absorbed element's share (seg_begin, seg_end).
    std::vector<int32_t> reach;
    int32_t direct = 0;
    std::vector<int32_t> absorbed;                  // the absorbed elements in order
    std::vector<int32_t> seg_begin, seg_end, skip;  // (1:n); skip(e) = stamp: e already adjacent
    int32_t stamp = 0;

    bool is_wide(int32_t v) const { return record[static_cast<size_t>(v)] >= 0; }
    bool is_dead(int32_t e) const { return dead[static_cast<size_t>(e)] != 0; }
    uint64_t* bits_of(int32_t r) {
        return bits.data() + static_cast<size_t>(r) * static_cast<size_t>(words);
    }
};

// Makes every node with at least `from` entries (and no entry twice) wide.
void make_wide_nodes(int32_t n, one_based<const int32_t> xadj, one_based<int32_t> adjncy,
                     int32_t from, int32_t keep, mmd_wide_nodes& W) {
    const size_t n1 = static_cast<size_t>(n) + 1;
    W.words = static_cast<int32_t>((n1 + 63) / 64);
    W.keep = std::max(2, keep);
    W.record.assign(n1, -1);
    W.seg_begin.assign(n1, 0);
    W.seg_end.assign(n1, 0);
    W.skip.assign(n1, 0);
    W.dead.assign(n1, 0);
    int32_t records = 0;
    for (int32_t v = 1; v <= n; ++v) {
        if (xadj[v + 1] - xadj[v] >= std::max(from, W.keep)) ++records;
    }
    try {
        W.bits.assign(static_cast<size_t>(records) * static_cast<size_t>(W.words), 0);
        W.listed.assign(static_cast<size_t>(records), 0);
        W.live.assign(static_cast<size_t>(records), 0);
        W.elements.assign(static_cast<size_t>(records), {});
        W.hits.assign(static_cast<size_t>(records), {});
    } catch (const std::bad_alloc&) {
        // Keeping nodes apart only saves time: without room for their bits every node keeps the
        // ordinary form, which gives the same permutation.
        std::vector<uint64_t>().swap(W.bits);
        std::vector<int32_t>().swap(W.listed);
        std::vector<int32_t>().swap(W.live);
        W.elements.clear();
        W.elements.shrink_to_fit();
        W.hits.clear();
        W.hits.shrink_to_fit();
        return;
    }
    int32_t r = 0;
    for (int32_t v = 1; v <= n && r < records; ++v) {
        const int32_t len = xadj[v + 1] - xadj[v];
        if (len < std::max(from, W.keep)) continue;
        uint64_t* b = W.bits_of(r);
        bool twice = false;
        for (int32_t j = xadj[v]; j < xadj[v + 1]; ++j) {
            const uint32_t w = static_cast<uint32_t>(adjncy[j]);
            const uint64_t bit = uint64_t{1} << (w % 64);
            twice = twice || (b[w / 64] & bit) != 0;
            b[w / 64] |= bit;
        }
        if (twice) {
            std::fill(b, b + W.words, uint64_t{0});
            continue;
        }
        W.listed[static_cast<size_t>(r)] = len;
        W.record[static_cast<size_t>(v)] = r++;
    }
}

// Writes wide node v's list in the in-place form (listed neighbours in their original order,
// then its elements, then 0 when room is left) and makes v an ordinary node.
void unwiden(int32_t v, one_based<const int32_t> xadj, one_based<int32_t> adjncy,
             mmd_wide_nodes& W) {
    const int32_t r = W.record[static_cast<size_t>(v)];
    const uint64_t* b = W.bits_of(r);
    int32_t out = xadj[v];
    for (int32_t j = xadj[v]; j < xadj[v + 1]; ++j) {
        const uint32_t w = static_cast<uint32_t>(adjncy[j]);
        if ((b[w / 64] >> (w % 64)) & 1u) adjncy[out++] = static_cast<int32_t>(w);
    }
    auto& elements = W.elements[static_cast<size_t>(r)];
    for (int32_t e : elements) {
        if (!W.is_dead(e)) adjncy[out++] = e;
    }
    if (out < xadj[v + 1]) adjncy[out] = 0;
    std::vector<int32_t>().swap(elements);
    std::vector<int32_t>().swap(W.hits[static_cast<size_t>(r)]);
    W.record[static_cast<size_t>(v)] = -1;
}

// The purge of a wide node reached by the elimination of mdnode (reached set in W.reach, marked
// tag): the absorbed elements leave its list (W.hits names those it listed) and so do the listed
// nodes marked tag, which lie among mdnode, its direct neighbours and the shares of the absorbed
// elements the node did not already have; when those are more than the bits and the listed
// nodes, the bits are read instead. Returns false when the node went back to the in-place form,
// whose purge then follows.
// cost: O(reached set + absorbed elements), and the compaction of the element list, amortised
// over the absorptions that made its entries dead.
bool purge_wide(int32_t rnode, int32_t mdnode, one_based<const int32_t> xadj,
                one_based<int32_t> adjncy, one_based<int32_t> dforw, one_based<int32_t> dbakw,
                one_based<int32_t> marker, int32_t tag, mmd_wide_nodes& W) {
    const int32_t r = W.record[static_cast<size_t>(rnode)];
    auto& elements = W.elements[static_cast<size_t>(r)];
    auto& hits = W.hits[static_cast<size_t>(r)];
    uint64_t* b = W.bits_of(r);
    int32_t& listed = W.listed[static_cast<size_t>(r)];
    int32_t& live = W.live[static_cast<size_t>(r)];
    ++W.stamp;
    int64_t candidates = static_cast<int64_t>(W.reach.size()) + 1;
    for (int32_t e : hits) {
        W.skip[static_cast<size_t>(e)] = W.stamp;
        candidates -= W.seg_end[static_cast<size_t>(e)] - W.seg_begin[static_cast<size_t>(e)];
    }
    live -= static_cast<int32_t>(hits.size());
    hits.clear();
    if (elements.size() > 2 * static_cast<size_t>(live) + 16) {
        size_t kept = 0;
        for (int32_t e : elements) {
            if (!W.is_dead(e)) elements[kept++] = e;
        }
        elements.resize(kept);
    }
    auto drop = [&](int32_t w) {
        const uint64_t bit = uint64_t{1} << (static_cast<uint32_t>(w) % 64);
        uint64_t& word = b[static_cast<uint32_t>(w) / 64];
        if ((word & bit) == 0) return;
        word &= ~bit;
        --listed;
    };
    if (candidates <= int64_t{W.words} + listed) {
        drop(mdnode);
        for (int32_t i = 0; i < W.direct; ++i) drop(W.reach[static_cast<size_t>(i)]);
        for (int32_t e : W.absorbed) {
            const size_t ue = static_cast<size_t>(e);
            if (W.skip[ue] == W.stamp) continue;
            for (int32_t i = W.seg_begin[ue]; i < W.seg_end[ue]; ++i) {
                drop(W.reach[static_cast<size_t>(i)]);
            }
        }
    } else {
        for (int32_t k = 0; k < W.words; ++k) {
            for (uint64_t word = b[k]; word != 0; word &= word - 1) {
                const int32_t w = 64 * k + std::countr_zero(word);
                if (marker[w] >= tag) drop(w);
            }
        }
    }
    if (listed + live < W.keep) {
        unwiden(rnode, xadj, adjncy, W);
        return false;
    }
    dforw[rnode] = listed + live + 1;
    dbakw[rnode] = 0;
    elements.push_back(mdnode);
    ++live;
    return true;
}

// MMD_ELIMINATE, with the wide nodes of W when given.
void mmd_eliminate(int32_t mdnode, const int32_t* adj_start_p, int32_t* adj_p, int32_t* dhead_p,
                   int32_t* forward_p, int32_t* backward_p, int32_t* qsize_p, int32_t* llist_p,
                   int32_t* marker_p, int32_t maxint, int32_t tag, mmd_wide_nodes* W) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto dhead = base1(dhead_p);
    auto dforw = base1(forward_p);
    auto dbakw = base1(backward_p);
    auto qsize = base1(qsize_p);
    auto llist = base1(llist_p);
    auto marker = base1(marker_p);
    if (W != nullptr && W->is_wide(mdnode)) unwiden(mdnode, xadj, adjncy, *W);

    // Reachable set of mdnode: its uneliminated neighbours are compacted in front of its own
    // list; its eliminated neighbours are chained through llist from elmnt.
    marker[mdnode] = tag;
    const int32_t istrt = xadj[mdnode];
    const int32_t istop = xadj[mdnode + 1] - 1;
    int32_t elmnt = 0;
    int32_t rloc = istrt;
    int32_t rlmt = istop;
    for (int32_t i = istrt; i <= istop; ++i) {
        const int32_t nabor = adjncy[i];
        if (nabor == 0) break;
        if (marker[nabor] >= tag) continue;
        marker[nabor] = tag;
        if (dforw[nabor] < 0) {
            llist[nabor] = elmnt;
            elmnt = nabor;
        } else {
            adjncy[rloc] = nabor;
            ++rloc;
        }
    }
    if (W != nullptr) {
        W->reach.assign(&adjncy[istrt], &adjncy[istrt] + (rloc - istrt));
        W->direct = rloc - istrt;
        W->absorbed.clear();
    }

    // Merge in the nodes reachable through the absorbed elements; when mdnode's own storage is
    // full, continue in the storage of the element just linked at its end.
    while (elmnt > 0) {
        adjncy[rlmt] = -elmnt;
        if (W != nullptr) {
            W->absorbed.push_back(elmnt);
            W->dead[static_cast<size_t>(elmnt)] = 1;
            W->seg_begin[static_cast<size_t>(elmnt)] = static_cast<int32_t>(W->reach.size());
        }
        for_each_element_node(xadj, adjncy, elmnt, [&](int32_t node) {
            if (W != nullptr && W->is_wide(node)) {
                W->hits[static_cast<size_t>(W->record[static_cast<size_t>(node)])].push_back(elmnt);
            }
            if (marker[node] >= tag || dforw[node] < 0) return;
            marker[node] = tag;
            while (rloc >= rlmt) {
                const int32_t next = -adjncy[rlmt];
                rloc = xadj[next];
                rlmt = xadj[next + 1] - 1;
            }
            adjncy[rloc] = node;
            ++rloc;
            if (W != nullptr) W->reach.push_back(node);
        });
        if (W != nullptr) {
            W->seg_end[static_cast<size_t>(elmnt)] = static_cast<int32_t>(W->reach.size());
        }
        elmnt = llist[elmnt];
    }
    if (rloc <= rlmt) adjncy[rloc] = 0;

    // For each node of the reachable set: take it out of the degree buckets, purge its list of
    // the nodes and elements just absorbed, and either merge it into mdnode (nothing left) or
    // flag it for a degree update with mdnode as a new neighbour.
    for_each_element_node(xadj, adjncy, mdnode, [&](int32_t rnode) {
        const int32_t pvnode = dbakw[rnode];
        if (pvnode != 0 && pvnode != -maxint) {
            const int32_t nxnode = dforw[rnode];
            if (nxnode > 0) dbakw[nxnode] = pvnode;
            if (pvnode > 0) dforw[pvnode] = nxnode;
            if (pvnode < 0) dhead[-pvnode] = nxnode;
        }
        if (W != nullptr && W->is_wide(rnode) &&
            purge_wide(rnode, mdnode, xadj, adjncy, dforw, dbakw, marker, tag, *W)) {
            return;
        }
        const int32_t jstrt = xadj[rnode];
        const int32_t jstop = xadj[rnode + 1] - 1;
        int32_t xqnbr = jstrt;
        for (int32_t j = jstrt; j <= jstop; ++j) {
            const int32_t nabor = adjncy[j];
            if (nabor == 0) break;
            if (marker[nabor] >= tag) continue;
            adjncy[xqnbr] = nabor;
            ++xqnbr;
        }
        const int32_t nqnbrs = xqnbr - jstrt;
        if (nqnbrs <= 0) {
            merge_node(qsize, marker, dforw, dbakw, mdnode, rnode, maxint);
        } else {
            dforw[rnode] = nqnbrs + 1;
            dbakw[rnode] = 0;
            adjncy[xqnbr] = mdnode;
            ++xqnbr;
            if (xqnbr <= jstop) adjncy[xqnbr] = 0;
        }
    });
}

}  // namespace

void MMD_ELIMINATE(int32_t mdnode, const int32_t* adj_start_p, int32_t* adj_p, int32_t* dhead_p,
                   int32_t* forward_p, int32_t* backward_p, int32_t* qsize_p, int32_t* llist_p,
                   int32_t* marker_p, int32_t maxint, int32_t tag) {
    mmd_eliminate(mdnode, adj_start_p, adj_p, dhead_p, forward_p, backward_p, qsize_p, llist_p,
                  marker_p, maxint, tag, nullptr);
}

namespace {

// Puts enode into bucket deg (external degree + 1) and lowers mdeg.
inline void push_degree(one_based<int32_t> dhead, one_based<int32_t> dforw,
                        one_based<int32_t> dbakw, int32_t enode, int32_t deg, int32_t& mdeg) {
    const int32_t fnode = dhead[deg];
    dforw[enode] = fnode;
    dbakw[enode] = -deg;
    if (fnode > 0) dbakw[fnode] = enode;
    dhead[deg] = enode;
    if (deg < mdeg) mdeg = deg;
}

// The degree update counts, for each node of the element being updated, the nodes outside that
// element that it reaches: its listed neighbours and the nodes of its other elements. In the
// last, dense stage of an ordering (the equations that tie every block or herd together, a few
// thousand nodes that every elimination reaches) every elimination updates thousands of nodes,
// each of which reads thousands of entries of its elements, and these counts become nearly all
// of the ordering's time. So, for the element being updated:
//  - each neighbouring element's list is read in full once, keeping in order the nodes that lie
//    outside the updated element (marked below mtag: its own nodes are marked mtag and nodes
//    merged away maxint) as its part, and each node of a part is given a local number, in the
//    order first met, with its size beside it; the marks and sizes of the walks are then local
//    arrays that the cache holds, not the ordering's arrays of n;
//  - a node whose parts are long enough counts them as bit sets over the local numbers: the
//    parts as bits, an OR for each, and a count of the bits set (with the sizes of merged nodes
//    added for the few bits of nodes of more than one); a part is stored as bits once it is read
//    by such a node and holds more entries than twice its words.
// The count is the union of the same sets in both forms, so the degrees, and every output, are
// those of the plain walk. The marks that the plain walk leaves on the counted nodes (each
// updated node's own tag, below mtag) are not left: no later step reads a mark below the tag
// it compares against, and tag goes to mtag at the end of the element.
struct mmd_update_scratch {
    int32_t current = 0;         // stamp of the element being updated
    std::vector<int32_t> stamp;  // (1:n) stamp(e) = current when part(e) was kept
    std::vector<int32_t> start;  // (1:n) first position of part(e) in parts
    std::vector<int32_t> size;   // (1:n) length of part(e)
    std::vector<int32_t> top;    // (1:n) largest local number in part(e), -1 when empty
    std::vector<int32_t> bits;   // (1:n) first word of part(e)'s bits in pool, -1: none yet
    std::vector<int32_t> parts;  // the parts as local numbers, one after the other
    std::vector<uint64_t> pool;  // the parts kept as bits
    // Local numbers, from 0: seen(v) = current when v has local(v).
    std::vector<int32_t> seen, local;  // (1:n)
    std::vector<int32_t> weight;       // (0:nloc-1) supernode size of the node
    std::vector<int32_t> mark;         // (0:nloc-1) tag of the node's last count
    std::vector<uint64_t> heavy;       // bits of the nodes of size above 1
    int64_t heavy_count = 0;
    std::vector<uint64_t> acc;       // the union of one node's parts, all 0 between uses
    std::vector<int32_t> own;        // the elements whose parts one node counts
    std::vector<int32_t> own_nodes;  // its listed nodes outside the element, as local numbers
    explicit mmd_update_scratch(int32_t n)
        : stamp(static_cast<size_t>(n) + 1, 0),
          start(static_cast<size_t>(n) + 1, 0),
          size(static_cast<size_t>(n) + 1, 0),
          top(static_cast<size_t>(n) + 1, -1),
          bits(static_cast<size_t>(n) + 1, -1),
          seen(static_cast<size_t>(n) + 1, 0),
          local(static_cast<size_t>(n) + 1, 0) {}

    // Forgets the parts and local numbers of the previous element.
    void next_element() {
        ++current;
        parts.clear();
        pool.clear();
        weight.clear();
        mark.clear();
        heavy.clear();
        heavy_count = 0;
    }
    int32_t number_of(int32_t v, int32_t qs) {
        const size_t uv = static_cast<size_t>(v);
        if (seen[uv] == current) return local[uv];
        const int32_t k = static_cast<int32_t>(weight.size());
        seen[uv] = current;
        local[uv] = k;
        weight.push_back(qs);
        mark.push_back(0);  // tags start at 1
        if (static_cast<size_t>(k / 64) >= heavy.size()) heavy.push_back(0);
        if (qs > 1) {
            heavy[static_cast<size_t>(k / 64)] |= uint64_t{1} << (k % 64);
            ++heavy_count;
        }
        return k;
    }
};

// Keeps part(e) for the element being updated: the nodes of e's list marked below mtag, as local
// numbers (the walk of for_each_element_node).
inline void keep_part(one_based<const int32_t> xadj, one_based<int32_t> adjncy, int32_t e,
                      one_based<int32_t> marker, one_based<int32_t> qsize, int32_t mtag,
                      mmd_update_scratch& s) {
    const size_t ue = static_cast<size_t>(e);
    if (s.stamp[ue] == s.current) return;
    s.stamp[ue] = s.current;
    s.start[ue] = static_cast<int32_t>(s.parts.size());
    int32_t top = -1;
    for_each_element_node(xadj, adjncy, e, [&](int32_t node) {
        if (marker[node] >= mtag) return;
        const int32_t k = s.number_of(node, qsize[node]);
        s.parts.push_back(k);
        top = std::max(top, k);
    });
    s.size[ue] = static_cast<int32_t>(s.parts.size()) - s.start[ue];
    s.top[ue] = top;
    s.bits[ue] = -1;
}

// The sum of the sizes of the nodes in the union of s.own_nodes (local numbers) and the parts of
// the elements in s.own, all kept; tag is the updated node's own, never met before in s.mark.
// cost: the entries of the parts read, or for the long ones, their words.
int32_t count_union(int32_t tag, mmd_update_scratch& s) {
    int64_t entries = static_cast<int64_t>(s.own_nodes.size());
    int32_t top = -1;
    for (int32_t k : s.own_nodes) top = std::max(top, k);
    for (int32_t e : s.own) {
        const size_t ue = static_cast<size_t>(e);
        entries += s.size[ue];
        top = std::max(top, s.top[ue]);
    }
    const int64_t words = top / 64 + 1;
    // The bit form reads each long part's words instead of its entries, and the union's words
    // twice (count and clear).
    int64_t bit_cost = 2 * words;
    for (int32_t e : s.own) {
        const size_t ue = static_cast<size_t>(e);
        const int64_t w = s.top[ue] / 64 + 1;
        bit_cost += s.size[ue] > 2 * w ? w : s.size[ue];
    }
    bit_cost += static_cast<int64_t>(s.own_nodes.size());
    int32_t added = 0;
    if (bit_cost >= entries) {
        auto count = [&](int32_t k) {
            int32_t& m = s.mark[static_cast<size_t>(k)];
            if (m == tag) return;
            m = tag;
            added += s.weight[static_cast<size_t>(k)];
        };
        for (int32_t k : s.own_nodes) count(k);
        for (int32_t e : s.own) {
            const size_t ue = static_cast<size_t>(e);
            const int32_t* p = s.parts.data() + s.start[ue];
            for (int32_t i = 0; i < s.size[ue]; ++i) count(p[i]);
        }
        return added;
    }
    if (s.acc.size() < static_cast<size_t>(words)) s.acc.resize(static_cast<size_t>(words), 0);
    uint64_t* acc = s.acc.data();
    auto set = [&](int32_t k) { acc[k / 64] |= uint64_t{1} << (k % 64); };
    for (int32_t k : s.own_nodes) set(k);
    for (int32_t e : s.own) {
        const size_t ue = static_cast<size_t>(e);
        const int32_t* p = s.parts.data() + s.start[ue];
        const int32_t w = s.top[ue] / 64 + 1;
        if (s.size[ue] <= 2 * w) {
            for (int32_t i = 0; i < s.size[ue]; ++i) set(p[i]);
            continue;
        }
        if (s.bits[ue] < 0) {
            s.bits[ue] = static_cast<int32_t>(s.pool.size());
            s.pool.resize(s.pool.size() + static_cast<size_t>(w), 0);
            uint64_t* b = s.pool.data() + s.bits[ue];
            for (int32_t i = 0; i < s.size[ue]; ++i) b[p[i] / 64] |= uint64_t{1} << (p[i] % 64);
        }
        const uint64_t* b = s.pool.data() + s.bits[ue];
        for (int32_t i = 0; i < w; ++i) acc[i] |= b[i];
    }
    int64_t total = 0;
    for (int64_t i = 0; i < words; ++i) total += std::popcount(acc[i]);
    if (s.heavy_count > 0) {
        for (int64_t i = 0; i < words; ++i) {
            for (uint64_t h = acc[i] & s.heavy[static_cast<size_t>(i)]; h != 0; h &= h - 1) {
                const int64_t k = 64 * i + std::countr_zero(h);
                total += s.weight[static_cast<size_t>(k)] - 1;
            }
        }
    }
    std::fill(acc, acc + words, uint64_t{0});
    return static_cast<int32_t>(total);
}

// Marks with tag the nodes of element e's list marked below tag and returns the sum of their
// sizes: the plain walk, for tags that have reached mtag, where the updated element's own
// nodes count again (which the element's size rules out).
inline int32_t count_element_plain(one_based<const int32_t> xadj, one_based<int32_t> adjncy,
                                   int32_t e, one_based<int32_t> marker, one_based<int32_t> qsize,
                                   int32_t tag) {
    int32_t added = 0;
    for_each_element_node(xadj, adjncy, e, [&](int32_t node) {
        if (marker[node] >= tag) return;
        marker[node] = tag;
        added += qsize[node];
    });
    return added;
}

// The degree update proper: merges and degrees of the nodes of each element formed by this
// pass's eliminations (the counts of the nodes with more than two neighbours as above).
// cost: per element, its neighbouring elements' lists once, and per updated node the entries
// (or words) of its elements' parts. workspace: the scratch's parts and bits.
void mmd_update(int32_t ehead, int32_t n, const int32_t* adj_start_p, int32_t* adj_p, int32_t delta,
                int32_t& mdeg, int32_t* dhead_p, int32_t* forward_p, int32_t* backward_p,
                int32_t* qsize_p, int32_t* llist_p, int32_t* marker_p, int32_t maxint, int32_t& tag,
                mmd_update_scratch& scratch, mmd_wide_nodes* W) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto dhead = base1(dhead_p);
    auto dforw = base1(forward_p);
    auto dbakw = base1(backward_p);
    auto qsize = base1(qsize_p);
    auto llist = base1(llist_p);
    auto marker = base1(marker_p);

    const int32_t mdeg0 = mdeg + delta;
    for (int32_t elmnt = ehead; elmnt > 0; elmnt = llist[elmnt]) {
        int32_t mtag = tag + mdeg0;
        if (mtag >= maxint) {
            restart_tags(n, marker, maxint, tag);
            mtag = tag + mdeg0;
        }
        scratch.next_element();

        // The element's nodes: deg0 counts them (with supernode sizes); those flagged for an
        // update go to the list of nodes with two neighbours (q2) or with more (qx).
        int32_t q2head = 0;
        int32_t qxhead = 0;
        int32_t deg0 = 0;
        for_each_element_node(xadj, adjncy, elmnt, [&](int32_t enode) {
            if (qsize[enode] == 0) return;
            deg0 += qsize[enode];
            marker[enode] = mtag;
            if (dbakw[enode] != 0) return;
            if (dforw[enode] == 2) {
                llist[enode] = q2head;
                q2head = enode;
            } else {
                llist[enode] = qxhead;
                qxhead = enode;
            }
        });

        // Nodes with two neighbours: elmnt and one other, node or element. Nodes of that other
        // element that also lie in elmnt and have two neighbours are indistinguishable from
        // enode and are merged into it; other flagged ones are outmatched by enode.
        for (int32_t enode = q2head; enode > 0; enode = llist[enode]) {
            if (dbakw[enode] != 0) continue;
            ++tag;
            int32_t deg = deg0;
            const int32_t istrt = xadj[enode];
            int32_t nabor = adjncy[istrt];
            if (nabor == elmnt) nabor = adjncy[istrt + 1];
            if (dforw[nabor] >= 0) {
                deg += qsize[nabor];
            } else {
                for_each_element_node(xadj, adjncy, nabor, [&](int32_t node) {
                    if (node == enode || qsize[node] == 0) return;
                    if (marker[node] < tag) {
                        marker[node] = tag;
                        deg += qsize[node];
                        return;
                    }
                    if (dbakw[node] != 0) return;
                    if (dforw[node] == 2) {
                        merge_node(qsize, marker, dforw, dbakw, enode, node, maxint);
                    } else if (dbakw[node] == 0) {
                        dbakw[node] = -maxint;
                    }
                });
            }
            deg = deg - qsize[enode] + 1;
            push_degree(dhead, dforw, dbakw, enode, deg, mdeg);
        }

        // Nodes with more neighbours: count every node outside elmnt adjacent to them directly
        // or through an element. While tag < mtag the only marks at or above the node's own tag
        // are mtag (elmnt's nodes) and maxint (nodes merged away), so a node or an element
        // counts when it is marked below mtag, whichever node came before.
        for (int32_t enode = qxhead; enode > 0; enode = llist[enode]) {
            if (dbakw[enode] != 0) continue;
            ++tag;
            int32_t deg = deg0;
            // enode's live elements to add_element and its nodes to add_node; a wide node's
            // listed nodes are single nodes outside every element of enode, counted at once.
            auto visit = [&](auto&& add_element, auto&& add_node) {
                if (W != nullptr && W->is_wide(enode)) {
                    const size_t r = static_cast<size_t>(W->record[static_cast<size_t>(enode)]);
                    deg += W->listed[r];
                    for (int32_t e : W->elements[r]) {
                        if (!W->is_dead(e)) add_element(e);
                    }
                    return;
                }
                for (int32_t i = xadj[enode]; i < xadj[enode + 1]; ++i) {
                    const int32_t nabor = adjncy[i];
                    if (nabor == 0) break;
                    if (dforw[nabor] < 0) {
                        add_element(nabor);
                    } else {
                        add_node(nabor);
                    }
                }
            };
            if (tag >= mtag) {
                // The plain walk, as the marks then stand.
                visit(
                    [&](int32_t e) {
                        if (marker[e] >= tag) return;
                        marker[e] = tag;
                        deg += count_element_plain(xadj, adjncy, e, marker, qsize, tag);
                    },
                    [&](int32_t v) {
                        if (marker[v] >= tag) return;
                        marker[v] = tag;
                        deg += qsize[v];
                    });
            } else {
                scratch.own.clear();
                scratch.own_nodes.clear();
                visit(
                    [&](int32_t e) {
                        if (marker[e] >= mtag) return;
                        keep_part(xadj, adjncy, e, marker, qsize, mtag, scratch);
                        scratch.own.push_back(e);
                    },
                    [&](int32_t v) {
                        if (marker[v] < mtag)
                            scratch.own_nodes.push_back(scratch.number_of(v, qsize[v]));
                    });
                deg += count_union(tag, scratch);
            }
            deg = deg - qsize[enode] + 1;
            push_degree(dhead, dforw, dbakw, enode, deg, mdeg);
        }
        tag = mtag;
    }
}
}  // namespace

void MMD_UPDATE(int32_t ehead, int32_t n, const int32_t* adj_start, int32_t* adj, int32_t delta,
                int32_t& mdeg, int32_t* dhead, int32_t* forward, int32_t* backward, int32_t* qsize,
                int32_t* llist, int32_t* marker, int32_t maxint, int32_t& tag) {
    mmd_update_scratch scratch(n);
    mmd_update(ehead, n, adj_start, adj, delta, mdeg, dhead, forward, backward, qsize, llist,
               marker, maxint, tag, scratch, nullptr);
}

void MMD_NUMBER(int32_t n, int32_t* perm_p, int32_t* iperm_p, const int32_t* qsize_p) {
    auto perm = base1(perm_p);
    auto invp = base1(iperm_p);
    auto qsize = base1(qsize_p);
    for (int32_t node = 1; node <= n; ++node) {
        perm[node] = qsize[node] <= 0 ? invp[node] : -invp[node];
    }
    // perm(v) > 0: v's number; perm(v) < 0: -(the node v was merged into).
    for (int32_t node = 1; node <= n; ++node) {
        if (perm[node] > 0) continue;
        int32_t father = node;
        while (perm[father] <= 0) father = -perm[father];
        const int32_t root = father;
        const int32_t num = perm[root] + 1;
        invp[node] = -num;
        perm[root] = num;
        // Shorten the merge tree so that later walks are short.
        father = node;
        for (;;) {
            const int32_t nxtf = -perm[father];
            if (nxtf <= 0) break;
            perm[father] = -root;
            father = nxtf;
        }
    }
    for (int32_t node = 1; node <= n; ++node) {
        const int32_t num = -invp[node];
        invp[node] = num;
        perm[num] = node;
    }
}

namespace tornix_detail {

mmd_wide_limits default_mmd_wide_limits(int32_t n) {
    // The bits of a wide node take at most half the room of its list. A wide node stays wide
    // down to the two entries that the special cases of the update need: its purge reads the
    // bits only when they are fewer than the nodes it reaches, while the in-place form would
    // read every entry left, and a dense node keeps most of its entries (elements) to the end.
    return {std::max(64, n / 16 + 1), 2};
}

void multiple_minimum_degree(int32_t n, const int32_t* adj_start, int32_t* adj_p, int32_t* iperm_p,
                             int32_t* perm_p, int32_t delta, int32_t* dhead_p, int32_t* qsize_p,
                             int32_t* llist_p, int32_t* marker_p, int32_t maxint, int32_t& maxsub,
                             const mmd_wide_limits& limits) {
    if (n <= 0) return;
    auto invp = base1(iperm_p);
    auto perm = base1(perm_p);
    auto dhead = base1(dhead_p);
    auto qsize = base1(qsize_p);
    auto llist = base1(llist_p);
    auto marker = base1(marker_p);

    // iperm and perm hold the forward and backward links of the degree buckets while it runs.
    // The bound is summed in 64-bit and held at the 4-byte limit, where the layout refuses it.
    int64_t bound = 0;
    mmd_update_scratch scratch(n);
    MMD_INIT(n, adj_start, adj_p, dhead_p, iperm_p, perm_p, qsize_p, llist_p, marker_p);
    mmd_wide_nodes wide;
    make_wide_nodes(n, base1(adj_start), base1(adj_p), limits.from, limits.keep, wide);

    // Isolated nodes first, in bucket order; num is the next number to give.
    int32_t num = 1;
    for (int32_t nextmd = dhead[1]; nextmd > 0;) {
        const int32_t mdnode = nextmd;
        nextmd = invp[mdnode];
        marker[mdnode] = maxint;
        invp[mdnode] = -num;
        ++num;
    }

    if (num <= n) {
        int32_t tag = 1;
        dhead[1] = 0;
        int32_t mdeg = 2;
        for (;;) {
            while (mdeg <= n && dhead[mdeg] <= 0) ++mdeg;
            if (mdeg > n) break;  // cannot happen with nodes left; guards the bucket array
            const int32_t mdlmt = mdeg + delta;
            int32_t ehead = 0;
            bool finished = false;
            // Multiple elimination: every node of degree within mdlmt that no elimination of
            // this pass has reached.
            for (;;) {
                const int32_t mdnode = mdeg <= n ? dhead[mdeg] : 0;
                if (mdnode <= 0) {
                    ++mdeg;
                    if (mdeg > mdlmt) break;
                    continue;
                }
                const int32_t nextmd = invp[mdnode];
                dhead[mdeg] = nextmd;
                if (nextmd > 0) perm[nextmd] = -mdeg;
                invp[mdnode] = -num;
                bound += mdeg + qsize[mdnode] - 2;
                if (num + qsize[mdnode] > n) {
                    finished = true;
                    break;
                }
                ++tag;
                if (tag >= maxint) restart_tags(n, marker, maxint, tag);
                mmd_eliminate(mdnode, adj_start, adj_p, dhead_p, iperm_p, perm_p, qsize_p, llist_p,
                              marker_p, maxint, tag, &wide);
                num += qsize[mdnode];
                llist[mdnode] = ehead;
                ehead = mdnode;
                if (delta < 0) break;
            }
            if (finished || num > n) break;
            mmd_update(ehead, n, adj_start, adj_p, delta, mdeg, dhead_p, iperm_p, perm_p, qsize_p,
                       llist_p, marker_p, maxint, tag, scratch, &wide);
        }
    }
    maxsub = static_cast<int32_t>(std::min(bound, tornix_position_limit));
    MMD_NUMBER(n, perm_p, iperm_p, qsize_p);
}

}  // namespace tornix_detail

void MULTIPLE_MINIMUM_DEGREE(int32_t n, const int32_t* adj_start, int32_t* adj_p, int32_t* iperm_p,
                             int32_t* perm_p, int32_t delta, int32_t* dhead_p, int32_t* qsize_p,
                             int32_t* llist_p, int32_t* marker_p, int32_t maxint, int32_t& maxsub) {
    tornix_detail::multiple_minimum_degree(n, adj_start, adj_p, iperm_p, perm_p, delta, dhead_p,
                                           qsize_p, llist_p, marker_p, maxint, maxsub,
                                           tornix_detail::default_mmd_wide_limits(n));
}

}  // namespace quarnel
