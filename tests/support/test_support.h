// Helpers shared by the unit tests: scratch folders, file fixtures, running code that stops.
#pragma once

#include <functional>
#include <string>

namespace quarnel::testing {

// A fresh empty folder under the build tree; the test's working files go there.
std::string scratch_folder(const std::string& name);
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

struct stop_result {
    bool stopped = false;
    int status = -1;
    std::string output;  // console output of the call
};
// Runs `f` with the console captured; tells whether it stopped and what it printed.
stop_result run_captured(const std::function<void()>& f);

}  // namespace quarnel::testing
