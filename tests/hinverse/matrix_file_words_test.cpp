// Matrix file format words, the newdense round trip, triplet reads and the text probes.
#include "hinverse/relmat/matrix_file_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::string folder() { return testing::scratch_folder("hinverse"); }

// Writes the records of a sequential (or, with stream, bare) binary file on a spare unit.
void write_binary(const std::string& path, bool stream,
                  const std::vector<std::vector<record_piece>>& records) {
    // An earlier file of the same name is replaced, so repeated runs start from an empty file.
    open_unit(60, path,
              open_options{.status = file_status::replace,
                           .form = file_form::unformatted,
                           .access = stream ? file_access::stream : file_access::sequential});
    for (const auto& r : records) {
        for (const record_piece& p : r) {
            // In stream mode the pieces follow each other bare, without the lengths that enclose a
            // sequential record.
            if (stream) write_bytes(60, p.data, p.size);
        }
        if (!stream) {
            // The pieces are joined first so that they form one record. The triplet {2, 1, 0.5}
            // becomes a single record of 4 + 4 + 8 = 16 bytes; writing each piece separately would
            // make three records, a different layout to the probe.
            std::vector<char> bytes;
            for (const record_piece& p : r)
                bytes.insert(bytes.end(), static_cast<const char*>(p.data),
                             static_cast<const char*>(p.data) + p.size);
            write_record(60, {record_piece(bytes.data(), bytes.size())});
        }
    }
    close_unit(60);
}

TEST(MatrixFileWords, NewdenseWriteProbeReadRoundTrip) {
    const std::string path = folder() + "/g.bin";
    // Every element gets a different value, a(2, 3) = 32.125 against a(3, 2) = 23.125, so swapped
    // rows and columns would show. The values are exact in binary, which lets the comparison with
    // b be exact.
    Mat<double> a(3, 3);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) a(i, j) = i + 10.0 * j + 0.125;
    int32_t status = -1;
    write_newdense_matrix(path, a, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(trim(binary_matrix_format(path)), "newdense");
    // The format word is padded with blanks to 12 characters, hence the trim before each
    // comparison with a plain word.
    EXPECT_EQ(binary_matrix_format(path).size(), 12u);
    int32_t rows = 0, cols = 0;
    std::string header;
    double r1 = 0;
    matrix_file_size(path, rows, cols, status, &header, &r1);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(header, "HEADER    ");
    EXPECT_EQ(r1, 1.0);
    Mat<double> b(3, 3, 0.0);
    // Filled with 9 so that the zeros expected below can only have been stored by the read.
    std::array<int32_t, 5> ints{9, 9, 9, 9, 9};
    read_newdense_matrix(path, b, status, nullptr, nullptr, &ints);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(ints, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
    // The header record is 74 bytes, the matrix record 72.
    EXPECT_EQ(testing::read_file(path).size(), 8u + 74 + 8 + 72);

    // Another order leaves the array; a 3 x 2 array is refused before the file is touched.
    Mat<double> c(2, 2, 5.0);
    // Status 3 stands both for a file whose order differs from the array's and, in the writer, for
    // an array that is not square.
    read_newdense_matrix(path, c, status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(c, Mat<double>(2, 2, 5.0));
    write_newdense_matrix(path, Mat<double>(3, 2, 0.0), status);
    EXPECT_EQ(status, 3);
    // Reading the 3 x 3 matrix back unchanged shows that the refused write left the file as it
    // was.
    read_newdense_matrix(path, b, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b, a);
    // A file held open is refused by the writer.
    open_unit(61, path, open_options{.status = file_status::old, .form = file_form::unformatted});
    // Status 1 is returned here for a file held by another unit, and by the reader further down
    // for a file that does not exist.
    write_newdense_matrix(path, a, status);
    EXPECT_EQ(status, 1);
    close_unit(61);
    read_newdense_matrix(folder() + "/none.bin", b, status);
    EXPECT_EQ(status, 1);
}

TEST(MatrixFileWords, ProbesNameEveryLayout) {
    const std::string d = folder();
    const int32_t i1 = 2, i2 = 1, zero = 0;
    const double half = 0.5, tau = 1.0;
    write_binary(d + "/dense.bin", false, {{i1, i2, half}, {int32_t{3}, int32_t{3}, half}});
    write_binary(d + "/apygi.bin", false, {{record_piece("APYGI ")}, {i1, i2, tau}});
    write_binary(d + "/a22.bin", false, {{record_piece("A22ISP")}, {half}});
    // "APYGI2" is written bare, while "APYGI " with a blank as its sixth character goes into a
    // sequential record; the probe has to tell these two layouts apart.
    write_binary(d + "/apygi2.bin", true, {{record_piece("APYGI2"), i1, i2, tau}});
    // The opening word is right but the second record has only 4 bytes where the full layout has
    // 16, so the answer is "unknown".
    write_binary(d + "/short.bin", false, {{record_piece("APYGI ")}, {i1}});
    // A single 46-byte record that does not begin with "HEADER" is still called "newdense": that
    // word in the file is not a condition for the answer.
    write_binary(d + "/big.bin", false,
                 {{record_piece("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")}});
    testing::write_file(d + "/empty.bin", "");
    testing::write_file(d + "/text.txt", "1 2 0.5\n");
    (void)zero;
    struct probe {
        const char* file;
        const char* word;
    };
    const std::vector<probe> probes = {
        {"dense.bin", "dense"},        {"apygi.bin", "blockapygi"}, {"a22.bin", "a22invc"},
        {"apygi2.bin", "blockapygi2"}, {"short.bin", "unknown"},    {"big.bin", "newdense"},
        {"empty.bin", "unknown"},      {"text.txt", "unknown"},     {"none.bin", "nonexistent"},
    };
    for (const probe& p : probes)
        EXPECT_EQ(trim(binary_matrix_format(d + "/" + p.file)), p.word) << p.file;
    // A file held open formatted is unknown, and stays open.
    open_unit(62, d + "/dense.bin", open_options{.status = file_status::old});
    EXPECT_EQ(trim(binary_matrix_format(d + "/dense.bin")), "unknown");
    EXPECT_TRUE(unit_connected(62));
    close_unit(62);

    int32_t rows = 0, cols = 0, status = -1;
    // A dense file stores no size, so it comes from the indices: the triplets (2, 1) and (3, 3)
    // give 3 by 3.
    matrix_file_size(d + "/dense.bin", rows, cols, status);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 3);
    // This layout yields no size, which is reported as 0 rows with status 0 and not as an error.
    matrix_file_size(d + "/a22.bin", rows, cols, status);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(status, 0);
}

TEST(MatrixFileWords, TripletReadsKeepOtherElements) {
    const std::string d = folder();
    write_binary(d + "/t.bin", false, {{int32_t{2}, int32_t{1}, 0.5}});
    Mat<double> a(3, 3, 9.0);
    int32_t status = -1;
    // With true, the one stored triplet (2, 1) also fills (1, 2). The other elements keep the 9
    // they started with.
    read_triplet_matrix(d + "/t.bin", true, a, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a(2, 1), 0.5);
    EXPECT_EQ(a(1, 2), 0.5);
    EXPECT_EQ(a(3, 3), 9.0);
    // The array is of order 3, so the row index 4 in the second record ends the read with status
    // 2. The first record has been stored by then and stays.
    write_binary(d + "/bad.bin", false,
                 {{int32_t{1}, int32_t{1}, 1.0},
                  {int32_t{4}, int32_t{1}, 2.0},
                  {int32_t{2}, int32_t{2}, 3.0}});
    read_triplet_matrix(d + "/bad.bin", false, a, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(a(1, 1), 1.0);
    EXPECT_EQ(a(2, 2), 9.0) << "records after the bad index are not read";
}

TEST(MatrixFileWords, TextProbes) {
    const std::string d = folder();
    struct text_case {
        const char* content;
        const char* word;
        int32_t rows, cols;
    };
    // For a triplet file the counts are the largest indices seen, so the first text gives 3 and 2
    // although it has three columns. When a later line cannot be read, the word is "unknown" but
    // the counts reached so far remain: 2 rows in the fourth text, 1 and 2 in the fifth.
    const std::vector<text_case> cases = {
        {"1 2 0.5\n3 1 0.25\n2 2 1\n", "texttriplet", 3, 2},
        {"0.5 0.1 0.2\n", "unknown", 0, 0},
        {"1 2\n3 4\n5 6\n", "textfull", 3, 2},
        {"1 2 3 4\n5 6 7 8\nx y z w\n1 1 1 1\n", "unknown", 2, 0},
        {"1 2 0.5\n2 x 1\n", "unknown", 1, 2},
        {"", "unknown", 0, 0},
        {"1.5\t2 3\n", "textfull", 1, 1},  // a tab ends the field count
    };
    int k = 0;
    for (const text_case& c : cases) {
        const std::string path = d + "/m" + std::to_string(k++) + ".txt";
        testing::write_file(path, c.content);
        std::string word;
        // The starting values differ from every expected result, so a count the probe failed to
        // set would show.
        int32_t rows = -9, cols = -9, extra = 0;
        text_matrix_format(path, word, rows, cols, extra);
        EXPECT_EQ(trim(word), c.word) << c.content;
        EXPECT_EQ(word.size(), 12u);
        EXPECT_EQ(rows, c.rows) << c.content;
        EXPECT_EQ(cols, c.cols) << c.content;
        EXPECT_EQ(extra, -1);
    }
    std::string word;
    int32_t rows, cols, extra;
    text_matrix_format(d + "/none.txt", word, rows, cols, extra);
    EXPECT_EQ(trim(word), "nonexistent");
    // m0.txt is the first case's file, a valid triplet text; held open on a unit it is reported as
    // "opened" and not by its content.
    open_unit(63, d + "/m0.txt", open_options{.status = file_status::old});
    text_matrix_format(d + "/m0.txt", word, rows, cols, extra);
    EXPECT_EQ(trim(word), "opened");
    close_unit(63);
}

}  // namespace
}  // namespace quarnel
