// The unit table: connecting files to units (and temporary, atomic and scratch files),
// disconnecting them, and inquiries by unit and by file name.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/console.h"
#include "base/input_open.h"
#include "base/listout.h"
#include "base/result_commit.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/run_inputs.h"
#include "base/standard_streams.h"
#include "base/stop_signals.h"
#include "base/text.h"
#include "base/units.h"
#include "base/units_internal.h"

namespace quarnel {

units_state& unit_state() {
    static units_state s;
    return s;
}

unit_file* find_unit(int unit) {
    auto& t = unit_state().table;
    auto it = t.find(unit);
    return it == t.end() ? nullptr : &it->second;
}

namespace {

// The unit that holds the file `name` (any name of it), or 0 with found = false.
bool unit_of_file(const std::string& name, int& unit) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
    for (auto& [k, u] : unit_state().table) {
        if (u.dev == st.st_dev && u.ino == st.st_ino) {
            unit = k;
            return true;
        }
    }
    return false;
}

std::string default_name(int unit) { return "fort." + std::to_string(unit); }

int report(int* iostat, int unit, std::string_view file, std::string_view what, int err) {
    if (!iostat) unit_io_fail(unit, file, what, err);
    *iostat = err > 0 ? err : iostat_error;
    return *iostat;
}

// Opens the descriptor; `opt.action` becomes what the connection allows (a file that cannot be
// written is connected for reading when no action was asked for, as gfortran does).
// Opens the named pipe `file` for writing with `flags`: at once when a program reads it already,
// else after a line that names it and says that the run waits for its reader, which the open
// does then; -1 with `err` on failure.
int open_pipe_for_writing(const std::string& file, int flags, int& err) {
    int fd = ::open(file.c_str(), flags | O_WRONLY | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO) {
        list_write("The result file \"" + file +
                   "\" is a named pipe that no program reads yet: the run waits for its reader.");
        console_flush();
        fd = ::open(file.c_str(), flags | O_WRONLY);
    } else if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    err = fd < 0 ? errno : 0;
    return fd;
}

int open_fd(const std::string& file, open_options& opt, int& err) {
    // A named pipe that a result replaces is written only: opened for reading too, it would not
    // wait for its reader, and what a run wrote before the reader came would be lost.
    if (opt.status == file_status::replace && opt.action == file_action::readwrite) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) opt.action = file_action::write;
    }
    int flags = 0;
    switch (opt.status) {
        case file_status::old:
            break;
        case file_status::new_file:
            flags |= O_CREAT | O_EXCL;
            break;
        case file_status::replace:
            flags |= O_CREAT | O_TRUNC;
            break;
        case file_status::unknown:
            flags |= O_CREAT;
            break;
        case file_status::scratch:
            break;
    }
    int fd = -1;
    struct stat st {};
    if (opt.action == file_action::read) {
        // A named pipe whose writer has not come is said before the run waits for one.
        fd = open_input_file(file, (flags & ~O_TRUNC) | O_CLOEXEC, err);
        if (fd < 0) return -1;
    } else if (opt.action == file_action::write && ::stat(file.c_str(), &st) == 0 &&
               S_ISFIFO(st.st_mode)) {
        return open_pipe_for_writing(file, flags | O_CLOEXEC, err);
    } else if (opt.action == file_action::write) {
        fd = ::open(file.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
    } else {
        fd = ::open(file.c_str(), flags | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR) &&
            opt.status != file_status::replace && opt.status != file_status::new_file) {
            fd = ::open(file.c_str(), (flags & ~O_CREAT) | O_RDONLY | O_CLOEXEC);
            if (fd >= 0) opt.action = file_action::read;
        }
    }
    err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            err = EISDIR;
            return -1;
        }
    }
    return fd;
}

std::string scratch_dir() {
    for (const char* v : {"TMPPATH", "TEMP", "TMP"}) {
        const char* d = std::getenv(v);
        if (d) {
            std::string s = std::string(strip(std::string_view(d)));
            if (!s.empty()) return s;
        }
    }
    return "/tmp";
}

// Why a result cannot be opened, for the unit's message: what its check says of the place now
// (another user's link, pipe or file in a shared folder; a folder that takes no file), or that
// something else came to stand at its name between the check and the opening.
std::string result_open_failure(const std::string& name, int err) {
    const std::string fault = result_place_fault(name);
    if (err == ESTALE && fault.empty())
        return "cannot open: another file, a link or a pipe came to stand at its name after it "
               "was checked; nothing was written";
    return fault.empty() ? "cannot open" : "cannot open: " + fault;
}

// Opens the result `name`, resolved in `spot`, where it stands for writing with `access`
// (O_WRONLY or O_RDWR): a named pipe at once when a program reads it already, else after a line
// that names it and says that the run waits for its reader; a device as it is; a regular file
// emptied once it is known to be the file checked (`truncate`), a missing one made. -1 with
// `err`.
int open_spot_in_place(const std::string& name, const result_spot& spot, int access, bool truncate,
                       int& err) {
    if (S_ISFIFO(spot.mode) && spot.kind == result_kind::direct && spot.held_fd < 0) {
        int fd = result_open_in_place(spot, name.c_str(), O_WRONLY | O_NONBLOCK, false, false, err);
        // A reader is never waited for while the stop signals wait: the open fails instead.
        if (fd < 0 && err == ENXIO && !stop_signals_held_here()) {
            list_write(
                "The result file \"" + name +
                "\" is a named pipe that no program reads yet: the run waits for its reader.");
            console_flush();
            fd = result_open_in_place(spot, name.c_str(), O_WRONLY, false, false, err);
        } else if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
        return fd;
    }
    return result_open_in_place(spot, name.c_str(), access, truncate, truncate, err);
}

// A new file for the result resolved in `spot` (result_open_temp), listed for removal by a stop
// signal while it has a name (a named temporary: the name with the folder's descriptor and its
// own, so that the handler removes only this file). A file that the list cannot take is still
// made (the run is not at risk, only the cleaning after a stop), with a warning that a stop
// would leave it behind, said once the stop signals no longer wait.
int open_temp_in(const result_spot& spot, std::string& temp, int& err) {
    char name[256];
    bool listed = true;
    int fd = -1;
    {
        const temp_creation_hold hold;  // a signal never finds it made and not yet listed
        fd = result_open_temp(spot, name, err);
        if (fd < 0) return -1;
        temp = name;
        if (!temp.empty()) listed = list_temp_file(name, spot.dir, fd);
    }
    char shown[result_name_bytes];
    if (!listed) {
        console_line(
            " Warning: temporary file \"" +
            (result_spot_name(spot, name, shown, sizeof(shown)) ? std::string(shown) : temp) +
            "\" is not listed for removal by a stop signal (the list of " +
            std::to_string(temp_list_capacity) +
            " temporary files is full): a stop before it is renamed or removed leaves "
            "it behind");
    }
    return fd;
}

// What a commit met, for the caller to say once the stop signals no longer wait: its words
// (result_commit_words), and whether they name the temporary's name (what came there).
struct commit_said {
    std::string words;
    bool temp_named = false;
};

// Gives the complete file `fd` the result `name` (result_commit_file), once its name still leads
// to the place checked (result_walk_again: no folder or link on its way replaced); 0 or an errno.
// The stop signals wait meanwhile, so that a named temporary is never left between its rename
// and the list; nothing that can wait on another party runs then: the words for what the commit
// met (where each object stands) go to `said`, for the caller to write once the signals no
// longer wait: after a failure, for its message, which names the result first; where the file is
// in place, for a warning (empty when nothing deserves one). A temporary name that the commit gave
// the file and did not use goes with it; `temp` keeps the one the caller gave, for drop_temp.
// With `stop_line`, the file in place is the stop line's file before the signals go on.
int commit_temp(const std::string& name, const result_spot& spot, int fd, const std::string& temp,
                commit_said& said, bool stop_line = false) {
    const temp_creation_hold hold;
    result_commit c;
    c.spot = &spot;
    c.fd = fd;
    std::memcpy(c.temp, temp.c_str(), std::min(temp.size() + 1, sizeof(c.temp)));
    int err = result_walk_again(name.c_str(), spot);
    if (err == 0) err = result_commit_file(c);
    if (err == 0 && !temp.empty()) unlist_temp_file(temp.c_str(), spot.dir);
    if (err == 0 && stop_line) set_stop_line_file(fd);
    if (err != 0 && c.temp_made) result_drop_temp(spot, fd, c.temp);
    said.words = result_commit_words(c);
    said.temp_named = false;
    for (int i = 0; i < c.met_count && !temp.empty(); ++i)
        said.temp_named = said.temp_named || temp == c.met[i].came_to || temp == c.met[i].at;
    return err;
}

// The warning on a result in place whose commit met something (commit_temp's `said`).
void say_commit_in_place(const std::string& name, const commit_said& said) {
    if (!said.words.empty())
        list_write("Warning: the result file \"" + name + "\" is in place; " + said.words);
}

// Removes a temporary that will not take its name (a named one only while it is that file). One
// that stays is said, but where `said`, what the commit that failed met, named its name already
// (what came there).
void drop_temp(const result_spot& spot, int fd, const std::string& temp,
               const commit_said& said = {}) {
    if (temp.empty()) return;
    int err = 0;
    {
        const temp_creation_hold hold;
        err = result_drop_temp(spot, fd, temp.c_str());
        unlist_temp_file(temp.c_str(), spot.dir);
    }
    if (err == 0 || err == ENOENT) return;
    if (said.temp_named) return;
    char full[result_name_bytes];
    const std::string shown =
        result_spot_name(spot, temp.c_str(), full, sizeof(full)) ? std::string(full) : temp;
    list_write("Warning: the temporary file \"" + shown + "\" stays: " +
               (err == ESTALE ? std::string("something other than this run's file came to stand "
                                            "at its name, and is kept as it is")
                              : std::string(std::strerror(err))));
}

// The files handed out by create_temp_beside, by the name handed out: a temporary (its folder,
// its descriptor, kept open until it takes its name or goes, and its own name when it has one),
// or a device or a pipe written as it is (never renamed or removed; a pipe is kept open for
// writing until the file is done, so that its reader sees its end only then).
struct handed_temp {
    std::string name;  // the result's
    result_spot spot;
    int fd = -1;
    std::string temp;
    bool direct = false;
    int held = -1;  // the run's standard output or error (a duplicate): `fd` is a scratch file,
                    // copied through it when done
};

// Copies the file open on `from`, from its start, through `to` at its offset, after the
// console's text so far; 0 or an errno.
int copy_through(int from, int to) {
    console_flush();
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        at += got;
        if (const int err = write_whole(to, buffer.data(), static_cast<std::size_t>(got)))
            return err;
    }
}

std::map<std::string, handed_temp>& handed_temps() {
    static std::map<std::string, handed_temp> files;
    return files;
}

}  // namespace

void unit_io_fail(int unit, std::string_view file, std::string_view what, int err) {
    list_write("I/O error on unit", unit, "file \"" + std::string(file) + "\":",
               std::string(what) + (err ? std::string(": ") + std::strerror(err) : ""));
    stop(1);
}

unit_file& unit_entry(int unit, file_form form) {
    if (unit_file* u = find_unit(unit)) return *u;
    open_options opt;
    opt.form = form;
    open_unit(unit, default_name(unit), opt);
    return *find_unit(unit);
}

void open_unit(int unit, std::string_view file, const open_options& opt, int* iostat) {
    if (iostat) *iostat = 0;
    if (opt.status == file_status::scratch) {
        open_scratch(unit, opt, iostat);
        return;
    }
    std::string name(trim(file));
    if (name.empty()) name = default_name(unit);
    if (unit == console_unit || unit == input_unit) {
        report(iostat, unit, name, "unit is standard input or output", 0);
        return;
    }
    const bool output = opt.atomic || opt.append || opt.action == file_action::write ||
                        opt.status == file_status::replace || opt.status == file_status::new_file;
    if (output) check_output_not_input(name);
    int holder = 0;
    bool held = unit_of_file(name, holder);
    // Two outputs may go to what is written as it stands (a log and a status file both at
    // /dev/null): neither takes the other's place, by the rule of the start check.
    if (held && holder != unit && output && result_written_as_it_stands(name)) held = false;
    if (unit_file* u = find_unit(unit)) {
        if (held && holder == unit) {
            // Connected to this file already: nothing to do, but its form, access and action
            // cannot change (gfortran refuses that too).
            if (opt.form != u->opt.form || opt.access != u->opt.access || opt.action != u->asked) {
                report(iostat, unit, name, "cannot change the form, access or action of a unit", 0);
            }
            return;
        }
        report(iostat, unit, name, "unit is already connected to file \"" + u->name + "\"", 0);
        return;
    }
    if (held) {
        report(iostat, unit, name, "file is already connected to unit " + std::to_string(holder),
               0);
        return;
    }
    int err = 0;
    open_options eff = opt;
    std::string temp;
    std::string came;  // what came to a name the run made while the file took its name
    int fd = -1;
    result_spot spot;
    const bool in_place = !opt.atomic && opt.action != file_action::read &&
                          (opt.status == file_status::replace || opt.append);
    if (opt.atomic || in_place) {
        // The result's folder resolved once; every later step acts on its descriptor.
        char where[result_name_bytes];
        err = result_resolve(name.c_str(), spot, where, sizeof(where));
        if (err != 0) {
            result_spot_close(spot);
            report(iostat, unit, name, result_open_failure(name, err), 0);
            return;
        }
    }
    const int access = opt.action == file_action::write ? O_WRONLY : O_RDWR;
    // The run's own standard output or error, written through its descriptor.
    const bool through = spot.held_fd >= 0;
    if (opt.atomic &&
        (spot.kind == result_kind::direct || spot.kind == result_kind::socket || through)) {
        // A device or a pipe is written as it is.
        eff.atomic = false;
        eff.status = file_status::old;
        eff.action = file_action::write;
        fd = open_spot_in_place(name, spot, O_WRONLY, false, err);
    } else if (opt.atomic) {
        eff.status = file_status::replace;
        eff.action = file_action::readwrite;
        fd = open_temp_in(spot, temp, err);
    } else if (in_place && spot.kind == result_kind::folder) {
        err = EISDIR;
    } else if (in_place && !opt.append && !through &&
               (spot.kind == result_kind::regular || spot.kind == result_kind::none)) {
        // A file rewritten from the start (the QC log) is a new file of the run's user that
        // takes the name at once, never the earlier file opened in place (another user's keeps
        // its owner and mode so). A read-only file is not replaced, as it would not be opened.
        if (result_read_only(spot)) err = EACCES;
        fd = err != 0 ? -1 : open_temp_in(spot, temp, err);
        commit_said said;
        if (fd >= 0 && (err = commit_temp(name, spot, fd, temp, said, opt.stop_line)) != 0) {
            came = said.words;
            drop_temp(spot, fd, temp, said);
            ::close(fd);
            fd = -1;
        } else if (fd >= 0) {
            say_commit_in_place(name, said);
        }
        temp.clear();
    } else if (in_place) {
        // A pipe written from the start is written only: opened for reading too, it would not
        // wait for its reader.
        if (S_ISFIFO(spot.mode) || through) eff.action = file_action::write;
        const bool fifo = S_ISFIFO(spot.mode);
        fd = open_spot_in_place(name, spot, fifo ? O_WRONLY : access,
                                opt.status == file_status::replace, err);
    } else {
        fd = open_fd(name, eff, err);
    }
    if (fd < 0) {
        result_spot_close(spot);
        report(iostat, unit, name,
               err != ESTALE  ? "cannot open"
               : came.empty() ? result_open_failure(name, err)
                              : "cannot open: " + came,
               err == ESTALE ? 0 : err);
        return;
    }
    unit_file u;
    u.fd = fd;
    u.name = name;
    u.atomic = eff.atomic;
    u.temp = temp;
    if (eff.atomic) {
        u.spot = spot;  // the unit owns the folder's descriptor now
    } else {
        result_spot_close(spot);
    }
    u.opt = eff;
    u.asked = opt.action;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        u.dev = st.st_dev;
        u.ino = st.st_ino;
        u.direct = !S_ISREG(st.st_mode) || through;
        u.held = through;
        if (opt.append) u.pos = st.st_size;
    }
    unit_state().table.emplace(unit, std::move(u));
    // A pipe, a device or the run's own output takes the stop line once open.
    if (opt.stop_line && !opt.atomic) set_stop_line_file(fd);
}

std::string create_temp_beside(std::string_view file, int& err) {
    const std::string name(trim(file));
    check_output_not_input(name);
    err = 0;
    handed_temp h;
    h.name = name;
    char folder[result_name_bytes];  // the folder's text as the walk went
    err = result_resolve(name.c_str(), h.spot, folder, sizeof(folder));
    if (err != 0) {
        result_spot_close(h.spot);
        return {};
    }
    std::string handed;
    if (h.spot.held_fd >= 0) {
        // The run's own standard output or error: a writer that opened its file by a name would
        // start it anew, so it fills a scratch file that goes through the descriptor when done.
        h.direct = true;
        h.held = open_spot_in_place(name, h.spot, O_WRONLY, false, err);
        h.fd =
            h.held < 0 ? -1 : ::open(scratch_dir().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        handed = "/proc/self/fd/" + std::to_string(h.fd);
        if (h.fd < 0 || ::access(handed.c_str(), F_OK) != 0) {
            if (h.held >= 0 && err == 0) err = h.fd < 0 ? errno : ENOENT;
            if (h.fd >= 0) ::close(h.fd);
            if (h.held >= 0) ::close(h.held);
            result_spot_close(h.spot);
            return {};
        }
    } else if (h.spot.kind == result_kind::direct || h.spot.kind == result_kind::socket) {
        h.direct = true;
        // A device too is opened where the walk found it: the writer reopens that file.
        if (h.spot.kind == result_kind::direct) {
            h.fd = open_spot_in_place(name, h.spot, O_WRONLY, false, err);
            if (h.fd < 0) {
                result_spot_close(h.spot);
                return {};
            }
        }
        // Written by its name, through the folder checked where the system has /proc.
        handed = h.fd >= 0 ? "/proc/self/fd/" + std::to_string(h.fd) : name;
        if (h.fd >= 0 && ::access(handed.c_str(), F_OK) != 0) handed = name;
    } else {
        h.fd = open_temp_in(h.spot, h.temp, err);
        if (h.fd < 0) {
            result_spot_close(h.spot);
            return {};
        }
        // The writer opens the file by this name: the file itself through /proc, else (no /proc)
        // the named temporary in the folder that the walk reached, by the walk's own text.
        handed = "/proc/self/fd/" + std::to_string(h.fd);
        if (::access(handed.c_str(), F_OK) != 0) {
            if (h.temp.empty() || folder[0] == '\0') {
                drop_temp(h.spot, h.fd, h.temp);
                ::close(h.fd);
                result_spot_close(h.spot);
                err = h.temp.empty() ? ENOENT : ENAMETOOLONG;
                return {};
            }
            handed = std::string(std::strcmp(folder, "./") == 0 ? "" : folder) + h.temp;
        }
    }
    handed_temps()[handed] = h;
    return handed;
}

int rename_temp_into_place(const std::string& temp) {
    const auto it = handed_temps().find(temp);
    if (it == handed_temps().end()) return ENOENT;
    handed_temp& h = it->second;
    int err = 0;
    commit_said said;
    if (!h.direct) err = commit_temp(h.name, h.spot, h.fd, h.temp, said);
    if (err == 0) say_commit_in_place(h.name, said);
    if (h.held >= 0) err = copy_through(h.fd, h.held);
    if (err != 0) return err;  // it stays for remove_temp
    if (h.held >= 0) ::close(h.held);
    if (h.fd >= 0) ::close(h.fd);
    result_spot_close(h.spot);
    handed_temps().erase(it);
    return 0;
}

const char* const close_failed_in_place =
    "close failed after the file was complete, on the disk and in place, where it stands whole";

int remove_temp(const std::string& temp) {
    const auto it = handed_temps().find(temp);
    if (it == handed_temps().end()) return 0;
    handed_temp& h = it->second;
    if (!h.direct) drop_temp(h.spot, h.fd, h.temp);  // a device or a pipe is never removed
    if (h.held >= 0) ::close(h.held);
    const int err = h.fd >= 0 && ::close(h.fd) != 0 && errno != EINTR ? errno : 0;
    result_spot_close(h.spot);
    handed_temps().erase(it);
    return err;
}

int open_new_unit(std::string_view file, const open_options& opt, int* iostat) {
    int unit = unit_state().next_new_unit;
    while (find_unit(unit)) --unit;
    int st = 0;
    open_unit(unit, file, opt, iostat ? &st : nullptr);
    if (iostat) *iostat = st;
    if (st != 0) return 0;
    unit_state().next_new_unit = unit - 1;
    return unit;
}

void open_scratch(int unit, const open_options& opt, int* iostat) {
    if (iostat) *iostat = 0;
    if (find_unit(unit) || unit == console_unit || unit == input_unit) {
        report(iostat, unit, "scratch", "unit is already connected", 0);
        return;
    }
    std::string templ = scratch_dir() + "/quarnel_scratch_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // Made and unlinked (below) under one hold, so a stop signal never leaves it behind.
    temp_creation_hold hold;
    int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        report(iostat, unit, templ, "cannot create scratch file", errno);
        return;
    }
    unit_file u;
    u.fd = fd;
    u.name = buf.data();
    u.opt = opt;
    u.opt.status = file_status::scratch;
    u.opt.action = file_action::readwrite;
    u.scratch = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        u.dev = st.st_dev;
        u.ino = st.st_ino;
    }
    ::unlink(buf.data());  // the file lives until its descriptor is closed
    unit_state().table.emplace(unit, std::move(u));
}

namespace {

// Disconnects the unit whatever happens and returns the first failure (0 for none) with what
// failed. An atomic file is renamed into place only when `commit` and nothing failed; where
// something else came to stand at its name (ESTALE), `what` names it.
int disconnect(int unit, close_mode mode, bool commit, std::string& what) {
    unit_file* u = find_unit(unit);
    if (!u) return 0;
    int err = write_out(*u);
    what = "write failed";
    const std::string name = u->name;
    const bool scratch = u->scratch;
    const bool direct = u->direct;
    const bool atomic = u->atomic;
    const bool keep = err == 0 && commit && mode == close_mode::keep;
    if (atomic && keep && ::fsync(u->fd) != 0) err = errno;
    if (u->fd == stop_line_file()) set_stop_line_file(-1);
    if (atomic) {
        // Named while its descriptor is open: an unnamed file has no other way in.
        if (err == 0 && keep) {
            commit_said said;
            if (const int e = commit_temp(name, u->spot, u->fd, u->temp, said); e != 0) {
                err = e;
                what = "cannot rename the finished file into place";
                if (e == ESTALE) {
                    const std::string fault =
                        said.words.empty() ? result_place_fault(name) : said.words;
                    what += ": " + (fault.empty() ? std::string("another file, a link or a pipe "
                                                                "came to stand at its name after "
                                                                "it was checked, and stays")
                                                  : fault);
                } else if (!said.words.empty()) {
                    what += " (" + said.words + ")";
                }
                drop_temp(u->spot, u->fd, u->temp, said);
            } else {
                say_commit_in_place(name, said);
            }
        } else {
            drop_temp(u->spot, u->fd, u->temp);
        }
    }
    if (::close(u->fd) != 0 && err == 0 && errno != EINTR) {
        err = errno;
        // A file synced and renamed into place stands whole: the words say so.
        what = atomic && keep ? close_failed_in_place : "close failed";
    }
    result_spot_close(u->spot);
    unit_state().table.erase(unit);
    if (!atomic && mode == close_mode::remove && !scratch && !direct) {
        // As a result is removed: the regular file the name's links lead to, the links kept.
        int e = 0;
        std::string left;
        const bool removed = result_remove(name.c_str(), e, &left);
        if (!removed && e != 0 && err == 0) {
            err = e;
            what =
                e == ESTALE ? "cannot delete: " + result_removal_words(e, left) : "cannot delete";
        } else if (removed && !left.empty()) {
            // Deleted; what came to its names meanwhile stays, where the words say.
            list_write("Warning: the result file \"" + name + "\" is deleted; " + left);
        }
    }
    return err;
}

}  // namespace

void close_unit(int unit, close_mode mode, int* iostat) {
    if (iostat) *iostat = 0;
    if (unit == console_unit) {
        console_flush();
        return;
    }
    const std::string name = unit_name(unit);
    std::string what;
    if (const int err = disconnect(unit, mode, true, what))
        report(iostat, unit, name, what, err == ESTALE ? 0 : err);
}

void close_all_units(int* iostat) {
    if (iostat) *iostat = 0;
    std::vector<int> keys;
    for (auto& [k, u] : unit_state().table) keys.push_back(k);
    int first_err = 0, first_unit = 0;
    std::string first_name;
    std::string first_what;
    for (int k : keys) {
        const std::string name = unit_name(k);
        std::string what;
        const int err = disconnect(k, close_mode::keep, false, what);
        if (err != 0 && first_err == 0) {
            first_err = err;
            first_unit = k;
            first_name = name;
            first_what = what;
        }
    }
    console_flush();
    if (first_err != 0)
        report(iostat, first_unit, first_name, first_what, first_err == ESTALE ? 0 : first_err);
}

void reset_units() {
    close_all_units();
    unit_state() = units_state{};
    set_run_inputs({});
    result_forget_free_names();
}

bool unit_connected(int unit) {
    return unit == console_unit || unit == input_unit || find_unit(unit) != nullptr;
}

std::string unit_name(int unit) {
    if (unit_file* u = find_unit(unit)) return u->name;
    return {};
}

file_inquiry inquire_file(std::string_view name) {
    file_inquiry q;
    const std::string n(trim(name));
    struct stat st {};
    q.exists = !n.empty() && ::stat(n.c_str(), &st) == 0;
    if (!q.exists) return q;
    int unit = 0;
    if (unit_of_file(n, unit)) {
        q.connected = true;
        q.unit = unit;
    }
    return q;
}

unit_inquiry inquire_unit(int unit) {
    unit_inquiry q;
    if (unit == console_unit || unit == input_unit) {
        q.connected = true;
        q.action = unit == console_unit ? file_action::write : file_action::read;
        return q;
    }
    if (unit_file* u = find_unit(unit)) {
        q.connected = true;
        q.name = u->name;
        q.form = u->opt.form;
        q.access = u->opt.access;
        q.action = u->opt.action;
        q.scratch = u->scratch;
    }
    return q;
}

bool unit_mode(int unit, open_options& mode) {
    mode = {};
    if (unit == console_unit || unit == input_unit) {
        mode.action = unit == console_unit ? file_action::write : file_action::read;
        return true;
    }
    unit_file* u = find_unit(unit);
    if (!u) return false;
    mode = u->opt;
    return true;
}

void rewind_unit(int unit) {
    unit_file* u = find_unit(unit);
    if (!u) return;
    flush_writes(*u, unit);
    u->pos = 0;
    u->lines = 0;
}

void flush_unit(int unit) {
    if (unit == console_unit) {
        console_flush();
        return;
    }
    if (unit_file* u = find_unit(unit)) flush_writes(*u, unit);
}

void sync_unit(int unit) {
    unit_file* u = find_unit(unit);
    if (!u) return;
    flush_writes(*u, unit);
    if (u->direct) return;  // a device or a pipe holds nothing to put on a disk
    if (::fsync(u->fd) != 0) unit_io_fail(unit, u->name, "write failed", errno);
}

void stop_line_to_unit(int unit) {
    if (unit_file* u = find_unit(unit)) set_stop_line_file(u->fd);
}

bool unit_waiting_result(int unit, waiting_result& w) {
    unit_file* u = find_unit(unit);
    if (!u) return false;
    w.spot = u->atomic ? &u->spot : nullptr;
    w.fd = u->fd;
    w.temp = &u->temp;
    return true;
}

bool temp_waiting_result(const std::string& handed, waiting_result& w) {
    const auto it = handed_temps().find(handed);
    if (it == handed_temps().end()) return false;
    handed_temp& h = it->second;
    w.spot = h.direct ? nullptr : &h.spot;
    w.fd = h.fd;
    w.temp = &h.temp;
    return true;
}

bool unit_results_pending() {
    if (!handed_temps().empty()) return true;
    for (const auto& [unit, u] : unit_state().table) {
        if (!u.scratch && u.opt.action != file_action::read) return true;
    }
    return false;
}

}  // namespace quarnel
