// The A22icomponents file: round trips in both forms and versions, the binary record layout,
// the omega note, and the reader's stops.
#include "genomic/a22inverse/a22ic_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/units.h"
#include "genomic/a22inverse/a22ic.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// A small record by hand: two genotyped animals, one block-1 member.
a22ic small_record() {
    // The arrays hold 1-based row pointers, so ia has n + 1 entries and ends at nel + 1. The test
    // of the binary record lengths depends on these sizes.
    a22ic r;
    r.ngen = 2;
    r.nnongen = 1;
    r.omega = 1.0;
    r.Ai11f.n = 1;
    r.Ai11f.nel = 1;
    r.Ai11f.ia = Vec<int32_t>{1, 2};
    r.Ai11f.ja = Vec<int32_t>{1};
    r.Ai11f.a = Vec<double>{2.5};
    r.Ai21.n = 2;
    r.Ai21.ncols = 1;
    r.Ai21.nel = 2;
    r.Ai21.ia = Vec<int32_t>{1, 2, 3};
    r.Ai21.ja = Vec<int32_t>{1, 1};
    r.Ai21.a = Vec<double>{-1.0, -0.5};
    r.Ai22.n = 2;
    r.Ai22.nel = 3;
    // Row i spans entries ia(i) to ia(i+1) - 1: row 1 takes entries 1 and 2 (2.0 and 0.25 in
    // columns 1 and 2), row 2 takes entry 3 (1.5). The symmetric partner of 0.25 is not stored.
    r.Ai22.ia = Vec<int32_t>{1, 3, 4};
    r.Ai22.ja = Vec<int32_t>{1, 2, 2};
    r.Ai22.a = Vec<double>{2.0, 0.25, 1.5};
    r.iperm = Vec<int32_t>{1};
    r.A22iD = Vec<double>{1.6, 1.4};
    return r;
}

// Equality is exact, so a text file must carry enough digits to give back the same doubles.
void expect_same(const sparse_ija& a, const sparse_ija& b) {
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.ncols, b.ncols);
    EXPECT_EQ(a.nel, b.nel);
    EXPECT_TRUE(a.ia == b.ia);
    EXPECT_TRUE(a.ja == b.ja);
    EXPECT_TRUE(a.a == b.a);
}

// version2 picks the writer: save_a22ic takes the whole record, save_a22ic_parts the separate
// blocks. The readers are not told which one wrote the file.
struct file_case {
    bool binary;
    bool version2;
};

class A22icFile : public ::testing::TestWithParam<file_case> {};

TEST_P(A22icFile, RoundTripsThroughBothReaders) {
    const std::string dir = scratch_folder("a22ic_file");
    const std::string name = dir + "/A22icomponents";
    const file_case c = GetParam();
    a22ic r = small_record();
    // An omega other than 1.0 shows that the value came from the file and is not the one a fresh
    // record could carry.
    r.omega = 1.5;
    const stop_result w = run_captured([&] {
        if (c.version2) {
            save_a22ic(r, name, c.binary);
        } else {
            save_a22ic_parts(r.Ai11f, r.Ai21, r.Ai22, r.A22iD, r.iperm, name, c.binary, r.omega);
        }
    });
    ASSERT_FALSE(w.stopped) << w.output;
    // The unit must be released after the write, and again after the read below, so that the same
    // file can be opened again.
    EXPECT_FALSE(unit_connected(a22ic_file_unit));
    a22ic back;
    const stop_result rd = run_captured([&] { read_a22ic(back, name, c.binary, 1); });
    ASSERT_FALSE(rd.stopped) << rd.output;
    // The note prints omega in eight columns with three decimals, so 1.5 gets three leading
    // blanks.
    EXPECT_NE(rd.output.find("(omega=   1.500)"), std::string::npos);
    EXPECT_FALSE(unit_connected(a22ic_file_unit));
    expect_same(back.Ai11f, r.Ai11f);
    expect_same(back.Ai21, r.Ai21);
    expect_same(back.Ai22, r.Ai22);
    EXPECT_TRUE(back.iperm == r.iperm);
    EXPECT_TRUE(back.A22iD == r.A22iD);
    EXPECT_EQ(back.omega, 1.5);
    // save_a22ic_parts is not passed ngen or nnongen, so in those cases the reader has to recover
    // 2 and 1 from the blocks.
    EXPECT_EQ(back.ngen, 2);
    EXPECT_EQ(back.nnongen, 1);

    sparse_ija f, a21, a22;
    // d and ip are sized by the caller to match the file, two genotyped animals and one block-1
    // member. The call with ip2 below shows that a wrong iperm size stops the read.
    Vec<double> d(2);
    Vec<int32_t> ip(1);
    double omega = 0.0;
    const stop_result parts =
        run_captured([&] { read_a22ic_parts(f, a21, a22, d, ip, name, c.binary, omega); });
    ASSERT_FALSE(parts.stopped) << parts.output;
    expect_same(a22, r.Ai22);
    EXPECT_TRUE(d == r.A22iD);
    EXPECT_EQ(omega, 1.5);
    // A caller's iperm of the wrong size is refused.
    Vec<int32_t> ip2(2);
    const stop_result bad =
        run_captured([&] { read_a22ic_parts(f, a21, a22, d, ip2, name, c.binary, omega); });
    EXPECT_TRUE(bad.stopped);
    EXPECT_NE(bad.output.find("ERROR: size in iperm mismatch: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, A22icFile,
                         ::testing::Values(file_case{true, false}, file_case{true, true},
                                           file_case{false, false}, file_case{false, true}));

// Walks the file as sequential unformatted records: a 4-byte length, the payload, and the same
// length again. The two array counts take 8 bytes, while the block headers are three 4-byte
// integers.
TEST(A22icFileLayout, BinaryRecordsAndEightByteCounts) {
    const std::string name = scratch_folder("a22ic_layout") + "/c.bin";
    a22ic r = small_record();
    run_captured(
        [&] { save_a22ic_parts(r.Ai11f, r.Ai21, r.Ai22, r.A22iD, r.iperm, name, true, 1.0); });
    const std::string bytes = read_file(name);
    // Record lengths in order: tag, omega, 3 x (tag, header, ia, ja, a), tag, count, iperm, tag,
    // count, A22iD.
    const std::vector<int32_t> lengths = {6, 8,  6,  12, 8,  4, 8, 6, 12, 12, 8, 16,
                                          6, 12, 12, 12, 24, 6, 8, 4, 6,  8,  16};
    // The 23 payloads add up to 220 bytes and their length markers to 23 * 8 = 184, so pos must
    // end at 404.
    size_t pos = 0;
    for (int32_t len : lengths) {
        int32_t head = 0, tail = 0;
        // Asserted before the copies, so a short file ends the test instead of reading past the
        // end of bytes.
        ASSERT_LE(pos + 8 + len, bytes.size());
        std::memcpy(&head, bytes.data() + pos, 4);
        std::memcpy(&tail, bytes.data() + pos + 4 + len, 4);
        EXPECT_EQ(head, len);
        EXPECT_EQ(tail, len);
        pos += 8 + len;
    }
    EXPECT_EQ(pos, bytes.size());
    // The first four bytes are the length marker, so the version tag starts at offset 4.
    EXPECT_EQ(bytes.substr(4, 6), "A22ISP");
}

TEST(A22icFileLayout, TextLinesAndEmptyArrays) {
    const std::string name = scratch_folder("a22ic_text") + "/c.txt";
    a22ic r = small_record();
    r.A22iD = Vec<double>();
    run_captured(
        [&] { save_a22ic_parts(r.Ai11f, r.Ai21, r.Ai22, r.A22iD, r.iperm, name, false, 1.0); });
    const std::string text = read_file(name);
    // The tag line takes 7 characters with its newline, omega 20 plus a newline, and the block tag
    // is padded to six characters before its newline.
    EXPECT_EQ(text.substr(0, 7 + 21 + 7), "A22ISP\n      1.000000000000\nAi11f \n");
    // The Ai11f header has n = 1, ncols = 0 and nel = 1, each in ten columns.
    EXPECT_NE(text.find("\n         1         0         1\n"), std::string::npos);
    // An empty array still writes its tag, a zero count and an empty line, 7 + 11 + 1 = 19
    // characters. The reader below must accept that as size 0.
    EXPECT_EQ(text.substr(text.size() - 19), "A22iD \n         0\n\n");
    a22ic back;
    const stop_result rd = run_captured([&] { read_a22ic(back, name, false); });
    ASSERT_FALSE(rd.stopped) << rd.output;
    EXPECT_EQ(back.A22iD.size(), 0);
    EXPECT_TRUE(back.iperm == r.iperm);
}

TEST(A22icFileErrors, BadVersionsTagsAndCounts) {
    const std::string dir = scratch_folder("a22ic_errors");
    struct bad {
        std::string text, message;
    };
    // The Ai22 case has row pointers 1, 2, 9, while nel = 3 calls for a last pointer of 4. The
    // iperm case announces 99999999 entries and then ends, so the read must stop with a message.
    const std::vector<bad> cases = {
        {"Other\n", "ERROR: Invalid A22icomponents file"},
        {"A22IS2\n1.0\nAi12\n", "ERROR: unknown header: \n Ai12  "},
        {"A22ISP\n1.0\nAi22\n2 0 3\n1\n2\n9\n1\n2\n2\n1.\n2.\n3.\n", "failed at Ai22"},
        {"A22ISP\n1.0\niperm\n99999999\n", "failed at iperm"},
    };
    for (const bad& b : cases) {
        const std::string name = dir + "/f.txt";
        write_file(name, b.text);
        a22ic r;
        const stop_result out = run_captured([&] { read_a22ic(r, name, false); });
        EXPECT_TRUE(out.stopped) << b.text;
        EXPECT_NE(out.output.find(b.message), std::string::npos) << out.output;
        // A stop halfway through the file must still release the unit, or the next case could not
        // open it.
        EXPECT_FALSE(unit_connected(a22ic_file_unit));
    }
    // Only the version tag: nothing but omega changes.
    const std::string name = dir + "/v.txt";
    write_file(name, "A22IS2\n2.0\n");
    // Starting from a filled record makes it visible that blocks absent from the file keep their
    // contents, such as nel = 3 in Ai22.
    a22ic r = small_record();
    run_captured([&] { read_a22ic(r, name, false); });
    EXPECT_EQ(r.omega, 2.0);
    EXPECT_EQ(r.Ai22.nel, 3);
    const stop_result save_empty = run_captured([&] { save_a22ic(a22ic{}, dir + "/e"); });
    EXPECT_TRUE(save_empty.stopped);
    EXPECT_NE(save_empty.output.find("ERROR: a22ic is not allocated"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::testing
