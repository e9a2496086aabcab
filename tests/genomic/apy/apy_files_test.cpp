// ApyGi files (version 1 records and text, version 2 stream) and the triplet files: sizes, byte
// layouts, round trips, the tau note, the readers' stops, and the triplet order.
#include "genomic/apy/apy_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;
using testing::run_captured;

// C core and Y non-core animals with distinct block values; perm from `core` (file positions).
apy_record blocks(int32_t C, int32_t Y) {
    // Block values encode their place, so a misplaced element can be recognised: Gpp(2, 1) is
    // 21.25, Gpy(2, 1) is 201.5 and gyy(1) is 1001. The fractions are exact in binary, which lets
    // the tests compare with EXPECT_EQ. With Y = 0 the non-core loops do not run, and Gpy and gyy
    // are empty.
    apy_record apy;
    apy.nCore = C;
    apy.nNoncore = Y;
    apy.nGen = C + Y;
    apy.Gpp.resize(C, C, -7.0);  // the strict upper triangle is never written
    for (int32_t j = 1; j <= C; ++j)
        for (int32_t i = j; i <= C; ++i) apy.Gpp(i, j) = 10.0 * i + j + 0.25;
    apy.Gpy.resize(C, Y);
    for (int32_t j = 1; j <= Y; ++j)
        for (int32_t i = 1; i <= C; ++i) apy.Gpy(i, j) = 100.0 * i + j + 0.5;
    apy.gyy.assign(Y, 0.0);
    for (int32_t j = 1; j <= Y; ++j) apy.gyy(j) = 1000.0 + j;
    apy.sumG_all = 1.5;
    apy.sumA22_all = 2.5;
    apy.avg_diag_A22 = 3.5;
    apy.avg_offd_A22 = 4.5;
    apy.avg_diag_G = 5.5;
    apy.avg_offd_G = 6.5;
    return apy;
}

// A record with the same counts and zero blocks, to read into.
apy_record empty_like(const apy_record& a) {
    // The blocks need their final shape before reading, since the reader stops on a record whose
    // blocks do not fit the counts.
    apy_record apy;
    apy.nCore = a.nCore;
    apy.nNoncore = a.nNoncore;
    apy.Gpp.resize(a.nCore, a.nCore, 0.0);
    apy.Gpy.resize(a.nCore, a.nNoncore, 0.0);
    apy.gyy.assign(a.nNoncore, 0.0);
    return apy;
}

void expect_same_blocks(const apy_record& a, const apy_record& b) {
    // Just the lower triangle is compared: the upper one is -7 in a saved record and 0 in one made
    // by empty_like.
    for (int32_t j = 1; j <= a.nCore; ++j)
        for (int32_t i = j; i <= a.nCore; ++i) EXPECT_EQ(a.Gpp(i, j), b.Gpp(i, j));
    EXPECT_EQ(a.Gpy, b.Gpy);
    EXPECT_EQ(a.gyy, b.gyy);
    // The six scale values are distinct, so a read into the wrong field shows.
    EXPECT_EQ(b.sumG_all, a.sumG_all);
    EXPECT_EQ(b.sumA22_all, a.sumA22_all);
    EXPECT_EQ(b.avg_diag_A22, a.avg_diag_A22);
    EXPECT_EQ(b.avg_offd_A22, a.avg_offd_A22);
    EXPECT_EQ(b.avg_diag_G, a.avg_diag_G);
    EXPECT_EQ(b.avg_offd_G, a.avg_offd_G);
}

// The offsets follow from the sizes: 6 + 4 + 4 + 8 = 22 bytes of header, then four parts, each a
// 6-byte name and its doubles. Gpy has 2 values and ends at 44, Gpp 3 and ends at 74, Gyy 1 and
// ends at 88, and the scale part 6 and ends at 142.
TEST(ApyGiFiles, VersionTwoLayout) {
    const std::string dir = testing::scratch_folder("apy_files");
    const apy_record a = blocks(2, 1);
    run_captured([&] { saveApyGBlocks(a, dir + "/v2", true, "(*(X,f0.12))", 0.95, 2); });
    const std::string bytes = read_file(dir + "/v2");
    ASSERT_EQ(bytes.size(), 142u);
    EXPECT_EQ(bytes.substr(0, 6), "APYGI2");
    int32_t C = 0, Y = 0;
    double tau = 0.0, pp[3];
    // The fields are not aligned to their size in the byte string, so they are copied out rather
    // than read through a cast pointer.
    std::memcpy(&C, bytes.data() + 6, 4);
    std::memcpy(&Y, bytes.data() + 10, 4);
    std::memcpy(&tau, bytes.data() + 14, 8);
    EXPECT_EQ(C, 2);
    EXPECT_EQ(Y, 1);
    EXPECT_EQ(tau, 0.95);
    EXPECT_EQ(bytes.substr(22, 6), "Gpy   ");
    EXPECT_EQ(bytes.substr(44, 6), "Gpp   ");
    std::memcpy(pp, bytes.data() + 50, 24);  // Gpp(1,1), Gpp(2,1), Gpp(2,2)
    // The lower triangle is stored column by column, so Gpp(2, 1) comes before Gpp(2, 2) and the
    // -7 of the upper triangle never appears.
    EXPECT_EQ(pp[0], 11.25);
    EXPECT_EQ(pp[1], 21.25);
    EXPECT_EQ(pp[2], 22.25);
    EXPECT_EQ(bytes.substr(74, 6), "Gyy   ");
    EXPECT_EQ(bytes.substr(88, 6), "Scale ");
}

TEST(ApyGiFiles, RoundTripsInEveryForm) {
    const std::string dir = testing::scratch_folder("apy_files");
    struct row {
        int32_t version;
        bool binary;
        std::optional<int32_t> read_version;
        int64_t size;  // -1: not checked
    };
    const apy_record a = blocks(2, 1);
    // Version 1 holds the same 142 bytes of data split into 11 records, as the text form further
    // down shows line by line. Each binary record has a 4-byte marker before and after it, and 142
    // + 11 * 8 = 230. The binary rows leave the version to be found from the file; the text row
    // names it.
    for (const row& w : std::vector<row>{
             {1, true, std::nullopt, 230}, {2, true, std::nullopt, 142}, {1, false, 1, -1}}) {
        const std::string f = dir + "/f" + std::to_string(w.version) + (w.binary ? "b" : "t");
        run_captured([&] { saveApyGBlocks(a, f, w.binary, "(*(X,f0.12))", 1.0, w.version); });
        if (w.size >= 0) {
            EXPECT_EQ(static_cast<int64_t>(read_file(f).size()), w.size);
        }
        apy_record b = empty_like(a);
        const auto r =
            run_captured([&] { readApyGBlocks(b, f, w.binary, 1.0, w.read_version, true); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(r.output, " ApyGi file version = " + std::to_string(w.version) + "\n");
        expect_same_blocks(a, b);
    }
    // Gpp takes one line per column and starts at the diagonal, so the second column has a single
    // value.
    EXPECT_EQ(read_file(dir + "/f1t"),
              "APYGI \n           2           1   1.0000000000000000     \nGpy   \n"
              " 101.500000000000 201.500000000000\nGpp   \n 11.250000000000 21.250000000000\n"
              " 22.250000000000\nGyy   \n 1001.000000000000\nScale \n 1.500000000000 "
              "2.500000000000 3.500000000000 4.500000000000 5.500000000000 6.500000000000\n");
}

TEST(ApyGiFiles, NoScalePartNoGpyAndNoNonCore) {
    const std::string dir = testing::scratch_folder("apy_files");
    const apy_record a = blocks(2, 1);
    run_captured([&] { saveApyGBlocks(a, dir + "/v2", true, "", 1.0, 2); });
    // Cut the file right after gyy: the scale values stay as they were.
    const std::string bytes = read_file(dir + "/v2");
    // 88 is the end of gyy in the layout above, so the name of the scale part is missing as well.
    testing::write_file(dir + "/cut", bytes.substr(0, 88));
    apy_record b = empty_like(a);
    // An empty Gpy asks for the block to be skipped. It comes before Gpp and gyy in the file, so
    // the comparison of gyy below also shows that the reader steps over it by the right number of
    // bytes.
    b.Gpy.clear();
    // A value that is not in the saved record, so a change by the reader would be seen.
    b.sumG_all = -1.0;
    const auto r = run_captured([&] { readApyGBlocks(b, dir + "/cut", true, 1.0, 0, false); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(r.output, " ApyGi file version = 2\n Gpy will not be loaded in memory.\n");
    EXPECT_EQ(b.sumG_all, -1.0);
    EXPECT_EQ(b.gyy, a.gyy);

    // Without non-core animals Gpy and gyy are empty, and Gpp must still be found at its right
    // place.
    apy_record y0 = blocks(2, 0);
    run_captured([&] { saveApyGBlocks(y0, dir + "/y0", true, "", 1.0); });
    apy_record c = empty_like(y0);
    const auto r0 = run_captured([&] { readApyGBlocks(c, dir + "/y0", true, 1.0); });
    EXPECT_FALSE(r0.stopped) << r0.output;
    EXPECT_EQ(c.Gpp(2, 1), 21.25);
}

TEST(ApyGiFiles, TauNote) {
    const std::string dir = testing::scratch_folder("apy_files");
    const apy_record a = blocks(1, 1);
    run_captured([&] { saveApyGBlocks(a, dir + "/t", true, "", 0.95); });
    apy_record b = empty_like(a);
    auto r = run_captured([&] { readApyGBlocks(b, dir + "/t", true, 1.0); });
    EXPECT_EQ(r.output,
              " ApyGi file version = 1\n\n * NOTE: Tau was already applied to the Apy G-inverse "
              "on saving this file: (tau=  0.9500)\n");
    // The saved tau and the one asked for multiply: 0.95 * 1.1 = 1.045. With 1.0 above, the note
    // has no such line.
    r = run_captured([&] { readApyGBlocks(b, dir + "/t", true, 1.1); });
    EXPECT_NE(r.output.find(" *       so the final tau should be   1.0450.\n"), std::string::npos);
}

TEST(ApyGiFiles, ReaderStops) {
    const std::string dir = testing::scratch_folder("apy_files");
    const apy_record a = blocks(2, 2);
    run_captured([&] {
        saveApyGBlocks(a, dir + "/v1", true, "", 1.0);
        saveApyGBlocks(a, dir + "/v2", true, "", 1.0, 2);
        saveApyGBlocks(a, dir + "/v1t", false, "(*(X,f0.12))", 1.0);
    });
    apy_record other = blocks(2, 1);  // one non-core animal fewer
    // The counts agree with the file and just Gpp has the wrong shape, so this record passes the
    // check of the counts and reaches the one of the shapes.
    apy_record wrong_shape = empty_like(a);
    wrong_shape.Gpp.resize(1, 1);
    struct row {
        std::string file;
        bool binary;
        std::optional<int32_t> version;
        // A pointer, so that rows can share one target record without copying its blocks.
        apy_record* into;
        std::string message;
    };
    apy_record same = empty_like(a);
    // The rows cover a missing file with the version left open and given, counts that differ from
    // the file, blocks of the wrong shape, and a binary flag that does not match the way the file
    // was written.
    const std::vector<row> rows = {
        {dir + "/none", true, std::nullopt, &same,
         "ERROR: readApyGBlocks() invalid file format.\n"},
        {dir + "/v1t", true, std::nullopt, &same, "ERROR: readApyGBlocks() invalid file format.\n"},
        {dir + "/none", true, 1, &same, "ERROR: readApyGblocks_v1() file not found.\n"},
        {dir + "/none", true, 2, &same, "ERROR: readApyGblocks_v2() fild not found.\n"},
        {dir + "/v1", true, std::nullopt, &other,
         "ERROR: readApyGblocks_v1() file content incompatible with XrefID\n"},
        {dir + "/v2", true, std::nullopt, &other,
         "ERROR: readApyGblocks_v2() file content incompatible with XrefID\n"},
        {dir + "/v1", true, std::nullopt, &wrong_shape,
         "ERROR: readApyGblocks_v1() Gpp,Gpy,Gyy not allocated\n"},
        {dir + "/v1", false, 1, &same, "ERROR: readApyGblocks_v1() invalid file content\n"},
        {dir + "/v1t", true, 1, &same, "ERROR: readApyGblocks_v1() invalid file content\n"},
        {dir + "/v2", false, 2, &same, " ApyGi v2 should be in binary; no text.\n"},
    };
    for (const row& w : rows) {
        const auto r =
            run_captured([&] { readApyGBlocks(*w.into, w.file, w.binary, 1.0, w.version); });
        EXPECT_TRUE(r.stopped) << w.message;
        EXPECT_EQ(r.status, 1);
        // Compares the end of the output, because the line with the file version may come before
        // the message. The std::min keeps the unsigned subtraction from wrapping when the output
        // is shorter than the message.
        EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), w.message.size())),
                  w.message);
    }
    // A truncated version 2 file is refused, not read past its end.
    testing::write_file(dir + "/short", read_file(dir + "/v2").substr(0, 60));
    // With 2 core and 2 non-core animals, byte 60 is the end of Gpy (22 + 6 + 4 * 8), so the file
    // breaks off where the Gpp part should begin.
    const auto r = run_captured([&] { readApyGBlocks(same, dir + "/short", true, 1.0); });
    EXPECT_EQ(r.output,
              " ApyGi file version = 2\nERROR: readApyGblocks_v2() invalid file content\n");
}

TEST(ApyTriplets, SortedAndUnsortedOrder) {
    const std::string dir = testing::scratch_folder("apy_files");
    apy_record a = blocks(1, 2);
    // With the identity order, file positions and places coincide, and the two files differ just
    // in the order of lines and indices. The sorted form puts the smaller index first and goes
    // column by column; the unsorted form puts the larger first and writes the non-core diagonals
    // last. The pair 2, 3 is in neither, since two different non-core animals have no stored
    // element.
    a.perm = {1, 2, 3};
    a.iperm = {1, 2, 3};
    run_captured([&] {
        saveApyGsorted(a, dir + "/s", false, "(2(i0,x),f0.12)");
        saveApyGunsorted(a, dir + "/u", false, "(2(i0,x),f0.12)");
    });
    EXPECT_EQ(read_file(dir + "/s"),
              "1 1 11.250000000000\n1 2 101.500000000000\n2 2 1001.000000000000\n"
              "1 3 102.500000000000\n3 3 1002.000000000000\n");
    EXPECT_EQ(read_file(dir + "/u"),
              "1 1 11.250000000000\n2 1 101.500000000000\n3 1 102.500000000000\n"
              "2 2 1001.000000000000\n3 3 1002.000000000000\n");

    // Two core animals, one after the non-core animal in file order: counts and binary records.
    apy_record b = blocks(2, 1);
    // Animal 1 is the non-core animal at place 3, while animals 2 and 3 are core at places 1 and
    // 2. Indices written from places instead of file positions would therefore show.
    b.perm = {3, 1, 2};
    b.iperm = {2, 3, 1};
    const auto r = run_captured([&] { saveApyGsorted(b, dir + "/b", true, "", 1); });
    EXPECT_EQ(r.output,
              "   saved elements in Gpp, Gpy, and Gyy =          3          2          1\n"
              "   total number of elements            =          6\n"
              "   expected number of elements         =          7\n");
    const std::string bytes = read_file(dir + "/b");
    // Six elements are written: 3 of Gpp, 2 of Gpy and 1 of gyy. A record is 24 bytes: two 4-byte
    // indices and an 8-byte value make the 16 that the marker gives, and the two markers add 8.
    ASSERT_EQ(bytes.size(), 6u * 24u);
    int32_t first[3];
    std::memcpy(first, bytes.data(), 12);  // (1, 1, Gyy(1)) with its leading marker
    EXPECT_EQ(first[0], 16);
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(first[2], 1);
    std::memcpy(first, bytes.data() + 24, 12);  // (1, 2, Gpy(1, 1)): smaller index first
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(first[2], 2);
}

}  // namespace
}  // namespace quarnel
