// The .bed check, header and sizes, the one-record reader, and every whole-file reader (pack32,
// pack64, pack8, one byte per genotype in both orientations, the indexed workers) against the
// one-record reader on fixtures of 5 x 17 and 7 x 33, with the statuses of refused files.
#include "genotypes/formats/plink_bed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/units.h"
#include "genotypes/formats/plink_bed_bytes.h"
#include "genotypes/formats/plink_bed_packed.h"
#include "genotypes/kernels/genotype_codes.h"
#include "plink_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::write_file;

// Fixture for the tests below. The table of open units lives outside the fixture, so it is reset
// both before and after a test: a unit left open by one test would otherwise change which units
// the next finds free or connected.
class PlinkBed : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        reset_units();
        dir = testing::scratch_folder("plink_bed");
    }
    void TearDown() override { reset_units(); }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        write_file(path, bytes);
        return path;
    }
};

// Builds file content from integers. A string literal would end at the first zero byte, and values
// above 127 such as 0xFE need the explicit cast to char.
std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(static_cast<char>(x));
    return s;
}

TEST_F(PlinkBed, CheckStatuses) {
    struct Case {
        const char* name;
        std::string bytes;  // empty name part: no file
        int32_t status;
        bool snp_major;
    };
    // Three bytes are refused with 2 although the header in them is valid, so a file needs at
    // least one byte after the header. The flag comes back true for the refused files too; it is
    // false just for mode byte 0.
    const Case cases[] = {
        {"three.bed", bytes_of({108, 27, 1}), 2, true},
        {"snp.bed", bytes_of({108, 27, 1, 0}), 0, true},
        {"ind.bed", bytes_of({108, 27, 0, 0}), 0, false},
        {"mode2.bed", bytes_of({108, 27, 2, 0}), 5, true},
        {"magic.bed", bytes_of({108, 28, 1, 0}), 4, true},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.name, c.bytes);
        // The start values differ from the expected results, so an output that the check forgets
        // to set shows up as a failure, also for the refused files, where the flag must still
        // become true.
        bool snp = false;
        int64_t size = -1;
        int32_t status = -9;
        plink_check_bed(path + "   ", snp, size, status);  // trailing blanks are not the name
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(snp, c.snp_major) << c.name;
        EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size())) << c.name;
        EXPECT_FALSE(inquire_file(path).connected) << "the check leaves no unit open";
    }
    bool snp = false;
    int64_t size = -1;
    int32_t status = -9;
    // A missing file shares status 2 with a file that is too short; the size of 0 tells it apart
    // from the three-byte case above.
    plink_check_bed(dir + "/missing.bed", snp, size, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(snp);
    // An open that fails (a folder) and no free unit both give 3.
    std::filesystem::create_directory(dir + "/folder.bed");
    plink_check_bed(dir + "/folder.bed", snp, size, status);
    EXPECT_EQ(status, 3);
    const std::string good = file("good.bed", bytes_of({108, 27, 1, 0}));
    // Takes units 7 to 1000, each on a file of its own, so that the search finds nothing. After
    // the loop the test closes unit 500 alone and leaves the rest to the reset in TearDown.
    for (int u = 7; u <= 1000; ++u) open_unit(u, dir + "/u" + std::to_string(u));
    EXPECT_EQ(plink_free_unit(), -1);
    plink_check_bed(good, snp, size, status);
    EXPECT_EQ(status, 3);
    close_unit(500);
    EXPECT_EQ(plink_free_unit(), 500);
    // The argument is where the search starts: 500 is free but lies below 501, so the answer is
    // -1. A start of 1001 is past the last unit.
    EXPECT_EQ(plink_free_unit(501), -1);
    EXPECT_EQ(plink_free_unit(1001), -1);
}

TEST_F(PlinkBed, SizesAndHeader) {
    // Arguments are markers, animals, SNP-major. A record holds four genotypes per byte, rounded
    // up: 7 animals need 2 bytes, 10 markers need 3. The file is then 10 * 2 + 3 = 23 bytes one
    // way and 7 * 3 + 3 = 24 the other.
    EXPECT_EQ(plink_bed_record_bytes(10, 7, true), 2);
    EXPECT_EQ(plink_bed_record_bytes(10, 7, false), 3);
    EXPECT_EQ(plink_bed_file_bytes(10, 7, true), 23);
    EXPECT_EQ(plink_bed_file_bytes(10, 7, false), 3 * 7 + 3);
    // One million animals take 250000 bytes per record, and 600000 records make about 1.5e11
    // bytes, far beyond 32 bits. The cast keeps the expected product itself from overflowing.
    EXPECT_EQ(plink_bed_file_bytes_64(600000, 1000000, true), int64_t(250000) * 600000 + 3);
    EXPECT_EQ(plink_bed_record_bytes_64(600000, 1000000, false), 150000);
    // The header writer rewinds first.
    const std::string path = dir + "/h.bed";
    open_options opt;
    opt.form = file_form::unformatted;
    opt.access = file_access::stream;
    open_unit(20, path, opt);
    write_bytes(20, "abcdef", 6);
    // The stream stands after six bytes here. The header replaces the first three and the file is
    // not cut, so "def" must survive; false writes mode byte 0.
    plink_write_bed_header(20, false);
    close_unit(20);
    EXPECT_EQ(testing::read_file(path), bytes_of({108, 27, 0}) + "def");
}

TEST_F(PlinkBed, OneRecord) {
    // 0x1B: codes 11, 10, 01, 00 from the low bits up. n = 5 takes the lowest two bits of the
    // second byte (10: 1) and no more.
    const std::string path = file("r.bed", bytes_of({108, 27, 1, 0x1B, 0xFE, 0x1B, 0x03}));
    // The stream is left just after the three header bytes, and each record read moves it on, so
    // the order of the reads below matters: two bytes, then one, then a read that finds too
    // little.
    const int32_t unit = plink_open_checked_bed(path);
    // One element more than the five genotypes; the 9 in the sixth must survive, which shows that
    // the reader stops at n.
    Vec<int8_t> g(6, 9);
    int32_t status = -9;
    plink_read_bed_record(unit, 5, g, status);
    EXPECT_EQ(status, 0);
    // From the low bits up, 0x1B gives 11, 10, 01, 00, which become 2, 1, 5, 0, with 5 for
    // missing. The fifth value is the low pair of 0xFE, 10, so 1.
    EXPECT_EQ(g, (Vec<int8_t>{2, 1, 5, 0, 1, 9}));
    // A strided view (row 2 of a 3-row matrix) takes the same values.
    Mat<int8_t> m(3, 4, 9);
    // The matrix is stored by columns, so starting at the second element with a step of 3 walks
    // along row 2. Four genotypes use one byte, the second 0x1B.
    plink_read_bed_record(unit, 4, strided<int8_t>(m.data() + 1, 3), status);
    EXPECT_EQ(status, 0);
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(m(2, j), (std::array<int8_t, 4>{2, 1, 5, 0}[j - 1]));
    // One byte left, two needed: -1 and nothing touched.
    g.fill(9);
    plink_read_bed_record(unit, 5, g, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(g, Vec<int8_t>(6, 9));
    plink_read_bed_record(unit, 0, g, status);
    EXPECT_EQ(status, -2);
    close_unit(unit);
}

// The packed column of animal j must equal pack_genotypes of its reference genotypes, spare slots
// 00 included.
template <class W>
void expect_packed_columns(const Mat<int8_t>& ref, MatRef<const W> m, const Vec<int32_t>* index) {
    const int32_t n_markers = static_cast<int32_t>(ref.rows());
    for (int32_t j = 1; j <= ref.cols(); ++j) {
        Vec<W> want(packed_words_needed(n_markers, sizeof(W)));
        const strided_ref<const int8_t> g(ref.col(j));
        // The word width picks the packing kernel at compile time; the branches for other widths
        // are dropped, so a want vector of the wrong type never reaches them.
        if constexpr (sizeof(W) == 1) pack_genotypes_8(n_markers, g, 0, want);
        if constexpr (sizeof(W) == 4) pack_genotypes_32(n_markers, g, 0, want);
        if constexpr (sizeof(W) == 8) pack_genotypes_64(n_markers, g, 0, want);
        const int32_t col = index ? (*index)(j) : j;
        for (int64_t w = 1; w <= want.size(); ++w) {
            EXPECT_EQ(m(w, col), want(w)) << "animal " << j << " word " << w;
        }
    }
}

TEST_F(PlinkBed, WholeFileReadersAgreeWithRecordReader) {
    struct Shape {
        int32_t markers, animals;
    };
    // 600 markers: several blocks of groups in every word width.
    for (const Shape s : {Shape{17, 5}, Shape{33, 7}, Shape{600, 9}}) {
        const std::string bed = file("f.bed", testing::random_bed(s.markers, s.animals, 11));
        const Mat<int8_t> ref = testing::genotypes_by_record(bed, s.markers, s.animals);
        // Genotype values are 0, 1, 2 or 5, so a negative last cell means the reference is not
        // filled to its end. The test stops there, since all that follows is compared with ref.
        ASSERT_EQ(ref(s.markers, s.animals) >= 0, true);
        Vec<int32_t> reversed(s.animals);
        // A permutation, so each column is still written once: with 5 animals, animal 1 goes to
        // column 5, animal 2 to column 4, and animal 3 stays.
        for (int32_t j = 1; j <= s.animals; ++j) reversed(j) = s.animals + 1 - j;
        for (const Vec<int32_t>* index : {static_cast<const Vec<int32_t>*>(nullptr),
                                          static_cast<const Vec<int32_t>*>(&reversed)}) {
            int32_t status = -9;
            // A 32-bit word holds 16 markers, so 17 markers need (17 - 1) / 16 + 1 = 2 words.
            // Filling with -1 sets all bits, so a word left unwritten or spare slots not cleared
            // to 00 will show.
            Mat<int32_t> m32((s.markers - 1) / 16 + 1, s.animals, -1);
            plink_read_bed_packed32(bed, s.markers, s.animals, 'T', 'P', m32.ref(), status, index);
            EXPECT_EQ(status, 0);
            expect_packed_columns<int32_t>(ref, m32.ref(), index);
            Mat<int64_t> m64((s.markers - 1) / 32 + 1, s.animals, -1);
            // Lower-case letters are accepted, and coding 'n' must give the same packed words as
            // 'P'.
            plink_read_bed_packed64(bed, s.markers, s.animals, 't', 'n', m64.ref(), status, index);
            EXPECT_EQ(status, 0);
            expect_packed_columns<int64_t>(ref, m64.ref(), index);
            // The workers on a stream opened by the caller.
            Mat<int8_t> m8((s.markers - 1) / 4 + 1, s.animals, -1);
            // The workers take animals before markers, the reverse of the whole-file readers; both
            // are int32_t, so a swap would compile. They read on from the first record, and the
            // caller closes the unit.
            const int32_t unit = plink_open_checked_bed(bed);
            if (index) {
                plink_bed_to_pack8_indexed(unit, s.animals, s.markers, m8.ref(), status, *index);
            } else {
                plink_bed_to_pack8(unit, s.animals, s.markers, m8.ref(), status);
            }
            close_unit(unit);
            EXPECT_EQ(status, 0);
            expect_packed_columns<int8_t>(ref, m8.ref(), index);
            // m32 still holds the correct words from the whole-file reader, so it is wiped before
            // the indexed worker fills it.
            m32.fill(-1);
            const int32_t unit2 = plink_open_checked_bed(bed);
            if (index) {
                plink_bed_to_pack32_indexed(unit2, s.animals, s.markers, m32.ref(), status, *index);
            } else {
                plink_bed_to_pack64(unit2, s.animals, s.markers, m64.ref(), status);
            }
            close_unit(unit2);
            EXPECT_EQ(status, 0);
            if (index) expect_packed_columns<int32_t>(ref, m32.ref(), index);
            if (!index) expect_packed_columns<int64_t>(ref, m64.ref(), index);
        }
        int32_t status = -9;
        Mat<int8_t> p8((s.markers - 1) / 4 + 1, s.animals, -1);
        plink_read_bed_bytes(bed, s.markers, s.animals, 'T', 'p', p8.ref(), status);
        EXPECT_EQ(status, 0);
        expect_packed_columns<int8_t>(ref, p8.ref(), nullptr);
        Mat<int8_t> tx(s.markers, s.animals, -1);
        plink_read_bed_bytes(bed, s.markers, s.animals, 'T', 'X', tx.ref(), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(tx, ref);
        // Orientation 'n' gives the transpose, animals in rows and markers in columns, though the
        // records in the file run by marker.
        Mat<int8_t> nx(s.animals, s.markers, -1);
        plink_read_bed_bytes(bed, s.markers, s.animals, 'n', 'x', nx.ref(), status);
        EXPECT_EQ(status, 0);
        for (int32_t i = 1; i <= s.markers; ++i) {
            for (int32_t j = 1; j <= s.animals; ++j) EXPECT_EQ(nx(j, i), ref(i, j));
        }
    }
}

// Statuses of the whole-file readers; a refused call leaves the matrix as it was.
TEST_F(PlinkBed, ReaderStatuses) {
    const int32_t nm = 17, na = 5;
    const std::string good = file("good.bed", testing::random_bed(nm, na, 5));
    const std::string shortf = file("short.bed", testing::random_bed(nm - 1, na, 5));
    const std::string longf = file("long.bed", testing::random_bed(nm + 1, na, 5));
    // Here a record belongs to an animal, so the counts are swapped: 5 records of 17 genotypes.
    // The size is right for that layout, and the refusal rests on the mode.
    const std::string ind = file("ind.bed", testing::random_bed(na, nm, 5, 0));
    const std::string magic = file("magic.bed", bytes_of({108, 28, 1, 0}));
    struct Case {
        std::string bed;
        char orientation, coding;
        int32_t rows, animals;  // matrix rows; n_animals passed
        int32_t status;
    };
    // 17 markers need two 32-bit rows, so one row gives 6. Letters that are known but not offered
    // for packing, such as 'n' or 'x', give -2, unlike the unknown ones with -1. The files with 16
    // or 18 records give 8, because packing wants the exact size.
    const Case cases[] = {
        {good, 'x', 'P', 2, na, -1},
        {dir + "/none.bed", 'x', 'P', 2, na, -1},  // letters first: the file is not looked at
        {good, 'T', 'q', 2, na, -1},
        {dir + "/none.bed", 'T', 'P', 2, na, 2},
        {magic, 'T', 'P', 2, na, 4},
        {good, 'n', 'P', 2, na, -2},
        {good, 'T', 'x', 2, na, -2},
        {ind, 'T', 'P', 2, na, -2},
        {good, 'T', 'P', 1, na, 6},
        {good, 'T', 'P', 2, 0, 8},
        {shortf, 'T', 'P', 2, na, 8},
        {longf, 'T', 'P', 2, na, 8},
    };
    for (const Case& c : cases) {
        Mat<int32_t> m(c.rows, na, -1);
        int32_t status = -9;
        plink_read_bed_packed32(c.bed, nm, c.animals, c.orientation, c.coding, m.ref(), status);
        EXPECT_EQ(status, c.status) << c.bed << " " << c.orientation << c.coding;
        if (status != 0) {
            EXPECT_EQ(m, Mat<int32_t>(c.rows, na, -1)) << c.bed;
        }
        Mat<int64_t> m64(c.rows, na, -1);
        plink_read_bed_packed64(c.bed, nm, c.animals, c.orientation, c.coding, m64.ref(), status);
        const int32_t want64 = c.status == 6 ? 0 : c.status;  // one 64-bit row holds 17 markers
        EXPECT_EQ(status, want64) << c.bed << " " << c.orientation << c.coding;
        // Refused or not, the call must not leave the file on an open unit.
        EXPECT_FALSE(inquire_file(c.bed).connected);
    }
    struct BytesCase {
        std::string bed;
        char orientation, coding;
        int32_t rows, cols;
        int32_t status;
    };
    // The size rule depends on the coding. Packing ('P') refuses both a short and a long file with
    // 8. One byte per genotype ('X') reads what it can: a long file is fine, and a short one ends
    // with 7. Packed bytes need (17 - 1) / 4 + 1 = 5 rows, so 4 gives 6.
    const BytesCase bytes_cases[] = {
        {good, 'T', 'z', 17, 5, -1},  {ind, 'T', 'X', 17, 5, -2},  {good, 'N', 'P', 5, 17, -2},
        {good, 'T', 'X', 16, 5, 6},   {good, 'N', 'X', 5, 16, 6},  {good, 'T', 'P', 4, 5, 6},
        {shortf, 'T', 'P', 5, 5, 8},  {longf, 'T', 'P', 5, 5, 8},  {shortf, 'T', 'X', 17, 5, 7},
        {shortf, 'N', 'X', 5, 17, 7}, {longf, 'T', 'X', 17, 5, 0},
    };
    const Mat<int8_t> ref = testing::genotypes_by_record(longf, nm, na);
    for (const BytesCase& c : bytes_cases) {
        Mat<int8_t> m(c.rows, c.cols, -1);
        int32_t status = -9;
        plink_read_bed_bytes(c.bed, nm, na, c.orientation, c.coding, m.ref(), status);
        EXPECT_EQ(status, c.status) << c.bed << " " << c.orientation << c.coding;
        // Status 7 comes after reading has begun, so the matrix is partly filled: 16 of the 17
        // records here. For orientation 'N' the test checks the status alone.
        if (status == 7 && c.orientation == 'T') {
            // The records read stay filled; the missing one is untouched.
            const Mat<int8_t> part = testing::genotypes_by_record(c.bed, nm - 1, na);
            for (int32_t j = 1; j <= na; ++j) {
                for (int32_t i = 1; i < nm; ++i) EXPECT_EQ(m(i, j), part(i, j));
                EXPECT_EQ(m(nm, j), -1);
            }
        } else if (status == 0) {
            EXPECT_EQ(m, ref);  // a longer file: the markers' records only
        } else if (status != 7) {
            EXPECT_EQ(m, Mat<int8_t>(c.rows, c.cols, -1));
        }
    }
}

// The workers alone on a short file: the records there are read, later rows keep their content.
TEST_F(PlinkBed, WorkerOnShortFile) {
    const std::string bed = file("s.bed", testing::random_bed(20, 3, 9));
    const Mat<int8_t> ref = testing::genotypes_by_record(bed, 20, 3);
    Mat<int32_t> m(3, 3, -1);
    int32_t status = -9;
    const int32_t unit = plink_open_checked_bed(bed);
    // The worker is asked for 40 markers, three words, from a file with 20. It does not report the
    // shortage: the status is 0, and a caller has to check the size beforehand.
    plink_bed_to_pack32(unit, 3, 40, m.ref(), status);
    close_unit(unit);
    EXPECT_EQ(status, 0);
    Mat<int8_t> g(32, 3, 5);  // markers 21..32 not in the file: missing in the partial word
    for (int32_t j = 1; j <= 3; ++j) {
        for (int32_t i = 1; i <= 20; ++i) g(i, j) = ref(i, j);
    }
    // Markers 1 to 20 reach into the second word, whose last 12 slots must be 00, the packed code
    // for missing. The third word would start at marker 33 and is checked separately.
    expect_packed_columns<int32_t>(g, m.leading(2, 3), nullptr);
    for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(m(3, j), -1);
    // The unit is already closed, so -2 shows that a count of zero is refused whatever the state
    // of the stream.
    plink_bed_to_pack32(unit, 0, 40, m.ref(), status);
    EXPECT_EQ(status, -2);
}

TEST_F(PlinkBed, Pack8RecordAndGroupBytes) {
    const std::string path = file("p.bed", bytes_of({108, 27, 1, 0x1B, 0x02}));
    const int32_t unit = plink_open_checked_bed(path);
    Vec<int8_t> b(3, 7);
    int32_t status = -9;
    plink_read_bed_record_pack8(unit, 5, b, status);
    EXPECT_EQ(status, 0);
    // The .bed codes 11, 10, 01, 00 become 01, 11, 00, 10. Read from the high bits down, that is
    // 10 00 11 01, or 0x8D.
    EXPECT_EQ(static_cast<uint8_t>(b(1)), 0x8D);
    // Whole bytes are translated, so the three unused slots are not cleared: 0x02 holds 10, 00,
    // 00, 00 from the low bits, which become 11, 10, 10, 10, or 0xAB.
    EXPECT_EQ(static_cast<uint8_t>(b(2)), 0xAB);
    EXPECT_EQ(b(3), 7);
    plink_read_bed_record_pack8(unit, 5, b, status);
    EXPECT_EQ(status, -1);
    plink_read_bed_record_pack8(unit, 0, b, status);
    EXPECT_EQ(status, -2);
    close_unit(unit);
    // Four records giving animal 1 the codes 00, 01, 10, 11, animal 2 always 11; a fifth record
    // in group 2 (its other slots 00).
    const std::string g = file("g.bed", bytes_of({108, 27, 1, 0x0C, 0x0D, 0x0E, 0x0F, 0x06}));
    const int32_t u2 = plink_open_checked_bed(g);
    Mat<int8_t> m(2, 2, -1);
    plink_bed_to_group_bytes(u2, 5, 2, true, m.ref(), status);
    EXPECT_EQ(status, 0);
    // Rows are animals and columns are groups of four markers. The .bed codes are kept
    // untranslated, first marker in the low bits: 00, 01, 10, 11 give binary 11 10 01 00, or 0xE4.
    EXPECT_EQ(static_cast<uint8_t>(m(1, 1)), 0xE4);
    EXPECT_EQ(static_cast<uint8_t>(m(2, 1)), 0xFF);
    // The fifth record, 0x06, holds 10 for animal 1 and 01 for animal 2; each lands in the lowest
    // slot of its group 2 byte.
    EXPECT_EQ(static_cast<uint8_t>(m(1, 2)), 0x02);
    EXPECT_EQ(static_cast<uint8_t>(m(2, 2)), 0x01);
    m.fill(-1);
    plink_bed_to_group_bytes(u2, 5, 2, false, m.ref(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m, Mat<int8_t>(2, 2, -1));
    close_unit(u2);
}

}  // namespace
}  // namespace quarnel
