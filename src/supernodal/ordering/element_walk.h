// The walk along an element's node list in the in-place quotient graph of the minimum-degree
// orderings, where a list runs on through the storage of the elements it absorbed.
#pragma once

#include <cstdint>

namespace quarnel::tornix_detail {

// Calls visit(node) for every node of the list that starts in e's storage, in order: a negative
// entry -f continues the list in f's storage, a 0 ends it early. Each entry is read when its
// turn comes, so visit may rewrite entries already passed.
template <class XAdj, class Adj, class Visit>
inline void for_each_element_node(XAdj xadj, Adj adjncy, int32_t e, Visit&& visit) {
    int32_t link = e;
    bool more = true;
    while (more) {
        more = false;
        const int32_t jstrt = xadj[link];
        const int32_t jstop = xadj[link + 1] - 1;
        for (int32_t j = jstrt; j <= jstop; ++j) {
            const int32_t node = adjncy[j];
            if (node < 0) {
                link = -node;
                more = true;
                break;
            }
            if (node == 0) break;
            visit(node);
        }
    }
}

}  // namespace quarnel::tornix_detail
