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
#include <tuple>
#include <utility>

#include "base/file_identity.h"
#include "base/listout.h"
#include "base/result_commit.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/stop_signals.h"
#include "base/text.h"

namespace quarnel {

void (*result_lock_seam)(const char* step) = nullptr;
int (*result_flock_seam)(int fd, int operation) = ::flock;

namespace {

// What this process holds. Plain data, set up before any constructor runs, so that the start-up
// hook and the run share it.
struct held_file {
    std::uint64_t key[2];  // the hash of the folder's identity and the result's last name
    int fd;                // the descriptor that carries the lock
    int dir;               // the folder's descriptor, which the lock file's name is relative to
    char lock[256];        // the lock file's name in that folder
    char last[256];        // the result's last name in that folder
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

// Two independent 64-bit hashes of a result's place, its folder (device and inode, so that two
// names of one folder, two mount paths too, meet) and its last name: the key of a held file, and
// the name of the lock file of a result whose own name is too long to make it from.
void key_of(const result_spot& spot, std::uint64_t key[2]) {
    std::uint64_t a = 0xcbf29ce484222325ULL;  // FNV-1a
    std::uint64_t b = 0x84222325cbf29ce4ULL;
    const auto mix = [&](unsigned char c) {
        a = (a ^ c) * 0x100000001b3ULL;
        b = (b + c) * 0xff51afd7ed558ccdULL;
        b ^= b >> 32;
    };
    const std::uint64_t ids[2] = {static_cast<std::uint64_t>(spot.dir_dev),
                                  static_cast<std::uint64_t>(spot.dir_ino)};
    for (const std::uint64_t id : ids)
        for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(id >> (8 * i)));
    for (const char* p = spot.last; *p; ++p) mix(static_cast<unsigned char>(*p));
    key[0] = spread(a);
    key[1] = spread(b);
}

constexpr std::size_t name_max = 255;  // the longest last part of a name the system takes

// The name of the lock file of the result whose last name is `last`, in its folder: `lock` (256
// bytes) gets ".<last>.quarnel-lock", or ".quarnel-lock-<32 hex digits>" when that name would be
// too long.
void lock_name(const char* last, const std::uint64_t key[2], char* lock) {
    static constexpr char suffix[] = ".quarnel-lock";
    const std::size_t n = std::strlen(last);
    const std::size_t own = 1 + n + sizeof(suffix) - 1;
    char* p = lock;
    *p++ = '.';
    if (own <= name_max) {
        std::memcpy(p, last, n);
        std::memcpy(p + n, suffix, sizeof(suffix));
        return;
    }
    std::memcpy(p, suffix + 1, sizeof(suffix) - 2);
    p += sizeof(suffix) - 2;
    *p++ = '-';
    for (int i = 0; i < 32; ++i)
        p[i] = "0123456789abcdef"[(key[i / 16] >> (60 - 4 * (i % 16))) & 0xf];
    p[32] = '\0';
}

// A fresh lock file's mode: its owner's alone. Any descriptor open on a lock file can hold its
// lock (flock takes one opened read-only), so a file that others could open would let a user who
// may not write the folder stop every run of the result.
constexpr mode_t lock_mode = 0600;

// How the lock file that a try opened came to be.
enum class lock_made {
    found,    // it stood at its name: another run's, or a killed run's
    unnamed,  // made by this try without a name: it takes its name once locked
    named,    // made by this try at its name (a file system without unnamed files)
};

// A lock file without a name in the folder of `spot`, its owner's alone: -1 when the file system
// has no unnamed files or the process cannot name them, with `err` EOPNOTSUPP, or another errno.
int make_unnamed_lock_file(const result_spot& spot, int& err) {
    const int fd = result_open_unnamed(spot, lock_mode, err);
    if (fd >= 0) ::fchmod(fd, lock_mode);  // whatever the umask
    return fd;
}

// Opens the lock file `lock` in the folder of `spot`, or makes one when nothing stands at its
// name: unnamed where the system can (`made` unnamed: this run locks it before it takes the
// name, so that no other run can open a lock file of this run that this run does not hold),
// else at its name (O_EXCL, `made` named); its owner's alone. -1 with `err` (EEXIST: another run
// made it between the two opens). Whatever stands at the name is opened without waiting (a
// named pipe would wait for a writer) and without following a link; anything but a regular file
// (hold_not_a_file), another user's file in a shared sticky folder (hold_not_own) or a file that
// users other than its owner may open (hold_open_to_others: no run of the programs makes one) is
// not used and left as it is.
int open_lock_file(const result_spot& spot, const char* lock, lock_made& made, int& err) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    made = lock_made::found;
    int fd = ::openat(spot.dir, lock, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = make_unnamed_lock_file(spot, err);
        if (fd >= 0) {
            made = lock_made::unnamed;
            return fd;
        }
        if (err != EOPNOTSUPP) return -1;
        fd = ::openat(spot.dir, lock, flags | O_CREAT | O_EXCL, lock_mode);
        if (fd >= 0) {
            made = lock_made::named;
            ::fchmod(fd, lock_mode);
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
    } else if (st.st_uid != ::geteuid() && result_shared_folder(spot)) {
        err = hold_not_own;
    } else if ((st.st_mode & 077) != 0) {
        err = hold_open_to_others;
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

// Locks `fd`, exclusively and without waiting: 0, or the errno of the lock call (EWOULDBLOCK:
// another process holds it). An interrupted call is made again, a bounded number of times.
int lock_lock_file(int fd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (result_flock_seam(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
    return EINTR;
}

// Whether the name `lock` in the folder `dir` leads to the file open on `fd` (no link followed).
bool name_leads_to(int dir, const char* lock, int fd) {
    return same_object(file_id_at(dir, lock), file_id_of(fd));
}

// Removes the lock file `lock` of the folder `dir` that `fd` is open on, if it is still under
// that name: never a lock file this run did not make or take. Compared, then removed: between
// the two only an object renamed onto this run's lock file's name could take its place, which
// in a shared sticky folder the system refuses to any other user. 0 or an errno (ESTALE:
// something else stands there, and stays; ENOENT: the name is gone).
int remove_lock_file(int dir, const char* lock, int fd) {
    return result_remove_if_same(dir, lock, file_id_of(fd));
}

// The lock files that the last release_results could not remove: their names (the folder as the
// system names it, where it can) and why. Plain data, for release_results' plain system calls.
constexpr int left_capacity = 8;
struct left_lock {
    char name[result_name_bytes];
    int err;
};
left_lock left_locks[left_capacity];
int left_count = 0;  // may pass left_capacity: the names past it are counted only

}  // namespace

namespace {

void seam(const char* step) {
    if (result_lock_seam != nullptr) result_lock_seam(step);
}

// Holds the result `name` that the walk resolved into `spot` (0 in `walked`), and closes the
// spot's descriptor or keeps it for the lock file: hold_result_file. `left` (256 bytes) gets the
// name, in the result's folder, of a lock file that this call made at its name and could not
// lock, which stands there still (not_held); else "".
hold_status hold_spot(const char* name, result_spot& spot, int walked, char* full, std::size_t size,
                      int& err, char* left) {
    err = 0;
    left[0] = '\0';
    if (walked != 0 || (spot.kind != result_kind::none && spot.kind != result_kind::regular)) {
        result_spot_close(spot);
        return hold_status::unheld;
    }
    // A folder too deep for the system to name is held all the same, by its descriptor: the
    // name as given stands for it in messages.
    if (!result_spot_name(spot, spot.last, full, size)) {
        const std::size_t n = std::strlen(name);
        if (n >= size) {
            result_spot_close(spot);
            return hold_status::unheld;
        }
        std::memcpy(full, name, n + 1);
    }
    std::uint64_t key[2];
    key_of(spot, key);
    for (int i = 0; i < held_count; ++i) {
        if (held[i].key[0] == key[0] && held[i].key[1] == key[1]) {
            result_spot_close(spot);
            return hold_status::held;
        }
    }
    if (held_count == held_capacity) {
        result_spot_close(spot);
        err = ENOLCK;
        return hold_status::not_held;
    }
    held_file& h = held[held_count];
    lock_name(spot.last, key, h.lock);
    // A stop signal waits while the lock file is made and listed: it finds it either not yet
    // there or listed for removal.
    const temp_creation_hold hold;
    // The steps of the header's paragraph: open (or make), lock, check that the name still leads
    // to the file locked, else start again. Every way back to the start means that the lock file
    // changed under this run, which only another run's step does: a bounded number of tries.
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) {
            err = EAGAIN;
            break;
        }
        lock_made made = lock_made::found;
        const int fd = open_lock_file(spot, h.lock, made, err);
        if (fd < 0 && err == EEXIST) continue;
        if (fd < 0) break;
        seam("open");
        err = lock_lock_file(fd);
        // A lock file made unnamed takes its name only once locked; where another run made the
        // name first, its file is the lock file.
        if (err == 0 && made == lock_made::unnamed) err = result_link_unnamed(fd, spot.dir, h.lock);
        if (err == EEXIST && made == lock_made::unnamed) {
            ::close(fd);
            continue;
        }
        if (err == EWOULDBLOCK && made != lock_made::unnamed) {
            // Held by another process: busy while the name still leads to that file. Else its
            // holder removed it at its end between this run's open and its lock (and has not
            // closed it yet), or another run removed and made it anew: start again.
            const bool busy = name_leads_to(spot.dir, h.lock, fd);
            ::close(fd);
            if (!busy) continue;
            result_spot_close(spot);
            return hold_status::busy;
        }
        if (err != 0) {
            // The lock call failed otherwise (a file system without locks, or whose lock service
            // is down): the result is not held. A lock file is removed only by the run that
            // holds it, never by this one: another run may have opened, locked and checked the
            // file since this run made it at its name, and it stays as a killed run's would.
            if (made == lock_made::named && name_leads_to(spot.dir, h.lock, fd))
                std::memcpy(left, h.lock, sizeof(h.lock));
            ::close(fd);
            result_spot_close(spot);
            return hold_status::not_held;
        }
        seam("lock");
        if (name_leads_to(spot.dir, h.lock, fd)) {
            h.key[0] = key[0];
            h.key[1] = key[1];
            h.fd = fd;
            h.dir = spot.dir;  // kept: the lock file is removed relative to it
            std::memcpy(h.last, spot.last, sizeof(h.last));
            spot.dir = -1;
            ++held_count;
            // A stop signal removes it with the run's temporary files, while it is this file.
            list_temp_file(h.lock, h.dir, h.fd);
            seam("check");
            return hold_status::held;
        }
        // The run that held it before removed it at its end, after this run's open: the file
        // locked is no longer the lock file.
        ::close(fd);
    }
    result_spot_close(spot);
    return hold_status::not_held;
}

}  // namespace

hold_status hold_result_file(const char* name, char* full, std::size_t size, int& err) {
    result_spot spot;
    char where[8];
    const int walked = result_resolve(name, spot, where, sizeof(where));
    char left[sizeof(held_file::lock)];
    return hold_spot(name, spot, walked, full, size, err, left);
}

void release_results() {
    // A stop signal waits: a lock file is never left between its unlisting and its removal.
    const temp_creation_hold hold;
    for (int i = 0; i < held_count; ++i) {
        // Off the stop list first, so that a signal now never removes a name twice; removed
        // while still held: a run that opened it meanwhile finds it gone and opens anew.
        unlist_temp_file(held[i].lock, held[i].dir);
        seam("unlist");
        const int err = remove_lock_file(held[i].dir, held[i].lock, held[i].fd);
        seam("unlink");
        if (err != 0 && err != ENOENT) {
            if (left_count < left_capacity) {
                left_lock& l = left_locks[left_count];
                result_spot at;
                at.dir = held[i].dir;
                if (!result_spot_name(at, held[i].lock, l.name, sizeof(l.name)))
                    std::memcpy(l.name, held[i].lock, sizeof(held[i].lock));
                l.err = err;
            }
            ++left_count;
        }
        ::close(held[i].fd);
        ::close(held[i].dir);
    }
    held_count = 0;
}

std::string lock_files_left_line() {
    if (left_count == 0) return {};
    std::string list;
    for (int i = 0; i < std::min(left_count, left_capacity); ++i) {
        const left_lock& l = left_locks[i];
        list += std::string(list.empty() ? "" : "; ") + "\"" + l.name + "\" (" +
                (l.err == ESTALE ? "something other than this run's lock file came to stand at "
                                   "its name, and is kept as it is"
                                 : std::strerror(l.err)) +
                ")";
    }
    if (left_count > left_capacity)
        list += "; and " + std::to_string(left_count - left_capacity) + " more";
    left_count = 0;
    return "Warning: lock files that this run held could not be removed at its end: " + list +
           "; a lock file left so does not stop a later run, which removes it once it holds the "
           "result";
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
std::vector<std::pair<std::string, std::string>>& not_held_waiting() {
    static std::vector<std::pair<std::string, std::string>> waiting;
    return waiting;
}

std::string not_held_reason(int err) {
    switch (err) {
        case hold_not_a_file:
            return "something other than a file stands at the name of its lock file";
        case hold_not_own:
            return "the name of its lock file is another user's file in a shared folder";
        case hold_open_to_others:
            return "its lock file is a file that users other than its owner may open";
        default:
            return std::strerror(err);
    }
}

// The named temporaries of the held result `h` that an earlier run left in its folder (a run
// ended by SIGKILL or a crash has no time to remove them; this run holds the result, so no live
// run is writing them), as full names from `full`, the result's own, added to `left`. They are
// only named: a file is never removed because of its name. This run's own are not named.
void name_left_temporaries(const held_file& h, const std::string& full,
                           std::vector<std::string>& left) {
    const int fd = ::openat(h.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(d))
        if (result_temp_name_of(e->d_name, h.last)) found.emplace_back(e->d_name);
    ::closedir(d);
    if (found.empty()) return;
    const std::unique_ptr<char[][temp_path_capacity]> listed(
        new char[temp_list_capacity][temp_path_capacity]);
    const int n_listed = listed_temp_files(listed.get(), temp_list_capacity);
    const std::size_t slash = full.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) {
        bool own = false;
        for (int i = 0; i < n_listed && !own; ++i) own = name == listed[i];
        const file_id there = file_id_at(h.dir, name.c_str());
        if (own || !there.there()) continue;
        // Whatever stands there is named, a file as it is and anything else with what it is.
        left.push_back("\"" + folder + name + "\"" +
                       (S_ISREG(there.type)
                            ? std::string()
                            : std::string(" (a ") + result_object_words(there.mode) + ")"));
    }
}

}  // namespace

std::string hold_results(const std::vector<std::string>& files, bool say) {
    // In the order of their places (the folder's device and inode, the last name), so that
    // every run takes shared files in one order; each held on the walk that placed it.
    struct placed {
        int walked;
        result_spot spot;
        std::string name;  // as given
    };
    std::vector<placed> order;
    for (const std::string& f : files) {
        const std::string name(trim(f));
        if (name.empty()) continue;
        placed p{0, result_spot{}, name};
        char where[8];
        p.walked = result_resolve(name.c_str(), p.spot, where, sizeof(where));
        order.push_back(p);
    }
    const auto place = [](const placed& p) {
        return std::make_tuple(p.walked != 0, p.spot.dir_dev, p.spot.dir_ino,
                               std::string(p.spot.last), p.name);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](const placed& a, const placed& b) { return place(a) < place(b); });
    std::vector<std::pair<int, std::string>> newly;  // entries of `held`, full names
    char full[result_name_bytes];
    for (std::size_t k = 0; k < order.size(); ++k) {
        placed& p = order[k];
        int err = 0;
        const int before = held_count;
        char kept_lock[sizeof(held_file::lock)];
        const hold_status h =
            hold_spot(p.name.c_str(), p.spot, p.walked, full, sizeof(full), err, kept_lock);
        if (h == hold_status::busy) {
            for (std::size_t j = k + 1; j < order.size(); ++j) result_spot_close(order[j].spot);
            return full;
        }
        if (h == hold_status::held && held_count > before)
            newly.emplace_back(before, std::string(full));
        if (h != hold_status::not_held || !not_held_said().insert(full).second) continue;
        std::string reason = not_held_reason(err);
        if (kept_lock[0] != '\0') {
            // Named where the user can find it: it serves the next run, which removes it.
            const std::string f(full);
            const std::size_t slash = f.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : f.substr(0, slash + 1);
            reason += "; its lock file \"" + folder + kept_lock +
                      "\", made by this run, is not removed by it (another run may have opened "
                      "it since): the run that next holds the result removes it";
        }
        not_held_waiting().emplace_back(p.name, reason);
    }
    std::vector<std::string> left;
    for (const auto& [i, f] : newly) name_left_temporaries(held[i], f, left);
    if (!left.empty()) {
        std::string list;
        for (const std::string& n : left) list += (list.empty() ? "" : ", ") + n;
        const std::string line =
            "Files named like the temporary files of these results stand beside them and are "
            "kept as they are (a run ended by force leaves such files; remove them once you no "
            "longer need them): " +
            list;
        list_write(line);
        not_held_lines().push_back(line);
    }
    if (!say || not_held_waiting().empty()) return {};
    // One line names every file, grouped by reason in the order the reasons first come.
    std::vector<std::pair<std::string, std::string>> by_reason;
    for (const auto& [name, reason] : not_held_waiting()) {
        auto it = std::find_if(by_reason.begin(), by_reason.end(),
                               [&r = reason](const auto& g) { return g.first == r; });
        if (it == by_reason.end()) it = by_reason.insert(by_reason.end(), {reason, std::string()});
        it->second += (it->second.empty() ? "\"" : ", \"") + name + "\"";
    }
    not_held_waiting().clear();
    std::string list;
    for (const auto& [reason, names] : by_reason)
        list += (list.empty() ? "" : "; ") + names + " (" + reason + ")";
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
