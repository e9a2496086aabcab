// The linked-list sparse matrix: initialisation and clearing of its row chains.
#include "sparse/sparse_ll.h"

#include "base/listout.h"

namespace quarnel {

void INIT_SPARSE_LL(sparse_ll& m, int32_t n) {
    if (m.rows_allocated) {
        if (n != m.n) stop_with("reset in sparse_ll not yet implemented");
        for (list_node& head : m.rows) {
            for (list_node* p = &head; p; p = p->link.get()) p->value = 0.0f;
        }
    } else {
        m.rows.clear();
        m.rows.resize(n > 0 ? static_cast<size_t>(n) : 0);
        m.rows_allocated = true;
    }
    m.n = n;
}

void NULLIFY_SPARSE_LL(sparse_ll& m) {
    m.n = 0;
    m.rows.clear();
    m.rows_allocated = false;
}

}  // namespace quarnel
