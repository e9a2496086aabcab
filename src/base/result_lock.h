// The result files a run writes, held for the whole run: two runs (of either program) that would
// write one file at once would mix or lose it, so the second one stops before it writes
// anything. Runs that write different files, in one folder or not, both run. A file is held by
// an exclusive flock, never waited for, on a lock file of its own beside it, opened relative to
// the descriptor of its folder (that of its links' target, resolved as result_resolve does):
// ".<its name>.quarnel-hold" (".quarnel-hold-<hash of the folder and the name>" for a name too
// long for that), so that two names of one folder meet, and a folder too deep for the system to
// name is held all the same. A lock file is its owner's alone (mode 0600): any descriptor open on
// it could hold its lock, so no user who may not write the folder may open it. One that others
// may open (left by a killed run of an earlier version, 0444) is replaced by a fresh one, made
// under a name of its own, locked, and exchanged with it in one step; the lock file of a real run
// of another user who may write the folder cannot be opened by the run, which is then not held
// and says so. The environment (TMPDIR) plays no part. The system lets the lock go when the
// process ends, however it ends (kill -9 too). A lock file is made and listed for the stop
// handler with the stop signals held, and unlisted and removed so too, so that a stop signal
// finds it either not there or listed; a run removes its lock files when it ends, a stop signal
// too, and only while the name still leads to the file it holds; those of a killed run stay,
// empty, and serve the next run, which removes them at its end. A device, a named pipe or a
// socket is written as it is and not held. Anything but a regular file at a lock file's name (a
// pipe, a link, a folder), or another user's file there in a shared sticky folder (/tmp), is
// neither opened for long, written nor removed: the result is not held, and a warning says so.
// No result may take a lock file's name (result_write_fault).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The reasons, beside errno values, why a result is not held.
constexpr int hold_not_a_file = -1;  // something other than a regular file at the lock's name
constexpr int hold_not_own = -2;     // another user's file there, in a shared sticky folder

enum class hold_status {
    held,      // held by this process (now or earlier)
    busy,      // another process holds it
    not_held,  // its lock file cannot be made or locked (err says why): the run goes on
    unheld,    // nothing to hold: a device, a pipe, a socket, a folder, or no folder to write in
};

// Holds the result `name` ("solutions", "../logs/run1.log"); its full name goes to `full`, a
// buffer of `size` bytes, for held, busy and not_held. The lock file is listed with the
// temporary files that a stop signal removes (stop_signals.h). Plain system calls on fixed
// buffers only: the QC tool's start-up hook holds its log with it before the C++ runtime starts.
hold_status hold_result_file(const char* name, char* full, std::size_t size, int& err);

// Lets every held result go, removing its lock file (the end of a run; a process that ends
// without it, or a stop signal, leaves the lock files, which serve the next run). Plain system
// calls only.
void release_results();

// Holds each of `files` (the order does not matter: they are held in the order of their full
// names, so that two runs that share several of them never stop each other both). Returns the
// full name of the first one that another process holds, before taking any later one; empty
// when none is. Files named like the named temporaries of a result this call holds anew (a run
// killed before it could remove its own leaves such files, and so may a user) are named on the
// console as files that stand there and are kept (a file is never removed because of its name).
// Files that cannot be held (a folder where no lock file can be made, a file system without locks,
// something else at a lock file's name) do not stop the run: one warning line on the console names
// every such file with its reason, and is kept for the run's log (results_not_held_lines). With
// `say` false that warning waits for the next call, so that a run that holds its results in two
// steps warns once.
std::string hold_results(const std::vector<std::string>& files, bool say = true);

// The line that stops a run that would write a file another run is writing.
std::string result_in_use_line(std::string_view full);

// The lines of hold_results so far in this process (warnings, temporary files left),
// without the console's leading blank.
const std::vector<std::string>& results_not_held_lines();

}  // namespace quarnel
