// Command-line lookup, option values, the registry check, the option echo and help lines.
#include "base/cmdarg.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/text.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using quarnel::testing::run_captured;

// A text array of `n` fixed-length elements of `len` characters, filled with `fill`.
Vec<std::string> texts(int n, std::size_t len, char fill = ' ') {
    // The element length matters to the tests: values are cut or padded with blanks to it.
    return Vec<std::string>(n, std::string(len, fill));
}

// The registry and the command line are shared by the whole process. Clearing them around each
// test keeps options registered or set by one test from changing the next.
class CmdArg : public ::testing::Test {
  protected:
    void SetUp() override { cmdarg_registry.reset(); }
    void TearDown() override {
        cmdarg_registry.reset();
        set_command_line(std::vector<std::string>{});
    }
};

TEST_F(CmdArg, FindGivesFirstPositionOrZero) {
    set_command_line({"par.txt", "--x", "--version", "--x", "--y  "});
    // Positions count from 1 at the first text given to set_command_line, and a repeated option
    // reports its first place.
    EXPECT_EQ(find_cmdarg("--x"), 2);
    EXPECT_EQ(find_cmdarg("--version"), 3);
    EXPECT_EQ(find_cmdarg("--y"), 5);  // trailing blanks never matter
    EXPECT_EQ(find_cmdarg("--X"), 0);  // letter case does
    EXPECT_EQ(find_cmdarg("par.txt"), 1);
    EXPECT_EQ(find_cmdarg("--z"), 0);
}

TEST_F(CmdArg, ValuesOfTheExampleCommandLine) {
    set_command_line({"--snpfile", "geno.txt", "--maf", "0.05"});
    int32_t count = 99;

    // Start from non-blank texts and non-zero numbers to see that they are cleared.
    Vec<std::string> t = texts(2, 20, 'x');
    Vec<int32_t> ints(2, 7);
    // The count is 1 because "--maf" ends the value list of "--snpfile". "geno.txt" is no number,
    // so its integer becomes 0, and places past the count are cleared too.
    get_cmdarg_values("--snpfile", count, &ints, &t);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(t(1), "geno.txt" + std::string(12, ' '));
    EXPECT_EQ(t(2), std::string(20, ' '));
    EXPECT_EQ(ints(1), 0);
    EXPECT_EQ(ints(2), 0);

    // Refilled so that the zeros checked next must come from this call and not from the one
    // before.
    ints.fill(7);
    get_cmdarg_values("--maf", count, &ints, &t);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(t(1), fit("0.05", 20));
    EXPECT_EQ(ints(1), 0);  // 0.05 is not an integer

    Vec<float> reals(2, 7.0f);
    get_cmdarg_values("--maf", count, &reals, &t);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reals(1), 0.05f);
    EXPECT_EQ(reals(2), 0.0f);

    t = texts(2, 20, 'x');
    ints.fill(7);
    reals.fill(7.0f);
    // An option that is not on the command line gives -1, which sets it apart from the 0 of an
    // option without values. The arrays are cleared in this case as well.
    get_cmdarg_values("--qc", count, &ints, &t);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(t(1), std::string(20, ' '));
    EXPECT_EQ(ints(1), 0);
    get_cmdarg_values("--qc", count, &reals);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(reals(1), 0.0f);

    get_cmdarg_values("--maf", count);  // count only
    EXPECT_EQ(count, 1);
    // A null number array leaves just the texts to be stored.
    get_cmdarg_values("--snpfile", count, nullptr, &t);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(trim(t(1)), "geno.txt");
}

TEST_F(CmdArg, OptionAsLastArgumentOrBeforeAnotherOption) {
    set_command_line({"--a", "--b"});
    int32_t count = 99;
    // "--b" starts with two dashes, so it ends the list of "--a" at once; "--b" itself is last and
    // has nothing after it. Both are present, hence 0 and not -1.
    get_cmdarg_values("--a", count);
    EXPECT_EQ(count, 0);
    get_cmdarg_values("--b", count);
    EXPECT_EQ(count, 0);

    bool found = false;
    std::string value(8, 'x');
    // The option is there but nothing follows it: found is true and the value turns blank at its
    // old length.
    get_cmdarg_after("--b", found, &value);
    EXPECT_TRUE(found);
    EXPECT_EQ(value, std::string(8, ' '));

    value = "kept";
    // For an absent option the value is left alone, unlike the arrays of get_cmdarg_values, which
    // are cleared.
    get_cmdarg_after("--c", found, &value);
    EXPECT_FALSE(found);
    EXPECT_EQ(value, "kept");

    value = std::string(3, 'x');
    // Unlike get_cmdarg_values, this call takes the next argument even when it looks like an
    // option.
    get_cmdarg_after("--a", found, &value);  // the next argument, cut to the value's length
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "--b");
    get_cmdarg_after("--a", found);
    EXPECT_TRUE(found);
}

TEST_F(CmdArg, ValuesBeyondTheArraysAreCountedNotStored) {
    set_command_line({"--list", "a", "b", "c", "--next", "d"});
    int32_t count = 0;
    Vec<std::string> t = texts(2, 4);
    get_cmdarg_values("--list", count, nullptr, &t);
    // All three values before "--next" are counted although the array holds two, so a caller can
    // see from the count that some were not stored.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(t(1), "a   ");
    EXPECT_EQ(t(2), "b   ");

    // Numbers come from the text as cut to its length where there is a text element, from
    // the argument itself beyond the text array.
    set_command_line({"--n", "123", "45", "-6", "7"});
    // Elements of two characters cut 123 to "12", and the integer follows the cut text. -6 is
    // third, past the texts, and is read from the argument itself. 7 is only counted, as neither
    // array has a fourth place.
    Vec<std::string> short_texts = texts(2, 2);
    Vec<int32_t> ints(3, 0);
    get_cmdarg_values("--n", count, &ints, &short_texts);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(short_texts(1), "12");
    EXPECT_EQ(short_texts(2), "45");
    EXPECT_EQ(ints(1), 12);
    EXPECT_EQ(ints(2), 45);
    EXPECT_EQ(ints(3), -6);  // a single "-" is a value, not an option
}

TEST_F(CmdArg, ValuesCompareAndTakeArgumentsLeftAdjusted) {
    set_command_line({"  --maf", "  0.25", " --next"});
    int32_t count = 0;
    Vec<std::string> t = texts(2, 6);
    Vec<float> reals(2);
    // Leading blanks are dropped on both sides of the comparison and from the value. " --next"
    // still ends the list despite its blank, so the count is 1.
    get_cmdarg_values(" --maf", count, &reals, &t);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(t(1), "0.25  ");
    EXPECT_EQ(reals(1), 0.25f);
    // find_cmdarg compares the arguments as they stand.
    EXPECT_EQ(find_cmdarg("--maf"), 0);
}

TEST_F(CmdArg, NumbersAreReadInFreeFormat) {
    // Each argument is read once as an integer and once as a real. Text that does not fit the type
    // gives 0 and no error: "1.5e2" is 0 as an integer but 150 as a real. 2147483647 fits the
    // integer exactly, while the nearest 4-byte real is 2147483648.
    struct row {
        std::string arg;
        int32_t i;
        float r;
    } rows[] = {
        {"12", 12, 12.0f},
        {"+3", 3, 3.0f},
        {"-40", -40, -40.0f},
        {"0.05", 0, 0.05f},
        {"7,8", 7, 7.0f},  // a comma ends the number
        {"1.5e2", 0, 150.0f},
        {"1d3", 0, 1000.0f},
        {"2.5-1", 0, 0.25f},  // an exponent without its letter
        {"-.5", 0, -0.5f},
        {"abc", 0, 0.0f},
        {"12abc", 0, 0.0f},
        {"2147483647", 2147483647, 2147483648.0f},
        {"2147483648", 0, 2147483648.0f},                     // beyond a 4-byte integer
        {"3*9", 9, 9.0f},                                     // a repeat count
        {"1e50", 0, std::numeric_limits<float>::infinity()},  // beyond a 4-byte real
        {"", 0, 0.0f},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.arg);
        set_command_line({"--v", c.arg});
        int32_t count = 0;
        // Starting from 99 shows that an unreadable value is set to 0 and not just skipped.
        Vec<int32_t> ints(1, 99);
        Vec<float> reals(1, 99.0f);
        get_cmdarg_values("--v", count, &ints);
        // The count is 1 in every row, so even an empty argument is a value.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(ints(1), c.i);
        get_cmdarg_values("--v", count, &reals);
        EXPECT_EQ(reals(1), c.r);
    }
}

TEST_F(CmdArg, LongArgumentsAreCutTo250Characters) {
    const std::string head(250, 'a');
    const std::string arg = head + "bbbbb";
    set_command_line({"--opt", arg});
    // The 255 characters are held as their first 250, so the head matches. The name searched for
    // is not cut in the same way, so the full text finds nothing.
    EXPECT_EQ(find_cmdarg(head), 2);
    EXPECT_EQ(find_cmdarg(arg), 0);

    bool found = false;
    std::string value(260, 'x');
    get_cmdarg_after("--opt", found, &value);
    // 250 characters kept and 10 blanks fill the 260 of the value; the five b's are gone.
    EXPECT_EQ(value, head + std::string(10, ' '));

    int32_t count = 0;
    Vec<std::string> t = texts(1, 300);
    get_cmdarg_values("--opt", count, nullptr, &t);
    EXPECT_EQ(t(1), head + std::string(50, ' '));
    // Any argument can serve as the name to look up, dashes or not; here it is the last one, so no
    // values follow.
    get_cmdarg_values(head, count);
    EXPECT_EQ(count, 0);
}

TEST_F(CmdArg, RegistryKeepsPaddedEntriesInOrder) {
    register_cmdarg("--maf", "2 x: minor allele frequency");
    register_cmdarg("--debug n");
    ASSERT_EQ(cmdarg_registry.cmdarg_names.size(), 2);
    ASSERT_EQ(cmdarg_registry.cmdarg_help.size(), 2);
    EXPECT_EQ(cmdarg_registry.cmdarg_names(1), fit("--maf", 250));
    EXPECT_EQ(cmdarg_registry.cmdarg_help(1), fit("2 x: minor allele frequency", 250));
    // The name is stored whole, with the " n" after the option, and an entry registered without
    // help gets a blank text of the full 250 characters.
    EXPECT_EQ(cmdarg_registry.cmdarg_names(2), fit("--debug n", 250));
    EXPECT_EQ(cmdarg_registry.cmdarg_help(2), std::string(250, ' '));
}

TEST_F(CmdArg, CheckRejectsUnregisteredOptions) {
    // Arguments starting with a dash are checked, including "-5" and "-" alone, even though
    // get_cmdarg_values takes a single-dash text as a value. Other arguments pass unchecked. The
    // run stops at the first unknown option, so "--qc" is named and "--other" is not.
    struct row {
        std::vector<std::string> args;
        bool stops;
        std::string output;
    } rows[] = {
        {{"--snpfile", "my.file", "--maf", "0.05"}, false, ""},
        {{"--maf", "-5"}, true, " Command argument NOT valid: -5\n"},
        {{"par", "   --bad  "}, true, " Command argument NOT valid: --bad\n"},
        {{"--snpfile", "--qc", "--other"}, true, " Command argument NOT valid: --qc\n"},
        {{"-"}, true, " Command argument NOT valid: -\n"},
    };
    register_cmdarg("--snpfile", "1 file: the marker file");
    register_cmdarg("--maf");
    for (const row& c : rows) {
        set_command_line(c.args);
        // run_captured reports the stop as a result, so the loop can go on to the next row.
        const auto r = run_captured([] { check_cmdargs(); });
        EXPECT_EQ(r.stopped, c.stops) << c.output;
        if (c.stops) {
            EXPECT_EQ(r.status, 1);
        }
        EXPECT_EQ(r.output, c.output);
    }

    // A registered "-5" is accepted, which shows that the check goes by the registry and not by
    // the form of the argument.
    register_cmdarg("-5");
    set_command_line({"--maf", "-5"});
    EXPECT_FALSE(run_captured([] { check_cmdargs(); }).stopped);

    cmdarg_registry.reset();  // an empty registry rejects every option
    set_command_line({"file", "--maf"});
    EXPECT_EQ(run_captured([] { check_cmdargs(); }).output, " Command argument NOT valid: --maf\n");
}

TEST_F(CmdArg, PrintEchoesNameAndValues) {
    Vec<std::string> v{"crm   ", "  maf", "hwe"};
    struct row {
        int32_t count;
        std::string line;
    } rows[] = {{0, "    --qc\n"}, {2, "    --qc crm maf\n"}, {3, "    --qc crm maf hwe\n"}};
    for (const row& c : rows) {
        console_capture cap;
        // Name and values lose their outer blanks and are joined by single blanks after an indent
        // of four. The count decides how many values are echoed, so 0 prints the name alone even
        // though v holds three.
        print_cmdarg("  --qc  ", c.count, v);
        EXPECT_EQ(cap.text(), c.line);
    }
    console_capture cap;
    Vec<float> reals{1.0f, 2.0f};
    // The echo uses the texts and not the numbers: "crm" appears here in place of 1.0, and the
    // next call, without texts, prints just the name in spite of its count of 1.
    print_cmdarg("--maf", 1, &reals, &v);
    print_cmdarg("--maf", 1, &reals, nullptr);
    EXPECT_EQ(cap.text(), "    --maf crm\n    --maf\n");
}

TEST_F(CmdArg, PrintWritesOnAGivenUnit) {
    const std::string path = quarnel::testing::scratch_folder("cmdarg") + "/echo.txt";
    // Clears the units that earlier tests may have left open before unit 31 is taken.
    reset_units();
    open_unit(31, path, {.status = file_status::replace});
    Vec<std::string> v{"a.txt"};
    console_capture cap;
    print_cmdarg("--snpfile", 1, v, 31);
    print_cmdarg("--maf", 0, nullptr, nullptr, 31);
    // Closed before the file is read back, so that the lines written are in it.
    close_unit(31);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(quarnel::testing::read_file(path), "    --snpfile a.txt\n    --maf\n");
}

TEST_F(CmdArg, ShowDocLayout) {
    // A help text starts with its key in column 1, and the argument name stands before the ":". A
    // ">" in column 1 holds the entry back from key "2" unless both is set, in which case the key
    // in column 2 counts. Asking for ">" itself also shows it.
    register_cmdarg("--crm", "2 n:  call rate for markers; default=0.90");
    register_cmdarg("--long", ">2f: shown in the long help");
    register_cmdarg("--flag", "1*no argument here");
    register_cmdarg("--sep", "3 : empty argument");
    // "--crm n" has 7 characters and 13 blanks fill the width of 20. The text after the ":"
    // follows unchanged, with its own leading blanks.
    const std::string crm =
        "        --crm n" + std::string(13, ' ') + "  call rate for markers; default=0.90\n";
    struct row {
        int32_t entry;
        std::string key;
        int32_t w;
        bool both;
        int32_t lead;
        std::string line;
    } rows[] = {
        {1, "2", 20, false, 8, crm},
        {1, "3", 20, false, 8, ""},
        {1, "2", 20, true, 8, crm},
        {2, "2", 20, false, 8, ""},
        {2, "2", 20, true, 8,
         "        --long f" + std::string(12, ' ') + " shown in the long help\n"},
        {2, ">", 20, false, 8,
         "        --long f" + std::string(12, ' ') + " shown in the long help\n"},
        // Without a ":" the whole help text is the description, still from column w + 9.
        {3, "1", 10, false, 8, "        --flag " + std::string(3, ' ') + "1*no argument here\n"},
        {3, "1", 10, false, 3, "   --flag " + std::string(3, ' ') + "1*no argument here\n"},
        // A ":" before column 4 leaves the argument empty as well.
        {4, "3", 10, false, 8, "        --sep " + std::string(4, ' ') + " empty argument\n"},
        {1, "2", 8, false, 8,
         "        --crm n" + std::string(1, ' ') + "  call rate for markers; default=0.90\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.line);
        console_capture cap;
        show_doc(c.entry, c.key, c.w, c.both, c.lead);
        // An entry whose key does not match prints nothing at all, not even an empty line.
        EXPECT_EQ(cap.text(), c.line);
    }

    // "--crm n" fills all 7 characters and leaves no blank before the description, so w must be at
    // least 8, the width that passes in the table above.
    const auto r = run_captured([] { show_doc(1, "2", 7, false); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, " ERROR: show_doc() too small buffer; increase w.\n");
    // Without an argument the head's blank counts: "--flag " needs w = 8.
    EXPECT_TRUE(run_captured([] { show_doc(3, "1", 7, false); }).stopped);
    EXPECT_FALSE(run_captured([] { show_doc(3, "1", 8, false); }).stopped);
}

}  // namespace
}  // namespace quarnel
