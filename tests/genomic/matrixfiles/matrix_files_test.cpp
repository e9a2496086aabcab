// Relationship-matrix files: exact bytes of the dense headers, round trips of every layout that
// has a reader (through the layout detection), goldens of the write-only layouts, refusals and
// reader errors, T files, and the memory report.
#include "genomic/matrixfiles/matrix_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/matrix_file_readers.h"
#include "genomic/matrixfiles/matrix_file_text.h"
#include "genomic/setup/memory_report.h"
#include "genomic/matrixfiles/t_matrix_files.h"
#include "records/db_hash.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

template <class T>
std::string bytes_of(const T& v) {
    // Copies the memory of the value, so the C++ type fixes the number of bytes. Callers therefore
    // write int32_t{3} or a double literal to get 4 or 8.
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// A record as gfortran writes it: count, payload, count.
std::string record(const std::string& payload) {
    // The count covers the payload alone: a 74-byte header becomes a record of 82 bytes.
    const int32_t n = static_cast<int32_t>(payload.size());
    return bytes_of(n) + payload + bytes_of(n);
}

// Fixture with three genotyped animals in a pedigree of eight, a 3 x 3 symmetric matrix M and a
// scratch folder as working directory. Writers use bare file names, while file() and exists() look
// for the results through dir_.
class MatrixFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_units();
        reset_records();
        dir_ = testing::scratch_folder("matrix_files");
        here_ = std::make_unique<testing::scoped_directory>(dir_);
        // Three genotyped animals with renumbered IDs 7, 3, 5 (not increasing).
        auto& d = genomic().data;
        d.n_genotyped = 3;
        d.genId = Vec<int32_t>{7, 3, 5};
        d.pedigree_array = Mat<int32_t>(8, 4, 0);
        // Column 1 holds the animal's own number and column 4, set next, its genotype index.
        // Animals 7, 3 and 5 get 1, 2 and 3; the others keep 0 and count as not genotyped.
        for (int a = 1; a <= 8; ++a) d.pedigree_array(a, 1) = a;
        for (int k = 1; k <= 3; ++k) d.pedigree_array(d.genId(k), 4) = k;
        d.orig_ids.assign(9, std::string(25, ' '));
        const char* names[9] = {"0", "A1", "B2", "COW_3", "D4", "E5", "F6", "BULL-7", "H8"};
        // Names are padded to 25 characters. Entry k belongs to renumbered animal k, so the
        // genotyped animals are BULL-7, COW_3 and E5 in genotype order.
        for (int k = 0; k < 9; ++k) d.orig_ids[k] = fit(names[k], 25);
        db_table& t = d.orig_id_table;
        // The fields and the index are declared before the table gets its space and its rows.
        init_db(t);
        add_fields(t, "OrigID", "char", 25);
        add_fields(t, "ren", "int");
        set_index(t, "OrigID");
        dbase(t, 20);
        // Every row needs both inserts, the name and its number. The loop starts at 1, so the
        // entry "0" does not get a row.
        for (int k = 1; k <= 8; ++k) {
            insert_el_char(t, "OrigID", names[k]);
            insert_el_int(t, "ren", k);
        }
        INIT_DENSEM(M, 3);
        // 1/3 has no finite decimal or binary form: binary files must return it bit for bit, text
        // files within their rounding.
        const double v[3][3] = {
            {1.25, 0.5, -0.125}, {0.5, 1.0625, 1.0 / 3.0}, {-0.125, 1.0 / 3.0, 2.0e-3}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) M.x(i, j) = v[i - 1][j - 1];
    }
    void TearDown() override {
        // Released here rather than with the fixture object, which is destroyed after TearDown has
        // finished.
        here_.reset();
        reset_units();
        reset_records();
        reset_genomic_state();
    }
    std::string file(const std::string& name) { return testing::read_file(dir_ + "/" + name); }
    bool exists(const std::string& name) { return inquire_file(dir_ + "/" + name).exists; }
    // Reads the descriptor's file back through the layout detection.
    densem read_back(const matrix_descriptor& d, int32_t order = 3) {
        densem t;
        // The layout is chosen from the file and the global options together, so a test has to set
        // lbin and lnewfmt to suit the file before calling this. A stop is recorded as a failure,
        // but the matrix is still returned.
        const auto r = run_captured([&] { read_matrix_file(t, d, order); });
        EXPECT_FALSE(r.stopped) << r.output;
        return t;
    }
    void expect_near(const densem& a, double tol) {
        // A wrong order ends this helper before the loops index the matrix. It does not end the
        // calling test.
        ASSERT_EQ(a.n, M.n);
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) EXPECT_NEAR(a.x(i, j), M.x(i, j), tol) << i << "," << j;
    }
    densem M;
    std::string dir_;
    std::unique_ptr<testing::scoped_directory> here_;
};

std::string header_bytes(const char* tag, int32_t n, std::vector<double> r = {1, 1, 1, 1, 1}) {
    // The sizes are 10 + 4 + 5 * 8 + 5 * 4 = 74 bytes. The default reals are 1 and the integers 0,
    // the values the writer puts in when no extras are given.
    std::string s = fit(tag, 10) + bytes_of(n);
    for (double v : r) s += bytes_of(v);
    for (int k = 0; k < 5; ++k) s += bytes_of(int32_t{0});
    return s;
}

TEST_F(MatrixFiles, DenseRecordAndStreamFilesHaveExactBytesAndReadBack) {
    auto& opt = genomic().opt;
    auto r = run_captured(
        [&] { printGmA22_densem(M, "G", {.mode = "full", .binary = true, .tag = "GMATRIX   "}); });
    EXPECT_NE(r.output.find("       elapsed time="), std::string::npos);
    // Nine reals of 8 bytes, taken straight from the storage of M.
    const std::string matrix(reinterpret_cast<const char*>(M.x.data()), 72);
    const std::string head = header_bytes("GMATRIX", 3);
    ASSERT_EQ(head.size(), 74u);
    // Two records, one for the header and one for the matrix: 82 + 80 = 162 bytes.
    EXPECT_EQ(file("G"), record(head) + record(matrix));
    EXPECT_EQ(read_back(opt.G).x, M.x);

    // Stream access leaves out the record counts, so the same content takes 74 + 72 = 146 bytes.
    opt.lsave_stream = true;
    run_captured(
        [&] { printGmA22_densem(M, "G", {.mode = "full", .binary = true, .tag = "GMATRIX   "}); });
    EXPECT_EQ(file("G"), head + matrix);  // byte 75 starts the matrix
    EXPECT_EQ(read_back(opt.G).x, M.x);

    // Extra values fill the header from the first element on.
    opt.lsave_stream = false;
    run_captured([&] {
        printGmA22_densem(
            M, "Gppi",
            {.mode = "full", .binary = true, .extra_r = {0.5, 2.0, 3.0}, .extra_i = {9}});
    });
    // Without a tag the writer uses DUMMY. Three reals were given, so the last two stay 1; one
    // integer was given, so the last four stay 0.
    std::string h = fit("DUMMY", 10) + bytes_of(int32_t{3});
    for (double v : {0.5, 2.0, 3.0, 1.0, 1.0}) h += bytes_of(v);
    for (int32_t v : {9, 0, 0, 0, 0}) h += bytes_of(v);
    // The first 82 bytes are the header record: 74 bytes between two 4-byte counts.
    EXPECT_EQ(file("Gppi").substr(0, 82), record(h));
    densem t;
    // The reader compares the tag with the one it is given, so it has to be told to expect DUMMY,
    // padded to 10 characters.
    r = run_captured([&] { read_dense_sequential_matrix(t, "Gppi", 3, "DUMMY     "); });
    EXPECT_EQ(t.x, M.x);
}

TEST_F(MatrixFiles, DenseRecordAboveTheSubrecordLimitReadsBack) {
    // The 74-byte header exceeds the limit as well and splits into 40 + 34, the matrix into 40 +
    // 32.
    set_max_subrecord_length(40);  // the 72-byte matrix record goes in two subrecords
    run_captured([&] {
        printGmA22_densem(M, "A22", {.mode = "full", .binary = true, .tag = "A22MATRIX "});
    });
    const std::string f = file("A22");
    int32_t first_marker = 0;
    std::memcpy(&first_marker, f.data(), 4);
    EXPECT_EQ(first_marker, -40);  // a continued subrecord
    // Four subrecords with two 4-byte markers apiece add 32 bytes to the 146 of content, 178 in
    // all.
    EXPECT_EQ(f.size(), 74u + 72u + 4u * 4u * 2u);
    EXPECT_EQ(read_back(genomic().opt.A22).x, M.x);
}

TEST_F(MatrixFiles, ElementListsReadBackThroughTheDetection) {
    auto& opt = genomic().opt;
    // Text upper triangle: 12 decimals.
    opt.lbin = false;
    run_captured([&] { printGmA22_densem(M, "G", {.mode = "internal"}); });
    // The triangle is written column by column, so 2 2 follows 1 2. Values below one have no
    // leading zero.
    EXPECT_EQ(file("G").substr(0, 41), "1 1 1.250000000000\n1 2 .500000000000\n2 2 ");
    expect_near(read_back(opt.G), 5e-13);

    // Binary upper triangle: 6 records of 16 bytes, 144 bytes, more than a dense header.
    opt.lbin = true;
    run_captured([&] { printGmA22_densem(M, "G", {.mode = "internal", .binary = true}); });
    // A record holds two 4-byte indices and an 8-byte value, and its two counts add 8 bytes: 6 *
    // 24 = 144.
    EXPECT_EQ(file("G").size(), 144u);
    EXPECT_EQ(read_back(opt.G).x, M.x);

    // Five-column files, binary and text.
    opt.lnewfmt = false;
    // lnewfmt = false makes the reader expect the older layout that printGmA22_densem_internal
    // writes: two genotype indices, two renumbered IDs and the value.
    run_captured([&] { printGmA22_densem_internal(M, "G", {.mode = "internal", .binary = true}); });
    // All nine elements are stored here, each as 4 * 4 + 8 bytes and 8 bytes of counts.
    EXPECT_EQ(file("G").size(), 9u * 32u);
    EXPECT_EQ(read_back(opt.G).x, M.x);
    opt.lbin = false;
    run_captured([&] { printGmA22_densem_internal(M, "G", {.mode = "internal"}); });
    // Four fields of 10 characters, one of 20 and the newline make 61. Genotype 1 is animal 7,
    // hence the two 7s.
    EXPECT_EQ(file("G").substr(0, 61),
              "         1         1         7         7      1.250000000000\n");
    expect_near(read_back(opt.G), 5e-13);
}

TEST_F(MatrixFiles, OriginalIdentifierFilesReadBack) {
    auto& opt = genomic().opt;
    // With lorigid_db set, read_back takes its file from origfile and not from the ordinary name,
    // so origfile must match the name used for writing.
    opt.lorigid_db = true;
    opt.G.origfile = fit("G_Orig.txt", 100);
    // Text, all n*n elements with 8 decimals.
    opt.lbin = false;
    run_captured(
        [&] { printGmA22_densem(M, "G_Orig.txt", {.mode = "internal", .orig_ids = true}); });
    const std::string text = file("G_Orig.txt");
    // The names are written without their padding, and the value has 8 decimals.
    EXPECT_EQ(text.substr(0, 24), "BULL-7 BULL-7 1.25000000");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
    // Eight decimals round by at most 5e-9.
    expect_near(read_back(opt.G), 5e-9);
    // Binary: the upper triangle, 58-byte records.
    opt.lbin = true;
    auto r = run_captured([&] {
        printGmA22_densem(M, "G_Orig.txt", {.mode = "internal", .binary = true, .orig_ids = true});
    });
    EXPECT_NE(r.output.find(" Test option lbin and origID"), std::string::npos);
    // Two 25-character names and an 8-byte value make 58 bytes, and the two counts bring a record
    // to 66.
    EXPECT_EQ(file("G_Orig.txt").size(), 6u * 66u);
    EXPECT_EQ(read_back(opt.G).x, M.x);
    // The old form with original identifiers: 10 significant digits.
    opt.lbin = false;
    run_captured(
        [&] { printGmA22_densem_internal(M, "G_Orig.txt", {.mode = "int", .orig_ids = true}); });
    // Here the names keep their full width of 25, each followed by a blank: 26 + 26 = 52
    // characters.
    EXPECT_EQ(file("G_Orig.txt").substr(0, 52), fit("BULL-7", 25) + " " + fit("BULL-7", 25) + " ");
    // Ten significant digits leave an error of at most 5e-10 for values below 10, which covers
    // every element of M.
    expect_near(read_back(opt.G), 5e-10);
}

TEST_F(MatrixFiles, WriteOnlyLayoutsMatchTheirGoldens) {
    run_captured([&] { printGmA22_densem(M, "R.txt", {.mode = "int", .renumbered_ids = true}); });
    // The smaller ID comes first within a line, so genotype pair (1, 2), animals 7 and 3, appears
    // as 3 7. The lines run row by row through the triangle, unlike the internal list with its 1
    // 1, 1 2, 2 2.
    EXPECT_EQ(file("R.txt"),
              "7 7 1.250000000000\n3 7 .500000000000\n5 7 -.125000000000\n3 3 1.062500000000\n"
              "3 5 .333333333333\n5 5 .002000000000\n");
    run_captured([&] { printGmA22_densem(M, "P.txt"); });
    // Without a mode the full matrix is written, one row per line in fields of 12 characters with
    // 4 decimals.
    EXPECT_EQ(file("P.txt"),
              "      1.2500      0.5000     -0.1250\n      0.5000      1.0625      0.3333\n"
              "     -0.1250      0.3333      0.0020\n");
    // The skip-zero request on a diagonal matrix keeps the diagonal only.
    densem d;
    INIT_DENSEM(d, 3);
    for (int i = 1; i <= 3; ++i) d.x(i, i) = i;
    run_captured(
        [&] { printGmA22_densem(d, "D", {.mode = "int", .binary = true, .skip_zeros = true}); });
    // Three records of 24 bytes. With the zeros kept there would be six, 144 bytes.
    EXPECT_EQ(file("D").size(), 3u * 24u);
    // The whole name is used, however long.
    const std::string long_name(70, 'g');
    run_captured([&] { printGmA22_densem(M, long_name, {.mode = "int"}); });
    EXPECT_TRUE(exists(long_name));
}

TEST_F(MatrixFiles, FastTextFieldsEqualTheFormatInterpreter) {
    // The fixed seed gives the same values on every run.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Chosen edge cases: both zeros, a value at half a unit of the 12th decimal, a negative one
    // that rounds to zero, and numbers too large for a signed 64-bit integer.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5e-12, -0.4e-12, 123456.789, 1e19, -3e25};
    // The exponent runs from -6 to 5, so the random values cover small fractions as well as
    // several digits before the point.
    for (int k = 0; k < 2000; ++k) values.push_back(u(rng) * std::pow(10.0, k % 12 - 6));
    std::string expected;
    open_options o;
    o.status = file_status::replace;
    open_unit(456, "fast.txt", o);
    text_block_writer w(456);
    for (double v : values) {
        // Eight and twelve decimals are the two precisions that the text matrix files above use.
        for (int d : {8, 12}) {
            w.f0(v, d).end_line();
            expected += fmt_F(v, 0, d) + "\n";
        }
    }
    // The writer collects text in a block, so it has to be flushed while the unit is still open.
    w.flush();
    close_unit(456);
    EXPECT_EQ(file("fast.txt"), expected);
}

TEST_F(MatrixFiles, WritersRefuseBeforeOpeningTheFile) {
    // Stream access is on for every case because the second one needs it: an element list in
    // binary cannot go to a stream file.
    genomic().opt.lsave_stream = true;
    // One refused call. internal chooses between the two writers, which differ in the combinations
    // they refuse and in their messages.
    struct refusal {
        const char* name;
        matrix_write_options opt;
        bool internal;
        const char* message;
    };
    // The third case passes six extra reals where the header has room for five.
    const refusal cases[] = {
        {"a",
         {.binary = true},
         false,
         " wrong option lbin and matrix not allowed undefined mode\n"},
        {"b", {.mode = "int", .binary = true}, false, " interanal format and stream not valid!!\n"},
        {"c",
         {.mode = "full", .extra_r = {1, 2, 3, 4, 5, 6}},
         false,
         " size of extra_information too big\n"},
        {"d", {.binary = true}, true, " wrong option lbin and matrix not allowed\n"},
        {"e",
         {.mode = "int", .binary = true, .orig_ids = true},
         true,
         " wrong option lbin and OrigID not allowed\n"},
        {"", {}, false, " error in printGmA22_densem\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = run_captured([&] {
            if (c.internal) {
                printGmA22_densem_internal(M, c.name, c.opt);
            } else {
                printGmA22_densem(M, c.name, c.opt);
            }
        });
        EXPECT_TRUE(r.stopped);
        // The whole output is compared, so the refusal must be the first and last thing printed.
        // The spelling in the table is that of the program's messages.
        EXPECT_EQ(r.output, c.message);
        if (*c.name) {
            EXPECT_FALSE(exists(c.name));
        }
        // Unit 456 must be free after a refusal; a unit left open would disturb the next case.
        EXPECT_FALSE(unit_connected(456));
    }
}

TEST_F(MatrixFiles, ReaderErrorsStopWithTheirMessages) {
    auto& opt = genomic().opt;
    const std::string matrix(reinterpret_cast<const char*>(M.x.data()), 72);
    // One element as a binary record: two indices and a value, 16 bytes between the counts.
    const auto ijv = [](int32_t i, int32_t j, double v) {
        return record(bytes_of(i) + bytes_of(j) + bytes_of(v));
    };
    // A damaged file and the message it must cause. lbin and lnewfmt are the options the file is
    // read under, since they decide which reader meets the bytes.
    struct error_case {
        const char* what;
        std::string bytes;
        bool lbin, lnewfmt;
        const char* message;
    };
    // The bytes depart from a good file in one respect at a time. The short matrix has 64 bytes
    // instead of 72, one value too few. The two-triangle file has both (1, 2) and (2, 1). In the
    // last case genotype 2 is animal 3, but the line gives 3 and 4, so the message names the index
    // and its genId twice.
    const std::vector<error_case> cases = {
        {"other tag", record(header_bytes("A22MATRIX", 3)) + record(matrix), true, true,
         " header in the file:A22MATRIX ; expected header:GMATRIX   \n"},
        {"other order", record(header_bytes("GMATRIX", 4)) + record(matrix), true, true,
         " size of A22:           4 ; the current genotyped animals           3\n"},
        {"short matrix", record(header_bytes("GMATRIX", 3)) + record(matrix.substr(0, 64)), true,
         true, "Wrong file format; the matrix is shorter"},
        {"tag without header", record(fit("GMATRIX", 10) + bytes_of(int32_t{3})), true, true,
         " Wrong format file, recreate it with current version\n"},
        {"both triangles", ijv(1, 2, 0.5) + ijv(2, 1, 0.5), true, true,
         " Mixed upper and lower diagonals or full storage in old format\n"},
        {"index out of range", ijv(1, 4, 0.5), true, true,
         " ERROR: element index           4 outside 1 ..           3 in file: G  record:"},
        {"short record", ijv(1, 1, 1.0) + record(bytes_of(int32_t{2})), true, true,
         " Wrong file format\n"},
        {"empty text", "", false, true,
         " Check file to be in ASCII format delimited with blank with columns: i j val\n"},
        {"bad text item", "1 1 1.0\n1 x 2.0\n", false, true, " Wrong file format\n"},
        {"genId mismatch", "1 1 7 7 1.0\n2 2 3 4 1.0\n", false, false,
         " READGmA22_DENSEM: vector genId not match data file: G 2 3 2 3 \n or other format\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file G, the one that opt.G leads to.
        testing::write_file(dir_ + "/G", c.bytes);
        opt.lbin = c.lbin;
        opt.lnewfmt = c.lnewfmt;
        densem t;
        const auto r = run_captured([&] { read_matrix_file(t, opt.G, 3); });
        EXPECT_TRUE(r.stopped);
        // A search and not a comparison, because the readers may print other lines before they
        // stop.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // A reader that stops must also have closed its unit, or the next case could not open it.
        EXPECT_FALSE(unit_connected(456));
    }
    // Missing files and unknown or non-genotyped original identifiers.
    densem t;
    auto r = run_captured([&] { read_ijv_matrix(t, "nothing", true); });
    EXPECT_EQ(r.output, " Error in open \"nothing\" file not exist\n");
    // NOBODY is not in the identifier table, so the lookup of the name itself fails.
    testing::write_file(dir_ + "/O.txt", "BULL-7 NOBODY 1.0\n");
    r = run_captured([&] { read_ijv_matrix_origid_text(t, "O.txt"); });
    EXPECT_NE(r.output.find(" ERROR Orig_id"), std::string::npos);
    EXPECT_NE(r.output.find("not found"), std::string::npos);
    // A1 is in the table as animal 1, but column 4 of its pedigree row is 0. The name is found and
    // the genotype index is missing, which is a separate error.
    testing::write_file(dir_ + "/O.txt", "BULL-7 A1 1.0\n");
    r = run_captured([&] { read_ijv_matrix_origid_text(t, "O.txt"); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("is not a genotyped animal"), std::string::npos);
}

TEST_F(MatrixFiles, TFilesHaveTheirHeaderAndReadBack) {
    Mat<double> T(3, 5);
    // Eighths are exact in binary, so the dense comparison below can ask for equality.
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 3; ++i) T(i, j) = i + j / 8.0;
    run_captured(
        [&] { print_t_matrix(T, "T", {.mode = "full", .binary = true, .tag = "TMATRIX   "}); });
    // A T matrix need not be square, so its header holds the number of rows and of columns: 78
    // bytes instead of 74.
    std::string h = fit("TMATRIX", 10) + bytes_of(int32_t{3}) + bytes_of(int32_t{5});
    for (int k = 0; k < 5; ++k) h += bytes_of(1.0);
    for (int k = 0; k < 5; ++k) h += bytes_of(int32_t{0});
    ASSERT_EQ(h.size(), 78u);
    // The matrix record is the storage of T as it lies in memory, 15 * 8 = 120 bytes.
    EXPECT_EQ(file("T"),
              record(h) + record(std::string(reinterpret_cast<const char*>(T.data()), 120)));
    // T has one column per genotyped animal, so the count is raised from the fixture's 3 to 5
    // before reading.
    genomic().data.n_genotyped = 5;
    Mat<double> back;
    run_captured([&] { read_t_matrix_dense(back, "T", 5, "TMATRIX   "); });
    EXPECT_EQ(back, T);
    // The file has 5 columns and the caller asks for 6, which must stop the run.
    auto r = run_captured([&] { read_t_matrix_dense(back, "T", 6, "TMATRIX   "); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" Wrong file or format\n"), std::string::npos);

    // Element file, row by row; a missing row stays 0 and the largest row sets the shape.
    run_captured([&] { print_t_matrix(T, "T.txt", {.mode = "internal"}); });
    // Row by row, the column index runs first: 1 1 is followed by 1 2.
    EXPECT_EQ(file("T.txt").substr(0, 38), "1 1 1.125000000000\n1 2 1.250000000000\n");
    run_captured([&] { read_t_matrix_ijv(back, "T.txt"); });
    // Ends the test on a wrong row count, before the loops index the matrix.
    ASSERT_EQ(back.rows(), 3);
    for (int j = 1; j <= 5; ++j)
        for (int i = 1; i <= 3; ++i) EXPECT_NEAR(back(i, j), T(i, j), 5e-13);
    testing::write_file(dir_ + "/T4.txt", "1 1 2.0\n4 5 3.0\n");
    run_captured([&] { read_t_matrix_ijv(back, "T4.txt"); });
    // Two lines are enough for a matrix of 4 rows, because row 4 is the largest index in the file.
    // Elements not listed, such as (2, 3), are 0.
    EXPECT_EQ(back.rows(), 4);
    EXPECT_EQ(back(2, 3), 0.0);
    EXPECT_EQ(back(4, 5), 3.0);
    // Rows may grow with the file, but columns may not: 6 is beyond the five genotyped animals.
    testing::write_file(dir_ + "/T6.txt", "1 6 2.0\n");
    r = run_captured([&] { read_t_matrix_ijv(back, "T6.txt"); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("outside the T matrix"), std::string::npos);
}

TEST_F(MatrixFiles, MemoryReportOfAFixtureStateAndAfterRelease) {
    auto& d = genomic().data;
    d.genId = Vec<int32_t>(256, 1);          // 1 KiB
    d.z_by_animal = Mat<double>(128, 1024);  // 1 MiB
    // 2048 * 2048 = 4194304 elements of 8 bytes are 32 MiB, or 0.03125 GB with 1024-based units,
    // printed as 0.031.
    INIT_DENSEM(d.A22, 2048);
    const auto r = run_captured([] { print_memory_usage(); });
    // The 1 MiB of z_by_animal shows as 0.001 under misc real, while the 1 KiB of genId rounds to
    // 0.000. The total is formed before rounding: 0.03125 + 0.00098 gives 0.032.
    EXPECT_EQ(r.output,
              "   dense A:       not allocated\n"
              "   dense A22:          0.031 GB      4194304 elements\n"
              "   dense GmA22:   not allocated\n"
              "   dense Xeye:    not allocated\n"
              "   dense Gpcg:    not allocated\n"
              "   dense Gi:      not allocated\n"
              "   dense A22i:    not allocated\n"
              "   dense GimA22i: not allocated\n"
              "   sparse Ai11f:  not allocated\n"
              "   sparse Ai21:   not allocated\n"
              "   sparse Ai22:   not allocated\n"
              "   Apy:           not allocated\n"
              "   misc int:           0.000 GB \n"
              "   misc real:          0.001 GB \n"
              "   misc char:          0.000 GB \n"
              "   misc type:          0.000 GB \n"
              "\n * Total usage         0.032 GB\n");
    // The release must cover the plain vectors as well as the dense matrices, so the report and
    // genId are both checked.
    deallocate_genomic();
    const auto after = run_captured([] { print_memory_usage(); });
    EXPECT_NE(after.output.find("   dense A22:     not allocated\n"), std::string::npos);
    EXPECT_TRUE(d.genId.empty());
}

}  // namespace
}  // namespace quarnel
