// The linked-list sparse matrix `sparse_ll`: one chain of nodes per row, reached from a head
// node; its initialisation and clearing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quarnel {

struct list_node {
    int32_t column = 0;               // column of the element, 0 in a head node
    float value = 0.0f;               // the element's value
    std::unique_ptr<list_node> link;  // next node of the same row, none at the end of the chain

    list_node() = default;
    list_node(list_node&&) = default;
    list_node& operator=(list_node&&) = default;
    // Chains are released node by node, so a long chain cannot exhaust the stack.
    ~list_node() {
        while (link) link = std::move(link->link);
    }
};

struct sparse_ll {
    int32_t n = 0;                // order
    std::vector<list_node> rows;  // (1:n) head node of each row's chain (rows[i-1])
    bool rows_allocated = false;  // the head nodes exist (also with n = 0)
};

// New record: n head nodes (column 0, value 0, no link). Same order: every node's value
// becomes 0. Another order stops with "reset in sparse_ll not yet implemented".
void INIT_SPARSE_LL(sparse_ll& m, int32_t n);
void NULLIFY_SPARSE_LL(sparse_ll& m);

}  // namespace quarnel
