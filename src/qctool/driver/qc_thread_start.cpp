// The QC tool's thread count read from its options before the program starts, and the file the
// log of an early stop may take.
#include "qctool/driver/qc_thread_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/result_commit.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/runtime.h"
#include "base/stop_signals.h"
#include "dense/blas_start_guard.h"
#include "qctool/driver/qc_program.h"

namespace quarnel {

namespace {

constexpr const char option[] = "--num-threads";
constexpr long script_bytes = 1 << 20;    // a script file is a few lines: the first MB is read
constexpr std::size_t path_bytes = 4097;  // the longest path the system opens, and its end

// A value of the option as a count (see qc_start_threads).
long count_of(const char* value, std::size_t length) {
    while (length > 0 && value[0] == ' ') ++value, --length;
    while (length > 0 && value[length - 1] == ' ') --length;
    if ((length >= 3 &&
         (std::strncmp(value, "all", 3) == 0 || std::strncmp(value, "max", 3) == 0)) ||
        (length == 1 && value[0] == '0'))
        return -1;
    char text[32];
    if (length == 0 || length >= sizeof(text)) return 1;
    std::memcpy(text, value, length);
    text[length] = '\0';
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n >= 1 && n <= max_user_threads ? n : 1;
}

// The value of `option` on the first line of a script file that carries it (fields split at
// blanks in the first 250 characters of a line, compared by their first 32 characters), copied
// into `value`, a buffer of `size` bytes: the first 32 characters of the field, or with `whole`
// the field whole (a file name, which a field that the 250 characters end runs on to its end in
// the line). 1 with a value, 0 for the option alone, -1 when no line carries it or the file
// cannot be read, -2 when the value does not fit in the buffer.
int script_option(const char* name, const char* option, char* value, std::size_t size,
                  bool whole = false) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char* text = static_cast<char*>(std::malloc(script_bytes));
    long length = 0;
    while (text && length < script_bytes) {
        const ssize_t got =
            ::read(fd, text + length, static_cast<std::size_t>(script_bytes - length));
        if (got <= 0) break;
        length += got;
    }
    ::close(fd);
    const std::size_t option_length = std::strlen(option);
    int found_option = -1;
    for (long at = 0; text && at < length && found_option == -1;) {
        long end = at;
        while (end < length && text[end] != '\n') ++end;
        const long used = std::min(end, at + 250);
        const char* fields[2] = {nullptr, nullptr};
        std::size_t lengths[2] = {0, 0};
        int found = 0;
        for (long i = at; i < used && found < 2;) {
            while (i < used && text[i] == ' ') ++i;
            if (i >= used) break;
            const long start = i;
            while (i < used && text[i] != ' ') ++i;
            if (whole && found == 1 && i == used)
                while (i < end && text[i] != ' ') ++i;
            fields[found] = text + start;
            lengths[found++] = static_cast<std::size_t>(i - start);
        }
        if (found >= 1 && std::min<std::size_t>(lengths[0], 32) == option_length &&
            std::strncmp(fields[0], option, option_length) == 0) {
            found_option = found == 2 ? 1 : 0;
            if (found == 2) {
                const std::size_t n = whole ? lengths[1] : std::min<std::size_t>(lengths[1], 32);
                if (n < size) {
                    std::memcpy(value, fields[1], n);
                    value[n] = '\0';
                } else {
                    found_option = -2;
                }
            }
        }
        at = end + 1;
    }
    std::free(text);
    return found_option;
}

// The value of `option` at its first occurrence on the command line, as the option reading
// takes it: the next argument unless that begins with "--"; 1 with a value (then *value points
// to it), 0 for the option alone, -1 when absent.
int argument_option(int argc, char** argv, const char* option, const char** value) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) != 0) continue;
        if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
            *value = argv[i + 1];
            return 1;
        }
        return 0;
    }
    return -1;
}

// The script file of the command line, or nullptr.
const char* script_file(int argc, char** argv) {
    const char* name = nullptr;
    return argument_option(argc, argv, "--script", &name) == 1 ? name : nullptr;
}

// The command line the program started with, for the log of a stop at the start.
int start_argc = 0;
char** start_argv = nullptr;

// Copies `text` (`length` bytes, blanks at both ends dropped) into `out`, a buffer of `size`
// bytes; false when nothing is left.
bool copy_stripped(const char* text, std::size_t length, char* out, std::size_t size) {
    while (length > 0 && text[0] == ' ') ++text, --length;
    while (length > 0 && text[length - 1] == ' ') --length;
    if (length == 0 || length >= size) return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

// The log file as the option reading will take it (qc_read_log_options): the options of the
// script file, then those of the command line, the name whole; false when either asks for no log
// (--no-save-log, --dry-run), or the name is longer than the buffer `name` of `size` bytes holds
// (no file can have it).
bool start_log_name(char* name, std::size_t size) {
    std::strcpy(name, "brondix.log");
    if (const char* script = script_file(start_argc, start_argv)) {
        char* field = static_cast<char*>(std::malloc(size));
        if (field == nullptr) return false;
        const int given = script_option(script, "--save-log", field, size, true);
        if (given == 1) copy_stripped(field, std::strlen(field), name, size);
        const bool fits = given != -2;
        const bool no_log = script_option(script, "--no-save-log", field, size) >= 0 ||
                            script_option(script, "--dry-run", field, size) >= 0;
        std::free(field);
        if (!fits || no_log) return false;
    }
    const char* value = nullptr;
    if (argument_option(start_argc, start_argv, "--save-log", &value) == 1) {
        if (std::strlen(value) >= size) return false;
        copy_stripped(value, std::strlen(value), name, size);
    }
    return argument_option(start_argc, start_argv, "--no-save-log", &value) < 0 &&
           argument_option(start_argc, start_argv, "--dry-run", &value) < 0;
}

void write_text(int fd, const char* text) {
    for (std::size_t n = std::strlen(text); n > 0;) {
        const ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Whether the regular file open on `fd` may give way to a log: an empty file, or the log of an
// earlier run (its first line the version line "BRONDIX version ..."). Plain system calls.
bool earlier_log(int fd) {
    static constexpr char version_line[] = "BRONDIX version ";
    constexpr std::size_t head_length = sizeof(version_line) - 1;
    char head[head_length];
    std::size_t got = 0;
    while (got < head_length) {
        const ssize_t n = ::pread(fd, head + got, head_length - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == 0 || (got == head_length && std::memcmp(head, version_line, got) == 0);
}

// Whether the regular file checked in `spot` may give way to a log (earlier_log), opened for
// reading where the walk found it and compared with what it found.
bool earlier_log_in(const result_spot& spot) {
    const int fd =
        ::openat(spot.dir, spot.last, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const file_id opened = file_id_of(fd);
    const bool earlier = fd >= 0 && S_ISREG(opened.type) &&
                         same_object(opened, result_spot_id(spot)) && earlier_log(fd);
    if (fd >= 0) ::close(fd);
    return earlier;
}

// Says on the console that the log `name` is not written by this run, for `reason`, and that a
// file standing at its name is not this run's log.
void say_log_not_written(const char* name, const char* reason) {
    write_text(STDOUT_FILENO, " The log file \"");
    write_text(STDOUT_FILENO, name);
    write_text(STDOUT_FILENO, "\" is not written (");
    write_text(STDOUT_FILENO, reason);
    write_text(STDOUT_FILENO, "): a file of that name is not this run's log\n");
}

// Writes the log of a stop at the start to `fd`: the opening lines of every log, the memory
// message and the stop line, as a run that stops on its options writes them (qc_log_stop).
void write_start_log(int fd, const char* name, const char* message) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char date[64];
    std::snprintf(date, sizeof(date), "%s %d, %04d %02d:%02d:%02d", months[t.tm_mon % 12],
                  t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    char line[1200];
    std::snprintf(line, sizeof(line), "BRONDIX version %s\n\nStart saving logs to a file = \"",
                  brondix_version);
    write_text(fd, line);
    write_text(fd, name);
    std::snprintf(line, sizeof(line), "\" on %s\n\nCommand line option:\n", date);
    write_text(fd, line);
    // The command line, cut at 1024 characters.
    std::size_t used = 0;
    line[0] = '\0';
    for (int i = 0; i < start_argc && used < 1024; ++i) {
        const int n =
            std::snprintf(line + used, 1025 - used, "%s%s", i > 0 ? " " : "", start_argv[i]);
        used = std::min<std::size_t>(used + static_cast<std::size_t>(std::max(n, 0)), 1024);
    }
    write_text(fd, line);
    write_text(fd, "\n\n");
    write_text(fd, message);
    std::snprintf(line, sizeof(line), "\n\nStopped with exit status 1 on %s\n", date);
    write_text(fd, line);
}

// The steps of record_start_stop that the stop signals wait for (they have no handler yet, and
// the log's lock file must not outlive the process): the log's place resolved and held, and a
// file of the run's user written whole and given the name. Nothing here waits on another party:
// a device, a pipe or the run's own standard output (which a terminal may stop, or a reader may
// leave full) is only opened, at once or not at all, into `direct`, for the caller to write once
// the signals no longer wait. Why the log is not written, or nullptr.
const char* place_start_log(const char* name, const char* message, int& direct) {
    result_spot spot;
    char where[path_bytes];
    int err = result_resolve(name, spot, where, sizeof(where));
    if (err != 0 || spot.kind == result_kind::folder ||
        (spot.kind == result_kind::socket && spot.held_fd < 0)) {
        result_spot_close(spot);
        const bool there = ::faccessat(AT_FDCWD, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && err != ENOENT && err != ENOTDIR)
            return err == 0 ? "it is no file" : std::strerror(err);
        return nullptr;
    }
    // A device, a pipe or the run's own standard output is written as it is; a file is a new
    // file of the run's user that takes the name once written, and only where an earlier log or
    // an empty file stands (or nothing).
    const bool in_place = spot.kind == result_kind::direct || spot.held_fd >= 0;
    if (!in_place && result_read_only(spot)) {
        result_spot_close(spot);
        return "it is read-only";
    }
    char full[path_bytes];
    if (hold_result_file(name, full, sizeof(full), err) == hold_status::busy) {
        result_spot_close(spot);
        return "another run is writing it";
    }
    int fd = -1;
    char temp[256] = "";
    if (in_place) {
        // A pipe that nobody reads is not waited for.
        fd = result_open_in_place(spot, name, O_WRONLY | O_NONBLOCK, false, false, err);
        if (fd >= 0 && spot.held_fd < 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (spot.kind == result_kind::regular && !earlier_log_in(spot)) {
        err = EEXIST;
    } else {
        fd = result_open_temp(spot, temp, err);
    }
    if (fd < 0) {
        result_spot_close(spot);
        release_results();
        return err == EEXIST ? "a file that is no log stands at its name" : std::strerror(err);
    }
    const char* reason = nullptr;
    if (in_place) {
        direct = fd;
    } else {
        write_start_log(fd, name, message);
        result_commit c;
        c.spot = &spot;
        c.fd = fd;
        std::memcpy(c.temp, temp, sizeof(c.temp));
        if ((err = result_commit_file(c)) != 0) {
            result_drop_temp(spot, fd, temp);
            if (c.temp_made) result_drop_temp(spot, fd, c.temp);
            reason = err != ESTALE ? std::strerror(err)
                     : c.taken_off ? "another process removed or moved it from its name right "
                                     "after it took the name"
                                   : "another file came to stand at its name";
        }
        ::close(fd);
    }
    result_spot_close(spot);
    release_results();  // the process ends now: its lock file goes
    return reason;
}

// The log of a run that the BLAS start ends (blas_start_on_stop): the opening lines of every
// log, the memory message and the stop line, as a run that stops on its options writes them
// (qc_log_stop). The log's place is resolved once and every step acts on what was checked
// (result_resolve): only an earlier log or no file is replaced, by a new file of the run's user
// written whole before it takes the name (a device, a pipe or the run's own standard output is
// written as it is), never through another user's link, pipe or file in a shared sticky folder,
// never a read-only file, and nothing is written in a log that another run holds (result_lock.h). A
// log that cannot be written is left as it is, and the console says that it is not this run's.
void record_start_stop(const char* message) {
    char name[path_bytes];
    if (!start_log_name(name, sizeof(name))) return;
    int direct = -1;
    const char* reason = nullptr;
    {
        const temp_creation_hold hold;
        reason = place_start_log(name, message, direct);
    }
    if (direct >= 0) {
        write_start_log(direct, name, message);
        ::close(direct);
    }
    if (reason != nullptr) say_log_not_written(name, reason);
}

}  // namespace

long qc_start_threads(int argc, char** argv) {
    // The command line first, then the script file; the option alone, or absent, is one thread.
    const char* value = nullptr;
    char field[40];
    int found = argument_option(argc, argv, option, &value);
    if (found < 0) {
        if (const char* script = script_file(argc, argv)) {
            found = script_option(script, option, field, sizeof(field));
            value = field;
        }
    }
    return found == 1 ? count_of(value, std::strlen(value)) : 1;
}

void qc_blas_start(int argc, char** argv, char** envp) {
    // Without an address-space limit every start fits: the options are not looked at.
    if (address_room_now() < 0) return;
    start_argc = argc;
    start_argv = argv;
    blas_start_on_stop(record_start_stop);
    blas_start_with_threads(qc_start_threads(argc, argv), argv, envp);
}

bool qc_log_file_replaceable(const char* name) {
    // Looked at where the walk of the name finds it, as every later step on the log is taken.
    result_spot spot;
    char where[8];
    const int err = result_resolve(name, spot, where, sizeof(where));
    bool replaceable = false;
    if (err == 0 && spot.kind == result_kind::none) {
        replaceable = true;
    } else if (err == 0 && spot.held_fd >= 0) {
        // The run's own standard output or error, written through it.
        const int mode = ::fcntl(spot.held_fd, F_GETFL);
        replaceable = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
    } else if (err == 0 && spot.kind == result_kind::direct) {
        // A device or a pipe is written as it is, not replaced.
        replaceable = (S_ISCHR(spot.mode) || S_ISFIFO(spot.mode)) &&
                      ::faccessat(spot.dir, spot.last, W_OK,
                                  AT_EACCESS | (spot.proc_link ? 0 : AT_SYMLINK_NOFOLLOW)) == 0;
    } else if (err == 0 && spot.kind == result_kind::regular) {
        replaceable = earlier_log_in(spot);
    }
    result_spot_close(spot);
    return replaceable;
}

}  // namespace quarnel
