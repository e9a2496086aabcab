// Elimination-tree statistics: child tables, levels in both walks, and the report with the
// child counts on unit 120.
#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "base/units.h"
#include "sparse/diagnostics/tree_statistics.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::scratch_folder;

// Results of one run. The children of v stand in children(ptr(v)) to children(ptr(v+1) - 1), and
// the -1 starting values reveal a count that was never set.
struct levels {
    Vec<int32_t> nchild, ptr, children, level;
    int32_t roots = -1, deepest = -1;
    std::string printed;
};

// The parent array is numbered from one, with 0 marking a root. Passing a listing value selects
// the printing walk, which also assigns levels differently for only children.
levels run_levels(const Vec<int32_t>& parent, std::optional<int32_t> listing = std::nullopt) {
    const auto n = static_cast<int32_t>(parent.size());
    levels r;
    r.nchild.resize(n);
    r.ptr.resize(n + 1);
    r.children.resize(n);
    r.level.resize(n);
    console_capture cap;
    kelpo_tree_levels(n, parent, r.nchild, r.ptr, r.children, r.level, r.roots, r.deepest, listing);
    r.printed = cap.text();
    return r;
}

// Runs the report with unit 120 on a scratch file; returns the console text and the file.
std::pair<std::string, std::string> run_report(const Vec<int32_t>& parent) {
    const std::string file = scratch_folder("tree") + "/children.txt";
    // The unit must be open before the report writes to it, and it is closed before read_file so
    // that the complete output is read back.
    open_unit(120, file);
    console_capture cap;
    kelpo_tree_statistics(static_cast<int32_t>(parent.size()), parent);
    const std::string text = cap.text();
    close_unit(120);
    return {text, read_file(file)};
}

TEST(TreeStatistics, ChainLevelsAndListing) {
    // Node 1 hangs below 2 and 2 below the root 3, so the distances from the root are 2, 1, 0.
    const Vec<int32_t> chain = {2, 3, 0};
    const levels plain = run_levels(chain);
    EXPECT_EQ(plain.level.raw(), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(plain.roots, 1);
    EXPECT_EQ(plain.deepest, 2);
    EXPECT_EQ(plain.printed, "");
    // The listing keeps a chain of only children on one level.
    const levels listed = run_levels(chain, 1);
    EXPECT_EQ(listed.level.raw(), (std::vector<int32_t>{0, 0, 0}));
    // The walk goes down from the root, so node 3 comes before node 2. Each detail line begins
    // with the node, one child and the node's child count.
    EXPECT_EQ(listed.printed,
              "dfs group\n"
              "one child:       3       2\n"
              "     3     2       1     3     2\n"
              "one child:       2       1\n"
              "     2     1       1     2     1\n");
    // The example path climbs from a deepest node to its root, here 1, 2, 3. The file holds one
    // child count per node in node order.
    const auto [text, counts] = run_report(chain);
    EXPECT_EQ(text,
              "Tree Statistics:\n"
              " Levels:\n"
              "  level     0 :         1\n"
              "  level     1 :         1\n"
              "  level     2 :         1\n"
              "  Total:         3         3\n"
              " Example node=         1\n"
              "     1     2     3\n");
    EXPECT_EQ(counts, "           0\n           1\n           1\n");
}

TEST(TreeStatistics, ForestAndBranching) {
    const levels forest = run_levels(Vec<int32_t>{0, 1, 0});
    EXPECT_EQ(forest.roots, 2);
    EXPECT_EQ(forest.deepest, 1);
    // Only node 1 has a child, so it owns position 1 and the equal pointers after it denote empty
    // lists.
    EXPECT_EQ(forest.ptr.raw(), (std::vector<int32_t>{1, 2, 2, 2}));
    EXPECT_EQ(forest.children(1), 2);
    const auto [text, counts] = run_report(Vec<int32_t>{0, 1, 0});
    EXPECT_NE(text.find("  level     0 :         2\n  level     1 :         1\n"
                        "  Total:         3         3\n Example node=         2\n"
                        "     2     1\n"),
              std::string::npos);
    // Three children: three listing lines, none "one child:", children one level deeper.
    const levels star = run_levels(Vec<int32_t>{4, 4, 4, 0}, 1);
    EXPECT_EQ(star.level.raw(), (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(star.printed.find("one child:"), std::string::npos);
    EXPECT_EQ(star.printed,
              "dfs group\n"
              "     4     1       3     4     1\n"
              "     4     2       3     4     1\n"
              "     4     3       3     4     1\n");
    // The root is nobody's child, so only three of the four positions are used and the last is 0.
    EXPECT_EQ(star.children.raw(), (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST(TreeStatistics, EmptyAndRootlessForests) {
    auto [text, counts] = run_report(Vec<int32_t>{});
    EXPECT_EQ(text,
              "Tree Statistics:\n Levels:\n  level     0 :         0\n"
              "  Total:         0         0\n");
    EXPECT_EQ(counts, "");
    // A cycle: no root, every level -1, no example node.
    std::tie(text, counts) = run_report(Vec<int32_t>{2, 1});
    // The first total counts the nodes and the second those placed on a level; nothing in the
    // cycle is reached from a root, hence 2 and 0.
    EXPECT_EQ(text,
              "Tree Statistics:\n Levels:\n  level     0 :         0\n"
              "  Total:         2         0\n");
    // A chain as deep as the tree is walked without recursion.
    const int32_t n = 200000;
    // Each node's parent is the next one, giving a depth of 199999. The plain walk is needed here,
    // as the listing walk would keep these only children on level 0.
    Vec<int32_t> deep(n);
    for (int32_t v = 1; v < n; ++v) deep(v) = v + 1;
    deep(n) = 0;
    EXPECT_EQ(run_levels(deep).deepest, n - 1);
}

}  // namespace
}  // namespace quarnel
