// OPTION lookup over a small parameter file (tests/main/data/options.par): first and later
// matches, comments, letter case, missing keywords, widening to 8 bytes, unknown keywords.
#include "model/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/units.h"
#include "base/line_input.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

class Options : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        open_parameter_file(std::string(QUARNEL_TEST_DATA) + "/options.par");
    }
    void TearDown() override { reset_units(); }
    static void open_parameter_file(const std::string& path) {
        open_options opt;
        opt.status = file_status::old;
        opt.action = file_action::read;
        open_unit(parameter_unit, path, opt);
    }
    // A parameter file of its own in a scratch folder, replacing the fixture on unit 40.
    static void use_parameter_text(const std::string& text) {
        close_unit(parameter_unit);
        const std::string path =
            testing::scratch_folder(
                std::string("options_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "/par.txt";
        testing::write_file(path, text);
        open_parameter_file(path);
    }
};

TEST_F(Options, FoundValuesAndTexts) {
    struct row {
        std::string keyword;
        int32_t nvalues;
        float value1;
        std::string text1;
    } rows[] = {
        {"sol", 1, 0.0f, "se"},           // a text value reads as 0
        {"Sol", -1, -7.0f, "junk"},       // letter case counts; arrays left as they were
        {"maxrounds", 1, 100.0f, "100"},  // the comment after the value is ignored
        {"conv_crit", 0, 0.0f, ""},       // no values: blanks and zeros
        {"indented", 1, 7.0f, "7"},       // blanks before OPTION
        {"hidden", -1, -7.0f, "junk"},    // the line begins with "#"
        {"cut", 1, 3.0f, "3"},            // a "#" inside the line cuts it
        {"twice", 1, 1.0f, "1"},          // the first line wins
        {"DATAFILE", -1, -7.0f, "junk"},
    };
    for (const row& r : rows) {
        Vec<float> values(3, -7.0f);
        Vec<std::string> texts(3, fit("junk", 6));
        int32_t nvalues = 99;
        lookup_option(r.keyword, nvalues, &values, &texts);
        EXPECT_EQ(nvalues, r.nvalues) << r.keyword;
        EXPECT_EQ(values(1), r.value1) << r.keyword;
        EXPECT_EQ(texts(1), fit(r.text1, 6)) << r.keyword;
        if (nvalues >= 0) {  // past the line's values: zeros and blanks
            EXPECT_EQ(values(3), 0.0f) << r.keyword;
            EXPECT_EQ(texts(3), std::string(6, ' ')) << r.keyword;
        }
    }
}

TEST_F(Options, NoRewindVisitsFurtherLines) {
    Vec<float> values(2);
    Vec<std::string> texts = fixed_texts(2, 2);
    int32_t nvalues = 0;
    lookup_option("twice", nvalues, &values, &texts);
    EXPECT_EQ(nvalues, 1);
    EXPECT_EQ(values(1), 1.0f);
    lookup_option("twice", nvalues, &values, &texts, false);  // present, whatever its value
    EXPECT_EQ(nvalues, 2);
    EXPECT_EQ(values(1), 2.0f);
    EXPECT_EQ(texts(2), "tw");  // cut to the element length
    lookup_option("twice", nvalues, &values, &texts, true);
    EXPECT_EQ(nvalues, -1);
    EXPECT_EQ(values(1), 2.0f);

    // Without no_rewind the search starts at the top again.
    lookup_option("twice", nvalues);
    EXPECT_EQ(nvalues, 1);
}

TEST_F(Options, EightByteValuesCarryFourBytePrecision) {
    Vec<double> values(3, -1.0);
    Vec<std::string> texts = fixed_texts(3, 4);
    int32_t nvalues = 0;
    lookup_option_r8("r8value", nvalues, values, &texts);
    EXPECT_EQ(nvalues, 2);
    EXPECT_EQ(values(1), static_cast<double>(0.1f));
    EXPECT_NE(values(1), 0.1);
    EXPECT_EQ(values(2), 0.0);
    EXPECT_EQ(texts(2), "abc ");

    // The search starts at the top even after the file was read to its end.
    lookup_option("nothing", nvalues);
    lookup_option_r8("sol", nvalues, values);
    EXPECT_EQ(nvalues, 1);

    values.fill(-1.0);
    lookup_option_r8("absent", nvalues, values);
    EXPECT_EQ(nvalues, -1);
    EXPECT_EQ(values(1), -1.0);
}

TEST_F(Options, CheckOptionKeys) {
    const Vec<std::string> all{"sol",   "maxrounds", "conv_crit", "indented",
                               "twice", "r8value",   "cut"};
    auto r = run_captured([&] { check_option_keys(all); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "");

    use_parameter_text(
        "OPTION conv_crit 1e-12\n"
        "OPTION maxrounds 10\n"
        "# OPTION bad\n"
        "OPTION    SOL se\n");
    const Vec<std::string> keys{"conv_crit  ", "maxrounds", "sol"};
    r = run_captured([&] { check_option_keys(keys); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              "\n"
              " ***** OPTION NOT valid for this program !!!! \n"
              "       \"SOL\"\n"
              "       Check for typing errors (e.g. upper/lower cases) in the key\n");
}

// Unknown keywords are named once each, with the line of their first use, and the run goes on;
// keywords compare as the lookup compares them (letter case counts, a "#" cuts the line).
TEST_F(Options, UnknownKeywordsAreWarnedOnce) {
    use_parameter_text(
        "DATAFILE\n"
        "OPTION maxrounds 10\n"
        "OPTION maxround 5\n"
        "# OPTION hidden\n"
        "OPTION sol#se\n"
        "OPTION SOL se\n"
        "OPTION\n"
        "OPTION maxround 6\n");
    const std::vector<std::string_view> keys{"conv_crit", "maxrounds", "sol"};
    auto r = run_captured([&] { warn_unknown_option_keys(keys); });
    EXPECT_FALSE(r.stopped);
    const std::string par = unit_name(parameter_unit);
    EXPECT_EQ(r.output, " Warning: unknown OPTION keyword, ignored, in parameter file " + par +
                            ", line           3 : maxround\n"
                            " Warning: unknown OPTION keyword, ignored, in parameter file " +
                            par + ", line           6 : SOL\n");
    // A file of known keywords only says nothing.
    use_parameter_text("OPTION sol se\nOPTION maxrounds 1 # comment\n");
    r = run_captured([&] { warn_unknown_option_keys(keys); });
    EXPECT_EQ(r.output, "");
}

// Keywords that the run does not read (genomic options without genotypes) get a warning of
// their own, once each and among the unknown ones in file order; the other keys stay quiet.
TEST_F(Options, KeywordsNotReadInThisRunAreWarnedOnce) {
    use_parameter_text(
        "OPTION maxrounds 10\n"
        "OPTION nthreads 4\n"
        "OPTION use_kelpox\n"
        "OPTION use_kelpo\n"
        "OPTION nthreads 2\n"
        "OPTION tol_ginv 1e-8\n");
    const std::vector<std::string_view> keys{"maxrounds", "tol_ginv", "nthreads", "use_kelpo"};
    const std::vector<std::string_view> single_step{"nthreads", "use_kelpo"};
    const auto r = run_captured([&] { warn_unknown_option_keys(keys, single_step); });
    EXPECT_FALSE(r.stopped);
    const std::string par = unit_name(parameter_unit);
    const std::string not_read =
        " Warning: OPTION keyword read only in single-step runs: ignored, in parameter file ";
    const std::string unknown = " Warning: unknown OPTION keyword, ignored, in parameter file ";
    EXPECT_EQ(r.output, not_read + par + ", line           2 : nthreads\n" + unknown + par +
                            ", line           3 : use_kelpox\n" + not_read + par +
                            ", line           4 : use_kelpo\n");
}

TEST_F(Options, LongOptionLineIsReported) {
    std::string values;
    while (values.size() < 420) values += " 1.5";
    use_parameter_text("OPTION long" + values + "\nOPTION short 2\n");
    Vec<float> v(200);
    int32_t nvalues = 0;
    auto r = run_captured([&] { lookup_option("long", nvalues, &v); });
    EXPECT_FALSE(r.stopped);
    EXPECT_NE(r.output.find("Warning: the OPTION line of \"long\" is longer than 400 characters"),
              std::string::npos);
    EXPECT_EQ(nvalues, (400 - 11) / 4);  // the values that fit the 400-character buffer
    r = run_captured([&] { lookup_option("short", nvalues, &v); });
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(nvalues, 1);
}

}  // namespace
}  // namespace quarnel
