// Field splitting: widths, delimiters, blank lines and arrays shorter than the line.
#include "genotypes/text/field_split.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// Runs the splitter over a table of lines, then measures field widths twice into one reused array.
// Expected fields show the padding and cutting to the given width.
TEST(QcSplitFields, Table) {
    struct Case {
        std::string line;
        int32_t size;
        std::size_t width;
        std::optional<char> delimiter;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"  a  bb c ", 3, 4, std::nullopt, {"a   ", "bb  ", "c   "}},
        {"  a  bb c ", 2, 4, std::nullopt, {"a   ", "bb  "}},
        {"a,,b", 3, 2, ',', {"a ", "b "}},
        {"abcdefghijkl x", 2, 10, std::nullopt, {"abcdefghij", "x         "}},
        {"   ", 3, 2, std::nullopt, {}},
        {"a\tb c", 3, 3, std::nullopt, {"a\tb", "c  "}},  // a tab is no separator
    };
    for (const Case& c : cases) {
        Vec<std::string> fields(c.size, "?");
        int32_t count = -1;
        qc_split_fields(c.line, count, fields, c.width, c.delimiter);
        // Fatal, because the loop below indexes the expected fields up to count.
        ASSERT_EQ(count, static_cast<int32_t>(c.want.size())) << c.line;
        for (int32_t k = 1; k <= count; ++k) EXPECT_EQ(fields(k), c.want[k - 1]) << c.line;
    }
    // The first line has widths 2, 1, 4 and 2. The second has one field, so widths(2) must drop
    // from 1 to 0 instead of keeping its old value.
    Vec<int32_t> widths(4, 9);
    int32_t count = 0;
    qc_field_widths(" ab  c defg hi", count, widths);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(widths(3), 4);
    qc_field_widths("x", count, widths);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(widths(1), 1);
    EXPECT_EQ(widths(2), 0);
}

}  // namespace
}  // namespace quarnel
