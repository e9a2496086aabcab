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

namespace {

// Everything here runs before the C++ runtime has started: plain zero-initialised storage only.
char shortfall_text[200];
char thread_entry[40];  // "OMP_NUM_THREADS=<n>", the entry a start with n threads gets
void (*stop_record)(const char*) = nullptr;  // blas_start_on_stop

constexpr const char thread_variable[] = "OMP_NUM_THREADS=";
constexpr std::size_t thread_variable_length = sizeof(thread_variable) - 1;

// The slot of envp that holds OMP_NUM_THREADS, or nullptr.
char** thread_slot(char** envp) {
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, thread_variable, thread_variable_length) == 0) return e;
    return nullptr;
}

// " not enough memory for the BLAS work buffers of ..." into `line`; its length.
int memory_text(char* line, std::size_t size, long threads, double need, double room,
                const char* tail) {
    const int n =
        std::snprintf(line, size,
                      " not enough memory for the BLAS work buffers of %ld thread%s: it "
                      "needs %lld MB, the address-space limit leaves %lld MB%s",
                      threads, threads == 1 ? "" : "s", static_cast<long long>(need / 1048576.0),
                      static_cast<long long>(std::max(0.0, room) / 1048576.0), tail);
    return std::clamp(n, 0, static_cast<int>(size) - 1);
}

[[noreturn]] void end_for_memory(long threads, double need, double room, const char* tail = "") {
    char line[300];
    const int n = memory_text(line, sizeof(line) - 1, threads, need, room, tail);
    line[n] = '\n';
    [[maybe_unused]] const ssize_t w = ::write(1, line, static_cast<std::size_t>(n) + 1);
    if (stop_record) {
        line[n] = '\0';
        stop_record(line);
    }
    ::_exit(1);
}

}  // namespace

void blas_start_within_limit(int, char**, char** envp) {
    const double room = address_room_now();
    if (room < 0) return;  // no address-space limit
    long threads = 0;      // OMP_NUM_THREADS (its first number), else the processors
    if (char** slot = thread_slot(envp))
        threads = std::strtol(*slot + thread_variable_length, nullptr, 10);
    if (threads < 1) threads = ::sysconf(_SC_NPROCESSORS_ONLN);
    const double need = blas_thread_buffer_bytes * static_cast<double>(threads);
    if (need <= room) return;  // one thread has its buffer too
    end_for_memory(threads, need, room);
}

void blas_start_with_threads(long threads, char** argv, char** envp) {
    if (threads < 1) {  // the environment's count
        blas_start_within_limit(0, argv, envp);
        return;
    }
    const double room = address_room_now();
    if (room < 0) return;  // no address-space limit
    // The library starts one buffer for each thread of OMP_NUM_THREADS, at most one for each
    // processor.
    const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const long run = std::clamp(threads, 1L, processors);
    const double need = blas_thread_buffer_bytes * static_cast<double>(run);
    long start = run;
    if (need > room) {
        if (blas_thread_buffer_bytes > room) end_for_memory(run, need, room);
        // One buffer fits: the run starts and stops once its log is open.
        memory_text(shortfall_text, sizeof(shortfall_text), run, need, room, "");
        start = 1;
    }
    std::snprintf(thread_entry, sizeof(thread_entry), "%s%ld", thread_variable, start);
    if (char** slot = thread_slot(envp)) {
        // The libraries read the environment after this entry: they see the run's count.
        if (std::strcmp(*slot, thread_entry) != 0) *slot = thread_entry;
        return;
    }
    // Unset, the library starts with the processors' buffers; those that fit need no change.
    if (blas_thread_buffer_bytes * static_cast<double>(processors) <= room) return;
    // The environment cannot be extended before the libraries start: start the program again
    // with the variable set.
    std::size_t n = 0;
    while (envp && envp[n]) ++n;
    if (char** env = static_cast<char**>(std::malloc((n + 2) * sizeof(char*)))) {
        std::copy(envp, envp + n, env);
        env[n] = thread_entry;
        env[n + 1] = nullptr;
        ::execve("/proc/self/exe", argv, env);
        std::free(env);
    }
    end_for_memory(processors, blas_thread_buffer_bytes * static_cast<double>(processors), room,
                   " (OMP_NUM_THREADS sets their number, the processors when it is unset)");
}

void blas_start_on_stop(void (*record)(const char* line)) { stop_record = record; }

const char* blas_start_shortfall_line() {
    return shortfall_text[0] != '\0' ? shortfall_text : nullptr;
}

}  // namespace quarnel
