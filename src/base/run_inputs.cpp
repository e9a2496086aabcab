// The run's inputs and the guard that no output is written over one of them.
#include "base/run_inputs.h"

#include <sys/stat.h>

#include <utility>

#include "base/listout.h"
#include "base/result_place.h"
#include "base/text.h"

namespace quarnel {

namespace {

std::vector<run_input>& inputs() {
    static std::vector<run_input> list;
    return list;
}

// Where a file that does not exist yet would be made, as the walk of its name finds it: the
// folder (device and inode) and the last name there; empty when the walk stops.
std::string place_of(const std::string& name) {
    result_spot spot;
    char where[8];
    std::string place;
    if (result_resolve(name.c_str(), spot, where, sizeof(where)) == 0) {
        place = std::to_string(spot.dir_dev) + ":" + std::to_string(spot.dir_ino) + "/" + spot.last;
    }
    result_spot_close(spot);
    return place;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {};
    struct stat sb {};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_exists || b_exists) return false;
    const std::string place = place_of(a);
    return !place.empty() && place == place_of(b);
}

std::pair<std::size_t, std::size_t> results_at_one_file(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (same_file(names[i], names[j])) return {i, j};
    return {0, 0};
}

void set_run_inputs(std::vector<run_input> list) { inputs() = std::move(list); }

const run_input* run_input_of(std::string_view file) {
    const std::string name(trim(file));
    for (const run_input& in : inputs())
        if (same_file(name, in.name)) return &in;
    return nullptr;
}

void check_output_not_input(std::string_view file) {
    if (inputs().empty()) return;
    const run_input* in = run_input_of(file);
    if (!in) return;
    stop_with("the output \"" + std::string(trim(file)) + "\" is the " + in->what + " \"" +
              in->name + "\": the run would write over its input");
}

}  // namespace quarnel
