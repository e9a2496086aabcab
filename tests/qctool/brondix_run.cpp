// In-process runs of the QC tool for the tests.
#include "qctool/brondix_run.h"

#include <sstream>

#include "base/console.h"
#include "base/units.h"
#include "qctool/driver/qc_program.h"

namespace quarnel::testing {

// Several runs share one process, so the units are reset before each. The argument array only
// points into the caller's strings, which therefore must live until the program returns. Capturing
// has to start before the program is called, and the text is taken while the capture still exists.
brondix_result run_brondix(const std::vector<std::string>& args) {
    reset_units();
    std::vector<const char*> argv{"brondix"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    brondix_result r;
    console_capture cap;
    r.status = brondix_main(static_cast<int>(argv.size()), argv.data());
    r.output = cap.text();
    return r;
}

std::vector<std::vector<std::string>> rows_of(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::vector<std::string> row;
        for (std::string w; f >> w;) row.push_back(w);
        // Blank lines are dropped, so callers may use the first word of a row without a check.
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::map<int, int> status_codes(const std::string& status_file, const std::string& block) {
    std::map<int, int> codes;
    bool in = false;
    // A block name switches collecting on or off until the next block name, so rows before the
    // first one are ignored.
    for (const auto& row : rows_of(status_file)) {
        if (row[0] == "MARKER_STATUS" || row[0] == "ANIMAL_STATUS") {
            in = row[0] == block;
            continue;
        }
        // The first two words must be integers: "3 1" stores code 1 under index 3. If an index
        // comes twice, the later row wins.
        if (in && row[0][0] != '#') codes[std::stoi(row[0])] = std::stoi(row[1]);
    }
    return codes;
}

}  // namespace quarnel::testing
