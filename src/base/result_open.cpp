// Opening a result where it stands, and the new files and names that a run makes beside it.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/file_identity.h"
#include "base/result_commit.h"
#include "base/result_internal.h"
#include "base/result_place.h"

namespace quarnel {

namespace result_detail {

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

namespace {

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
    for (std::size_t i = 0; i < mark_letters; ++i, v /= 62) tail[i] = symbols[v % 62];
}

// The part of a made name before its mark: all of `last`, or nothing when `last` leaves no room
// for the mark and its letters in a name of 255 bytes.
std::size_t kept_prefix(const char* last, const char* mark) {
    const std::size_t n = std::strlen(last);
    return n + std::strlen(mark) + mark_letters <= 255 ? n : 0;
}

}  // namespace

int with_fresh_name(const char* last, const char* mark, char* name, int (*make)(const char*, void*),
                    void* context) {
    const std::size_t keep = kept_prefix(last, mark);
    const std::size_t m = std::strlen(mark);
    std::memcpy(name, last, keep);
    std::memcpy(name + keep, mark, m);
    name[keep + m + mark_letters] = '\0';
    int err = EEXIST;
    for (int attempt = 0; attempt < 1000 && err == EEXIST; ++attempt) {
        random_letters(name + keep + m);
        err = make(name, context);
    }
    return err;
}

bool fresh_name_of(const char* entry, const char* last, const char* mark) {
    const std::size_t keep = kept_prefix(last, mark);
    const std::size_t m = std::strlen(mark);
    if (std::strncmp(entry, last, keep) != 0 || std::strncmp(entry + keep, mark, m) != 0)
        return false;
    const char* tail = entry + keep + m;
    for (std::size_t i = 0; i < mark_letters; ++i)
        if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
    return tail[mark_letters] == '\0';
}

}  // namespace result_detail

using result_detail::aside_mark;
using result_detail::decimal;
using result_detail::mark_letters;
using result_detail::temp_mark;
using result_detail::with_fresh_name;

namespace {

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
                           : same_object(file_id_from(st), result_spot_id(spot));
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
    if (made) result_note_made(spot, fd);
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
    err = with_fresh_name(spot.last, temp_mark, temp, [&](const char* t) {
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
        err = result_link_seam(fd, "", dir, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
    if (err == ENOENT || err == EPERM) {  // no right to link by descriptor
        char self[40] = "/proc/self/fd/";
        decimal(fd, self + std::strlen(self));
        err = EINTR;
        for (int attempt = 0; attempt < 100 && err == EINTR; ++attempt)
            err = result_link_seam(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    return err;
}
int result_name_temp(const result_spot& spot, int fd, char* temp) {
    const int err = with_fresh_name(spot.last, temp_mark, temp, [&](const char* t) {
        return result_link_unnamed(fd, spot.dir, t);
    });
    if (err != 0) temp[0] = '\0';
    return err;
}
bool result_read_only(const result_spot& spot) {
    if (spot.kind != result_kind::regular) return false;
    return (spot.mode & 0222) == 0 || (spot.uid == ::geteuid() && (spot.mode & S_IWUSR) == 0);
}
bool result_reserved_name(const char* last) {
    // The lock files of the holds, and those of the holds of an earlier version.
    const std::size_t n = std::strlen(last);
    for (const char* hold : {".quarnel-lock", ".quarnel-hold"}) {
        const std::size_t h = std::strlen(hold);
        if (last[0] == '.' && n > h && std::strcmp(last + n - h, hold) == 0) return true;
        if (std::strncmp(last, hold, h) == 0 && last[h] == '-') return true;
    }
    for (const char* mark : {temp_mark, aside_mark}) {
        const std::size_t m = std::strlen(mark);
        if (n >= m + mark_letters && std::strncmp(last + n - m - mark_letters, mark, m) == 0)
            return true;
    }
    return false;
}
bool result_temp_name_of(const char* entry, const char* last) {
    return result_detail::fresh_name_of(entry, last, temp_mark) ||
           result_detail::fresh_name_of(entry, last, aside_mark);
}

}  // namespace quarnel
