// The standard descriptors of a program at its start.
#include "base/standard_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quarnel {

// Prepares descriptors 0, 1 and 2 and offers two ways of writing to a descriptor that may be full.
// write_whole waits through wait_writable for as long as it takes, while write_until gives up at a
// moment that deadline_in can compute. open_standard_descriptors has to run before anything else
// opens a file, since a new file takes the lowest free number.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Not close-on-exec: a program the run starts gets the same three.
        int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);
        // The lowest free number is this one: 0, 1 and 2 are filled in order.
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
    struct sigaction old {};
    // sa_handler is meaningful only without SA_SIGINFO; a handler or an ignored state already
    // there is left alone.
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
        old.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

bool wait_writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        // poll also returns for an error or a hang-up; the caller's next write then reports it.
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

int write_whole(int fd, const char* p, std::size_t n, std::size_t* done) {
    std::size_t at = 0;
    int err = 0;
    while (at < n) {
        const ssize_t w = ::write(fd, p + at, n - at);
        if (w > 0) {
            // A write may take only part: after 4 of 10 bytes the next one starts at p + 4 with 6
            // left.
            at += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) continue;
        err = w < 0 ? errno : ENOSPC;
        break;
    }
    if (done != nullptr) *done = at;
    return err;
}

bool output_stops_process(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0 || (t.c_lflag & TOSTOP) == 0) return false;
    const pid_t front = ::tcgetpgrp(fd);
    // tcgetpgrp gives -1 when `fd` is not the controlling terminal, which counts as "does not
    // stop".
    return front > 0 && front != ::getpgrp();
}

timespec deadline_in(long ms) {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    // One carry is enough, as both parts are below a second: 1700 ms from 3.5 s gives 5.2 s. `ms`
    // must not be negative.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

std::size_t write_until(int fd, const char* p, std::size_t n, const timespec& deadline) {
    std::size_t at = 0;
    while (at < n) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 4.9 s to 5.2 s it is 1000 - 700 = 300 ms.
        long long left = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                         (deadline.tv_nsec - now.tv_nsec) / 1000000;
        if (left < 0) left = 0;
        pollfd q{fd, POLLOUT, 0};
        const int ready = ::poll(&q, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR && left > 0) continue;
        // Time run out, a failed poll or an error without room ends the loop; the caller sees it
        // as a count below `n`.
        if (ready <= 0 || (q.revents & POLLOUT) == 0) break;
        // A blocking pipe that has room takes PIPE_BUF bytes whole without waiting.
        const std::size_t chunk = n - at < PIPE_BUF ? n - at : PIPE_BUF;
        const ssize_t w = ::write(fd, p + at, chunk);
        if (w > 0) {
            at += static_cast<std::size_t>(w);
            continue;
        }
        // Taken by another writer between the poll and the write: poll again while time is left.
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && left > 0)
            continue;
        break;
    }
    return at;
}

}  // namespace quarnel
