// Binary record files against files written by gfortran (tests/tools/records_goldens.sh made
// data/records_*.bin, two of them with -fmax-subrecord-length 8 and 12), corrupt files and
// stream units.
#include "base/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::run_captured;
using testing::scratch_folder;
using testing::write_file;
namespace fs = std::filesystem;

// Returns the raw bytes of a reference file. The path is joined by literal concatenation, so
// QUARNEL_TEST_DATA must be a string literal.
std::string golden(const std::string& name) { return read_file(QUARNEL_TEST_DATA "/" + name); }

// Gives the tests a folder of their own and clears the unit and record state around each one,
// because unit numbers such as 20 are reused from test to test and some tests change the subrecord
// limit.
class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        reset_records();
        dir_ = scratch_folder(std::string("records_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Runs also when an ASSERT has left a test early with a unit still connected, so the next test
    // does not inherit it.
    void TearDown() override {
        reset_units();
        reset_records();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Connects `unit` to `name` for binary transfers.
    void open_binary(int unit, const std::string& name, file_access access,
                     file_status status = file_status::unknown) {
        // The form must be given: a unit opened with default options is formatted, and binary
        // transfers on it are refused.
        open_options o;
        o.form = file_form::unformatted;
        o.access = access;
        o.status = status;
        open_unit(unit, path(name), o);
    }
    std::string dir_;
};

// Source of the writes and also the expected values of the reads, so a change here no longer
// matches the reference files.
const int32_t i4[7] = {1, 2, 3, 4, 5, 6, 7};
const double r8[3] = {1.0, 2.0, 3.0};

// The writes of records_goldens.f90, mode "plain".
void write_plain(int unit) {
    // The argument's type sets the record's length: int32_t{7} makes 4 data bytes, int64_t{-5}
    // makes 8. Order and types must stay in step with ReadsGfortranFiles, which reads the same
    // sequence back.
    write_record_value(unit, int32_t{7});
    write_record_value(unit, int64_t{-5});
    write_record_value(unit, 1.5);
    write_record_array(unit, i4, 5);
    const float r4[2] = {0.1f, 2.5f};
    write_record_array(unit, r4, 2);
    write_record(unit, {"ija4"});
    // One record of mixed items, packed without padding: 4 + 8 + 4 + 4 + 8 = 28 bytes. The text
    // counts as four bytes, without its terminating null.
    write_record(unit, {int32_t{3}, 2.5, -1.25f, "text", int64_t{1} << 40});
    write_record(unit, {});
    write_record_value(unit, int32_t{-1});
}

// The writes of records_goldens.f90, modes "split8" and "split12".
void write_split(int unit) {
    // Records of 0, 4, ... 28 bytes fall below, on and above both limits. The 28 bytes split as
    // 8+8+8+4 at limit 8 and as 12+12+4 at limit 12.
    for (std::size_t k = 0; k <= 7; ++k) write_record_array(unit, i4, k);
    // 24 bytes: at limit 8 a double fills each subrecord, while at limit 12 the second double
    // (bytes 8 to 15) lies across the boundary.
    write_record_array(unit, r8, 3);
    // 20 bytes with the doubles at offsets 4 and 12: at limit 8 both cross a boundary, at limit 12
    // neither does.
    write_record(unit, {int32_t{9}, record_piece(r8, 2)});
}

TEST_F(Records, WritesWhatGfortranWrites) {
    struct row {
        std::string golden;
        int32_t max;
        void (*write)(int);
    } rows[] = {
        {"records_plain.bin", default_max_subrecord_length, write_plain},
        {"records_split8.bin", 8, write_split},
        {"records_split12.bin", 12, write_split},
    };
    for (const row& r : rows) {
        // The limit has to be in place before the record is written, since it decides where the
        // subrecords end.
        set_max_subrecord_length(r.max);
        open_binary(20, r.golden, file_access::sequential, file_status::replace);
        r.write(20);
        close_unit(20);
        // EXPECT_TRUE on the comparison keeps the binary contents out of the failure message; the
        // file's name is printed instead.
        EXPECT_TRUE(read_file(path(r.golden)) == golden(r.golden)) << r.golden;
    }
}

TEST_F(Records, ReadsGfortranFiles) {
    // Works on a copy, so the reference file itself is never connected to a unit.
    fs::copy_file(QUARNEL_TEST_DATA "/records_plain.bin", path("plain.bin"));
    open_binary(20, "plain.bin", file_access::sequential, file_status::old);
    int32_t a = 0;
    int64_t b = 0;
    double c = 0;
    EXPECT_EQ(read_record_value(20, a), iostat_ok);
    EXPECT_EQ(read_record_value(20, b), iostat_ok);
    EXPECT_EQ(read_record_value(20, c), iostat_ok);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, -5);
    EXPECT_EQ(c, 1.5);
    int32_t five[5] = {};
    EXPECT_EQ(read_record_array(20, five, 5), iostat_ok);
    EXPECT_EQ(five[4], 5);
    float two[2] = {};
    EXPECT_EQ(read_record_array(20, two, 2), iostat_ok);
    EXPECT_EQ(two[0], 0.1f);
    std::vector<char> bytes;
    EXPECT_EQ(read_record(20, bytes), iostat_ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ija4");
    int32_t n = 0;
    double x = 0;
    float y = 0;
    char text[4];
    int64_t big = 0;
    // The slots are filled in the order the items were written. The text slot gets four characters
    // and no terminating null, hence the explicit length when it is compared.
    EXPECT_EQ(read_record(20, {n, x, y, record_slot(text, 4), big}), iostat_ok);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, -1.25f);
    EXPECT_EQ(std::string(text, 4), "text");
    EXPECT_EQ(big, int64_t{1} << 40);
    EXPECT_EQ(read_record(20, bytes), iostat_ok);  // the empty record
    EXPECT_TRUE(bytes.empty());
    // Passes over the last record, the int32 -1. The two reads after it show that the end status
    // comes again when reading is repeated.
    EXPECT_EQ(skip_record(20), iostat_ok);
    EXPECT_EQ(read_record(20, bytes), iostat_end);
    EXPECT_EQ(read_record_value(20, a), iostat_end);

    // Split records read whole, whatever the split; slots may cross subrecords.
    for (const std::string name : {"records_split8.bin", "records_split12.bin"}) {
        fs::copy_file(std::string(QUARNEL_TEST_DATA "/") + name, path(name));
        open_binary(21, name, file_access::sequential, file_status::old);
        for (std::size_t k = 0; k <= 7; ++k) {
            // ASSERT, not EXPECT: the memcmp below reads 4 * k bytes and must not run on a shorter
            // buffer.
            ASSERT_EQ(read_record(21, bytes), iostat_ok) << name << k;
            ASSERT_EQ(bytes.size(), 4 * k) << name;
            EXPECT_EQ(std::memcmp(bytes.data(), i4, 4 * k), 0) << name << k;
        }
        double three[3] = {};
        EXPECT_EQ(read_record_array(21, three, 3), iostat_ok) << name;
        EXPECT_EQ(three[2], 3.0);
        int32_t nine = 0;
        double pair[2] = {};
        EXPECT_EQ(read_record(21, {nine, record_slot(pair, 2)}), iostat_ok) << name;
        EXPECT_EQ(nine, 9);
        EXPECT_EQ(pair[1], 2.0);
        EXPECT_EQ(read_record(21, bytes), iostat_end);
        close_unit(21);
    }
}

TEST_F(Records, ShortAndLongReads) {
    open_binary(20, "s.bin", file_access::sequential);
    write_record_array(20, i4, 3);
    write_record_array(20, i4 + 3, 2);
    rewind_unit(20);
    // Asking for more than the record holds: what it holds is stored and the status says so;
    // the next read takes the next record (gfortran: iostat 5016, the same position).
    int32_t four[4] = {-7, -7, -7, -7};
    // 16 bytes are asked of a 12-byte record: three values arrive and the fourth keeps its -7.
    EXPECT_EQ(read_record_array(20, four, 4), iostat_short_record);
    EXPECT_EQ(four[2], 3);
    EXPECT_EQ(four[3], -7);
    int32_t one = 0;
    EXPECT_EQ(read_record_value(20, one), iostat_ok);  // the rest of the record is passed over
    EXPECT_EQ(one, 4);
    EXPECT_EQ(read_record_value(20, one), iostat_end);
    // A sequential write makes its record the last of the file.
    rewind_unit(20);
    // The file held 12+8 and 8+8 bytes, 36 in all. Writing at the start cuts off what follows,
    // leaving 4 data bytes between two 4-byte counts: 12.
    write_record_value(20, int32_t{42});
    close_unit(20);
    EXPECT_EQ(fs::file_size(path("s.bin")), 12u);
}

// Copies the bytes as they lie in memory, which is little-endian order on a little-endian machine.
std::string le(int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// The rows rest on the signs of the counts. A negative leading count says that another subrecord
// follows, a negative trailing count that one came before. A whole record in two pieces would read
// -4, data, 4, then 4, data, -4; rows that break this pairing, or whose counts disagree with the
// file, are corrupt.
TEST_F(Records, CorruptFilesGiveAStatus) {
    const std::string d4(4, 'x');
    struct row {
        std::string what;
        std::string bytes;
        std::vector<int> statuses;  // of successive reads of whole records
    } rows[] = {
        {"empty file", "", {iostat_end}},
        {"three stray bytes", "\x04\x00\x00", {iostat_corrupt_file}},
        {"data cut short", le(4) + "xx", {iostat_corrupt_file}},
        {"trailing count missing", le(4) + d4, {iostat_corrupt_file}},
        {"count far beyond the file", le(0x7fffffff) + d4 + le(4), {iostat_corrupt_file}},
        {"smallest integer as count", le(INT32_MIN) + d4 + le(4), {iostat_corrupt_file}},
        {"trailing count differs", le(4) + d4 + le(5), {iostat_corrupt_file}},
        {"first subrecord marked as continued", le(4) + d4 + le(-4), {iostat_corrupt_file}},
        {"continued record ends", le(-4) + d4 + le(4), {iostat_corrupt_file}},
        {"continuation with a huge count",
         le(-4) + d4 + le(4) + le(-0x7ffffff0) + d4 + le(-4),
         {iostat_corrupt_file}},
        {"good record, then garbage",
         le(4) + d4 + le(4) + "junk",
         {iostat_ok, iostat_corrupt_file}},
        {"good record, then the end", le(0) + le(0), {iostat_ok, iostat_end}},
    };
    int k = 0;
    for (const row& r : rows) {
        const std::string name = "c" + std::to_string(k++) + ".bin";
        write_file(path(name), r.bytes);
        // Each row is read twice, first into an int32 and then as a whole record, reopening the
        // file so that both passes begin at the first record.
        for (int whole = 0; whole < 2; ++whole) {
            open_binary(20, name, file_access::sequential, file_status::old);
            for (int want : r.statuses) {
                std::vector<char> data;
                int32_t v = 0;
                const int st = whole ? read_record(20, data) : read_record_value(20, v);
                // A record shorter than the int32 asked for is short, not corrupt.
                const int expect = !whole && want == iostat_ok && r.bytes.substr(0, 4) == le(0)
                                       ? iostat_short_record
                                       : want;
                EXPECT_EQ(st, expect) << r.what << (whole ? " (whole)" : " (value)");
                // A count such as 0x7fffffff has to be checked against the file before the buffer
                // grows to it.
                EXPECT_LE(data.capacity(), 64u) << r.what;  // nothing allocated for bad counts
            }
            close_unit(20);
        }
    }
}

TEST_F(Records, StreamUnitsHoldTheBytesAlone) {
    open_binary(30, "st.bin", file_access::stream);
    write_record(30, {int32_t{74}, 2.5});
    write_record_value(30, int16_t{-2});
    // 4 + 8 + 2 bytes, with no counts around them.
    EXPECT_EQ(unit_file_size(30), 14);
    unit_seek(30, 0);
    int32_t n = 0;
    double x = 0;
    EXPECT_EQ(read_record(30, {n, x}), iostat_ok);
    EXPECT_EQ(n, 74);
    EXPECT_EQ(x, 2.5);
    int32_t past = 0;
    // The read starts at offset 12. The two bytes of int16 -2 are stored although the status is
    // the end, and the upper half keeps its zeros, which gives 0xfffe.
    EXPECT_EQ(stream_read(30, &past, 4), iostat_end);  // two bytes left
    EXPECT_EQ(past, 0xfffe);
    unit_seek(30, 4);
    EXPECT_EQ(stream_read(30, &x, 8), iostat_ok);
    EXPECT_EQ(x, 2.5);
    std::vector<char> data;
    // With no counts in the file and no slots to give a length, nothing says how many bytes to
    // take.
    EXPECT_EQ(read_record(30, data), iostat_error);  // a stream file has no records
    close_unit(30);
    EXPECT_EQ(read_file(path("st.bin")).substr(0, 4), le(74));
}

TEST_F(Records, RefusedConnections) {
    open_unit(40, path("text.txt"));  // formatted
    int st = 0;
    write_record_value(40, 1.0, &st);
    EXPECT_GT(st, 0);
    std::vector<char> data;
    EXPECT_GT(read_record(40, data), 0);
    // Without a status argument the same refusal stops the run, and its message must give the unit
    // and the file.
    auto r = run_captured([&] { write_record_value(40, 1.0); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" 40 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(path("text.txt")), std::string::npos) << r.output;
    EXPECT_EQ(read_file(path("text.txt")), "");

    write_file(path("ro.bin"), le(0) + le(0));
    open_options ro;
    ro.form = file_form::unformatted;
    ro.action = file_action::read;
    open_unit(41, path("ro.bin"), ro);
    // Cleared because the refused write above left it positive, which would satisfy the next check
    // by itself.
    st = 0;
    write_record_value(41, 1, &st);
    EXPECT_GT(st, 0);
    // The refused write has not moved the position: the empty record is still the next one read.
    EXPECT_EQ(read_record(41, data), iostat_ok);
}

TEST_F(Records, DefaultFileOfAnUnconnectedUnit) {
    // The default name is relative, so the test moves into its own folder; the current folder
    // belongs to the whole process and is put back before the checks.
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    write_record_value(33, int32_t{5});
    // Asked before the close, while unit 33 is still connected to its default file. The read after
    // the close connects it to that file again.
    const unit_inquiry q = inquire_unit(33);
    close_unit(33);
    int32_t back = 0;
    const int st = read_record_value(33, back);
    const int st_missing = read_record_value(34, back);  // created empty, then its end
    reset_units();
    fs::current_path(old);
    EXPECT_EQ(q.name, "fort.33");
    EXPECT_EQ(q.form, file_form::unformatted);
    EXPECT_EQ(read_file(path("fort.33")), le(4) + le(5) + le(4));
    EXPECT_EQ(st, iostat_ok);
    EXPECT_EQ(back, 5);
    EXPECT_EQ(st_missing, iostat_end);
}

TEST_F(Records, SplitRecordsRoundTrip) {
    // Many splits, including one byte per subrecord and a record larger than the read buffer.
    std::vector<char> big(3 * (1 << 20) + 5);
    // The factor 7 is odd, so the values run through all 256 bytes before repeating, and a byte
    // lost or doubled at a boundary shows up as a shift.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 1);
    struct row {
        int32_t max;
        std::size_t size;
    } rows[] = {{1, 5}, {3, 10}, {8, 8}, {8, 0}, {1000, 999}, {1 << 20, big.size()}};
    for (const row& r : rows) {
        set_max_subrecord_length(r.max);
        open_binary(50, "rt.bin", file_access::sequential, file_status::replace);
        // Two pieces make one record, and their border need not be a subrecord's: 10 bytes at
        // limit 3 come as pieces of 5+5 but are stored as 3+3+3+1.
        write_record(50, {record_piece(big.data(), r.size / 2),
                          record_piece(big.data() + r.size / 2, r.size - r.size / 2)});
        // A marker record: reading -3 back shows that the read of the split record stopped exactly
        // at its end.
        write_record_value(50, int32_t{-3});
        auto framed = [&](std::size_t n) {  // bytes of a record of n bytes with its counts
            const std::size_t max = static_cast<std::size_t>(r.max);
            // Each subrecord costs two 4-byte counts, and an empty record still has one subrecord.
            // At limit 3, 10 bytes need 4 subrecords, so 10 + 32 = 42 bytes.
            return n + 8 * (n == 0 ? 1 : (n + max - 1) / max);
        };
        EXPECT_EQ(unit_file_size(50), static_cast<int64_t>(framed(r.size) + framed(4)));
        rewind_unit(50);
        std::vector<char> back;
        EXPECT_EQ(read_record(50, back), iostat_ok);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), big.begin()) && back.size() == r.size)
            << r.max << " " << r.size;
        int32_t last = 0;
        EXPECT_EQ(read_record_value(50, last), iostat_ok);
        EXPECT_EQ(last, -3);
        close_unit(50);
    }
}

}  // namespace
}  // namespace quarnel
