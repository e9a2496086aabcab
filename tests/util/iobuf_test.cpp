// Buffered scratch files: record pairs on disk, round trips in any split, ends and refusals.
#include "util/iobuf.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::run_captured;
using testing::scoped_directory;
using testing::scratch_folder;

// The counts of the record pairs of a file, from its bytes (each record: 4-byte length, bytes,
// 4-byte length).
std::vector<int32_t> pair_counts(const std::string& bytes) {
    // Walks the file from front to back, two records at a time: a count of 4 bytes, then that many
    // words of 4 bytes. A pair of 452 words takes 12 bytes for the count record and 1808 + 8 for
    // the values.
    std::vector<int32_t> counts;
    std::size_t at = 0;
    auto next = [&](std::string& rec) {
        int32_t len = 0, tail = 0;
        std::memcpy(&len, bytes.data() + at, 4);
        rec = bytes.substr(at + 4, len);
        std::memcpy(&tail, bytes.data() + at + 4 + len, 4);
        EXPECT_EQ(len, tail);
        // The step is the data plus the two length marks of 4 bytes around it.
        at += 8 + len;
    };
    while (at < bytes.size()) {
        std::string c, v;
        next(c);
        next(v);
        int32_t n = 0;
        std::memcpy(&n, c.data(), 4);
        EXPECT_EQ(c.size(), 4u);
        EXPECT_EQ(v.size(), 4u * n);
        counts.push_back(n);
    }
    return counts;
}

// Buffers and units are global, so both are reset before and after each test; a unit left open
// would otherwise reach the next one. Each test writes inside dir_, either by a full name or by
// making it the current folder.
class Iobuf : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_iobuf();
        reset_units();
        dir_ = scratch_folder("iobuf");
    }
    void TearDown() override {
        reset_iobuf();
        reset_units();
    }
    std::string dir_;
};

TEST_F(Iobuf, RoundTripOf2500WordsInThreePairs) {
    // The open below gives no name, so the file becomes fort.17 in the current folder.
    scoped_directory here(dir_);
    iobuff(iob_open, 17);
    Vec<int32_t> words(2500);
    // The values differ from each other and run from -2993 to 14500, so a lost, repeated or
    // shifted word shows up in the comparison.
    for (int i = 1; i <= 2500; ++i) words(i) = i * 7 - 3000;
    IOBUF(iob_write, 17, words);
    flush_unit(17);
    // Without a given length the buffer holds 1024 words. Two full buffers have gone to the file
    // and 452 words still wait; flush_unit does not write those, it only makes the pairs already
    // written visible to read_file.
    EXPECT_EQ(iobuf_units.units[17].write_count, 2500 - 2048);
    EXPECT_EQ(pair_counts(read_file("fort.17")), (std::vector<int32_t>{1024, 1024}));
    // The rewind writes the waiting 452 words as a short third pair before it goes back to the
    // start.
    iobuff(iob_rewind, 17);
    flush_unit(17);
    EXPECT_EQ(pair_counts(read_file("fort.17")), (std::vector<int32_t>{1024, 1024, 452}));
    EXPECT_EQ(read_file("fort.17").size(), 2u * (12 + 4104) + 12 + 452 * 4 + 8);
    // Read back in pieces that cross the record ends.
    std::vector<int32_t> got;
    int32_t status = 99;
    // The pieces add up to 2499, one word less than was written. The 1500 words pass the record
    // end at 1024 and the 600 words the one at 2048, while the empty read must return status 0 and
    // take nothing.
    for (int n : {1, 1500, 0, 600, 398}) {
        Vec<int32_t> part(n);
        IOBUF(iob_read, 17, part, &status);
        EXPECT_EQ(status, 0);
        for (int i = 1; i <= n; ++i) got.push_back(part(i));
    }
    EXPECT_EQ(got, std::vector<int32_t>(words.begin(), words.end() - 1));
    // Past the end: the words that were there, then status -1.
    Vec<int32_t> tail(5, 0);
    strided_ref<int32_t> ref(tail);
    iobuff(iob_read, 17, &ref, &status);
    EXPECT_EQ(status, -1);
    // One word was left, 2500 * 7 - 3000 = 14500. The rest of tail keeps its zeros.
    EXPECT_EQ(tail(1), words(2500));
    EXPECT_EQ(tail(2), 0);
    // At the end of the data even an empty read reports -1, unlike the empty read in the loop
    // above.
    Vec<int32_t> none;
    IOBUF(iob_read, 17, none, &status);
    EXPECT_EQ(status, -1);
    iobuff(iob_delete, 17);
    EXPECT_FALSE(inquire_file("fort.17").exists);
}

TEST_F(Iobuf, RealsSplitAcrossRecordsAndMixedWithIntegers) {
    const std::string name = dir_ + "/mixed";
    iobuff(iob_open, 3, nullptr, nullptr, 5, &name);
    Vec<int32_t> one{42};
    Vec<double> reals{1.5, -2.25e300, 3.0 / 7.0};
    IOBUF(iob_write, 3, one);
    IOBUF_real8(iob_write, 3, reals);  // 7 words with buffers of 5: the second real is split
    iobuff(iob_rewind, 3);
    flush_unit(3);
    // Each real takes two words. The first pair holds 42 and two reals, 1 + 2 + 2 words, and the
    // second pair the remaining real.
    EXPECT_EQ(pair_counts(read_file(name)), (std::vector<int32_t>{5, 2}));
    Vec<int32_t> i1(1);
    Vec<double> r3(3);
    int32_t status = 7;
    IOBUF(iob_read, 3, i1, &status);
    IOBUF_real8(iob_read, 3, r3, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(i1(1), 42);
    // Compares the bytes, so the reals must come back bit for bit.
    EXPECT_EQ(std::memcmp(r3.data(), reals.data(), sizeof(double) * 3), 0);
    // Low-order half of 1.5 first.
    const std::string bytes = read_file(name);
    int32_t w2 = 0, w3 = 0;
    // The offset skips the count record of 12 bytes, the length mark of the values record and the
    // word with 42. The bits of 1.5 are 0x3ff8000000000000, so the low word is 0 and the high word
    // 0x3ff80000.
    std::memcpy(&w2, bytes.data() + 12 + 4 + 4, 4);
    std::memcpy(&w3, bytes.data() + 12 + 4 + 8, 4);
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(w3, 0x3ff80000);
    iobuff(iob_close, 3);
    EXPECT_TRUE(inquire_file(name).exists);
}

TEST_F(Iobuf, ExactBufferEmptyWriteReopenAndClose) {
    const std::string name = dir_ + "/exact";
    iobuff(iob_open, 9, nullptr, nullptr, 4, &name);
    Vec<int32_t> four{1, 2, 3, 4}, none;
    IOBUF(iob_write, 9, four);
    flush_unit(9);
    // The fourth word fills the buffer and it is written at once, so nothing waits.
    EXPECT_EQ(iobuf_units.units[9].write_count, 0);
    EXPECT_EQ(pair_counts(read_file(name)), (std::vector<int32_t>{4}));
    IOBUF(iob_write, 9, none);
    Vec<int32_t> two{5, 6};
    IOBUF(iob_write, 9, two);
    // Reopening drops the two waiting words and starts reading the file from its start.
    iobuff(iob_open, 9, nullptr, nullptr, 4, &name);
    EXPECT_EQ(iobuf_units.units[9].write_count, 0);
    Vec<int32_t> back(4);
    int32_t status = 1;
    IOBUF(iob_read, 9, back, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back(4), 4);
    IOBUF(iob_read, 9, two, &status);
    EXPECT_EQ(status, -1);
    // Words that never filled a buffer are lost at close.
    iobuff(iob_rewind, 9);
    IOBUF(iob_write, 9, two);
    iobuff(iob_close, 9);
    // Still the one pair from the start: neither the empty write nor either of the two-word writes
    // reached the file.
    EXPECT_EQ(pair_counts(read_file(name)), (std::vector<int32_t>{4}));
}

TEST_F(Iobuf, OpenTakesOverAUnitThatAnotherPartHolds) {
    const std::string other = dir_ + "/other", mine = dir_ + "/mine";
    open_unit(21, other);
    iobuff(iob_open, 21, nullptr, nullptr, std::nullopt, &mine);
    // Compares the last four characters, which tell mine from other whatever folder stands before
    // them.
    EXPECT_EQ(unit_name(21).substr(unit_name(21).size() - 4), "mine");
    iobuff(iob_delete, 21);
}

TEST_F(Iobuf, RecordCountLargerThanTheBufferIsAStatus) {
    const std::string name = dir_ + "/big";
    iobuff(iob_open, 4, nullptr, nullptr, 8, &name);
    Vec<int32_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
    IOBUF(iob_write, 4, eight);
    iobuff(iob_close, 4);
    // The file was written with a buffer of 8 words and is now read with one of 4, so the count in
    // its first record does not fit.
    iobuff(iob_open, 4, nullptr, nullptr, 4, &name);
    Vec<int32_t> two(2, -1);
    int32_t status = 0;
    IOBUF(iob_read, 4, two, &status);
    // A positive status marks an error, as opposed to -1 for the end of the data, and the program
    // goes on.
    EXPECT_GT(status, 0);
    iobuff(iob_close, 4);
}

TEST_F(Iobuf, Refusals) {
    scoped_directory here(dir_);
    Vec<int32_t> v{1};
    struct refusal {
        std::function<void()> call;
        // True when the call ends the program. For a unit that is not open a write stops, while a
        // rewind or a close just prints its message and returns.
        bool stops;
        std::string output;
    };
    const std::vector<refusal> cases = {
        {[] { iobuff(iob_open, 0); }, true,
         " iobuf: un=            0  must be > 0 and <        90000\n"},
        {[] { iobuff(iob_rewind, 90000); }, true,
         " iobuf: un=        90000  must be > 0 and <        90000\n"},
        {[&] { IOBUF(iob_write, 12, v); }, true,
         " iobuf: unit           12  not opened\n iobuf: unit not opened:          12\n"},
        {[] { iobuff(iob_rewind, 12); }, false, " iobuf: unit           12  not opened\n"},
        {[] { iobuff(iob_close, 12); }, false, " iobuf: unit           12  not opened\n"},
        {[&] { IOBUF(iob_rewind, 12, v); }, false,
         " IOBUF with present integer vector limited to iob_write and iob_read operations\n"},
        {[] { iobuff(iob_open, 6); }, true,
         " iobuf: unit            6  is standard input or output and cannot be opened\n"},
    };
    for (const auto& c : cases) {
        auto r = run_captured(c.call);
        EXPECT_EQ(r.stopped, c.stops) << c.output;
        if (c.stops) {
            EXPECT_EQ(r.status, 1);
        }
        EXPECT_EQ(r.output, c.output);
    }
    // Unit 12 is opened after the loop because several rows above need it unopened.
    iobuff(iob_open, 12, nullptr, nullptr, std::nullopt, nullptr);
    auto r = run_captured([] { iobuff(iob_write, 12); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " iobuff: data variable missing\n");
    r = run_captured([] { iobuff(7, 12); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " iobuf: parameter should be one of: iob_open, iob_write, iob_rewind, iob_read\n"
              "        iob_close or iob_delete\n");
    iobuff(iob_delete, 12);
}

}  // namespace
}  // namespace quarnel
