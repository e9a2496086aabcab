// Sparsity pictures: the cell map, the XBM bitmap (checked against a file that Pillow reads as the
// pattern, tests/tools/sparsity_picture_reference.py) and the density and group pictures.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.h"
#include "diagnostics_fixtures.h"
#include "sparse/diagnostics/sparsity_pictures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_ija;
using testing::read_file;
using testing::scratch_folder;

using rows_t = std::vector<std::vector<std::pair<int32_t, double>>>;

// Runs a writer on unit 31 connected to a scratch file and returns what it wrote.
std::string written(const std::function<void(int32_t)>& writer) {
    const std::string file = scratch_folder("pictures") + "/picture.txt";
    open_unit(31, file, {file_status::replace});
    writer(31);
    close_unit(31);
    return read_file(file);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

rows_t diagonal(int32_t n) {
    rows_t rows(static_cast<std::size_t>(n));
    for (int32_t i = 1; i <= n; ++i) rows[static_cast<std::size_t>(i - 1)] = {{i, 1.0}};
    return rows;
}

// The pattern of the committed fixture: diagonal, (i, i+3) for even i, (1, 20).
testing::ija_arrays fixture20() {
    rows_t rows(20);
    for (int32_t i = 1; i <= 20; ++i) {
        auto& r = rows[static_cast<std::size_t>(i - 1)];
        r.push_back({i, 1.0});
        if (i % 2 == 0 && i + 3 <= 20) r.push_back({i + 3, 1.0});
    }
    rows[0].push_back({20, 1.0});
    return make_ija(rows);
}

TEST(SparsityPictures, PackedCellIndex) {
    EXPECT_EQ(packed_cell_index(1, 1, 4), 1);
    EXPECT_EQ(packed_cell_index(1, 4, 4), 4);
    EXPECT_EQ(packed_cell_index(2, 2, 4), 5);
    EXPECT_EQ(packed_cell_index(4, 2, 4), 7);
    EXPECT_EQ(packed_cell_index(4, 4, 4), 10);
    EXPECT_EQ(packed_cell_index(0, 2, 4), 0);
    EXPECT_EQ(packed_cell_index(5, 2, 4), 0);
    // 64-bit: the last cell of a side of 100000.
    EXPECT_EQ(packed_cell_index(100000, 100000, 100000), int64_t{100000} * 100001 / 2);
}

TEST(SparsityPictures, BitmapOfADiagonal) {
    const auto m = make_ija(diagonal(3));
    EXPECT_EQ(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 5, 3, m.ia, m.ja); }),
              "#define sparse_width          3\n"
              "#define sparse_height         3\n"
              "static unsigned sparse_bits[] = {\n"
              "0x01,\n0x02,\n0x04\n"
              "};\n");
}

TEST(SparsityPictures, BitmapMatchesTheFixturePillowRead) {
    const auto m = fixture20();
    const std::string text =
        written([&](int32_t u) { kelpo_write_pattern_xbm_ia8(u, 40, 20, m.ia8, m.ja); });
    EXPECT_EQ(text, read_file(std::string(QUARNEL_TEST_DATA) + "/diagnostics/pattern20.xbm"));
    // Both triangles stored, or the identity permutation: the same file.
    rows_t both(20);
    for (int32_t i = 1; i <= 20; ++i)
        for (int32_t k = m.ia(i); k < m.ia(i + 1); ++k) {
            both[static_cast<std::size_t>(i - 1)].push_back({m.ja(k), 1.0});
            if (m.ja(k) != i) both[static_cast<std::size_t>(m.ja(k) - 1)].push_back({i, 1.0});
        }
    const auto b = make_ija(both);
    EXPECT_EQ(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 40, 20, b.ia, b.ja); }), text);
    Vec<int32_t> id(20);
    for (int32_t i = 1; i <= 20; ++i) id(i) = i;
    EXPECT_EQ(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 40, 20, m.ia, m.ja, &id); }),
              text);
}

TEST(SparsityPictures, BitmapScalingAndLineBreaks) {
    // neq = 10, size = 4: d = 3; rows 1-3, 4-6, 7-9 and 10 go to picture rows 1..4.
    const auto ten = make_ija(diagonal(10));
    auto l =
        lines_of(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 4, 10, ten.ia, ten.ja); }));
    EXPECT_EQ(std::vector<std::string>(l.begin() + 3, l.end()),
              (std::vector<std::string>{"0x01,", "0x02,", "0x04,", "0x08", "};"}));
    // A permutation moves entry (1, 2) to (10, 1): picture cell (4, 1).
    const auto one = make_ija(rows_t{{{2, 1.0}}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    Vec<int32_t> perm = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    l = lines_of(
        written([&](int32_t u) { kelpo_write_pattern_xbm(u, 4, 10, one.ia, one.ja, &perm); }));
    EXPECT_EQ(l[3], "0x08,");
    EXPECT_EQ(l[6], "0x01");
    // m = 9: two values per row, a comma after every value but the very last.
    const auto nine = make_ija(diagonal(9));
    l = lines_of(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 9, 9, nine.ia, nine.ja); }));
    EXPECT_EQ(l[3], "0x01,0x00,");
    EXPECT_EQ(l[11], "0x00,0x01");
    // m = 85: 11 values, all on one line, then an empty line.
    const auto big = make_ija(diagonal(85));
    l = lines_of(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 100, 85, big.ia, big.ja); }));
    EXPECT_EQ(l[3], "0x01,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,");
    EXPECT_EQ(l[4], "");
    EXPECT_EQ(l.size(), 3u + 2 * 85 + 1);
    // neq = 1000, size = 300: d = 4, picture rows 251..300 stay empty.
    const auto k = make_ija(diagonal(1000));
    l = lines_of(written([&](int32_t u) { kelpo_write_pattern_xbm(u, 300, 1000, k.ia, k.ja); }));
    // 38 values per row: lines of 11, 10, 10 and 7; value 32 of row 250 holds column 250.
    EXPECT_EQ(l[3 + 249 * 4 + 3], "0x02,0x00,0x00,0x00,0x00,0x00,0x00,");
    EXPECT_EQ(l[3 + 250 * 4 + 3], "0x00,0x00,0x00,0x00,0x00,0x00,0x00,");
}

std::vector<std::string> picture_rows(const std::string& text) {
    const auto l = lines_of(text);
    return std::vector<std::string>(l.begin() + 15, l.end() - 1);
}

TEST(SparsityPictures, DensityPicture) {
    // neq = 100, size = 10: 27 entries in diagonal cell (1, 1) (capacity 55) give "4", a full
    // off-diagonal cell (1, 2) gives "*", 10 diagonal entries of cell (K, K) give "1".
    rows_t rows(100);
    for (int32_t i = 1; i <= 100; ++i) rows[static_cast<std::size_t>(i - 1)].push_back({i, 1.0});
    for (int32_t i = 1; i <= 2; ++i)
        for (int32_t j = i + 1; j <= 10; ++j)
            rows[static_cast<std::size_t>(i - 1)].push_back({j, 1.0});
    for (int32_t i = 1; i <= 10; ++i)
        for (int32_t j = 11; j <= 20; ++j)
            rows[static_cast<std::size_t>(i - 1)].push_back({j, 1.0});
    const auto m = make_ija(rows);
    const std::string text =
        written([&](int32_t u) { kelpo_write_density_xpm(u, 10, 100, m.ia, m.ja, nullptr, 2); });
    const auto l = lines_of(text);
    EXPECT_EQ(l[0], "static char sparse_density[] = {");
    EXPECT_EQ(l[1], "\"        10        10        13         1\",");
    EXPECT_EQ(l[2], "\"  c #ffffff\",");
    EXPECT_EQ(l[4], "\"0 c #eeeeee\",");
    EXPECT_EQ(l[14], "\"* c #000000\",");
    EXPECT_EQ(l.back(), "};");
    const auto p = picture_rows(text);
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p[0], "\"4*--------\",");
    EXPECT_EQ(p[1], "\"*1--------\",");
    EXPECT_EQ(p[9], "\"---------1\",");
    // lower_only blanks the cells right of the diagonal; the 8-byte twin writes the same.
    const auto lower = picture_rows(written([&](int32_t u) {
        kelpo_write_density_xpm_ia8(u, 10, 100, m.ia8, m.ja, nullptr, 2, true);
    }));
    EXPECT_EQ(lower[0], "\"4         \",");
    EXPECT_EQ(lower[1], "\"*1        \",");
    // neq <= size: the exact pattern, "*" for each stored entry.
    const auto d = make_ija(rows_t{{{1, 1.0}, {3, 1.0}}, {}, {{3, 1.0}}});
    EXPECT_EQ(
        picture_rows(written([&](int32_t u) { kelpo_write_density_xpm(u, 5, 3, d.ia, d.ja); })),
        (std::vector<std::string>{"\"*-*\",", "\"---\",", "\"*-*\","}));
    // size 0: nothing at all.
    EXPECT_EQ(written([&](int32_t u) { kelpo_write_density_xpm(u, 0, 3, d.ia, d.ja); }), "");
}

TEST(SparsityPictures, GroupPictureAndPalettes) {
    // One cell (neq = 2, size = 1) holding groups 2, 3, 3, 2: a tie shows the smaller, "2".
    const auto m = make_ija(rows_t{{{1, 1.0}, {2, 1.0}, {2, 1.0}}, {{2, 1.0}}});
    auto p = picture_rows(written([&](int32_t u) {
        kelpo_write_group_xpm(u, 1, 2, m.ia, m.ja, 12, Vec<int32_t>{2, 3, 3, 2});
    }));
    EXPECT_EQ(p, (std::vector<std::string>{"\"2\","}));
    p = picture_rows(written([&](int32_t u) {
        kelpo_write_group_xpm_ia8(u, 1, 2, m.ia8, m.ja, 12, Vec<int32_t>{12, 12, 3, 2});
    }));
    EXPECT_EQ(p, (std::vector<std::string>{"\"*\","}));
    // Absent scheme and scheme 4: the group palette; scheme 0: the plain one in both pictures.
    auto colour_of_dash = [&](std::optional<int32_t> scheme, bool group) {
        const std::string text = written([&](int32_t u) {
            if (group) {
                kelpo_write_group_xpm(u, 2, 2, m.ia, m.ja, 3, Vec<int32_t>{1, 1, 1, 1}, nullptr,
                                      scheme);
            } else {
                kelpo_write_density_xpm(u, 2, 2, m.ia, m.ja, nullptr, scheme);
            }
        });
        return lines_of(text)[3];
    };
    EXPECT_EQ(colour_of_dash(std::nullopt, true), "\"- c #000000\",");
    EXPECT_EQ(colour_of_dash(4, true), "\"- c #000000\",");
    EXPECT_EQ(colour_of_dash(0, true), "\"- c #ffffff\",");
    EXPECT_EQ(colour_of_dash(4, false), "\"- c #ffffff\",");
    EXPECT_EQ(
        written([&](int32_t u) { kelpo_write_group_xpm(u, 2, 2, m.ia, m.ja, 0, Vec<int32_t>{}); }),
        "");
    const auto header = lines_of(written([&](int32_t u) {
        kelpo_write_group_xpm(u, 2, 2, m.ia, m.ja, 3, Vec<int32_t>{1, 1, 1, 1}, nullptr, 3);
    }));
    EXPECT_EQ(header[0], "static char sparse_group[] = {");
    EXPECT_EQ(header[9], "\"5 c #187fc4\",");
}

}  // namespace
}  // namespace quarnel
