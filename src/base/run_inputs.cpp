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

// Where the walk of a name ends (result_resolve): its folder (device and inode) and the last
// name there, and whether what stands there is written as it stands (a device, a pipe, the run's
// own standard output or error) rather than made or replaced by a file of the run's own.
struct walk_end {
    bool found = false;
    bool as_it_stands = false;
    std::string place;
};

walk_end end_of_walk(const std::string& name) {
    result_spot spot;
    char where[8];
    walk_end end;
    if (result_resolve(name.c_str(), spot, where, sizeof(where)) == 0) {
        end.found = true;
        end.as_it_stands = spot.kind == result_kind::direct;  // held_fd >= 0 among them
        end.place =
            std::to_string(spot.dir_dev) + ":" + std::to_string(spot.dir_ino) + "/" + spot.last;
    }
    result_spot_close(spot);
    return end;
}

std::string place_of(const std::string& name) {
    const walk_end end = end_of_walk(name);
    return end.place;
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

bool result_written_as_it_stands(const std::string& name) { return end_of_walk(name).as_it_stands; }

std::pair<std::size_t, std::size_t> results_at_one_file(const std::vector<std::string>& names) {
    std::vector<walk_end> ends;
    for (const std::string& name : names) ends.push_back(end_of_walk(name));
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            const walk_end& a = ends[i];
            const walk_end& b = ends[j];
            // A name that cannot be walked stops the run at its own check; here only one name
            // given twice is told.
            if (!a.found || !b.found) {
                if (names[i] == names[j]) return {i, j};
                continue;
            }
            // Each result is made, or replaces what stood, at the place its walk ends: one name
            // reached twice (through links, "./") would lose the first. What is written as it
            // stands takes both, and hard links of one file are each replaced at their own name.
            if (a.place == b.place && !a.as_it_stands && !b.as_it_stands) return {i, j};
        }
    }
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
