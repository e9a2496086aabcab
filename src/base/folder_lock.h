// The folders a run writes its results in, held for the whole run: two runs (of either program)
// that write into one folder at once would mix their result files, so the second one stops
// before it writes anything. The hold is a lock of the system on the folder itself (an
// exclusive flock on a descriptor of the folder, never waited for): the system lets it go when
// the process ends, however it ends (kill -9 too), and it leaves no file behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The folder of a file name: the part before its last "/" ("/" for a file of the root folder),
// "." for a name without one.
std::string folder_of(std::string_view file);

// Holds each of `folders` ("." the current folder) that this process does not hold yet, in the
// order of their names; a folder that does not exist is passed over (nothing is written there).
// Returns the absolute name of the first folder that another process holds, before taking any
// later one; empty when every folder is held. On a file system without locks the folder cannot
// be held: the run goes on, and the first such folder is named on the console once.
std::string hold_folders(std::vector<std::string> folders);

// The line that stops a run whose folder another run holds.
std::string folder_in_use_line(std::string_view folder);

// Lets every held folder go (the end of a run inside a longer process; tests).
void release_folders();

}  // namespace quarnel
