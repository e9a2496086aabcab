// The APY work files: block counts, Apy cut into block files and joined again, the App file made
// plain from records in any order, and the assembled ApyGi layout decoded byte by byte.
#include "hinverse/relmat/apy_work_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Checks both outputs of the split, the number of blocks and the columns in one block. In the
// first case 132 columns fit a block, and 3 x 132 = 396 of the 500 leave 104 for a fourth block.
TEST(ApyWorkFiles, BlockCountForMemory) {
    struct count_case {
        int32_t memory, rows, columns, blocks, per_block;
    };
    const std::vector<count_case> cases = {
        {1, 1000, 500, 4, 132},     // trunc(1048575 / 8000) + 1 = 132
        {0, 1000, 500, 500, 1},     // one column a block
        {2000000, 1, 300, 1, 300},  // the quotient passes 2^31: one block, no overflow
        {1, 0, 7, 1, 7},            // no rows: everything fits
    };
    for (const count_case& c : cases) {
        // Both outputs start at -1, which no case expects, so an output left unset fails the
        // comparison.
        int32_t blocks = -1, per = -1;
        block_count_for_memory(c.memory, c.rows, c.columns, blocks, &per);
        EXPECT_EQ(blocks, c.blocks) << c.memory << " " << c.rows;
        EXPECT_EQ(per, c.per_block) << c.memory << " " << c.rows;
    }
}

// Apy of 3 core and 10 non-core animals as A22py records (k, 0, row k), written in the order
// k = 3, 1, 2; value 100 k + j.
double apy_value(int k, int j) { return 100.0 * k + j; }

// Rewinds first, so it can read back a unit that was just written, and then takes raw 8-byte
// values until a read fails. The unit is left at its end, not at the start.
std::vector<double> read_all_doubles(int unit) {
    rewind_unit(unit);
    std::vector<double> v;
    double x;
    while (stream_read(unit, &x, 8) == iostat_ok) v.push_back(x);
    return v;
}

TEST(ApyWorkFiles, BlockFilesJoinToThePlainApyFile) {
    const std::string cwd_before = std::filesystem::current_path();
    // Units go in as 0 and come back numbered from 10 upwards: u1, u2, then one for each element
    // of blocks.
    int32_t u1 = 0, u2 = 0;
    Vec<int32_t> blocks(3, 0);
    open_block_units(u1, u2, blocks, std::nullopt, true);
    EXPECT_EQ(u1, 10);
    EXPECT_EQ(u2, 11);
    EXPECT_EQ(blocks, (Vec<int32_t>{12, 13, 14}));
    EXPECT_FALSE(std::filesystem::exists("fort.10")) << "work files must be scratch files";
    // Core row 3 comes first in the file, so the block files come out right only if a row is
    // placed by the k in its record and not by its position.
    for (int k : {3, 1, 2}) {
        std::vector<double> row(10);
        for (int j = 1; j <= 10; ++j) row[j - 1] = apy_value(k, j);
        write_record(u1, {record_piece(k), record_piece(0), record_piece(row.data(), 10)});
    }
    // Ten columns over three units give 10 / 3 = 3 columns a round, and the last round also takes
    // the remainder, 7 to 10.
    const auto out = run_captured([&] { make_py_block_files(3, 10, u1, blocks); });
    EXPECT_EQ(out.output,
              "Making a block file: round 1 range=1:3\n"
              "Making a block file: round 2 range=4:6\n"
              "Making a block file: round 3 range=7:10\n");
    // Joining appends the blocks in the order of the list, which gives one column-wise file of 3
    // values a column.
    join_block_files(3, 0, blocks, u2);
    for (int32_t u : blocks) EXPECT_FALSE(unit_connected(u)) << "joined inputs are removed";
    const std::vector<double> plain = read_all_doubles(u2);
    ASSERT_EQ(plain.size(), 30u);
    // Column j starts at (j - 1) * 3: for j = 4, k = 2 the index is 10 and the value 204.
    for (int j = 1; j <= 10; ++j)
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(plain[(j - 1) * 3 + k - 1], apy_value(k, j));
    // The name has to be fetched while the unit is still connected, because closing ends the link
    // between unit and file.
    const std::string scratch1 = unit_name(u1);
    close_block_units(u1, u2, blocks, false);
    EXPECT_FALSE(unit_connected(u1));
    EXPECT_FALSE(std::filesystem::exists(scratch1)) << "a scratch work file outlived its unit";
}

// Five units share two columns: round 1 takes both, and the later rounds are left with an empty
// range, printed as 3:2 in round 5.
TEST(ApyWorkFiles, MoreUnitsThanColumnsAndMissingRowsStayZero) {
    int32_t u1 = 0, u2 = 0;
    Vec<int32_t> blocks(5, 0);
    open_block_units(u1, u2, blocks);
    // Records for core rows 2, 9 (no core animal) and 1: row 3 never comes.
    std::vector<double> row{7.0, 8.0};
    write_record(u1, {record_piece(2), record_piece(0), record_piece(row.data(), 2)});
    write_record(u1, {record_piece(9), record_piece(0), record_piece(row.data(), 2)});
    write_record(u1, {record_piece(1), record_piece(0), record_piece(row.data(), 2)});
    const auto out = run_captured([&] { make_py_block_files(3, 2, u1, blocks); });
    EXPECT_FALSE(out.stopped);
    EXPECT_NE(out.output.find("round 1 range=1:2\n"), std::string::npos);
    EXPECT_NE(out.output.find("round 5 range=3:2\n"), std::string::npos);
    // The block is 3 rows by 2 columns, column by column: 7 for rows 1 and 2 and 0 for row 3, then
    // the same with 8.
    const std::vector<double> b1 = read_all_doubles(blocks(1));
    // k = 9 names no core animal, so row 3 stays zero.
    EXPECT_EQ(b1, (std::vector<double>{7.0, 7.0, 0.0, 8.0, 8.0, 0.0}));
    // A unit without columns stays connected and reads as an empty file.
    EXPECT_TRUE(read_all_doubles(blocks(2)).empty());
    // Four core animals call for four records and the file has three. Running out of records stops
    // the program, whereas a record with a foreign k merely leaves a row at zero.
    const auto short_file = run_captured([&] { make_py_block_files(4, 2, u1, blocks); });
    EXPECT_TRUE(short_file.stopped);
    close_block_units(u1, u2, blocks, true);
}

// The App record for k carries k twice and then its column. A missing record gives a warning and a
// zero column here, not a stop.
TEST(ApyWorkFiles, ConvertPpFileInAnyOrderAndWithMissingRecords) {
    for (bool complete : {true, false}) {
        int32_t u1 = 0, u2 = 0;
        // With an empty list just the two single units are opened.
        Vec<int32_t> none;
        open_block_units(u1, u2, none);
        for (int k : {3, 1, 2}) {
            if (!complete && k == 2) continue;
            std::vector<double> col{10.0 * k + 1, 10.0 * k + 2, 10.0 * k + 3};
            write_record(u1, {record_piece(k), record_piece(k), record_piece(col.data(), 3)});
        }
        const auto out = run_captured([&] { convert_pp_file(3, u1, u2, false); });
        EXPECT_EQ(out.output, complete ? "" : "WARNING: conversion might be failed.\n");
        EXPECT_TRUE(unit_connected(u1)) << "kept when asked";
        const std::vector<double> P = read_all_doubles(u2);
        ASSERT_EQ(P.size(), 9u);
        // Column k must stand at (k - 1) * 3 although the records came as 3, 1, 2: P[6] is 31, the
        // first value of column 3.
        for (int k = 1; k <= 3; ++k)
            for (int i = 1; i <= 3; ++i)
                EXPECT_EQ(P[(k - 1) * 3 + i - 1], (!complete && k == 2) ? 0.0 : 10.0 * k + i);
        close_block_units(u1, u2, none, true);
    }
}

// Splits a file of sequential unformatted records: a 4-byte length, the data, and the length
// again. The step is therefore 8 + len, so a 16-byte record moves p by 24.
std::vector<std::string> records_of(const std::string& path) {
    const std::string bytes = testing::read_file(path);
    std::vector<std::string> out;
    for (size_t p = 0; p + 4 <= bytes.size();) {
        int32_t len;
        std::memcpy(&len, bytes.data() + p, 4);
        out.push_back(bytes.substr(p + 4, len));
        p += 8 + len;
    }
    return out;
}
// Copies the bytes instead of casting the pointer, since string data need not be aligned for
// doubles.
std::vector<double> doubles_of(const std::string& r) {
    std::vector<double> v(r.size() / 8);
    std::memcpy(v.data(), r.data(), v.size() * 8);
    return v;
}

TEST(ApyWorkFiles, SaveApyA22BlocksWritesTheApyGiLayout) {
    const std::string dir = testing::scratch_folder("hinverse");
    // The second pass, with scale 2, shows that the values are multiplied as well as the scale
    // being stored. It writes to the same path, so it must also replace the first file.
    for (double scale : {1.0, 2.0}) {
        int32_t upp = 0, upy = 0;
        Vec<int32_t> yy(1, 0);
        open_block_units(upp, upy, yy);
        // App 2 x 2 by columns, Apy 2 x 3 by columns, Ayy diagonal of 3.
        const std::vector<double> app{1, 2, 3, 4}, apy{5, 6, 7, 8, 9, 10}, ayy{11, 12, 13};
        write_record(upp, {record_piece(app.data(), 4)});
        write_record(upy, {record_piece(apy.data(), 6)});
        write_record(yy(1), {record_piece(ayy.data(), 3)});
        apy_file_header h;
        h.n_core = 2;
        h.n_noncore = 3;
        h.scale = scale;
        const std::string out = dir + "/apygi.bin";
        int32_t status = -1;
        saveApyA22Blocks(h, upp, upy, yy(1), out, status, true);
        ASSERT_EQ(status, 0);
        EXPECT_FALSE(unit_connected(upp)) << "inputs removed when asked";
        const auto r = records_of(out);
        // The 11 records are the file tag, the header, the Gpy tag with 3 columns, the Gpp tag
        // with 2 columns, and the Gyy tag with one diagonal.
        ASSERT_EQ(r.size(), 11u);
        EXPECT_EQ(r[0], "APYGI ");
        ASSERT_EQ(r[1].size(), 16u);
        double sc;
        // The scale fills the last 8 of the header's 16 bytes.
        std::memcpy(&sc, r[1].data() + 8, 8);
        EXPECT_EQ(sc, scale);
        EXPECT_EQ(r[2], "Gpy   ");
        EXPECT_EQ(doubles_of(r[3]), (std::vector<double>{5 * scale, 6 * scale}));
        EXPECT_EQ(doubles_of(r[5]), (std::vector<double>{9 * scale, 10 * scale}));
        EXPECT_EQ(r[6], "Gpp   ");
        // The Gpp records shrink by one value: entries 1 and 2 of App, then entry 4. Entry 3, the
        // other off-diagonal, is not written.
        EXPECT_EQ(doubles_of(r[7]), (std::vector<double>{1 * scale, 2 * scale}));
        EXPECT_EQ(doubles_of(r[8]), (std::vector<double>{4 * scale}));  // upper part of column 2
        EXPECT_EQ(r[9], "Gyy   ");
        EXPECT_EQ(doubles_of(r[10]), (std::vector<double>{11 * scale, 12 * scale, 13 * scale}));
    }
    // Statuses: nothing to write, the file in use, a failed read (inputs left open).
    apy_file_header h;
    int32_t status = -1;
    // The header still has its default counts, so the call returns before it needs units 1, 2 and
    // 3, which this test has not opened.
    saveApyA22Blocks(h, 1, 2, 3, dir + "/x.bin", status);
    EXPECT_EQ(status, 1);
    h.n_core = 2;
    h.n_noncore = 3;
    const std::string held = dir + "/held.bin";
    // Holding the output on another unit forces status 2. The file is created empty here and must
    // still be empty afterwards.
    open_unit(70, held,
              open_options{.status = file_status::replace, .form = file_form::unformatted});
    saveApyA22Blocks(h, 1, 2, 3, held, status);
    EXPECT_EQ(status, 2);
    close_unit(70);
    EXPECT_EQ(testing::read_file(held), "");
    int32_t upp = 0, upy = 0;
    Vec<int32_t> yy(1, 0);
    open_block_units(upp, upy, yy);
    // The units are open but hold no data, so the first read fails. Status 1 thus covers a failed
    // read as well as empty counts, and the inputs stay connected even though their removal was
    // asked for.
    saveApyA22Blocks(h, upp, upy, yy(1), dir + "/short.bin", status, true);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(unit_connected(upp));
    close_block_units(upp, upy, yy, true);
}

}  // namespace
}  // namespace quarnel
