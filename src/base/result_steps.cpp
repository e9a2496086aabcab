// The steps by name beside a result: moving an object to a free name, removing a name while it
// is a given object, and the removal of a result.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file_identity.h"
#include "base/result_commit.h"
#include "base/result_internal.h"
#include "base/result_place.h"

namespace quarnel {

int (*result_rename_seam)(int, const char*, int, const char*, unsigned) = ::renameat2;
int (*result_link_seam)(int, const char*, int, const char*, int) = ::linkat;
void (*result_step_seam)(const char*, const char*, const char*) = nullptr;

namespace result_detail {

void step_done(const char* step, const char* from, const char* to) {
    if (result_step_seam != nullptr) result_step_seam(step, from, to);
}

bool no_such_rename(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

int rename_in(int dir, const char* from, const char* to, unsigned flags) {
    return result_rename_seam(dir, from, dir, to, flags) == 0 ? 0 : errno;
}

}  // namespace result_detail

using result_detail::no_such_rename;
using result_detail::rename_in;
using result_detail::step_done;

namespace {

// Whether a second name failed because the file system (or its rules for other users' files)
// gives none: EPERM, or no such operation.
bool no_second_names(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

}  // namespace

int result_move_to_free_name(int dir, const char* from, const char* to, char* came) {
    if (came != nullptr) came[0] = '\0';
    int err = rename_in(dir, from, to, RENAME_NOREPLACE);
    if (!no_such_rename(err)) return err;
    // The object that moves: what stands at `from` before the second name.
    file_id moved = file_id_at(dir, from);
    if (!moved.there()) return errno;
    err = result_link_seam(dir, from, dir, to, 0) == 0 ? 0 : errno;
    if (err == 0) {
        step_done("second name", from, to);
        // Both names lead to the object now, and the first goes while it still does; unless the
        // second leads elsewhere: something took `to` right after the link (or removed it), or
        // came to `from` right before it, and the link named that.
        const file_id linked = file_id_at(dir, to);
        bool second = same_object(linked, moved);
        if (!second && linked.there() && same_object(linked, file_id_at(dir, from))) {
            moved = linked;  // what came to `from` moves, as a rename would have moved it
            second = true;
        }
        if (result_reserved_name(from)) {
            // A name the run made for itself: compared and removed. Where `to` does not lead to
            // the object, the object keeps it, and what took `to` stays there.
            if (!second) return linked.there() ? EEXIST : 0;
            result_remove_if_same(dir, from, moved);
            return 0;
        }
        // A name the run did not make (the result's): another process may rename anything
        // onto it at any moment, so it is never removed. What came to it since the second name
        // stays there, where it came, as after a rename that never replaces: the object has a
        // name at `to` already. Else whatever stands there moves to a fresh name of the run's,
        // and only that name is compared and removed; anything else stays there, named in
        // `came`: it came to `from` right before the rename or to the fresh name right after
        // it, which the run cannot tell, and is never moved onto `from`.
        if (second && !same_object(file_id_at(dir, from), moved)) return 0;
        char fresh[256];
        err = result_detail::with_fresh_name(from, result_detail::aside_mark, fresh,
                                             [&](const char* f) {
                                                 if (file_id_at(dir, f).there()) return EEXIST;
                                                 if (errno != ENOENT) return errno;
                                                 return rename_in(dir, from, f, 0);
                                             });
        step_done("aside", from, fresh);
        if (err == ENOENT) return 0;  // another process took the first name away meanwhile
        if (err != 0) {
            // The object keeps its first name: the second goes, and the move did not happen.
            if (second) result_remove_if_same(dir, to, moved);
            return err;
        }
        const file_id off = file_id_at(dir, fresh);
        if (same_object(off, moved) && second) {
            result_remove_if_same(dir, fresh, moved);
        } else if (off.there() && came != nullptr) {
            // What came, or the object whose second name was taken, stays at the fresh name.
            std::memcpy(came, fresh, std::strlen(fresh) + 1);
        }
        return 0;
    }
    if (!no_second_names(err)) return err;
    // Neither: `to` is found free right before a plain rename, the only move such a file system
    // has.
    if (file_id_at(dir, to).there()) return EEXIST;
    if (errno != ENOENT) return errno;
    return rename_in(dir, from, to, 0);
}

int result_remove_if_same(int dir, const char* name, const file_id& id) {
    const file_id now = file_id_at(dir, name);
    if (!now.there()) return errno;
    if (!same_object(now, id)) return ESTALE;
    step_done("compared", name, nullptr);
    return ::unlinkat(dir, name, 0) == 0 ? 0 : errno;
}

int result_remove_name(int dir, const char* last, const file_id& id, char* left) {
    left[0] = '\0';
    char aside[256];
    char came[256];
    int err = result_detail::with_fresh_name(
        last, result_detail::aside_mark, aside,
        [&](const char* a) { return result_move_to_free_name(dir, last, a, came); });
    step_done("aside", last, aside);
    if (err != 0) return err;
    if (came[0] != '\0' && same_object(file_id_at(dir, came), id)) {
        // The object went to the fresh name of the move, and what stands at `aside` came there
        // after the second name: the object goes, and what came stays where it came.
        err = result_remove_if_same(dir, came, id);
        step_done("remove", came, nullptr);
        const bool stays = err != 0 && err != ENOENT;
        std::memcpy(left, stays ? came : aside, std::strlen(stays ? came : aside) + 1);
        return stays ? err : 0;
    }
    const file_id moved = file_id_at(dir, aside);
    if (same_object(moved, id)) {
        err = result_remove_if_same(dir, aside, id);
        step_done("remove", aside, nullptr);
        if (err != 0 && err != ENOENT) {
            std::memcpy(left, aside, std::strlen(aside) + 1);
            return err;
        }
        // What the move found at its fresh name stays there.
        if (came[0] != '\0') std::memcpy(left, came, std::strlen(came) + 1);
        return 0;
    }
    // Something else had come to the result's name, or to `aside` right after the move (which of
    // the two, the run cannot tell): it goes back to the result's name, never over anything, and
    // `left` names `aside`, where it stays where it cannot; where it went back, and the move found
    // something else at its fresh name, `left` names that name.
    if (!moved.there()) return ENOENT;
    result_move_to_free_name(dir, aside, last);
    step_done("back", aside, last);
    const bool back = same_object(file_id_at(dir, last), moved);
    const char* stays = back && came[0] != '\0' ? came : aside;
    std::memcpy(left, stays, std::strlen(stays) + 1);
    return ESTALE;
}

int result_drop_temp(const result_spot& spot, int fd, const char* temp) {
    if (temp[0] == '\0' || spot.dir < 0) return 0;
    return result_remove_if_same(spot.dir, temp, file_id_of(fd));
}

namespace {

// Removes the regular file `checked` at the result's name `last` of the folder of `spot`: true
// when it went; `err` 0 when there was none, else why not, and the words of what came to the
// name and where it stands in `left`.
bool remove_checked(const result_spot& spot, const char* last, const file_id& checked, int& err,
                    std::string* left) {
    char aside[256];
    err = result_remove_name(spot.dir, last, checked, aside);
    if (err == ENOENT) err = 0;
    if (left != nullptr) *left = result_left_words(spot, aside, checked);
    return err == 0 && checked.there();
}

}  // namespace

bool result_remove(const char* name, int& err, std::string* left) {
    err = 0;
    result_spot spot;
    char refused[8];
    err = result_resolve(name, spot, refused, sizeof(refused));
    bool removed = false;
    if (err == 0 && spot.kind == result_kind::regular) {
        // The name in the folder checked, and only while it is the file checked.
        if (result_open_seam != nullptr) result_open_seam(name);
        removed = remove_checked(spot, spot.last, result_spot_id(spot), err, left);
    }
    result_spot_close(spot);
    return removed;
}

bool result_remove_file(const char* name, int& err, std::string* left) {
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
    if ((slash != nullptr && !result_detail::put(folder, sizeof(folder), 0, name, n)) ||
        !result_detail::put(folder, sizeof(folder), n, ".", 1)) {
        err = ENAMETOOLONG;
        return false;
    }
    result_spot spot;
    char refused[8];
    err = result_resolve(folder, spot, refused, sizeof(refused));
    bool removed = false;
    if (err != 0) {
        if (err == ENOENT) err = 0;  // no folder, so no file to remove
    } else if (const file_id checked = file_id_at(spot.dir, last); !checked.there()) {
        err = errno == ENOENT ? 0 : errno;
    } else if (S_ISREG(checked.type)) {
        if (result_open_seam != nullptr) result_open_seam(name);
        removed = remove_checked(spot, last, checked, err, left);
    }
    result_spot_close(spot);
    return removed;
}

}  // namespace quarnel
