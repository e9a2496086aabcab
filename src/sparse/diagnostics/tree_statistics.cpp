// Elimination-tree statistics: child tables, depth-first levels by an explicit stack that keeps
// the pre-order of a recursive walk, and the level report.
#include "sparse/diagnostics/tree_statistics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

// Turns a parent array, in which a value of 0 or less marks a root, into child tables, node levels
// and a printed report. Children are counted, the counts become 1-based start pointers, and the
// pointers place each child in its list; each step needs the result of the one before. The level
// walk runs these three steps itself and then goes depth first from every root, and the report
// reads its levels.
int32_t kelpo_count_children(int32_t n, const Vec<int32_t>& parent, Vec<int32_t>& nchild,
                             int32_t* roots) {
    int32_t r = 0;
    for (int32_t v = 1; v <= n; ++v) nchild(v) = 0;
    for (int32_t v = 1; v <= n; ++v) {
        if (parent(v) > 0) {
            ++nchild(parent(v));
        } else {
            ++r;
        }
    }
    if (roots) *roots = r;
    return r;
}

// Running sum into n + 1 pointers: counts 2, 0, 1 give 1, 3, 3, 4, so the children of v occupy
// ptr(v) to ptr(v + 1) - 1, an empty range for a leaf.
void kelpo_counts_to_pointers(int32_t n, int32_t, const Vec<int32_t>& count, Vec<int32_t>& ptr) {
    ptr(1) = 1;
    for (int32_t v = 1; v <= n; ++v) ptr(v + 1) = ptr(v) + count(v);
}

// pos holds how many children each parent has received, which leaves ptr unchanged. Visiting v in
// rising order makes every list ascending.
void kelpo_children_lists(int32_t n, const Vec<int32_t>& parent, const Vec<int32_t>& ptr,
                          Vec<int32_t>& children) {
    std::vector<int32_t> pos(static_cast<std::size_t>(std::max(n, 0)) + 1, 0);
    for (int32_t v = 1; v <= n; ++v) {
        const int32_t p = parent(v);
        if (p > 0) children(ptr(p) + pos[static_cast<std::size_t>(p)]++) = v;
    }
}

void kelpo_tree_levels(int32_t n, const Vec<int32_t>& parent, Vec<int32_t>& nchild,
                       Vec<int32_t>& ptr, Vec<int32_t>& children, Vec<int32_t>& level,
                       int32_t& roots, int32_t& deepest, std::optional<int32_t> listing) {
    for (int32_t v = 1; v <= n; ++v) {
        nchild(v) = 0;
        children(v) = 0;
        // -1 means not reached; nodes on a parent cycle keep it, since no root leads to them.
        level(v) = -1;
    }
    for (int32_t v = 1; v <= n + 1; ++v) ptr(v) = 0;
    roots = 0;
    deepest = 0;
    kelpo_count_children(n, parent, nchild);
    kelpo_counts_to_pointers(n, 0, nchild, ptr);
    kelpo_children_lists(n, parent, ptr, children);
    // The listing also selects the level rule below: a chain of three nodes gets levels 0, 1, 2
    // without it and 0, 0, 0 with it.
    const bool verbose = listing && *listing == 1;

    // One frame per node under way: its level and the next of its children to visit.
    struct frame {
        int32_t v, L, next;
    };
    std::vector<frame> stack;
    auto enter = [&](int32_t v, int32_t L) {
        if (v <= 0 || level(v) >= 0) return;
        deepest = std::max(deepest, L);
        level(v) = L;
        stack.push_back({v, L, ptr(v)});
    };
    for (int32_t r = 1; r <= n; ++r) {
        if (parent(r) > 0) continue;
        ++roots;
        if (verbose) console_line("dfs group");
        enter(r, 0);
        while (!stack.empty()) {
            frame& f = stack.back();
            if (f.next >= ptr(f.v + 1)) {
                stack.pop_back();
                continue;
            }
            // v and L are copied, and next is advanced, before enter is called, because its
            // push_back may move the stack and leave f dangling.
            const int32_t v = f.v;
            const int32_t L = f.L;
            const int32_t c = children(f.next++);
            if (verbose) {
                if (nchild(v) == 1) console_line("one child:" + fmt_I(v, 8) + fmt_I(c, 8));
                console_line(fmt_I(v, 6) + fmt_I(c, 6) + fmt_I(nchild(v), 8) +
                             fmt_I(ptr(v + 1), 6) + fmt_I(ptr(v), 6));
                // A chain of only children stays on its parent's level.
                enter(c, nchild(v) >= 2 ? L + 1 : L);
            } else {
                enter(c, L + 1);
            }
        }
    }
}

void kelpo_tree_statistics(int32_t n, const Vec<int32_t>& parent) {
    const int32_t m = std::max(n, 0);
    Vec<int32_t> nchild(m + 1), ptr(m + 1), children(m), level(m);
    int32_t roots = 0;
    int32_t deepest = 0;
    kelpo_tree_levels(n, parent, nchild, ptr, children, level, roots, deepest);
    console_line("Tree Statistics:");
    console_line(" Levels:");
    std::vector<int64_t> per_level(static_cast<std::size_t>(deepest) + 1, 0);
    for (int32_t v = 1; v <= n; ++v)
        if (level(v) >= 0) ++per_level[static_cast<std::size_t>(level(v))];
    // Counts only nodes that have a level, so the total line shows n beside a smaller sum when
    // some were not reached.
    int64_t sum = 0;
    for (int32_t L = 0; L <= deepest; ++L) {
        const int64_t count = per_level[static_cast<std::size_t>(L)];
        console_line("  level " + fmt_I(L, 5) + " :" + fmt_I(count, 10));
        sum += count;
    }
    console_line("  Total:" + fmt_I(n, 10) + fmt_I(sum, 10));
    for (int32_t v = 1; v <= n; ++v) {
        if (level(v) != deepest) continue;
        console_line(" Example node=" + fmt_I(v, 10));
        std::string path;
        // Ends at a root, because a node with a level was reached from one.
        for (int32_t u = v; u > 0; u = parent(u)) path += fmt_I(u, 6);
        console_line(path);
        break;
    }
    for (int32_t v = 1; v <= n; ++v) write_line(120, list_text(nchild(v)));
}

}  // namespace quarnel
