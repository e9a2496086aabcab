// Pedigree pre-reads, loads into the ID hash table and the integer table, and the checks:
// missing parents, sire-dam roles, loops (founder-free ones too) with their DOT graph.
#include <gtest/gtest.h>

#include "base/units.h"
#include "qctool/checks/qc_pedigree_checks.h"
#include "qctool/checks/qc_pedigree_load.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Pedigree files go through the quick pre-reads, the two loaders and the checks for missing
// parents, mixed roles and loops. A text pedigree is loaded into a hash table, which gives an
// index and a table of parent codes, and the checks take these three together. With integer IDs
// the table alone is enough, its column number being the animal, and an empty hash table goes with
// it. Tests write their input to a scratch folder and compare statuses, tables and printed lines.
// Here animal, sire and dam stand in fields 1, 2 and 3.
const pedigree_positions p123{1, 2, 3};

std::string fixture_path(const std::string& name = "ped.txt") {
    return testing::scratch_folder("qc") + "/" + name;
}

// Writes over a file of the same name, so a test that needs two files at once has to give the
// second its own name.
std::string fixture(const std::string& bytes, const std::string& name = "ped.txt") {
    const std::string path = fixture_path(name);
    testing::write_file(path, bytes);
    return path;
}

bool has(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

TEST(QcPedigreePreRead, TextTable) {
    reset_units();
    struct Case {
        std::string bytes;
        pedigree_positions pos;
        // The status is 0, the number of a bad line, or -2 for an unusable position; width is the
        // length of the longest ID read.
        int32_t status, lines, width;
    };
    const std::vector<Case> cases = {
        {"", p123, 0, 0, 0},
        {"LONGANIMAL01 s d\n\nx y z\n", p123, 2, 2, 12},
        {"a1 s1 d1 x\nb c d\n", p123, 0, 2, 2},
        {"a b c extra_field_that_is_ignored\n", p123, 0, 1, 1},
        {"a b c\n", {2, 3, 1}, 0, 1, 1},
        {"a b c\n", {0, 2, 3}, -2, 0, 0},
        {"a b c\n", {1, 2, 4}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        const std::string path = fixture(c.bytes);
        int32_t width = -1, lines = -1, status = -9;
        const auto r = testing::run_captured(
            [&] { qc_pedigree_parse_text_quick(path, c.pos, width, lines, 1, status); });
        EXPECT_EQ(status, c.status) << c.bytes;
        // A position below 1 is turned down before anything is printed, and the outputs are not
        // compared in that case.
        if (c.status != -2) {
            EXPECT_EQ(lines, c.lines) << c.bytes;
            EXPECT_EQ(width, c.width) << c.bytes;
        } else {
            EXPECT_EQ(r.output, "");
        }
    }
    std::string bytes;
    for (int i = 1; i <= 6; ++i) bytes += "a" + std::to_string(i) + " 0 0\n";
    bytes += "a7 0\n";
    const std::string path = fixture(bytes);
    int32_t width = 0, lines = 0, status = 0;
    const auto r = testing::run_captured(
        [&] { qc_pedigree_parse_text_quick(path, p123, width, lines, 1, status); });
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(has(r.output, "   [Error]   Line         7: too few number of fields = 2"));
    EXPECT_TRUE(has(r.output, "   maximum width of ID = 2"));
    EXPECT_FALSE(unit_connected(10));
    int32_t missing_status = 0;
    // A file that doesn't exist gives -1, so it can't be confused with a bad line.
    qc_pedigree_parse_text_quick("/nonexistent/p", p123, width, lines, 0, missing_status);
    EXPECT_EQ(missing_status, -1);
}

TEST(QcPedigreePreRead, IntegerIds) {
    reset_units();
    const std::string path =
        fixture("1 0 0\n2 0 0\n3 A12 77\n4 -5 2\n5 1 2\n6 1 2\n7 3 4\n8 7 6\n9 5\n10 200 300\n");
    int32_t largest = -1, lines = -1, status = -9;
    const auto r = testing::run_captured(
        [&] { qc_pedigree_parse_integer_quick(path, p123, largest, lines, 1, status); });
    EXPECT_EQ(status, 9);
    EXPECT_EQ(lines, 9);
    EXPECT_EQ(largest, 8);  // the dam 77 of line 3 is skipped with its line
    EXPECT_TRUE(has(r.output, "   [Error]   Line         3: non integer ID = A12"));
    EXPECT_FALSE(unit_connected(10));

    // A file the caller holds is read from its start and stays open on its unit.
    const std::string held = fixture("4 0 0\n5 4 0\n", "held.txt");
    open_unit(33, held);
    std::string line;
    // Two reads move the unit past both lines. The count of 2 expected below comes out only if the
    // reader goes back to the start.
    read_line(33, line);
    read_line(33, line);
    qc_pedigree_parse_integer_quick(held, p123, largest, lines, 0, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(largest, 5);
    EXPECT_TRUE(unit_connected(33));
    reset_units();
}

// What a text pedigree becomes after loading: the hash table, the index from code to slot, the
// parent table, and the screen output followed by the log after a "LOG:" line.
struct Loaded {
    hashtable hash;
    std::vector<int64_t> index;
    Mat<int32_t> table;
    int32_t status = -9;
    std::string output;
};

// Loads the text and derives the index and table in the order they depend on: the number of stored
// IDs sizes both, so the hash table must be filled first. The key length is given to the hash
// table in units of four characters, so key_chars should be a multiple of 4. The log is closed
// before it is read, so that its lines are in the file.
Loaded load(const std::string& bytes, int32_t key_chars = 8,
            const unknown_parent_fn& test = nullptr) {
    reset_units();
    Loaded l;
    hashtable_init(l.hash, key_chars / 4, 16, 4, "mem", false);
    const std::string path = fixture(bytes);
    const std::string log = path + ".log";
    open_unit(9, log);
    const auto r = testing::run_captured(
        [&] { qc_pedigree_load(path, l.hash, p123, key_chars, 1, l.status, 9, test); });
    close_unit(9);
    l.output = r.output + "LOG:\n" + testing::read_file(log);
    const int32_t n = static_cast<int32_t>(l.hash.nfilled);
    // One element more than there are IDs, because codes start at 1 and element 0 stands for the
    // unknown parent.
    l.index.assign(static_cast<std::size_t>(n) + 1, -1);
    qc_pedigree_index_from_hash(l.hash, l.index);
    // One column for each animal, with the sire in row 1 and the dam in row 2.
    l.table = Mat<int32_t>(2, n);
    qc_pedigree_table_from_hash(l.hash, l.table);
    return l;
}

// The matrix is stored by column, so the list runs sire, dam, sire, dam in the order of the
// animals.
std::vector<int32_t> rows(const Mat<int32_t>& t) {
    return std::vector<int32_t>(t.data(), t.data() + t.size());
}

TEST(QcPedigreeLoad, HashCodesParentsAndMessages) {
    // Codes in order of first appearance: A 1, S 2, D 3, B 4, E 5 (dam of B), C 6.
    Loaded l = load("A S D\nB 0 E\nS 0 0\nC A B\n");
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.hash.nfilled, 6);
    // In pairs: A has 2 and 3 (S, D), S and D have none, B has 0 and 5 (E), E has none, and C has
    // 1 and 4 (A, B).
    EXPECT_EQ(rows(l.table), (std::vector<int32_t>{2, 3, 0, 0, 0, 0, 0, 5, 0, 0, 1, 4}));
    EXPECT_EQ(l.index[0], 0);
    for (std::size_t k = 1; k < l.index.size(); ++k) {
        // The row after the key words holds the code of the ID. Looking up the slot of code k must
        // lead back to k, so the index and the hash table agree.
        EXPECT_EQ(l.hash.table(l.hash.keylen + 1, l.index[k]), static_cast<int32_t>(k));
    }
    EXPECT_TRUE(has(l.output, "   number of lines = 4"));
    EXPECT_NE(l.output.find("   hash table mamory usage = "), std::string::npos);

    // A second line of an animal whose first gave both parents is reported; one whose first
    // gave an unknown parent is taken in silence. Either replaces the parents.
    l = load("A S D\nA T D\nB 0 D\nB S D\nE S 0\nE 0 D\n");
    EXPECT_EQ(l.status, 2);
    EXPECT_TRUE(has(l.output,
                    "   [Error]   Line         2: Animal already stored (duplicated "
                    "line) = A, file " +
                        fixture_path()));
    EXPECT_EQ(l.output.find("Line         4"), std::string::npos) << l.output;
    EXPECT_EQ(l.output.find("Line         6"), std::string::npos) << l.output;
    // Codes follow first appearance, A 1, S 2, D 3, T 4, B 5, E 6; the sire of A is the one from
    // its second line.
    EXPECT_EQ(l.table(1, 1), 4);  // T
    EXPECT_EQ(l.table(1, 5), 2);  // B's sire S
    EXPECT_EQ(l.table(1, 6), 0);  // E: no sire, dam D
    EXPECT_EQ(l.table(2, 6), 3);

    // "007" is stored as written with a warning in the log only; "0x" is a known sire.
    l = load("007 0x 0\n7 0 0\n");
    // "007" and "7" are two different animals, and 0x is the third entry.
    EXPECT_EQ(l.hash.nfilled, 3);
    // The output puts the screen first, so a warning that was also printed there would be found
    // before this mark and fail the comparison.
    const std::size_t log_at = l.output.find("LOG:\n");
    const std::string warn_a = "   [Warning] Line         1: animal ID starting with 0 = 007";
    const std::string warn_s = "   [Warning] Line         1: sire ID starting with 0 = 0x";
    EXPECT_GT(l.output.find(warn_a), log_at);
    EXPECT_GT(l.output.find(warn_s), log_at);

    // A short line is reported and skipped: no IDs come from stale fields.
    l = load("A S D\nB X\nC S D\n");
    EXPECT_EQ(l.status, 2);
    EXPECT_TRUE(has(l.output, "   [Error]   Line         2: too few number of fields = 2"));
    EXPECT_EQ(l.hash.nfilled, 4);  // A S D C

    // The unknown-parent test decides instead of "0".
    l = load("A UNK D\nB 0 UNK\n", 8, [](std::string_view id) { return id.substr(0, 3) == "UNK"; });
    EXPECT_EQ(l.table(1, 1), 0);
    EXPECT_EQ(l.table(1, 3), 4);  // "0" is an ordinary ID under this test
    EXPECT_EQ(l.table(2, 3), 0);

    l = load("");
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.hash.nfilled, 0);
    EXPECT_TRUE(has(l.output, "   number of lines = 0"));
}

TEST(QcPedigreeLoad, IntegerTable) {
    struct Case {
        std::string bytes;
        int32_t n;
        // Left empty, a parent ID above the table size is stored as 0: with 3 animals, dam 9
        // becomes 0. With false the 9 is kept.
        std::optional<bool> zero_outside;
        int32_t status;
        std::vector<int32_t> table;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"1 0 0\n2 0 0\n3 1 9\n", 3, std::nullopt, 0, {0, 0, 0, 0, 1, 0}, ""},
        {"1 0 0\n2 0 0\n3 1 9\n", 3, false, 0, {0, 0, 0, 0, 1, 9}, ""},
        // An ID above the rows of the table (the lines of the file) is too large for it.
        {"1 0 0\n4 0 0\n",
         3,
         std::nullopt,
         2,
         {0, 0, 0, 0, 0, 0},
         "   [Error]   Line         2: animal ID too large = 4, file " + fixture_path() +
             ": the largest ID this reader takes is 3, the number of lines of the file"},
        {"1 0 0\n0 0 0\n",
         2,
         std::nullopt,
         2,
         {0, 0, 0, 0},
         "   [Error]   Line         2: 0 or negative animal ID = 0"},
        // A line of too few fields is passed over, but one separated by tabs ends the reading.
        {"1\t0\t0\n2\t0\t0\n",
         2,
         std::nullopt,
         1,
         {0, 0, 0, 0},
         "   [Error]   Line         1: too few number of fields = 1, file " + fixture_path() +
             ", column 2: a tab; fields are separated by blanks\n   number of lines             = "
             "1"},
        {"1 0 0\n2 -1 0\n",
         2,
         std::nullopt,
         2,
         {0, 0, 0, 0},
         "   [Error]   Line         2: negative sire ID = -1"},
        {"1 0 -3\n",
         1,
         std::nullopt,
         1,
         {0, 0},
         "   [Error]   Line         1: negative dam ID = -3"},
        {"x 0 0\n",
         1,
         std::nullopt,
         1,
         {0, 0},
         "   [Error]   Line         1: non-integer animal ID = x"},
        {"1 s 0\n",
         1,
         std::nullopt,
         1,
         {0, 0},
         "   [Error]   Line         1: non-integer sire ID = s"},
        {"1 0 d\n",
         1,
         std::nullopt,
         1,
         {0, 0},
         "   [Error]   Line         1: non-integer dam ID = d"},
        {"2 1\n2 1 1\n",
         2,
         std::nullopt,
         1,
         {0, 0, 1, 1},
         "   [Error]   Line         1: too few number of fields = 2"},
        // A second line replaces a first that gave an unknown parent without a word; one that
        // would replace two known parents stops the reading.
        {"2 1 0\n2 0 1\n", 2, std::nullopt, 0, {0, 0, 0, 1}, ""},
        {"1 0 0\n2 0 0\n3 1 0\n3 1 2\n3 2 1\n",
         3,
         std::nullopt,
         5,
         {0, 0, 0, 0, 1, 2},
         "   [Error]   Line         5: Animal already stored (duplicated line) = 3, file " +
             fixture_path() + ", first on line 3"},
    };
    for (const Case& c : cases) {
        reset_units();
        const std::string path = fixture(c.bytes);
        Mat<int32_t> table(2, c.n);
        // No case expects -7, so each element has to be set by the loader, including those of
        // animals whose lines were refused.
        table.fill(-7);
        int32_t status = -9;
        const auto r = testing::run_captured([&] {
            qc_pedigree_load_integer(path, table, p123, 1, status, std::nullopt, c.zero_outside);
        });
        EXPECT_EQ(status, c.status) << c.bytes;
        EXPECT_EQ(rows(table), c.table) << c.bytes;
        if (!c.message.empty()) {
            EXPECT_TRUE(has(r.output, c.message)) << r.output;
        } else {
            EXPECT_EQ(r.output.find("[Error]"), std::string::npos) << r.output;
        }
    }
}

TEST(QcPedigreeLoad, PrintTable) {
    Mat<int32_t> t(2, 10);
    // The sire is the row number less one, so each printed row can be told from the others.
    for (int k = 1; k <= 10; ++k) t(1, k) = k - 1;
    const auto r = testing::run_captured([&] { qc_pedigree_print_table(t, 3, 2); });
    EXPECT_EQ(r.output,
              "Pedigree with 10 entries:\n"
              "       1       0       0\n       2       1       0\n       3       2       0\n"
              " skip...\n"
              "       9       8       0\n      10       9       0\n");
    // Five entries with the default limits are printed in full: a heading and five rows make 6
    // line ends.
    const auto all = testing::run_captured([&] { qc_pedigree_print_table(Mat<int32_t>(2, 5)); });
    EXPECT_EQ(std::count(all.output.begin(), all.output.end(), '\n'), 6);
}

TEST(QcPedigreeChecks, MissingParents) {
    std::string bytes;
    // None of the 60 sires has a line of its own. The dam 0 is an unknown parent and adds no
    // warning.
    for (int i = 1; i <= 60; ++i)
        bytes += "A" + std::to_string(i) + " S" + std::to_string(i) + " 0\n";
    Loaded l = load(bytes);
    reset_units();
    const std::string log = testing::scratch_folder("qc") + "/log.txt";
    open_unit(9, log);
    int32_t count = -1;
    const auto r =
        testing::run_captured([&] { qc_pedigree_check_missing(l.hash, l.index, 1, count, 9); });
    close_unit(9);
    EXPECT_EQ(count, 60);
    const std::string warn = " Warning parent not present as animal = S";
    auto occurrences = [&](const std::string& text) {
        std::size_t n = 0;
        // The next search starts one character further on, so the same match isn't counted twice.
        for (std::size_t p = text.find(warn); p != std::string::npos; p = text.find(warn, p + 1))
            ++n;
        return n;
    };
    // The screen stops after 50 warnings and one closing note, while the log and the count hold
    // the full 60.
    EXPECT_EQ(occurrences(r.output), 50u);
    EXPECT_EQ(occurrences(testing::read_file(log)), 60u);
    EXPECT_TRUE(has(r.output, " ...I won't print more warnings about this, check the log file"));
}

TEST(QcPedigreeChecks, SireDamRoles) {
    struct Case {
        std::string bytes;
        // Counts animals and not rows: P is a dam in two rows and still gives one warning.
        int32_t count;
        std::string message;
    };
    // The wording depends on the role met first. P is a sire before it is a dam, so a dam was
    // found as sire; Q is a dam first, so it is the other way round. Within a row the sire comes
    // before the dam, as R shows.
    const std::vector<Case> cases = {
        // P as sire of row 2, dam of row 5 and of row 9: one warning.
        {"A 0 0\nB P 0\nP 0 0\nC 0 0\nD 0 P\nE 0 0\nF 0 0\nG 0 0\nH 0 P\n", 1,
         "   [Warning]   dam found as sire = P"},
        {"B 0 Q\nC Q 0\n", 1, "   [Warning]   sire found as dam = Q"},
        {"B R R\n", 1, "   [Warning]   dam found as sire = R"},
        {"B 0 0\nC 0 0\n", 0, ""},
    };
    for (const Case& c : cases) {
        Loaded l = load(c.bytes);
        int32_t count = -1;
        const auto r = testing::run_captured(
            [&] { qc_pedigree_check_siredam(l.hash, l.table, l.index, 1, count); });
        EXPECT_EQ(count, c.count) << c.bytes;
        if (!c.message.empty()) {
            EXPECT_TRUE(has(r.output, c.message)) << r.output;
        } else {
            EXPECT_EQ(r.output.find("[Error]"), std::string::npos) << r.output;
        }
        // The note on the limit is printed whether or not there are warnings.
        EXPECT_TRUE(has(r.output, " warnings on sd out limited to 50 lines, check your log file"));
    }
    // Integer mode: IDs are row numbers.
    hashtable none;
    Mat<int32_t> t(2, 3);
    t.fill(0);
    // Animal 1 is the sire of animal 2 and, in the next line, the dam of animal 3.
    t(1, 2) = 1;
    t(2, 3) = 1;
    int32_t count = 0;
    const auto r = testing::run_captured([&] { qc_pedigree_check_siredam(none, t, {}, 1, count); });
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(has(r.output, "   [Warning]   dam found as sire = 1"));
}

// Outcome of one loop check: its status, the screen output and the text of the DOT graph.
struct LoopRun {
    int32_t status = -9;
    std::string output, dot;
};

// Opens a file on unit 40 for the graph, runs the check, and closes the unit before reading the
// file back. The hash table is a parameter of its own, while the parents and index come from the
// loaded pedigree.
LoopRun loops(const Loaded& l, const hashtable& hash) {
    reset_units();
    LoopRun run;
    const std::string dot = testing::scratch_folder("qc") + "/qc_pedigree_loop.dot";
    open_unit(40, dot);
    run.output =
        testing::run_captured([&] {
            qc_pedigree_check_loops(hash, l.table, l.index, 1, run.status, std::nullopt, 40);
        }).output;
    close_unit(40);
    run.dot = testing::read_file(dot);
    return run;
}

TEST(QcPedigreeChecks, Loops) {
    // No loop.
    Loaded l = load("A 0 0\nB A 0\nC A B\n");
    LoopRun run = loops(l, l.hash);
    EXPECT_EQ(run.status, 0);
    // Without a loop the graph is still a complete DOT file that holds just a comment.
    EXPECT_EQ(run.dot, "digraph pedigreeloop{\n// no loops found.\n}\n");
    EXPECT_EQ(run.output.find("Loops found"), std::string::npos);

    // A founder reaches the loop: F -> A, B -> A, A -> B.
    l = load("F 0 0\nA F B\nB A 0\n");
    run = loops(l, l.hash);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.output, " Loops found - Problematic animals:"));
    EXPECT_TRUE(has(run.output, "  A F B"));
    EXPECT_TRUE(has(run.output, "  B A 0"));
    // An arrow runs from parent to child, in the order of the table: both parents of A first, then
    // the sire of B. F is drawn although it isn't part of the loop itself.
    EXPECT_EQ(run.dot,
              "digraph pedigreeloop{\n  \"F\" -> \"A\"\n  \"B\" -> \"A\"\n  \"A\" -> \"B\"\n}\n");

    // No founder reaches it (A sire B, B sire A), with a descendant C and IDs that need quotes.
    l = load("US-12 007x 0\n007x US-12 0\nC US-12 0\nD 0 0\n");
    run = loops(l, l.hash);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.output, "  US-12 007x 0"));
    // C isn't in the loop but descends from it, so it is listed as well. D has no tie to it and
    // must be absent.
    EXPECT_TRUE(has(run.output, "  C US-12 0"));
    EXPECT_EQ(run.output.find("  D "), std::string::npos);
    EXPECT_EQ(run.dot,
              "digraph pedigreeloop{\n  \"007x\" -> \"US-12\"\n  \"US-12\" -> \"007x\"\n"
              "  \"US-12\" -> \"C\"\n}\n");

    // Integer mode: numbers, unquoted; no DOT unit writes no file.
    hashtable none;
    Mat<int32_t> t(2, 3);
    t.fill(0);
    // Animals 1 and 2 are each other's sire, and animal 3 has no parents.
    t(1, 1) = 2;
    t(1, 2) = 1;
    int32_t status = 0;
    const auto r = testing::run_captured([&] { qc_pedigree_check_loops(none, t, {}, 1, status); });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(r.output, "  1 2 0"));
    EXPECT_TRUE(has(r.output, "  2 1 0"));
}

}  // namespace
}  // namespace quarnel
