// What the files of a result's place share: fixed-buffer text helpers (the QC tool's start-up
// hook and the stop handler use these steps, so no allocation), the names a run makes beside a
// result, and the words for what stands at a name.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstring>

#include "base/file_identity.h"
#include "base/result_place.h"

namespace quarnel::result_detail {

// Copies `n` bytes of `text` and a terminating zero to `out + at`; false when `size` is short.
inline bool put(char* out, std::size_t size, std::size_t at, const char* text, std::size_t n) {
    if (at + n >= size) return false;
    std::memcpy(out + at, text, n);
    out[at + n] = '\0';
    return true;
}

// Appends `n` bytes of `text` to the zero-ended `out` of `size` bytes; false when short.
inline bool append(char* out, std::size_t size, const char* text, std::size_t n) {
    return put(out, size, std::strlen(out), text, n);
}

// The decimal digits of a small non-negative number.
void decimal(int v, char* out);

// The marks of the names a run makes beside a result `last`: "<last>.quarnel-tmp-" and six
// letters or digits for a file being written (and the earlier file that a commit exchanged
// with it), "<last>.quarnel-aside-" and six for a file moved off the result's own name on its
// way out (the earlier result on a file system without exchange, a removed result); the mark
// alone with its letters where `last` leaves no room in a name of 255 bytes.
constexpr char temp_mark[] = ".quarnel-tmp-";
constexpr char aside_mark[] = ".quarnel-aside-";
constexpr std::size_t mark_letters = 6;

// Tries names made of `last`, `mark` and fresh letters in `name` (256 bytes) with `make` (0 or
// an errno) until one is not taken (EEXIST); its result, EEXIST after 1000 taken.
int with_fresh_name(const char* last, const char* mark, char* name, int (*make)(const char*, void*),
                    void* context);

template <class Make>
int with_fresh_name(const char* last, const char* mark, char* name, Make make) {
    return with_fresh_name(
        last, mark, name, [](const char* n, void* c) { return (*static_cast<Make*>(c))(n); },
        &make);
}

// Whether `entry` is a name made of `last` and `mark` (with_fresh_name).
bool fresh_name_of(const char* entry, const char* last, const char* mark);

// The check before a run's first step: between the two, every name its walks meet is kept for
// the later walks (result_write_fault); end_check says whether a name could not be kept.
void begin_check();
bool end_check();

// The steps by name of result_commit.h: the seam after each step, whether a rename's flag is one
// the file system lacks, and a rename within one folder (0 or an errno).
void step_done(const char* step, const char* from, const char* to);
bool no_such_rename(int err);
int rename_in(int dir, const char* from, const char* to, unsigned flags);

// What an object of mode `mode` is, for messages: "file", "symbolic link", "named pipe", ...
const char* thing_words(mode_t mode);

// Whether the folder mode `mode` is that of a folder that others may write and that keeps files
// to their owners (the sticky bit).
inline bool shared_mode(mode_t mode) {
    return (mode & S_ISVTX) != 0 && (mode & (S_IWOTH | S_IWGRP)) != 0;
}

}  // namespace quarnel::result_detail
