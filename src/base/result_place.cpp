// Where a result file is written: links followed, devices and pipes written as they are, and
// whether the place takes the file.
#include "base/result_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The absolute name of the folder open on `fd` (named `folder`), links and ".." resolved: what
// the system says of the descriptor, else (no /proc) the name given, made absolute.
bool folder_full_name(int fd, const char* folder, char* full, std::size_t size) {
    char link[32] = "/proc/self/fd/";
    decimal(fd, link + std::strlen(link));
    const ssize_t k = ::readlink(link, full, size);
    if (k > 0 && static_cast<std::size_t>(k) < size && full[0] == '/') {
        full[k] = '\0';
        return true;
    }
    if (folder[0] == '/') return put(full, size, 0, folder, std::strlen(folder));
    if (::getcwd(full, size) == nullptr) return false;
    const std::size_t at = std::strlen(full);
    return put(full, size, at, "/", 1) && put(full, size, at + 1, folder, std::strlen(folder));
}

std::string system_reason(int err) { return std::strerror(err); }

// Whether the system would follow the link `link` (its lstat in `st`): a link in a folder that
// every user may write and that keeps its files to their owners (mode 1777, as /tmp) is followed
// only when it belongs to the follower or to the folder's owner, so that no other user can plant
// one that leads a run to write or remove a file of the run's user. The program reads its links
// itself, so it applies that rule itself, whether or not the system is set to.
bool link_followed(const char* link, const struct stat& st) {
    char folder[result_name_bytes] = ".";
    const char* slash = std::strrchr(link, '/');
    if (slash == link) {
        std::strcpy(folder, "/");
    } else if (slash != nullptr &&
               !put(folder, sizeof(folder), 0, link, static_cast<std::size_t>(slash - link))) {
        return false;
    }
    struct stat dir {};
    if (::stat(folder, &dir) != 0) return false;
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((dir.st_mode & shared) != shared) return true;
    return st.st_uid == ::geteuid() || st.st_uid == dir.st_uid;
}

// Whether the system would follow every link among the folders of `path` (its parts before the
// last "/"); false with the first link it would not follow in `refused` (of `size` bytes).
bool folders_followed(const char* path, char* refused, std::size_t size) {
    const std::size_t n = std::strlen(path);
    for (std::size_t i = 1; i < n; ++i) {
        if (path[i] != '/' || path[i - 1] == '/') continue;
        char part[result_name_bytes];
        if (!put(part, sizeof(part), 0, path, i)) return true;
        struct stat st {};
        if (::lstat(part, &st) != 0 || !S_ISLNK(st.st_mode) || link_followed(part, st)) continue;
        put(refused, size, 0, part, i);
        return false;
    }
    return true;
}

}  // namespace

bool result_target(const char* name, char* target, std::size_t size, result_kind& kind) {
    kind = result_kind::none;
    if (!put(target, size, 0, name, std::strlen(name)) || target[0] == '\0') {
        errno = ENAMETOOLONG;
        return false;
    }
    char link[result_name_bytes];
    for (int hops = 0;; ++hops) {
        if (!folders_followed(target, target, size)) {
            errno = EACCES;  // `target` names the link
            return false;
        }
        struct stat st {};
        if (::lstat(target, &st) != 0) break;  // nothing there (yet)
        if (!S_ISLNK(st.st_mode)) {
            kind = kind_of(st.st_mode);
            break;
        }
        if (!link_followed(target, st)) {
            errno = EACCES;  // `target` names the link
            return false;
        }
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        const ssize_t k = ::readlink(target, link, sizeof(link));
        if (k < 0) return false;
        if (k == 0 || static_cast<std::size_t>(k) >= sizeof(link)) {
            errno = ENAMETOOLONG;
            return false;
        }
        // A relative link is read from the link's own folder.
        const char* slash = std::strrchr(target, '/');
        const std::size_t keep =
            link[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
        if (!put(target, size, keep, link, static_cast<std::size_t>(k))) {
            errno = ENAMETOOLONG;
            return false;
        }
    }
    // Where the links end in a device, a pipe or a socket, the name itself is opened: the system
    // follows every link, also those of /proc ("/dev/stdout") whose text names no file.
    struct stat end {};
    if (::stat(name, &end) == 0 && !S_ISREG(end.st_mode) && !S_ISDIR(end.st_mode)) {
        kind = kind_of(end.st_mode);
        put(target, size, 0, name, std::strlen(name));
    }
    return true;
}

bool result_remove(const char* name, int& err) {
    err = 0;
    char target[result_name_bytes];
    result_kind kind = result_kind::none;
    if (!result_target(name, target, sizeof(target), kind)) {
        err = errno;
        return false;
    }
    if (kind != result_kind::regular) return false;
    if (::unlink(target) == 0) return true;
    err = errno;
    return false;
}

bool result_full_name(const char* target, char* full, std::size_t size) {
    const char* slash = std::strrchr(target, '/');
    const char* last = slash ? slash + 1 : target;
    if (last[0] == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0)
        return false;
    char folder[result_name_bytes] = ".";
    if (slash == target) {
        std::strcpy(folder, "/");
    } else if (slash != nullptr &&
               !put(folder, sizeof(folder), 0, target, static_cast<std::size_t>(slash - target))) {
        return false;
    }
    const int fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool named = folder_full_name(fd, folder, full, size);
    ::close(fd);
    if (!named) return false;
    std::size_t at = std::strlen(full);
    if (at == 0 || full[at - 1] != '/') {
        if (!put(full, size, at, "/", 1)) return false;
        ++at;
    }
    return put(full, size, at, last, std::strlen(last));
}

std::string result_write_fault(const std::string& name) {
    char target[result_name_bytes];
    result_kind kind = result_kind::none;
    if (!result_target(name.c_str(), target, sizeof(target), kind)) {
        if (errno == EACCES) {
            return "its symbolic link \"" + std::string(target) +
                   "\" is in a folder that every user may write (sticky, as /tmp) and belongs "
                   "neither to this run's user nor to the folder's owner: it is not followed";
        }
        return "its symbolic links cannot be followed (" + system_reason(errno) + ")";
    }
    switch (kind) {
        case result_kind::folder:
            return "it is a folder";
        case result_kind::socket:
            return "it is a socket, which cannot be opened as a file";
        case result_kind::direct: {
            if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)
                return "it cannot be opened for writing (" + system_reason(errno) + ")";
            // A device is opened as the run will open it (one whose driver is missing opens
            // nowhere); a pipe is not: closing it would end its reader's input.
            struct stat st {};
            if (::stat(target, &st) == 0 && !S_ISFIFO(st.st_mode)) {
                const int fd = ::open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                if (fd < 0) return "it cannot be opened for writing (" + system_reason(errno) + ")";
                ::close(fd);
            }
            return {};
        }
        case result_kind::regular:
        case result_kind::none:
            break;
    }
    // A new file is made in the folder, and renamed onto the name there.
    const std::string t(target);
    const std::size_t slash = t.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : t.substr(0, slash);
    struct stat st {};
    int err = ::stat(folder.c_str(), &st) != 0 ? errno : !S_ISDIR(st.st_mode) ? ENOTDIR : 0;
    if (err == 0 && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
    std::string shown = folder;
    if (err == 0) {
        err = errno;
        if (char* p = ::realpath(folder.c_str(), nullptr)) {
            shown = p;
            std::free(p);
        }
    }
    return "its folder \"" + shown + "\" does not take a new file (" + system_reason(err) + ")";
}

}  // namespace quarnel
