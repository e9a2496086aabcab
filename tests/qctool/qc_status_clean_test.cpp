// The QC status file (its lines, the rerun line, the reader's refusals) and the clean files
// (selection by flags, the clean map, the writers' identifier field and their refusal of a
// marker file that no longer holds full lines).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/result_place.h"
#include "base/units.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qctool/brondix_run.h"
#include "qctool/driver/qc_clean_step.h"
#include "qctool/driver/qc_clean_writers.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_state.h"
#include "qctool/driver/qc_status_file.h"
#include "sparse/hashtable.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Four animals, 7 markers. Markers 6 and 7 have 3 calls of 4 (call-rate flag 1); the rest pass.
const char* const markers = "  G1 0120152\n  G2 1121001\n  G3 0110102\n  G4 2221005\n";
// Marker 1 on chromosome 2, the others on 1.
const char* const map = "1 2 100\n2 1 200\n3 1 300\n4 1 400\n5 1 500\n6 1 600\n7 1 700\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(QcStatusFile, WrittenLinesWithSkippedMarker) {
    testing::scoped_directory here(testing::scratch_folder("qc_status"));
    testing::write_file("g.txt", markers);
    testing::write_file("m.txt", map);
    const testing::brondix_result r = testing::run_brondix(
        {"--snpfile", "g.txt", "--mapfile", "m.txt", "--skip-chr", "2", "--no-save-log"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> got = lines_of(testing::read_file("brondix.status"));
    ASSERT_GE(got.size(), 2u);
    EXPECT_TRUE(std::regex_match(got[1], std::regex("# [A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4} "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << got[1];
    const std::string text = testing::read_file("brondix.status");
    // Marker 1 is skipped: out of the eleven counts, written as code 0 with "Skipped".
    EXPECT_TRUE(testing::has(
        text, "# Quality-control status\n" + got[1] +
                  "\n#\n# marker file   = g.txt\n# map file      = m.txt\n#\n# marker quality:\n"
                  "#    flag 0 = OK                   :          4 markers (not checked)\n"
                  "#    flag 1 = Call_Rate            :          2 markers (checked)    \n"))
        << text;
    EXPECT_TRUE(testing::has(
        text, "#    flag 6 = HWE                  :          0 markers (not checked)\n"));
    EXPECT_TRUE(testing::has(
        text,
        "#    flag10 = H2_Gene_Content_Test :          0 markers (not checked)\n"
        "#    flag 0 = Skipped              :          1 markers (skipped)\n"
        "# There are 1 markers skipped in QC by user request.\n"
        "# Those markers have status 0 with a \"Skipped\" remark.\n#\n# animal quality:\n"
        "#    flag 0 = OK                   :          4 animals (not checked)\n"));
    EXPECT_TRUE(testing::has(
        text,
        "#    flag 4 = Excluded_by_user     :          0 animals (not checked)\n#\n#\n"
        "# If you want to create clean files by removing all unqualified markers and animals,\n"
        "# run brondix with the following options.\n#\n"
        "#   --statfile brondix.status --save-clean --snpfile g.txt --mapfile m.txt\n#\n"));
    EXPECT_TRUE(testing::has(text,
                             "#   --statfile brondix.status --save-clean --snpfile g.txt --mapfile "
                             "m.txt --cleanup-marker-flags 1,2,5 --cleanup-animal-flags 2\n#\n"
                             "NUMBER_OF_MARKERS   7\nNUMBER_OF_GENOTYPES 4\n"
                             "# marker flag description\nMARKER_STATUS\n"
                             "      1  0 Skipped             \n"
                             "      2  0 OK                  \n"));
    EXPECT_TRUE(testing::has(text,
                             "      7  1 Call_Rate           \n"
                             "# animal flag ID description\nANIMAL_STATUS\n"
                             "      1  0 G1 OK                  \n"));
    EXPECT_EQ(got.back(), "      4  0 G4 OK                  ");

    // Read back: the skipped marker is qualified; the two call-rate markers are not.
    const testing::brondix_result b = testing::run_brondix(
        {"--statfile", "brondix.status", "--snpfile", "g.txt", "--no-save-log"});
    EXPECT_EQ(b.status, 0) << b.output;
    EXPECT_TRUE(testing::has(b.output,
                             "\nRead a status file\n"
                             "   quality status file         = \"brondix.status\"\n"
                             "   Total number of markers     = 7\n"
                             "      With unqualified marks   = 2\n"
                             "   Total number of animals     = 4\n"
                             "      With unqualified marks   = 0\n"))
        << b.output;
    EXPECT_FALSE(testing::has(b.output, "quality-control step1"));
}

// The summary counts skipped markers as unqualified, while they keep their genotypes and stay
// in the clean files: the run says so under the totals. Markers 6 and 7 fail the call rate
// unless skipped (a skip wins over every check).
TEST(QcStatusFile, SummarySaysSkippedMarkersStayInTheCleanFiles) {
    struct row {
        std::vector<std::string> options;
        std::string skip_list, qualified, note, g1_clean;
    };
    const std::string keep =
        " count as unqualified above, but keep their genotypes and stay in "
        "the clean files.\n";
    const std::vector<row> cases = {
        {{}, "", "5 (71.4 % of markers)", "", "01201"},
        {{"--mapfile", "m.txt", "--skip-chr", "2"},
         "",
         "4 (57.1 % of markers)",
         "   Note: the skipped marker counts as unqualified above, but keeps its genotypes and "
         "stays in the clean files.\n",
         "01201"},
        {{"--mapfile", "m.txt", "--skip-chr", "1"},
         "",
         "1 (14.3 % of markers)",
         "   Note: the 6 skipped markers" + keep,
         "0120152"},
        {{"--skip-marker-list", "s.txt"},
         "6\n7\n",
         "5 (71.4 % of markers)",
         "   Note: the 2 skipped markers" + keep,
         "0120152"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no skip" : c.options.back());
        testing::scoped_directory here(testing::scratch_folder("qc_skip_summary"));
        testing::write_file("g.txt", markers);
        testing::write_file("m.txt", map);
        testing::write_file("s.txt", c.skip_list);
        std::vector<std::string> args = {"--snpfile", "g.txt", "--save-clean", "--no-save-log"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testing::brondix_result r = testing::run_brondix(args);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(testing::has(r.output, "   Total qualified markers     = " + c.qualified +
                                               "\n" + c.note + "   The unqualified markers"))
            << r.output;
        const auto rows = testing::rows_of(testing::read_file("g.txt_clean"));
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"G1", c.g1_clean}));
    }
}

TEST(QcStatusFile, RerunLineIsCutBeforeTheCleanupOptions) {
    qc_state s = qc_default_state();
    s.status_file = fit(std::string(60, 's'), qc_name_length);
    s.marker_file = fit(std::string(60, 'g'), qc_name_length);
    s.have_map = true;
    s.map_file = fit("map", qc_name_length);
    const std::string line = qc_status_rerun_line(s);
    EXPECT_EQ(line.size(), 128u);
    EXPECT_EQ(line, "#   --statfile " + std::string(60, 's') + " --save-clean --snpfile " +
                        std::string(29, 'g'));
    EXPECT_EQ(qc_check_label(true), " (checked)    ");
    EXPECT_EQ(qc_check_label(false), " (not checked)");
    // Codes outside the tables: the skip codes print "Skipped", never the tables' last entry.
    EXPECT_EQ(qc_marker_flag_name(11), "Skipped             ");
    EXPECT_EQ(qc_animal_flag_name(6), "Skipped             ");
    EXPECT_EQ(qc_animal_flag_name(2), "Parent-progeny_confl");
    EXPECT_EQ(qc_marker_flag_name(12), std::string(20, ' '));
}

TEST(QcStatusFile, ReaderRefusals) {
    testing::scoped_directory here(testing::scratch_folder("qc_status"));
    testing::write_file("g.txt", markers);
    const std::string counts = "NUMBER_OF_MARKERS   7\nNUMBER_OF_GENOTYPES 4\n";
    const std::string all_markers = "MARKER_STATUS\n1 0\n2 0\n3 0\n4 0\n5 0\n6 1\n7 1\n";
    const std::string broken = "The QC file is broken. Invalid format. Status=";
    struct row {
        std::string file, advice;
    };
    const std::vector<row> cases = {
        {"NUMBER_OF_MARKERS   8\n", "The QC file is not applicable to the current marker file."},
        {"NUMBER_OF_MARKERS   7\nNUMBER_OF_GENOTYPES 5\n",
         "The QC file is not applicable to the current marker file."},
        {"NUMBER_OF_MARKERS\n", broken + "2"},
        {"NUMBER_OF_MARKERS   x\n", broken + "2"},
        {"NUMBER_OF_GENOTYPES 0\n", broken + "3"},
        {counts + "MARKER_STATUS\n1 0\n2 zero\n", broken + "5"},
        {counts + "MARKER_STATUS\n1 0\n0 1\n", broken + "6"},
        {counts + all_markers + "ANIMAL_STATUS\n1 0 G1 OK\n", broken + "8"},
        {counts + all_markers + "ANIMAL_STATUS\n1 0\n2 0\n3 0\n9 0\n", broken + "9"},
        // Without all four keys it is no status file: its flags would read as all qualified.
        {"# no keys at all\n", broken + "10"},
        {counts + all_markers, broken + "10"},
        {all_markers + "ANIMAL_STATUS\n1 0\n2 0\n3 0\n4 0\n", broken + "10"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.file);
        testing::write_file("bad.status", c.file);
        const testing::brondix_result r = testing::run_brondix(
            {"--statfile", "bad.status", "--snpfile", "g.txt", "--no-save-log"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(testing::has(r.output, ">>> Diagnosis\n" + c.advice + "\n")) << r.output;
        EXPECT_TRUE(testing::has(r.output, "\nProgram halted.\n"));
    }
    // An indented key is a comment; a status line's name is not compared with its code.
    testing::write_file("ok.status", " NUMBER_OF_MARKERS 99\n" + counts +
                                         "MARKER_STATUS\n1 0\n2 3 OK\n3 0\n4 0\n5 0\n6 0\n7 0\n" +
                                         "ANIMAL_STATUS\n1 0\n2 0\n3 0\n4 0\n");
    const testing::brondix_result r = testing::run_brondix(
        {"--statfile", "ok.status", "--snpfile", "g.txt", "--save-clean", "--no-save-log"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(testing::has(r.output, "     flag 3: 1 markers to be removed by Monomorphic\n"));
    EXPECT_EQ(testing::read_file("g.txt_SNPs_removed"), "          2  Monomorphic         \n");
    EXPECT_EQ(testing::read_file("g.txt_clean"),
              "G1       020152\nG2       121001\nG3       010102\nG4       221005\n");
}

// Selection: a flag removes only when its code is selected and its check ran; the dry run lists
// the codes that would remove.
TEST(QcCleanStep, SelectionAndDryRun) {
    testing::scoped_directory here(testing::scratch_folder("qc_clean"));
    testing::write_file("g.txt", markers);
    testing::write_file("m.txt", map);
    testing::write_file("x.txt", "11\n12   \n13\n14\n");
    // A status file: marker 2 MAF, marker 6 call rate, animal 3 call rate, animal 4 code 5.
    testing::write_file("q.status",
                        "NUMBER_OF_MARKERS 7\nNUMBER_OF_GENOTYPES 4\nMARKER_STATUS\n1 0\n2 2\n"
                        "3 0\n4 0\n5 0\n6 1\n7 0\nANIMAL_STATUS\n1 0\n2 0\n3 1\n4 5\n");
    const testing::brondix_result r = testing::run_brondix(
        {"--statfile", "q.status", "--snpfile", "g.txt", "--mapfile", "m.txt", "--xrefid", "x.txt",
         "--save-clean", "--cleanup-marker-flags", "1", "--no-save-log"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(testing::has(r.output,
                             "   Marker flags\n"
                             "     flag 1: 1 markers to be removed by Call_Rate\n"
                             "     number of removed markers   = 1 / 7\n"
                             "   Animal flags\n"
                             "     flag 1: 1 animals to be removed by Call_Rate\n"
                             "     flag 2: 0 animals to be removed by Parent-progeny_confl\n"
                             "     flag 3: 0 animals to be removed by Diagonal_outlier\n"
                             "     flag 4: 0 animals to be removed by Excluded_by_user\n"
                             "     number of removed animals   = 1 / 4\n"))
        << r.output;
    // The MAF marker stays (and is listed); animal 3 goes, animal 4 (code 5) stays. Marker 2 is
    // flagged and kept, so the lines come from the file read again: 6 leading characters
    // right-aligned in the 8 of the key, one blank.
    EXPECT_EQ(testing::read_file("g.txt_SNPs_removed"),
              "          2  MAF                 \n          6  Call_Rate           \n");
    EXPECT_EQ(testing::read_file("g.txt_clean"),
              "     G1  012012\n     G2  112101\n     G4  222105\n");
    EXPECT_EQ(testing::read_file("g.txt_Animals_removed"),
              "Animal removed         3        13   G3  Call_Rate           \n");
    EXPECT_EQ(testing::read_file("x.txt_clean"), "11\n12\n14\n");
    // Header-less map: new first fields are ranks by chromosome, then position.
    EXPECT_EQ(testing::read_file("m.txt_clean"),
              " 6 2 100\n 1 1 200\n 2 1 300\n 3 1 400\n 4 1 500\n 5 1 700\n");

    const testing::brondix_result d =
        testing::run_brondix({"--statfile", "q.status", "--snpfile", "g.txt", "--xrefid", "x.txt",
                              "--save-clean", "--cleanup-animal-flags", "2", "--dry-run"});
    EXPECT_TRUE(testing::has(d.output,
                             "\nWrite clean files that remove unqualified markers and animals\n"
                             "  (Dry run) Check which markers and animals to be removed\n"
                             "            Markers:\n"
                             "               flag =  1: Call_Rate\n"
                             "               flag =  2: MAF\n"))
        << d.output;
    EXPECT_TRUE(testing::has(d.output,
                             "               flag = 10: H2_Gene_Content_Test\n"
                             "            Animals:\n"
                             "               flag =  2: Parent-progeny_confl\n"
                             "  (Dry run) Write a clean marker file: \"g.txt_clean\"\n"
                             "            Write a list of removed markers: \"g.txt_SNPs_removed\"\n"
                             "            Write a list of removed animals: "
                             "\"g.txt_Animals_removed\"\n"
                             "  (Dry run) Write a clean XrefID file: \"x.txt_clean\"\n"));
}

// The renumbered map refuses a kept marker whose chromosome is not an integer, and never reads
// the line of a removed one; the copy keeps the header and input order.
TEST(QcCleanStep, MapCopies) {
    testing::scoped_directory here(testing::scratch_folder("qc_clean_map"));
    struct row {
        std::string map;
        bool header;
        std::vector<int32_t> removed;
        int32_t status;
        std::string out;
    };
    const std::vector<row> cases = {
        {"a 2 5\nb 1 9\nc 1 3\n", false, {0, 0, 0}, 0, " 3 2 5\n 2 1 9\n 1 1 3\n"},
        {"a 1 5 x y\nb 1 5\nc 1 4\n", false, {0, 0, 0}, 0, " 2 1 5 x y\n 3 1 5\n 1 1 4\n"},
        {"a X 5\nb 1 9\n", false, {1, 0}, 0, " 1 1 9\n"},
        {"a X 5\nb 1 9\n", false, {0, 0}, -1, ""},
        {"a 1\n", false, {0}, -1, ""},
        {"id chr pos\na 2 5   \nb 1 9\n", true, {0, 1}, 0, "id chr pos\na 2 5\n"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.map);
        testing::write_file("map", c.map);
        const int32_t in = 20, out = 21;
        open_unit(in, "map");
        open_unit(out, "clean", open_options{file_status::replace});
        Vec<int32_t> removed(static_cast<int64_t>(c.removed.size()), 0);
        for (std::size_t k = 0; k < c.removed.size(); ++k) removed(k + 1) = c.removed[k];
        int32_t status = 7;
        if (c.header)
            qc_copy_clean_map(in, out, true, removed, status);
        else
            qc_renumber_clean_map(in, out, false, removed, status);
        close_unit(in);
        close_unit(out);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(testing::read_file("clean"), c.out);
    }
}

// A record holding two animals with 8-character identifiers (keys of two words) and 3 markers
// in int8 storage, as the genotype reads leave it.
qc_state eight_character_ids() {
    qc_state s = qc_default_state();
    s.log_unit = -1;
    s.screen = 0;
    s.have_markers = true;
    s.n_markers = 3;
    s.n_animals = 2;
    s.leading_width = 9;
    s.storage = fit("int8", 8);
    s.int8 = Mat<int8_t>(3, 2);
    const int8_t g[2][3] = {{0, 1, 2}, {2, 5, 1}};
    for (int a = 0; a < 2; ++a)
        for (int j = 0; j < 3; ++j) s.int8(j + 1, a + 1) = g[a][j];
    hashtable_init(s.id_hash, 2, 8, 4, "mem", false);
    s.entry_index.assign(3, 0);
    for (int a = 1; a <= 2; ++a) {
        Vec<int32_t> key(2, 0);
        string_to_intkey(8, a == 1 ? "ABCDEFGH" : "IJKLMNOP", key);
        int32_t data = 0;
        int64_t slot = 0;
        hashtable_add(key, s.id_hash, data, slot);
        s.entry_index[static_cast<std::size_t>(a)] = slot;
    }
    s.marker_flags.assign(3, 0);
    s.animal_flags.assign(2, 0);
    s.clean_marker_file = fit("clean.gz", qc_name_length);
    s.removed_animals_file = fit("gone", qc_name_length);
    return s;
}

std::string gunzip(const std::string& name) {
    gz_handle h = zlib_gzopen(name, "r");
    std::string text;
    char buf[256];
    for (int32_t k; (k = zlib_gzread(h, buf, sizeof buf)) > 0;) text.append(buf, k);
    zlib_gzclose(h);
    return text;
}

// From memory an identifier may fill its whole field: the gzip writer keeps one blank after
// it, as the plain writer does, so the clean file keeps its layout. The writers hold their
// files back until the run commits its outputs.
TEST(QcCleanWriters, FullIdentifierFieldKeepsItsBlank) {
    testing::scoped_directory here(testing::scratch_folder("qc_clean_writers"));
    qc_state s = eight_character_ids();
    Vec<int32_t> markers_gone(3, 0), animals_gone(2, 0);
    markers_gone(2) = 1;
    ASSERT_TRUE(qc_clean_from_storage(s, markers_gone));
    qc_write_clean_gzip(s, markers_gone, animals_gone, 0, -1, ' ');
    qc_commit_outputs(s);
    result_forget_free_names();  // each write above stands for a run of its own
    EXPECT_EQ(gunzip("clean.gz"), "ABCDEFGH 02\nIJKLMNOP 21\n");
    s.clean_marker_file = fit("clean.txt", qc_name_length);
    qc_write_clean_text(s, markers_gone, animals_gone, 0, -1);
    qc_commit_outputs(s);
    result_forget_free_names();  // each write above stands for a run of its own
    EXPECT_EQ(testing::read_file("clean.txt"), "ABCDEFGH 02\nIJKLMNOP 21\n");
    // A kept marker with a flag was set missing in memory: the file is read again instead,
    // past its header line; the 9 leading characters are cut to the field's 8.
    s.marker_flags(1) = 2;
    EXPECT_FALSE(qc_clean_from_storage(s, markers_gone));
    testing::write_file("g.txt", "header line\nABCDEFGH 012\nIJKLMNOP 215\n");
    s.marker_file = fit("g.txt", qc_name_length);
    s.header_lines = 1;
    qc_write_clean_text(s, markers_gone, animals_gone, 0, -1);
    qc_commit_outputs(s);
    result_forget_free_names();  // each write above stands for a run of its own
    EXPECT_EQ(testing::read_file("clean.txt"), "ABCDEFGH 02\nIJKLMNOP 25\n");
}

// Real genotypes keep their width and decimals (F5.2 here) in both writers, from memory and
// read again.
TEST(QcCleanWriters, RealGenotypes) {
    testing::scoped_directory here(testing::scratch_folder("qc_clean_writers"));
    qc_state s = eight_character_ids();
    s.storage = fit("real64", 8);
    s.real_genotypes = true;
    s.genotype_width = 5;
    s.genotype_precision = 2;
    s.real64 = Mat<double>(2, 3);
    const double v[2][3] = {{1.5, 0.25, -1.0}, {2.0, 0.0, 12.75}};
    for (int a = 0; a < 2; ++a)
        for (int j = 0; j < 3; ++j) s.real64(a + 1, j + 1) = v[a][j];
    Vec<int32_t> markers_gone(3, 0), animals_gone(2, 0);
    markers_gone(2) = 1;
    qc_write_clean_gzip(s, markers_gone, animals_gone, 0, -1, '0');
    qc_commit_outputs(s);
    result_forget_free_names();  // each write above stands for a run of its own
    EXPECT_EQ(gunzip("clean.gz"), "ABCDEFGH  1.50-1.00\nIJKLMNOP  2.0012.75\n");
    s.clean_marker_file = fit("clean.txt", qc_name_length);
    qc_write_clean_text(s, markers_gone, animals_gone, 0, -1);
    qc_commit_outputs(s);
    result_forget_free_names();  // each write above stands for a run of its own
    EXPECT_EQ(testing::read_file("clean.txt"), "ABCDEFGH  1.50-1.00\nIJKLMNOP  2.0012.75\n");
    // Read again from a file whose identifiers stand in 10 leading characters.
    testing::write_file("g.txt", "ABCDEFGH   1.50 0.25-1.00\nIJKLMNOP   2.00 0.0012.75\n");
    s.marker_file = fit("g.txt", qc_name_length);
    s.leading_width = 10;
    s.marker_flags(1) = 2;
    s.clean_marker_file = fit("clean.gz", qc_name_length);
    qc_write_clean_gzip(s, markers_gone, animals_gone, 0, -1, ' ');
    qc_commit_outputs(s);
    result_forget_free_names();  // each write above stands for a run of its own
    EXPECT_EQ(gunzip("clean.gz"), "ABCDEFGH   1.50-1.00\nIJKLMNOP   2.0012.75\n");
}

// Read again, a line shorter than the layout or a missing line ends the run; no clean file is
// left behind.
TEST(QcCleanWriters, ShortOrMissingLineReadAgainIsRefused) {
    testing::scoped_directory here(testing::scratch_folder("qc_clean_writers"));
    const std::vector<std::string> files = {"ABCDEFGH 012\nIJKLMNOP 21\n", "ABCDEFGH 012\n"};
    for (const std::string& file : files) {
        for (bool gzip : {false, true}) {
            SCOPED_TRACE(file + (gzip ? " gzip" : " plain"));
            testing::write_file("g.txt", file);
            qc_state s = eight_character_ids();
            s.marker_file = fit("g.txt", qc_name_length);
            s.screen = 1;
            s.marker_flags(1) = 2;  // kept, flagged: read again
            Vec<int32_t> markers_gone(3, 0), animals_gone(2, 0);
            const testing::stop_result r = testing::run_captured([&] {
                if (gzip)
                    qc_write_clean_gzip(s, markers_gone, animals_gone, 1, -1, '6');
                else
                    qc_write_clean_text(s, markers_gone, animals_gone, 1, -1);
            });
            EXPECT_TRUE(r.stopped);
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(testing::has(r.output,
                                     "   [Error]   The marker file cannot be read again at "
                                     "animal 2.\n"))
                << r.output;
            EXPECT_TRUE(testing::has(r.output,
                                     "cannot be read again: a line is missing or "
                                     "shorter than its layout."));
            EXPECT_FALSE(inquire_file("clean.gz").exists);
            close_all_units();
        }
    }
}

}  // namespace
}  // namespace quarnel
