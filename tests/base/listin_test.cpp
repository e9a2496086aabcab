// The free-format reader against gfortran: every expected line below is what a gfortran 12
// program printed for the same file and reads (tests/tools/listin_cases.f90 is that program),
// except where a comment says why this reader deliberately differs.
#include "base/listin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::scratch_folder;
using testing::write_file;

// The file tests take turns on this one unit number, so whatever opens it has to close it again
// before the next file is connected. Standard input goes through input_unit instead, and the
// internal reads need no unit at all.
constexpr int unit = 50;

// One read statement of n targets of one type, printed as the gfortran program prints it:
// "ios=<status> <type>: <values>" with reals as bit patterns and texts in brackets. Targets
// start as -777 (or "<unset>") so that unchanged ones show.
std::string one_read(char type, int n, bool array) {
    // Holds pointers to the elements of the vector made in the switch below. They stay valid
    // because that vector has its full size n before run is called and is not resized while the
    // read stores through them.
    std::vector<list_target> targets;
    char buf[64];
    std::string values;
    int ios = 0;
    // Reads into the given vector by one of two routes and leaves the status in ios. Numbers go
    // through list_read_array when array is set; otherwise each element becomes a target of its
    // own for list_read. Both routes must print the same line, which is what
    // ArraysReadAsStatements relies on.
    auto run = [&](auto& v) {
        using T = typename std::remove_reference_t<decltype(v)>::value_type;
        // A plain if would still compile the array call for std::string elements; if constexpr
        // drops it for that type, so texts take the list_read route whatever array says.
        if constexpr (!std::is_same_v<T, std::string>) {
            if (array) {
                ios = list_read_array(unit, v.data(), n);
                return;
            }
        }
        // With n = 0 the list stays empty but the read is still made. That matters for "i0": it
        // uses up the record "1 2 3", so the "i1" after it gets 4.
        for (auto& x : v) targets.push_back(&x);
        ios = list_read(unit, targets);
    };
    switch (type) {
        case 'f': {
            std::vector<float> v(n, -777.0f);
            run(v);
            for (float x : v) {
                uint32_t b;
                // Copying the bits shows what a comparison of values would hide: -0 equals 0 but
                // prints as 8000000000000000 in the 'd' case, and a nan equals nothing, not even
                // itself. An unchanged -777 prints as C4424000 here and as C088480000000000 as a
                // double.
                std::memcpy(&b, &x, 4);
                std::snprintf(buf, sizeof buf, " %08" PRIX32, b);
                values += buf;
            }
            break;
        }
        case 'd': {
            std::vector<double> v(n, -777.0);
            run(v);
            for (double x : v) {
                uint64_t b;
                std::memcpy(&b, &x, 8);
                std::snprintf(buf, sizeof buf, " %016" PRIX64, b);
                values += buf;
            }
            break;
        }
        case 'i': {
            std::vector<int32_t> v(n, -777);
            run(v);
            for (int32_t x : v) values += " " + std::to_string(x);
            break;
        }
        case 'l': {
            std::vector<int64_t> v(n, -777);
            run(v);
            for (int64_t x : v) values += " " + std::to_string(x);
            break;
        }
        // Any other letter is read as texts; the tables use 's'. The brackets make an empty text
        // visible as [].
        default: {
            std::vector<std::string> v(n, "<unset>");
            run(v);
            for (const std::string& x : v) values += " [" + x + "]";
            break;
        }
    }
    return "ios=" + std::to_string(ios) + " " + type + ":" + values;
}

// Writes `content` to a file, connects it and runs the reads of `specs` ("i2 d1 ..."), giving
// their lines joined by '|'.
std::string reads(const std::string& content, const std::string& specs, bool array) {
    // ctest runs the tests as parallel processes: each test has its own folder.
    static int serial = 0;
    // The serial number gives each call in a process a new file name, so a table of many cases
    // never reads a file left by an earlier case.
    const std::string file =
        scratch_folder(std::string("listin_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
        "/in" + std::to_string(serial++) + ".txt";
    write_file(file, content);
    open_options opt;
    opt.status = file_status::old;
    open_unit(unit, file, opt);
    std::istringstream in(specs);
    std::string reads_wanted, out;
    // All the reads share one connection, so each starts where the one before left the file. That
    // is how a case checks the position after a read as well as its values.
    while (in >> reads_wanted) {
        if (!out.empty()) out += "|";
        // The first character is the type and the rest the count: "d8" becomes one_read('d', 8,
        // array).
        out += one_read(reads_wanted[0], std::stoi(reads_wanted.substr(1)), array);
    }
    // Without this the next call could not connect its own file to the same unit. A run that stops
    // inside a read does not get here, so a test that provokes one closes the unit itself.
    close_unit(unit);
    return out;
}

// One file, the reads made on it and the lines they must print. For "1 2 3\n4 5\n6 7 8 9\n\n10\n"
// with "i2 i2 i3 i1", the first read takes 1 2 and drops the 3, the third drops the 9, and the
// last passes over the blank line to 10.
struct statement_case {
    std::string content;
    std::string specs;
    std::string want;
};

// Records, separators, null values, repeats, slashes and the ends of files.
const statement_case statement_cases[] = {
    {"1 2 3\n4 5\n6 7 8 9\n\n10\n", "i2 i2 i3 i1",
     "ios=0 i: 1 2|ios=0 i: 4 5|ios=0 i: 6 7 8|ios=0 i: 10"},
    {"1 / 3\n4\n", "i3 i1", "ios=0 i: 1 -777 -777|ios=0 i: 4"},
    {"1 2/\n5\n", "i3 i1", "ios=0 i: 1 2 -777|ios=0 i: 5"},
    {"1 2\n/\n5\n", "i3 i1", "ios=0 i: 1 2 -777|ios=0 i: 5"},
    {"3*7 2*\n", "i5", "ios=0 i: 7 7 7 -777 -777"},
    {"2*5\n6\n", "i1 i1", "ios=0 i: 5|ios=0 i: 6"},
    {"1,,3\n", "i3", "ios=0 i: 1 -777 3"},
    {",2\n", "i2", "ios=0 i: -777 2"},
    {"1\n,2\n3\n", "i3 i1", "ios=0 i: 1 2 3|ios=-1 i: -777"},
    {"1,\n,2\n3\n", "i3 i1", "ios=0 i: 1 -777 2|ios=0 i: 3"},
    {"1\t2,\t,3\n4\n", "i3 i1", "ios=0 i: 1 2 -777|ios=0 i: 4"},
    {"2*\n5 6\n", "i3 i1", "ios=0 i: -777 -777 5|ios=-1 i: -777"},
    {"1;;3 ;4\n", "i4", "ios=0 i: 1 -777 3 4"},
    {"1 2\n", "i3", "ios=-1 i: 1 2 -777"},
    {"1 2", "i2", "ios=0 i: 1 2"},
    {"\n\n \t \n1 2 3\n", "i3", "ios=0 i: 1 2 3"},
    {"2.5\n3\n", "i1 i1", "ios=5010 i: -777|ios=0 i: 3"},
    {"1.5 2.5 3.5\n4.5\n", "f2 f2", "ios=0 f: 3FC00000 40200000|ios=-1 f: 40900000 C4424000"},
    {"1 2 3\n4\n", "i0 i1", "ios=0 i:|ios=0 i: 4"},
    {"", "i1", "ios=-1 i: -777"},
    {"\n\n", "d1", "ios=-1 d: C088480000000000"},
    {"abc\r\n\"x\r\ny\"\r\n", "s1 s1", "ios=0 s: [abc]|ios=0 s: [xy]"},
    {"'ab\ncd' x\nnext\n", "s1 s1", "ios=0 s: [abcd]|ios=0 s: [next]"},
    {"'ab \n  cd'\n", "s1", "ios=0 s: [ab   cd]"},
    {"ab\n  cd\n", "s2", "ios=0 s: [ab] [cd]"},
    {"1e3 1.5D-2 -.5 +3 5. 1+3 1q3 1.5-2\n", "d8",
     "ios=0 d: 408F400000000000 3F8EB851EB851EB8 BFE0000000000000 4008000000000000 "
     "4014000000000000 408F400000000000 408F400000000000 3F8EB851EB851EB8"},
    {"9 8\n7 6\n", "l3", "ios=0 l: 9 8 7"},
};

// Pairs of cases differ in one separator. In "1\n,2\n3\n" the end of the line and the comma after
// it count as one separator, so three integers read 1 2 3. In "1,\n,2\n3\n" there are two commas,
// hence a null value between them, and the read gives 1, unchanged, 2.
TEST(ListIn, StatementsAsGfortranReadsThem) {
    for (const auto& c : statement_cases) {
        EXPECT_EQ(reads(c.content, c.specs, false), c.want) << c.content;
    }
}

// Runs the same table through list_read_array, so the two entry points cannot drift apart in
// separators, repeats, null values or the end of the file.
TEST(ListIn, ArraysReadAsStatements) {
    for (const auto& c : statement_cases) {
        // one_read sends texts through list_read even with array set, so these cases would only
        // repeat the test above.
        if (c.specs.find('s') != std::string::npos) continue;
        EXPECT_EQ(reads(c.content, c.specs, true), c.want) << c.content;
    }
}

// The type letter picks the target, so one item can be tried against several kinds: "1.5" is a
// double and a text, and "inf" is good for a real and bad for an integer.
struct item_case {
    std::string item;
    char type;
    std::string want;  // this item read alone, then the next record (which holds 99)
};

// Single items of each kind of target.
const item_case item_cases[] = {
    {"5", 'd', "ios=0 d: 4014000000000000|ios=0 d: 4058C00000000000"},
    {"1.5", 'd', "ios=0 d: 3FF8000000000000|ios=0 d: 4058C00000000000"},
    {"1e3", 'd', "ios=0 d: 408F400000000000|ios=0 d: 4058C00000000000"},
    {"1d3", 'd', "ios=0 d: 408F400000000000|ios=0 d: 4058C00000000000"},
    {"1.5D-2", 'd', "ios=0 d: 3F8EB851EB851EB8|ios=0 d: 4058C00000000000"},
    {"+3", 'd', "ios=0 d: 4008000000000000|ios=0 d: 4058C00000000000"},
    {"-.5", 'd', "ios=0 d: BFE0000000000000|ios=0 d: 4058C00000000000"},
    {"5.", 'd', "ios=0 d: 4014000000000000|ios=0 d: 4058C00000000000"},
    {"1+3", 'd', "ios=0 d: 408F400000000000|ios=0 d: 4058C00000000000"},
    {"1.5-2", 'd', "ios=0 d: 3F8EB851EB851EB8|ios=0 d: 4058C00000000000"},
    {"1q3", 'd', "ios=0 d: 408F400000000000|ios=0 d: 4058C00000000000"},
    {"1.5Q+1", 'd', "ios=0 d: 402E000000000000|ios=0 d: 4058C00000000000"},
    {"1E+03", 'd', "ios=0 d: 408F400000000000|ios=0 d: 4058C00000000000"},
    {"-0", 'd', "ios=0 d: 8000000000000000|ios=0 d: 4058C00000000000"},
    {"inf", 'd', "ios=0 d: 7FF0000000000000|ios=0 d: 4058C00000000000"},
    {"-Infinity", 'd', "ios=0 d: FFF0000000000000|ios=0 d: 4058C00000000000"},
    {"nan", 'd', "ios=0 d: 7FF8000000000000|ios=0 d: 4058C00000000000"},
    {"NaN(abc)", 'd', "ios=0 d: 7FF8000000000000|ios=0 d: 4058C00000000000"},
    {"+nan", 'd', "ios=0 d: 7FF8000000000000|ios=0 d: 4058C00000000000"},
    {"1e400", 'd', "ios=0 d: 7FF0000000000000|ios=0 d: 4058C00000000000"},
    {"-1e400", 'd', "ios=0 d: FFF0000000000000|ios=0 d: 4058C00000000000"},
    {"1e-400", 'd', "ios=0 d: 0000000000000000|ios=0 d: 4058C00000000000"},
    {"1e-320", 'd', "ios=0 d: 00000000000007E8|ios=0 d: 4058C00000000000"},
    {"1e2147483648", 'd', "ios=0 d: 7FF0000000000000|ios=0 d: 4058C00000000000"},
    {"12345678901234567890123", 'd', "ios=0 d: 4484EA15B273B38A|ios=0 d: 4058C00000000000"},
    {"1.000000000000000111022302462515654042363166809082031250000000001", 'd',
     "ios=0 d: 3FF0000000000001|ios=0 d: 4058C00000000000"},
    {"1e", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1.5e+", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1D", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1d+", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"Infin", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1E2+1", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"0x10", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1.5abc", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1..2", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"e5", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"'3'", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"T", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"2*1.5", 'd', "ios=0 d: 3FF8000000000000|ios=0 d: 4058C00000000000"},
    {"1*", 'd', "ios=0 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"2* 3", 'd', "ios=0 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"2 *3", 'd', "ios=0 d: 4000000000000000|ios=0 d: 4058C00000000000"},
    {"-2*3", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"2.0*3", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"2*-3", 'd', "ios=0 d: C008000000000000|ios=0 d: 4058C00000000000"},
    // gfortran goes on reading this record after the error; here the next read takes the
    // next record, as after every other bad item.
    {"0*5", 'd', "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000"},
    {"1.5,,", 'd', "ios=0 d: 3FF8000000000000|ios=0 d: 4058C00000000000"},
    {"1.5;2", 'd', "ios=0 d: 3FF8000000000000|ios=0 d: 4058C00000000000"},
    {"inf/", 'd', "ios=0 d: 7FF0000000000000|ios=0 d: 4058C00000000000"},
    {"0.1", 'f', "ios=0 f: 3DCCCCCD|ios=0 f: 42C60000"},
    {"16777217", 'f', "ios=0 f: 4B800000|ios=0 f: 42C60000"},
    {"1e39", 'f', "ios=0 f: 7F800000|ios=0 f: 42C60000"},
    {"-1e39", 'f', "ios=0 f: FF800000|ios=0 f: 42C60000"},
    {"1e-46", 'f', "ios=0 f: 00000000|ios=0 f: 42C60000"},
    {"1e-40", 'f', "ios=0 f: 000116C2|ios=0 f: 42C60000"},
    {"7.1e-46", 'f', "ios=0 f: 00000001|ios=0 f: 42C60000"},
    {"3.4028235e38", 'f', "ios=0 f: 7F7FFFFF|ios=0 f: 42C60000"},
    {"3.4028236e38", 'f', "ios=0 f: 7F800000|ios=0 f: 42C60000"},
    {"1.00000005960464477539062500001", 'f', "ios=0 f: 3F800001|ios=0 f: 42C60000"},
    {"1.000000059604644775390625", 'f', "ios=0 f: 3F800000|ios=0 f: 42C60000"},
    {"1d-40", 'f', "ios=0 f: 000116C2|ios=0 f: 42C60000"},
    {"+3", 'i', "ios=0 i: 3|ios=0 i: 99"},
    {"-0", 'i', "ios=0 i: 0|ios=0 i: 99"},
    {"03", 'i', "ios=0 i: 3|ios=0 i: 99"},
    {"2147483647", 'i', "ios=0 i: 2147483647|ios=0 i: 99"},
    {"-2147483648", 'i', "ios=0 i: -2147483648|ios=0 i: 99"},
    {"2147483648", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"-2147483649", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"3.", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"3e0", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"1.0", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"- 3", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"3-", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"abc", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"\"5\"", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"++3", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"5/", 'i', "ios=0 i: 5|ios=0 i: 99"},
    {"5;", 'i', "ios=0 i: 5|ios=0 i: 99"},
    {"3*5", 'i', "ios=0 i: 5|ios=0 i: 99"},
    {"2*-4", 'i', "ios=0 i: -4|ios=0 i: 99"},
    {"inf", 'i', "ios=5010 i: -777|ios=0 i: 99"},
    {"9223372036854775807", 'l', "ios=0 l: 9223372036854775807|ios=0 l: 99"},
    {"-9223372036854775808", 'l', "ios=0 l: -9223372036854775808|ios=0 l: 99"},
    {"9223372036854775808", 'l', "ios=5010 l: -777|ios=0 l: 99"},
    {"-9223372036854775809", 'l', "ios=5010 l: -777|ios=0 l: 99"},
    {"abc def", 's', "ios=0 s: [abc]|ios=0 s: [99]"},
    {"'it''s' x", 's', "ios=0 s: [it's]|ios=0 s: [99]"},
    {"\"say \"\"hi\"\"\" x", 's', "ios=0 s: [say \"hi\"]|ios=0 s: [99]"},
    {"'a b'c", 's', "ios=5010 s: [<unset>]|ios=0 s: [99]"},
    {"'ab'x", 's', "ios=5010 s: [<unset>]|ios=0 s: [99]"},
    {"ab/cd", 's', "ios=0 s: [ab]|ios=0 s: [99]"},
    {"ab,cd", 's', "ios=0 s: [ab]|ios=0 s: [99]"},
    {"ab;cd", 's', "ios=0 s: [ab]|ios=0 s: [99]"},
    {"ab'cd", 's', "ios=0 s: [ab'cd]|ios=0 s: [99]"},
    {"a''b", 's', "ios=0 s: [a''b]|ios=0 s: [99]"},
    {"2*xy", 's', "ios=0 s: [xy]|ios=0 s: [99]"},
    {"3abc", 's', "ios=0 s: [3abc]|ios=0 s: [99]"},
    {"3*", 's', "ios=0 s: [<unset>]|ios=0 s: [99]"},
    {"1.5", 's', "ios=0 s: [1.5]|ios=0 s: [99]"},
    {"a\tb", 's', "ios=0 s: [a]|ios=0 s: [99]"},
    {"'a,b/c'", 's', "ios=0 s: [a,b/c]|ios=0 s: [99]"},
    {"''", 's', "ios=0 s: []|ios=0 s: [99]"},
    {"*", 's', "ios=0 s: [*]|ios=0 s: [99]"},
    {"x*y", 's', "ios=0 s: [x*y]|ios=0 s: [99]"},
    {"2*'a b' z", 's', "ios=0 s: [a b]|ios=0 s: [99]"},
};

TEST(ListIn, ItemsAsGfortranReadsThem) {
    for (const auto& c : item_cases) {
        // A count of 1 for both reads: a 'd' case runs "d1 d1". The second read must give the 99
        // of the next record, printed as 4058C00000000000 for a double and 42C60000 for a float,
        // whether the item was good, null or bad.
        const std::string reads_wanted = std::string(1, c.type) + "1";
        EXPECT_EQ(reads(c.item + "\n99\n", reads_wanted + " " + reads_wanted, false), c.want)
            << c.item;
        // Texts have no separate array route in one_read, so a second run would be the same read
        // again.
        if (c.type != 's') {
            EXPECT_EQ(reads(c.item + "\n99\n", reads_wanted + " " + reads_wanted, true), c.want)
                << c.item;
        }
    }
}

// Deliberate differences: after a bad item gfortran sometimes goes on inside the same record
// (and for "." even stores 0 and swallows the next record); this reader always resumes on the
// next record. A read after the end of the file ends again (gfortran reports 5001 then). A
// slash that is the very last byte of a file ends the read normally (gfortran reports the end).
// A carriage return that no line feed follows stops the run, naming the file, the line and the
// column (gfortran takes it for a separator: "1\r2\r\n3\r\n" reads 1 2, then 3), so that a file
// of old Mac line ends is never read as one record.
TEST(ListIn, DifferencesFromGfortranAreSound) {
    EXPECT_EQ(reads(".\n99\n", "d1 d1", false),
              "ios=5010 d: C088480000000000|ios=0 d: 4058C00000000000");
    // The values stored before the end stay in their targets, and the second read leaves its own
    // target unchanged while reporting the end once more.
    EXPECT_EQ(reads("1 2\n", "i3 i1", false), "ios=-1 i: 1 2 -777|ios=-1 i: -777");
    EXPECT_EQ(reads("1 2/", "i3", false), "ios=0 i: 1 2 -777");
    // A repeat count one above the largest 32-bit integer is a bad item. It must not wrap round to
    // some other count and store the 1.
    EXPECT_EQ(reads("2147483648*1\n99\n", "i1 i1", false), "ios=5010 i: -777|ios=0 i: 99");
    const auto r = testing::run_captured([] { reads("1\r2\r\n3\r\n", "i2 i1", false); });
    // The stop leaves reads before its own close_unit, so the unit is released here for the tests
    // that follow.
    close_unit(unit);
    EXPECT_TRUE(r.stopped);
    // Only the end of the message is compared, because the path before it depends on where the
    // scratch folder lies.
    EXPECT_NE(r.output.find(", line           1 , column           2 : a carriage return without a "
                            "line feed (an old Mac line end)"),
              std::string::npos)
        << r.output;
}

TEST(ListIn, MixedTargets) {
    // gfortran refuses a repeated value for a target of another type or kind, even int32 then
    // int64; null repeats go anywhere.
    const std::string file = scratch_folder("listin_mixed") + "/m.txt";
    // One read usually takes one record, but not always. The fourth read gets three null values
    // from "3*" and goes on to the next line for 4 and 5, dropping the 6. The seventh passes over
    // the blank line, takes a"b 1 2 and finds its 3 and 4 on the following line.
    write_file(file,
               "abc 12 1.5 2.5d0 9\n'x y', 2*7, /\n 2*3 1e1 8\n3*\n4 5 6\nw,,,,1\n"
               "q 1 2 3 2.5\n\n\"a\"\"b\" 1 2\n 3 4\n");
    open_unit(unit, file);
    // Status and all five targets after one read. In the second row the 2*7 fills the integer,
    // then its second copy meets the float and is refused, so i is 7 and everything after it is
    // unchanged.
    struct row {
        int ios;
        std::string s;
        int32_t i;
        float f;
        double d;
        int64_t l;
    } want[] = {
        {0, "abc", 12, 1.5f, 2.5, 9},
        {iostat_bad_value, "x y", 7, -777.0f, -777.0, -777},
        {iostat_bad_value, "3", -777, -777.0f, -777.0, -777},
        // gfortran resumes inside the record of the error here; this reader on the next one.
        {0, "<unset>", -777, -777.0f, 4.0, 5},
        {0, "w", -777, -777.0f, -777.0, 1},
        {iostat_bad_value, "q", 1, 2.0f, 3.0, -777},
        {0, "a\"b", 1, 2.0f, 3.0, 4},
        {iostat_end, "<unset>", -777, -777.0f, -777.0, -777},
    };
    for (const row& w : want) {
        // The targets are set afresh for each row; otherwise a value left by the row before could
        // pass for one stored by this read.
        std::string s = "<unset>";
        int32_t i = -777;
        float f = -777.0f;
        double d = -777.0;
        int64_t l = -777;
        EXPECT_EQ(list_read(unit, {&s, &i, &f, &d, &l}), w.ios) << w.s;
        EXPECT_EQ(s, w.s);
        EXPECT_EQ(i, w.i) << w.s;
        EXPECT_EQ(f, w.f) << w.s;
        EXPECT_EQ(d, w.d) << w.s;
        EXPECT_EQ(l, w.l) << w.s;
    }
    close_unit(unit);

    // Each record serves one read below. In the first five the first target takes its copy and the
    // second, of another type or size, is refused; the last holds only null values and fits any
    // pair.
    write_file(file, "2*7\n2*1.5\n2*7\n2*7\n2*7\n2*\n");
    open_unit(unit, file);
    int32_t i = -7;
    int64_t l = -7;
    float f = -7;
    double d = -7;
    std::string s = "u";
    EXPECT_EQ(list_read(unit, {&i, &l}), iostat_bad_value);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(list_read(unit, {&f, &d}), iostat_bad_value);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(list_read(unit, {&i, &f}), iostat_bad_value);
    EXPECT_EQ(list_read(unit, {&s, &i}), iostat_bad_value);
    EXPECT_EQ(s, "7");
    EXPECT_EQ(list_read(unit, {&i, &s}), iostat_bad_value);
    // f still holds 1.5 from an earlier read. Both reals go back to -7 so that the null repeat can
    // be seen to leave them alone.
    f = -7;
    d = -7;
    EXPECT_EQ(list_read(unit, {&f, &d}), iostat_ok);
    EXPECT_EQ(f, -7.0f);
    EXPECT_EQ(d, -7.0);
    close_unit(unit);
}

// A NUL byte is what a file that is not text holds: no item takes it, a text no more than a
// number, while one in the ignored rest of a record passes. A line that never ends stops the run.
TEST(ListIn, NulBytesAreNoItems) {
    const std::string file = scratch_folder("listin_nul") + "/n.txt";
    // The length has to be given, since a std::string made from the bare literal would end at the
    // first NUL. The four records take 6 + 7 + 6 + 4 = 23 bytes; change the count together with
    // the text.
    write_file(file, std::string("A\0B 1\n'x\0' 2\nC 3 \0\nD 4\n", 23));
    open_unit(unit, file);
    // The first two records have the NUL inside the text item, unquoted and quoted, and neither
    // target is stored. In the third it comes after both values, where the record is no longer
    // read.
    struct row {
        int ios;
        std::string s;
        int32_t i;
    } want[] = {
        {iostat_bad_value, "<unset>", -7},
        {iostat_bad_value, "<unset>", -7},
        {iostat_ok, "C", 3},
        {iostat_ok, "D", 4},
        {iostat_end, "<unset>", -7},
    };
    for (const row& w : want) {
        std::string s = "<unset>";
        int32_t i = -7;
        EXPECT_EQ(list_read(unit, {&s, &i}), w.ios) << w.s;
        EXPECT_EQ(s, w.s);
        EXPECT_EQ(i, w.i) << w.s;
    }
    close_unit(unit);
    // This device gives zero bytes without end and never a line feed, so only the limit on the
    // length of a line, 16777216 characters, can end the read.
    open_unit(unit, "/dev/zero");
    const auto r = testing::run_captured([&] {
        float f = 0;
        list_read(unit, {&f});
    });
    EXPECT_TRUE(r.stopped);
    // The path is fixed here, so the whole message can be compared, and nothing else may be
    // printed.
    EXPECT_EQ(r.output,
              " not a text file: /dev/zero, line           1 : longer than 16777216 characters\n");
    close_unit(unit);
}

TEST(ListIn, InternalReads) {
    // Three integers are wanted from each text. Running out of text is the end, as in "1 2" and
    // also "1,", where the closing comma does not count as a null value for what is missing. A
    // slash ends the read normally with as few as one value, and a fourth value is ignored.
    struct row {
        std::string text;
        int ios;
        std::vector<int32_t> want;
    } rows[] = {
        {"1 2", iostat_end, {1, 2, -7}},
        {"1\n2 3", 0, {1, 2, 3}},  // a line feed in the text is a blank
        {"", iostat_end, {-7, -7, -7}},
        {"1 / 3", 0, {1, -7, -7}},
        {"1,,3", 0, {1, -7, 3}},
        {"2*4 x", iostat_bad_value, {4, 4, -7}},
        {"1,", iostat_end, {1, -7, -7}},
        {"1,2,", iostat_end, {1, 2, -7}},
        {"1 2 3 4", 0, {1, 2, 3}},
    };
    for (const row& r : rows) {
        std::vector<int32_t> a(3, -7);
        EXPECT_EQ(list_read_text(r.text, {&a[0], &a[1], &a[2]}), r.ios) << r.text;
        EXPECT_EQ(a, r.want) << r.text;
    }
    std::string s = "zz";
    EXPECT_EQ(list_read_text("'ab", {&s}), 0);  // the end of the text closes the quote
    EXPECT_EQ(s, "ab");
    double d = -7;
    // A number that breaks off after its exponent letter is refused as a whole; the 1.5 in front
    // of it is not stored.
    EXPECT_EQ(list_read_text("1.5e", {&d}), iostat_bad_value);
    EXPECT_EQ(d, -7);
    // With no targets the text is not judged at all, so even one that is no number gives 0.
    EXPECT_EQ(list_read_text("anything", {}), 0);
}

TEST(ListIn, ParsesSingleValues) {
    // list_parse_real takes exactly one item: the Fortran forms such as 1d3 and 1+3 are good, but
    // a blank, a separator or a repeat count around the number makes it fail.
    struct real_row {
        std::string item;
        bool ok;
        double value;
    } reals[] = {
        {"1.5", true, 1.5},  {"1d3", true, 1000}, {"+.5e1", true, 5}, {"-2", true, -2},
        {"1+3", true, 1000}, {"1e-400", true, 0}, {"1.5 ", false, 0}, {" 1.5", false, 0},
        {"2*1.5", false, 0}, {"", false, 0},      {"1,", false, 0},   {"abc", false, 0},
    };
    for (const auto& r : reals) {
        double v = -7;
        EXPECT_EQ(list_parse_real(r.item, v), r.ok) << r.item;
        // On failure the variable must keep the -7 it started with, so a caller can set a default
        // first.
        EXPECT_EQ(v, r.ok ? r.value : -7) << r.item;
    }
    float f = 0;
    // The text lies just above the middle between 1 and the next float, by 1 in the 29th decimal
    // place. A double cannot hold that digit; going through one would leave the exact middle,
    // which rounds to the even neighbour, 1.
    EXPECT_TRUE(list_parse_real("1.00000005960464477539062500001", f));
    EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));  // rounded once, not through a double
    double inf = 0;
    // Overflow is not a failure here: the result is an infinity with the sign of the text. Callers
    // that need finite values have to check for themselves or use list_read_finite.
    EXPECT_TRUE(list_parse_real("-1e999", inf));
    EXPECT_EQ(inf, -std::numeric_limits<double>::infinity());

    // Integers take an optional sign and digits only, so 1e3 fails although it is a whole number.
    // One above INT64_MAX fails instead of wrapping.
    struct int_row {
        std::string item;
        bool ok;
        int64_t value;
    } ints[] = {
        {"42", true, 42},  {"+7", true, 7},
        {"-0", true, 0},   {"9223372036854775807", true, INT64_MAX},
        {"2.5", false, 0}, {"1e3", false, 0},
        {"+-1", false, 0}, {"9223372036854775808", false, 0},
        {"", false, 0},    {"+", false, 0},
    };
    for (const auto& r : ints) {
        int64_t v = -7;
        EXPECT_EQ(list_parse_int(r.item, v), r.ok) << r.item;
        EXPECT_EQ(v, r.ok ? r.value : -7) << r.item;
    }
    // The type of the variable sets the range: 2147483648 would fit an int64_t but is refused for
    // an int32_t, while the smallest int32_t is still accepted.
    int32_t small = -7;
    EXPECT_FALSE(list_parse_int("2147483648", small));
    EXPECT_EQ(small, -7);
    EXPECT_TRUE(list_parse_int("-2147483648", small));
    EXPECT_EQ(small, INT32_MIN);
}

TEST(ListIn, RecordsAcrossTheReadBuffer) {
    // Enough records that many straddle the unit's read buffer; every value comes back.
    const std::string file = scratch_folder("listin_many") + "/many.txt";
    std::string bytes;
    const int n = 150000;
    // Records grow from 8 bytes, "0 0.25" with its line end, to 18 bytes, so the borders of the
    // buffer fall at varying places: inside numbers, at blanks or between the two characters of a
    // line end.
    for (int r = 0; r < n; ++r) bytes += std::to_string(r) + " " + std::to_string(r) + ".25\r\n";
    write_file(file, bytes);
    open_unit(unit, file);
    float v[2];
    // Failures are counted and checked once, since one lost record would shift all later ones and
    // flood the output.
    int bad = 0;
    for (int r = 0; r < n; ++r) {
        // Exact comparison is right: r stays below 2^18, which leaves a 24-bit float at least 6
        // bits for the fraction, and .25 needs only 2.
        if (list_read_array(unit, v, 2) != 0 || v[0] != static_cast<float>(r) ||
            v[1] != static_cast<float>(r + 0.25)) {
            ++bad;
        }
    }
    EXPECT_EQ(bad, 0);
    // After exactly n records the end must come, so no record was split into two or read twice.
    EXPECT_EQ(list_read_array(unit, v, 2), iostat_end);
    close_unit(unit);
}

TEST(ListIn, FiniteReadsStopAtTheValueAndItsLine) {
    // Each record is read as 3 reals; the status, the value number where the read stopped and the
    // unit's line number afterwards (the line that holds it). Blank lines count as lines.
    struct row {
        // item counts values from 1 and is 0 when no single value is to blame. In "1
        // 2\n-Infinity\n" the third value stops the read, so item is 3 and the line is 2. In
        // "2*inf 3\n" the first copy of the repeat is already refused, so item is 1.
        const char* file;
        int status;
        int64_t item;
        int64_t line;
    } rows[] = {
        {"1 2 3\n", iostat_ok, 0, 1},
        {"1 2\n\n3 4\n", iostat_ok, 0, 3},
        {"1 nan 3\n", iostat_not_finite, 2, 1},
        {"1 2\n-Infinity\n", iostat_not_finite, 3, 2},
        {"1e39 2 3\n", iostat_not_finite, 1, 1},  // beyond the 4-byte range
        {"2*inf 3\n", iostat_not_finite, 1, 1},
        {"1 NA 3\n", iostat_bad_value, 2, 1},
        {"1 2 3\x01\n", iostat_bad_value, 3, 1},
        {"1 2\n", iostat_end, 0, 1},
    };
    const std::string dir = scratch_folder("listin_finite");
    for (const row& r : rows) {
        write_file(dir + "/f.txt", r.file);
        open_unit(unit, dir + "/f.txt");
        float v[3] = {0, 0, 0};
        // Starting from -1 shows that a good read really sets item to 0.
        int64_t item = -1;
        EXPECT_EQ(list_read_finite(unit, v, 3, item), r.status) << r.file;
        EXPECT_EQ(item, r.item) << r.file;
        // The line number belongs to the connection, so it is asked for before the unit is closed.
        EXPECT_EQ(unit_line_number(unit), r.line) << r.file;
        close_unit(unit);
    }
    // Doubles: the 8-byte range holds 1e39, not 1e309.
    write_file(dir + "/d.txt", "1e39\n1e309\n");
    open_unit(unit, dir + "/d.txt");
    double d = 0;
    int64_t item = 0;
    EXPECT_EQ(list_read_finite(unit, &d, 1, item), iostat_ok);
    EXPECT_EQ(d, 1e39);
    EXPECT_EQ(list_read_finite(unit, &d, 1, item), iostat_not_finite);
    // After a refused value the text of its line is still at hand, without the line end, for a
    // message to quote.
    EXPECT_EQ(unit_last_line(unit), "1e309");
    close_unit(unit);
}

TEST(ListIn, WholePartsOfLevelsAreExact) {
    // Whole parts from the digits: a 4-byte real holds 24 bits, so 16777217 would be 16777216
    // and 55.99999999 would be 56.
    struct row {
        // Parts after the point are cut off towards zero, so 55.99999999 gives 55 and -0.5 gives
        // 0. The exponent moves the point first: 123e-2 is 1.23 and gives 1. Numbers too large are
        // held at 2^62 with their sign, while infinities, nans and malformed items are refused.
        const char* item;
        bool ok;
        int64_t whole;
    } rows[] = {
        {"16777217", true, 16777217},
        {"2147483647", true, 2147483647},
        {"55.99999999", true, 55},
        {"-0.5", true, 0},
        {"3.9", true, 3},
        {"-16777217.9", true, -16777217},
        {"1.6777217e7", true, 16777217},
        {"16777217d0", true, 16777217},
        {"1+3", true, 1000},
        {"+.5e1", true, 5},
        {"123e-2", true, 1},
        {"0.000016777217e12", true, 16777217},
        {"5.", true, 5},
        {"1e400", true, int64_t{1} << 62},
        {"-1e30", true, -(int64_t{1} << 62)},
        {"inf", false, 0},
        {"nan", false, 0},
        {".", false, 0},
        {"1e", false, 0},
        {"1x", false, 0},
    };
    for (const row& r : rows) {
        int64_t w = -777;
        EXPECT_EQ(list_parse_whole(r.item, w), r.ok) << r.item;
        if (r.ok) {
            EXPECT_EQ(w, r.whole) << r.item;
        }
    }
    // In a record: the positions that want it get the whole part besides the 4-byte real; a
    // repeat gives each copy its whole part and a null value leaves both targets as they were.
    const std::string dir = scratch_folder("listin_wholes");
    // The integers above 2^24 are odd, so a 4-byte real cannot hold them and any whole part taken
    // from the real would be off by one.
    write_file(dir + "/f.txt", "16777217 2 130\n2*16777219,55.99999999\n16777221,,7\n");
    open_unit(unit, dir + "/f.txt");
    float v[3] = {0, 0, 0};
    int64_t w[3] = {-1, -1, -1};
    // One flag per position: 1 asks for the whole part, cut towards zero, and 0 leaves that
    // element of w alone.
    const uint8_t want[3] = {1, 1, 0};
    int64_t item = 0;
    // The arrays are carried from record to record and the later checks build on them, so a failed
    // read ends the test.
    ASSERT_EQ(list_read_finite(unit, v, w, want, 3, item), iostat_ok);
    EXPECT_EQ(w[0], 16777217);
    EXPECT_EQ(v[0], 16777216.0f);
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[2], -1);  // not wanted
    EXPECT_EQ(v[2], 130.0f);
    ASSERT_EQ(list_read_finite(unit, v, w, want, 3, item), iostat_ok);
    EXPECT_EQ(w[0], 16777219);
    EXPECT_EQ(w[1], 16777219);
    // The real rounds to 56 while the whole part of the same text would be 55; this difference is
    // why whole parts are taken from the digits.
    EXPECT_EQ(v[2], 56.0f);
    ASSERT_EQ(list_read_finite(unit, v, w, want, 3, item), iostat_ok);
    EXPECT_EQ(w[0], 16777221);
    // The value between the two commas is null, so this is still the 16777219 of the record
    // before.
    EXPECT_EQ(w[1], 16777219);
    // Also left from the record before: 16777219 lies midway between the floats 16777218 and
    // 16777220 and was rounded to the one with the even last bit.
    EXPECT_EQ(v[1], 16777220.0f);
    EXPECT_EQ(list_read_finite(unit, v, w, want, 3, item), iostat_end);
    close_unit(unit);
}

TEST(ListIn, WholeNumbersOnlyWhereTheTextIsOne) {
    // Positions that want the whole number get it when the text is one, whatever its form, and
    // list_not_whole when a digit other than 0 follows the point or it passes 2^62.
    struct row {
        // The form of the text does not matter, only its value: 5.00 is whole because just zeros
        // follow the point, and 1.00000001e7 is not, being 10000000.1. Unlike the cut whole parts,
        // a number beyond 2^62 such as 1e30 is not held at the limit but marked list_not_whole.
        const char* item;
        int64_t whole;
    } rows[] = {
        {"16777217", 16777217},
        {"1.6777217e7", 16777217},
        {"0.000016777217e12", 16777217},
        {"-20000379", -20000379},
        {"5.00", 5},
        {"2d3", 2000},
        {"0", 0},
        {"55.99999999", list_not_whole},
        {"0.1", list_not_whole},
        {"20000379.5", list_not_whole},
        {"2e-3", list_not_whole},
        {"1.00000001e7", list_not_whole},
        {"1e30", list_not_whole},
    };
    const std::string dir = scratch_folder("listin_whole_numbers");
    std::string text;
    // All the items go into one record, so a single read must judge each position by itself.
    for (const row& r : rows) text += std::string(r.item) + " ";
    write_file(dir + "/f.txt", text + "\n");
    constexpr int64_t n = sizeof rows / sizeof rows[0];
    float v[n];
    int64_t w[n];
    uint8_t want[n];
    for (int64_t i = 0; i < n; ++i) {
        w[i] = -777;
        // 2 asks for the number only if it is whole, where 1 would cut the fraction off.
        want[i] = 2;
    }
    int64_t item = 0;
    open_unit(unit, dir + "/f.txt");
    // A value that is not whole does not make the read fail; the mark in w is the only sign of it,
    // so callers have to look there.
    ASSERT_EQ(list_read_finite(unit, v, w, want, n, item), iostat_ok);
    close_unit(unit);
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(w[i], rows[i].whole) << rows[i].item;
    EXPECT_EQ(v[0], 16777216.0f);
}

TEST(ListIn, LineReadsTakeTheirValuesFromOneLine) {
    // Reads of 3 integers: status, values read, the line where the read ended and what was read.
    struct row {
        const char* file;
        int status;
        int64_t got;
        int64_t line;
        int32_t v0, v1, v2;
    } rows[] = {
        {"5 3 2\n", iostat_ok, 3, 1, 5, 3, 2},
        {"5 3 2 99 x\n", iostat_ok, 3, 1, 5, 3, 2},     // the rest of the line is not read
        {"\n  \t\n5 3 2\n", iostat_ok, 3, 3, 5, 3, 2},  // lines of blanks are passed over
        {"5,3,2\n", iostat_ok, 3, 1, 5, 3, 2},
        {"3*0\n", iostat_ok, 3, 1, 0, 0, 0},
        {"1438 540\n1439 0 0\n", iostat_short_line, 2, 1, 1438, 540, -7},
        {"5 3 /\n", iostat_short_line, 2, 1, 5, 3, -7},
        {"5,,2\n", iostat_short_line, 2, 1, 5, -7, 2},
        {"5 3 2.5\n", iostat_bad_value, 2, 1, 5, 3, -7},
        {"\n\n", iostat_end, 0, 2, -7, -7, -7},
    };
    const std::string dir = scratch_folder("listin_line");
    for (const row& r : rows) {
        write_file(dir + "/f.txt", r.file);
        open_unit(unit, dir + "/f.txt");
        int32_t v[3] = {-7, -7, -7};
        int64_t got = -1;
        EXPECT_EQ(list_read_line(unit, v, 3, got), r.status) << r.file;
        EXPECT_EQ(got, r.got) << r.file;
        EXPECT_EQ(unit_line_number(unit), r.line) << r.file;
        EXPECT_EQ(v[0], r.v0) << r.file;
        EXPECT_EQ(v[1], r.v1) << r.file;
        EXPECT_EQ(v[2], r.v2) << r.file;
        close_unit(unit);
    }
}

TEST(ListIn, LineReadsIntoTargetsOfAnyKind) {
    // "row column value": two integers and a real from one line.
    struct row {
        // The same rules hold when the targets differ in type. In "1 x 2\n" the bad item stops the
        // read after one value, so the 2 behind it is not stored; in the second row the x is never
        // reached, because the three targets are filled before it.
        const char* file;
        int status;
        int64_t got;
        int64_t line;
        int32_t i, j;
        double value;
    } rows[] = {
        {"55 55 0.5\n", iostat_ok, 3, 1, 55, 55, 0.5},
        {"\n 1 2 3e-1 x\n", iostat_ok, 3, 2, 1, 2, 0.3},
        {"55 55\n56 56 1\n", iostat_short_line, 2, 1, 55, 55, -7},
        {"1 2 /\n", iostat_short_line, 2, 1, 1, 2, -7},
        {"1 x 2\n", iostat_bad_value, 1, 1, 1, -7, -7},
        {"\n", iostat_end, 0, 1, -7, -7, -7},
    };
    const std::string dir = scratch_folder("listin_line_targets");
    for (const row& r : rows) {
        write_file(dir + "/f.txt", r.file);
        open_unit(unit, dir + "/f.txt");
        int32_t i = -7, j = -7;
        double value = -7;
        int64_t got = -1;
        EXPECT_EQ(list_read_line(unit, {&i, &j, &value}, got), r.status) << r.file;
        EXPECT_EQ(got, r.got) << r.file;
        EXPECT_EQ(unit_line_number(unit), r.line) << r.file;
        EXPECT_EQ(i, r.i) << r.file;
        EXPECT_EQ(j, r.j) << r.file;
        EXPECT_EQ(value, r.value) << r.file;
        close_unit(unit);
    }
}

TEST(ListIn, StandardInputAndUnreadableUnits) {
    const std::string dir = scratch_folder("listin_stdin");
    write_file(dir + "/stdin.txt", "7 8\n\n9 x\n");
    std::fflush(stdin);
    // freopen closes descriptor 0, so a duplicate is kept to give the process its real standard
    // input back afterwards.
    const int saved = ::dup(0);
    ASSERT_TRUE(std::freopen((dir + "/stdin.txt").c_str(), "r", stdin));
    int32_t a[2] = {0, 0};
    // The three statuses are kept and checked only after standard input has been restored. The
    // second read passes over the blank line, stores the 9 and fails at x; the third finds nothing
    // after that record.
    const int first = list_read_array(input_unit, a, 2);
    const int second = list_read_array(input_unit, a, 2);
    const int third = list_read_array(input_unit, a, 1);
    ::dup2(saved, 0);
    ::close(saved);
    // Reading to the end leaves the end-of-file mark set on the stream, and later readers of stdin
    // would stop at it.
    std::clearerr(stdin);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, iostat_bad_value);
    // Replaces the 7 of the first read: the value before the bad item is stored, and the read at
    // the end leaves it as it is.
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(third, iostat_end);

    open_options wo;
    wo.action = file_action::write;
    open_unit(unit, dir + "/out.txt", wo);
    double d = 0;
    // Reading a unit opened for writing returns a positive status, so a caller can tell it from
    // the end of a file, which is negative.
    EXPECT_GT(list_read(unit, {&d}), 0);
    close_unit(unit);
}

}  // namespace
}  // namespace quarnel
