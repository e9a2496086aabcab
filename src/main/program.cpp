// Start-up sequence of the main program.
#include "main/program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/blas_lapack.h"
#include "genomic/setup/genomic_version.h"
#include "base/banner.h"
#include "base/cmdarg.h"
#include "main/evaluation.h"
#include "main/thread_start.h"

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

// The BLAS library maps a work buffer for each OpenMP thread while it starts, before main(),
// and retries without end when an address-space limit refuses one. This runs before any library
// starts, when nothing of the run's own machinery exists yet (not even getenv: the environment
// is `envp`): when the limit cannot hold those buffers it writes the memory message, as the
// memory checks of the run write it, and ends the process with status 1.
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

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const blas_start_hook)(int, char**, char**) = blas_start_within_limit;

// Program identity: three 16-character blank-padded fields.
struct program_identity {
    std::string name = fit("QUARNEL", 16);
    std::string version = fit("1.11", 16);
    std::string extra = fit("", 16);
    // Trimmed name, " ver. ", trimmed version, a blank and the trimmed third field (48 wide).
    std::string heading() const {
        return fit(std::string(trim(name)) + " ver. " + std::string(trim(version)) + " " +
                       std::string(trim(extra)),
                   48);
    }
};

// The thread count of the environment (its first number, as the OpenMP runtime takes it) has
// the ceiling of every thread count a user sets: the runtime would try to start them all.
void check_thread_environment() {
    const char* v = std::getenv("OMP_NUM_THREADS");
    if (!v) return;
    const std::string_view first =
        strip(std::string_view(v).substr(0, std::string_view(v).find(',')));
    int64_t n = 0;
    if (first.empty() || !read_I_field(first, n)) return;  // the runtime ignores it too
    if (n < 1 || n > max_user_threads) {
        stop_with("OMP_NUM_THREADS: the number of threads must be 1 to " +
                  std::to_string(max_user_threads) + ", not " + std::string(first));
    }
}

void run(const program_identity& id) {
    if (find_cmdarg("--version") >= 1) {
        print_banner(id.name, id.version, id.extra);
        SHOW_GENOMIC_VERSION();
        stop_normal();
    }
    check_thread_environment();
    omp_start_team();
    run_evaluation(trim(id.heading()));
}

}  // namespace

int quarnel_main(int argc, const char* const* argv) {
    std::setlocale(LC_ALL, "C");
    // Each console line goes out as it is written, so the log of a killed or long run is
    // complete up to its last line even when it is redirected to a file.
    console_line_buffered();
    flush_denormals();
    set_command_line(argc, argv);
    program_identity id;
    int status = 0;
    bool ended = false;
    watch_thread_starts(true);
    try {
        run(id);
        // Files still open are written out here; a failure (a full disk) is a stop like any other.
        close_all_units();
        ended = true;
    } catch (const stop_error& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        list_write("out of memory: an allocation failed");
        status = 1;
    } catch (const std::length_error&) {  // a size beyond what an array can hold
        list_write("out of memory: an allocation failed");
        status = 1;
    }
    watch_thread_starts(false);
    if (!ended) {
        // The run is already ending with its message: close what is left without a second stop.
        int ignored = 0;
        close_all_units(&ignored);
    }
    // Console lines that could not be written (a full disk under a redirected log) fail the run.
    if (!console_ok() && status == 0) status = 1;
    return status;
}

}  // namespace quarnel
