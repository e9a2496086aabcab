// Tree pictures in the DOT language: layout of the lines, roots, and the solver's tree. The
// expected files were checked once with Graphviz "dot -Tsvg", which accepts them.
#include <gtest/gtest.h>

#include <filesystem>

#include "supernodal/diagnostics/tree_graphviz.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

const char* header = "digraph tree {\n  graph [rankdir = BT]\n";

Vec<int32_t> parents(std::initializer_list<int32_t> p) {
    Vec<int32_t> v(static_cast<int64_t>(p.size()));
    int64_t k = 0;
    for (int32_t x : p) v(++k) = x;
    return v;
}

TEST(TreeGraphviz, ParentArray) {
    const testing::scoped_directory here(testing::scratch_folder("tree_graphviz"));
    write_tree_graphviz("tree.dot   ", 3, parents({3, 3, 0}));
    EXPECT_EQ(testing::read_file("tree.dot"), std::string(header) +
                                                  "         1->         3;\n"
                                                  "         2->         3;\n}\n");
    // Roots only (0 or negative) and n = 0 give the frame alone; the file is replaced.
    write_tree_graphviz("tree.dot", 2, parents({0, -4}));
    EXPECT_EQ(testing::read_file("tree.dot"), std::string(header) + "}\n");
    write_tree_graphviz("tree.dot", 0, Vec<int32_t>());
    EXPECT_EQ(testing::read_file("tree.dot"), std::string(header) + "}\n");
}

TEST(TreeGraphviz, SolverTreeOnlyAfterTheSymbolicStep) {
    const testing::scoped_directory here(testing::scratch_folder("tree_graphviz_solver"));
    reset_kelpo_module();
    write_snode_tree_graphviz("snodes.dot");
    EXPECT_FALSE(std::filesystem::exists("snodes.dot"));
    testing::install_two_supernode_factor(STAT_ORD);
    write_snode_tree_graphviz("snodes.dot");
    EXPECT_FALSE(std::filesystem::exists("snodes.dot"));
    testing::install_two_supernode_factor(STAT_SYMFAC);
    write_snode_tree_graphviz("snodes.dot");
    EXPECT_EQ(testing::read_file("snodes.dot"),
              std::string(header) + "         1->         2;\n}\n");
}

}  // namespace
}  // namespace quarnel
