// Reading marker maps in both layouts: columns found by title, every stop message, ranking by
// chromosome, position and name, and the check that map indices name each marker once.
#include "genomic/quality/marker_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One map text and the result of reading it. A case with a stop_text describes a failed read: the
// whole captured output must equal it, and the table fields stay empty because the loops move on
// before looking at them. Otherwise col1, chr and pos are parallel, one entry per file line in
// file order.
struct map_case {
    std::string name;
    std::string file;
    int32_t n_markers;
    std::string stop_text;                               // empty: the read succeeds
    std::vector<int32_t> col1 = {}, chr = {}, pos = {};  // expected table (ranked when on)
    std::vector<std::string> names = {};
};

// Builds a fresh state around the text and runs one of the two readers under capture:
// read_map_file for the layout with titles, read_chrinfo for the one without. The file goes into
// the current folder, so the callers open a scoped_directory first. The stop result comes back
// through r, and the state is returned even when the reader stopped.
std::unique_ptr<genomic_module_state> read_map(const std::string& text, int32_t n, bool header,
                                               testing::stop_result& r, bool names = false,
                                               bool sort = false) {
    testing::write_file("map.txt", text);
    auto g = std::make_unique<genomic_module_state>();
    g->opt.map_file = genomic_options::fixed("map.txt");
    g->opt.map_snp_names = names;
    g->opt.sort_chrinfo = sort;
    g->data.n_markers = n;
    genomic_module_state& s = *g;
    r = testing::run_captured([&] { header ? read_map_file(s) : read_chrinfo(s); });
    return g;
}

// Returns void because ASSERT_EQ can leave only such a function. A wrong row count ends this
// helper before the loop could index past either table, but the calling test goes on to its next
// case.
void expect_table(const marker_map& m, const map_case& c) {
    ASSERT_EQ(m.rows(), static_cast<int64_t>(c.col1.size())) << c.name;
    for (size_t i = 0; i < c.col1.size(); ++i) {
        // Map rows and columns count from 1 and the expected vectors from 0, so col1[0] is
        // compared with row 1.
        const int64_t r = static_cast<int64_t>(i) + 1;
        EXPECT_EQ(m.snp_map(r, 1), c.col1[i]) << c.name << " row " << r;
        EXPECT_EQ(m.snp_map(r, 2), c.chr[i]) << c.name << " row " << r;
        EXPECT_EQ(m.snp_map(r, 3), c.pos[i]) << c.name << " row " << r;
        // An empty names list means that names are not compared. The trim drops the padding of the
        // stored name, so the expected names are written bare.
        if (!c.names.empty()) {
            EXPECT_EQ(std::string(trim(m.snp_names(r))), c.names[i]) << c.name;
        }
    }
}

TEST(MarkerMap, HeaderLayoutCases) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    // Ranking changes column 1 and leaves the rows in file order. For a 2 10, b 1 30, c 1 20,
    // marker c comes first on chromosome 1 at 20, then b at 30, then a, so column 1 reads 3, 2, 1
    // down the file. When chromosome and position are equal, as for B and A at 4 7, the lower name
    // A gets rank 1 although it stands second.
    const std::vector<map_case> cases = {
        {"titles in any case",
         "snp_id Chr BPPos\na 1 10\nb 1 20\n",
         2,
         "",
         {1, 2},
         {1, 1},
         {10, 20},
         {"a", "b"}},
        {"right-most title wins",
         "NAME CHR POS SNP_ID\nx 1 5 a\ny 1 6 b\n",
         2,
         "",
         {1, 2},
         {1, 1},
         {5, 6},
         {"a", "b"}},
        {"ranked by chromosome then position",
         "SNPID CHROMOSOME LOCATION\na 2 10\nb 1 30\nc 1 20\n",
         3,
         "",
         {3, 2, 1},
         {2, 1, 1},
         {10, 30, 20},
         {"a", "b", "c"}},
        {"equal place: name decides",
         "SNP_ID CHR POSITION\nB 4 7\nA 4 7\n",
         2,
         "",
         {2, 1},
         {4, 4},
         {7, 7},
         {"B", "A"}},
        {"comments and extra columns",
         "# map\nx SNP_ID CHR POS  # t\n1 a 3 9 # c\n# skip\n2 b 3 8\n",
         2,
         "",
         {2, 1},
         {3, 3},
         {9, 8},
         {"a", "b"}},
        {"no name column", "CHR POS\n1 10\n", 1, "SNP_ID, CHR or POS  column not found\n"},
        {"empty file", "", 1, "SNP_ID, CHR or POS  column not found\n"},
        {"chromosome X", "SNP_ID CHR POS\na X 10\n", 1, " CHR Number equal 0, and should be > 0\n"},
        {"real position", "SNP_ID CHR POS\na 1 10\nb 2 1200.0\n", 2,
         " POS sould be integer not real\n           2           2 1200.0\n"},
        {"one line short", "SNP_ID CHR POS\na 1 10\n", 2,
         "\n Reading MAP file: \"map.txt\" - 1 SNPs out of 2\n"
         " Error in reading CHRINFO: different number of SNP            1           2\n"},
    };
    for (const map_case& c : cases) {
        testing::stop_result r;
        auto g = read_map(c.file, c.n_markers, true, r);
        if (!c.stop_text.empty()) {
            EXPECT_TRUE(r.stopped) << c.name;
            EXPECT_EQ(r.output, c.stop_text) << c.name;
            continue;
        }
        ASSERT_FALSE(r.stopped) << c.name << r.output;
        // read_map was called with names and sort off, so these two flags show that the layout
        // with titles stores names and ranks whatever the options say.
        EXPECT_TRUE(g->data.map.names_stored);
        EXPECT_TRUE(g->data.map.ranked);
        expect_table(g->data.map, c);
    }
}

TEST(MarkerMap, HeaderLayoutReport) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    testing::stop_result r;
    auto g = read_map("SNP_ID CHR POS\nsa 2 10\nsb 1 30\n", 2, true, r);
    EXPECT_EQ(r.output,
              "\n Reading MAP file: \"map.txt\" - 2 SNPs out of 2\n"
              "\n    Min and max # of chromosome: 1 2 \n"
              "\n    Min and max # of SNP: 1 2 \n");
    // The second read reuses the state and the map.txt still in the folder. It calls read_map_file
    // directly because read_map would build a new state with the default msg.
    g->opt.msg = 1;
    genomic_module_state& s = *g;
    r = testing::run_captured([&] { read_map_file(s); });
    EXPECT_NE(
        r.output.find(" Columns\n  SNP_ID            1\n  CHR            2\n  POS            3\n"),
        std::string::npos)
        << r.output;
    // Marker sa lies on chromosome 2 and ranks second, yet its listed line starts with 1, so that
    // number is its place in the file and not its rank. The name is followed by 50 blanks, which
    // the match includes.
    EXPECT_NE(r.output.find("         1          2         10 sa" + std::string(50, ' ') + "\n"),
              std::string::npos)
        << r.output;
}

TEST(MarkerMap, HeaderlessLayoutCases) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    struct row {
        map_case c;
        bool names, sort;
    };
    // Here column 1 of the file is the marker index, kept as read unless sort is on; the repeated
    // 2 in the first case passes this reader. With sort, 1 2 10 b and 2 2 10 a tie on place, so a
    // gets rank 2 and b rank 3 behind c on chromosome 1. A line that does not parse ends the
    // reading: after 2 X 20 the valid third line is not counted, giving 1 out of 3.
    const std::vector<row> rows = {
        {{"indices kept without ranking",
          "2 1 10\n2 1 20\n1 3 5\n",
          3,
          "",
          {2, 2, 1},
          {1, 1, 3},
          {10, 20, 5}},
         false,
         false},
        {{"commas and names",
          "1,2,10,b\n2,2,10,a\n3,1,99,c\n",
          3,
          "",
          {1, 2, 3},
          {2, 2, 1},
          {10, 10, 99},
          {"b", "a", "c"}},
         true,
         false},
        {{"ranked with names",
          "1 2 10 b\n2 2 10 a\n3 1 99 c\n",
          3,
          "",
          {3, 2, 1},
          {2, 2, 1},
          {10, 10, 99},
          {"b", "a", "c"}},
         true,
         true},
        {{"ranked without names",
          "1 2 10\n2 1 30\n3 1 20\n",
          3,
          "",
          {3, 2, 1},
          {2, 1, 1},
          {10, 30, 20}},
         false,
         true},
        {{"index 0", "0 1 10\n", 1, " SNP index equal 0, and should be > 0\n"}, false, false},
        {{"chromosome 0", "1 0 10\n", 1, " CHR Number equal 0, and should be > 0\n"}, false, false},
        {{"real position", "7 1 10.5\n", 1,
          " POS sould be integer not real\n           7           1 10.5\n"},
         false,
         false},
        {{"bad line ends the count", "1 1 10\n2 X 20\n3 1 30\n", 3,
          "\n Reading MAP file: \"map.txt\" - 1 SNPs out of 3\n"
          " Error in reading CHRINFO: different number of SNP            1           3\n"},
         false,
         false},
        {{"index beyond the markers", "1 1 10\n5 1 20\n", 2,
          "\n Reading MAP file: \"map.txt\" - 2 SNPs out of 2\n"
          " Error in reading CHRINFO: SNP id > # SNP           5           2\n"},
         false,
         false},
    };
    for (const row& w : rows) {
        testing::stop_result r;
        auto g = read_map(w.c.file, w.c.n_markers, false, r, w.names, w.sort);
        if (!w.c.stop_text.empty()) {
            EXPECT_TRUE(r.stopped) << w.c.name;
            EXPECT_EQ(r.output, w.c.stop_text) << w.c.name;
            continue;
        }
        ASSERT_FALSE(r.stopped) << w.c.name << r.output;
        // Without titles the names are stored just when map_snp_names asks for them, unlike the
        // layout with titles.
        EXPECT_EQ(g->data.map.names_stored, w.names);
        expect_table(g->data.map, w.c);
    }
}

TEST(MarkerMap, MissingFileStops) {
    testing::scoped_directory in(testing::scratch_folder("qc"));
    // The state is built by hand because read_map would first write the file it names.
    auto g = std::make_unique<genomic_module_state>();
    g->opt.map_file = genomic_options::fixed("nothere.map");
    const testing::stop_result r = testing::run_captured([&] { read_chrinfo(*g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " Error in open \"nothere.map\" file not exist\n");
}

TEST(MarkerMap, IndexCheckRefusesRepeatsAndGaps) {
    // Column 1 must be a permutation of 1 to n, in any order. Of the refused rows, 1 1 3 repeats
    // an index, 1 2 4 goes beyond the 3 rows and leaves 3 unnamed, and 0 1 2 starts below 1.
    const std::vector<std::pair<std::vector<int32_t>, bool>> rows = {
        {{3, 1, 2}, true}, {{1, 1, 3}, false}, {{1, 2, 4}, false}, {{0, 1, 2}, false}};
    for (const auto& [col1, ok] : rows) {
        marker_map m;
        m.snp_map = Mat<int32_t>(static_cast<int64_t>(col1.size()), 3, 1);
        for (size_t i = 0; i < col1.size(); ++i)
            m.snp_map(static_cast<int64_t>(i) + 1, 1) = col1[i];
        const testing::stop_result r = testing::run_captured([&] { check_map_indices(m); });
        EXPECT_EQ(r.stopped, !ok);
        if (!ok) {
            EXPECT_NE(r.output.find("Error in MAP: SNP index"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quarnel
