// Where a result file is written: links followed, devices and pipes written as they are, and
// whether the place takes the file.
#include "base/result_place.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarnel {

namespace {

result_kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return result_kind::regular;
    if (S_ISDIR(mode)) return result_kind::folder;
    if (S_ISSOCK(mode)) return result_kind::socket;
    return result_kind::direct;
}

// Copies `n` bytes of `text` and a terminating zero to `out + at`; false when `size` is short.
bool put(char* out, std::size_t size, std::size_t at, const char* text, std::size_t n) {
    if (at + n >= size) return false;
    std::memcpy(out + at, text, n);
    out[at + n] = '\0';
    return true;
}

// The decimal digits of a small non-negative number.
void decimal(int v, char* out) {
    char digits[16];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && k < 15);
    for (int i = 0; i < k; ++i) out[i] = digits[k - 1 - i];
    out[k] = '\0';
}

std::string system_reason(int err) { return std::strerror(err); }

// A folder that others may write and that keeps files to their owners (the sticky bit).
bool shared_mode(mode_t mode) { return (mode & S_ISVTX) != 0 && (mode & (S_IWOTH | S_IWGRP)) != 0; }

// Whether the link owned by `owner` in the folder of stat `dir` is followed: in a shared folder
// only the follower's own links and the folder owner's, as the system follows them, so that no
// other user can plant one that leads a run to write or remove a file of the run's user. The
// program reads its links itself, so it applies that rule itself, whether or not the system is
// set to.
bool followed_in(const struct stat& dir, uid_t owner) {
    return !shared_mode(dir.st_mode) || owner == ::geteuid() || owner == dir.st_uid;
}

// Whether the folder open on `fd` is the system's process folder (/proc), whose links to pipes
// and sockets ("pipe:[1234]") name no file that a walk could reach: only the system follows them.
bool in_proc(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// When a file was made, where its file system keeps that (`known` false elsewhere).
struct birth {
    bool known;
    long long sec;
    unsigned nsec;
};
birth birth_of(int dir, const char* name) {
    struct statx sx {};
    const int flags =
        AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dir, name, flags, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0)
        return {false, 0, 0};
    return {true, static_cast<long long>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
}
bool same_birth(const birth& a, const birth& b) {
    return !a.known || !b.known || (a.sec == b.sec && a.nsec == b.nsec);
}

// What stood at each name that the checks before a run's first step walked
// (result_write_fault): the folder (device and inode) and the name in it, and what stood there
// then: nothing (`type` 0), or a file, a link, a pipe, a device or a folder, by type, device and
// inode. Every later walk that looks up such a name compares what stands there now: anything
// else (a link or a pipe where the earlier result stood, a folder replaced, a file where nothing
// stood) stops the walk there (ESTALE) and is kept as it is, neither replaced nor written
// through. A file this run puts at a result's name takes the place of what stood there
// (note_made). The table grows only in the checks, which run with the C++ runtime and never in
// a signal handler; the walks of the QC tool's start-up hook, before any check, find it empty.
// A name past the room that cannot be had stops the check itself (ENOMEM), never the guard.
struct checked_name {
    dev_t dir_dev;
    ino_t dir_ino;
    char last[256];
    mode_t type;  // S_IFMT of what stood there, 0 for nothing
    dev_t dev;
    ino_t ino;
    uid_t uid;
    birth born;  // a freed inode's number is soon taken again: its birth tells them apart
};
checked_name* checked_names = nullptr;
std::size_t checked_count = 0;
std::size_t checked_room = 0;
bool checking = false;      // a check's walk: the names it meets are kept
bool checked_full = false;  // a name of that walk could not be kept (no memory)

checked_name* find_checked(dev_t dir_dev, ino_t dir_ino, const char* last) {
    for (std::size_t i = 0; i < checked_count; ++i) {
        checked_name& c = checked_names[i];
        if (c.dir_dev == dir_dev && c.dir_ino == dir_ino && std::strcmp(c.last, last) == 0)
            return &c;
    }
    return nullptr;
}

// Meets `last` in the folder open on `folder` (of stat `dir`), where `st` stands, or nothing
// (null): true
// when it is what the check found there (or a name no check met, which a check's walk keeps);
// false, with what the check found in `type`, when something else stands there now. A name that
// held something at the check and holds nothing now is met: what comes to it later is met by the
// steps that make a file, which take only a free name. The names of /proc, which the system
// makes anew at each look, are not kept.
bool meet_checked(int folder, const struct stat& dir, const char* last, const struct stat* st,
                  mode_t& type) {
    type = 0;
    if (const checked_name* c = find_checked(dir.st_dev, dir.st_ino, last)) {
        type = c->type;
        if (st == nullptr) return true;
        return c->type != 0 && (st->st_mode & S_IFMT) == c->type && st->st_dev == c->dev &&
               st->st_ino == c->ino && st->st_uid == c->uid &&
               same_birth(c->born, birth_of(folder, last));
    }
    if (!checking || in_proc(folder)) return true;
    if (checked_count == checked_room) {
        const std::size_t room = checked_room == 0 ? 64 : 2 * checked_room;
        void* grown = std::realloc(checked_names, room * sizeof(checked_name));
        if (grown == nullptr) {
            checked_full = true;
            return true;
        }
        checked_names = static_cast<checked_name*>(grown);
        checked_room = room;
    }
    checked_name& c = checked_names[checked_count++];
    c = checked_name{};
    c.dir_dev = dir.st_dev;
    c.dir_ino = dir.st_ino;
    std::strncpy(c.last, last, sizeof(c.last) - 1);
    if (st != nullptr) {
        c.type = st->st_mode & S_IFMT;
        c.dev = st->st_dev;
        c.ino = st->st_ino;
        c.uid = st->st_uid;
        c.born = birth_of(folder, last);
    }
    return true;
}

// The file open on `fd` now stands at the result of `spot`, put there by this run: a later walk
// takes it where the check found the earlier result or nothing.
void note_made(const result_spot& spot, int fd) {
    checked_name* c = find_checked(spot.dir_dev, spot.dir_ino, spot.last);
    struct stat st {};
    if (c == nullptr || ::fstat(fd, &st) != 0) return;
    c->type = st.st_mode & S_IFMT;
    c->dev = st.st_dev;
    c->ino = st.st_ino;
    c->uid = st.st_uid;
    c->born = birth_of(fd, "");
}

// Whether the descriptor `fd` is the file of device `dev`, inode `ino` and mode `mode`; and the
// standard descriptor (output, else error) that is, -1 for none. A device is never taken: the
// null device or a terminal is written as any device is, opened where it stands.
bool descriptor_is(int fd, dev_t dev, ino_t ino, mode_t mode) {
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISDIR(mode)) return false;
    struct stat held {};
    return ::fstat(fd, &held) == 0 && held.st_dev == dev && held.st_ino == ino &&
           (held.st_mode & S_IFMT) == (mode & S_IFMT);
}
int standard_descriptor_of(dev_t dev, ino_t ino, mode_t mode) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (descriptor_is(fd, dev, ino, mode)) return fd;
    return -1;
}

}  // namespace

void (*result_open_seam)(const char* name) = nullptr;

int (*result_rename_seam)(int, const char*, int, const char*, unsigned) = ::renameat2;

namespace {

// Appends `n` bytes of `text` to the zero-ended `out` of `size` bytes; false when short.
bool append(char* out, std::size_t size, const char* text, std::size_t n) {
    return put(out, size, std::strlen(out), text, n);
}

// Six letters or digits at `tail`.
void random_letters(char* tail) {
    static constexpr char symbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long count = 0;
    unsigned long long v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        v = (static_cast<unsigned long long>(t.tv_nsec) << 20) ^
            static_cast<unsigned long long>(t.tv_sec) ^
            (static_cast<unsigned long long>(::getpid()) << 40);
    }
    v ^= ++count * 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 6; ++i, v /= 62) tail[i] = symbols[v % 62];
}

constexpr char temp_mark[] = ".quarnel-tmp-";
constexpr std::size_t temp_letters = 6;

// The part of a named temporary's name before its letters: "<last>.quarnel-tmp-", or
// ".quarnel-tmp-" when `last` leaves no room in a name of 255 bytes.
std::size_t temp_prefix(const char* last) {
    const std::size_t n = std::strlen(last);
    const std::size_t with_last = n + sizeof(temp_mark) - 1 + temp_letters;
    return with_last <= 255 ? n : 0;
}

// Tries the temporary names of the result `last` in `name` (256 bytes) with `make` (0 or an
// errno) until one is not taken (EEXIST); its result, EEXIST after 1000 names taken.
template <class Make>
int with_temp_name(const char* last, char* name, Make make) {
    const std::size_t keep = temp_prefix(last);
    const std::size_t mark = sizeof(temp_mark) - 1;
    std::memcpy(name, last, keep);
    std::memcpy(name + keep, temp_mark, mark);
    name[keep + mark + temp_letters] = '\0';
    int err = EEXIST;
    for (int attempt = 0; attempt < 1000 && err == EEXIST; ++attempt) {
        random_letters(name + keep + mark);
        err = make(static_cast<const char*>(name));
    }
    return err;
}

// Whether the unnamed file open on `fd` can be given a name: through its entry in /proc, which a
// process in a container or chroot without /proc lacks (a link by the descriptor alone needs a
// privilege that a run may not have).
bool fd_nameable(int fd) {
    char self[40] = "/proc/self/fd/";
    decimal(fd, self + std::strlen(self));
    struct stat st {};
    return ::fstatat(AT_FDCWD, self, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the unnamed files of the system are left aside (tests: the named temporaries'
// cleaning is tried where the file system of the test has unnamed ones).
bool named_temps_only() {
    const char* v = std::getenv("QUARNEL_TEMP_NAMED");
    return v != nullptr && v[0] == '1';
}

}  // namespace

bool result_shared_folder(const result_spot& spot) { return shared_mode(spot.dir_mode); }

void result_forget_free_names() { checked_count = 0; }

void result_spot_close(result_spot& spot) {
    if (spot.dir >= 0) ::close(spot.dir);
    spot.dir = -1;
}

namespace {

// The last name of a walk (`n` bytes at `part`) and what stands there (`st`) into `spot`.
void take_last(result_spot& spot, const char* part, std::size_t n, const struct stat& st) {
    std::memcpy(spot.last, part, n + 1);
    spot.kind = kind_of(st.st_mode);
    spot.dev = st.st_dev;
    spot.ino = st.st_ino;
    spot.uid = st.st_uid;
    spot.mode = st.st_mode;
}

}  // namespace

int result_resolve(const char* name, result_spot& spot, char* where, std::size_t size) {
    result_spot_close(spot);
    spot = result_spot{};
    if (size > 0) where[0] = '\0';
    // `where` gets `text` (of `n` bytes) and `part`, or stays empty when they do not fit.
    const auto say_where = [&](const char* text, const char* part, std::size_t n) {
        if (size == 0) return;
        if (!put(where, size, 0, text, std::strlen(text)) || !append(where, size, part, n))
            where[0] = '\0';
    };
    char rest[result_name_bytes];
    if (name[0] == '\0') return ENOENT;
    if (!put(rest, sizeof(rest), 0, name, std::strlen(name))) return ENAMETOOLONG;
    // The text of the folders walked, for messages and for a name of the folder without /proc.
    char walked[result_name_bytes] = "";
    bool walked_fits = true;
    if (rest[0] == '/') std::strcpy(walked, "/");
    int cur = ::open(rest[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) {
        const int err = errno;
        say_where(walked[0] != '\0' ? walked : "./", "", 0);  // the folder it starts from
        return err;
    }
    int hops = 0;
    const auto fail = [&](int err) {
        ::close(cur);
        spot.links = hops;
        return err;
    };
    for (;;) {
        std::size_t at = 0;
        while (rest[at] == '/') ++at;
        if (rest[at] == '\0') {  // "out/": the folder itself
            spot.kind = result_kind::folder;
            std::strcpy(spot.last, ".");
            break;
        }
        std::size_t end = at;
        while (rest[end] != '\0' && rest[end] != '/') ++end;
        const std::size_t n = end - at;
        if (n >= sizeof(spot.last)) {
            spot.long_part = n;
            return fail(ENAMETOOLONG);
        }
        char part[sizeof(spot.last)];
        std::memcpy(part, rest + at, n);
        part[n] = '\0';
        std::size_t next = end;
        while (rest[next] == '/') ++next;
        const bool final = rest[next] == '\0';
        struct stat st {};
        struct stat dir {};
        if (::fstat(cur, &dir) != 0) return fail(errno);
        mode_t checked = 0;
        if (::fstatat(cur, part, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A last name that holds nothing stays so: what comes there later is met by the
            // steps that make the file (O_EXCL, a link that fails on a taken name).
            if (!final || errno != ENOENT) {
                const int err = errno;
                if (final) {
                    say_where(walked[0] != '\0' ? walked : ".", "", 0);
                } else {
                    say_where(walked_fits ? walked : "", part, n);
                }
                return fail(err);
            }
            meet_checked(cur, dir, part, nullptr, checked);
            std::memcpy(spot.last, part, n + 1);
            spot.kind = result_kind::none;
            if (result_open_seam != nullptr) result_open_seam(name);
            break;
        }
        if (!meet_checked(cur, dir, part, &st, checked)) {
            // Not what the check found there: what came is kept, and named.
            take_last(spot, part, n, st);
            spot.checked = checked;
            spot.checked_on_way = !final || hops > 0;
            say_where(walked_fits ? walked : "", part, n);
            return fail(ESTALE);
        }
        if (S_ISLNK(st.st_mode)) {
            if (!followed_in(dir, st.st_uid)) {
                say_where(walked_fits ? walked : "", part, n);
                spot.refused_link = true;
                spot.uid = st.st_uid;
                spot.dir_uid = dir.st_uid;
                spot.dir_mode = dir.st_mode;
                return fail(EACCES);
            }
            if (++hops > 40) return fail(ELOOP);
            char link[result_name_bytes];
            const ssize_t k = ::readlinkat(cur, part, link, sizeof(link) - 1);
            if (k < 0) return fail(errno);
            if (k == 0) return fail(ENOENT);
            link[k] = '\0';
            // A descriptor of this run named in /proc ("/dev/stdout", "/proc/self/fd/1"): the
            // result is written through that descriptor, whatever file or pipe it leads to.
            struct stat end_st {};
            if (final && n == 1 && part[0] >= '0' && part[0] <= '2' && in_proc(cur) &&
                ::fstatat(cur, part, &end_st, 0) == 0 &&
                descriptor_is(part[0] - '0', end_st.st_dev, end_st.st_ino, end_st.st_mode)) {
                take_last(spot, part, n, end_st);
                spot.kind = result_kind::direct;  // written as it is, never replaced
                spot.proc_link = true;
                spot.held_fd = part[0] - '0';
                break;
            }
            // A link of /proc whose text names no file there ("pipe:[1234]" of "/dev/stdout" on a
            // pipe): the system alone follows it, so the result is that link, opened relative to
            // this folder and compared with what the system found at its end.
            struct stat named {};
            if (final && link[0] != '/' && in_proc(cur) &&
                ::fstatat(cur, link, &named, AT_SYMLINK_NOFOLLOW) != 0 &&
                ::fstatat(cur, part, &end_st, 0) == 0 && !S_ISREG(end_st.st_mode) &&
                !S_ISDIR(end_st.st_mode)) {
                take_last(spot, part, n, end_st);
                spot.proc_link = true;
                break;
            }
            // The link's text takes its place in what is left to walk.
            char joined[result_name_bytes];
            if (!put(joined, sizeof(joined), 0, link, static_cast<std::size_t>(k)) ||
                (!final &&
                 (!append(joined, sizeof(joined), "/", 1) ||
                  !append(joined, sizeof(joined), rest + next, std::strlen(rest + next)))))
                return fail(ENAMETOOLONG);
            std::strcpy(rest, joined);
            if (rest[0] == '/') {
                const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) return fail(errno);
                ::close(cur);
                cur = root;
                std::strcpy(walked, "/");
                walked_fits = true;
            }
            continue;
        }
        if (final) {
            take_last(spot, part, n, st);
            break;
        }
        const int down = ::openat(cur, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (down < 0) {
            const int err = errno == ELOOP ? ENOTDIR : errno;
            say_where(walked_fits ? walked : "", part, n);
            return fail(err);
        }
        ::close(cur);
        cur = down;
        if (!append(walked, sizeof(walked), part, n) || !append(walked, sizeof(walked), "/", 1))
            walked_fits = false;
        std::memmove(rest, rest + next, std::strlen(rest + next) + 1);
    }
    spot.links = hops;
    struct stat dir {};
    if (::fstat(cur, &dir) != 0) return fail(errno);
    if (dir.st_nlink == 0) {
        // A folder removed while the run had it (its working folder): no file can be made there.
        // Named as the system still names it.
        char link[40] = "/proc/self/fd/";
        decimal(cur, link + std::strlen(link));
        char gone[result_name_bytes];
        const ssize_t k = ::readlink(link, gone, sizeof(gone) - 1);
        constexpr char mark[] = " (deleted)";
        constexpr std::size_t m = sizeof(mark) - 1;
        if (k < 0 || (static_cast<std::size_t>(k) > m && std::memcmp(gone + k - m, mark, m) == 0)) {
            const std::size_t shown = k < 0 ? 0 : static_cast<std::size_t>(k) - m;
            if (k < 0)
                say_where(walked[0] != '\0' ? walked : "./", "", 0);
            else
                say_where("", gone, shown);
            spot.folder_gone = true;
            return fail(ENOENT);
        }
    }
    spot.dir = cur;
    spot.dir_dev = dir.st_dev;
    spot.dir_ino = dir.st_ino;
    spot.dir_uid = dir.st_uid;
    spot.dir_mode = dir.st_mode;
    // The folder's own text, for a writer that opens the result by a name where /proc cannot
    // name the descriptor.
    say_where(walked[0] != '\0' ? walked : "./", "", 0);
    if (!walked_fits && size > 0) where[0] = '\0';
    // The file or pipe that standard output or error goes to, reached by its own name.
    if (spot.held_fd < 0 && spot.kind != result_kind::none && spot.kind != result_kind::folder)
        if ((spot.held_fd = standard_descriptor_of(spot.dev, spot.ino, spot.mode)) >= 0)
            spot.kind = result_kind::direct;
    if (result_shared_folder(spot) && spot.uid != ::geteuid() && spot.uid != spot.dir_uid &&
        (spot.kind == result_kind::regular || S_ISFIFO(spot.mode)))
        return EPERM;
    return 0;
}

int result_open_in_place(const result_spot& spot, const char* name, int flags, bool create,
                         bool truncate, int& err) {
    if (result_open_seam != nullptr) result_open_seam(name);
    if (spot.held_fd >= 0) {
        // A descriptor of the run: written through it, at its offset, after what the run wrote
        // there so far; its file is neither emptied nor made anew, its flags stay as they are.
        const int mode = ::fcntl(spot.held_fd, F_GETFL);
        if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
            err = mode < 0 ? errno : EBADF;
            return -1;
        }
        const int fd = ::fcntl(spot.held_fd, F_DUPFD_CLOEXEC, 3);
        err = fd < 0 ? errno : 0;
        return fd;
    }
    const bool made = create && spot.kind == result_kind::none;
    if (spot.kind == result_kind::none && !made) {
        // Nothing stood there, and nothing is made: whatever came since is not opened.
        err = ENOENT;
        return -1;
    }
    // Never waited for: a pipe put at the name of a file would hold the open for good.
    const bool wait = (flags & O_NONBLOCK) == 0 && S_ISFIFO(spot.mode);
    const int open_flags = (wait ? flags : flags | O_NONBLOCK) | O_CLOEXEC | O_NOCTTY;
    // A link of /proc is followed by the system, relative to its folder; any other last name
    // is opened where it stands.
    const int fd = spot.proc_link
                       ? ::openat(spot.dir, spot.last, open_flags)
                       : ::openat(spot.dir, spot.last,
                                  open_flags | O_NOFOLLOW | (made ? O_CREAT | O_EXCL : 0), 0666);
    if (fd < 0) {
        // A link, a file made meanwhile, or a pipe where none was checked.
        err = errno == ELOOP || errno == EEXIST || (errno == ENXIO && !S_ISFIFO(spot.mode)) ? ESTALE
                                                                                            : errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    const bool same = made ? S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                           : st.st_dev == spot.dev && st.st_ino == spot.ino &&
                                 (st.st_mode & S_IFMT) == (spot.mode & S_IFMT);
    if (!same) {
        ::close(fd);
        err = ESTALE;
        return -1;
    }
    // A regular file is rewritten in place only when it is the run's user's own: another user's
    // file keeps its owner and mode through such a write (a new file replaces it instead).
    if (!made && S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
        ::close(fd);
        err = EPERM;
        return -1;
    }
    if (made) note_made(spot, fd);
    if ((flags & O_NONBLOCK) == 0 && !wait)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (truncate && S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    err = 0;
    return fd;
}

int result_open_unnamed(const result_spot& spot, mode_t mode, int& err) {
    if (named_temps_only()) {
        err = EOPNOTSUPP;
        return -1;
    }
    const int fd = ::openat(spot.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0 && fd_nameable(fd)) {
        err = 0;
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
        err = EOPNOTSUPP;
    } else {
        err = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
    }
    return -1;
}

int result_open_temp(const result_spot& spot, char* temp, int& err) {
    if (result_open_seam != nullptr) result_open_seam(spot.last);
    temp[0] = '\0';
    if (const int fd = result_open_unnamed(spot, 0666, err); fd >= 0 || err != EOPNOTSUPP)
        return fd;
    // Only a file system without unnamed files, or a process that cannot name them, goes on to
    // a named one.
    int fd = -1;
    err = with_temp_name(spot.last, temp, [&](const char* t) {
        fd = ::openat(spot.dir, t, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0 ? 0 : errno;
    });
    if (err != 0) temp[0] = '\0';
    return fd;
}

int result_link_unnamed(int fd, int dir, const char* name) {
    // An interrupted call is made again, a bounded number of times (as the holds' lock call).
    int err = EINTR;
    for (int attempt = 0; attempt < 100 && err == EINTR; ++attempt)
        err = ::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
    if (err == ENOENT || err == EPERM) {  // no right to link by descriptor
        char self[40] = "/proc/self/fd/";
        decimal(fd, self + std::strlen(self));
        err = EINTR;
        for (int attempt = 0; attempt < 100 && err == EINTR; ++attempt)
            err = ::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    return err;
}

void result_note_came(result_commit_note* note, const char* name, const struct stat& st) {
    if (note == nullptr) return;
    const std::size_t n = std::min(std::strlen(name), sizeof(note->came) - 1);
    std::memcpy(note->came, name, n);
    note->came[n] = '\0';
    note->came_mode = st.st_mode;
    note->came_uid = st.st_uid;
}

namespace {

// Whether the name `name` of the folder `dir` is the file open on `fd` (no link followed); what
// stands there goes to `st` (type 0 when nothing does).
bool name_is_open_file(int dir, const char* name, int fd, struct stat& st) {
    struct stat own {};
    st = {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        st.st_mode = 0;
        return false;
    }
    return ::fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino &&
           S_ISREG(st.st_mode);
}

bool no_such_rename(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Puts what stands at `from` back at `to`, where it came from, never over anything there (a
// rename that does not replace, or where the file system has none a second name and then the
// first one removed while it is that object): 0 or an errno.
int move_back(int dir, const char* from, const char* to) {
    int err = result_rename_seam(dir, from, dir, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (!no_such_rename(err)) return err;
    struct stat st {};
    if (::fstatat(dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (::linkat(dir, from, dir, to, 0) != 0) return errno;
    struct stat now {};
    if (::fstatat(dir, from, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
        ::unlinkat(dir, from, 0);
    return 0;
}

}  // namespace

int result_exchange_onto(const result_spot& spot, int fd, const char* temp, dev_t old_dev,
                         ino_t old_ino, result_commit_note* note) {
    if (result_rename_seam(spot.dir, temp, spot.dir, spot.last, RENAME_EXCHANGE) != 0) return errno;
    struct stat at_name {};
    struct stat at_temp {};
    const bool own = name_is_open_file(spot.dir, spot.last, fd, at_name);
    const bool earlier = ::fstatat(spot.dir, temp, &at_temp, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(at_temp.st_mode) && at_temp.st_dev == old_dev &&
                         at_temp.st_ino == old_ino;
    if (own && earlier) return 0;
    // Something else stood at the temporary name (it took the result's name now) or at the
    // result's name (it took the temporary's): exchanged back, each where it came.
    result_rename_seam(spot.dir, temp, spot.dir, spot.last, RENAME_EXCHANGE);
    if (!own) {
        result_note_came(note, temp, at_name);
    } else {
        result_note_came(note, spot.last, at_temp);
    }
    return ESTALE;
}

int result_rename_free(const result_spot& spot, int fd, const char* temp,
                       result_commit_note* note) {
    int err =
        result_rename_seam(spot.dir, temp, spot.dir, spot.last, RENAME_NOREPLACE) == 0 ? 0 : errno;
    bool linked = false;
    if (no_such_rename(err)) {
        // A file system without that kind of rename: a second name, which the system refuses
        // where one is taken.
        err = ::linkat(spot.dir, temp, spot.dir, spot.last, 0) == 0 ? 0 : errno;
        linked = err == 0;
    }
    if (err == EEXIST) {
        struct stat st {};
        if (::fstatat(spot.dir, spot.last, &st, AT_SYMLINK_NOFOLLOW) == 0)
            result_note_came(note, spot.last, st);
        return ESTALE;
    }
    if (err != 0) return err;
    struct stat st {};
    if (!name_is_open_file(spot.dir, spot.last, fd, st)) {
        // What took the result's name came to the temporary's first: it goes back there (the
        // second name it got is removed while it is still that object).
        if (linked)
            unlink_if_same(spot.dir, spot.last, st.st_dev, st.st_ino, false);
        else
            move_back(spot.dir, spot.last, temp);
        result_note_came(note, temp, st);
        return ESTALE;
    }
    if (linked) unlink_if_open(spot.dir, temp, fd);
    return 0;
}

namespace {

// result_commit once what stands at the name (`now`, when `there`) may give way.
int commit_onto(const result_spot& spot, int fd, const char* temp, bool there,
                const struct stat& now, result_commit_note* note) {
    if (there) {
        // A freed inode's number is soon taken again: the type is compared too.
        const bool checked = now.st_dev == spot.dev && now.st_ino == spot.ino &&
                             (now.st_mode & S_IFMT) == (spot.mode & S_IFMT);
        if (S_ISDIR(now.st_mode)) return EISDIR;
        // Only the file checked is replaced: a link, a pipe, a device or another file that came
        // to the name after the check stops the run, and stays.
        if (!checked) {
            result_note_came(note, spot.last, now);
            return ESTALE;
        }
        // A file rewritten keeps its mode, as a rewrite in place would; never another user's.
        if (S_ISREG(now.st_mode) && now.st_uid == ::geteuid()) ::fchmod(fd, now.st_mode & 07777);
    }
    char name[256];
    if (temp[0] == '\0' && !there) {
        // Nothing to replace: the unnamed file takes the result's name at once, so that no
        // moment leaves it under another name; what came to the name since the check is not
        // replaced unchecked. A link by the descriptor takes no other object.
        const int err = result_link_unnamed(fd, spot.dir, spot.last);
        struct stat st {};
        if (err == EEXIST) {
            if (::fstatat(spot.dir, spot.last, &st, AT_SYMLINK_NOFOLLOW) == 0)
                result_note_came(note, spot.last, st);
            return ESTALE;
        }
        if (err == 0) {
            if (name_is_open_file(spot.dir, spot.last, fd, st)) return 0;
            result_note_came(note, spot.last, st);  // replaced at once by another's rename
            return ESTALE;
        }
    }
    if (temp[0] != '\0') {
        std::strcpy(name, temp);
    } else {
        // The unnamed file gets a name of its own first (that of a named temporary, which a
        // later run names if this one is killed before the rename): the exchange gives it the
        // result's.
        const int err = with_temp_name(
            spot.last, name, [&](const char* t) { return result_link_unnamed(fd, spot.dir, t); });
        if (err != 0) return err;
    }
    // Every step below acts by names: each is checked against the run's own open file after it,
    // and undone where another object had come to a name in between.
    int err = 0;
    if (!there) {
        err = result_rename_free(spot, fd, name, note);
    } else {
        err = result_exchange_onto(spot, fd, name, spot.dev, spot.ino, note);
        if (no_such_rename(err)) {
            // A file system without exchanges: the temporary's name must lead to this run's
            // file right before the rename, and the result's name to it right after.
            struct stat st {};
            if (!name_is_open_file(spot.dir, name, fd, st)) {
                if (st.st_mode != 0) result_note_came(note, name, st);
                err = ESTALE;
            } else {
                err = result_rename_seam(spot.dir, name, spot.dir, spot.last, 0) == 0 ? 0 : errno;
                if (err == 0 && !name_is_open_file(spot.dir, spot.last, fd, st)) {
                    result_note_came(note, spot.last, st);
                    err = ESTALE;
                }
            }
        } else if (err == 0) {
            // The earlier result is at the temporary name now: it goes only while it is the
            // very file checked; else it is named, and kept.
            if (const int gone = unlink_if_same(spot.dir, name, spot.dev, spot.ino);
                gone != 0 && gone != ENOENT && note != nullptr) {
                std::memcpy(note->earlier, name, std::strlen(name) + 1);  // of 256 bytes
                note->earlier_err = gone;
            }
        }
    }
    if (err == 0) return 0;
    if (temp[0] == '\0') result_drop_temp(spot, fd, name);
    return err;
}

}  // namespace

int result_commit(const result_spot& spot, int fd, const char* temp, result_commit_note* note) {
    result_commit_note ignored;
    if (note == nullptr) note = &ignored;
    *note = result_commit_note{};
    struct stat now {};
    const bool there = ::fstatat(spot.dir, spot.last, &now, AT_SYMLINK_NOFOLLOW) == 0;
    // Where nothing stood at the check, whatever stands there now came since, and stays.
    if (there && spot.kind == result_kind::none) {
        result_note_came(note, spot.last, now);
        return S_ISDIR(now.st_mode) ? EISDIR : ESTALE;
    }
    const int err = commit_onto(spot, fd, temp, there, now, note);
    if (err == 0) note_made(spot, fd);
    return err;
}

int result_walk_again(const char* name, const result_spot& spot) {
    result_spot now;
    char where[8];
    int err = result_resolve(name, now, where, sizeof(where));
    if (err == 0 && (now.dir_dev != spot.dir_dev || now.dir_ino != spot.dir_ino ||
                     std::strcmp(now.last, spot.last) != 0))
        err = ESTALE;
    result_spot_close(now);
    return err;
}

int unlink_if_same(int dir, const char* name, dev_t dev, ino_t ino, bool regular) {
    // The name first moves to a fresh private one, which nothing else takes: what is compared
    // there is what is removed. Something else that had come to the name goes back to it.
    char aside[256];
    int err = with_temp_name(name, aside, [&](const char* t) {
        return result_rename_seam(dir, name, dir, t, RENAME_NOREPLACE) == 0 ? 0 : errno;
    });
    if (no_such_rename(err)) {
        // A file system without that kind of rename: compared, then removed, by the name.
        struct stat now {};
        if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (now.st_dev != dev || now.st_ino != ino || (regular && !S_ISREG(now.st_mode)))
            return ESTALE;
        return ::unlinkat(dir, name, 0) == 0 ? 0 : errno;
    }
    if (err != 0) return err;
    struct stat now {};
    if (::fstatat(dir, aside, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == dev &&
        now.st_ino == ino && (!regular || S_ISREG(now.st_mode)))
        return ::unlinkat(dir, aside, 0) == 0 ? 0 : errno;
    // A freed inode's number is soon taken again: the type is compared too.
    move_back(dir, aside, name);
    return ESTALE;
}

int unlink_if_open(int dir, const char* name, int fd) {
    struct stat open_one {};
    if (::fstat(fd, &open_one) != 0) return errno;
    return unlink_if_same(dir, name, open_one.st_dev, open_one.st_ino);
}

void result_drop_temp(const result_spot& spot, int fd, const char* temp) {
    if (temp[0] == '\0' || spot.dir < 0) return;
    unlink_if_open(spot.dir, temp, fd);
}

bool result_read_only(const result_spot& spot) {
    if (spot.kind != result_kind::regular) return false;
    return (spot.mode & 0222) == 0 || (spot.uid == ::geteuid() && (spot.mode & S_IWUSR) == 0);
}

bool result_spot_name(const result_spot& spot, const char* last, char* full, std::size_t size) {
    char link[40] = "/proc/self/fd/";
    decimal(spot.dir, link + std::strlen(link));
    const ssize_t n = ::readlink(link, full, size);
    if (n <= 0 || static_cast<std::size_t>(n) >= size || full[0] != '/') return false;
    std::size_t end = static_cast<std::size_t>(n);
    if (full[end - 1] != '/') full[end++] = '/';
    full[end] = '\0';
    return put(full, size, end, last, std::strlen(last));
}

bool result_reserved_name(const char* last) {
    // The lock files of the holds, and those of the holds of an earlier version.
    const std::size_t n = std::strlen(last);
    for (const char* hold : {".quarnel-lock", ".quarnel-hold"}) {
        const std::size_t h = std::strlen(hold);
        if (last[0] == '.' && n > h && std::strcmp(last + n - h, hold) == 0) return true;
        if (std::strncmp(last, hold, h) == 0 && last[h] == '-') return true;
    }
    const std::size_t mark = sizeof(temp_mark) - 1;
    return n >= mark + temp_letters &&
           std::strncmp(last + n - mark - temp_letters, temp_mark, mark) == 0;
}

bool result_temp_name_of(const char* entry, const char* last) {
    const std::size_t keep = temp_prefix(last);
    const std::size_t mark = sizeof(temp_mark) - 1;
    if (std::strncmp(entry, last, keep) != 0 || std::strncmp(entry + keep, temp_mark, mark) != 0)
        return false;
    const char* tail = entry + keep + mark;
    for (std::size_t i = 0; i < temp_letters; ++i)
        if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
    return tail[temp_letters] == '\0';
}

bool result_remove(const char* name, int& err) {
    err = 0;
    result_spot spot;
    char refused[8];
    err = result_resolve(name, spot, refused, sizeof(refused));
    bool removed = false;
    if (err == 0 && spot.kind == result_kind::regular) {
        // The name in the folder checked, and only while it is the file checked.
        if (result_open_seam != nullptr) result_open_seam(name);
        err = unlink_if_same(spot.dir, spot.last, spot.dev, spot.ino);
        removed = err == 0;
        if (err == ENOENT) err = 0;
    }
    result_spot_close(spot);
    return removed;
}

bool result_remove_file(const char* name, int& err) {
    err = 0;
    const char* slash = std::strrchr(name, '/');
    const char* last = slash != nullptr ? slash + 1 : name;
    if (last[0] == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0) {
        err = EISDIR;
        return false;
    }
    // "<folder>/." resolves to the folder itself, walked under the rules of result_resolve.
    char folder[result_name_bytes] = "./";
    const std::size_t n = slash != nullptr ? static_cast<std::size_t>(slash - name) + 1 : 2;
    if ((slash != nullptr && !put(folder, sizeof(folder), 0, name, n)) ||
        !put(folder, sizeof(folder), n, ".", 1)) {
        err = ENAMETOOLONG;
        return false;
    }
    result_spot spot;
    char refused[8];
    err = result_resolve(folder, spot, refused, sizeof(refused));
    bool removed = false;
    struct stat checked {};
    if (err != 0) {
        if (err == ENOENT) err = 0;  // no folder, so no file to remove
    } else if (::fstatat(spot.dir, last, &checked, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno == ENOENT ? 0 : errno;
    } else if (S_ISREG(checked.st_mode)) {
        if (result_open_seam != nullptr) result_open_seam(name);
        err = unlink_if_same(spot.dir, last, checked.st_dev, checked.st_ino);
        removed = err == 0;
        if (err == ENOENT) err = 0;
    }
    result_spot_close(spot);
    return removed;
}

std::string result_owner_name(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid)) return p->pw_name;
    return "user " + std::to_string(uid);
}

std::string result_shared_folder_words(mode_t mode) {
    return (mode & S_IWOTH) != 0 ? "a folder that every user may write (sticky, as /tmp)"
                                 : "a folder that its group may write (sticky)";
}

namespace {

// What keeps the result checked in `spot` from being written once the walk took it (`err` 0):
// empty when nothing does.
std::string spot_write_fault(const result_spot& spot, const char* where) {
    if (result_reserved_name(spot.last)) {
        return "its name \"" + std::string(spot.last) +
               "\" is the name of a lock file or a temporary file of the results' holds";
    }
    if (spot.held_fd >= 0) {
        // Written through the run's own descriptor, which must take it.
        const int mode = ::fcntl(spot.held_fd, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY) return {};
        static const char* const names[] = {"standard input", "standard output", "standard error"};
        return std::string("it leads to this run's ") + names[spot.held_fd] + " (descriptor " +
               std::to_string(spot.held_fd) + "), which " +
               (mode < 0 ? "is closed (" + system_reason(errno) + ")"
                         : std::string("is open for reading only")) +
               ": nothing can be written through it";
    }
    if (result_read_only(spot)) {
        char octal[8];
        std::snprintf(octal, sizeof(octal), "%04o", static_cast<unsigned>(spot.mode & 07777));
        return std::string("it is read-only (mode ") + octal + ")";
    }
    const int nofollow = spot.proc_link ? 0 : AT_SYMLINK_NOFOLLOW;
    switch (spot.kind) {
        case result_kind::folder:
            return "it is a folder";
        case result_kind::socket:
            return "it is a socket, which cannot be opened as a file";
        case result_kind::direct: {
            if (::faccessat(spot.dir, spot.last, W_OK, AT_EACCESS | nofollow) != 0)
                return "it cannot be opened for writing (" + system_reason(errno) + ")";
            // A device is opened as the run will open it (one whose driver is missing opens
            // nowhere), where it stands; a pipe is not: closing it would end its reader's input.
            if (S_ISFIFO(spot.mode)) return {};
            const int fd = ::openat(
                spot.dir, spot.last,
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
            if (fd < 0) return "it cannot be opened for writing (" + system_reason(errno) + ")";
            struct stat st {};
            const bool same = ::fstat(fd, &st) == 0 && st.st_dev == spot.dev &&
                              st.st_ino == spot.ino &&
                              (st.st_mode & S_IFMT) == (spot.mode & S_IFMT);
            ::close(fd);
            if (!same) {
                return "it cannot be opened for writing (another file came to stand at its "
                       "name while it was checked)";
            }
            return {};
        }
        case result_kind::regular:
        case result_kind::none:
            break;
    }
    // A new file is made in the folder, and takes the name there.
    if (::faccessat(spot.dir, ".", W_OK | X_OK, AT_EACCESS) == 0) return {};
    const int err = errno;
    char full[result_name_bytes];
    std::string shown = where;
    if (result_spot_name(spot, ".", full, sizeof(full))) {
        shown = full;
        if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, "/.") == 0)
            shown.resize(shown.size() - 2);
        else if (shown == "/.")
            shown = "/";
    }
    // Another user's file is never written in place: a new file of the run's user replaces it,
    // which its folder must take.
    const std::string owner = spot.kind == result_kind::regular && spot.uid != ::geteuid()
                                  ? "it is a file of " + result_owner_name(spot.uid) + ", and "
                                  : "";
    return owner + "its folder \"" + shown + "\" does not take a new file (" + system_reason(err) +
           ")";
}

// The length of the longest part of `name` between its slashes.
std::size_t longest_part(const std::string& name) {
    std::size_t longest = 0;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        longest = std::max(longest, end - at);
        at = end + 1;
    }
    return longest;
}

// What a file of mode `mode` is, for messages: "file", "symbolic link", "named pipe", ...
const char* thing_words(mode_t mode) {
    if (S_ISREG(mode)) return "file";
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "named pipe";
    if (S_ISDIR(mode)) return "folder";
    if (S_ISSOCK(mode)) return "socket";
    return "device";
}

std::string thousands(std::size_t v) {
    std::string digits = std::to_string(v);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

// What keeps `name` from being written; with `check`, what its walk meets is kept for the later
// walks.
std::string write_fault(const std::string& name, bool check) {
    result_spot spot;
    char where[result_name_bytes];
    // The check before the first step: what stands at every name the walk meets (the result's,
    // its links', its folders') is kept, and every later walk acts only where the same stands.
    checking = check;
    checked_full = false;
    const int err = result_resolve(name.c_str(), spot, where, sizeof(where));
    checking = false;
    std::string fault;
    const std::string thing = std::string(thing_words(spot.mode)) +
                              (spot.uid != ::geteuid() ? " of " + result_owner_name(spot.uid) : "");
    switch (err) {
        case 0:
            fault = spot_write_fault(spot, where);
            if (fault.empty() && checked_full) {
                fault = "what stands at its name cannot be kept for the later steps (" +
                        system_reason(ENOMEM) + ")";
            }
            break;
        case ESTALE:
            if (spot.checked == 0) {
                fault = "a " + thing +
                        " came to stand at its name after the run found the name free at its "
                        "start: it is kept as it is, and nothing is written there";
            } else {
                const std::string at = spot.checked_on_way && where[0] != '\0'
                                           ? "\"" + std::string(where) + "\""
                                           : std::string("its name");
                fault = "a " + thing + " came to stand at " + at + " in place of the " +
                        thing_words(spot.checked) + " that the run " +
                        (S_ISDIR(spot.checked) ? "walked" : "found") +
                        " there at its start: it is kept as it is, and nothing is written there";
            }
            break;
        case EPERM:
            fault = std::string("it is a ") + (S_ISFIFO(spot.mode) ? "named pipe" : "file") +
                    " of " + result_owner_name(spot.uid) + " in " +
                    result_shared_folder_words(spot.dir_mode) +
                    ", and that user is neither this run's user nor the folder's owner: it is "
                    "not written";
            break;
        case ENAMETOOLONG:
            if (spot.links == 0 && name.size() >= result_name_bytes) {
                fault = "its name is " + thousands(name.size()) +
                        " bytes long, and a file name has at most " +
                        thousands(result_name_bytes - 1) + " bytes";
            } else if (spot.links == 0 && longest_part(name) > 255) {
                fault = "a part of its name is " + thousands(longest_part(name)) +
                        " bytes long, and a name in a folder has at most 255 bytes";
            } else {
                fault = "its symbolic links lead to a name longer than the system takes (" +
                        system_reason(err) + ")";
            }
            break;
        case ELOOP:
            fault = "its symbolic links cannot be followed (" + system_reason(err) + ")";
            break;
        default:
            if (spot.folder_gone) {
                fault = "its folder \"" + std::string(where[0] ? where : ".") +
                        "\" has been deleted, and a deleted folder takes no new file";
            } else if (err == EMFILE || err == ENFILE || err == ENOMEM) {
                // No folder at fault: the run itself has no room left to look.
                std::string folder = where;
                if (folder.empty() || folder == "./") {
                    char cwd[result_name_bytes];
                    folder = ::getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
                }
                fault =
                    "its folder \"" + folder + "\" cannot be opened (" + system_reason(err) + ")";
            } else if (spot.refused_link) {
                fault = "its symbolic link \"" + std::string(where) + "\", of " +
                        result_owner_name(spot.uid) + ", is in " +
                        result_shared_folder_words(spot.dir_mode) +
                        ", and that user is neither this run's user nor the folder's owner: it "
                        "is not followed";
            } else {
                fault = "its folder \"" + std::string(where[0] ? where : name.c_str()) +
                        "\" does not take a new file (" + system_reason(err) + ")";
            }
            break;
    }
    result_spot_close(spot);
    return fault;
}

}  // namespace

std::string result_came_words(const result_spot& spot, const result_commit_note& note) {
    if (note.came[0] == '\0') return {};
    char full[result_name_bytes];
    const std::string at = result_spot_name(spot, note.came, full, sizeof(full)) ? full : note.came;
    const bool temp = std::strcmp(note.came, spot.last) != 0;
    return std::string("a ") + thing_words(note.came_mode) +
           (note.came_uid != ::geteuid() ? " of " + result_owner_name(note.came_uid) : "") +
           " came to stand at " +
           (temp ? "\"" + at + "\", the name that the run gave its finished file,"
                 : "its name \"" + at + "\"") +
           " while the file took its name: it is kept there as it is, nothing is written "
           "through it, and the file did not take its name";
}

std::string result_earlier_kept_words(const result_spot& spot, const result_commit_note& note) {
    if (note.earlier[0] == '\0') return {};
    char full[result_name_bytes];
    const std::string at =
        result_spot_name(spot, note.earlier, full, sizeof(full)) ? full : note.earlier;
    return "its earlier file stays as \"" + at + "\" (" +
           (note.earlier_err == ESTALE ? std::string("something else stood at that name when it "
                                                     "was to be removed, and is kept")
                                       : system_reason(note.earlier_err)) +
           "): remove it once you no longer need it";
}

std::string result_write_fault(const std::string& name) { return write_fault(name, true); }

std::string result_place_fault(const std::string& name) { return write_fault(name, false); }

int result_name_temp(const result_spot& spot, int fd, char* temp) {
    const int err = with_temp_name(
        spot.last, temp, [&](const char* t) { return result_link_unnamed(fd, spot.dir, t); });
    if (err != 0) temp[0] = '\0';
    return err;
}

void result_note_made(const result_spot& spot, int fd) { note_made(spot, fd); }

}  // namespace quarnel
