// Original identifiers from a small field file, table file and pedigree: the answers of the
// lookups, unknown parent groups, and the failure messages as a table of broken fixtures.
#include "records/orig_id_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Writes a field file, a table file and a pedigree to a scratch folder, runs read_orig_ids on them
// and asks orig_id_of_level for the identifiers behind effect levels. The fixture keeps the file
// texts in a map by name, so a failing case swaps one text and run writes the others unchanged.
// SetUp has to precede each run, since it resets the shared state and refills the map and the
// parameter vectors. One test checks entries and lookups, the other the stop and its closing
// message.
const char* field_file =
    "field variable origfield group column random effect file\n"
    "1 trait 3 1 1 * cr *\n"
    "2 cross 1 1 2 * cr *\n"
    "3 Regression 4 1 3 * co *\n"
    "4 pedigree,2,1,4,a,cross,ped.txt\n";
// Belongs to field entry 2, the one with group 1 and column 2. The header announces 3 levels, and
// the rows below it must supply them in level order.
const char* table_file =
    "Effect group 1 at col 2 with 3 levels - effect 1\n"
    "  original  count  level\n"
    "H01 10 1\n"
    "H02 5 2\n"
    "H03,7,3\n";

// 100 animals; parents above 100 are unknown parent groups 1 to 3.
std::string pedigree() {
    std::string p;
    for (int i = 1; i <= 100; ++i) {
        // Animals 1 and 3 have sires 101 and 102, and animal 2 has dam 103, so the groups are met
        // on both parent sides.
        const int sire = i == 1 ? 101 : (i == 3 ? 102 : 0), dam = i == 2 ? 103 : 0;
        p += std::to_string(i) + " " + std::to_string(sire) + " " + std::to_string(dam) +
             " 0 0 0 0 0 0 ID" + std::to_string(i) + "\n";
    }
    return p;
}

class OrigIds : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        reset_db_hash_module();
        // The missing-file cases need a folder without files from an earlier run, because run only
        // skips writing a file and deletes none.
        dir_ = testing::scratch_folder("records");
        files_ = {{"kaldr.fields", field_file}, {"table", table_file}, {"ped.txt", pedigree()}};
        positions = Mat<int32_t>(4, 1, 0);
        nested = Mat<int32_t>(4, 1, 0);
        // Holds the column number of the field entry: 2 leads to entry 2, and a 0 left in place
        // means no field.
        positions(1, 1) = 2;  // herd
        positions(2, 1) = 3;  // covariable
        positions(3, 1) = 4;  // animal, effect 4 has no field
        kind = {0, 1, 0, 0};
        code = {0, 0, 0, 0};
        names = {"", "", "ped.txt", "FILE"};
    }
    void TearDown() override { reset_units(); }

    // Writes the fixture files and runs the reader in the scratch folder.
    testing::stop_result run() {
        testing::scoped_directory in(dir_);
        for (const auto& [name, text] : files_) {
            // A skipped file is absent, while an empty text still creates an empty file; the two
            // give different messages, such as "No field file found" and "Invalid field file".
            if (text != "<none>") testing::write_file(name, text);
        }
        return testing::run_captured([&] {
            read_orig_ids(entries, 4, positions, nested, code, names, "kaldr.fields", "table");
        });
    }
    std::string answer(int32_t effect, int32_t level, bool& found) {
        // Filled with '?' so that a position the lookup fails to pad with blanks shows up in the
        // comparison. Only trailing blanks are cut below.
        std::string id(12, '?');
        orig_id_of_level(entries, effect, level, 1, positions, nested, kind, id, found);
        return std::string(id.substr(0, id.find_last_not_of(' ') + 1));
    }

    std::string dir_;
    std::map<std::string, std::string> files_;
    // SetUp leaves this alone, so a repeated run within one test starts with whatever the run
    // before put here.
    Vec<field_entry> entries;
    Mat<int32_t> positions, nested;
    Vec<int32_t> kind, code;
    Vec<std::string> names;
};

TEST_F(OrigIds, AnswersLevelsParentGroupsAndCovariables) {
    const auto r = run();
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(r.output,
              " Reading original IDs information\n"
              "  Reading the field file: kaldr.fields\n"
              "  Reading the table file: table\n"
              "  Reading the pedigree file\n\n");
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries(3).variable, 1);
    EXPECT_EQ(entries(3).effect, 2);
    EXPECT_EQ(entries(4).random, 3);
    EXPECT_EQ(entries(4).file, "ped.txt");
    bool found = false;
    // Level 101 less the 100 animals gives group 1.
    EXPECT_EQ(answer(3, 101, found), "UPG@1");
    EXPECT_TRUE(found);
    EXPECT_EQ(answer(3, 103, found), "UPG@3");
    EXPECT_EQ(answer(3, 57, found), "ID57");
    // Effect 1 has position 2, so the answer comes from the table row whose level is 2, not from
    // its count of 5.
    EXPECT_EQ(answer(1, 2, found), "H02");
    EXPECT_TRUE(found);
    EXPECT_EQ(answer(1, 4, found), "NA");
    EXPECT_FALSE(found);
    // Effect 2 has kind 1 and gets this fixed answer, although no table block covers its column 3.
    EXPECT_EQ(answer(2, 1, found), "reg");
    EXPECT_TRUE(found);
    EXPECT_EQ(answer(4, 1, found), "NA");
    EXPECT_FALSE(found);
    // 100 animals plus the 3 parent groups.
    EXPECT_EQ(entries(4).table.nfilled, 103);
    EXPECT_EQ(entries(4).table.nrec, 1000);
}

TEST_F(OrigIds, BrokenFilesStopWithTheirMessages) {
    struct broken {
        const char* file;
        std::string text;  // "<none>": the file is missing
        const char* last;
    };
    // An identifier longer than the table's 40 characters.
    const std::string long_id(45, 'L');
    const std::string too_long = " insert_el_char: field \"orig\"  value: \"" + long_id +
                                 "\" greater than field size:           40";
    // Each text is right up to the fault it names, because the reader stops at the first one. The
    // table headers keep their numbers as words 3, 6, 8 and 12; the letters are fillers. A header
    // with 3 levels and one row is too short, while level 3 straight after level 1 is not sorted.
    const std::vector<broken> cases = {
        {"kaldr.fields", "<none>", "No field file found"},
        {"kaldr.fields", "", "Invalid field file"},
        {"kaldr.fields", "header\n\n", "Invalid field file"},
        {"kaldr.fields", "header\n1 pedigree 2 1 4 a cr\n", "Invalid field file"},
        {"kaldr.fields", "header\n1 xyz 2 1 4 a cr *\n", "Unknown variable type"},
        {"kaldr.fields", "header\n1 pedigree z 1 4 a cr *\n", "Invalid original field"},
        {"kaldr.fields", "header\n1 pedigree 2 g 4 a cr *\n", "Invalid group field"},
        {"kaldr.fields", "header\n1 pedigree 2 1 c4 a cr *\n", "Invalid column field"},
        {"kaldr.fields", "header\n1 pedigree 2 1 4 q cr *\n", "Unknown random type"},
        {"kaldr.fields", "header\n1 pedigree 2 1 4 a CR *\n", "Unknown effect type"},
        {"table", "<none>", "no table file"},
        {"table", "effect group 1 a b 2 c 3 d e f 1\nx\n", "invalid table file"},
        {"table", "Effect group g a b 2 c 3 d e f 1\nx\n", "invalid group number"},
        {"table", "Effect group 1 a b c c 3 d e f 1\nx\n", "invalid column number"},
        {"table", "Effect group 1 a b 2 c many d e f 1\nx\n", "invalid level number"},
        {"table", "Effect group 1 a b 2 c 3 d e f e\nx\n", "invalid effect number"},
        {"table", "Effect group 9 a b 2 c 1 d e f 1\nx\nH 1 1\n",
         "table not conformable to the field-list"},
        {"table", "Effect group 1 a b 2 c 3 d e f 1\nx\nH01 1 1\n", "table file too short"},
        {"table", "Effect group 1 a b 2 c 3 d e f 1\nx\nH01 1 1\nH03 1 3\nH 1 2\n",
         "table not sorted"},
        {"table", "Effect group 1 a b 2 c 0 d e f 1\nx\n", "internal error 1"},
        {"ped.txt", "<none>", "pedigree file not found: ped.txt"},
        {"ped.txt", "", "empty pedigree: ped.txt"},
        {"ped.txt", "x 0 0 0 0 0 0 0 0 A\n", "internal error 2"},
        {"ped.txt", "1 0 0 0 0 0 0 0 0 " + long_id + "\n", too_long.c_str()},
    };
    for (const auto& c : cases) {
        // The framework calls this once per test, so each case calls it again to restore the text
        // the previous case replaced.
        SetUp();
        files_[c.file] = c.text;
        const auto r = run();
        EXPECT_TRUE(r.stopped) << c.last;
        EXPECT_EQ(r.status, 1) << c.last;
        // Drops the final newline so that rfind finds the one before the last line. With a single
        // line rfind returns npos, and npos + 1 wraps to 0, which keeps the whole line.
        std::string out = r.output.substr(0, r.output.size() - 1);
        const std::string last = out.substr(out.rfind('\n') + 1);
        EXPECT_EQ(last, c.last) << r.output;
    }
    // The parameter file names another pedigree than the field file.
    SetUp();
    names(3) = "other.txt";
    const auto r = run();
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output.substr(r.output.find("Pedigree")),
              "Pedigree file not match between parameter file and kaldr.fields \n"
              "     ped.txt other.txt\n");
    // A nested position below 1 for an effect coded other than 0 or 1.
    SetUp();
    code(2) = 2;
    // The reader runs twice here, once for the text and once for the position in it, so both runs
    // must print the same.
    EXPECT_EQ(run().output.substr(run().output.rfind("unknown")), "unknown\n");
    // More data lines than entries.
    SetUp();
    testing::scoped_directory in(dir_);
    testing::write_file("kaldr.fields", field_file);
    // Room for 2 entries against 4 data lines.
    Vec<field_entry> two(2);
    const auto big = testing::run_captured([&] { read_field_file("kaldr.fields", two); });
    EXPECT_EQ(big.output, "Field file too big\n");
}

}  // namespace
}  // namespace quarnel
