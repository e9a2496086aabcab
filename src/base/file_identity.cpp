// The identity of a file system object, and its one comparison.
#include "base/file_identity.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace quarnel {

namespace {

file_id from_statx(const struct statx& sx) {
    file_id id;
    id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = static_cast<ino_t>(sx.stx_ino);
    id.type = sx.stx_mode & S_IFMT;
    id.mode = sx.stx_mode;
    id.uid = sx.stx_uid;
    // stx_mask says which fields were really filled in. Without the birth bit born_known stays
    // false, so same_object leaves the birth out instead of comparing zeros.
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        id.born_known = true;
        id.born_sec = static_cast<long long>(sx.stx_btime.tv_sec);
        id.born_nsec = sx.stx_btime.tv_nsec;
    }
    return id;
}

// statx where the system has it, else fstatat (no birth then).
file_id look(int dir, const char* name, int flags) {
    struct statx sx {};
    if (::statx(dir, name, flags | AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0)
        return from_statx(sx);
    // Only ENOSYS leads on to fstatat. Another failure, such as ENOENT for a missing name, ends
    // here as type 0, with errno still as statx set it.
    if (errno != ENOSYS) return {};
    struct stat st {};
    if (::fstatat(dir, name, &st, flags) != 0) return {};
    return file_id_from(st);
}

}  // namespace

file_id file_id_of(int fd) {
    // AT_FDCWD is itself negative, and with an empty name it would describe the current folder
    // instead of nothing.
    if (fd < 0) return {};
    return look(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

file_id file_id_at(int dir, const char* name) { return look(dir, name, AT_SYMLINK_NOFOLLOW); }

file_id file_id_from(const struct stat& st) {
    file_id id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.type = st.st_mode & S_IFMT;
    id.mode = st.st_mode;
    id.uid = st.st_uid;
    return id;
}

bool same_object(const file_id& a, const file_id& b) {
    // Two absent objects are never the same one, though their default fields would all compare
    // equal.
    if (!a.there() || !b.there()) return false;
    if (a.dev != b.dev || a.ino != b.ino || a.type != b.type) return false;
    return !a.born_known || !b.born_known ||
           (a.born_sec == b.born_sec && a.born_nsec == b.born_nsec);
}

}  // namespace quarnel
