// Trees as Graphviz DOT files: any tree given by its parent array, and the solver's supernodal
// elimination tree.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Writes "digraph tree {", "  graph [rankdir = BT]", one line "(I10,'->',I10,';')" per node
// with a positive parent (nodes ascending), and "}" to `file_name` (replaced). Quietly writes
// nothing when no unit from 10 to 1000 is free or the file cannot be opened.
// cost: O(n).
void write_tree_graphviz(std::string_view file_name, int32_t n, const Vec<int32_t>& parent);
// The same for the solver's supernodal tree, once the symbolic factorization has run; before
// that (or before any use of the solver) nothing is written.
void write_snode_tree_graphviz(std::string_view file_name);

}  // namespace quarnel
