// Record tables: layout, declaration checks, keyed insertion and lookup, growth, walks, sorts,
// printing, set-up and data files (against files made by tests/tools/db_table_files.py) and the
// fixed-hash module's sizes.
#include "records/db_hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Gives each test the same starting point: the hash choice made through set_hash_db belongs to the
// module and not to one table, so a switch left on by one test would change the slot counts seen
// by the next, for instance 128 in place of 100.
class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_db_hash_module();
        reset_units();
    }
    // Units are reset here too, so that nothing a test leaves in them outlasts it.
    void TearDown() override { reset_units(); }
};

// "OrigID" char 25 (index) and "ren" int; declared in either order.
db_table orig_id_table(int32_t slots, bool ren_first = false) {
    // The 25 characters take 7 words of 4 bytes (28 bytes) and ren takes one, so a record has 8
    // words. The order of calls matters: the index must name a field already declared, and dbase
    // closes the declarations, after which both add_fields and set_index stop.
    db_table t;
    init_db(t);
    if (ren_first) add_fields(t, "ren", "int");
    add_fields(t, "OrigID", "char", 25);
    if (!ren_first) add_fields(t, "ren", "int");
    set_index(t, "OrigID");
    dbase(t, slots);
    return t;
}

// The key goes in first because it finds or creates the record and makes it current; the second
// call names no record and writes into the current one. A key already present therefore gets its
// ren overwritten.
void put(db_table& t, const std::string& id, int32_t ren) {
    insert_el_char(t, "OrigID", id);
    insert_el_int(t, "ren", ren);
}

// Returns -1 for a key that is not found, so the tests store no ren of -1 through put. As a side
// effect the lookup moves t.current: to the record found, or to 0 on a miss.
int32_t ren_of(db_table& t, const std::string& id) {
    if (!find_rec_char(t, id)) return -1;
    int32_t v = 0;
    get_el_int(t, "ren", v);
    return v;
}

// Drops the final character, taken to be the closing newline, then keeps what follows the last
// newline left. With a single line rfind gives npos, npos + 1 wraps to 0 and the whole line is
// returned.
std::string last_line(const std::string& out) {
    std::string s = out.substr(0, out.size() - 1);
    return s.substr(s.rfind('\n') + 1);
}

TEST_F(Records, IndexFieldComesFirstWhateverItsPlace) {
    for (const bool ren_first : {false, true}) {
        db_table t = orig_id_table(10, ren_first);
        // Field numbers start at 1, with 0 for an unknown name, while desc starts at 0, hence the
        // - 1 below. Trailing blanks in the name are ignored.
        const int32_t o = field_number_db(t, "OrigID  "), r = field_number_db(t, "ren");
        EXPECT_EQ(t.desc[o - 1].pos1, 1);
        EXPECT_EQ(t.desc[o - 1].pos2, 7);
        EXPECT_EQ(t.desc[r - 1].pos1, 8);
        EXPECT_EQ(t.desc[r - 1].pos2, 8);
        EXPECT_EQ(t.reclen, 8);
        // Field names are case-sensitive: the lower-case spelling counts as unknown.
        EXPECT_EQ(field_number_db(t, "origid"), 0);
    }
    db_table t = orig_id_table(10);
    const auto r = testing::run_captured([&] { print_db_status(t); });
    EXPECT_EQ(r.output,
              " db_hash: status:accepting entries\n"
              " field name  type   length   pos1  pos2\n"
              " OrigID   char      25       1       7\n"
              " ren      int        1       8       8\n"
              "  index variable: OrigID  \n"
              " number of entries:          10\n"
              " number of filled entries:           0\n");
    // A table with no field declared and no dbase call can still be printed and reports itself as
    // uninitialized.
    db_table fresh;
    EXPECT_EQ(testing::run_captured([&] { print_db_status(fresh); }).output,
              "db_hash:  uninitialized\n");
}

// One misuse that must end the program: call builds its own table and makes the wrong call, and
// last is compared without its newline. The name shows up only when a check fails.
struct stop_case {
    const char* name;
    std::function<void()> call;
    const char* last;  // the last line printed
};

TEST_F(Records, DeclarationAndStateChecksStop) {
    const std::vector<stop_case> cases = {
        {"field after dbase",
         [] {
             db_table t = orig_id_table(10);
             add_fields(t, "x", "int");
         },
         " add_fields: all fields already declared; name=x"},
        {"41st field",
         [] {
             db_table t;
             // Fields f0 to f39 use up the 40 allowed, so the stop comes at f40.
             for (int f = 0; f < 41; ++f) add_fields(t, "f" + std::to_string(f), "int");
         },
         " dbhash:maximum number of fields:          40"},
        {"long name",
         [] {
             db_table t;
             add_fields(t, "ninechars", "int");
         },
         " dbhash: len of field name >8; name=ninechars"},
        {"Char",
         [] {
             db_table t;
             // Type words are matched by case, so "Char" is unknown although "char" is a type.
             add_fields(t, "a", "Char", 4);
         },
         " db_hash: unknown field type: Char"},
        {"INT",
         [] {
             db_table t;
             add_fields(t, "a", "INT");
         },
         " db_hash: unknown field type: INT"},
        {"no length",
         [] {
             db_table t;
             add_fields(t, "a", "character");
         },
         " db_hash: length of field missing for field a"},
        {"length 41",
         [] {
             db_table t;
             add_fields(t, "a", "char", 41);
         },
         " db_hash: length of field greater that maximum allowed a          41          40"},
        {"index unknown",
         [] {
             db_table t;
             add_fields(t, "a", "int");
             set_index(t, "b");
         },
         " db_hash: field b does not exist"},
        {"index twice",
         [] {
             db_table t;
             add_fields(t, "a", "int");
             // "integer" is accepted beside "int"; were it refused, this case would end here with
             // another message.
             add_fields(t, "b", "integer");
             set_index(t, "a");
             // The message names the index set first, padded to the 8 characters of a field name,
             // and not the one refused.
             set_index(t, "b");
         },
         " db_hash: index has already been set to: a       "},
        {"index after dbase",
         [] {
             db_table t = orig_id_table(10);
             set_index(t, "ren");
         },
         " set_index: index already set"},
        {"dbase status 0",
         [] {
             db_table t;
             dbase(t, 5);
         },
         "  db_hash: fields not defined"},
        {"dbase no index",
         [] {
             db_table t;
             add_fields(t, "a", "real");
             dbase(t, 5);
         },
         " db_hash: index not defined"},
        {"check -2",
         [] {
             db_table t;
             add_fields(t, "a", "int");
             // A negative status asks for a minimum: -2 means at least 2, printed as "> 1".
             // Declaring a field has brought the table to status 1, so the check fails.
             check_status_db(t, -2, "x");
         },
         " the status is            1  and should be >           1"},
        {"non-index first",
         [] {
             db_table t = orig_id_table(10);
             // The table is ready for entries, but no key has been inserted, so there is no
             // current record to take the value.
             insert_el_int(t, "ren", 1);
         },
         " db_hash: insertion of non-index field before any index entry"},
        {"too long",
         [] {
             db_table t = orig_id_table(10);
             // One character over the declared 25, and not a blank. Blanks beyond the length are
             // accepted, as KeysInsertFindAndOverwrite shows.
             put(t, std::string(26, 'x'), 1);
         },
         " insert_el_char: field \"OrigID\"  value: \"xxxxxxxxxxxxxxxxxxxxxxxxxx\" greater than "
         "field size:           25"},
        {"no record",
         [] {
             db_table t = orig_id_table(10);
             put(t, "A", 1);
             // The miss sets current to 0, so the read below stops instead of returning the ren of
             // "A", which was current until then.
             find_rec_char(t, "B");
             int32_t v;
             get_el_int(t, "ren", v);
         },
         " get_el_integer: current = 0"},
        {"not integer",
         [] {
             db_table t = orig_id_table(10);
             put(t, "A", 1);
             int32_t v;
             get_el_int(t, "OrigID", v);
         },
         " get_el_int: field OrigID not integer"},
        {"zero key",
         [] {
             db_table t;
             add_fields(t, "n", "int");
             set_index(t, "n");
             dbase(t, 10);
             // An integer key of 0 makes its single key word zero, which is the one kind of key
             // the table refuses.
             insert_el_int(t, "n", 0);
         },
         " db_hash: a key whose words are all zero cannot be stored"},
        {"hash word", [] { set_hash_db("jenkins"); }, " wrong parameter"},
    };
    for (const auto& c : cases) {
        // A stop inside the call comes back as r.stopped with its exit status and the text printed
        // so far, so the loop can go on to the next case.
        const auto r = testing::run_captured(c.call);
        EXPECT_TRUE(r.stopped) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        // Other lines may come before the message, as with the state check below, so the
        // comparison is on the last line and the full output is shown on failure.
        EXPECT_EQ(last_line(r.output), c.last) << c.name << "\n" << r.output;
    }
    // The state check prints its routine first.
    const auto r = testing::run_captured([] {
        db_table t;
        add_fields(t, "a", "int");
        check_status_db(t, -2, "x");
    });
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
              " incorrect state for subroutine/function x");
    // 8 characters and length 40 pass.
    db_table ok;
    add_fields(ok, "eightchr", "char", 40);
    EXPECT_EQ(ok.nfields, 1);
}

TEST_F(Records, KeysInsertFindAndOverwrite) {
    db_table t = orig_id_table(100);
    put(t, "A", 1);
    put(t, "B", 2);
    put(t, "A", 3);  // the first record again, its ren overwritten
    // Three puts but two records: the second "A" found the first one.
    EXPECT_EQ(t.nfilled, 2);
    EXPECT_EQ(ren_of(t, "A"), 3);
    EXPECT_EQ(ren_of(t, "B"), 2);
    put(t, "ABC", 4);
    // Trailing blanks do not count in a key, but leading blanks and case do, as the next two
    // lookups show.
    EXPECT_EQ(ren_of(t, "ABC   "), 4);
    EXPECT_EQ(ren_of(t, " ABC"), -1);
    EXPECT_EQ(ren_of(t, "abc"), -1);
    // The failed lookup just above has cleared the current record.
    EXPECT_EQ(t.current, 0);
    put(t, std::string(25, 'q') + "   ", 5);  // trailing blanks beyond the length pass
    // get_el_char fills the string it is given and keeps its size, so the size chosen here decides
    // the result: 10 cuts the value short, 30 pads the 25 characters with 5 blanks.
    std::string shorter(10, ' '), longer(30, ' ');
    // The reads below need a current record and would stop the program without one, so the test
    // ends here if the lookup fails.
    ASSERT_TRUE(find_rec_char(t, std::string(25, 'q')));
    get_el_char(t, "OrigID", shorter);
    get_el_char(t, "OrigID", longer);
    EXPECT_EQ(shorter, std::string(10, 'q'));
    EXPECT_EQ(longer, std::string(25, 'q') + "     ");
    // Real and integer keys.
    db_table r;
    add_fields(r, "x", "real");
    add_fields(r, "n", "int");
    set_index(r, "x");
    dbase(r, 10);
    insert_el_real(r, "x", 2.5f);
    insert_el_int(r, "n", 9);
    EXPECT_TRUE(find_rec_real(r, 2.5f));
    EXPECT_FALSE(find_rec_real(r, 2.25f));
    // Looks the key up again because the miss just before left no record for the calls that
    // follow.
    EXPECT_TRUE(find_rec_real(r, 2.5f));
    set_el_real(r, "x", 2.5f);
    float x = 0;
    get_el_real(r, "x", x);
    EXPECT_EQ(x, 2.5f);
}

TEST_F(Records, EighthKeyOfTenSlotsDoublesTheTable) {
    const std::string dir = testing::scratch_folder("records");
    // Working inside an empty scratch folder lets the test see any file that growth might leave
    // behind.
    testing::scoped_directory in(dir);
    db_table t = orig_id_table(10);
    const auto seven = testing::run_captured([&] {
        // The limit is 0.7 of the slots, so 10 slots take 7 keys without growing or printing
        // anything.
        for (int k = 1; k <= 7; ++k) put(t, "ID" + std::to_string(k), 100 + k);
    });
    EXPECT_EQ(seven.output, "");
    EXPECT_EQ(t.nrec, 10);
    // The key insertion triggers the growth, and ren is written afterwards. The value 108 found
    // below shows that the new record is still the current one once the table has moved.
    const auto eighth = testing::run_captured([&] { put(t, "ID8", 108); });
    EXPECT_EQ(eighth.output, " table expanded from           10  to           20  records\n");
    EXPECT_EQ(t.nrec, 20);
    EXPECT_EQ(t.nfilled, 8);
    EXPECT_EQ(t.status, 2);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(ren_of(t, "ID" + std::to_string(k)), 100 + k) << k;
    // Growth leaves nothing in the working directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // A sorted table grows back into hash order, open for entries.
    sort_db(t);
    // Without a size expand_db doubles the table, here from 20 to 40 slots.
    testing::run_captured([&] { expand_db(t); });
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.nrec, 40);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(ren_of(t, "ID" + std::to_string(k)), 100 + k) << k;
}

// The prime hash's fill limit is 0.7 of the slots: with 100 slots the 70th key stays, the 71st
// doubles the table.
TEST_F(Records, SeventyFirstKeyOfHundredSlotsDoublesTheTable) {
    db_table t = orig_id_table(100);
    // The prime hash keeps the requested number of slots. The counts below depend on it, since a
    // size rounded up to 128 would put the limit elsewhere.
    ASSERT_EQ(t.nrec, 100);
    const auto seventy = testing::run_captured([&] {
        for (int k = 1; k <= 70; ++k) put(t, "K" + std::to_string(k), k);
    });
    EXPECT_EQ(seventy.output, "");
    EXPECT_EQ(t.nrec, 100);
    const auto next = testing::run_captured([&] { put(t, "K71", 71); });
    EXPECT_EQ(next.output, " table expanded from          100  to          200  records\n");
    EXPECT_EQ(t.nrec, 200);
}

// Growth in memory gives the table that the round trip through the set-up and text data files
// gives at the new size: the same slots, words, count, current record and status, with a char,
// an int and a real field (records of 8 words, two lines each in the data file), from a sorted
// table too.
TEST_F(Records, GrowthEqualsTheRoundTripThroughFiles) {
    const std::string dir = testing::scratch_folder("records");
    testing::scoped_directory in(dir);
    db_table t;
    init_db(t);
    add_fields(t, "name", "char", 24);
    add_fields(t, "n", "int");
    add_fields(t, "x", "real");
    set_index(t, "name");
    // 30 slots take 21 keys before growing, so the 20 inserted below leave the table at its first
    // size.
    dbase(t, 30);
    for (int k = 1; k <= 20; ++k) {
        // 101 is prime and k stays below it, so the 20 names differ and come in scattered order: k
        // = 1, 2, 3 give 37, 74 and 10.
        insert_el_char(t, "name", "animal " + std::to_string(k * 37 % 101));
        insert_el_int(t, "n", -k);
        insert_el_real(t, "x", 0.1f * static_cast<float>(k));
    }
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        // Each pass works on copies, so t stays unsorted at 30 slots for the second pass and for
        // the last growth below.
        db_table grown = t;
        if (sorted) sort_db(grown);
        // Copied after the optional sort, so that both ways of growing start from the same slots.
        db_table read = grown;
        const auto g = testing::run_captured([&] { expand_db(grown, 64); });
        EXPECT_EQ(g.output, " table expanded from           30  to           64  records\n");
        write_setup(read, "s");
        write_data(read, "d");
        // The set-up must be read before the data, since it supplies the fields by which the
        // records are read; read_data then sets the new slot count of 64.
        read_setup(read, "s");
        read_data(read, "d", std::nullopt, 64);
        EXPECT_EQ(grown.nrec, read.nrec);
        EXPECT_EQ(grown.nfilled, read.nfilled);
        EXPECT_EQ(grown.reclen, 8);
        // Compares every word of every slot, so a record placed in a different slot fails even if
        // a lookup would still find it.
        EXPECT_TRUE(grown.store == read.store);
        EXPECT_EQ(grown.current, read.current);
        EXPECT_EQ(grown.status, read.status);
        EXPECT_EQ(grown.index, read.index);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(grown.names[f], read.names[f]);
            EXPECT_EQ(grown.desc[f].pos1, read.desc[f].pos1);
            EXPECT_EQ(grown.desc[f].pos2, read.desc[f].pos2);
        }
    }
    // Growth leaves no file behind.
    std::filesystem::remove("s");
    std::filesystem::remove("d");
    testing::run_captured([&] { expand_db(t); });
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(Records, WalkSortNumberAndPrint) {
    db_table t;
    add_fields(t, "key", "char", 4);
    add_fields(t, "seqno", "int");
    set_index(t, "key");
    dbase(t, 100);
    // Inserted out of order, so that the sorted output below cannot come from the order of
    // insertion.
    for (const char* k : {"b", "a", "c"}) insert_el_char(t, "key", k);
    // The direction words are case-sensitive: "First" moves nowhere even though the table has
    // records, while "f" and "first" work.
    EXPECT_FALSE(move_rec(t, "First"));
    number_records(t, "seqno");  // slot order
    std::vector<int32_t> numbers;
    // A walk starts with "f" and goes on with "next" until move_rec returns false. It visits
    // filled slots in slot order, the order used for numbering, so the numbers read 1, 2, 3
    // wherever the keys hashed to.
    for (bool more = move_rec(t, "f"); more; more = move_rec(t, "next")) {
        int32_t v = 0;
        // The 4-character key fills word 1, so seqno is word 2 of the record.
        numbers.push_back(t.store(2, t.current));
        (void)v;
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
    const int32_t last = t.current;
    // Moving past the last record returns false but leaves the current record in place, unlike a
    // failed lookup, which sets it to 0.
    EXPECT_FALSE(move_rec(t, "n"));
    EXPECT_EQ(t.current, last);
    // Sorts by key before numbering, so a, b and c get 1, 2 and 3, and leaves the table in status
    // 3.
    const auto sorted = testing::run_captured([&] { number_records(t, "seqno", "sorted"); });
    EXPECT_EQ(sorted.output, " table with            3  elements sorted\n");
    EXPECT_EQ(t.status, 3);
    const auto printed =
        testing::run_captured([&] { print_db(t, std::nullopt, std::nullopt, true); });
    EXPECT_EQ(printed.output, "key seqno \na 1 \nb 2 \nc 3 \n");
    // Lookups refuse a sorted table.
    const auto r = testing::run_captured([&] { find_rec_char(t, "a"); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(last_line(r.output), " the status is            3  and should be            2");
    // Descending by a list of fields; an unknown name stops.
    sort_db_fields(t, "seqno", "d");
    ASSERT_TRUE(move_rec(t, "first"));
    EXPECT_EQ(t.store(2, t.current), 3);
    // Names in the list are separated by blanks and each is checked: "key" passes and "nope" stops
    // the sort.
    EXPECT_EQ(last_line(testing::run_captured([&] { sort_db_fields(t, "key nope"); }).output),
              " sort_db: field nope not found");
    // A record as words under a format, and the default line with a real field.
    db_table o = orig_id_table(10);
    put(o, "A12", 7);
    EXPECT_EQ(testing::run_captured([&] { print_entry(o); }).output, "A12 7 \n");
    // Under a format the record is printed as integers, key included. "A12" and a blank are the
    // bytes 41 31 32 20 in hex, read low byte first as 0x20323141, which is 540160321,
    // right-aligned in 11 columns.
    EXPECT_EQ(testing::run_captured([&] { print_entry(o, "(8i11)"); }).output.substr(0, 11),
              "  540160321");
    db_table empty;
    EXPECT_EQ(testing::run_captured([&] { print_entry(empty); }).output,
              "print_entry: empty table\n");
}

TEST_F(Records, FilesMatchTheIndependentMaker) {
    const std::string dir = testing::scratch_folder("records");
    testing::scoped_directory in(dir);
    // The slot count matters for the comparison below, because records are written from their
    // slots and another size would change where the keys fall.
    db_table t = orig_id_table(1000);
    for (const auto& [id, ren] :
         std::vector<std::pair<std::string, int32_t>>{{"A12", 7},
                                                      {"HOL840M003012345678", 1},
                                                      {"zz top", 2},
                                                      {"X", 3},
                                                      {"DEU000123456789012345678Z", 4}}) {
        // The keys cover a short one, one with a blank inside and one that fills all 25
        // characters.
        put(t, id, ren);
    }
    write_setup(t, "t.setup");
    write_data(t, "t.data");
    write_data(t, "t.bin", "binary");
    const std::string data = QUARNEL_TEST_DATA;
    EXPECT_EQ(testing::read_file("t.setup"), testing::read_file(data + "/orig_ids.setup"));
    EXPECT_EQ(testing::read_file("t.data"), testing::read_file(data + "/orig_ids.data"));
    EXPECT_EQ(testing::read_file("t.bin"), testing::read_file(data + "/orig_ids.bin"));
    // Back with 2000 slots, from either form: every identifier with its number, no growth.
    for (const char* form : {"text", "bin"}) {
        db_table b;
        const auto r = testing::run_captured([&] {
            // Starts from an undeclared table: the fields and the index come from the set-up file
            // alone, and the 2000 slots asked for replace the 1000 of the table that was written.
            read_setup(b, "t.setup");
            read_data(b, form[0] == 'b' ? "t.bin" : "t.data", form, 2000);
        });
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(b.nrec, 2000);
        EXPECT_EQ(b.nfilled, 5);
        EXPECT_EQ(ren_of(b, "A12"), 7);
        EXPECT_EQ(ren_of(b, "DEU000123456789012345678Z"), 4);
        EXPECT_EQ(ren_of(b, "zz top"), 2);
    }
    // A file that holds fewer records than it announces.
    testing::write_file("short.data",
                        "         5\n" + testing::read_file("t.data").substr(11, 4 * (73 + 25)));
    const auto r = testing::run_captured([&] {
        db_table b;
        read_setup(b, "t.setup");
        read_data(b, "short.data", std::nullopt, 100);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " read_data unsuccessful\n read            4  instead of            5  entries\n");
    // Declaring the fields in code is not enough for read_data: t is complete and filled, yet it
    // stops because read_setup was not called on it.
    EXPECT_EQ(
        last_line(testing::run_captured([&] { read_data(t, "t.data", std::nullopt, 10); }).output),
        " read_setup: setup not read");
    // An empty table: one line with 0; read back empty.
    db_table e = orig_id_table(50);
    write_data(e, "e.data");
    EXPECT_EQ(testing::read_file("e.data"), "         0\n");
}

TEST_F(Records, ProbeThatGivesUpStops) {
    // Every slot holds another key: MurmurHash3's probe gives up after 5000 slots, and the
    // lookup stops rather than use a slot that is not there.
    db_table t;
    // Chooses the power-of-two module for this one table, without touching the switch that
    // set_hash_db changes.
    db_hash_pow2::init_db(t);
    add_fields(t, "n", "int");
    set_index(t, "n");
    dbase(t, 4);
    // Writes the keys 11 to 14 straight into the store, because inserting them would grow the
    // table before it was full. With no empty slot and no match for 99, the probe has nothing to
    // end on.
    for (int32_t s = 1; s <= 4; ++s) t.store(1, s) = 10 + s;
    const auto r = testing::run_captured([&] { find_rec_int(t, 99); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, " Pb 5000 collisions\n");
}

TEST_F(Records, FixedHashModuleSizesAndValues) {
    // Sizes are rounded up to a power of two, and an exact power, 1 included, stays as it is.
    EXPECT_EQ(power_of_two_size(1000), 1024);
    EXPECT_EQ(power_of_two_size(1024), 1024);
    EXPECT_EQ(power_of_two_size(1025), 2048);
    EXPECT_EQ(power_of_two_size(1), 1);
    EXPECT_EQ(power_of_two_size(2), 2);
    db_table t;
    db_hash_pow2::init_db(t);
    add_fields(t, "id", "char", 60);  // no 40-character limit
    add_fields(t, "short", "char", 10);
    add_fields(t, "n", "int");
    set_index(t, "n");
    dbase(t, 1000);
    EXPECT_EQ(t.nrec, 1024);
    testing::run_captured([&] {
        // Here 819 keys fit in 1024 slots, which is four fifths of them (819.2); the 0.7 limit of
        // the prime hash would have doubled the table after 716.
        for (int k = 1; k <= 819; ++k) insert_el_int(t, "n", k);
    });
    EXPECT_EQ(t.nrec, 1024);
    const auto r = testing::run_captured([&] { insert_el_int(t, "n", 820); });
    EXPECT_EQ(r.output, " table expanded from         1024  to         2048  records\n");
    // Samples every 37th key after the growth. The last one found, 815, stays current and receives
    // the values inserted below.
    for (int k = 1; k <= 820; k += 37) EXPECT_TRUE(find_rec_int(t, k)) << k;
    // Values beyond the declared length are kept up to the field's whole words.
    insert_el_char(t, "short", "ABCDEFGHIJK");
    // Reading stops at the declared 10 characters and pads with blanks, so the K kept in the store
    // does not show here.
    std::string v(14, ' ');
    get_el_char(t, "short", v);
    EXPECT_EQ(v, "ABCDEFGHIJ    ");
    // Looks at the raw bytes: 10 characters take 3 words, or 12 bytes, so the K is stored and one
    // blank follows it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t.store(t.desc[1].pos1, t.current)), 12),
              "ABCDEFGHIJK ");
    // Of 14 characters the 12 that fit the three words are kept; M and N are dropped without a
    // stop.
    insert_el_char(t, "short", "ABCDEFGHIJKLMN");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t.store(t.desc[1].pos1, t.current)), 12),
              "ABCDEFGHIJKL");
    EXPECT_EQ(last_line(testing::run_captured([&] { insert_el_char(t, "nope ", "x"); }).output),
              " db_hash: field nope  nonexistent");
    // The module switch of db_hash: sizes 100 -> 128.
    EXPECT_EQ(testing::run_captured([] { set_hash_db("Jen"); }).output,
              "\n Using Jenkins hash function\n");
    db_table j = orig_id_table(100);
    EXPECT_EQ(j.nrec, 128);
    put(j, "A12", 7);
    EXPECT_EQ(ren_of(j, "A12"), 7);
    // Switches back to the prime hash; the flag itself is checked, since no further table is built
    // here.
    testing::run_captured([] { set_hash_db("OLD"); });
    EXPECT_FALSE(db_hash_module().use_jenkins_hash);
}

}  // namespace
}  // namespace quarnel
