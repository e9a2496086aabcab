// Where a result file of a run is written. A symbolic link is followed and its target written
// (the link stays a link); a device or a named pipe is opened and written as it is; a regular
// file, or a name of no file yet, is written under a temporary name beside it and renamed onto
// it when complete; a name that leads to the run's own standard output or error is written
// through that descriptor. Nothing but a regular file is ever replaced or removed, and every
// step acts only where what the check before the first step found still stands: a name that held
// nothing takes only this run's new file, one that held the earlier result only in its place.
// Plain system calls on fixed buffers only (the QC tool's start-up hook uses these before the
// C++ runtime starts), but for the check's own table (result_write_fault), which grows on the
// heap.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quarnel {

// The longest file name the system opens, and its end.
constexpr std::size_t result_name_bytes = 4097;

enum class result_kind {
    none,     // no file of that name (a link to nothing: its target is made)
    regular,  // a regular file: replaced through a temporary file and a rename
    folder,   // a folder: no file can take its place
    direct,   // a character or block device or a named pipe, or a file or pipe that is the
              // run's own standard output or error (held_fd): opened and written as it is
    socket,   // a socket, which cannot be opened as a file
};

// What keeps the result `name` from being written, empty when nothing does: the verdict of the
// walk (result_resolve) that every later step on the result acts by: a link it does not follow
// (named with its owner), another user's pipe or file in a shared folder, a name or a part of it
// too long (said with its length), links that loop, a folder that is missing, takes no new file
// or cannot be searched; then a name of the holds (result_reserved_name), a read-only file, a
// folder, a socket, a device or pipe that cannot be opened for writing. A device is opened (and
// closed) where the walk found it; a pipe is not, as its reader would see the end of its input.
// A result that leads to a standard descriptor of the run (result_spot::held_fd) is written
// through it, and only its access is checked: one open for reading only is refused. Said for a
// message that names the file first: "its folder "/data/run" does not take a new file
// (Permission denied)"; a folder deleted under the run (its working folder) and a walk that the
// system refuses descriptors are said naming the folder. It is the check before a result's first
// step: what stands at every name its walk meets (the result's name, its links, its folders) is
// kept - nothing, or a file, link, pipe, device or folder by device, inode and type - so that
// every later walk of it refuses whatever else comes to stand there, and keeps it
// (result_resolve, ESTALE): a link or a pipe where the earlier result stood, a folder replaced.
std::string result_write_fault(const std::string& name);

// The same verdict on the place as it is now, for a message after a later step failed: nothing
// is kept for later walks (what came to the name since the check is not taken as checked).
std::string result_place_fault(const std::string& name);

// Forgets the names that result_write_fault found holding nothing (a run's end, the tests).
void result_forget_free_names();

// How the messages call a shared folder of mode `mode`: "a folder that every user may write
// (sticky, as /tmp)", or "a folder that its group may write (sticky)".
std::string result_shared_folder_words(mode_t mode);

// A result's place resolved on descriptors, once: its folder walked one component at a time
// (openat with O_PATH and O_NOFOLLOW, a link read with readlinkat and its text walked in turn;
// in a shared sticky folder a link is followed only when it is the run's user's or the folder
// owner's), the folder's descriptor kept, and what stood at the last name then. Every later
// step on the result (create, open, truncate, rename, remove) is taken relative to `dir` with
// O_NOFOLLOW on `last`, and what it opens is compared with what was checked before a byte is
// written: a link, a pipe or another file put at the name in between is met with a stop that
// names the file, never written through.
struct result_spot {
    int dir = -1;         // O_PATH descriptor of the folder, -1 when not resolved
    char last[256] = {};  // the last part of the name in that folder
    result_kind kind = result_kind::none;
    bool proc_link = false;     // `last` is a link of /proc whose text names no file ("/dev/stdout"
                                // on a pipe): the system follows it, relative to `dir`; the
                                // fields below are what it leads to
    bool refused_link = false;  // the walk stopped at a link that it does not follow (EACCES):
                                // `uid` its owner, `dir_uid` and `dir_mode` its folder's
    int links = 0;              // the links the walk followed
    std::size_t long_part = 0;  // the length of a part too long for a folder (ENAMETOOLONG)
    dev_t dev = 0;              // what stood at `last` (kind not none)
    ino_t ino = 0;
    uid_t uid = 0;
    mode_t mode = 0;
    dev_t dir_dev = 0;  // the folder itself
    ino_t dir_ino = 0;
    uid_t dir_uid = 0;
    mode_t dir_mode = 0;
    mode_t checked = 0;  // ESTALE: the type of what the check found where the walk met another
                         // thing (spot.mode), 0 for nothing
    bool checked_on_way = false;  // ESTALE: met on the way (a folder, a link's target), not at
                                  // the name as given; `where` names it
    bool folder_gone = false;     // the folder reached has been deleted (ENOENT; `where` names
                                  // it as the system still does)
    int held_fd = -1;  // a standard descriptor of the run (0, 1 or 2) that the name leads to
                       // ("/dev/stdout", "/proc/self/fd/1", or the file or pipe that standard
                       // output or error goes to): written through that descriptor at its
                       // offset, never replaced, emptied or made anew
};

// A folder that others may write and that keeps files to their owners (the sticky bit, as
// /tmp): the system's own rules for links, pipes and regular files of other users apply there.
bool result_shared_folder(const result_spot& spot);

// Resolves `name` into `spot` (closing what it held). 0, or an errno: ENAMETOOLONG, ELOOP, a
// folder that is missing, no folder or not searchable (ENOENT, ENOTDIR, EACCES), EACCES with
// `spot.refused_link` when a link is one the system does not follow in a shared folder, EPERM
// when the last name holds another user's named pipe or regular file in a shared folder (neither
// the run's user's nor the folder owner's: the system opens neither with O_CREAT there, and a
// new result must not take such a file's place or mode). A last name that holds nothing is
// `result_kind::none` and stays so for every later step: never looked up again from the start.
// ESTALE, with what stands there in `spot` (`last`, `mode`, `uid`, and `checked`: what the check
// found), when a name that the check before the first step walked (result_write_fault: the last
// name, a link or a folder on the way) holds something other than it did then, or than the file
// this run has put there since: a file, a link, a pipe or a folder put there is neither replaced
// nor written through; `where` gets the name where it was met. ENOENT with `spot.folder_gone`
// when the folder reached has been deleted (`where` names it as the system does). A last name in
// /proc that is descriptor 0, 1 or 2 of this run ("/dev/stdout"), or a file or pipe that is
// standard output or error, gets `spot.held_fd`. `where` (a buffer of `size` bytes) gets the
// refused link, or the folder the walk could not enter; on success the text of the folder walked
// (the texts of links in place of the links,
// "./" for the working folder), empty when it does not fit. Plain system calls on fixed buffers
// only.
int result_resolve(const char* name, result_spot& spot, char* where, std::size_t size);

// Closes the folder's descriptor.
void result_spot_close(result_spot& spot);

// Opens the result where it stands for writing (a device, a pipe, a file rewritten in place),
// relative to the folder with O_NOFOLLOW (a link of /proc through the system), and compares what
// it opened with what was checked: the same file, or for a name that held nothing a file this
// call made (O_EXCL); with nothing checked and nothing to make, ENOENT without an open. `flags`
// adds to O_WRONLY (O_NONBLOCK, O_APPEND); with `create` a missing file is made, with `truncate`
// a regular file is emptied once it is known to be the one checked. A regular file of another
// user is not opened (EPERM): such a file is replaced by a new one, never written in place. A
// result that leads to a descriptor of the run gets a duplicate of it (EBADF when it is open for
// reading only), which is neither emptied nor changed in its flags. -1 with `err`: ESTALE when
// something else stands at the name now.
int result_open_in_place(const result_spot& spot, const char* name, int flags, bool create,
                         bool truncate, int& err);

// A new, unnamed file in the result's folder (O_TMPFILE) that takes the result's name once
// complete (result_commit); where the file system has no unnamed files, or the process cannot
// name one (no /proc, as in some containers), a named one beside it, "<last>.quarnel-tmp-" and
// six letters or digits (".quarnel-tmp-..." when the result's name leaves no room), whose name
// goes to `temp` (a buffer of 256 bytes; empty for an unnamed one). The mode is that of any new
// file (0666 less the umask). -1 with `err`.
int result_open_temp(const result_spot& spot, char* temp, int& err);

// A new file without a name in the result's folder (O_TMPFILE, of mode `mode` less the umask)
// that the process can give a name (result_link_unnamed); -1 with `err` EOPNOTSUPP where the
// file system has no unnamed files or the process cannot name them (no /proc), or another errno.
int result_open_unnamed(const result_spot& spot, mode_t mode, int& err);

// Gives the unnamed file open on `fd` the name `name` in the folder `dir` (never over a file that
// stands there: EEXIST): 0 or an errno.
int result_link_unnamed(int fd, int dir, const char* name);

// What a commit met at a name that the run made or checked, for its messages.
struct result_commit_note {
    char came[256] = {};   // the name, in the result's folder, where something other than the
                           // run's file or the file checked came during the commit and stays
                           // ("" for none): the temporary's name, or the result's
    mode_t came_mode = 0;  // what came there
    uid_t came_uid = 0;
    char earlier[256] = {};  // after a commit that replaced an earlier file: the temporary name
                             // where that file stays, as it could not be removed ("" when it
                             // went), and why (`earlier_err`: ESTALE when something else stood
                             // there by then)
    int earlier_err = 0;
};

// Records in `note` that `st` (its type and owner) came to stand at the name `name` of the
// result's folder, and stays there.
void result_note_came(result_commit_note* note, const char* name, const struct stat& st);

// Gives the complete file open on `fd` the result's name: it takes the mode of the file it
// replaces when that is the run's user's own (never that of another user's file). Where a file
// was checked, what stands at the name must still be that file: anything else there now
// (another file, a link, a pipe) is ESTALE, and stays; the new file (named `temp`, or given a
// temporary name first when it has none) is exchanged with it (result_exchange_onto), and the
// earlier file, at the temporary name then, is removed only while it is the file checked. Where
// nothing stood, the name is taken only while it still holds nothing, by a step that fails when
// it is taken (linkat of an unnamed file, or result_rename_free): ESTALE when anything came there,
// which stays as it is. Every step by a name is compared with the open file after it: what came
// to the temporary's name meanwhile never takes the result's (it goes back where it came from).
// 0 or an errno, with what came and where in `note` when given; on a failure a named temporary
// stays for result_drop_temp.
int result_commit(const result_spot& spot, int fd, const char* temp,
                  result_commit_note* note = nullptr);

// Exchanges the name `temp` of the folder of `spot`, which should lead to the file open on `fd`,
// with the result's name, which should lead to the regular file `old_dev`, `old_ino` (the earlier
// result), in one step that takes and destroys no object (RENAME_EXCHANGE); then both names are
// compared: the result's must lead to the open file and the temporary's to the earlier file,
// else the exchange is undone and what came is named in `note` (ESTALE). 0: the earlier file
// stands at `temp`. EINVAL, ENOSYS or EOPNOTSUPP where the file system has no exchange (nothing
// changed), or another errno.
int result_exchange_onto(const result_spot& spot, int fd, const char* temp, dev_t old_dev,
                         ino_t old_ino, result_commit_note* note);

// Renames `temp`, which should lead to the file open on `fd`, onto the result's name where
// nothing stands (RENAME_NOREPLACE; where the file system has none, a second name by linkat and
// the temporary's removed), then compares the result's name with the open file: what had come to
// the temporary's name goes back there and is named in `note` (ESTALE); something at the result's
// name is named too (ESTALE). 0 or an errno.
int result_rename_free(const result_spot& spot, int fd, const char* temp, result_commit_note* note);

// The words for what a failed commit met (`note.came`), from "a symbolic link came to stand at
// "<full name>"", for a message that names the result first; empty when the note names nothing.
std::string result_came_words(const result_spot& spot, const result_commit_note& note);

// The words for an earlier file that a commit left at a temporary name (`note.earlier`): "its
// earlier file stays as "<full name>" (<why>): remove it once you no longer need it"; empty for
// none.
std::string result_earlier_kept_words(const result_spot& spot, const result_commit_note& note);

// Whether the walk of `name` (result_resolve) still reaches the place of `spot`, its folder and
// last name, with nothing on its way other than the check found: 0, ESTALE when a folder or a
// link on its way was replaced since (or the walk now ends elsewhere), or the walk's errno. The
// step before a rename onto the result.
int result_walk_again(const char* name, const result_spot& spot);

// Removes `name` from the folder `dir` only while it is the regular file (with `regular`; any
// object without) of device `dev` and inode `ino`: the name is first moved to a fresh name of its
// own (a rename that does not replace), what stands there compared and removed, or else put back
// at `name` (never over what came there since). 0, ESTALE when something else stands there now,
// or the system's errno (ENOENT: nothing there). Async-signal-safe: the stop handler removes its
// files with it.
int unlink_if_same(int dir, const char* name, dev_t dev, ino_t ino, bool regular = true);

// The same for the file open on `fd`.
int unlink_if_open(int dir, const char* name, int fd);

// Whether `entry` is the name of a named temporary of the result whose last name is `last`
// (result_open_temp).
bool result_temp_name_of(const char* entry, const char* last);

// Removes the named temporary `temp` of `fd` from the result's folder when it is still that
// file; nothing for an unnamed one.
void result_drop_temp(const result_spot& spot, int fd, const char* temp);

// Whether the regular file checked in `spot` is read-only: no write permission for anybody, or
// none for its owner when that is the run's user (who made it read-only on purpose). Such a
// result stops a run before its first step rather than be replaced.
bool result_read_only(const result_spot& spot);

// The full name of `last` in the folder of `spot`, in `full` (`size` bytes), as the system names
// the folder's descriptor; false when it cannot (no /proc, or a name past the system's paths).
bool result_spot_name(const result_spot& spot, const char* last, char* full, std::size_t size);

// Whether the last part of a name is that of a lock file of the holds (result_lock.h) or of a
// named temporary (result_open_temp): no result may take such a name.
bool result_reserved_name(const char* last);

// Where tests reach the steps between the check of a result's place and its opening: called,
// when set, with the name after result_resolve and before the file is opened or made, and in the
// walk once it has found the last name absent.
extern void (*result_open_seam)(const char* name);

// The rename of result_commit, renameat2 (tests: a file system that refuses RENAME_NOREPLACE).
extern int (*result_rename_seam)(int olddir, const char* old, int newdir, const char* name,
                                 unsigned flags);

// The name of the user `uid` for messages ("nobody", else "user 1234").
std::string result_owner_name(uid_t uid);

// Removes the result `name` where a run leaves none: the regular file its links lead to (the
// links stay); a device, a pipe, a folder or a socket stays as it is. True when a file was
// removed; false with `err` 0 when there was none to remove, else the system's error.
bool result_remove(const char* name, int& err);

// Removes the regular file that stands at `name` itself: a link there is not followed and stays
// (its target too), as does anything else that is no regular file. The folders of the name are
// walked as result_resolve walks them, and the file is removed relative to its folder's
// descriptor, only while it is still the file checked there. True when a file was removed; false
// with `err` 0 when there was none to remove, else the system's error (ESTALE: something else
// came to the name meanwhile, and stays).
bool result_remove_file(const char* name, int& err);

// Gives the file open on `fd` (an unnamed file of result_open_temp, or any file of the result's
// folder) a second name there, that of a named temporary of the result (result_open_temp), in
// `temp` (256 bytes): for a step that exchanges the file with the one at the result's name.
// 0 or an errno (`temp` empty then).
int result_name_temp(const result_spot& spot, int fd, char* temp);

// The file open on `fd` now stands at the result of `spot`, made there by this run by a step of
// the caller's own (a rename that never replaces): a later walk of that name takes it where the
// check found nothing.
void result_note_made(const result_spot& spot, int fd);

}  // namespace quarnel
