// Marker and animal list readers: marks, counts, messages and statuses on small list and map
// files, as a table per reader.
#include "qctool/checks/list_readers.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Checks the readers that turn a list into marks by position: marker positions, map entries, SNP
// names, chromosomes, and animal IDs looked up in a hash table. The table tests write each small
// list to a scratch folder, call the reader with fresh marks under run_captured, and compare
// status, count, marks and text. Marks are compared as ascending positions through
// marked_positions, while the printed lines keep the order of the list. Tests that read files
// reset the units first, and several end by asking for the free unit, which shows that the readers
// closed their files after failures too.
struct list_case {
    std::string name, list;
    int32_t status, count;
    std::vector<int32_t> marked;
    std::string output;  // exact console output, when not empty
};

// Vec counts from 1, so the index is the marker or animal position itself. The result is ascending
// and holds a position once however often the list named it: 3, 5, 3 gives {3, 5}.
std::vector<int32_t> marked_positions(const Vec<uint8_t>& marks) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= marks.size(); ++i) {
        if (marks(i)) out.push_back(i);
    }
    return out;
}

TEST(ListReaders, Positions) {
    // The free unit asked for at the end can be compared with a fixed number only when the units
    // start from a known state.
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // The name of a row is also its file name. Only the first integer of a line is used, so "3 7"
    // means position 3, and a blank line is skipped. The count is of entries, not of distinct
    // markers: 3, 5, 3 counts 3 with two marks. A bad entry ends the reading, so in "zero" marker
    // 2 stays marked and marker 4 is not reached.
    const std::vector<list_case> cases = {
        {"empty", "", 0, 0, {}, ""},
        {"pairs",
         "3 7\n\n5\n3\n",
         0,
         3,
         {3, 5},
         "     Marker position 3\n     Marker position 5\n     Marker position 3\n"},
        {"zero", "2\n0\n4\n", 2, 1, {2}, ""},
        {"above", "6\n", 2, 0, {}, ""},
        {"text", "1\nx\n", 1, 1, {1}, ""},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.list);
        Vec<uint8_t> marks(5, 0);
        // Start values that no row expects, so a reader that left one of them unset would fail the
        // comparison.
        int32_t count = -1, status = -9;
        const auto r = testing::run_captured(
            [&] { qc_read_marker_list_positions(dir + "/" + c.name, 5, marks, count, 1, status); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(marked_positions(marks), c.marked);
        // An empty expected text leaves the output unchecked; it does not claim silence. A
        // position out of range, for instance, does produce an error line.
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output);
        }
    }
    Vec<uint8_t> marks(5, 0);
    int32_t count = 0, status = 0;
    // A list that does not exist gives -1, apart from the positive codes for faults inside a list.
    qc_read_marker_list_positions(dir + "/none", 5, marks, count, 1, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(qc_free_unit(), 10);
}

TEST(ListReaders, MapEntries) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // header-less map: marker number, chromosome, position
    testing::write_file(dir + "/map", "1 1 100\n2 1 200\n3 2 50\n4 2 80\n");
    // Blank lines are skipped in a list of positions but not in a map; this map is for the check
    // after the table.
    testing::write_file(dir + "/map_blank", "1 1 100\n\n3 2 50\n");
    // Entries are read as pairs of integers across line ends, so in "l1" the last two lines "1"
    // and "1" together name map entry 1 1. A pair that matches nothing is warned of by the line it
    // ends on and leaves the status at 0, while text in place of integers ends the reading with
    // status 4 and keeps the marks made before it.
    const std::vector<list_case> cases = {
        {"l1",
         "3 2\n9 9\n1\n1\n",
         0,
         2,
         {1, 3},
         "     Marker position 3: map entry 3 2\n     Marker position 1: map entry 1 1\n"
         "   [Warning]   Marker list " +
             dir + "/l1: 1 entry names no marker of the map " + dir +
             "/map; the first, ending on line 2, is \"9 9\".\n"
             "   [Warning]   Beside a map the list holds the first two integers of the "
             "markers' map lines, not marker positions.\n"},
        // the entry that is not two integers named, with its line
        {"l2",
         "2 1\nx y\n",
         4,
         1,
         {2},
         "     Marker position 2: map entry 2 1\n   [Error]   Marker list " + dir +
             "/l2, line 2: \"x y\" is not two integers.\n"},
        // positions where the map's entries are wanted: read in pairs, matching nothing
        {"l3",
         "1\n2\n3\n4\n",
         0,
         0,
         {},
         "   [Warning]   Marker list " + dir + "/l3: 2 entries name no marker of the map " + dir +
             "/map; the first, ending on line 2, is \"1 2\".\n"
             "   [Warning]   Beside a map the list holds the first two integers of the "
             "markers' map lines, not marker positions.\n"},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.list);
        Vec<uint8_t> marks(4, 0);
        int32_t count = -1, status = -9;
        const auto r = testing::run_captured([&] {
            // The false says that the map has no header line, so its first line is already marker
            // 1.
            qc_read_marker_list_chrinfo(dir + "/" + c.name, dir + "/map", false, 4, marks, count, 1,
                                        status);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(marked_positions(marks), c.marked);
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output);
        }
    }
    Vec<uint8_t> marks(4, 0);
    int32_t count = 0, status = 0;
    // The list is the good "l1"; status 3 comes from the map alone, whose blank second line is
    // quoted as "".
    const auto blank = testing::run_captured([&] {
        qc_read_marker_list_chrinfo(dir + "/l1", dir + "/map_blank", false, 4, marks, count, 1,
                                    status);
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(blank.output, "   [Error]   Map file " + dir +
                                "/map_blank, line 2: \"\" does not begin with two integers (a "
                                "marker list names a marker by the first two integers of its map "
                                "line).\n");
    qc_read_marker_list_chrinfo(dir + "/l1", dir + "/nomap", false, 4, marks, count, 1, status);
    // A missing map has its own status, so the caller can tell it from faults in the list.
    EXPECT_EQ(status, -2);
    EXPECT_EQ(qc_free_unit(), 10);
}

// A reader given no screen and no log still hands back what it says about the list (the fault
// that ended the reading, the lines that named no marker), not its entry lines: a caller that
// reads a list before its lines have their place can still show what was wrong.
TEST(ListReaders, WhatTheySayAboutTheListReachTheCaller) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/map", "1 1 100\n2 1 200\n3 2 50\n4 2 80\n");
    // The expected lines carry no line end, since the reader hands back each message as one
    // string.
    struct row {
        std::string name, list;
        bool beside_map;
        int32_t status;
        std::vector<std::string> said;
    };
    // The p_ rows go to the position reader and the m_ rows to the map reader. The good rows
    // expect an empty vector although they mark markers, which shows that entry lines are not
    // handed back. In "m_unmatched" the status stays 0, so the returned warnings are the only sign
    // that an entry matched nothing.
    const std::vector<row> cases = {
        {"p_good", "2\n3\n", false, 0, {}},
        {"p_above",
         "2\n7\n",
         false,
         2,
         {"   [Error]   Marker list " + dir + "/p_above, line 2: position 7 is outside 1 to 4."}},
        {"m_good", "3 2\n", true, 0, {}},
        {"m_unmatched",
         "3 2\n9 9\n",
         true,
         0,
         {"   [Warning]   Marker list " + dir +
              "/m_unmatched: 1 entry names no marker of the map " + dir +
              "/map; the first, ending on line 2, is \"9 9\".",
          "   [Warning]   Beside a map the list holds the first two integers of the markers' map "
          "lines, not marker positions."}},
        {"m_text",
         "3 x\n",
         true,
         4,
         {"   [Error]   Marker list " + dir + "/m_text, line 1: \"3 x\" is not two integers."}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.list);
        Vec<uint8_t> marks(4, 0);
        int32_t count = -1, status = -9;
        std::vector<std::string> said;
        const auto r = testing::run_captured([&] {
            // Both calls pass 0 where the other tests pass 1 to get printed lines, and -1 just
            // before the vector, so the messages can reach the test only through said.
            if (c.beside_map)
                qc_read_marker_list_chrinfo(dir + "/" + c.name, dir + "/map", false, 4, marks,
                                            count, 0, status, -1, &said);
            else
                qc_read_marker_list_positions(dir + "/" + c.name, 4, marks, count, 0, status, -1,
                                              &said);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(said, c.said);
        // Nothing may reach the console, not even for the rows that end in an error.
        EXPECT_EQ(r.output, "");
    }
}

TEST(ListReaders, SnpNames) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // Builds the two warning lines for a list with unmatched names. The wording changes with the
    // number, "1 line names" against "3 lines name", and the text quoted is the whole first
    // unmatched line, not just its name.
    const auto snp_warning = [&](const std::string& list, int lines, int first,
                                 const std::string& text) {
        return "   [Warning]   Marker list " + dir + "/" + list + ": " + std::to_string(lines) +
               (lines == 1 ? " line names" : " lines name") + " no marker of the map " + dir +
               "/map; the first is line " + std::to_string(first) + ": \"" + text +
               "\".\n"
               "   [Warning]   Beside a map the list holds SNP names (or lines in the map's "
               "layout), not marker positions.\n";
    };
    testing::write_file(dir + "/map",
                        "SNP_ID CHR POS\nrs1 1 100\nrs222222 1 200\nrs3 2 50\nrs4 2 80\n");
    const std::vector<list_case> cases = {
        {"names",
         "rs3\nrs99\n\nrs1\n",
         0,
         2,
         {1, 3},
         "     Marker position 3: map entry rs3\n     Marker position 1: map entry rs1\n" +
             snp_warning("names", 1, 2, "rs99")},
        // map layout: header line first, names in the map's name column
        {"layout", "SNP_ID CHR POS\nrs4 2 80\nrs222222 1 200\n", 0, 2, {2, 4}, ""},
        {"fields", "SNP_ID CHR\nrs4 2\n", -4, 0, {}, ""},
        // only the first 4k = 8 characters count
        {"long", "rs222222XYZ\n", 0, 1, {2}, ""},
        // positions where the map's names are wanted: each line is warned of, the first shown
        {"positions", "1\n2\n3\n", 0, 0, {}, snp_warning("positions", 3, 1, "1")},
        // the header line of a list in the map's layout names no marker and is no fault
        {"unknown",
         "SNP_ID CHR POS\nrs4 2 80\nrs9 9 9\n",
         0,
         1,
         {4},
         "     Marker position 4: map entry rs4\n" + snp_warning("unknown", 1, 3, "rs9 9 9")},
        {"found",
         "SNP_ID CHR POS\nrs1 1 100\n",
         0,
         1,
         {1},
         "     Marker position 1: map entry rs1\n"},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.list);
        Vec<uint8_t> marks(4, 0);
        int32_t count = -1, status = -9;
        const auto r = testing::run_captured([&] {
            qc_read_marker_list_mapinfo(dir + "/" + c.name, dir + "/map", true, 1, 4, marks, count,
                                        1, status);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(marked_positions(marks), c.marked);
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output);
        }
    }
    EXPECT_EQ(qc_free_unit(), 10);
}

TEST(ListReaders, Chromosomes) {
    Vec<uint8_t> marks(5, 0);
    int32_t count = -1, status = -9;
    const auto r = testing::run_captured([&] {
        // The first vector holds the chromosomes wanted, the second the chromosome of each marker
        // in order; 2 and 7 pick markers 2, 3 and 5 from 1, 2, 2, 3, 7.
        qc_find_markers_on_chromosomes(Vec<int32_t>{2, 7}, Vec<int32_t>{1, 2, 2, 3, 7}, 5, marks,
                                       count, 1, status);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(marked_positions(marks), (std::vector<int32_t>{2, 3, 5}));
    EXPECT_EQ(r.output,
              "     Marker position 2 on chromosome 2\n     Marker position 3 on chromosome 2\n"
              "     Marker position 5 on chromosome 7\n");
    // The count still holds 3 from the call above, so the 0 shows that it is set anew even when no
    // chromosome is asked for.
    qc_find_markers_on_chromosomes(Vec<int32_t>{}, Vec<int32_t>{1, 2, 2, 3, 7}, 5, marks, count, 0,
                                   status);
    EXPECT_EQ(count, 0);
}

TEST(ListReaders, Animals) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    hashtable ids;
    // A key of two integers holds 8 characters, four in each, matching the length given to
    // string_to_intkey.
    hashtable_init(ids, 2, 16);
    // The order of adding fixes the animal positions: ANIMAL01 is 1, ANIMAL02 is 2, X3 is 3. X3 is
    // padded to the full 8 characters here, while the lists write it bare and still find it.
    for (const char* id : {"ANIMAL01", "ANIMAL02", "X3      "}) {
        Vec<int32_t> key(2);
        string_to_intkey(8, id, key);
        int32_t entry = 0;
        int64_t slot = 0;
        hashtable_add(key, ids, entry, slot);
    }
    struct animal_case {
        bool xrefid;
        std::string name, list;
        int32_t status, count;
        std::vector<int32_t> marked;
        std::string output;
    };
    // In the plain ID list the unknown NOPE and the blank line are passed over, and the exact
    // output shows that neither is mentioned. The XrefID list is stricter: a blank line ends it
    // with status 6 after the first animal, and an XrefID of 0 gives status 7 even though X3 is a
    // known animal.
    const std::vector<animal_case> cases = {
        {false,
         "ids",
         "X3\nNOPE\n\nANIMAL01\n",
         0,
         2,
         {1, 3},
         "     Animal position 3: ID X3\n     Animal position 1: ID ANIMAL01\n"},
        {true,
         "xref",
         "7 ANIMAL02\n9 X3\n",
         0,
         2,
         {2, 3},
         "     Animal position 2: XrefID 7 ANIMAL02\n     Animal position 3: XrefID 9 X3\n"},
        {true, "blank", "7 ANIMAL02\n\n9 X3\n", 6, 1, {2}, ""},
        {true, "zero", "0 X3\n", 7, 0, {}, ""},
    };
    for (const animal_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.list);
        Vec<uint8_t> marks(3, 0);
        int32_t count = -1, status = -9;
        const auto r = testing::run_captured([&] {
            // Both readers take the same arguments, so one table can serve them and the flag alone
            // chooses.
            if (c.xrefid) {
                qc_read_animal_list_xrefid(dir + "/" + c.name, 3, ids, marks, count, 1, status);
            } else {
                qc_read_animal_list_ids(dir + "/" + c.name, 3, ids, marks, count, 1, status);
            }
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(marked_positions(marks), c.marked);
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output);
        }
    }
    EXPECT_EQ(qc_free_unit(), 10);
}

}  // namespace
}  // namespace quarnel
