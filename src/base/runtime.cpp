// Floating-point mode, clocks, OpenMP wrappers.
#include "base/runtime.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace quarnel {

// Asks the operating system and OpenMP what the process may use (memory, time, threads) and sets
// the floating-point mode. process_memory_room gathers the memory figures: it hands the two /proc
// texts to control_group_memory_limit, which pairs a hierarchy line with its mount point and walks
// the folders upward, and takes the address-space part from address_room_now. The group functions
// pass "no limit" as 0; address_room_now uses -1, because 0 is a real answer there. No reading is
// kept, so a later call sees the state of its own moment. The control word that flush_denormals
// changes belongs to the calling thread.
void flush_denormals() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

int64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, so both are tested; the cast comes before the
    // product, which could overflow a 32-bit long.
    return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

namespace {

// A limit read from a control-group file: "max", an unreadable file or a value no machine has
// (v1 writes about 2^63 for none) count as no limit (0).
double group_limit_file(const std::string& path) {
    std::ifstream f(path);
    std::string word;
    if (!(f >> word) || word == "max") return 0;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    return end != word.c_str() && v > 0 && v < 0x1p60 ? v : 0;
}

// The smallest limit of `file` in `dir` and every folder above it up to `root`.
double smallest_group_limit(const std::string& root, std::string dir, const char* file) {
    // Here 0 means "none found yet", so the first real limit replaces it. For "/a/b" the folders
    // read are "/a/b", "/a" and the mount point itself, where `dir` has become empty. A `dir` that
    // is not empty must contain a '/', or the resize throws.
    double limit = 0;
    for (;;) {
        const double v = group_limit_file(root + dir + "/" + file);
        if (v > 0 && (limit == 0 || v < limit)) limit = v;
        if (dir.empty() || dir == "/") break;
        dir.resize(dir.rfind('/'));
    }
    return limit;
}

// Where the memory controller's hierarchy is mounted, by `mountinfo`: the cgroup2 mount (v2) or
// the cgroup mount with the memory option (v1); empty when none.
std::string group_mount(std::string_view mountinfo, bool v2) {
    std::istringstream lines{std::string(mountinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string id, parent, device, root, point, field;
        in >> id >> parent >> device >> root >> point;
        // The optional fields vary in number and end at a lone "-"; the type, source and options
        // stand after it.
        while (in >> field && field != "-") {
        }
        std::string type, source, options;
        in >> type >> source >> options;
        if (v2 && type == "cgroup2") return point;
        // Commas around the list make the search match a whole option: "rw,memory" is found, a
        // longer word containing it is not.
        if (!v2 && type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos)
            return point;
    }
    return {};
}

// Gives an empty text when the file cannot be read, which control_group_memory_limit turns into 0.
std::string file_text(const char* path) {
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

double control_group_memory_limit(std::string_view cgroup, std::string_view mountinfo,
                                  std::string_view root) {
    std::istringstream lines{std::string(cgroup)};
    std::string line;
    double limit = 0;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path; v2 is "0::path", v1 names "memory" among its controllers.
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        // Only the first two colons divide the line, so a path that contains a colon stays whole.
        const std::string path = line.substr(b + 1);
        // "0::/x" is v2 with path "/x"; "9:cpu,memory:/x" is v1.
        const bool v2 = line.compare(0, a, "0") == 0 && controllers.empty();
        const bool v1 = ("," + controllers + ",").find(",memory,") != std::string::npos;
        if (!v1 && !v2) continue;
        const std::string mount = group_mount(mountinfo, v2);
        if (mount.empty()) continue;
        const double v = smallest_group_limit(std::string(root) + mount, path,
                                              v2 ? "memory.max" : "memory.limit_in_bytes");
        // Both hierarchies may be present at once, so the smallest limit over all matching lines
        // counts.
        if (v > 0 && (limit == 0 || v < limit)) limit = v;
    }
    return limit;
}

memory_room process_memory_room() {
    memory_room r;
    r.machine = static_cast<double>(physical_memory_bytes());
    r.group = control_group_memory_limit(file_text("/proc/self/cgroup"),
                                         file_text("/proc/self/mountinfo"));
    const double room = address_room_now();
    // Splits the -1 of address_room_now into a flag: -1 gives false and address 0, while an
    // exhausted limit gives true and address 0.
    r.address_limited = room >= 0;
    r.address = std::max(0.0, room);
    return r;
}

double address_room_now() {
    rlimit l{};
    if (getrlimit(RLIMIT_AS, &l) != 0 || l.rlim_cur == RLIM_INFINITY) return -1;
    double mapped = 0;  // from /proc/self/statm: pages mapped, first field
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // The read leaves the last byte zero, so strtod finds an end; it stops at the space after
        // the first field.
        char buf[64] = {};
        const ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
        ::close(fd);
        if (n > 0)
            mapped = std::strtod(buf, nullptr) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    }
    // When statm cannot be read, `mapped` stays 0 and the whole limit is returned. The floor at 0
    // keeps -1 for "no limit" alone.
    return std::max(0.0, static_cast<double>(l.rlim_cur) - mapped);
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double wall_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

int32_t system_clock_count() {
    using clock = std::chrono::steady_clock;
    auto ticks =
        std::chrono::duration_cast<std::chrono::microseconds>(clock::now().time_since_epoch())
            .count() /
        100;
    // The modulus 2147483648 does not fit in int32_t, hence the widening before the 1 is added.
    // Count 2147483647 is kept and the next one becomes 0.
    return static_cast<int32_t>(ticks % (static_cast<int64_t>(system_clock_max) + 1));
}

int omp_max_threads() { return omp_get_max_threads(); }
int omp_thread_num() { return omp_get_thread_num(); }
bool omp_in_parallel_region() { return omp_in_parallel() != 0; }
void omp_set_threads(int n) { omp_set_num_threads(std::max(1, n)); }

int omp_start_team() {
    int started = 0;
#pragma omp parallel
    {
#pragma omp atomic
        // The threads share `started`, so the increment must be atomic; the region's closing
        // barrier makes the count complete before it is returned.
        ++started;
    }
    return started;
}

int threads_for_work(double work, double grain) {
    int maxt = omp_get_max_threads();
    if (grain <= 0 || work <= grain) return 1;
    double t = std::floor(work / grain);
    // With work 1000 and grain 300 the quotient 3.33 is floored to 3, and a maximum of 2 threads
    // lowers it to 2. The minimum is taken in double, so a huge quotient never reaches the cast to
    // int.
    return static_cast<int>(std::min<double>(maxt, std::max(1.0, t)));
}

}  // namespace quarnel
