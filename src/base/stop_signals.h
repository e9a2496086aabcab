// Runs ended from outside: the list of temporary files the process has made and not yet renamed
// or removed, and the handler of SIGTERM, SIGINT, SIGHUP and SIGQUIT that removes them, says on
// the console (and in a log) that the run was stopped, and ends the process by the signal.
#pragma once

#include <fcntl.h>
#include <signal.h>

namespace quarnel {

// Start-up of a program, before any file is written. Only signals left to their default action
// are taken over: one ignored by whoever started the program (nohup, a background job) stays
// ignored, and one that a host process handles stays its own.
// - SIGXFSZ is ignored: a write past a file-size limit then fails with EFBIG and the run ends
//   as on a full disk (the file named, its temporary removed) instead of being killed.
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT (Ctrl-\ at a terminal) get the stop handler: it removes
//   every listed temporary file, writes one line, `stopped`, the signal's name ("SIGTERM") and
//   `stopped_end`, to standard output and to the stop-line file (set_stop_line_file), and ends
//   the process by the same signal, so that its exit status is 128 + the signal's number
//   (SIGQUIT then also writes a core file where the core-size limit allows one, as it would
//   without the handler). Nothing keeps it from ending within a moment: standard output gets the
//   line only as far as it takes it at once (a full pipe that nobody reads takes nothing), and
//   where it did not take it whole, standard error does; standard error and a stop-line file
//   that is a pipe or a device are waited for half a second at most. The line is written with
//   SIGTTOU held: a background job stopped on its terminal output (`stty tostop`), which `kill
//   %1` sends SIGTERM and then SIGCONT, gets it on its terminal instead of stopping there again.
// The texts are kept, not copied: give literals. A second call only replaces them.
// The handler makes only async-signal-safe calls (no allocation, no lock, no stdio). It runs on
// the main thread, so that the main thread, which makes nearly every file, never changes the
// list while it is read: every thread the process makes starts with the stop signals blocked
// (the program's own pthread_create, in stop_signals.cpp), and a thread that unblocks them and
// takes one passes it to the main thread;
// a file that another thread is making is waited for (see temp_creation_hold). Names relative to
// the working directory are removed relative to it (the programs never change it).
void install_stop_signals(const char* stopped, const char* stopped_end);

// The list of temporary files (and of the lock files of the results a run holds, which go with
// them: result_lock.h). A name is listed when its file is made and unlisted after the file
// was renamed into place or removed (a signal in between tries to remove a name that is gone,
// which does nothing). Any thread may list and unlist; the list holds `temp_list_capacity` names
// of fewer than `temp_path_capacity` bytes, and false says a name could not be listed (its file
// would then outlive a stop). A name is relative to the folder open on `dir` (the working
// directory by default); with `fd`, a descriptor open on the file that stays open while it is
// listed, the handler removes the name only while it still leads to that file, so that what
// another program put at the name meanwhile stays.
constexpr int temp_list_capacity = 256;
constexpr int temp_path_capacity = 4096;
bool list_temp_file(const char* path, int dir = AT_FDCWD, int fd = -1);
void unlist_temp_file(const char* path, int dir = AT_FDCWD);
// The names listed now, in list order (tests).
int listed_temp_files(char (*names)[temp_path_capacity], int max_names);

// While alive, the stop signals wait on this thread, and a handler running on another thread
// waits for this one: a file made and listed under the hold is never left between the two steps.
// Holds may nest on one thread.
class temp_creation_hold {
  public:
    temp_creation_hold();
    ~temp_creation_hold();
    temp_creation_hold(const temp_creation_hold&) = delete;
    temp_creation_hold& operator=(const temp_creation_hold&) = delete;

  private:
    sigset_t saved_;  // the thread's signal mask before the hold
};

// Whether a temp_creation_hold is alive on this thread: nothing that may wait on another party
// (a reader, a writer, a terminal) may run then, since a stop signal could not end the wait.
// The console keeps its text meanwhile and writes it when the last hold ends.
bool stop_signals_held_here();

// The open file descriptor that also receives the stop line, appended at its end (a log written
// through); -1 for none. The owner of the descriptor clears it before closing it.
void set_stop_line_file(int fd);
int stop_line_file();

// Lines that the stop-line file gets right before the stop line (each ended by a line feed):
// what the console has said and the file is owed until the program writes it there itself;
// null for none. The text is kept, not copied: it must stay unchanged while it is set.
void set_stop_line_preface(const char* text);
const char* stop_line_preface();

// A console whose reader has gone (a write to standard output failed with EPIPE: a pipe whose
// reader ended, `| head`): the run stops as a stop signal stops it. The listed files go (no
// temporary, no lock file; earlier results stay as they were), the stop's line goes to standard
// error (the console cannot take it; waited for half a second at most) and to the program's
// `record` (its log; nullptr for none), and the process ends with exit status 1. A stop signal
// while the record is written (it may wait on its file: a log in a pipe whose reader has not
// come) ends the run by its handler, as it ends any other. The line is `line`, or
// `line_in_place` once the program has said that every result of its run is in place
// (set_results_in_place): the run's results are then the new, complete ones. Give literals
// (they are kept, not copied).
void set_console_lost_stop(const char* line, const char* line_in_place,
                           void (*record)(const char* line));
// Called by the console (console.h) at a write to standard output that failed so, and at every
// later write once it has. It returns at once on another thread than the main one, whose next
// write stops the run (nearly every file is made there, never half-made at that point), in the
// program's record itself, and under a temp_creation_hold, whose end stops the run (so that what
// the hold guards, a set of results put back as it was, is done first); otherwise it does not
// return.
void stop_on_console_lost();

// Whether every result of the run has its name and its complete new content: the programs say so
// after their last result, and a new run in the same process starts at false.
void set_results_in_place(bool in_place);
bool results_in_place();

// What the handler does, without ending the process: removes the listed files and writes the
// stop line for `sig` (tests; the handler then ends the process).
void run_stop_cleanup(int sig);

}  // namespace quarnel
