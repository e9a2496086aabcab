// The memory message when a new thread does not fit in the address space.
#include "base/thread_start.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/runtime.h"

namespace quarnel {

namespace {

std::atomic<bool> watching{false};
std::atomic<void (*)(const char*)> recorder{nullptr};

// The guard area that the thread library maps below a new thread's stack.
double default_guard_bytes() {
    pthread_attr_t a;
    size_t guard = 0;
    if (::pthread_getattr_default_np(&a) == 0) {
        ::pthread_attr_getguardsize(&a, &guard);
        ::pthread_attr_destroy(&a);
    }
    return static_cast<double>(
        std::max<size_t>(guard, static_cast<size_t>(::sysconf(_SC_PAGESIZE))));
}

// Our code never calls exit(): the run ends by returning from quarnel_main. An exit while the
// run is on comes from a library that cannot go on; the OpenMP runtime's comes when it cannot
// map a new thread's stack, which the room left tells.
void thread_start_notice() {
    if (!watching.load()) return;
    const double room = address_room_now();  // memory may be gone: plain system calls
    if (room < 0) return;                    // no address-space limit
    // The mapping of a new thread's stack holds its guard page too, so a room of the stack's
    // size alone does not fit it.
    const double need = thread_stack_bytes(std::getenv("OMP_STACKSIZE"));
    if (need + default_guard_bytes() <= room) return;
    console_flush();
    char line[160];
    const int n = std::snprintf(line, sizeof(line),
                                " not enough memory for a new thread: it needs %lld MB, the "
                                "address-space limit leaves %lld MB\n",
                                static_cast<long long>(need / 1048576.0),
                                static_cast<long long>(room / 1048576.0));
    if (n > 0) {
        const size_t length = std::min(static_cast<size_t>(n), sizeof(line) - 1);
        [[maybe_unused]] const ssize_t w = ::write(1, line, length);
        if (auto record = recorder.load()) {
            line[length - 1] = '\0';  // the line end
            record(line);
        }
    }
}

}  // namespace

double thread_stack_bytes(const char* omp_stacksize) {
    if (omp_stacksize) {
        const char* p = omp_stacksize;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        char* end = nullptr;
        const double count = static_cast<double>(std::strtoull(p, &end, 10));
        if (end != p && std::isdigit(static_cast<unsigned char>(*p))) {
            while (std::isspace(static_cast<unsigned char>(*end))) ++end;
            static const char units[] = "BKMG";  // 2^0, 2^10, 2^20, 2^30 bytes
            double unit = 1024.0;
            if (*end != '\0') {
                if (const char* u =
                        std::strchr(units, std::toupper(static_cast<unsigned char>(*end)))) {
                    unit = std::ldexp(1.0, 10 * static_cast<int>(u - units));
                    ++end;
                }
            }
            while (std::isspace(static_cast<unsigned char>(*end))) ++end;
            if (*end == '\0') return count * unit;
        }
    }
    pthread_attr_t a;
    size_t size = 0;
    if (::pthread_getattr_default_np(&a) == 0) {
        ::pthread_attr_getstacksize(&a, &size);
        ::pthread_attr_destroy(&a);
    }
    return static_cast<double>(size);
}

void watch_thread_starts(bool on, void (*record)(const char* message)) {
    static const bool registered = std::atexit(thread_start_notice) == 0;
    (void)registered;
    recorder.store(record);
    watching.store(on);
}

}  // namespace quarnel
