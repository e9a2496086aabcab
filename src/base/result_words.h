// The words of a result's place: what keeps a result from being written, for a message that
// names the file first, and how messages name users and shared folders.
#pragma once

#include <sys/types.h>

#include <string>

namespace quarnel {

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

// How the messages call a shared folder of mode `mode`: "a folder that every user may write
// (sticky, as /tmp)", or "a folder that its group may write (sticky)".
std::string result_shared_folder_words(mode_t mode);

// The name of the user `uid` for messages ("nobody", else "user 1234").
std::string result_owner_name(uid_t uid);

// What an object of mode `mode` is, for messages: "file", "symbolic link", "named pipe",
// "folder", "socket", "device".
const char* result_object_words(mode_t mode);

}  // namespace quarnel
