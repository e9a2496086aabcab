// Where a result file of a run is written. A symbolic link is followed and its target written
// (the link stays a link); a device or a named pipe is opened and written as it is; a regular
// file, or a name of no file yet, is written under a temporary name beside it and renamed onto
// it when complete. Nothing but a regular file is ever replaced or removed. Plain system calls
// on fixed buffers only: the QC tool's start-up hook uses these before the C++ runtime starts.
#pragma once

#include <cstddef>
#include <string>

namespace quarnel {

// The longest file name the system opens, and its end.
constexpr std::size_t result_name_bytes = 4097;

enum class result_kind {
    none,     // no file of that name (a link to nothing: its target is made)
    regular,  // a regular file: replaced through a temporary file and a rename
    folder,   // a folder: no file can take its place
    direct,   // a character or block device or a named pipe: opened and written as it is
    socket,   // a socket, which cannot be opened as a file
};

// The name that the links of `name`'s last part lead to, in `target` (a buffer of `size` bytes;
// a relative link is read from the folder of the link), and what is there; `name` itself when
// it is no link, or when its links end in a device, a pipe or a socket (opened by the name). False,
// with errno, when the name or a link is longer than the buffer (ENAMETOOLONG), the links loop
// (more than 40 of them: ELOOP) or a link cannot be read; false with EACCES and the link's name
// in `target` when a link of the chain, or among the folders of a name in it, is one the system
// does not follow: in a folder that every user may write and that keeps files to their owners
// (mode 1777), a link that belongs neither to the run's user (effective) nor to the folder's
// owner.
bool result_target(const char* name, char* target, std::size_t size, result_kind& kind);

// The full name of the file `target` (not a link): the absolute name of its folder, links and
// ".." resolved, a "/" and its last part, in `full`, a buffer of `size` bytes. False when the
// folder does not exist or the name does not fit.
bool result_full_name(const char* target, char* full, std::size_t size);

// What keeps the result `name` from being written, empty when nothing does: its folder (that of
// its links' target) does not take a new file, or a device or pipe cannot be opened for writing,
// or it is a socket or a folder, or a link of its chain is not followed. A device is opened (and
// closed); a pipe is not, as its reader would see the end of its input. Said for a message that
// names the file first: "its folder "/data/run" does not take a new file (Permission denied)".
std::string result_write_fault(const std::string& name);

// Removes the result `name` where a run leaves none: the regular file its links lead to (the
// links stay); a device, a pipe, a folder or a socket stays as it is. True when a file was
// removed; false with `err` 0 when there was none to remove, else the system's error.
bool result_remove(const char* name, int& err);

}  // namespace quarnel
