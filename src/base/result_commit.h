// How a complete new file takes a result's name, and how the names a run makes beside a result
// are moved and removed. Every step acts by a name, so every step is followed by a look at the
// names it touched, and what the run does next is decided from where each object then stands:
// the run's new file (open on a descriptor), the earlier result (checked at the start), and
// anything else that came to one of the names meanwhile, which is never written through,
// replaced or removed, and is named with where it stands.
//
// The roads, chosen by what the file system has:
// - nothing stood at the result's name: an unnamed new file is linked at the name (a link by
//   the descriptor takes no other object); a named one is moved there by a rename that never
//   replaces (where the file system has none: a second name, which the system refuses where the
//   name is taken, then the first removed; where it has no second names either, a plain rename
//   right after the name was found free);
// - over the earlier result: the new file, given a temporary name first where it has none, is
//   exchanged with it in one step that takes and destroys no object (RENAME_EXCHANGE); the
//   earlier file, at the temporary name then, is removed once the new file is in place;
// - over the earlier result where the file system has no exchange: the earlier file first moves
//   off the result's name to a name of the run's own (".quarnel-aside-"), never over anything;
//   the new file then takes the free name as above, and the earlier file is removed only once
//   the new file is found at the result's name, else put back.
// The only names a run removes are its own: a name it did not make (the result's) is moved by a
// rename onto a fresh name of the run's, which is then looked at and, while it holds the run's
// object, removed.
// After each step: where the result's name holds the run's new file, the result is in place and
// stays, whatever came to another name (it is named and kept); where it holds nothing (another
// process removed or moved the new file right after the step), the new file takes it again by a
// link that never replaces where it still has a name, else the earlier file goes back by a move
// that never replaces, and the words say which; only where the result's name holds something
// else is anything undone, each undo is looked at in turn, and the words say where every object
// stands after it. Where a step moved what stood at one name to another, the run cannot tell
// which of the two an object found after it came to, and the words say only where it stands.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/file_identity.h"
#include "base/result_place.h"

namespace quarnel {

// An object other than the run's file or the earlier result that a commit met at one of its
// names, with where it stands after the commit.
struct result_met {
    enum class role { finished_file, result, earlier_file, moved_off };
    char came_to[256] = {};                // the name in the result's folder where it came
    role came_role = role::finished_file;  // what that name was to the run (moved_off: the
                                           // fresh name where a step moved what stood at the
                                           // result's name)
    bool or_result = false;  // it came to `came_to` or to the result's name, the run's step
                             // having moved what stood at one to the other: which, the run
                             // cannot tell
    char at[256] = {};       // where it stands now; "" where the run no longer found it
    file_id id;
    int stuck = 0;  // the errno of the run's step that should have moved it back where it came
                    // (0: none was needed, or it went back)
};

// Where the earlier result is after a commit.
enum class earlier_place {
    none,      // there was none
    at_name,   // at the result's name, as before (the commit did not change it)
    put_back,  // back at the result's name after an undo
    aside,     // at `earlier_at`, a name of the run's, until the commit is finished
    removed,   // removed by the run once the new file was in place
    kept,      // at `earlier_at`, where the run could not remove it or put it back
    gone,      // no longer where the run had put it: another process replaced or removed it
};

// One result's commit: set `spot`, `fd` and `temp` (and `listed`), then call the steps.
struct result_commit {
    const result_spot* spot = nullptr;
    int fd = -1;          // the complete new file, open
    char temp[256] = {};  // its temporary name; "" for an unnamed file (made by the steps
                          // where a road needs one, and then listed for a stop as named files
                          // are: `temp_made`)
    bool temp_made = false;
    // Set by the steps.
    enum class road { none, free, exchange, aside } taken = road::none;
    bool placed = false;        // the new file stands at the result's name
    bool taken_off = false;     // another process removed or moved the new file off the
                                // result's name right after the step that put it there
    bool linked_again = false;  // ... and the file, which still had a name, took the result's
                                // name again by a link that never replaces
    int relink_err = 0;         // taken off and not linked again: why the link failed
    file_id made;               // the new file
    file_id earlier;            // the earlier result checked at the start (nothing: none)
    earlier_place earlier_is = earlier_place::none;
    char earlier_at[256] = {};  // aside, kept, gone: the run's name of it
    int earlier_err = 0;        // kept: why it stays
    result_met met[4];
    int met_count = 0;
};

// Puts the new file of `c` at the result's name, the earlier file (where one stood) kept at a
// name of the run's until result_commit_finish or result_commit_undo. Where nothing stood at the
// check, whatever stands there now came since, and stays (ESTALE); where the earlier file was
// checked, only it gives way: anything else at the name now (another file, a link, a pipe) is
// ESTALE, and stays. The new file takes the mode of the file it replaces when that is the run's
// user's own (never another user's). 0 (`c.placed`) or an errno; EISDIR for a folder at the name.
// On a failure the new file is where the words say: at its temporary name (result_drop_temp
// removes it) or without a name.
int result_commit_place(result_commit& c);

// Removes the earlier file that result_commit_place left at a name of the run's, only while it
// is that file; one that stays, or that another process took away, is said by the words.
void result_commit_finish(result_commit& c);

// Takes back a commit that was placed and not finished (a set of results of which a later one
// could not take its name): the earlier file back at the result's name and the new file removed,
// or, where nothing stood, the new file removed from the result's name (moved off it to a name of
// the run's first, so that what came to the result's name meanwhile is never removed). Each step
// is looked at after it: 0 when the result's name is as the check found it, else an errno, with
// where each object stands in `c`.
int result_commit_undo(result_commit& c);

// result_commit_place, then result_commit_finish once placed: the one commit of a single result.
int result_commit_file(result_commit& c);

// The words for what a commit met and where each object stands, for a message that names the
// result first: after a failure ("a symbolic link came to "/dir/solutions.quarnel-tmp-Ab12Cd",
// the name that the run gave its finished file, while the file took the result's name: it
// stands there and is kept as it is; the earlier file stands at "solutions" as before"), or
// after a commit that placed the file, what deserves a warning; empty when nothing does.
std::string result_commit_words(const result_commit& c);

// The words for what stands at the temporary name `temp` of the file open on `fd` in the
// result's folder where that is no longer the file (another process put something there): "a
// symbolic link came to stand at "<full name>", the name that the run gave its finished file:
// it is kept there as it is"; empty where the name holds the file, or nothing.
std::string result_temp_words(const result_spot& spot, int fd, const char* temp);

// The steps by name that every commit and removal takes, where tests put a file system without
// exchanges, renames that never replace or second names in place of the system's (rename: as
// renameat2; link: as linkat), and where a test races the run (`result_step_seam`, called after
// each step by name with the step's name and the names it touched).
extern int (*result_rename_seam)(int olddir, const char* old, int newdir, const char* name,
                                 unsigned flags);
extern int (*result_link_seam)(int olddir, const char* old, int newdir, const char* name,
                               int flags);
extern void (*result_step_seam)(const char* step, const char* from, const char* to);

// Moves what stands at `from` in the folder `dir` to `to` there, never over anything at `to`:
// a rename that never replaces; where the file system has none, a second name (refused where
// `to` is taken) and then the first name dropped: removed while it is that object where it is a
// name the run made for itself (result_reserved_name); where it is not (the result's own name),
// moved by a plain rename onto a fresh name of the run's, which is compared and removed, so that
// an object renamed onto `from` meanwhile is never removed: where it is found at `from` right
// after the second name, it stays there, as it came (the outcome of a rename that never replaces
// that another process followed at once: the object moved, something stands at `from`); where
// it is found at the fresh name after the rename (it came to `from` right before the rename, or
// to the fresh name right after it, which the run cannot tell), it stays there, and `came` (256
// bytes, "" otherwise) holds that name. The object is what the run finds at `from` before
// the second name; where the second name then leads elsewhere (something took `to` right after
// the link), the first name is not dropped where the run made it (EEXIST where something stands
// at `to`), and where it is the result's own the object still moves off it, to the fresh name,
// which `came` then holds. Where the file system has no second names either, a plain rename right
// after `to` was found free: an object renamed onto `to` in that moment is replaced, the one
// window of such a file system, whose renames all replace. 0, EEXIST (something stands at `to`),
// or the system's errno.
int result_move_to_free_name(int dir, const char* from, const char* to, char* came = nullptr);

// Removes `name` from the folder `dir` only while it is the object `id`: compared, then removed.
// Between the two, an object renamed onto the name would be removed in its place: a window that
// only the names a run makes for itself have (its temporaries, the earlier result's names of
// the commit, its lock files); the result's own name goes through result_remove_name. 0, ESTALE
// (something else stands there, and stays), ENOENT (nothing stands there), or the system's
// errno. Async-signal-safe: the stop handler removes its files with it.
int result_remove_if_same(int dir, const char* name, const file_id& id);

// Removes the result's own name `last` of the folder `dir` while it is the object `id`: the name
// first moves to a fresh name of the run's own ("<last>.quarnel-aside-" and six letters), which
// is compared and removed; what is not `id` (what stood at `last`) goes back to `last`, never
// over what came there since, and where it cannot, stays at the fresh name; what came while the
// name moved stays where it was found (result_move_to_free_name), at `last` or at a fresh name;
// `left` (256 bytes) holds the fresh name where something stays ("" otherwise). 0 (`id`
// removed, also where something found at a fresh name stays there: at `left`; the caller looks
// at `last` where it matters what stands there), ESTALE (something else was found at the fresh
// name and `id` did not go: it had stood at `last`, or came to the fresh name right after the
// move, which the run cannot tell; it went back to `last` or, where it could not, stays at the
// fresh name; `left` names that fresh name either way, or, where it went back and the move found
// something else at a fresh name of its own, that name), ENOENT, or the system's errno.
int result_remove_name(int dir, const char* last, const file_id& id, char* left);

// Removes the named temporary `temp` of `fd` from the result's folder when it is still that
// file; nothing for an unnamed one. 0 or result_remove_if_same's errno.
int result_drop_temp(const result_spot& spot, int fd, const char* temp);

// Removes the result `name` where a run leaves none: the regular file its links lead to (the
// links stay); a device, a pipe, a folder or a socket stays as it is. True when a file was
// removed; false with `err` 0 when there was none to remove, else the system's error (ESTALE:
// something else came to the name meanwhile and is kept, back at the name or, where it could not
// go back, at a name of the run's beside it). Where something came to the file's names meanwhile
// and the run found it at a name of its own, removed or not, `left` gets the words of what came
// and where it stands now (result_left_words), for the caller to say; else it is emptied.
bool result_remove(const char* name, int& err, std::string* left = nullptr);

// Removes the regular file that stands at `name` itself: a link there is not followed and stays
// (its target too), as does anything else that is no regular file. The folders of the name are
// walked as result_resolve walks them, and the file is removed relative to its folder's
// descriptor, only while it is still the file checked there. True when a file was removed; false
// with `err` 0 when there was none to remove, else the system's error (ESTALE: something else
// came to the name meanwhile, and stays, as with result_remove).
bool result_remove_file(const char* name, int& err, std::string* left = nullptr);

// Why a result was not removed (result_remove, result_remove_file), for a message: the system's
// reason, or where what came to the name stands (`left`: the words result_remove gave).
std::string result_removal_words(int err, const std::string& left);

// The words for what came to the result's name of `spot`, or to the fresh name `left` of the
// run's right after a removal (result_remove_name) moved what stood at the result's name there,
// with where it stands now: "a symbolic link came to stand at its name or at "<full name>",
// where the run had moved what stood at the name, while the run moved the file off it: it stands
// at "<full name>" now, and is kept as it is". Empty where `left` is empty or holds `file`, the
// file that was to go.
std::string result_left_words(const result_spot& spot, const char* left, const file_id& file);

}  // namespace quarnel
