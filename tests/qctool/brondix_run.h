// Runs the QC tool in-process on an argument list, with the console captured.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quarnel::testing {

struct brondix_result {
    int status = -1;     // the exit status the program would give
    std::string output;  // its console output
};

brondix_result run_brondix(const std::vector<std::string>& args);

// The blank-separated words of each non-blank line of a file's text.
std::vector<std::vector<std::string>> rows_of(const std::string& text);

// The status code of every line of a status file's block ("MARKER_STATUS" or "ANIMAL_STATUS"),
// keyed by the line's index; comment lines are passed over.
std::map<int, int> status_codes(const std::string& status_file, const std::string& block);

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace quarnel::testing
