// The genomic option reader: defaults, the descriptors after each descriptor option, the values
// held, and every stop of the option tables and of the final pass.
#include "genomic/options/genomic_options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "model/options.h"
#include "options_test_support.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel {
namespace {

using testing::read_genomic_options_from;
const std::string snp = "OPTION SNP_file geno.txt\n";

// H_method and whichG keep their defaults 0 and 1 although the file sets them, and the tolerance
// is all that is echoed. It passes through a 4-byte real, so 1e-8 is printed as
// 9.9999999392252903E-009, and the check has to compare with the widened 1e-8f.
TEST(GenomicOptions, WithoutGenotypesOnlyTolGinvIsRead) {
    const testing::stop_result r =
        read_genomic_options_from("OPTION tol_ginv 1e-8\nOPTION H_method 5\nOPTION whichG 2\n");
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "\n * tolerance (default=1d-10):   9.9999999392252903E-009\n");
    const genomic_options& o = genomic().opt;
    EXPECT_EQ(o.H_method, 0);
    EXPECT_FALSE(o.genomic_input);
    EXPECT_EQ(o.G.which, 1);
    EXPECT_EQ(o.tol_ginv, static_cast<double>(1e-8f));
}

TEST(GenomicOptions, GenotypeInputNamesFiles) {
    struct row {
        std::string options, snp_file, xref_file, format;
    };
    // The cross-reference file defaults to the genotype file name plus _XrefID, formed after the
    // PLINK ending has been added: P becomes P.bed and then P.bed_XrefID. A second name replaces
    // that default. In the last row SNP_file names nothing, which is accepted because PLINK_bfile
    // supplies the file.
    const std::vector<row> rows = {
        {"OPTION SNP_file g.txt\n", "g.txt", "g.txt_XrefID",
         " * SNP format: VELDRA standard (text)"},
        {"OPTION SNP_file g.txt ids.txt\n", "g.txt", "ids.txt", ""},
        {"OPTION PLINK_file P\n", "P.ped", "P.ped_XrefID", " * SNP format: PLINK ped (text)"},
        {"OPTION PLINK_bfile P\n", "P.bed", "P.bed_XrefID", " * SNP format: PLINK bed (binary)"},
        {"OPTION SNP_file\nOPTION PLINK_bfile P x\n", "P.bed", "x", ""},
    };
    for (const row& c : rows) {
        const testing::stop_result r = read_genomic_options_from(c.options);
        ASSERT_FALSE(r.stopped) << c.options << r.output;
        const genomic_options& o = genomic().opt;
        // File names are held in fixed-width fields padded with blanks, so they have to be trimmed
        // before they are compared.
        EXPECT_EQ(trim(o.snp_file), c.snp_file);
        EXPECT_EQ(trim(o.xref_file), c.xref_file);
        // None of the rows sets H_method; genotype input by itself moves it from 0 to 3.
        EXPECT_EQ(o.H_method, 3);
        EXPECT_NE(r.output.find("\n * SNP file: " + c.snp_file +
                                "\n * SNP Xref file: " + c.xref_file + "\n"),
                  std::string::npos)
            << r.output;
        // For a row with an empty format this check passes whatever was printed, since searching
        // for an empty string returns position 0.
        EXPECT_NE(r.output.find(c.format), std::string::npos) << r.output;
    }
}

// make, read, save, test as four letters (M R S T or -).
std::string flags(const matrix_descriptor& d) {
    // Each letter keeps its place, so a matrix that is made and saved but neither read nor tested
    // gives M-S-.
    return std::string(d.make ? "M" : "-") + (d.read ? "R" : "-") + (d.save ? "S" : "-") +
           (d.test ? "T" : "-");
}

TEST(GenomicOptions, DescriptorsAfterEachOption) {
    struct row {
        std::string options;
        // flags of G, Gi, A22, A22i, GmA22, GimA22i, M_mat, ApyGi
        std::string expected;
    };
    // The first row is the state that genotype input alone leaves, and the others show how far one
    // option reaches. ReadG turns G from M--- into -R-- and touches nothing else, while ReadGmA22
    // also clears G, Gi, A22, A22i and GimA22i. A save option can bring the make flag back after a
    // read, as in MRS- for GmA22. SaveA22 with a value changes nothing.
    const std::vector<row> rows = {
        {"", "M--- M--- M--- M--- ---- M--- ---- ----"},
        {"OPTION CreateG 0\n", "---- M--- M--- M--- ---- M--- ---- ----"},
        {"OPTION createGmA22 1\n", "M--- M--- M--- M--- M--- M--- ---- ----"},
        {"OPTION CreateG\nOPTION ReadG myG\n", "-R-- M--- M--- M--- ---- M--- ---- ----"},
        {"OPTION SaveGmA22Inverse\n", "M--- M--- M--- M--- ---- M-S- ---- ----"},
        {"OPTION SaveGmA22Inverse\nOPTION skipGimA22i\n",
         "M--- M--- M--- M--- ---- M--- ---- ----"},
        {"OPTION SaveA22 1\n", "M--- M--- M--- M--- ---- M--- ---- ----"},
        {"OPTION SaveA22\nOPTION SaveA22Inverse\nOPTION SaveG\nOPTION saveGInverse\n",
         "M-S- M-S- M-S- M-S- ---- M--- ---- ----"},
        // Read options come before the save options in the reading order, wherever they stand in
        // the file: a read clears only what the create options set.
        {"OPTION SaveGmA22Inverse\nOPTION ReadGInverse gi.bin\n",
         "---- -R-- M--- M--- ---- M-S- ---- ----"},
        {"OPTION ReadGInverse gi.bin\n", "---- -R-- M--- M--- ---- M--- ---- ----"},
        {"OPTION ReadA22Inverse\n", "M--- M--- ---- -R-- ---- M--- ---- ----"},
        {"OPTION ReadA22\n", "M--- M--- -R-- M--- ---- M--- ---- ----"},
        {"OPTION ReadGmA22\n", "---- ---- ---- ---- -R-- ---- ---- ----"},
        {"OPTION ReadGmA22\nOPTION SaveGmA22\n", "---- ---- ---- ---- MRS- ---- ---- ----"},
        {"OPTION ReadGimA22i\n", "---- ---- ---- ---- ---- -R-- ---- ----"},
        {"OPTION SaveM_mat\n", "M--- M--- M--- M--- ---- M--- --S- ----"},
        {"OPTION readM_mat m\n", "M--- M--- M--- M--- ---- M--- -R-- ----"},
        {"OPTION CheckA22Inverse\nOPTION checkGInverse\n",
         "M--- M--T M--- M--T ---- M--- ---- ----"},
        {"OPTION H_method 4\n", "M--- ---- M--- ---- ---- ---- ---- ----"},
        {"OPTION H_method 2\nOPTION ReadA22Inverse\n", "M--- M--- ---- -R-- M--- M--- ---- ----"},
        {"OPTION methodDiagH 2\n", "M--- M--- M--- M--- M--- M--- M--- ----"},
        {"OPTION GmA22_eigen\n", "M--- M--- M--- M--- M--- M--- ---- ----"},
        {"OPTION Apy 1 3 core.eq.1\n", "M--- M--- M--- M--- ---- M--- ---- M---"},
        {"OPTION snp_svd stop\n", "---- M--- ---- M--- ---- M--- ---- ----"},
    };
    for (const row& c : rows) {
        const testing::stop_result r = read_genomic_options_from(snp + c.options);
        ASSERT_FALSE(r.stopped) << c.options << r.output;
        const genomic_options& o = genomic().opt;
        std::string got;
        // This list must keep the order of the groups in the expected strings. The groups are
        // joined with one blank between them and none in front, so the whole row can be compared
        // at once.
        for (const matrix_descriptor* d :
             {&o.G, &o.Gi, &o.A22, &o.A22i, &o.GmA22, &o.GimA22i, &o.M_mat, &o.ApyGi})
            got += (got.empty() ? "" : " ") + flags(*d);
        EXPECT_EQ(got, c.expected) << c.options;
    }
}

TEST(GenomicOptions, ReadOptionsNameTheirFiles) {
    read_genomic_options_from(snp +
                              "OPTION ReadG myG\nOPTION ReadA22InverseOrig a22i.txt\n"
                              "OPTION readGimA22iOrig gim.txt\nOPTION ReadM_mat mm\n");
    const genomic_options& o = genomic().opt;
    EXPECT_EQ(trim(o.G.fname), "myG");
    EXPECT_EQ(trim(o.A22i.origfile), "a22i.txt");
    // The Orig form of the option fills origfile and leaves fname at its default, so a descriptor
    // can hold both names at the same time.
    EXPECT_EQ(trim(o.A22i.fname), "A22i");
    EXPECT_EQ(trim(o.GimA22i.origfile), "gim.txt");
    EXPECT_EQ(trim(o.M_mat.fname), "mm");
    // The field keeps its full width of 100 characters even for a short name such as myG.
    EXPECT_EQ(o.G.fname.size(), 100u);
    // With G, A22i, GimA22i and M_mat all coming from files, the reader does not ask for the
    // genotypes. The Orig forms turn the original identifiers on without a readOrigId line. The
    // weights count as the same because none was given; wGi 0.9 in the final-pass test makes this
    // flag false.
    EXPECT_FALSE(o.read_snp_data);
    EXPECT_TRUE(o.lorigID);
    EXPECT_TRUE(o.lorigid_db);
    EXPECT_TRUE(o.sameWeights);
}

TEST(GenomicOptions, ValuesAreHeldAsSpecified) {
    const testing::stop_result r = read_genomic_options_from(
        snp +
        "OPTION alpha 0.995\nOPTION exclusion_threshold 2\nOPTION windows_variance_mbp 0.5\n"
        "OPTION whichfreq 1\nOPTION whichfreqScale 2\nOPTION callrate 0.95\n"
        "OPTION seedA22iDiag 7 0\nOPTION nthreads 3\nOPTION savePLINK No-Clean\n"
        "OPTION saveDiagGimA22iRen precise\nOPTION SaveG all\n"
        "OPTION whichA22iDiag 4 500 1\nOPTION tunedG 0\nOPTION num_threads_kelpo 1024\n"
        "OPTION use_kelpo # comment words\nOPTION maxsnp 500000 # 3\nOPTION maxsnp 7\n");
    ASSERT_FALSE(r.stopped) << r.output;
    const genomic_options& o = genomic().opt;
    // The text 0.995 is read as a 4-byte real and then widened, which gives 0.99500000476837158. A
    // line with alpha also turns blending on.
    EXPECT_EQ(o.alpha, 0.99500000476837158);
    EXPECT_TRUE(o.blending);
    // The threshold is given in percent and held as a fraction, so 2 becomes 0.02. The window
    // below it is given in megabases and held in base pairs, so 0.5 becomes 500000.
    EXPECT_EQ(o.exclusion_threshold, 0.02);
    EXPECT_EQ(o.windows_variance_bp, 500000);
    EXPECT_EQ(o.whichfreq, 1);
    EXPECT_EQ(o.whichfreqScale, 2);
    EXPECT_EQ(o.callrate_limit, static_cast<double>(0.95f));
    EXPECT_EQ(o.seedA22iDiag[0], 7);
    // A second seed of 0 is replaced by a built-in one, while the first seed keeps the given 7.
    EXPECT_EQ(o.seedA22iDiag[1], 362436069);
    EXPECT_EQ(o.num_threads, 3);
    EXPECT_FALSE(o.plink_clean);
    EXPECT_EQ(o.precise_diag_output, 1);
    EXPECT_TRUE(o.save_all_G);
    // The three numbers 4 500 1 are taken in order as the method, the number of rounds and the
    // number of threads.
    EXPECT_EQ(o.whichA22iDiag, 4);
    EXPECT_EQ(o.nMCrounds, 500);
    EXPECT_EQ(o.a22i_diag_threads, 1);
    EXPECT_FALSE(o.tunedG_on);
    // Of two lines with the same keyword the first one counts, so 500000 stays and 7 is not used.
    // Text after the # sign is comment: the 3 is not a second value, and use_kelpo below acts as
    // if it stood alone.
    EXPECT_EQ(o.maxsnp, 500000);
    EXPECT_TRUE(tornixe().use_kelpo);
    EXPECT_EQ(tornixe().kelpo_threads, 1024);
}

// A value is the number its whole text says, however the option takes its numbers: a 4-byte
// real, an integer truncated from one, an integer read from the text, a list.
TEST(GenomicOptions, ValuesAreReadWhole) {
    struct row {
        std::string line;
        // A plain function pointer, so the lambdas in the rows must not capture anything. It is
        // called after the read and picks the one field that the row is about.
        double (*held)(const genomic_options&);
        double expected;
    };
    // These texts go wrong when characters or digits are lost. Without its exponent
    // 0.0000000001e10 would be 1e-10 and not 1. The sample number 16777217 is 2 to the 24th plus
    // 1, which a 4-byte real would turn into 16777216. Leading zeros, 13 of them for maxsnp, must
    // not push the real digits out.
    const std::vector<row> rows = {
        {"OPTION alpha 0.0000000001e10\n", [](const genomic_options& o) { return o.alpha; }, 1.0},
        {"OPTION maxsnp 0000000000000500001\n",
         [](const genomic_options& o) { return double(o.maxsnp); }, 500001},
        {"OPTION excludeSample 16777217 3\n",
         [](const genomic_options& o) { return double(o.excludeSample_list(1)); }, 16777217},
        {"OPTION whichG 00000000002\n", [](const genomic_options& o) { return double(o.G.which); },
         2},
        {"OPTION seedA22iDiag -5 3\n",
         [](const genomic_options& o) { return double(o.seedA22iDiag[0]); }, -5},
    };
    for (const row& c : rows) {
        const testing::stop_result r = read_genomic_options_from(snp + c.line);
        ASSERT_FALSE(r.stopped) << c.line << r.output;
        EXPECT_EQ(c.held(genomic().opt), c.expected) << c.line;
    }
}

// The four weights and the thread counts take their value as a list-directed read of one value
// does: the first item of the text, which ends at a comma, a semicolon or a slash, a repeat
// count giving its value once. A text that gives no value, or whose first item is no number of
// the kind, stops the run.
TEST(GenomicOptions, WeightsAndThreadCountsReadAsOneListDirectedValue) {
    using held = double (*)(const genomic_options&);
    // Each accessor stands for the field that a keyword fills. Different keywords can share one
    // field: lambda and wGimA22i set the same weight, and nthreads and num_threads_drumel set the
    // same thread count.
    const held wGi = [](const genomic_options& o) { return o.wGi; };
    const held wA22i = [](const genomic_options& o) { return o.wA22i; };
    const held wGimA22i = [](const genomic_options& o) { return o.wGimA22i; };
    const held threads = [](const genomic_options& o) { return double(o.num_threads); };
    const held threads_iod = [](const genomic_options& o) { return double(o.num_threads_iod); };
    // In 2*0.5 the 2 is a repeat count and not a factor, so the weight is 0.5; likewise 2*2 gives
    // 2 threads. A d exponent works like an e, so -1d-1 is -0.1.
    const struct {
        const char* line;
        held value;
        double expected;
    } rows[] = {
        {"wGi 0.5,", wGi, 0.5},
        {"wA22i 0.5/", wA22i, 0.5},
        {"lambda 2*0.5", wGimA22i, 0.5},
        {"wGimA22i 0.5;", wGimA22i, 0.5},
        {"wA22i -1d-1", wA22i, -0.1},
        {"nthreads 2,", threads, 2},
        {"num_threads_drumel 2/", threads, 2},
        {"nthreadsiod 2*2", threads_iod, 2},
    };
    for (const auto& c : rows) {
        const std::string line = "OPTION " + std::string(c.line) + "\n";
        const testing::stop_result r = read_genomic_options_from(snp + line);
        ASSERT_FALSE(r.stopped) << line << r.output;
        // The exact comparison holds for -0.1 only if the weight never passed through a 4-byte
        // real, unlike alpha in the tests above.
        EXPECT_EQ(c.value(genomic().opt), c.expected) << line;
    }
    // A trailing comma is accepted above, but a comma with more text behind it is refused, so a
    // decimal comma as in 1,5 cannot pass as 1. The other texts give no value (a lone slash or
    // comma, or 2*), have a repeat count of 0, mix letters with digits, or are no 32-bit integer:
    // 2.5 has a fraction and 12345678901 is above 2147483647.
    for (const char* line :
         {"wGi /", "lambda ,", "wA22i 2*", "wGimA22i abc", "wGi 0.5x", "wA22i 0*0.5", "nthreads /",
          "nthreads 2.5", "nthreadsiod 12345678901", "num_threads_drumel two", "wGi 1,5",
          "num_threads_iod 4,5", "wA22i -1,-5"}) {
        const std::string_view l(line);
        const std::string key(l.substr(0, l.find(' ')));
        // Everything after the first blank is the value text, and the message must repeat it
        // whole: "wGi 0.5x" has to give the key wGi and the text 0.5x, not just the part that
        // could be read.
        const std::string text(l.substr(l.find(' ') + 1));
        const testing::stop_result r = read_genomic_options_from(snp + "OPTION " + line + "\n");
        EXPECT_TRUE(r.stopped) << line;
        EXPECT_NE(r.output.find(" input conversion error in OPTION " + key + ": " + text + "\n"),
                  std::string::npos)
            << line << r.output;
    }
}

// A switch given a word it does not take warns and goes on as with the switch alone; a create
// option takes 1 or 0 only and ignores its line otherwise.
TEST(GenomicOptions, SwitchesWarnOfWordsTheyDoNotTake) {
    struct row {
        std::string line;
        bool (*held)(const genomic_options&);
        bool expected;
        std::string then;
    };
    // The unknown word is dropped and the switch acts as if it stood alone, so even "monomorphic
    // off" turns monomorphic on. The create option is different: its line has no effect, and
    // GmA22.make keeps its default of false.
    const std::vector<row> rows = {
        {"OPTION no_quality_control yes",
         [](const genomic_options& o) { return o.no_quality_control; }, true,
         "read as OPTION no_quality_control alone"},
        {"OPTION monomorphic off", [](const genomic_options& o) { return o.monomorphic; }, true,
         "read as OPTION monomorphic alone"},
        {"OPTION outcallrate abc", [](const genomic_options& o) { return o.outcallrate; }, true,
         "read as OPTION outcallrate alone"},
        {"OPTION createGmA22 abc", [](const genomic_options& o) { return o.GmA22.make; }, false,
         "the line is ignored"},
    };
    for (const row& c : rows) {
        const testing::stop_result r = read_genomic_options_from(snp + c.line + "\n");
        ASSERT_FALSE(r.stopped) << c.line << r.output;
        EXPECT_EQ(c.held(genomic().opt), c.expected) << c.line;
        // The prefix "OPTION " is 7 characters long, and the last blank separates key and word, so
        // the value in these rows must be a single word. For "OPTION monomorphic off" the last
        // blank is at 18, which leaves 18 - 7 = 11 characters for the key.
        const std::string key = c.line.substr(7, c.line.rfind(' ') - 7);
        const std::string word = c.line.substr(c.line.rfind(' ') + 1);
        EXPECT_NE(r.output.find(" Warning: OPTION " + key + " takes 1 or 0, not \"" + word +
                                "\", in parameter file "),
                  std::string::npos)
            << c.line << r.output;
        // The line number is written right-aligned in 12 columns, so the run of blanks is part of
        // the expected text.
        EXPECT_NE(r.output.find(", line           3 : " + c.then + "\n"), std::string::npos)
            << c.line << r.output;
    }
    // The words a switch takes say nothing.
    const testing::stop_result r =
        read_genomic_options_from(snp + "OPTION no_quality_control 0\nOPTION CreateG 1\n");
    // The search covers the whole output, so a warning about either of the two lines would fail
    // the test.
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
}

// A value that the reader takes otherwise than it reads, or a value missing, is said: a warning
// naming the option, what it takes, the word or its absence, the line and what the run does; the
// value held is the one the run uses. The values these options take say nothing.
TEST(GenomicOptions, ValuesTakenOtherwiseOrMissingAreSaid) {
    struct row {
        std::string line;
        std::string warning;  // after " Warning: OPTION " up to the parameter file; "" for none
        std::string then;
        double (*held)(const genomic_options&);
        double expected;
    };
    // A result of -1 means that the option is off, which separates an ignored line from a number
    // that was held. For threshold_duplicate_samples below, -1 is instead the value itself.
    const auto count = [](const genomic_options& o) {
        return o.exclusion_threshold_nb ? double(o.exclusion_count) : -1.0;
    };
    const auto exclude = [](const genomic_options& o) {
        return o.excludeCHR ? double(o.excludeCHR_list(1)) : -1.0;
    };
    const auto wld = [](const genomic_options& o) { return o.wld; };
    const auto duplicates = [](const genomic_options& o) { return o.threshold_duplicate_samples; };
    // A fraction is cut off and not rounded, so 9.99 is read as 9, while 2.0 is whole and brings
    // no warning. The count 16777217 must come through unchanged, which a 4-byte real could not
    // do. The threshold of -1 is warned about but still used as given. Without a number wld keeps
    // its default of 0.6. Expected values such as 0.95f are cast because the option holds a
    // widened 4-byte real.
    const std::vector<row> rows = {
        {"exclusion_threshold_nb 1.5", "exclusion_threshold_nb takes a whole count, not \"1.5\"",
         "read as 1", count, 1},
        {"exclusion_threshold_nb 9.99", "exclusion_threshold_nb takes a whole count, not \"9.99\"",
         "read as 9", count, 9},
        {"exclusion_threshold_nb 2", "", "", count, 2},
        {"exclusion_threshold_nb 2.0", "", "", count, 2},
        {"exclusion_threshold_nb 16777217", "", "", count, 16777217},
        {"excludeCHR", "excludeCHR takes chromosome numbers, none given", "the line is ignored",
         exclude, -1},
        {"excludeCHR 3", "", "", exclude, 3},
        {"wld", "wld takes a number, none given", "the line is ignored", wld, 0.6},
        {"wld 0.5", "", "", wld, static_cast<double>(0.5f)},
        {"threshold_duplicate_samples -1",
         "threshold_duplicate_samples takes a correlation from 0 to 1, not \"-1\"",
         "read as given: every pair of genotyped animals whose correlation is above it is listed "
         "as a possible duplicate",
         duplicates, -1},
        {"threshold_duplicate_samples 0.95", "", "", duplicates, static_cast<double>(0.95f)},
    };
    for (const row& c : rows) {
        const testing::stop_result r = read_genomic_options_from(snp + "OPTION " + c.line + "\n");
        ASSERT_FALSE(r.stopped) << c.line << r.output;
        EXPECT_EQ(c.held(genomic().opt), c.expected) << c.line;
        // An empty warning text means that the output may hold no warning at all, so the search
        // for the expected line is skipped.
        if (c.warning.empty()) {
            EXPECT_EQ(r.output.find("Warning"), std::string::npos) << c.line << r.output;
            continue;
        }
        const std::size_t at =
            r.output.find(" Warning: OPTION " + c.warning + ", in parameter file ");
        // This has to be a fatal check: with no match, the substr call below would throw
        // out_of_range and end the test without showing the row.
        ASSERT_NE(at, std::string::npos) << c.line << r.output;
        // Cuts out just the warning line without its newline, so that ends_with compares the very
        // end of the line and nothing may follow the stated consequence.
        const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
        EXPECT_TRUE(line.ends_with(", line           3 : " + c.then)) << c.line << r.output;
    }
}

// An option that acts only when it stands without a value does nothing when given one, and the
// run says so: the echo is that of the file without the line, plus the warning naming the line.
TEST(GenomicOptions, OptionsThatStandAloneNameTheValueTheyIgnore) {
    // The spelling matters, because the warning must repeat the key as it stands in the parameter
    // file. SaveFinalZ and savefinalZ are therefore separate entries.
    const char* keys[] = {
        "SaveFinalZ",
        "savefinalZ",
        "SaveA22",
        "saveA22Inverse",
        "SaveGInverse",
        "SaveGmA22Inverse",
        "skipGimA22i",
        "SaveGmA22",
        "saveDiagG",
        "saveDiagGRen",
        "saveHinv",
        "saveHinvOrig",
        "saveDiagH",
        "saveDiagHOrig",
        "SaveM_mat",
        "saveGimA22iOrig",
        "saveGimA22iRen",
        "saveDiagApyG",
        "saveDiagApyGRen",
        "saveDiagApyGiRen",
        "saveDiagA22iRen",
        "saveAinv",
        "saveAinvOrig",
        "saveGOrig",
        "saveRawGOrig",
        "saveA22Orig",
        "saveGInverseOrig",
        "saveA22InverseOrig",
        "saveDiagGOrig",
        "saveDiagA22Orig",
        "readOrigId",
        "SaveGmA22stat",
        "RegGonA",
        "saveCleanSNPs",
        "h2_gene_content",
        "SaveApyGInverse",
        "saveApyG",
        "new_blending",
        "tuning_coef_apy",
        "pev_core",
        "savePmatrix",
        "fastread",
        "transpose_markers",
        "saveAscii",
        "new_format",
        "old_format",
        "full_binary",
        "no_full_binary",
        "save_stream",
        "no_save_stream",
        "CheckA22Inverse",
        "checkGInverse",
        "force_extract_pedigree",
    };
    // The output for the genotype line alone is the yardstick for all the lines below, so it is
    // read once before the loops.
    const std::string plain = read_genomic_options_from(snp).output;
    for (const char* key : keys) {
        // The second value has two words, so the warning must quote the rest of the line, 0 x, and
        // not just its first word.
        for (const char* value : {"1", "0 x"}) {
            const std::string line = std::string("OPTION ") + key + " " + value + "\n";
            const testing::stop_result r = read_genomic_options_from(snp + line);
            ASSERT_FALSE(r.stopped) << line << r.output;
            const std::string warning = std::string(" Warning: OPTION ") + key +
                                        " takes no value, not \"" + value +
                                        "\", in parameter file ";
            const std::size_t at = r.output.find(warning);
            ASSERT_NE(at, std::string::npos) << line << r.output;
            const std::size_t end = r.output.find('\n', at);
            EXPECT_TRUE(r.output.substr(at, end - at)
                            .ends_with("m.par, line           3 : the line is ignored"))
                << line << r.output;
            // With the warning and its newline cut out, the rest must equal the plain output
            // exactly. An ignored option that still printed its usual echo would fail here, even
            // if its warning were right.
            EXPECT_EQ(r.output.substr(0, at) + r.output.substr(end + 1), plain) << line;
        }
    }
    // What the warned lines leave: GimA22i still saved, no original identifiers, A22 not saved.
    const std::string base = "OPTION SaveGmA22Inverse\n";
    read_genomic_options_from(snp + base + "OPTION skipGimA22i 1\nOPTION readOrigId 1\n" +
                              "OPTION SaveA22 1\n");
    // SaveGmA22Inverse has set this flag, and a skipGimA22i line with a value must not take it
    // back. The same three options without values give the opposite results below.
    EXPECT_TRUE(genomic().opt.GimA22i.save);
    EXPECT_FALSE(genomic().opt.lorigID);
    EXPECT_FALSE(genomic().opt.A22.save);
    // Alone, they act without a warning.
    const testing::stop_result r = read_genomic_options_from(
        snp + base + "OPTION skipGimA22i\nOPTION readOrigId\nOPTION SaveA22\n");
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
    EXPECT_FALSE(genomic().opt.GimA22i.save);
    EXPECT_TRUE(genomic().opt.lorigID);
    EXPECT_TRUE(genomic().opt.A22.save);
}

// An echo that says the opposite of what the run does keeps its text, and the line after it
// says what holds: a value on an option that takes none (it acts as alone), a matrix made by
// default, an option that changes nothing here, a file asked for that is not written, an option
// given nothing, and the stop of H_method 7, which names an option the user did not write.
TEST(GenomicOptions, MisleadingEchoesAreFollowedByWhatHolds) {
    // This piece starts with the quotation mark that closes the ignored value and stops before the
    // option name, so a row puts its value in front and its key with the word alone behind.
    const std::string ignored = "\", in parameter file m.par, line           3 : read as OPTION ";
    // Used in the notes on saveRedped and on the components of A22-inverse and in the message for
    // H_method 7. It begins with a blank because it is always joined on in the middle of a
    // sentence.
    const std::string no_direct_inverse =
        " the mode without direct inversion of A22 (OPTION noA22directinv), which this program "
        "does not run";
    // A row passes when its lines stand directly below each other in the output. A null held skips
    // the check of the state, as in the row for H_method 7, whose run stops; stops is false unless
    // a row says otherwise.
    struct row {
        std::string options;
        std::vector<std::string> lines;  // consecutive lines of the output
        bool (*held)(const genomic_options&);
        bool stops = false;
    };
    const std::vector<row> rows = {
        {"QMSim 0",
         {" * Read Input from QMSim codes '0' '2' '5' , '3' | '4'  -> '1' ",
          " Warning: OPTION QMSim takes no value, not \"0" + ignored + "QMSim alone"},
         [](const genomic_options& o) { return o.QMSim; }},
        {"saveRedped 1",
         {" * save the reduced pedigree on whichA22==3 or 4",
          " Warning: OPTION saveRedped takes no value, not \"1" + ignored + "saveRedped alone",
          "   NOTE: OPTION saveRedped saves nothing in this program: the reduced pedigree is "
          "saved only in" +
              no_direct_inverse +
              "; no \"redped.ped\" is written, and a file of that name is an earlier run's"},
         [](const genomic_options& o) { return o.saveRedped; }},
        {"check_diagonal_GimA22i foo",
         {" * Remove individuals with diagonal of G Inverse < A22 Inverser (default .false.): ",
          " Warning: OPTION check_diagonal_GimA22i takes no value, not \"foo" + ignored +
              "check_diagonal_GimA22i alone",
          "   NOTE: OPTION check_diagonal_GimA22i removes no animal: whenever GimA22i is made, "
          "the animals whose diagonal of G-inverse is below that of A22-inverse are counted and "
          "listed in \"Check_Diagonal_GimA22i\", with the option or without it, and stay in "
          "the evaluation"},
         [](const genomic_options& o) { return o.check_diagonal_GimA22i; }},
        {"GmA22_eigen 0 1",
         {" * Calculate eigenvalues for the GmA22 matrix (default .false): ",
          " Warning: OPTION GmA22_eigen takes no value, not \"0 1" + ignored + "GmA22_eigen alone"},
         [](const genomic_options& o) { return o.GmA22_eigen && o.GmA22.make; }},
        {"CreateA22",
         {" * CreateA22 (default=.false.)",
          "   NOTE: A22 is made by default (not as \"default=.false.\" says): OPTION CreateA22 "
          "changes nothing"},
         [](const genomic_options& o) { return o.A22.make; }},
        {"createA22Inverse 0",
         {" * NOT CreateA22Inverse (default=.false.)",
          "   NOTE: A22-inverse is made by default (not as \"default=.false.\" says): OPTION "
          "createA22Inverse 0 turns that off"},
         [](const genomic_options& o) { return !o.A22i.make; }},
        {"H_method",
         {" Warning: OPTION H_method takes a method from 1 to 7, none given, in parameter file "
          "m.par, line           3 : the line is ignored"},
         [](const genomic_options& o) { return o.H_method == 3; }},
        {"extra_info_pca",
         {" Warning: OPTION extra_info_pca takes a file and a column, none given, in parameter "
          "file m.par, line           3 : the line is ignored"},
         [](const genomic_options& o) { return !o.extra_info_pca; }},
        {"out_snp_exclusion_error_rate\nOPTION no_quality_control",
         {"   NOTE: OPTION out_snp_exclusion_error_rate: no \"SNP_Mendelian_error_rate\" is "
          "written: the parentage check is off (OPTION no_quality_control); a file of that name "
          "is an earlier run's"},
         [](const genomic_options& o) { return o.out_snp_exclusion_error_rate; }},
        {"out_snp_exclusion_error_rate\nOPTION verify_parentage 0",
         {"   NOTE: OPTION out_snp_exclusion_error_rate: no \"SNP_Mendelian_error_rate\" is "
          "written: the parentage check is off (OPTION verify_parentage 0); a file of that name "
          "is an earlier run's"},
         [](const genomic_options& o) { return o.verify_parentage == 0; }},
        {"saveA22InverseComponents c.bin",
         {" * Save components of A22-inverse (default=.false.)",
          " * A22-Inverse components file (default \"A22icomponents\"): c.bin",
          "   NOTE: OPTION saveA22InverseComponents changes nothing in this program: the "
          "components of A22-inverse belong to" +
              no_direct_inverse +
              "; no \"c.bin\" is written, and a file of that name is an "
              "earlier run's"},
         [](const genomic_options& o) { return o.SaveA22InverseComponents; }},
        {"ReadA22InverseComponents",
         {" * Read components of A22-inverse (default=.false.)",
          "   NOTE: OPTION ReadA22InverseComponents changes nothing in this program: the "
          "components of A22-inverse belong to" +
              no_direct_inverse + "; \"A22icomponents\" is not read"},
         [](const genomic_options& o) { return o.ReadA22InverseComponents; }},
        {"H_method 7",
         {" * H Genomic Relationship method (WhichH=3):            7",
          " OPTION H_method 7 is" + no_direct_inverse + ": use H_method 3 (the default)",
          " The option noA22directinv needs an argument (1 or grater)."},
         nullptr,
         true},
    };
    for (const row& c : rows) {
        const testing::stop_result r =
            read_genomic_options_from(snp + "OPTION " + c.options + "\n");
        EXPECT_EQ(r.stopped, c.stops) << c.options << r.output;
        // The parameter file's folder is the test's own.
        const std::string out = std::regex_replace(
            r.output, std::regex("in parameter file [^ ]*/m\\.par"), "in parameter file m.par");
        std::string block;
        for (const std::string& l : c.lines) block += l + "\n";
        // The newline in front ties the block to the start of an output line. Since the lines are
        // joined, a note that is separated from its echo by other output makes the search fail.
        EXPECT_NE(out.find("\n" + block), std::string::npos) << c.options << "---\n" << out;
        if (c.held) {
            EXPECT_TRUE(c.held(genomic().opt)) << c.options;
        }
    }
    // Where the echo is right, nothing follows it: alone, a flag has no warning, and GmA22 is not
    // made by default.
    for (const char* line : {"QMSim", "CreateGmA22", "saveCleanSNPs"}) {
        const testing::stop_result r = read_genomic_options_from(snp + "OPTION " + line + "\n");
        EXPECT_EQ(r.output.find("Warning"), std::string::npos) << line << r.output;
        EXPECT_EQ(r.output.find("NOTE"), std::string::npos) << line << r.output;
    }
}

// A thread count below 1 counts as 1 (parameter files that carry "OPTION nthreads 0" run), and
// the echo says so; 1024 is the most.
TEST(GenomicOptions, ThreadCountsBelowOneCountAsOne) {
    // Picks the field that a thread keyword fills: the KELPO count is held in the tornixe state, a
    // keyword with iod in it has its own count, and the others share num_threads. The return type
    // is deduced, so the three fields must have the same type.
    const auto stored = [](std::string_view key) {
        if (key == "num_threads_kelpo") return tornixe().kelpo_threads;
        if (key.find("iod") != std::string_view::npos) return genomic().opt.num_threads_iod;
        return genomic().opt.num_threads;
    };
    // The part in brackets appears only when the given count was raised to 1, so 1024 and 3 are
    // echoed as they are. The echoes for nthreadsiod and num_threads_iod differ in one letter,
    // Matvec and MatVec, and the comparison is exact.
    const struct {
        const char* key;
        const char* value;
        int32_t count;
        const char* echo;
    } cases[] = {
        {"nthreads", "0", 1,
         " * Set number of threads for drumel calculations: 1 (0 given: below 1 counts as 1)\n"},
        {"nthreads", "-3", 1,
         " * Set number of threads for drumel calculations: 1 (-3 given: below 1 counts as 1)\n"},
        {"nthreads", "1024", 1024, " * Set number of threads for drumel calculations: 1024\n"},
        {"num_threads_drumel", "0", 1,
         " * Set number of threads for drumel calculations: 1 (0 given: below 1 counts as 1)\n"},
        {"nthreadsiod", "-1", 1,
         " * Set number of threads for Matvec operations in IOD programs: 1 (-1 given: below 1 "
         "counts as 1)\n"},
        {"num_threads_iod", "0", 1,
         " * Set number of threads for MatVec operations in IOD programs: 1 (0 given: below 1 "
         "counts as 1)\n"},
        {"num_threads_kelpo", "0", 1,
         " * number of threads for KELPO: 1 (0 given: below 1 counts as 1)\n"},
        {"num_threads_kelpo", "3", 3, " * number of threads for KELPO: 3\n"},
    };
    for (const auto& c : cases) {
        const std::string line = "OPTION " + std::string(c.key) + " " + c.value + "\n";
        const testing::stop_result r = read_genomic_options_from(snp + line);
        EXPECT_FALSE(r.stopped) << line << r.output;
        EXPECT_EQ(stored(c.key), c.count) << line;
        EXPECT_NE(r.output.find(c.echo), std::string::npos) << line << r.output;
    }
}

// The pair 1.0 and 0.0 leaves alpha at 1.0 and blending off, while 0.9 and 0.1 turns it on. In the
// second file the separate beta line still turns blending on after a pair that did not.
TEST(GenomicOptions, AlphaBetaOfOneAndZeroLeavesBlendingAsItWas) {
    read_genomic_options_from(snp + "OPTION AlphaBeta 1.0 0.0\n");
    EXPECT_FALSE(genomic().opt.blending);
    EXPECT_EQ(genomic().opt.alpha, 1.0);
    read_genomic_options_from(snp + "OPTION AlphaBeta 1.0 0.0\nOPTION beta 0.1\n");
    EXPECT_TRUE(genomic().opt.blending);
    read_genomic_options_from(snp + "OPTION AlphaBeta 0.9 0.1\n");
    EXPECT_TRUE(genomic().opt.blending);
}

TEST(GenomicOptions, FinalPassDerivesSettings) {
    read_genomic_options_from(snp +
                              "OPTION whichG 5\nOPTION whichScale 2\nOPTION no_quality_control\n"
                              "OPTION no_tunedG_first\nOPTION wGi 0.9\nOPTION saveGOrig\n");
    // The final pass may replace what the file asked for, so the order of the option lines does
    // not settle these values: whichScale was given as 2 and ends as 4.
    const genomic_options& o = genomic().opt;
    EXPECT_EQ(o.whichfreq, 1);
    EXPECT_EQ(o.whichfreqScale, 1);
    EXPECT_EQ(o.whichScale, 4);
    // The line no_quality_control is enough for all of these: the checks on monomorphic markers
    // and on both call rates go off, the parentage check becomes 0 and the limit on allele
    // frequency drops to 0.
    EXPECT_FALSE(o.monomorphic || o.callrate || o.callrateAnim);
    EXPECT_EQ(o.verify_parentage, 0);
    EXPECT_EQ(o.minfreq, 0.0);
    EXPECT_TRUE(o.tunedG_first);  // tunedG_snp_effects is on by default
    // The weight of 0.9 on the inverse of G makes the weights differ. In the same way saveGOrig is
    // enough to turn the original identifiers on.
    EXPECT_FALSE(o.sameWeights);
    EXPECT_TRUE(o.lorigID);
    EXPECT_TRUE(o.a22_available);
}

TEST(GenomicOptions, ApyOptionFillsTheRecord) {
    read_genomic_options_from(snp +
                              "OPTION Apy 1 4 young.ge.20\nOPTION Apy_blksize 100\n"
                              "OPTION apy_microTau 1 2 3\nOPTION apy_diag_gpp\n"
                              "OPTION Apy_negative_diag 1 0.25\n");
    // The condition young.ge.20 is stored in three parts, the subject cut down to "y " with a
    // blank, the operator ge and the number 20. The 4 in front of it is the position.
    const apy_record& a = genomic().data.apy;
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.position, 4);
    EXPECT_EQ(a.subject, "y ");
    EXPECT_EQ(a.op, "ge");
    EXPECT_EQ(a.number, 20);
    EXPECT_EQ(a.blksize, 100);
    // The three numbers of apy_microTau belong to Gpp, Gpy and Gyy in that order, so the last one,
    // 3, must arrive here.
    EXPECT_EQ(a.wtau_Gyy, 3.0);
    EXPECT_TRUE(a.diag_only);
    EXPECT_EQ(a.negative_diag_value, 0.25);
    // Type 1 sets apy_full. Type 2, in the test of the program names, sets apy_block.
    EXPECT_TRUE(genomic().opt.apy_full);
}

TEST(GenomicOptions, ResetOfTheSetUpKeepsTheOptions) {
    read_genomic_options_from(snp + "OPTION whichA22 4\nOPTION msg 2\n");
    genomic().data.n_genotyped = 5;
    genomic().data.genId = Vec<int32_t>(5, 1);
    // The state has two parts, and this call must empty the set-up data without touching the
    // options, so a program can set up again and still run with the parameter file it has read.
    reset_genomic_setup_data();
    EXPECT_EQ(genomic().data.n_genotyped, 0);
    EXPECT_TRUE(genomic().data.genId.empty());
    EXPECT_EQ(genomic().opt.A22.which, 4);
    EXPECT_EQ(genomic().opt.msg, 2);
}

// Each stop: exit status 1 and its message.
TEST(GenomicOptions, StopsWithTheirMessages) {
    struct row {
        std::string options, message;
    };
    // A message is searched for anywhere in the output, so a row may give only the part that tells
    // it from the others. Some stops depend on the defaults: switching off both inverses stops
    // because GimA22i is still to be made. The tolerance 1e39 counts as not finite because it is
    // above the largest 4-byte real, about 3.4e38.
    const std::vector<row> rows = {
        {"OPTION PLINK_file p\n",
         " Exclusively specify either SNP_file, PLINK_file, or PLINK_bfile.\n"},
        {"OPTION CreateG\nOPTION createG 1\n", " Both options were set CreateG and createG\n"},
        {"OPTION CreateG 0\nOPTION CreateGmA22\n",
         " Wrong option Create GmA22 either createG or readG\n"},
        {"OPTION CreateA22 0\nOPTION CreateGmA22 1\n",
         " Wrong option Create GmA22 either createA22 or readA22\n"},
        {"OPTION CreateGInverse 0\nOPTION CreateGimA22i\n",
         " Wrong option Create GimA22i either createGi or readGi\n"},
        {"OPTION createA22Inverse 0\nOPTION CreateGimA22i\n",
         " Wrong option Create GimA22i either createA22i or readA22i\n"},
        {"OPTION whichG two\n", " input conversion error in OPTION whichG: two\n"},
        // A minor allele frequency lies in 0 to 0.5; a line is at least one character long.
        {"OPTION minfreq -0.1\n",
         "\n OPTION minfreq takes a minor allele frequency from 0 to 0.5, not -0.1\n"},
        {"OPTION minfreq 0.51\n",
         "\n OPTION minfreq takes a minor allele frequency from 0 to 0.5, not 0.51\n"},
        {"OPTION maxsnp -5\n",
         "\n OPTION maxsnp takes the length of the longest genotype line, 1 or more characters, "
         "not -5\n"},
        {"OPTION maxsnp 0\n", "characters, not 0\n"},
        {"OPTION whichfreq 4\n", " wrong input, two parameter are needed\n"},
        {"OPTION whichfreqScale 4 0\n", " wrong input, two parameter are needed\n"},
        {"OPTION snp_svd\n", " stop = stop after the svd computation; file or memory = use"},
        {"OPTION AlphaBeta 1\n", " OPTION AlphaBeta: Two paremeters are need\n"},
        {"OPTION TauOmega 1 2 3\n", " OPTION TauOmega: Two paremeters are need\n"},
        {"OPTION GammaDelta 1\n", " OPTION GammaDelta: Two paremeters are need\n"},
        {"OPTION whichA22iDiag 6\n", "\n ERROR: illegal number for whichA22iDiag\n"},
        {"OPTION whichA22iDiag 3\n",
         " ERROR: This option \"whichA22iDiag 3\" is removed. Please use 4 instead of 3.\n"},
        {"OPTION whichA22iDiag 5 many\n",
         " ERROR: The 2nd argument must be an integer (the number of iteration).\n"},
        {"OPTION whichA22iDiag 5 100 x\n",
         " ERROR: The 3rd argument must be an integer (the number of RHS).\n"},
        {"OPTION SNP_moving_average\n", "\n Error SNP_moving_average needs 1 parameter!!\n"},
        {"OPTION windows_variance\n", "\n Error windows_variance needs 1 parameter!!\n"},
        {"OPTION extra_info_pca f.txt 0\n", "the column must be from 1 to 20, not           0\n"},
        {"OPTION extra_info_pca f.txt 21\n", "the column must be from 1 to 20, not          21\n"},
        {"OPTION A22star\n", " This option should be combined with \"OPTION noA22directinv\".\n"},
        {"OPTION Apy 1 3\n", " ERROR: OPTION Apy has 3 arguments: type, pos, and \"condition\".\n"},
        {"OPTION apy 1 0 core.eq.1\n", " ERROR: Invalid apy position           0\n"},
        {"OPTION Apy 1 3 old.eq.1\n", "\nERROR: invalid condition specified\n"},
        {"OPTION Apy 1 3 core.eq.x\n", "example 3: proven.ne.0"},
        {"OPTION Apy 1 3 core.eq.1\nOPTION Apy_blksize 0\n",
         " OPTION Apy_blksize: the block size must be 1 or more, not           0\n"},
        {"OPTION Apy_negative_diag 2\n", " unknown apy_negative_diag method\n"},
        {"OPTION Apy_negative_diag 1 -0.5\n",
         " OPTION Apy_negative_diag: the replacement must not be negative: -0.5"},
        {"OPTION ReadApyGInverse blocks\n",
         "\n ERROR: Trying to read Apy G-inverse blocks from a file blocks\n"
         "        but the fundamental option \"OPTION apy 2 ...\" is missing.\n"
         "        It is still needed to read the block ApyGInverse.\n"},
        {"OPTION snpapy\n",
         "\n ERROR: OPTION snpapy requires the fundamental option \"OPTION apy 2 ...\"\n"},
        {"OPTION Apy 1 3 core.eq.1\nOPTION snpapy save read\n",
         "\n ERROR: too many arguments for OPTION snpapy\n"},
        {"OPTION apy_microtau 1 2\n",
         " OPTION apy_microTau: Three paremeters are need (Tau for Gpp,Gpy,Gyy)\n"},
        {"OPTION fastread\n", "\n This system does not support \"fastread\".\n"},
        // Thread counts: one ceiling on every machine (below 1 counts as 1, see below).
        {"OPTION nthreads 100000\n",
         " OPTION nthreads: the number of threads must be at most 1024, not 100000\n"},
        {"OPTION nthreadsiod 1025\n", " OPTION nthreadsiod: the number of threads must be at most"},
        {"OPTION num_threads_drumel 2000\n", "OPTION num_threads_drumel: the number of threads"},
        {"OPTION num_threads_iod 1025\n", " OPTION num_threads_iod: the number of threads"},
        {"OPTION num_threads_kelpo 20000\n", "must be at most 1024, not 20000\n"},
        {"OPTION whichA22iDiag 4 500 5000\n", " OPTION whichA22iDiag: the number of threads"},
        // Real values that are not finite numbers.
        {"OPTION alpha nan\n", " not a finite number in OPTION alpha: nan\n"},
        {"OPTION wGi Inf\n", " not a finite number in OPTION wGi: Inf\n"},
        {"OPTION tol_ginv 1e39\n", " not a finite number in OPTION tol_ginv: 1e39\n"},
        {"OPTION AlphaBeta 0.9 -inf\n", " not a finite number in OPTION AlphaBeta: -inf\n"},
        {"OPTION callrate NaN\n", " not a finite number in OPTION callrate: NaN\n"},
        // H_method values outside the methods.
        {"OPTION H_method 99\n",
         " OPTION H_method takes 1 to 7 (3 and 5 add the genomic block to the equations), not "
         "99\n"},
        {"OPTION H_method -3\n", "(3 and 5 add the genomic block to the equations), not -3\n"},
        {"OPTION H_method 0\n", "(3 and 5 add the genomic block to the equations), not 0\n"},
        // Final pass.
        {"OPTION methodDiagH 2\nOPTION GmA22_eigen\n",
         " Eigen GmA22 and CreateM diagH not available\n"},
        {"OPTION whichG 5\nOPTION whichEDM 3\n",
         " OPTION whichEDM: the EDM type must be 1 or 2 with whichG 5, not           3\n"},
        {"OPTION Apy 1 3 core.eq.1\nOPTION SaveApyGInverse\n",
         " ERROR: readApyGInverse/saveApyGInverse should be combined with \"apy 2\" option.\n"},
        {"OPTION Apy 1 3 core.eq.1\nOPTION ReadApyGInverse\n",
         " ERROR: readApyGInverse/saveApyGInverse should be combined with \"apy 2\" option.\n"},
        {"OPTION Apy 1 3 core.eq.1\nOPTION ReadGInverse\n",
         " ERROR: Remove \"OPTION apy\" when you read G-inverse with \"OPTION readGInverse\".\n"},
        {"OPTION Apy 2 3 default\n",
         " ERROR: \"OPTION apy 2\" must be combined with \"OPTION noA22directinv\".\n"},
        {"OPTION Apy 9 3 default\n", " ERROR: invalid APY type\n"},
        {"OPTION Apy 2 3 default\nOPTION noA22directinv\n",
         " ERROR: \"OPTION apy 2\" must be combined with \"OPTION no_quality_control\",\n"
         "       i.e. snp data should be cleaned prior to this analysis.\n"},
        {"OPTION NoA22directinv 1\n",
         " ERROR: The \"noA22directinv\" option is not supported in this program.\n"
         "       Please remove the option from the parameter file.\n"},
        {"OPTION noA22directinv\nOPTION TauOmega 1 -1\n",
         " ERROR: Omega should be 0 or positive value in noA22directinv\n"},
        {"OPTION restart_after_quality_control\n",
         " OPTION restart_after_quality_control must be with saveCleanSNPs. Stop.\n"},
        {"OPTION QMSim\nOPTION missingAIPL\n",
         "\n QMSim and missingAIPL can not be used at the same time \n"},
        {"OPTION LD_by_chr\n", "\n LD calculation by CHR/Pos buy no Map information is provided\n"},
        {"OPTION chrinfo map.txt\n",
         " ** Extra columns are possible                          **\n"
         " *********************************************************\n"},
        {"OPTION CreateGInverse 0\nOPTION CreateA22Inverse 0\n",
         " GimA22i create but not Gi or A22i are created\n"},
        {"OPTION whichfreqScale 1\nOPTION whichScale 3\n", "(whichfreqScale 1) with the scale"},
        {"OPTION snp_effect_dgv\nOPTION snp_effect_gebv\n",
         " OPTIONs snp_effect_dgv and snp_effect_gebv not allowed\n"},
        {"OPTION sex_chr 30\n",
         "\n Sex chromosome was set but not map information was provided !! \n"},
        {"OPTION windows_variance 5\nOPTION windows_variance_mbp\n",
         " Error Windows Variance and Mb Windows variance\n can not be used at the same time\n"},
        {"OPTION saveGENSEL\n", " saveGENSEL - No map file was provided\n"},
        {"OPTION H_method 7\n", " The option noA22directinv needs an argument (1 or grater).\n"},
        {"OPTION ReadA22InverseComponents\nOPTION saveA22InverseComponents\n",
         " remove simultaneous use: readA22InverseComponents & saveA22InverseComponents\n"},
        {"OPTION debug_noA22directinv\n", " no noA22directinv for debug/benchmark mode\n"},
        {"OPTION trio\n",
         "\n Parent progeny options not available\n \n Please use falmirot program to detect and "
         "clean conflicts\n"},
        {"OPTION verify_parentage 2\n", "\n Parent progeny options not available\n"},
        {"OPTION binaries_files 0\n",
         "\n SaveAscii and full_binary options are incompatible\n to use OPTION saveAscii use also "
         "OPTION no_full_binary\n"},
        {"OPTION saveAscii\nOPTION full_binary\n",
         "\n SaveAscii and full_binary options are incompatible\n"},
        {"OPTION simpleImputation\nOPTION saveCleanSNPs\n",
         "\n Options simpleImputation and saveCleanSNPs not supported\n"},
    };
    for (const row& c : rows) {
        // Both branches put a SNP_file line first. In the PLINK_file row that line names a second
        // source of genotypes, and the clash of the two is the stop being checked.
        const std::string options = c.options.starts_with("OPTION PLINK_file")
                                        ? "OPTION SNP_file a\n" + c.options
                                        : snp + c.options;
        const testing::stop_result r = read_genomic_options_from(options);
        EXPECT_TRUE(r.stopped) << c.options;
        EXPECT_EQ(r.status, 1) << c.options;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.options << "---\n" << r.output;
    }
    // This case stands outside the table because the rows get a SNP_file line in front, and the
    // run would then stop on the clash of the two genotype options and not on saveCleanSNPs.
    const testing::stop_result plink =
        read_genomic_options_from("OPTION PLINK_bfile p\nOPTION saveCleanSNPs\n");
    EXPECT_EQ(plink.status, 1);
    EXPECT_NE(plink.output.find(" Currently, clean files will not be saved with PLINK format.\n"),
              std::string::npos);
}

// A genotype option without its file stops, unless another genotype option names one.
TEST(GenomicOptions, GenotypeInputWithoutFileStops) {
    // A genotype keyword without a file must not be treated like a file without genotypes: the run
    // stops and does not fall back to the short list of options. The message names the key twice,
    // once as the option and once in the form to write.
    for (const char* key : {"SNP_file", "PLINK_file", "PLINK_bfile"}) {
        const testing::stop_result r =
            read_genomic_options_from("OPTION " + std::string(key) + "\nOPTION H_method 3\n");
        EXPECT_EQ(r.status, 1) << key;
        EXPECT_NE(
            r.output.find(" OPTION " + std::string(key) + " needs the genotype file: OPTION " +
                          key + " <file> [<XrefID file>]\n"),
            std::string::npos)
            << r.output;
    }
    // The empty SNP_file line does no harm when another option supplies the file, and it does not
    // count as a clash with PLINK_file either.
    EXPECT_FALSE(read_genomic_options_from("OPTION SNP_file\nOPTION PLINK_file P\n").stopped);
}

// Collects the keywords for the two tests below. It stands outside them because the observer is a
// plain function that can carry no data. Each test must clear it first, or keywords left by the
// other one could hide a lookup that no longer happens.
std::set<std::string> looked_up;
// Builds a std::string from the view, so the set owns its text and does not depend on how long the
// memory behind the key lasts.
void record_lookup(std::string_view key) { looked_up.emplace(key); }

// The key table that the unknown-keyword warning uses is exactly what the reader looks up, so
// an option added to the reader and not to the table (or the other way) fails here.
TEST(GenomicOptions, KeyTableIsWhatTheReaderLooksUp) {
    looked_up.clear();
    set_option_lookup_observer(record_lookup);
    // The genotype line is the only option given, so the test relies on the reader looking up a
    // keyword whether or not the file contains it. The run must not stop, since the lookups after
    // a stop would be missing from the set.
    const testing::stop_result r = read_genomic_options_from(snp);
    // The observer is taken out before the first assertion: a failed ASSERT leaves the test at
    // once, and the observer would stay active in the tests that follow.
    set_option_lookup_observer(nullptr);
    ASSERT_FALSE(r.stopped) << r.output;
    const std::set<std::string> table(genomic_option_keys().begin(), genomic_option_keys().end());
    // The comparison is made in both directions, key by key, so a failure names the keyword and
    // tells which side lacks it.
    for (const std::string& k : looked_up) EXPECT_TRUE(table.count(k)) << k << " not in the table";
    for (const std::string& k : table) EXPECT_TRUE(looked_up.count(k)) << k << " never looked up";
}

// Without genotype input the reader looks up exactly the keywords of its short list; the main
// program warns about every other genomic keyword of such a run, so an option read there and
// not listed (or listed and not read) would be warned about wrongly, or not at all.
TEST(GenomicOptions, KeysWithoutGenotypesAreWhatTheReaderLooksUp) {
    looked_up.clear();
    set_option_lookup_observer(record_lookup);
    const testing::stop_result r =
        read_genomic_options_from("OPTION use_kelpo\nOPTION nthreads 2\nOPTION tol_ginv 1e-8\n");
    set_option_lookup_observer(nullptr);
    ASSERT_FALSE(r.stopped) << r.output;
    // The short list holds only while no genotype file is given. If this flag were true, the
    // reader would have gone through the full table and the comparison below would mean nothing.
    EXPECT_FALSE(genomic().opt.genomic_input);
    const std::set<std::string> list(genomic_option_keys_without_genotypes().begin(),
                                     genomic_option_keys_without_genotypes().end());
    EXPECT_EQ(looked_up, list);
}

// The options that only some programs of the family accept, with and without their names.
TEST(GenomicOptions, ProgramNames) {
    // The second argument is the name of the program that reads the options. This one does not
    // offer the p-values, so the run echoes the option and then stops with status 1.
    testing::stop_result r = read_genomic_options_from(snp + "OPTION snp_p_value\n", "tremvok2");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("\n * Get p-values for SNP effects \n       OPTION not available in "
                            "this program\n"),
              std::string::npos)
        << r.output;
    // Blanks around the program name do not matter. For this program noA22directinv is accepted,
    // where the table of stops shows it refused, and it sets H_method to 7. The debug option keeps
    // A22 and its inverse in the list of matrices to make, but GimA22i is dropped.
    r = read_genomic_options_from(snp + "OPTION noA22directinv\nOPTION debug_noA22directinv\n",
                                  " drumelk ");
    EXPECT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("\n *** Summary for the noA22directinv option:\n   -- create/read G "
                            "& Gi\n   -- debug ON: create A22 & A22i\n   -- no GimA22i\n"),
              std::string::npos)
        << r.output;
    // This is a reference to the global options and not a copy, so after the next read it shows
    // the values of that run. The checks on the debug run therefore have to come before it.
    const genomic_options& o = genomic().opt;
    EXPECT_EQ(o.H_method, 7);
    EXPECT_TRUE(o.A22.make && o.A22i.make);
    EXPECT_FALSE(o.GimA22i.make);
    // Type 2 of Apy needs both noA22directinv and no_quality_control; with either one missing the
    // run stops, as the table above shows. The value benchmark sets the flags for the benchmark
    // and for the stop after APY.
    r = read_genomic_options_from(snp +
                                      "OPTION noA22directinv benchmark\nOPTION Apy 2 3 default\n"
                                      "OPTION no_quality_control\nOPTION createGInverse 0\n"
                                      "OPTION createA22Inverse 0\n",
                                  "sylvarn");
    EXPECT_FALSE(r.stopped) << r.output;
    EXPECT_TRUE(o.apy_block && o.stop_after_apyg && o.noa22_benchmark);
    EXPECT_FALSE(o.read_snp_data);
    // With both inverses switched off by the file, none of these matrices is left to make. The
    // same two lines without noA22directinv stop the run, because GimA22i would still be wanted.
    EXPECT_FALSE(o.G.make || o.Gi.make || o.A22i.make || o.GimA22i.make);
}

TEST(GenomicOptions, AcceptedCombinationsDoNotStop) {
    // These lines lie just beside cases that stop. The limits 0 and 0.5 of minfreq and the length
    // 1 of maxsnp are still allowed, saveAscii passes once full_binary is off, and whichEDM 7
    // passes because whichG is not 5. A bare fastread stops the run, but with a value its line is
    // ignored.
    for (const char* options :
         {"OPTION saveAscii\nOPTION no_full_binary\n",
          "OPTION binaries_files 0\nOPTION saveAscii\n", "OPTION whichEDM 7\n",
          "OPTION fastread 1\n", "OPTION snpapy\n# needs Apy\n", "OPTION minfreq 0\n",
          "OPTION minfreq 0.5\n", "OPTION maxsnp 1\n"}) {
        // The snpapy row needs an Apy line in front of it, or it would stop. Its second line
        // starts with # and is only a comment to the option reader.
        const std::string text = std::string(options).find("snpapy") != std::string::npos
                                     ? "OPTION Apy 1 3 core.eq.1\n" + std::string(options)
                                     : std::string(options);
        const testing::stop_result r = read_genomic_options_from(snp + text);
        EXPECT_FALSE(r.stopped) << options << r.output;
    }
}

TEST(ApyCondition, ParsesSubjectsOperatorsAndNumbers) {
    struct row {
        const char* text;
        const char* subject;
        const char* op;
        int32_t number;
    };
    // The subject is reduced to two characters: core, proven, p and c become "p ", while young and
    // the three spellings of non-core become "y ". Trailing blanks and negative numbers are
    // accepted. The word default needs no operator and stands for "y " with eq and 0.
    const std::vector<row> rows = {
        {"core.eq.1", "p ", "eq", 1},     {"young.ge.20  ", "y ", "ge", 20},
        {"proven.ne.0", "p ", "ne", 0},   {"noncore.lt.-3", "y ", "lt", -3},
        {"non-core.le.7", "y ", "le", 7}, {"nocore.gt.2", "y ", "gt", 2},
        {"p.gt.5", "p ", "gt", 5},        {"c.eq.4", "p ", "eq", 4},
        {"default", "y ", "eq", 0},
    };
    for (const row& c : rows) {
        const apy_condition a = parse_apy_condition(c.text);
        EXPECT_EQ(a.subject, c.subject) << c.text;
        EXPECT_EQ(a.op, c.op) << c.text;
        EXPECT_EQ(a.number, c.number) << c.text;
    }
    // The five texts fail for different reasons: a capital letter in the subject, a missing
    // number, an unknown operator, a number that is none, and an unknown subject.
    for (const char* bad : {"Core.eq.1", "core.eq", "core.xx.1", "core.eq.x", "x.eq.1"}) {
        const testing::stop_result r = testing::run_captured([&] { parse_apy_condition(bad); });
        EXPECT_EQ(r.status, 1) << bad;
        // The message is 35 characters long with its newline, so this asks that the output begins
        // with it and leaves the text after it open.
        EXPECT_EQ(r.output.substr(0, 35), "ERROR: invalid condition specified\n") << bad;
    }
}

}  // namespace
}  // namespace quarnel
