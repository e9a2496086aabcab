// Exclusive, non-waiting locks on the result files of a run, one lock file each in the system's
// temporary folder, held until the process ends.
#include "base/result_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "base/listout.h"
#include "base/result_place.h"
#include "base/text.h"

extern char** environ;

namespace quarnel {

namespace {

// What this process holds. Plain data, set up before any constructor runs, so that the start-up
// hook and the run share it.
struct held_file {
    std::uint64_t key[2];  // the hash of the full name
    int fd;                // the descriptor that carries the lock
};
constexpr int held_capacity = 1024;
held_file held[held_capacity];
int held_count = 0;
char lock_folder[result_name_bytes];  // set at the first hold

// The last bytes of a hash spread over every bit.
std::uint64_t spread(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Two independent 64-bit hashes of the full name: a lock file per name, where a shared one
// would stop two unrelated runs only once in 2^128 pairs of names.
void key_of(const char* full, std::uint64_t key[2]) {
    std::uint64_t a = 0xcbf29ce484222325ULL;  // FNV-1a
    std::uint64_t b = 0x84222325cbf29ce4ULL;
    for (const char* p = full; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        a = (a ^ c) * 0x100000001b3ULL;
        b = (b + c) * 0xff51afd7ed558ccdULL;
        b ^= b >> 32;
    }
    key[0] = spread(a);
    key[1] = spread(b);
}

void set_lock_folder(const char* const* envp) {
    const char* folder = "/tmp";
    for (const char* const* e = envp; e && *e; ++e) {
        if (std::strncmp(*e, "TMPDIR=", 7) == 0 && (*e)[7] != '\0') folder = *e + 7;
    }
    const std::size_t n = std::min(std::strlen(folder), sizeof(lock_folder) - 1);
    std::memcpy(lock_folder, folder, n);
    lock_folder[n] = '\0';
}

// "<lock folder>/quarnel-hold-<32 hex digits>" in `path` (result_name_bytes); false when it
// does not fit.
bool lock_path(const std::uint64_t key[2], char* path) {
    static constexpr char prefix[] = "/quarnel-hold-";
    const std::size_t at = std::strlen(lock_folder);
    if (at + sizeof(prefix) + 32 > result_name_bytes) return false;
    std::memcpy(path, lock_folder, at);
    std::memcpy(path + at, prefix, sizeof(prefix) - 1);
    char* hex = path + at + sizeof(prefix) - 1;
    for (int i = 0; i < 32; ++i)
        hex[i] = "0123456789abcdef"[(key[i / 16] >> (60 - 4 * (i % 16))) & 0xf];
    hex[32] = '\0';
    return true;
}

// Opens the lock file, making it when it is missing (readable by everybody: a lock needs no
// more, and runs of other users share the file); -1 with errno.
int open_lock_file(const char* path) {
    for (;;) {
        int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
        if (fd >= 0) {
            ::fchmod(fd, 0444);  // whatever the umask
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
}

}  // namespace

hold_status hold_result_file(const char* name, const char* const* envp, char* full,
                             std::size_t size, int& err) {
    err = 0;
    char target[result_name_bytes];
    result_kind kind = result_kind::none;
    if (!result_target(name, target, sizeof(target), kind)) return hold_status::unheld;
    if (kind != result_kind::none && kind != result_kind::regular) return hold_status::unheld;
    // A file whose folder does not exist is never written (the run stops on it).
    if (!result_full_name(target, full, size)) return hold_status::unheld;
    std::uint64_t key[2];
    key_of(full, key);
    for (int i = 0; i < held_count; ++i)
        if (held[i].key[0] == key[0] && held[i].key[1] == key[1]) return hold_status::held;
    if (held_count == held_capacity) {
        err = ENOLCK;
        return hold_status::not_held;
    }
    if (lock_folder[0] == '\0') set_lock_folder(envp);
    char path[result_name_bytes];
    if (!lock_path(key, path)) {
        err = ENAMETOOLONG;
        return hold_status::not_held;
    }
    // A run that ends removes its lock file while it holds it: a lock taken on a file that is no
    // longer under its name is let go and the name opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open_lock_file(path);
        if (fd < 0) {
            err = errno;
            return hold_status::not_held;
        }
        int r = 0;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return hold_status::busy;
            return hold_status::not_held;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && ::lstat(path, &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            held[held_count++] = {{key[0], key[1]}, fd};
            return hold_status::held;
        }
        ::close(fd);
    }
    err = EAGAIN;
    return hold_status::not_held;
}

void release_results() {
    char path[result_name_bytes];
    for (int i = 0; i < held_count; ++i) {
        // Removed while still held: a run that opened it meanwhile finds it gone and opens anew.
        if (lock_path(held[i].key, path)) ::unlink(path);
        ::close(held[i].fd);
    }
    held_count = 0;
}

namespace {

std::vector<std::string>& not_held_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// The full names said in those lines: each file is named once in a run.
std::set<std::string>& not_held_said() {
    static std::set<std::string> said;
    return said;
}

}  // namespace

std::string hold_results(const std::vector<std::string>& files) {
    // By full name, so that every run takes shared files in one order.
    std::vector<std::pair<std::string, std::string>> order;  // full name, name as given
    char full[result_name_bytes];
    for (const std::string& f : files) {
        const std::string name(trim(f));
        if (name.empty()) continue;
        char target[result_name_bytes];
        result_kind kind = result_kind::none;
        const bool named = result_target(name.c_str(), target, sizeof(target), kind) &&
                           result_full_name(target, full, sizeof(full));
        order.emplace_back(named ? std::string(full) : name, name);
    }
    std::sort(order.begin(), order.end());
    std::map<int, std::vector<std::string>> unlocked;  // by reason
    for (const auto& [key, name] : order) {
        int err = 0;
        const hold_status h = hold_result_file(name.c_str(), environ, full, sizeof(full), err);
        if (h == hold_status::busy) return full;
        if (h != hold_status::not_held || !not_held_said().insert(full).second) continue;
        std::vector<std::string>& names = unlocked[err];
        names.push_back(name);
    }
    for (const auto& [err, names] : unlocked) {
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "\"" : ", \"") + n + "\"";
        const std::string line =
            "Warning: result files that cannot be held (lock files in \"" +
            std::string(lock_folder) + "\": " + std::strerror(err) + "): " + list +
            "; the run goes on, but another run that writes them at the same time is not stopped";
        list_write(line);
        not_held_lines().push_back(line);
    }
    return {};
}

std::string result_in_use_line(std::string_view full) {
    return "another run is writing the file \"" + std::string(full) +
           "\": this run stops before it writes anything (wait for that run to end, or write "
           "this run's results in another folder or under other names)";
}

const std::vector<std::string>& results_not_held_lines() { return not_held_lines(); }

}  // namespace quarnel
