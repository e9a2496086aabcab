// Opening a file that the run reads, without a silent wait for the writer of a named pipe.
#include "base/input_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/listout.h"

namespace quarnel {

namespace {

enum class pipe_state { ready, no_writer, unknown };

// What a pipe open for reading on `fd` (without waiting) holds: bytes, or a writer that has it
// open (ready: a read takes them, or waits for the writer as for any pipe); no writer and no
// bytes (no_writer); unknown where the system cannot tell. tee() copies what a pipe holds
// without taking it, and tells the two apart where it finds nothing: end of input (0) without a
// writer, EAGAIN with one.
pipe_state state_of_pipe(int fd) {
    int probe[2];
    if (::pipe2(probe, O_CLOEXEC) != 0) return pipe_state::unknown;
    const ssize_t n = ::tee(fd, probe[1], 1, SPLICE_F_NONBLOCK);
    const int e = errno;
    ::close(probe[0]);
    ::close(probe[1]);
    if (n > 0 || (n < 0 && e == EAGAIN)) return pipe_state::ready;
    return n == 0 ? pipe_state::no_writer : pipe_state::unknown;
}

// Waits until the pipe open on `fd` (opened without waiting while it had no writer) has bytes, or
// its end: a writer that came and went (the system reports the hang-up only after a writer has
// come). True then; false with `err` when poll fails. A stop signal ends the run by its handler.
bool wait_for_writer(int fd, int& err) {
    for (;;) {
        pollfd q{fd, POLLIN, 0};
        const int r = ::poll(&q, 1, -1);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) {
            err = errno;
            return false;
        }
    }
}

}  // namespace

int open_input_file(const std::string& file, int flags, int& err) {
    err = 0;
    // Without waiting: a named pipe opened for reading so does not wait for its writer. A
    // terminal named as an input never becomes the run's controlling terminal.
    int fd = ::open(file.c_str(), flags | O_RDONLY | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        const pipe_state state = state_of_pipe(fd);
        if (state == pipe_state::unknown) {
            // Opened as a pipe always was, waiting in the opening.
            ::close(fd);
            fd = ::open(file.c_str(), flags | O_RDONLY | O_NOCTTY, 0666);
            err = fd < 0 ? errno : 0;
            return fd;
        }
        // A pipe whose writer has come and gone (an unnamed pipe reached through /dev/fd, its
        // writer ended) is at its end: it is read at once, not waited for.
        pollfd q{fd, POLLIN, 0};
        if (state == pipe_state::no_writer && ::poll(&q, 1, 0) == 0) {
            // A line the console takes as it ends (both programs write their console line by
            // line), so that it stands there before the wait.
            list_write("The input file \"" + file +
                       "\" is a named pipe that no program writes yet: the run waits for a "
                       "program to write it.");
            if (!wait_for_writer(fd, err)) {
                ::close(fd);
                return -1;
            }
        }
    }
    if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace quarnel
