// Exclusive, non-waiting locks on the result files of a run, one lock file each beside the
// result, held until the process ends.
#include "base/result_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "base/listout.h"
#include "base/result_place.h"
#include "base/stop_signals.h"
#include "base/text.h"

namespace quarnel {

namespace {

// What this process holds. Plain data, set up before any constructor runs, so that the start-up
// hook and the run share it.
struct held_file {
    std::uint64_t key[2];          // the hash of the full name
    int fd;                        // the descriptor that carries the lock
    char lock[result_name_bytes];  // the lock file's full name
};
constexpr int held_capacity = 256;
held_file held[held_capacity];
int held_count = 0;

// The last bytes of a hash spread over every bit.
std::uint64_t spread(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Two independent 64-bit hashes of the full name: the key of a held file, and the name of the
// lock file of a result whose own name is too long to make it from.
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

constexpr std::size_t name_max = 255;  // the longest last part of a name the system takes

// The lock file of the result `full` (its full name) in `path` (result_name_bytes): beside it,
// ".<its last part>.quarnel-hold", or ".quarnel-hold-<32 hex digits>" when that name would be
// too long; false when the path does not fit.
bool lock_path(const char* full, const std::uint64_t key[2], char* path) {
    static constexpr char suffix[] = ".quarnel-hold";
    const char* last = std::strrchr(full, '/') + 1;
    const std::size_t at = static_cast<std::size_t>(last - full);
    const std::size_t n = std::strlen(last);
    const std::size_t own = 1 + n + sizeof(suffix) - 1;
    const std::size_t length = own <= name_max ? own : sizeof(suffix) + 1 + 32;
    if (at + length >= result_name_bytes) return false;
    std::memcpy(path, full, at);
    char* p = path + at;
    *p++ = '.';
    if (own <= name_max) {
        std::memcpy(p, last, n);
        std::memcpy(p + n, suffix, sizeof(suffix));
        return true;
    }
    std::memcpy(p, suffix + 1, sizeof(suffix) - 2);
    p += sizeof(suffix) - 2;
    *p++ = '-';
    for (int i = 0; i < 32; ++i)
        p[i] = "0123456789abcdef"[(key[i / 16] >> (60 - 4 * (i % 16))) & 0xf];
    p[32] = '\0';
    return true;
}

// Whether the folder of the lock file `path` is a shared one: a sticky folder that others may
// write (/tmp), where any user may make a file but only its owner remove it.
bool in_shared_folder(const char* path) {
    char folder[result_name_bytes];
    const std::size_t at = static_cast<std::size_t>(std::strrchr(path, '/') - path);
    std::memcpy(folder, path, at);
    folder[at == 0 ? 1 : at] = '\0';
    if (at == 0) folder[0] = '/';
    struct stat st {};
    return ::stat(folder, &st) == 0 && (st.st_mode & S_ISVTX) && (st.st_mode & (S_IWGRP | S_IWOTH));
}

// Opens the lock file, making it when it is missing (readable by everybody: a lock needs no
// more, and the users who share a folder share its lock files); -1 with `err`. `made` says that
// this call made it. Whatever stands at the name is opened without waiting (a named pipe would
// wait for a writer) and without following a link; anything but a regular file, or another
// user's file in a shared folder, is not used (hold_not_a_file, hold_not_own).
int open_lock_file(const char* path, bool& made, int& err) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (;;) {
        made = false;
        int fd = ::open(path, flags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path, flags | O_CREAT | O_EXCL, 0444);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd >= 0) {
                made = true;
                ::fchmod(fd, 0444);  // whatever the umask
            }
        }
        if (fd < 0) {
            err = errno == ELOOP ? hold_not_a_file : errno;  // a link stands there
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            err = errno;
        } else if (!S_ISREG(st.st_mode)) {
            err = hold_not_a_file;
        } else if (st.st_uid != ::geteuid() && in_shared_folder(path)) {
            err = hold_not_own;
        } else {
            return fd;
        }
        ::close(fd);
        return -1;
    }
}

// Removes the lock file `path` that `fd` is open on, if it is still under that name.
void remove_lock_file(const char* path, int fd) {
    struct stat open_one {};
    struct stat named {};
    if (::fstat(fd, &open_one) == 0 && ::lstat(path, &named) == 0 &&
        open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino)
        ::unlink(path);
}

}  // namespace

hold_status hold_result_file(const char* name, char* full, std::size_t size, int& err) {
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
    held_file& h = held[held_count];
    if (!lock_path(full, key, h.lock)) {
        err = ENAMETOOLONG;
        return hold_status::not_held;
    }
    // A run that ends removes its lock file while it holds it: a lock taken on a file that is no
    // longer under its name is let go and the name opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool made = false;
        const int fd = open_lock_file(h.lock, made, err);
        if (fd < 0) return hold_status::not_held;
        int r = 0;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            err = errno;
            // A file system without locks: the lock file this call made goes again.
            if (made && err != EWOULDBLOCK) remove_lock_file(h.lock, fd);
            ::close(fd);
            return err == EWOULDBLOCK ? hold_status::busy : hold_status::not_held;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && ::lstat(h.lock, &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            h.key[0] = key[0];
            h.key[1] = key[1];
            h.fd = fd;
            ++held_count;
            // A stop signal removes it with the run's temporary files (while it is still held).
            list_temp_file(h.lock);
            return hold_status::held;
        }
        ::close(fd);
    }
    err = EAGAIN;
    return hold_status::not_held;
}

void release_results() {
    for (int i = 0; i < held_count; ++i) {
        // Removed while still held: a run that opened it meanwhile finds it gone and opens anew.
        remove_lock_file(held[i].lock, held[i].fd);
        unlist_temp_file(held[i].lock);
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

// Results not held whose warning waits for the next hold_results that says it: name as given
// and reason.
std::vector<std::pair<std::string, int>>& not_held_waiting() {
    static std::vector<std::pair<std::string, int>> waiting;
    return waiting;
}

std::string not_held_reason(int err) {
    switch (err) {
        case hold_not_a_file:
            return "something other than a file stands at the name of its lock file";
        case hold_not_own:
            return "the name of its lock file is another user's file in a shared folder";
        default:
            return std::strerror(err);
    }
}

// Whether `entry` is the name of a temporary file of the result whose last part is `last`:
// "<last>.quarnel-" and six letters or digits (open_temp_beside).
bool temporary_of(const char* entry, const std::string& last) {
    const std::size_t n = last.size();
    const std::size_t mark = sizeof(result_temp_mark) - 1;
    if (std::strncmp(entry, last.c_str(), n) != 0 ||
        std::strncmp(entry + n, result_temp_mark, mark) != 0)
        return false;
    const char* tail = entry + n + mark;
    for (std::size_t i = 0; i < result_temp_letters; ++i)
        if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
    return tail[result_temp_letters] == '\0';
}

// Removes the temporary files of the result `full` (a full name) that an earlier run left
// beside it: a run ended by SIGKILL or a crash has no time to remove them. Called only once this
// run holds the result, so no live run is writing them; this run's own are left. Regular files
// of the run's user only. Adds the names removed to `removed`.
void remove_left_temporaries(const std::string& full, std::vector<std::string>& removed) {
    const std::size_t slash = full.rfind('/');
    const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    const std::string last = full.substr(slash + 1);
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    std::vector<std::string> left;
    while (const dirent* e = ::readdir(d))
        if (temporary_of(e->d_name, last)) left.emplace_back(e->d_name);
    ::closedir(d);
    if (left.empty()) return;
    // This process's own temporary files are those it has listed for a stop signal.
    const std::unique_ptr<char[][temp_path_capacity]> listed(
        new char[temp_list_capacity][temp_path_capacity]);
    const int n_listed = listed_temp_files(listed.get(), temp_list_capacity);
    std::set<std::pair<dev_t, ino_t>> own;
    for (int i = 0; i < n_listed; ++i) {
        struct stat st {};
        if (::stat(listed[i], &st) == 0) own.insert({st.st_dev, st.st_ino});
    }
    for (const std::string& name : left) {
        const std::string path = (slash == 0 ? "" : folder) + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            own.count({st.st_dev, st.st_ino}) > 0)
            continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(path);
    }
}

}  // namespace

std::string hold_results(const std::vector<std::string>& files, bool say) {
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
    std::vector<std::string> newly;  // full names
    for (const auto& [key, name] : order) {
        int err = 0;
        const int before = held_count;
        const hold_status h = hold_result_file(name.c_str(), full, sizeof(full), err);
        if (h == hold_status::busy) return full;
        if (h == hold_status::held && held_count > before) newly.emplace_back(full);
        if (h != hold_status::not_held || !not_held_said().insert(full).second) continue;
        not_held_waiting().emplace_back(name, err);
    }
    std::vector<std::string> removed;
    for (const std::string& f : newly) remove_left_temporaries(f, removed);
    if (!removed.empty()) {
        std::string list;
        for (const std::string& n : removed) list += (list.empty() ? "\"" : ", \"") + n + "\"";
        const std::string line =
            "Removed the temporary files that an earlier run of these "
            "results left when it was ended by force: " +
            list;
        list_write(line);
        not_held_lines().push_back(line);
    }
    if (!say || not_held_waiting().empty()) return {};
    // One line names every file, grouped by reason in the order the reasons first come.
    std::vector<std::pair<int, std::string>> by_reason;
    for (const auto& [name, err] : not_held_waiting()) {
        auto it = std::find_if(by_reason.begin(), by_reason.end(),
                               [e = err](const auto& r) { return r.first == e; });
        if (it == by_reason.end()) it = by_reason.insert(by_reason.end(), {err, std::string()});
        it->second += (it->second.empty() ? "\"" : ", \"") + name + "\"";
    }
    not_held_waiting().clear();
    std::string list;
    for (const auto& [err, names] : by_reason)
        list += (list.empty() ? "" : "; ") + names + " (" + not_held_reason(err) + ")";
    const std::string line =
        "Warning: result files that cannot be held (each by a lock file beside it): " + list +
        "; the run goes on, but another run that writes them at the same time is not stopped";
    list_write(line);
    not_held_lines().push_back(line);
    return {};
}

std::string result_in_use_line(std::string_view full) {
    return "another run is writing the file \"" + std::string(full) +
           "\": this run stops before it writes anything (wait for that run to end, or write "
           "this run's results in another folder or under other names)";
}

const std::vector<std::string>& results_not_held_lines() { return not_held_lines(); }

}  // namespace quarnel
