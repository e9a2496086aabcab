// Where a result file of a run is written: its place walked on descriptors, and its opening.
// A symbolic link is followed and its target written (the link stays a link); a device or a
// named pipe is opened and written as it is; a regular file, or a name of no file yet, is
// written as a new file beside it that takes its name when complete (result_commit.h); a name
// that leads to the run's own standard output or error is written through that descriptor.
// Nothing but a regular file is ever replaced or removed, and every step acts only where what the
// check before the first step (result_words.h: result_write_fault) found still stands: a name that
// held nothing takes only this run's new file, one that held the earlier result only in its
// place. Plain system calls on fixed buffers only (the QC tool's start-up hook uses these before
// the C++ runtime starts), but for the check's own table, which grows on the heap.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "base/file_identity.h"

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

// Forgets the names that result_write_fault found holding nothing (a run's end, the tests).
void result_forget_free_names();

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

// What the walk found at the last name of `spot` (its kind not none), for a comparison with what
// the run opens or finds there later (same_object).
file_id result_spot_id(const result_spot& spot);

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

// Whether the walk of `name` (result_resolve) still reaches the place of `spot`, its folder and
// last name, with nothing on its way other than the check found: 0, ESTALE when a folder or a
// link on its way was replaced since (or the walk now ends elsewhere), or the walk's errno. The
// step before a rename onto the result.
int result_walk_again(const char* name, const result_spot& spot);

// Whether `entry` names what a run makes beside the result whose last name is `last`: a named
// temporary (result_open_temp) or a name that an object took on its way out
// (result_remove_name), of any kind.
bool result_temp_name_of(const char* entry, const char* last);

// Whether the regular file checked in `spot` is read-only: no write permission for anybody, or
// none for its owner when that is the run's user (who made it read-only on purpose). Such a
// result stops a run before its first step rather than be replaced.
bool result_read_only(const result_spot& spot);

// The full name of `last` in the folder of `spot`, in `full` (`size` bytes), as the system names
// the folder's descriptor; false when it cannot (no /proc, or a name past the system's paths).
bool result_spot_name(const result_spot& spot, const char* last, char* full, std::size_t size);

// Whether the last part of a name is that of a lock file of the holds (result_lock.h) or of a
// name that a run makes beside a result (result_temp_name_of): no result may take such a name.
bool result_reserved_name(const char* last);

// Where tests reach the steps between the check of a result's place and its opening: called,
// when set, with the name after result_resolve and before the file is opened or made, and in the
// walk once it has found the last name absent.
extern void (*result_open_seam)(const char* name);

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
