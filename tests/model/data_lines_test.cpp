// The records of an inbreeding file: what a line holds, what ends the file, and the lines that
// stop the run.
#include "model/data_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Each row's text is written to a file and read by calling read_inbreeding_line until it returns
// false or stops the run; the records, the stop flag and the printed text are then compared with
// the row. A bad line stops the run when a later line still reads as a record, as 3 0.3 does after
// 1501 x. With no such line left, as after total 2 animals, the reading ends with a warning.
TEST(InbreedingLines, RecordsEndsAndStops) {
    // Rows: the file, the three-field layout or not, the records read, the stop or warning
    // expected ("" for none).
    struct row {
        const char* name;
        const char* text;
        // False takes fields 1 and 2 as animal and coefficient; true takes the coefficient from
        // field 2 and the animal from field 3, so A12 0.1 1 gives (1, 0.1) and A12 is passed over.
        bool kaldr;
        std::vector<std::pair<int32_t, double>> records;
        const char* stop;
        const char* warning;
    };
    const row rows[] = {
        {"blank lines and more fields",
         "1 0.1\n\n2 0.25 sire 7\n  \t\n3 0\n",
         false,
         {{1, 0.1}, {2, 0.25}, {3, 0.0}},
         "",
         ""},
        {"a word in the middle",
         "1 0.1\n1501 x\n3 0.3\n",
         false,
         {{1, 0.1}},
         " cannot read inbreeding file inb.txt, line           2 , field           2 "
         "(coefficient): 1501 x",
         ""},
        {"a word on the first line",
         "1019 abc\n2 0.2\n",
         false,
         {},
         " cannot read inbreeding file inb.txt, line           1 , field           2 "
         "(coefficient): 1019 abc",
         ""},
        {"a short line",
         "1 0.1\n2\n3 0.3\n",
         false,
         {{1, 0.1}},
         " short line in inbreeding file inb.txt, line           2 : 1 of the 2 values a line "
         "holds (animal, coefficient): 2",
         ""},
        {"three fields, a word as the animal",
         "A12 0.1 1\nB7 0.25 x\nC 0.1 3\n",
         true,
         {{1, 0.1}},
         " cannot read inbreeding file inb.txt, line           2 , field           3 "
         "(animal): B7 0.25 x",
         ""},
        {"a last line that is no record",
         "1 0.1\n2 0.2\ntotal 2 animals\n\n",
         false,
         {{1, 0.1}, {2, 0.2}},
         "",
         " Warning: inbreeding file inb.txt, line 3 does not read as a record (animal, "
         "coefficient), nor does any line after it: the reading ends there: total 2 animals"},
        {"three fields read as two",
         "A12 0.1 1\nB7 0.25 2\n",
         false,
         {},
         "",
         " Warning: inbreeding file inb.txt, line 1 does not read as a record (animal, "
         "coefficient), nor does any line after it: the reading ends there: A12 0.1 1"},
    };
    const std::string dir = testing::scratch_folder("inbreeding_lines");
    constexpr int unit = 888;
    for (const row& r : rows) {
        testing::write_file(dir + "/inb.txt", r.text);
        open_unit(unit, dir + "/inb.txt");
        // Declared outside the captured call so that records read before a stop can still be
        // compared: the short line row must keep (1, 0.1).
        std::vector<std::pair<int32_t, double>> read;
        const testing::stop_result s = testing::run_captured([&] {
            int32_t a = 0;
            double f = 0.0;
            while (read_inbreeding_line(unit, "inb.txt", r.kaldr, a, f)) read.emplace_back(a, f);
        });
        close_unit(unit);
        EXPECT_EQ(read, r.records) << r.name;
        EXPECT_EQ(s.stopped, *r.stop != '\0') << r.name << "\n" << s.output;
        // A row fills in at most one of the two texts; with both, the warning would go unchecked.
        const std::string said = *r.stop != '\0' ? r.stop : r.warning;
        if (!said.empty()) {
            // The added newline makes the message end its printed line, so text trailing after it
            // fails the row.
            EXPECT_NE(s.output.find(said + "\n"), std::string::npos) << r.name << "\n" << s.output;
        } else {
            EXPECT_EQ(s.output, "") << r.name;
        }
    }
}

}  // namespace
}  // namespace quarnel
