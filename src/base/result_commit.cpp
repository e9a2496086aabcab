// The roads by which a complete new file takes a result's name, each step followed by a look at
// where every object stands.
#include "base/result_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "base/result_internal.h"

namespace quarnel {

using result_detail::aside_mark;
using result_detail::no_such_rename;
using result_detail::rename_in;
using result_detail::step_done;
using result_detail::with_fresh_name;
using role = result_met::role;

namespace {

void copy_name(char* to, const char* from) {
    const std::size_t n = std::strlen(from);
    std::memcpy(to, from, n < 255 ? n + 1 : 256);
    to[255] = '\0';
}

file_id look(const result_commit& c, const char* name) { return file_id_at(c.spot->dir, name); }

// Notes the object `id`, which came to `came_to` (`r` to the run), as standing at the first of
// `names` that holds it now ("" when none does); an object noted before is moved in the note.
// The run's own files are never noted. The note, or null.
result_met* meet(result_commit& c, const file_id& id, const char* came_to, role r,
                 std::initializer_list<const char*> names, int stuck = 0) {
    if (!id.there() || same_object(id, c.made) || same_object(id, c.earlier)) return nullptr;
    result_met* m = nullptr;
    for (int i = 0; i < c.met_count && m == nullptr; ++i)
        if (same_object(c.met[i].id, id)) m = &c.met[i];
    if (m == nullptr) {
        if (c.met_count == static_cast<int>(sizeof(c.met) / sizeof(c.met[0]))) return nullptr;
        m = &c.met[c.met_count++];
        *m = result_met{};
        m->id = id;
        copy_name(m->came_to, came_to);
        m->came_role = r;
    }
    m->at[0] = '\0';
    for (const char* n : names) {
        if (n != nullptr && n[0] != '\0' && same_object(look(c, n), id)) {
            copy_name(m->at, n);
            break;
        }
    }
    m->stuck = stuck;
    return m;
}

// As meet, for an object found at `came_to` or at the result's name after a step that moved what
// stood at one of the two to the other: it came to either, and the words say only where it
// stands.
void meet_either(result_commit& c, const file_id& id, const char* came_to, role r,
                 std::initializer_list<const char*> names, int stuck = 0) {
    if (result_met* m = meet(c, id, came_to, r, names, stuck)) m->or_result = true;
}

// An object that stands at `name` (which was `r` to the run) and came there by itself.
void meet_at(result_commit& c, const char* name, role r) {
    meet(c, look(c, name), name, r, {name});
}

// An object found at the fresh name `came` of the run's after a step moved what stood at the
// result's name there, where it stays: it came to the result's name right before the move or to
// `came` right after it, which the run cannot tell ("": none stays).
void meet_came(result_commit& c, const char* came) {
    if (came[0] != '\0') meet_either(c, look(c, came), came, role::moved_off, {came});
}

// What came to the result's name, or to the fresh name `left` of the run's right after a removal
// (result_remove_name) moved what stood at the result's name there (which of the two, the run
// cannot tell), where it stands now: at `left`, or back at the result's name. `moved`, the object
// the removal was for, is not noted.
void meet_left(result_commit& c, const char* left, const file_id& moved) {
    if (left[0] == '\0') return;
    file_id id = look(c, left);
    if (!id.there()) id = look(c, c.spot->last);
    if (!same_object(id, moved)) meet_either(c, id, left, role::moved_off, {left, c.spot->last});
}

// The new file took the result's name by the step just taken, and nothing stands there now:
// another process removed or moved it. A file that still has a name elsewhere takes the result's
// name again by a link of its descriptor, which never replaces; a removed one has no name left
// to link (the system links no file of no names), and stays gone. True when the file stands at
// the result's name again.
bool take_name_again(result_commit& c) {
    c.taken_off = true;
    const int err = result_link_unnamed(c.fd, c.spot->dir, c.spot->last);
    step_done("link", nullptr, c.spot->last);
    c.linked_again = err == 0 && same_object(look(c, c.spot->last), c.made);
    c.relink_err = c.linked_again ? 0 : err != 0 ? err : ESTALE;
    // Something came since the look: before the link (EEXIST), or over the new link at once.
    if (!c.linked_again && (err == 0 || err == EEXIST)) meet_at(c, c.spot->last, role::result);
    return c.linked_again;
}

// Gives the new file a name of the run's own in the result's folder, where it has none.
int give_temp_name(result_commit& c) {
    if (c.temp[0] != '\0') return 0;
    const int err = result_name_temp(*c.spot, c.fd, c.temp);
    if (err == 0) c.temp_made = true;
    step_done("name", nullptr, c.temp);
    return err;
}

// The new file is found at the result's name: the result is in place.
int placed(result_commit& c) {
    c.placed = true;
    c.temp[0] = '\0';
    result_note_made(*c.spot, c.fd);
    return 0;
}

// The earlier file is no longer at the run's name `c.earlier_at`: where another process put it
// back at the result's name, it is said to stand there; else it is gone from the run's name.
void earlier_gone_from_aside(result_commit& c) {
    if (same_object(look(c, c.spot->last), c.earlier)) {
        c.earlier_is = earlier_place::at_name;
        c.earlier_at[0] = '\0';
    } else {
        c.earlier_is = earlier_place::gone;
    }
}

// The earlier file, at a name of the run's (`c.earlier_at`), goes back to the result's name,
// never over anything there, while it is the earlier file; where it stands after that goes to
// `c`, and what was moved in its place goes back where it came.
void put_earlier_back(result_commit& c) {
    const char* name = c.spot->last;
    const file_id aside = look(c, c.earlier_at);
    if (!same_object(aside, c.earlier)) {
        // Another process replaced or removed it there: what stands there now stays.
        meet(c, aside, c.earlier_at, role::earlier_file, {c.earlier_at});
        earlier_gone_from_aside(c);
        return;
    }
    int err = result_move_to_free_name(c.spot->dir, c.earlier_at, name);
    step_done("back", c.earlier_at, name);
    const file_id now = look(c, name);
    if (same_object(now, c.earlier)) {
        c.earlier_is = earlier_place::put_back;
        c.earlier_at[0] = '\0';
        return;
    }
    if (err == 0 && now.there() && !look(c, c.earlier_at).there()) {
        // What the move took was another object, put at the earlier file's name meanwhile, or
        // one that came to the result's name after the move: it goes to the earlier file's name.
        char came[256];
        err = result_move_to_free_name(c.spot->dir, name, c.earlier_at, came);
        step_done("undo", name, c.earlier_at);
        meet_either(c, now, c.earlier_at, role::earlier_file, {c.earlier_at, name, came}, err);
        meet_came(c, came);
        meet_at(c, c.earlier_at, role::earlier_file);
        c.earlier_is = earlier_place::gone;
        return;
    }
    if (same_object(look(c, c.earlier_at), c.earlier)) {
        c.earlier_is = earlier_place::kept;
        c.earlier_err = err != 0 ? err : ESTALE;
        meet_at(c, name, role::result);
    } else {
        c.earlier_is = earlier_place::gone;
    }
}

// After the new file was moved from `from` (its temporary's name; null for an unnamed file
// linked at the name) to the result's name: decides from where each object stands.
int decide_moved(result_commit& c, const char* from) {
    const char* name = c.spot->last;
    file_id at_name = look(c, name);
    const bool free = !at_name.there() && errno == ENOENT;
    const file_id at_from = from != nullptr ? look(c, from) : file_id{};
    if (free && take_name_again(c)) at_name = look(c, name);
    if (same_object(at_name, c.made)) {
        // In place. A second name of the new file left at the temporary's (a file system
        // without renames that never replace) goes; what came there since is named, and stays.
        if (from != nullptr && same_object(look(c, from), c.made))
            result_remove_if_same(c.spot->dir, from, c.made);
        else if (from != nullptr)
            meet_at(c, from, role::finished_file);
        return placed(c);
    }
    if (!at_name.there()) {
        // Taken off the name at once by another process; what came to the temporary's name
        // after the step emptied it is named, and stays.
        if (from != nullptr) meet_at(c, from, role::finished_file);
        return ESTALE;
    }
    if (from != nullptr && !at_from.there()) {
        // What stands at the result's name came to the temporary's before the move took it
        // there, or to the result's after the move: it goes to the temporary's name.
        char came[256];
        const int err = result_move_to_free_name(c.spot->dir, name, from, came);
        step_done("undo", name, from);
        meet_either(c, at_name, from, role::finished_file, {from, name, came}, err);
        meet_came(c, came);
        meet_at(c, from, role::finished_file);
    } else if (from != nullptr && same_object(at_from, at_name)) {
        // The second name that the run gave what had come to the temporary's: it goes from the
        // result's name (moved off it first), and the object stays where it came.
        char left[256];
        const int err = result_remove_name(c.spot->dir, name, at_name, left);
        meet(c, at_name, from, role::finished_file, {from, name, left}, err == ESTALE ? 0 : err);
        meet_left(c, left, at_name);
    } else if (from != nullptr && !same_object(at_from, c.made)) {
        // Two objects other than the run's: which came where, the run cannot tell.
        meet_either(c, at_name, from, role::finished_file, {name});
        meet_at(c, from, role::finished_file);
    } else {
        // It came to the result's name after the new file took it.
        meet_at(c, name, role::result);
    }
    return ESTALE;
}

// Nothing stood at the result's name: it is taken only while it is free.
int place_free(result_commit& c) {
    const char* name = c.spot->last;
    c.taken = result_commit::road::free;
    if (c.temp[0] == '\0') {
        // A link by the descriptor takes no other object, and never a name that is taken.
        const int err = result_link_unnamed(c.fd, c.spot->dir, name);
        step_done("link", nullptr, name);
        if (err == EEXIST) {
            meet_at(c, name, role::result);
            return ESTALE;
        }
        return err != 0 ? err : decide_moved(c, nullptr);
    }
    const file_id at_temp = look(c, c.temp);
    if (!same_object(at_temp, c.made)) {
        meet_at(c, c.temp, role::finished_file);
        return ESTALE;
    }
    const int err = result_move_to_free_name(c.spot->dir, c.temp, name);
    step_done("rename", c.temp, name);
    if (err == EEXIST) {
        meet_at(c, name, role::result);
        return ESTALE;
    }
    return err != 0 ? err : decide_moved(c, c.temp);
}

// A step over the earlier file found nothing at the result's name (ENOENT): another process
// removed or moved the earlier file since the check, and the name is taken only while it is free.
bool earlier_gone_since(result_commit& c, int err) {
    if (err != ENOENT || look(c, c.spot->last).there() || errno != ENOENT) return false;
    c.earlier = {};
    c.earlier_is = earlier_place::none;
    return true;
}

// A file system without exchanges: the earlier file moves off the result's name to a name of the
// run's own, the new file takes the free name, and the earlier file goes back where the new one
// is not found there.
int place_aside(result_commit& c) {
    const char* name = c.spot->last;
    const int dir = c.spot->dir;
    c.taken = result_commit::road::aside;
    char aside[256];
    char came[256] = "";
    int err = with_fresh_name(name, aside_mark, aside, [&](const char* a) {
        return result_move_to_free_name(dir, name, a, came);
    });
    step_done("aside", name, aside);
    if (earlier_gone_since(c, err)) return place_free(c);
    if (err != 0) return err;
    if (came[0] != '\0' && same_object(look(c, came), c.earlier)) {
        // The earlier file went to the fresh name of the move, and what stands at `aside` came
        // there after the second name: it stays there.
        meet_at(c, aside, role::earlier_file);
        copy_name(aside, came);
    } else {
        // What the move found at its fresh name stays there.
        meet_came(c, came);
    }
    const file_id moved = look(c, aside);
    if (!same_object(moved, c.earlier)) {
        // Not the earlier file (another process put it at the result's name before the move,
        // or at the run's name after it): it stays where it stands, for only the earlier file
        // ever goes back to the result's name.
        meet_either(c, moved, aside, role::earlier_file, {aside});
        meet_at(c, name, role::result);
        if (!same_object(look(c, c.temp), c.made)) meet_at(c, c.temp, role::finished_file);
        copy_name(c.earlier_at, aside);
        c.earlier_is = earlier_place::gone;
        return ESTALE;
    }
    copy_name(c.earlier_at, aside);
    c.earlier_is = earlier_place::aside;
    if (!same_object(look(c, c.temp), c.made)) {
        meet_at(c, c.temp, role::finished_file);
        put_earlier_back(c);
        return ESTALE;
    }
    err = result_move_to_free_name(dir, c.temp, name);
    step_done("rename", c.temp, name);
    if (err == EEXIST) {
        // Something came to the free name: the earlier file cannot go back, and stays aside.
        meet_at(c, name, role::result);
        c.earlier_is = earlier_place::kept;
        c.earlier_err = EEXIST;
        return ESTALE;
    }
    if (err != 0) {
        put_earlier_back(c);
        return err;
    }
    if (decide_moved(c, c.temp) == 0) return 0;
    put_earlier_back(c);
    return ESTALE;
}

// Over the earlier file: the new file is exchanged with it.
int place_over(result_commit& c) {
    const char* name = c.spot->last;
    if (const int err = give_temp_name(c)) return err;
    if (!same_object(look(c, c.temp), c.made)) {
        meet_at(c, c.temp, role::finished_file);
        return ESTALE;
    }
    c.taken = result_commit::road::exchange;
    const int err = rename_in(c.spot->dir, c.temp, name, RENAME_EXCHANGE);
    step_done("exchange", c.temp, name);
    if (no_such_rename(err)) return place_aside(c);
    if (earlier_gone_since(c, err)) return place_free(c);
    if (err != 0) return err;
    char temp[256];
    copy_name(temp, c.temp);
    file_id at_name = look(c, name);
    const bool free = !at_name.there() && errno == ENOENT;
    const file_id at_temp = look(c, temp);
    if (free && take_name_again(c)) at_name = look(c, name);
    if (same_object(at_name, c.made)) {
        // In place, whatever stands at the temporary's name now: the earlier file, or what
        // another process put there in its place (there, or at the result's name before the
        // exchange took it there), which is named and kept.
        copy_name(c.earlier_at, temp);
        if (same_object(at_temp, c.earlier)) {
            c.earlier_is = earlier_place::aside;
        } else {
            c.earlier_is = earlier_place::gone;
            meet_either(c, at_temp, temp, role::earlier_file, {temp});
        }
        return placed(c);
    }
    if (free && same_object(at_temp, c.earlier)) {
        // The new file was taken off the result's name at once, and has no name left to take it
        // again: the earlier file goes back to the free name by a move that never replaces.
        copy_name(c.earlier_at, temp);
        c.earlier_is = earlier_place::aside;
        put_earlier_back(c);
        return ESTALE;
    }
    if (same_object(at_temp, c.earlier)) {
        // What the exchange took to the result's name is not the run's file (it had come to the
        // temporary's name, or came to the result's since): exchanged back.
        const int back = rename_in(c.spot->dir, temp, name, RENAME_EXCHANGE);
        step_done("undo", temp, name);
        if (same_object(look(c, name), c.earlier)) {
            c.earlier_is = earlier_place::put_back;
        } else if (same_object(look(c, temp), c.earlier)) {
            copy_name(c.earlier_at, temp);
            c.earlier_is = earlier_place::kept;
            c.earlier_err = back != 0 ? back : ESTALE;
        } else {
            c.earlier_is = earlier_place::gone;
        }
        meet_either(c, at_name, temp, role::finished_file, {temp, name}, back);
        return ESTALE;
    }
    // Neither name holds what the exchange left there: nothing of the run's is put back.
    meet_either(c, at_name, temp, role::finished_file, {name});
    meet_either(c, at_temp, temp, role::earlier_file, {temp});
    copy_name(c.earlier_at, temp);
    earlier_gone_from_aside(c);
    return ESTALE;
}

}  // namespace

int result_commit_place(result_commit& c) {
    const result_spot& spot = *c.spot;
    c.placed = false;
    c.taken = result_commit::road::none;
    c.met_count = 0;
    c.earlier_is = earlier_place::none;
    c.earlier_at[0] = '\0';
    c.earlier_err = 0;
    c.taken_off = false;
    c.linked_again = false;
    c.relink_err = 0;
    c.made = file_id_of(c.fd);
    if (!c.made.there()) return errno;
    step_done("begin", c.temp, spot.last);
    c.earlier = spot.kind == result_kind::regular ? result_spot_id(spot) : file_id{};
    const file_id now = look(c, spot.last);
    if (!now.there()) {
        if (errno != ENOENT) return errno;
        c.earlier = {};  // gone since the check: the name is taken only while it is free
        return place_free(c);
    }
    // Where nothing stood at the check, whatever stands there now came since, and stays; where
    // the earlier file was checked, only it gives way.
    if (!same_object(now, c.earlier)) {
        meet_at(c, spot.last, role::result);
        return S_ISDIR(now.type) ? EISDIR : ESTALE;
    }
    c.earlier_is = earlier_place::at_name;
    // A file rewritten keeps its mode, as a rewrite in place would; never another user's.
    if (now.uid == ::geteuid()) ::fchmod(c.fd, now.mode & 07777);
    return place_over(c);
}

void result_commit_finish(result_commit& c) {
    if (!c.placed || c.earlier_is != earlier_place::aside) return;
    const int err = result_remove_if_same(c.spot->dir, c.earlier_at, c.earlier);
    step_done("remove", c.earlier_at, nullptr);
    if (err == 0) {
        c.earlier_is = earlier_place::removed;
    } else if (err == ENOENT || err == ESTALE) {
        c.earlier_is = earlier_place::gone;
        meet_at(c, c.earlier_at, role::earlier_file);
    } else {
        c.earlier_is = earlier_place::kept;
        c.earlier_err = err;
    }
}

int result_commit_undo(result_commit& c) {
    if (!c.placed) return 0;
    const char* name = c.spot->last;
    const int dir = c.spot->dir;
    const file_id at_name = look(c, name);
    if (!same_object(at_name, c.made)) {
        // Something else took the result's name since: it stays, and so does the earlier file.
        meet_at(c, name, role::result);
        if (c.earlier_is == earlier_place::aside) {
            c.earlier_is = earlier_place::kept;
            c.earlier_err = ESTALE;
        }
        return ESTALE;
    }
    if (c.taken == result_commit::road::exchange && c.earlier_is == earlier_place::aside &&
        same_object(look(c, c.earlier_at), c.earlier)) {
        const int err = rename_in(dir, c.earlier_at, name, RENAME_EXCHANGE);
        step_done("undo", c.earlier_at, name);
        const bool back = same_object(look(c, name), c.earlier);
        if (back) {
            c.placed = false;
            c.earlier_is = earlier_place::put_back;
            result_remove_if_same(dir, c.earlier_at, c.made);
            c.earlier_at[0] = '\0';
            return 0;
        }
        if (same_object(look(c, name), c.made)) {
            c.earlier_is = earlier_place::kept;
            c.earlier_err = err != 0 ? err : ESTALE;
            return c.earlier_err;
        }
        meet_at(c, name, role::result);
        c.earlier_is = same_object(look(c, c.earlier_at), c.earlier) ? earlier_place::kept
                                                                     : earlier_place::gone;
        c.earlier_err = err != 0 ? err : ESTALE;
        return c.earlier_err;
    }
    // The new file leaves the result's name (moved off it first, so that nothing that comes to
    // the name meanwhile is removed); the earlier file, where the run has it, goes back there.
    char left[256];
    const int err = result_remove_name(dir, name, c.made, left);
    if (err != 0 && err != ENOENT && err != ESTALE) {
        if (left[0] != '\0') {
            // The new file stands at the run's own name `left`: still to be removed.
            result_remove_if_same(dir, left, c.made);
        }
        meet_at(c, name, role::result);
        return err;
    }
    // Something that came to the result's name, or to the run's name `left` right after the move,
    // stands at the result's name again, or at `left`.
    if (left[0] != '\0') {
        meet_left(c, left, c.made);
    } else {
        meet_at(c, name, role::result);
    }
    c.placed = false;
    if (c.earlier_is == earlier_place::aside) put_earlier_back(c);
    // As the check found it: the earlier file back, or no file where none stood.
    const bool as_found = c.earlier_is == earlier_place::put_back ||
                          (c.earlier_is == earlier_place::none && !look(c, name).there());
    return err != ESTALE && as_found ? 0 : ESTALE;
}

int result_commit_file(result_commit& c) {
    const int err = result_commit_place(c);
    if (err == 0) result_commit_finish(c);
    return err;
}

}  // namespace quarnel
