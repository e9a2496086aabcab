// The check that the BLAS work buffers fit in the address-space limit, before the library starts.
#include "dense/blas_start_guard.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/runtime.h"
#include "dense/blas_lapack.h"

namespace quarnel {

void blas_start_within_limit(int, char**, char** envp) {
    const double room = address_room_now();
    if (room < 0) return;  // no address-space limit
    long threads = 0;      // OMP_NUM_THREADS (its first number), else the processors
    for (char** e = envp; e && *e; ++e) {
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) == 0)
            threads = std::strtol(*e + 16, nullptr, 10);
    }
    if (threads < 1) threads = ::sysconf(_SC_NPROCESSORS_ONLN);
    const double need = blas_thread_buffer_bytes * static_cast<double>(threads);
    if (need <= room) return;  // one thread has its buffer too
    char line[200];
    const int n =
        std::snprintf(line, sizeof(line),
                      " not enough memory for the BLAS work buffers of %ld thread%s: it "
                      "needs %lld MB, the address-space limit leaves %lld MB\n",
                      threads, threads == 1 ? "" : "s", static_cast<long long>(need / 1048576.0),
                      static_cast<long long>(std::max(0.0, room) / 1048576.0));
    if (n > 0) {
        [[maybe_unused]] const ssize_t w = ::write(1, line, static_cast<std::size_t>(n));
    }
    ::_exit(1);
}

}  // namespace quarnel
