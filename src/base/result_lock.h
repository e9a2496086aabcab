// The result files a run writes, held for the whole run: two runs (of either program) that would
// write one file at once would mix or lose it, so the second one stops before it writes
// anything. Runs that write different files, in one folder or not, both run. A file is held by
// an exclusive flock, never waited for, on a lock file of its own in the system's temporary
// folder (TMPDIR, else /tmp) named after a hash of the file's full name (its links followed, its
// folder's own absolute name): nothing is made in the user's folders, and the system lets the
// lock go when the process ends, however it ends (kill -9 too). A run removes its lock files
// when it ends; those of a killed run stay there, empty, and serve the next run. A device, a
// named pipe or a socket is written as it is and not held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

enum class hold_status {
    held,      // held by this process (now or earlier)
    busy,      // another process holds it
    not_held,  // its lock file cannot be made or locked (err says why): the run goes on
    unheld,    // nothing to hold: a device, a pipe, a socket, a folder, or no folder to write in
};

// Holds the result `name` ("solutions", "../logs/run1.log"); its full name goes to `full`, a
// buffer of `size` bytes, for held, busy and not_held. The lock folder is the TMPDIR entry of
// `envp` (else /tmp), read at the first hold of the process. Plain system calls on fixed
// buffers only: the QC tool's start-up hook holds its log with it before the C++ runtime starts.
hold_status hold_result_file(const char* name, const char* const* envp, char* full,
                             std::size_t size, int& err);

// Lets every held result go, removing its lock file (the end of a run; a process that ends
// without it leaves the lock files, which serve the next run). Plain system calls only.
void release_results();

// Holds each of `files` (the order does not matter: they are held in the order of their full
// names, so that two runs that share several of them never stop each other both). Returns the
// full name of the first one that another process holds, before taking any later one; empty
// when none is. Files that cannot be held (a lock folder that cannot be written, a file system
// without locks) do not stop the run: one warning line on the console names every such file
// and the reason, and is kept for the run's log (results_not_held_lines).
std::string hold_results(const std::vector<std::string>& files);

// The line that stops a run that would write a file another run is writing.
std::string result_in_use_line(std::string_view full);

// The warnings of hold_results so far in this process, without the console's leading blank.
const std::vector<std::string>& results_not_held_lines();

}  // namespace quarnel
