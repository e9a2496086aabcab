// The files a run reads, named before it writes anything, so that no output of the run is ever
// written over one of them; and the test of two names for one file that the check uses.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel {

// Whether two names lead to one file: the same name, or names of one existing file (a hard
// link, a symbolic link, "./x" for "x"), told by device and inode; names of files that do not
// exist yet lead to one file when their folders are one folder and their last names agree.
bool same_file(const std::string& a, const std::string& b);

// The first two of a run's results `names` (in the list's order) of which one would take the
// other's place, by their places in the list; {0, 0} when no two do: two names whose walks
// (result_resolve, through links and "./") end at one name in one folder, where the run makes or
// replaces a file. Such a run would write one over the other: it stops before its first step
// naming both. Results at one device, pipe or the run's own standard output, written as they
// stand, and hard links of one file, each replaced at its own name, are apart.
std::pair<std::size_t, std::size_t> results_at_one_file(const std::vector<std::string>& names);

// Whether the walk of `name` (result_resolve) ends at what a result is written to as it stands
// (a device, a pipe, the run's own standard output or error), which two results may share; false
// where it ends at a file the run would make or replace, or where the walk stops.
bool result_written_as_it_stands(const std::string& name);

struct run_input {
    std::string what;        // what the file is to the user: "data file", "file of OPTION ReadG"
    std::string name;        // the name the run reads it by
    bool read_back = false;  // an output of the run that is this file is kept, not written: the
                             // run reads back a file of its own kind that an earlier run wrote
};

// The inputs of the run, replacing any earlier list (an empty list ends the guard).
void set_run_inputs(std::vector<run_input> inputs);
// The input that `file` is, or null.
const run_input* run_input_of(std::string_view file);
// Stops the run when `file`, about to be created or replaced, is one of the run's inputs:
// "the output "solutions" is the data file "solutions": the run would write over its input".
// Every opening of the unit table that creates or replaces a file passes here.
void check_output_not_input(std::string_view file);

}  // namespace quarnel
