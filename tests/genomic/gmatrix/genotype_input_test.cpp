// The text genotype file's layout check and read formats, the code checks and recodes, and the
// readers' refusals of short, long, unreadable and wrongly shaped input.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/gmatrix/snp_layout.h"
#include "gmatrix_fixture.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// One row of the layout table. A row with stop_text expects check_snp_file_format to stop with
// that text in its output, and its numbers are then ignored; a row without it is judged on
// markers, column and width.
struct layout_case {
    const char* name;
    std::string text;
    // Also -1 when the lines are longer than maxsnp, the value that build_snp_read_format later
    // turns into a stop.
    int32_t markers;  // expected when no stop
    int32_t column;
    int32_t width;          // 0 for integer codes
    const char* stop_text;  // nullptr: no stop
    int32_t maxsnp = 0;     // the option's value when not 0
};

// With the "X" put before it in the table, the blanks fill columns 2 to 253 and the codes start at
// column 254, past the limit of 251 that the message names.
std::string far_line() { return std::string(252, ' ') + "0120"; }

TEST(SnpLayout, CasesOfTheLayoutCheck) {
    const std::string dir = scratch_folder("gmatrix");
    const layout_case cases[] = {
        {"two lines", "A  0120\nBB 1125\n", 4, 4, 0, nullptr},
        {"leading blanks", "  A    012\n BBBB  210\n", 3, 8, 0, nullptr},
        {"empty file", "", 0, 0, 0, nullptr},
        {"real values", "HOL1 2.001.000.00\nH2   0.501.502.00\n", 3, 6, 4, nullptr},
        {"blank line", "A  0120\n\nB  0120\n", 0, 0, 0, "Error: no animal ID found at line"},
        {"tab separator", "A\t0120\n", 0, 0, 0, "Error: no delimiter spaces found at line"},
        {"one dot", "A  2.0\n", 0, 0, 0, "was found but not real SNPs at line"},
        {"shifted string", "A  0120\nBBB 0120\n", 0, 0, 0, "Genotype file with wrong format !!!"},
        {"shorter string", "A  0120\nB  012\n", 0, 0, 0, " SNP pos at genotype: 2 is: 4"},
        {"beyond column 251", "X" + far_line() + "\n", 0, 0, 0, "should be at most: 251"},
        {"CR-LF, trailing blanks", "A  0120  \r\nBB 1125\r\n", 4, 4, 0, nullptr},
        {"reals, CR-LF", "HOL1 2.001.000.00 \r\nH2   0.501.502.00\r\n", 3, 6, 4, nullptr},
        {"lines past maxsnp", "A  012011\nBB 01201\n", -1, 4, 0, nullptr, 7},
        {"tab inside the string", "A  01\t20\nB  0120\n", 0, 0, 0, " SNP pos at genotype: 2 is: 4"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/layout.snp";
        write_file(file, c.text);
        genomic_module_state g;
        // The row that sets 7 has lines of 9 and 8 characters but just 6 and 5 codes, so its
        // expected -1 depends on the length of the whole line, id included, and not on the number
        // of codes.
        if (c.maxsnp > 0) g.opt.maxsnp = c.maxsnp;
        open_unit(40, file);
        // No row expects -5, so a check that returns without setting the marker count fails the
        // comparison below.
        int32_t markers = -5, column = 0, width = 0;
        const stop_result r = run_captured(
            [&] { check_snp_file_format(40, markers, &column, &width, std::nullopt, false, g); });
        // Closed before the stop test, because the `continue` below would skip a later close, and
        // the next row rewrites the same file and opens unit 40 again.
        close_unit(40);
        if (c.stop_text) {
            EXPECT_TRUE(r.stopped);
            EXPECT_NE(r.output.find(c.stop_text), std::string::npos) << r.output;
            continue;
        }
        // An ASSERT, since the values compared below have no meaning after a stop; it ends the
        // whole test, not just this row.
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(markers, c.markers);
        // The empty file (0) and the row past maxsnp (-1) have no column to compare.
        if (c.markers > 0) {
            EXPECT_EQ(column, c.column);
        }
        // Checked for integer rows too: they must leave the flag false.
        EXPECT_EQ(g.data.real_genotypes, c.width > 0);
        if (c.width > 0) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(g.opt.verify_parentage, 0);  // real genotypes switch parentage off
        }
    }
}

TEST(SnpLayout, ReadFormatsAndTheMarkerLimit) {
    genomic_module_state g;
    snp_read_formats f;
    std::string out;
    g.data.n_markers = 60;
    // Start column 10 becomes a skip of 9 characters (9x) or an id of 9 characters (a9), and width
    // 4 becomes f4.2. The repeat count is the maxsnp limit of 400000, not the 60 markers. The
    // formats are padded with blanks to 50 characters, hence the trim before each comparison.
    const stop_result ok = run_captured([&] { build_snp_read_format(10, f, 4, g); });
    EXPECT_EQ(trim(f[0]), "(9x,400000i1)");
    EXPECT_EQ(trim(f[1]), "(a9,400000i1)");
    EXPECT_EQ(trim(f[2]), "(a9)");
    EXPECT_EQ(trim(f[3]), "(9x,400000f4.2)");
    EXPECT_EQ(trim(f[4]), "(a9,400000f4.2)");
    EXPECT_EQ(f[0].size(), 50u);
    EXPECT_NE(ok.output.find("    Number of SNPs: 60\n"), std::string::npos);
    // The layout check gives -1 for lines longer than maxsnp. The stop comes here, when the
    // formats are built, and not in the layout check itself.
    g.data.n_markers = -1;
    const stop_result too_long = run_captured([&] { build_snp_read_format(10, f, {}, g); });
    EXPECT_TRUE(too_long.stopped);
    EXPECT_NE(too_long.output.find("Number of SNPs greater than \"maxsnp\": 400000"),
              std::string::npos);
}

// The direct code readers (four-byte, and one-byte, which converts a line of digits in one pass
// and looks at the characters one by one only when another is present) read what
// "(3x,<m>i1)" reads from a file, value for value, on awkward lines.
TEST(SnpLayout, DirectCodeReaderAgreesWithTheFormat) {
    const std::string dir = scratch_folder("gmatrix");
    // Longer than the larger n below (68), so that a line can hold more codes than are asked for.
    const std::string digits(70, '1');
    const std::vector<std::string> lines = {
        "ID 0125",
        "ID 0 25",
        "ID 01",
        "ID 0,25",
        "ID 01x5",
        "ID +125",
        "ID",
        "ID 9999",
        "ID 012\t",
        "ID\t0125",
        "ID 01\v5",  // a control byte among the codes (a lone CR would stop the file)
        "ID 0125   ",
        "ID 2-10",
        "ID " + digits,
        "ID " + digits.substr(0, 40) + "5" + digits.substr(0, 20) + ".",
        "ID " + digits.substr(0, 65) + " ,",
        "ID " + digits.substr(0, 50) + "x" + digits.substr(0, 10),
    };
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(dir + "/codes.txt", text);
    // With 4 the short lines roughly fit; with 68 most lines end before the last code, and the
    // long ones have their odd character beyond, or well inside, the part that is read.
    for (const int32_t n : {4, 68}) {
        // Opened anew for each n so that reading starts again at the first line. Each read_format
        // call takes the next line of the file, so the loop must visit `lines` in the order they
        // were written.
        open_unit(41, dir + "/codes.txt");
        for (const std::string& l : lines) {
            SCOPED_TRACE(l + " n=" + std::to_string(n));
            // No single digit reads as -7, so a place that one reader fills and another leaves
            // alone shows up as a difference.
            std::vector<int32_t> by_format(static_cast<size_t>(n), -7), direct(by_format);
            std::vector<int8_t> narrow(static_cast<size_t>(n), -7);
            std::vector<fmt_target> t;
            // The targets point into by_format, which must not be resized while t is in use.
            for (int32_t& v : by_format) t.emplace_back(&v);
            const int st = read_format(41, "(3x,400000i1)", t);
            const int sd = read_code_line(l, 3, direct.data(), n);
            const int sn = read_code_line_bytes(l, 3, narrow.data(), n);
            // The readers have to agree on success or failure, not on the particular error status.
            EXPECT_EQ(st == iostat_ok, sd == iostat_ok);
            EXPECT_EQ(st == iostat_ok, sn == iostat_ok);
            // After a failed read the arrays may be partly filled, so their contents are not
            // compared.
            if (st == iostat_ok) {
                EXPECT_EQ(direct, by_format);
                EXPECT_EQ(std::vector<int32_t>(narrow.begin(), narrow.end()), by_format);
            }
        }
        close_unit(41);
    }
}

// Each row goes through two routes: the separate recodes followed by the check on four-byte codes,
// and the combined pass on bytes. Both must give the same codes or the same stop.
TEST(SnpLayout, CodeChecksAndRecodes) {
    struct code_case {
        std::vector<int32_t> codes;
        bool qmsim, aipl;
        std::vector<int32_t> want;  // empty: the check stops
    };
    // With both recodes on, {3, 4} becomes {1, 1}: the first leaves no 3 or 4 for the second to
    // turn into 5. The codes 6 and 9 are touched by neither recode and reach the check, which
    // stops.
    const code_case cases[] = {
        {{0, 1, 2, 5}, false, false, {0, 1, 2, 5}},
        {{0, 3, 2}, false, false, {}},
        {{0, 3, 4}, true, false, {0, 1, 1}},
        {{0, 3, 4}, false, true, {0, 5, 5}},
        {{3, 4}, true, true, {1, 1}},
        {{0, -1, 2}, false, false, {}},
        {{6}, true, true, {}},
        {{0, 1, 9}, true, false, {}},
    };
    for (const code_case& c : cases) {
        std::vector<int32_t> v = c.codes;
        // A view on v, not a copy: the recodes write through it, and v is what is compared with
        // `want` below.
        const strided_ref<int32_t> r(v.data(), 1, static_cast<int64_t>(v.size()));
        const stop_result s = run_captured([&] {
            // This order matters when both flags are set: the other way round, 3 and 4 would end
            // as 5 instead of 1.
            if (c.qmsim) recode_3_4_to_1(r);
            if (c.aipl) recode_3_4_to_missing(r);
            check_genotype_codes(r);
        });
        // The one-byte pass that the text reader uses: the same codes, the same stop.
        std::vector<int8_t> b(c.codes.begin(), c.codes.end());
        // The bytes are taken from c.codes and not from v, which the first route has already
        // recoded.
        const stop_result sb = run_captured([&] {
            recode_and_check_codes(b.data(), static_cast<int32_t>(b.size()), c.qmsim, c.aipl);
        });
        if (c.want.empty()) {
            EXPECT_TRUE(s.stopped);
            // The whole output is compared, so neither route may add a file name or line here;
            // those details appear when read_genotypes meets a bad code.
            EXPECT_EQ(s.output, " Genotypes should only contain 0, 1, 2 and 5\n");
            EXPECT_TRUE(sb.stopped);
            EXPECT_EQ(sb.output, s.output);
        } else {
            EXPECT_FALSE(s.stopped);
            EXPECT_EQ(v, c.want);
            EXPECT_FALSE(sb.stopped) << sb.output;
            EXPECT_EQ(std::vector<int32_t>(b.begin(), b.end()), c.want);
        }
    }
}

// Runs read_genotypes on `prefix` of `kind` for n animals; the console output and the stop.
stop_result read_only(const std::string& prefix, genotype_kind kind, int32_t n,
                      std::unique_ptr<genomic_module_state>& g, bool transpose = false) {
    // The state is handed back through g so that the caller can look at the matrices after the
    // reader has returned or stopped.
    g = road_state(prefix, kind, n);
    // Must be set before the read, because it decides whether the codes go to z_by_marker or to
    // z_by_animal.
    g->opt.transpose_markers = transpose;
    genotype_files files;
    const stop_result r = run_captured([&] {
        // Opened inside the captured call, so a stop while opening is reported in the result like
        // one while reading.
        open_unit(files.snp_unit, trim(g->opt.snp_file));
        int32_t markers = 0;
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, *g);
    });
    // Reached after a stop as well, since run_captured returns in both cases; the units are then
    // free for the next read.
    close_road_units(files);
    return r;
}

// The bytes are written as given, so the caller supplies the three header bytes too. The .bim gets
// one line per marker whatever the length of `bytes`, which lets a test make the two files
// disagree.
void write_bed(const std::string& prefix, const std::vector<uint8_t>& bytes, int32_t markers) {
    write_file(prefix + ".bed", std::string(bytes.begin(), bytes.end()));
    std::string bim;
    for (int32_t j = 1; j <= markers; ++j) bim += "1 s" + std::to_string(j) + " 0 1 A G\n";
    write_file(prefix + ".bim", bim);
}

TEST(GenotypeInput, RefusesShortLongUnreadableAndMisshapenInput) {
    scoped_directory here(scratch_folder("gmatrix"));
    const std::string dir = ".";
    // Three lines, read below as 4 animals and as 2, to meet both a file that is too short and one
    // that is too long.
    write_file(dir + "/three.snp", "A1 012\nA2 120\nA3 201\n");
    write_file(dir + "/bad.snp", "A1 012\nA2 1x0\nA3 201\n");
    // The third header byte is 0, PLINK's individual-major order, where 1 is marker-major. The
    // length is right for 3 markers of 3 animals, so the order byte alone is the reason for the
    // refusal.
    write_bed(dir + "/imajor", {108, 27, 0, 0x1B, 0x1B, 0x1B}, 3);
    // Three animals take one byte per marker, so two markers need two data bytes and the file has
    // one.
    write_bed(dir + "/short", {108, 27, 1, 0x1B}, 2);
    struct refusal {
        std::string prefix;
        genotype_kind kind;
        int32_t n;
        const char* text;
    };
    const refusal cases[] = {
        {dir + "/three.snp", genotype_kind::text, 4, "ERROR: lines mismatch: snp_file and XrefID"},
        {dir + "/three.snp", genotype_kind::text, 2, "ERROR: lines mismatch: snp_file and XrefID"},
        {dir + "/bad.snp", genotype_kind::text, 3, "ERROR: wrong format in line=2"},
        {dir + "/imajor", genotype_kind::bed, 3, "ERROR: invalid PLINK bed"},
        {dir + "/short", genotype_kind::bed, 3, "ERROR: invalid PLINK bed"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<genomic_module_state> g;
        const stop_result r = read_only(c.prefix, c.kind, c.n, g);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
}

TEST(GenotypeInput, BedRecordCodesAndThePackedRoadInBlockOrder) {
    scoped_directory here(scratch_folder("gmatrix"));
    const std::string dir = ".";
    // One record of 3 animals: bit pairs 11, 10, 01 (low first) are 2, 1, 5.
    write_bed(dir + "/three", {108, 27, 1, 0x1B}, 1);
    // The byte 0x1B also has a fourth pair, 00, which is filler because the record has just three
    // animals.
    std::unique_ptr<genomic_module_state> g;
    ASSERT_FALSE(read_only(dir + "/three", genotype_kind::bed, 3, g).stopped);
    EXPECT_EQ(g->data.z_by_animal(1, 1), 2.0);
    EXPECT_EQ(g->data.z_by_animal(2, 1), 1.0);
    EXPECT_EQ(g->data.z_by_animal(3, 1), 5.0);

    // Four animals, 17 markers, core animals on lines 2 and 4: block order is 2, 4, 1, 3.
    std::string text;
    // Seventeen markers are one more than the 16 that fit in a 32-bit word, so the last marker
    // falls in a second word.
    std::vector<std::string> rows = {"01201201201201201", "22222222222222221", "10101010101010105",
                                     "00000000000000002"};
    for (size_t i = 0; i < rows.size(); ++i) text += "A" + std::to_string(i) + " " + rows[i] + "\n";
    write_file(dir + "/four.snp", text);
    auto packed = road_state(dir + "/four.snp", genotype_kind::text, 4);
    packed->opt.apy_block = true;
    packed->data.apy.perm = {3, 1, 4, 2};
    genotype_files files;
    const stop_result r = run_captured([&] {
        open_unit(files.snp_unit, trim(packed->opt.snp_file));
        int32_t markers = 0;
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, *packed);
    });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    const apy_record& apy = packed->data.apy;
    // 17 markers at 16 per word round up to 2 words; an ASSERT because the loops below index the
    // second word.
    ASSERT_EQ(apy.nWords, 2);
    const int line_of_column[4] = {2, 4, 1, 3};
    for (int k = 1; k <= 4; ++k) {
        const std::string& row = rows[static_cast<size_t>(line_of_column[k - 1] - 1)];
        for (int j = 1; j <= 17; ++j) {
            // Marker 16 is in word 1 at shift 30, and marker 17 in word 2 at shift 0.
            const uint32_t word = apy.Mp((j - 1) / 16 + 1, k);
            const uint32_t slot = (word >> (2 * ((j - 1) % 16))) & 3u;
            // The packed code is neither the genotype nor the .bed pair: 0 is stored as 10, 1 as
            // 11, 2 as 01 and missing as 00.
            const uint32_t want = row[j - 1] == '0'   ? 2u
                                  : row[j - 1] == '1' ? 3u
                                  : row[j - 1] == '2' ? 1u
                                                      : 0u;
            EXPECT_EQ(slot, want) << "column " << k << " marker " << j;
        }
        // In word 2 marker 17 takes the low two bits; the shift drops them and leaves the 15
        // unused slots. Their 00 is the pattern for missing, so they cannot pass for real
        // genotypes.
        EXPECT_EQ(apy.Mp(2, k) >> 2, 0u);  // spare slots of the last word stay 00
    }
}

// Code of animal i (1-based) at marker j of the many-line fixture: every code, missing ones
// scattered.
int8_t fixture_code(int32_t i, int32_t j) {
    // For animal 2, markers 1 to 4 give remainders 3, 0, 1 and 2, so the codes are 5, 0, 1 and 2.
    const int32_t v = (i * 7 + j * 3 + i * j) % 4;
    return static_cast<int8_t>(v == 3 ? 5 : v);
}

// The readers gather lines in blocks and write each block into Z on the threads: Z holds every
// code in either layout, from the text file of codes, the text file of real values and the .bed
// (whose lines are the markers), over several blocks and a part one, with the same bytes at one
// thread and at four; a bad line after the first block stops at its line with the same message
// at both.
TEST(GenotypeInput, BlocksOfLinesFillZAtAnyThreadCount) {
    // The files are named relative to this folder, and the message expected for code400.snp
    // contains the bare name.
    scoped_directory here(scratch_folder("gmatrix"));
    constexpr int32_t n = 600, m = 300;
    std::string text, reals;
    for (int32_t i = 1; i <= n; ++i) {
        std::string id = "A" + std::to_string(i) + " ";
        // Pads the id to 12 characters whatever the number of digits, so that the codes start in
        // column 13 on each line, as the layout check requires: "A7 " gets 9 more blanks, "A600 "
        // gets 7.
        id.append(static_cast<size_t>(10 - std::to_string(i).size()), ' ');
        text += id;
        reals += id;
        for (int32_t j = 1; j <= m; ++j) {
            text += static_cast<char>('0' + fixture_code(i, j));
            reals += std::to_string(fixture_code(i, j)) + ".00";
        }
        // Mixes both line endings in one file; the carriage return must not count as a code.
        text += i % 3 == 0 ? "\r\n" : "\n";
        reals += "\n";
    }
    write_file("many.snp", text);
    write_file("manyreal.snp", reals);
    // .bed bit pairs (low first): 00 is 0, 10 is 1, 11 is 2, 01 is missing.
    std::vector<uint8_t> bed = {108, 27, 1};
    // Markers are the outer loop because a marker-major .bed keeps the animals of one marker
    // together, here 600 / 4 = 150 bytes.
    for (int32_t j = 1; j <= m; ++j) {
        for (int32_t i0 = 1; i0 <= n; i0 += 4) {
            uint8_t byte = 0;
            for (int32_t k = 0; k < 4 && i0 + k <= n; ++k) {
                const int8_t c = fixture_code(i0 + k, j);
                const uint8_t bits = c == 0 ? 0u : c == 1 ? 2u : c == 2 ? 3u : 1u;
                // The first animal of the four takes the lowest bits. For marker 2, animals 1 to 4
                // have codes 5, 0, 1 and 2, so pairs 01, 00, 10 and 11, and the byte is 1 + 0 + 32
                // + 192 = 225.
                byte = static_cast<uint8_t>(byte | bits << (2 * k));
            }
            bed.push_back(byte);
        }
    }
    write_bed("many", bed, m);
    std::string bad = text;
    // Offset 14 from the start of the line is column 15, the third marker. The blank in the search
    // text ends the id, so no longer id can match.
    bad[bad.find("A300 ") + 14] = 'x';
    write_file("bad300.snp", bad);
    std::string code3 = text;
    // Offset 12 is column 13, the first marker. A 3 is a readable digit, so the line passes the
    // format and is refused by the code check, whose message names animal, column and marker.
    code3[code3.find("A400 ") + 12] = '3';
    write_file("code400.snp", code3);

    // The thread count outlives this test, so it is put back at the end.
    const int saved = omp_get_max_threads();
    for (const bool transpose : {false, true}) {
        for (const char* file : {"many.snp", "manyreal.snp", "many"}) {
            const genotype_kind kind =
                std::string(file) == "many" ? genotype_kind::bed : genotype_kind::text;
            SCOPED_TRACE(std::string(transpose ? "markers x animals " : "animals x markers ") +
                         file);
            // Filled in the pass with one thread and compared in the pass with four, so the 1 must
            // stay first in the list.
            std::vector<double> at_one;
            for (const int threads : {1, 4}) {
                omp_set_num_threads(threads);
                std::unique_ptr<genomic_module_state> g;
                const stop_result r = read_only(file, kind, n, g, transpose);
                ASSERT_FALSE(r.stopped) << r.output;
                // The transposed layout has markers as rows, which is why the indices are swapped
                // below.
                const Mat<double>& z = transpose ? g->data.z_by_marker : g->data.z_by_animal;
                for (int32_t i = 1; i <= n; ++i) {
                    for (int32_t j = 1; j <= m; ++j) {
                        const double v = transpose ? z(j, i) : z(i, j);
                        // An ASSERT, so that a misplaced block gives one message and not up to
                        // 180,000.
                        ASSERT_EQ(v, fixture_code(i, j)) << "animal " << i << " marker " << j;
                    }
                }
                // Copied because g, and the matrix with it, is gone at the end of this pass.
                const std::vector<double> bytes(z.data(), z.data() + z.size());
                if (threads == 1) {
                    at_one = bytes;
                } else {
                    // Compares the bits, which is stricter than ==: 0.0 and -0.0 would differ
                    // here.
                    EXPECT_EQ(std::memcmp(bytes.data(), at_one.data(), bytes.size() * 8), 0);
                }
            }
        }
        for (const auto& [file, message] :
             {std::pair<std::string, std::string>{"bad300.snp", "ERROR: wrong format in line=300"},
              {"code400.snp",
               " Genotypes should only contain 0, 1, 2 and 5\nERROR: genotype file code400.snp, "
               "line 400, animal A400, column 13 (marker 1): the digit 3 is not a genotype code; "}}) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(file + " at " + std::to_string(threads) + " threads");
                omp_set_num_threads(threads);
                std::unique_ptr<genomic_module_state> g;
                const stop_result r = read_only(file, genotype_kind::text, n, g, transpose);
                EXPECT_TRUE(r.stopped);
                EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
            }
        }
    }
    omp_set_num_threads(saved);
}

}  // namespace
}  // namespace quarnel::testing
