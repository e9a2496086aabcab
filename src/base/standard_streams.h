// The standard descriptors a program starts with: each of 0, 1 and 2 that its starter left closed
// is opened on the null device before anything else is opened, and a pipe without a reader
// gives a failed write instead of the signal that would end the process without a word.
#pragma once

#include <time.h>

#include <cstddef>

namespace quarnel {

// Opens every closed descriptor among 0, 1 and 2 on the null device (standard input for
// reading, the other two for writing), so that no file that the run opens later takes the
// number of standard input, output or error: the console would write into it. Where the null
// device cannot be opened, the root folder read-only holds the number (a write to it fails and
// the run says so by its exit status). Then SIGPIPE is ignored, when it has its default
// action: a write to a pipe whose reader has gone fails with EPIPE, which the writer reports
// (console.h, units.h), instead of ending the process with every lock file and temporary left.
// Plain system calls only: each program's .preinit_array entry calls it first
// (dense/blas_start_guard.h), before the C++ runtime and any library start.
void open_standard_descriptors();

// Waits until `fd` takes bytes again after a write found it full in non-blocking mode: a
// descriptor that the run shares with whoever started it (its standard output, a pipe read
// slowly) may be in that mode by their choice, which the run leaves as it is and waits as a
// blocking write would. False when it cannot wait (poll fails). Async-signal-safe.
bool wait_writable(int fd);

// Writes the `n` bytes at `p` to `fd` whole: an interrupted write is tried again and a full
// descriptor in non-blocking mode waited for (wait_writable). 0, or the errno of the write that
// failed (ENOSPC for one that took nothing); `done` gets the bytes written. Async-signal-safe.
int write_whole(int fd, const char* p, std::size_t n, std::size_t* done = nullptr);

// Writes what `fd` takes of the `n` bytes at `p` until `deadline` (CLOCK_MONOTONIC) and never
// waits past it, whatever the descriptor's mode (its flags stay as they are): a write is made
// only when poll says the descriptor takes bytes, and of PIPE_BUF bytes at most, which a pipe
// that said so takes without blocking. A deadline already passed writes only what the
// descriptor takes at once. For the stop paths, which must end the run whatever its console (a
// full pipe that nobody reads). The bytes written. Async-signal-safe.
std::size_t write_until(int fd, const char* p, std::size_t n, const timespec& deadline);

// Whether a write to `fd` would stop this process: a terminal that stops the output of jobs in
// its background (`stty tostop`) whose foreground is another process group than this one's
// (SIGTTOU, unless the process blocks or ignores it). Async-signal-safe.
bool output_stops_process(int fd);

// The moment `ms` milliseconds from now on CLOCK_MONOTONIC (write_until). Async-signal-safe.
timespec deadline_in(long ms);

}  // namespace quarnel
