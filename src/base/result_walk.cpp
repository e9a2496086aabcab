// A result's place: its name walked one part at a time on descriptors, and the names that the
// check before a run's first step met, which every later walk acts by.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/file_identity.h"
#include "base/result_internal.h"
#include "base/result_place.h"

namespace quarnel {

using result_detail::append;
using result_detail::decimal;
using result_detail::put;
using result_detail::shared_mode;

namespace {

result_kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return result_kind::regular;
    if (S_ISDIR(mode)) return result_kind::folder;
    if (S_ISSOCK(mode)) return result_kind::socket;
    return result_kind::direct;
}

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

// What stood at each name that the checks before a run's first step walked
// (result_write_fault): the folder (device and inode) and the name in it, and what stood there
// then: nothing, or a file, a link, a pipe, a device or a folder, by its identity and owner.
// Every later walk that looks up such a name compares what stands there now: anything else (a
// link or a pipe where the earlier result stood, a folder replaced, a file where nothing stood)
// stops the walk there (ESTALE) and is kept as it is, neither replaced nor written through. A
// file this run puts at a result's name takes the place of what stood there (note_made). The
// table grows only in the checks, which run with the C++ runtime and never in a signal handler;
// the walks of the QC tool's start-up hook, before any check, find it empty. A name past the
// room that cannot be had stops the check itself (ENOMEM), never the guard.
struct checked_name {
    dev_t dir_dev;
    ino_t dir_ino;
    char last[256];
    file_id id;  // what stood there; nothing (type 0) for a name that held nothing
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

// Meets `last` in the folder open on `folder` (of stat `dir`), where `now` stands (nothing when
// not there): true when it is what the check found there (the same object, of the same owner),
// or a name no check met, which a check's walk keeps; false, with what the check found in
// `type`, when something else stands there now. A name that held something at the check and
// holds nothing now is met: what comes to it later is met by the steps that make a file, which
// take only a free name. The names of /proc, which the system makes anew at each look, are not
// kept.
bool meet_checked(int folder, const struct stat& dir, const char* last, const file_id& now,
                  mode_t& type) {
    type = 0;
    if (const checked_name* c = find_checked(dir.st_dev, dir.st_ino, last)) {
        type = c->id.type;
        if (!now.there()) return true;
        return same_object(c->id, now) && c->id.uid == now.uid;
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
    c.id = now;
    return true;
}

// Whether the descriptor `fd` is the object `id`; and the standard descriptor (output, else
// error) that is, -1 for none. A device is never taken: the null device or a terminal is
// written as any device is, opened where it stands.
bool descriptor_is(int fd, const file_id& id) {
    if (S_ISCHR(id.type) || S_ISBLK(id.type) || S_ISDIR(id.type)) return false;
    return same_object(file_id_of(fd), id);
}
int standard_descriptor_of(const file_id& id) {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (descriptor_is(fd, id)) return fd;
    return -1;
}

// The last name of a walk (`n` bytes at `part`) and what stands there (`st`) into `spot`.
void take_last(result_spot& spot, const char* part, std::size_t n, const file_id& st) {
    std::memcpy(spot.last, part, n + 1);
    spot.kind = kind_of(st.mode);
    spot.dev = st.dev;
    spot.ino = st.ino;
    spot.uid = st.uid;
    spot.mode = st.mode;
}

}  // namespace

void (*result_open_seam)(const char* name) = nullptr;

bool result_shared_folder(const result_spot& spot) { return shared_mode(spot.dir_mode); }

void result_forget_free_names() { checked_count = 0; }

void result_spot_close(result_spot& spot) {
    if (spot.dir >= 0) ::close(spot.dir);
    spot.dir = -1;
}

file_id result_spot_id(const result_spot& spot) {
    file_id id;
    id.dev = spot.dev;
    id.ino = spot.ino;
    id.type = spot.mode & S_IFMT;
    id.mode = spot.mode;
    id.uid = spot.uid;
    return id;
}

namespace result_detail {

void begin_check() {
    checking = true;
    checked_full = false;
}

bool end_check() {
    checking = false;
    return checked_full;
}

}  // namespace result_detail

void result_note_made(const result_spot& spot, int fd) {
    checked_name* c = find_checked(spot.dir_dev, spot.dir_ino, spot.last);
    if (c == nullptr) return;
    const file_id made = file_id_of(fd);
    if (made.there()) c->id = made;
}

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
        struct stat dir {};
        if (::fstat(cur, &dir) != 0) return fail(errno);
        mode_t checked = 0;
        const file_id st = file_id_at(cur, part);
        if (!st.there()) {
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
            meet_checked(cur, dir, part, st, checked);
            std::memcpy(spot.last, part, n + 1);
            spot.kind = result_kind::none;
            if (result_open_seam != nullptr) result_open_seam(name);
            break;
        }
        if (!meet_checked(cur, dir, part, st, checked)) {
            // Not what the check found there: what came is kept, and named.
            take_last(spot, part, n, st);
            spot.checked = checked;
            spot.checked_on_way = !final || hops > 0;
            say_where(walked_fits ? walked : "", part, n);
            return fail(ESTALE);
        }
        if (S_ISLNK(st.type)) {
            if (!followed_in(dir, st.uid)) {
                say_where(walked_fits ? walked : "", part, n);
                spot.refused_link = true;
                spot.uid = st.uid;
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
                descriptor_is(part[0] - '0', file_id_from(end_st))) {
                take_last(spot, part, n, file_id_from(end_st));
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
                take_last(spot, part, n, file_id_from(end_st));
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
        if ((spot.held_fd = standard_descriptor_of(result_spot_id(spot))) >= 0)
            spot.kind = result_kind::direct;
    if (result_shared_folder(spot) && spot.uid != ::geteuid() && spot.uid != spot.dir_uid &&
        (spot.kind == result_kind::regular || S_ISFIFO(spot.mode)))
        return EPERM;
    return 0;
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

}  // namespace quarnel
