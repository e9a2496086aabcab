// The check that the BLAS work buffers fit in the address-space limit, before the library starts.
#include "dense/blas_start_guard.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dense/blas_lapack.h"

namespace quarnel {

namespace {

// The process's mapped size in bytes from /proc/self/statm (0 when unknown).
double mapped_now() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
    ::close(fd);
    return n > 0 ? std::strtod(buf, nullptr) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

void blas_start_within_limit(int, char**, char** envp) {
    rlimit l{};
    if (::getrlimit(RLIMIT_AS, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return;
    long threads = 0;  // OMP_NUM_THREADS (its first number), else the processors
    for (char** e = envp; e && *e; ++e) {
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) == 0)
            threads = std::strtol(*e + 16, nullptr, 10);
    }
    if (threads < 1) threads = ::sysconf(_SC_NPROCESSORS_ONLN);
    const double need = blas_thread_buffer_bytes * static_cast<double>(threads);
    const double room = static_cast<double>(l.rlim_cur) - mapped_now();
    if (need <= room) return;  // one thread has its buffer too
    char line[200];
    const int n =
        std::snprintf(line, sizeof(line),
                      " not enough memory for the BLAS work buffers of %ld thread%s: it "
                      "needs %lld MB, the address-space limit leaves %lld MB\n",
                      threads, threads == 1 ? "" : "s", static_cast<long long>(need / 1048576.0),
                      static_cast<long long>(std::max(0.0, room) / 1048576.0));
    if (n > 0 && ::write(1, line, static_cast<std::size_t>(n)) < 0) ::_exit(1);
    ::_exit(1);
}

}  // namespace quarnel
