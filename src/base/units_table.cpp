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
#include "base/listout.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/run_inputs.h"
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
        fd = ::open(file.c_str(), (flags & ~O_TRUNC) | O_RDONLY | O_CLOEXEC, 0666);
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

// Random bits for the names of temporary files; the clock, the process and a count when the
// system has no random bytes to give at once.
uint64_t name_bits() {
    static std::atomic<uint64_t> count{0};
    uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        v = (static_cast<uint64_t>(t.tv_nsec) << 20) ^ static_cast<uint64_t>(t.tv_sec) ^
            (static_cast<uint64_t>(::getpid()) << 40);
    }
    return v ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
}

// Makes the file `path` (its last six characters replaced by letters and digits that no file
// there holds yet) with the mode 0666, from which the kernel takes the umask away (and which a
// folder's default ACL shapes) as for any new file. The umask itself is never read: it cannot be
// read without being set, and a file that another thread made meanwhile would get the mask of
// that moment.
int open_new_exclusive(std::vector<char>& path, int& err) {
    static constexpr char symbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr uint64_t base = sizeof(symbols) - 1;
    char* tail = path.data() + path.size() - 7;  // before the terminating zero
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint64_t bits = name_bits();
        for (int i = 0; i < 6; ++i, bits /= base) tail[i] = symbols[bits % base];
        const int fd = ::open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            err = fd < 0 ? errno : 0;
            return fd;
        }
    }
    err = EEXIST;
    return -1;
}

// A new file beside `name` ("<name>.quarnel-XXXXXX", a name that marks it as a temporary file
// of that result: result_lock.h) with the mode a plain new file gets, listed for removal by a
// stop signal until it is renamed or removed (forget_temp). A file that the list cannot take is
// still made (the run is not at risk, only the cleaning after a stop), with a warning that a
// stop would leave it behind.
int open_temp_beside(const std::string& name, std::string& temp, int& err) {
    std::vector<char> buf(name.begin(), name.end());
    for (char c : std::string_view(result_temp_mark)) buf.push_back(c);
    for (std::size_t i = 0; i < result_temp_letters; ++i) buf.push_back('X');
    buf.push_back('\0');
    const temp_creation_hold hold;  // a signal never finds it made and not yet listed
    const int fd = open_new_exclusive(buf, err);
    if (fd < 0) return -1;
    temp = buf.data();
    // A name that the system could make fits an entry (a path is shorter than PATH_MAX), so a
    // refusal means the list is full.
    static_assert(PATH_MAX <= temp_path_capacity);
    if (!list_temp_file(buf.data())) {
        console_line(" Warning: temporary file \"" + temp +
                     "\" is not listed for removal by a stop signal (the list of " +
                     std::to_string(temp_list_capacity) +
                     " temporary files is full): a stop before it is renamed or removed leaves "
                     "it behind");
    }
    return fd;
}

// After the temporary file took its name or was removed.
void forget_temp(const std::string& temp) { unlist_temp_file(temp.c_str()); }

// The devices and pipes that create_temp_beside handed out in place of a temporary file: they
// are written as they are, and never renamed or removed. A pipe is kept open for writing (the
// descriptor, else -1) until the file is done, so that its reader sees its end only then.
std::map<std::string, int>& direct_results() {
    static std::map<std::string, int> names;
    return names;
}

// Forgets the device or pipe `name` handed out by create_temp_beside; false when it is none.
bool forget_direct_result(const std::string& name) {
    const auto it = direct_results().find(name);
    if (it == direct_results().end()) return false;
    if (it->second >= 0) ::close(it->second);
    direct_results().erase(it);
    return true;
}

constexpr std::size_t temp_suffix_length = sizeof(result_temp_mark) - 1 + result_temp_letters;

// The file that a temporary file made by open_temp_beside takes the place of.
std::string place_of_temp(const std::string& temp) {
    return temp.substr(0, temp.size() - temp_suffix_length);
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
    if (opt.atomic || opt.append || opt.action == file_action::write ||
        opt.status == file_status::replace || opt.status == file_status::new_file) {
        check_output_not_input(name);
    }
    int holder = 0;
    const bool held = unit_of_file(name, holder);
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
    int fd = -1;
    if (opt.atomic) {
        // The file that the name's links lead to is written; a device or a pipe as it is.
        char target[result_name_bytes];
        result_kind kind = result_kind::none;
        if (!result_target(name.c_str(), target, sizeof(target), kind)) {
            report(iostat, unit, name, "cannot open", errno);
            return;
        }
        if (kind == result_kind::direct || kind == result_kind::socket) {
            eff.atomic = false;
            eff.status = file_status::old;
            eff.action = file_action::write;
            fd = open_fd(target, eff, err);
        } else {
            eff.status = file_status::replace;
            eff.action = file_action::readwrite;
            fd = open_temp_beside(target, temp, err);
        }
    } else {
        fd = open_fd(name, eff, err);
    }
    if (fd < 0) {
        report(iostat, unit, name, "cannot open", err);
        return;
    }
    unit_file u;
    u.fd = fd;
    u.name = name;
    u.temp = temp;
    u.opt = eff;
    u.asked = opt.action;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        u.dev = st.st_dev;
        u.ino = st.st_ino;
        u.direct = !S_ISREG(st.st_mode);
        if (opt.append) u.pos = st.st_size;
    }
    unit_state().table.emplace(unit, std::move(u));
}

std::string create_temp_beside(std::string_view file, int& err) {
    check_output_not_input(file);
    err = 0;
    char target[result_name_bytes];
    result_kind kind = result_kind::none;
    if (!result_target(std::string(trim(file)).c_str(), target, sizeof(target), kind)) {
        err = errno;
        return {};
    }
    if (kind == result_kind::direct || kind == result_kind::socket) {
        struct stat st {};
        int fd = -1;
        if (::stat(target, &st) == 0 && S_ISFIFO(st.st_mode)) {
            fd = open_pipe_for_writing(target, O_CLOEXEC, err);
            if (fd < 0) return {};
        }
        direct_results()[target] = fd;
        return target;
    }
    std::string temp;
    const int fd = open_temp_beside(target, temp, err);
    if (fd < 0) return {};
    ::close(fd);
    return temp;
}

int rename_temp_into_place(const std::string& temp) {
    if (forget_direct_result(temp)) return 0;  // written where it is
    const std::string name = place_of_temp(temp);
    // A file written over an earlier one keeps its mode, as a rewrite in place would: a user
    // who closed or opened a result file to others finds it so after the next run.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::chmod(temp.c_str(), st.st_mode & 0777);
    }
    const int err = ::rename(temp.c_str(), name.c_str()) == 0 ? 0 : errno;
    if (err == 0) forget_temp(temp);
    return err;
}

void remove_temp(const std::string& temp) {
    if (forget_direct_result(temp)) return;  // a device or a pipe is never removed
    ::unlink(temp.c_str());
    forget_temp(temp);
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
// failed. An atomic file is renamed into place only when `commit` and nothing failed.
int disconnect(int unit, close_mode mode, bool commit, const char*& what) {
    unit_file* u = find_unit(unit);
    if (!u) return 0;
    int err = write_out(*u);
    what = "write failed";
    const std::string name = u->name;
    const std::string temp = u->temp;
    const bool scratch = u->scratch;
    const bool direct = u->direct;
    const bool atomic = !temp.empty();
    if (atomic && err == 0 && commit && mode == close_mode::keep && ::fsync(u->fd) != 0) {
        err = errno;
    }
    if (u->fd == stop_line_file()) set_stop_line_file(-1);
    if (::close(u->fd) != 0 && err == 0 && errno != EINTR) {
        err = errno;
        what = "close failed";
    }
    unit_state().table.erase(unit);
    if (atomic) {
        if (err == 0 && commit && mode == close_mode::keep) {
            if (const int e = rename_temp_into_place(temp); e != 0) {
                err = e;
                what = "cannot rename the finished file into place";
                remove_temp(temp);
            }
        } else {
            remove_temp(temp);
        }
    } else if (mode == close_mode::remove && !scratch && !direct) {
        // As a result is removed: the regular file the name's links lead to, the links kept.
        int e = 0;
        if (!result_remove(name.c_str(), e) && e != 0 && err == 0) {
            err = e;
            what = "cannot delete";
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
    const char* what = "";
    if (const int err = disconnect(unit, mode, true, what)) report(iostat, unit, name, what, err);
}

void close_all_units(int* iostat) {
    if (iostat) *iostat = 0;
    std::vector<int> keys;
    for (auto& [k, u] : unit_state().table) keys.push_back(k);
    int first_err = 0, first_unit = 0;
    std::string first_name;
    const char* first_what = "";
    for (int k : keys) {
        const std::string name = unit_name(k);
        const char* what = "";
        const int err = disconnect(k, close_mode::keep, false, what);
        if (err != 0 && first_err == 0) {
            first_err = err;
            first_unit = k;
            first_name = name;
            first_what = what;
        }
    }
    console_flush();
    if (first_err != 0) report(iostat, first_unit, first_name, first_what, first_err);
}

void reset_units() {
    close_all_units();
    unit_state() = units_state{};
    set_run_inputs({});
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

}  // namespace quarnel
