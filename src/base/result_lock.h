// The result files a run writes, held for the whole run: two runs (of either program) that would
// write one file at once would mix or lose it, so the second one stops before it writes
// anything. Runs that write different files, in one folder or not, both run. A file is held by
// an exclusive flock, never waited for, on a lock file of its own beside it, relative to the
// descriptor of its folder (that of its links' target, resolved as result_resolve does):
// ".<its name>.quarnel-lock" (".quarnel-lock-<hash of the folder and the name>" for a name too
// long for that), so that two names of one folder meet, and a folder too deep for the system to
// name is held all the same.
//
// The protocol. To hold, a run (1) opens the lock file, without following a link or waiting, or,
// where nothing stands, makes it, mode 0600: unnamed (O_TMPFILE), to take its name (linkat, never
// over another file) only once this run has locked it, or where the file system has no unnamed
// files, at its name with O_CREAT|O_EXCL (when another run made the name in between, it starts
// again); (2) uses it only if it is a regular file that no user but its owner may open (any
// descriptor open on it could hold its lock, so a user who may not write the folder must not
// open it) and, in a shared sticky folder (/tmp), the run's own: else the result is not held,
// the file is left as it is and a warning says so; (3) locks it with flock(LOCK_EX|LOCK_NB): when
// another process holds it, the run stops if the name still leads to the file it opened, and
// else (its holder let go between this run's open and its lock, or another run made the lock
// file anew) starts again at (1); when the lock call fails otherwise (a file system without
// locks, or whose lock service is down), the result is not held and the lock file is not
// removed, even one this run made at its name (another run may have opened, locked and checked
// it since: only a holder removes a lock file, the next one, which may be this run); (4) compares
// the file it locked (fstat) with the file the name leads to now (fstatat, no link followed): if
// they differ, the run that held it before removed it at its end between this run's open and its
// lock, and the run closes it and starts again at (1). Every start again follows a step of another
// run: a bounded number of them. To let go, a run (5) removes the name while it still leads to the
// file it holds (moved aside to a fresh name, compared there, and put back when it is not:
// lock_files_left_line says it), and (6) only then closes it. A name is thus made only where
// nothing stands and removed only by the holder of the file it leads to: once a run's check (4)
// passed, the name leads to its file until it lets go, so no other run's check can pass before, and
// two runs never hold at once, however their steps interleave. Nothing but the lock file is made,
// so nothing else is ever left; a run killed by SIGKILL leaves its lock file, empty, which serves
// the next run, and that run removes it at its end; a run whose lock call failed on a lock file it
// made at its name leaves it too, and its warning names that file. The lock files of an earlier
// version of the programs
// (".<name>.quarnel-hold") are never opened, changed or removed: a run of that version and a run of
// this one do not exclude each other.
//
// The lock of a real run of another user who may write the folder is that user's alone (0600):
// the run cannot open it and is not held, and says so. The environment (TMPDIR) plays no part.
// The system lets the lock go when the process ends, however it ends. A lock file is made and
// listed for the stop handler with the stop signals held, and unlisted and removed so too, so
// that a stop signal finds it either not there or listed; a stop signal removes it as (5) does.
// A device, a named pipe or a socket is written as it is and not held. No result may take a lock
// file's name, this version's or the earlier one's (result_write_fault).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The reasons, beside errno values, why a result is not held.
constexpr int hold_not_a_file = -1;      // something other than a regular file at the lock's name
constexpr int hold_not_own = -2;         // another user's file there, in a shared sticky folder
constexpr int hold_open_to_others = -3;  // a file there that others than its owner may open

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

// The warning line on the lock files that release_results could not remove (something else came
// to stand at a lock file's name, which is kept, or the system refused), naming each with why;
// empty when every one went. Said once: the list is emptied.
std::string lock_files_left_line();

// Holds each of `files` (the order does not matter: they are held in the order of their full
// names, so that two runs that share several of them never stop each other both). Returns the
// full name of the first one that another process holds, before taking any later one; empty
// when none is. Files named like the named temporaries of a result this call holds anew (a run
// killed before it could remove its own leaves such files, and so may a user) are named on the
// console as files that stand there and are kept (a file is never removed because of its name).
// Files that cannot be held (a folder where no lock file can be made, a file system without locks,
// something else at a lock file's name) do not stop the run: one warning line on the console names
// every such file with its reason (and a lock file that the run made at its name and leaves
// there), and is kept for the run's log (results_not_held_lines). With
// `say` false that warning waits for the next call, so that a run that holds its results in two
// steps warns once.
std::string hold_results(const std::vector<std::string>& files, bool say = true);

// The line that stops a run that would write a file another run is writing.
std::string result_in_use_line(std::string_view full);

// The lines of hold_results so far in this process (warnings, temporary files left),
// without the console's leading blank.
const std::vector<std::string>& results_not_held_lines();

// Where tests reach the steps of a hold and of its end: called, when set, after each step with
// the step's name ("open", "lock" (locked and at its name), "check" in hold_result_file and
// hold_results; "unlist", "unlink" in release_results, for each result).
extern void (*result_lock_seam)(const char* step);

// The lock call of the holds (flock, as the system gives it): tests put another in its place to
// make it fail as a file system can.
extern int (*result_flock_seam)(int fd, int operation);

}  // namespace quarnel
