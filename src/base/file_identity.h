// What a file is, apart from its names: the one identity and the one comparison that every step
// on a result, a temporary or a lock file acts by ("is this name still the file the run opened,
// or the file it checked?").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace quarnel {

// An object of the file system: its device, inode and type, and, where the file system keeps it,
// when it was made (a freed inode's number is soon taken again: the birth tells the two apart).
// `type` 0 is nothing: no object stands at the name. The owner and the mode are kept for the
// words that name an object; they are not its identity (a file stays itself through chown).
struct file_id {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t type = 0;  // S_IFMT bits; 0 for nothing
    bool born_known = false;
    long long born_sec = 0;
    unsigned born_nsec = 0;
    uid_t uid = 0;
    mode_t mode = 0;  // the whole mode, for the words
    bool there() const { return type != 0; }
};

// The object open on `fd`; nothing (type 0) when fstat fails. Async-signal-safe.
file_id file_id_of(int fd);

// The object at `name` in the folder `dir`, the name itself (a link is not followed); nothing
// when no object stands there or the look fails (errno says which). Async-signal-safe.
file_id file_id_at(int dir, const char* name);

// The object that `st` describes (no birth: a stat has none).
file_id file_id_from(const struct stat& st);

// Whether `a` and `b` are one object: both there, same device, inode and type, and the same
// birth where both births are known. Every step acts by this comparison alone.
bool same_object(const file_id& a, const file_id& b);

}  // namespace quarnel
