// George and Liu's quotient minimum degree ordering: eliminated nodes become elements of an
// implicit quotient graph stored in place; indistinguishable nodes are merged and numbered
// together.
#include "sparsepack/tornix_qmd.h"

#include <algorithm>

#include "sparsepack/tornix_core.h"
#include "supernodal/ordering/element_walk.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::for_each_element_node;
using tornix_detail::one_based;

// Goes through root's list once, taking live neighbours directly and replacing each eliminated one
// by the nodes of its element. The marks it sets keep a node from being collected twice and are
// left for the caller to clear. The caller must give root itself a nonzero mark beforehand, or
// root would be reached through its own elements.
void QMD_REACH(int32_t root, const int32_t* adj_start_p, const int32_t* adj_p, const int32_t* deg_p,
               int32_t* marker_p, int32_t& rchsze, int32_t* rchset_p, int32_t& nhdsze,
               int32_t* nbrhd_p) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto deg = base1(deg_p);
    auto marker = base1(marker_p);
    auto rchset = base1(rchset_p);
    auto nbrhd = base1(nbrhd_p);
    nhdsze = 0;
    rchsze = 0;
    const int32_t istrt = xadj[root];
    const int32_t istop = xadj[root + 1] - 1;
    for (int32_t i = istrt; i <= istop; ++i) {
        const int32_t nabor = adjncy[i];
        // A zero ends the list early and has to be caught before it is used as a 1-based index.
        if (nabor == 0) return;
        // This also passes over nodes merged into another one (mark -1); their head stands for
        // them, with their number in its qsize.
        if (marker[nabor] != 0) continue;
        // The sign of deg tells the two kinds of node apart: QUOTIENT_MINIMUM_DEGREE sets it to -1
        // when a node is numbered.
        if (deg[nabor] >= 0) {
            ++rchsze;
            rchset[rchsze] = nabor;
            marker[nabor] = 1;
            continue;
        }
        // An eliminated neighbour: the nodes of its element (and its continuations) are reached.
        marker[nabor] = -1;
        ++nhdsze;
        nbrhd[nhdsze] = nabor;
        for_each_element_node(xadj, adjncy, nabor, [&](int32_t node) {
            if (marker[node] != 0) return;
            ++rchsze;
            rchset[rchsze] = node;
            marker[node] = 1;
        });
    }
}

// Works in two steps: it writes the reachable set over root's block and then over the blocks of
// the absorbed elements, and after that redirects the reached nodes to root. The blocks together
// must have room for the set, since the first loop ends only when the last node is placed.
void QMD_TRANSFORM(int32_t root, const int32_t* adj_start_p, int32_t* adj_p,
                   const int32_t* marker_p, int32_t rchsze, const int32_t* rchset_p,
                   const int32_t* nbrhd_p) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto marker = base1(marker_p);
    auto rchset = base1(rchset_p);
    auto nbrhd = base1(nbrhd_p);
    if (rchsze <= 0) return;
    // The reachable set goes into root's storage, each block but the last ending with a link
    // to the next one (the storage of an absorbed element).
    int32_t irch = 0;
    int32_t inhd = 0;
    int32_t node = root;
    int32_t last = 0;  // position of the last reachable node stored
    while (last == 0) {
        const int32_t jstrt = xadj[node];
        // The last place of a block is kept for the link: a block at positions 5..8 takes nodes in
        // 5..7 and its link in 8.
        const int32_t jstop = xadj[node + 1] - 2;
        for (int32_t j = jstrt; j <= jstop; ++j) {
            ++irch;
            adjncy[j] = rchset[irch];
            if (irch >= rchsze) {
                last = j;
                break;
            }
        }
        if (last != 0) break;
        const int32_t link = adjncy[jstop + 1];
        // A negative last entry is a link left by an earlier transformation, so that chain is
        // followed first; otherwise the next absorbed element is taken from nbrhd and linked in.
        if (link < 0) {
            node = -link;
        } else {
            ++inhd;
            node = nbrhd[inhd];
            adjncy[jstop + 1] = -node;
        }
    }
    // The zero marks the end of the element. There is room for it, because last is at most the
    // place before the link.
    adjncy[last + 1] = 0;
    // Root replaces one absorbed element in the list of every reached node.
    for (irch = 1; irch <= rchsze; ++irch) {
        node = rchset[irch];
        // A node merged away during QMD_UPDATE is represented by its head, so its own list needs
        // no change.
        if (marker[node] < 0) continue;
        for (int32_t j = xadj[node]; j < xadj[node + 1]; ++j) {
            if (marker[adjncy[j]] >= 0) continue;
            adjncy[j] = root;
            // One replacement is enough: other absorbed elements in the list keep mark -1, and
            // QMD_REACH skips them.
            break;
        }
    }
}

// Takes one element at a time and looks for nodes of the list (mark 1 on entry) whose neighbours
// are all marked while only that element is active. Such nodes get their degree here at once, even
// when there is just one of them, which spares QMD_UPDATE a call of QMD_REACH.
void QMD_MERGE(const int32_t* adj_start_p, const int32_t* adj_p, int32_t* deg_p, int32_t* qsize_p,
               int32_t* qlink_p, int32_t* marker_p, int32_t deg0, int32_t nhdsze,
               const int32_t* nbrhd_p, int32_t* rchset_p, int32_t* ovrlp_p) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto deg = base1(deg_p);
    auto qsize = base1(qsize_p);
    auto qlink = base1(qlink_p);
    auto marker = base1(marker_p);
    auto nbrhd = base1(nbrhd_p);
    auto rchset = base1(rchset_p);
    auto ovrlp = base1(ovrlp_p);
    if (nhdsze <= 0) return;
    // All the elements go back to 0 so that, while one of them is processed, any other counts as
    // an outside neighbour and prevents a merge.
    for (int32_t inhd = 1; inhd <= nhdsze; ++inhd) marker[nbrhd[inhd]] = 0;
    for (int32_t inhd = 1; inhd <= nhdsze; ++inhd) {
        const int32_t root = nbrhd[inhd];
        marker[root] = -1;
        int32_t rchsze = 0;
        int32_t novrlp = 0;
        int32_t deg1 = 0;
        // The element's nodes outside the list (counted in deg1) and those in it (overlap).
        for_each_element_node(xadj, adjncy, root, [&](int32_t nabor) {
            const int32_t mark = marker[nabor];
            // Nodes merged under an earlier element are skipped here, and heads already formed
            // (mark 2) match neither branch below, so neither is merged again.
            if (mark < 0) return;
            if (mark == 0) {
                ++rchsze;
                rchset[rchsze] = nabor;
                deg1 += qsize[nabor];
                marker[nabor] = 1;
            } else if (mark == 1) {
                ++novrlp;
                ovrlp[novrlp] = nabor;
                marker[nabor] = 2;
            }
        });
        // Overlap nodes with no neighbour outside the marked sets are indistinguishable: they
        // form one supernode headed by the last of them.
        int32_t head = 0;
        int32_t mrgsze = 0;
        for (int32_t iov = 1; iov <= novrlp; ++iov) {
            const int32_t node = ovrlp[iov];
            bool outside = false;
            for (int32_t j = xadj[node]; j < xadj[node + 1]; ++j) {
                if (marker[adjncy[j]] == 0) {
                    outside = true;
                    break;
                }
            }
            if (outside) {
                // Back to 1, so that the node can still merge through a later element or have its
                // degree computed by QMD_UPDATE.
                marker[node] = 1;
                continue;
            }
            mrgsze += qsize[node];
            marker[node] = -1;
            int32_t lnode = node;
            while (qlink[lnode] > 0) lnode = qlink[lnode];
            // The group built so far is hung on the end of this node's own chain, so earlier
            // merges are kept: if 4 heads the group and node 9 has the chain 9, 6, the result is
            // 9, 6, 4.
            qlink[lnode] = head;
            head = node;
        }
        if (head > 0) {
            qsize[head] = mrgsze;
            // deg0 covers the whole list, the supernode included, and deg1 the element's nodes
            // outside it; the 1 taken off is the node itself. With deg0 = 6 and deg1 = 4 the
            // degree is 9.
            deg[head] = deg0 + deg1 - 1;
            // Mark 2 tells QMD_UPDATE that this degree is final.
            marker[head] = 2;
        }
        // The element and its outside nodes return to 0, the state the next element and the later
        // reach calls start from.
        marker[nbrhd[inhd]] = 0;
        for (int32_t irch = 1; irch <= rchsze; ++irch) marker[rchset[irch]] = 0;
    }
}

// First hands the neighbouring elements to QMD_MERGE, which settles the nodes it can group, then
// finds the degree of each remaining node from its reachable set. On entry the list's nodes carry
// mark 1 and the elements just absorbed -1.
void QMD_UPDATE(const int32_t* adj_start_p, const int32_t* adj_p, int32_t nlist,
                const int32_t* list_p, int32_t* deg_p, int32_t* qsize_p, int32_t* qlink_p,
                int32_t* marker_p, int32_t* rchset_p, int32_t* nbrhd_p) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto list = base1(list_p);
    auto deg = base1(deg_p);
    auto qsize = base1(qsize_p);
    auto marker = base1(marker_p);
    auto rchset = base1(rchset_p);
    auto nbrhd = base1(nbrhd_p);
    if (nlist <= 0) return;
    // The eliminated supernodes adjacent to the list; deg0 = the list's size.
    int32_t deg0 = 0;
    int32_t nhdsze = 0;
    for (int32_t il = 1; il <= nlist; ++il) {
        const int32_t node = list[il];
        deg0 += qsize[node];
        for (int32_t j = xadj[node]; j < xadj[node + 1]; ++j) {
            const int32_t nabor = adjncy[j];
            // Elements absorbed by the current elimination already have mark -1 and are left out;
            // the new element covers their nodes.
            if (marker[nabor] != 0 || deg[nabor] >= 0) continue;
            marker[nabor] = -1;
            ++nhdsze;
            nbrhd[nhdsze] = nabor;
        }
    }
    // The overlap list uses nbrhd beyond its nhdsze entries. QMD_MERGE also returns these elements
    // to mark 0, without which QMD_REACH below could not pass through them.
    if (nhdsze > 0) {
        QMD_MERGE(adj_start_p, adj_p, deg_p, qsize_p, qlink_p, marker_p, deg0, nhdsze, nbrhd_p,
                  rchset_p, nbrhd_p + nhdsze);
    }
    for (int32_t il = 1; il <= nlist; ++il) {
        const int32_t node = list[il];
        const int32_t mark = marker[node];
        // A head has its degree already and a merged node needs none.
        if (mark > 1 || mark < 0) continue;
        marker[node] = 2;
        int32_t rchsze = 0;
        int32_t nhd = 0;
        QMD_REACH(node, adj_start_p, adj_p, deg_p, marker_p, rchsze, rchset_p, nhd, nbrhd_p);
        // Nodes of the list are all joined through the new element, so they count by deg0 alone;
        // their nonzero marks keep QMD_REACH from adding them again. With deg0 = 6 and reached
        // sizes adding up to 3, the degree is 6 + 3 - 1 = 8.
        int32_t deg1 = deg0;
        for (int32_t irch = 1; irch <= rchsze; ++irch) {
            const int32_t inode = rchset[irch];
            deg1 += qsize[inode];
            // Cleared at once, since the next node of the list may reach the same nodes.
            marker[inode] = 0;
        }
        deg[node] = deg1 - 1;
        for (int32_t inhd = 1; inhd <= nhd; ++inhd) marker[nbrhd[inhd]] = 0;
    }
}

void QUOTIENT_MINIMUM_DEGREE(int32_t n, const int32_t* adj_start_p, int32_t* adj_p, int32_t* perm_p,
                             int32_t* iperm_p, int32_t* deg_p, int32_t* marker_p, int32_t* rchset_p,
                             int32_t* nbrhd_p, int32_t* qsize_p, int32_t* qlink_p,
                             int32_t& nofsub) {
    auto xadj = base1(adj_start_p);
    auto perm = base1(perm_p);
    auto invp = base1(iperm_p);
    auto deg = base1(deg_p);
    auto marker = base1(marker_p);
    auto rchset = base1(rchset_p);
    auto qsize = base1(qsize_p);
    auto qlink = base1(qlink_p);
    nofsub = 0;
    if (n <= 0) return;
    int32_t mindeg = n;
    for (int32_t node = 1; node <= n; ++node) {
        perm[node] = node;
        invp[node] = node;
        marker[node] = 0;
        qsize[node] = 1;
        qlink[node] = 0;
        const int32_t ndeg = xadj[node + 1] - xadj[node];
        deg[node] = ndeg;
        if (ndeg < mindeg) mindeg = ndeg;
    }
    int32_t num = 0;
    int32_t search = 1;
    int32_t thresh = mindeg;
    // From here mindeg gathers the smallest degree seen above the threshold, to become the next
    // threshold when a pass fails.
    mindeg = n;
    while (num < n) {
        // Threshold search in the current order from `search` on; a pass that finds nothing
        // raises the threshold to the smallest degree it saw and starts again from the front.
        int32_t node = 0;
        int32_t found = 0;
        for (;;) {
            // Positions up to num hold numbered nodes, which must not be chosen again.
            if (num + 1 > search) search = num + 1;
            for (int32_t j = search; j <= n; ++j) {
                const int32_t v = perm[j];
                // A merged node keeps its place in perm until its head is numbered, so it is
                // passed over here.
                if (marker[v] < 0) continue;
                const int32_t ndeg = deg[v];
                if (ndeg <= thresh) {
                    node = v;
                    found = j;
                    break;
                }
                if (ndeg < mindeg) mindeg = ndeg;
            }
            if (found != 0) break;
            search = 1;
            thresh = mindeg;
            mindeg = n;
        }
        search = found;
        // The sum is formed in 64 bits and then capped, so it cannot overflow int32_t. It has to
        // come before the numbering loop, which overwrites deg[node].
        nofsub = static_cast<int32_t>(
            std::min<int64_t>(int64_t{nofsub} + deg[node], tornix_position_limit));
        marker[node] = 1;
        int32_t rchsze = 0;
        int32_t nhdsze = 0;
        QMD_REACH(node, adj_start_p, adj_p, deg_p, marker_p, rchsze, rchset_p, nhdsze, nbrhd_p);
        // Number node and the nodes merged with it, swapping them into the next positions.
        for (int32_t nxnode = node; nxnode > 0; nxnode = qlink[nxnode]) {
            ++num;
            const int32_t np = invp[nxnode];
            const int32_t ip = perm[num];
            // Swapping keeps perm and invp inverse to each other: if num becomes 4 and nxnode
            // stands at 7, the node that was at 4 moves to 7.
            perm[np] = ip;
            invp[ip] = np;
            perm[num] = nxnode;
            invp[nxnode] = num;
            // A negative degree turns the node into an element for QMD_UPDATE and later reach
            // calls.
            deg[nxnode] = -1;
        }
        if (rchsze <= 0) continue;
        // The workspaces start after the used parts of rchset and nbrhd, because both are needed
        // again below.
        QMD_UPDATE(adj_start_p, adj_p, rchsze, rchset_p, deg_p, qsize_p, qlink_p, marker_p,
                   rchset_p + rchsze, nbrhd_p + nhdsze);
        // The new element must be free to be passed through by later reach calls, while the
        // absorbed ones keep -1, by which QMD_TRANSFORM finds them.
        marker[node] = 0;
        for (int32_t irch = 1; irch <= rchsze; ++irch) {
            const int32_t inode = rchset[irch];
            if (marker[inode] < 0) continue;
            marker[inode] = 0;
            const int32_t ndeg = deg[inode];
            if (ndeg < mindeg) mindeg = ndeg;
            if (ndeg > thresh) continue;
            // The old threshold becomes the fallback and the search jumps to this node: with
            // thresh = 4 and a node of degree 2 at position 9, mindeg is 4, thresh 2 and search 9.
            mindeg = thresh;
            thresh = ndeg;
            search = invp[inode];
        }
        // With no element absorbed, node's own list already serves as the element, and its
        // neighbours already name it.
        if (nhdsze > 0) {
            QMD_TRANSFORM(node, adj_start_p, adj_p, marker_p, rchsze, rchset_p, nbrhd_p);
        }
    }
}

}  // namespace quarnel
