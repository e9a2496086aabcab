// Unit table: buffered positional I/O on file descriptors, one entry per connected unit.
#include "base/units.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/console.h"
#include "base/listout.h"
#include "base/run_inputs.h"
#include "base/stop_signals.h"
#include "base/text.h"

namespace quarnel {

namespace {

constexpr std::size_t read_chunk = 1 << 20;
constexpr std::size_t least_read_buffer = 1 << 12;
constexpr std::size_t write_chunk = 1 << 20;

struct unit_file {
    int fd = -1;
    std::string name;  // as given when opened, trailing blanks dropped
    dev_t dev = 0;     // identity of the file, for inquiries by name: two names of one file
    ino_t ino = 0;     // (links, "./x" and "x") are the same file
    open_options opt;  // action is what the connection allows
    file_action asked = file_action::readwrite;  // the action the opening asked for
    bool scratch = false;
    std::string temp;        // atomic: the file written, renamed onto `name` by close_unit (keep)
    int64_t pos = 0;         // logical byte position
    int64_t lines = 0;       // lines read since connected or rewound
    int64_t line_start = 0;  // byte position and length of the last line read
    std::size_t line_len = 0;
    std::vector<char> rbuf;
    int64_t rbuf_off = 0;
    std::size_t rbuf_len = 0;
    std::string wbuf;
    int64_t wbuf_off = 0;
};

struct units_state {
    std::map<int, unit_file> table;
    int next_new_unit = -10;
    std::string stdin_line;  // the last line read from standard input
    std::string not_text_reported;  // the last file-not-text fault stopped on (stop_not_text)
};

units_state& state() {
    static units_state s;
    return s;
}

// The unit that holds the file `name` (any name of it), or 0 with found = false.
bool unit_of_file(const std::string& name, int& unit) {
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return false;
    for (auto& [k, u] : state().table) {
        if (u.dev == st.st_dev && u.ino == st.st_ino) {
            unit = k;
            return true;
        }
    }
    return false;
}

std::string default_name(int unit) { return "fort." + std::to_string(unit); }

[[noreturn]] void io_fail(int unit, std::string_view file, std::string_view what, int err) {
    list_write("I/O error on unit", unit, "file \"" + std::string(file) + "\":",
               std::string(what) + (err ? std::string(": ") + std::strerror(err) : ""));
    stop(1);
}

int report(int* iostat, int unit, std::string_view file, std::string_view what, int err) {
    if (!iostat) io_fail(unit, file, what, err);
    *iostat = err > 0 ? err : iostat_error;
    return *iostat;
}

// Writes n bytes at byte offset `off`; 0 or the errno of the failure.
int write_range(unit_file& u, const char* data, std::size_t n, int64_t off) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(u.fd, data + done, n - done, off + static_cast<int64_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;  // no progress: a regular file only does this when it is full
        done += static_cast<std::size_t>(w);
    }
    // A sequential write ends the file after the record written, as Fortran does.
    const int64_t end = off + static_cast<int64_t>(n);
    if (u.opt.access == file_access::sequential) {
        struct stat st {};
        if (::fstat(u.fd, &st) == 0 && st.st_size > end) {
            if (::ftruncate(u.fd, end) != 0) return errno;
        }
    }
    return 0;
}

// Writes the pending bytes out; 0 or the errno of the failure. The buffer is emptied either
// way, so that a failure is reported once and closing the unit afterwards does not retry it.
int write_out(unit_file& u) {
    if (u.wbuf.empty()) return 0;
    const int err = write_range(u, u.wbuf.data(), u.wbuf.size(), u.wbuf_off);
    u.wbuf.clear();
    return err;
}

void flush_writes(unit_file& u, int unit) {
    if (const int err = write_out(u)) io_fail(unit, u.name, "write failed", err);
}

unit_file* find(int unit) {
    auto& t = state().table;
    auto it = t.find(unit);
    return it == t.end() ? nullptr : &it->second;
}

// The unit's entry; an unconnected unit is connected to "fort.<unit>" first, as gfortran does
// for reads and writes alike (a read creates the file when it is missing and then meets its end).
unit_file& get(int unit, file_form form) {
    if (unit_file* u = find(unit)) return *u;
    open_options opt;
    opt.form = form;
    open_unit(unit, default_name(unit), opt);
    return *find(unit);
}

// Opens the descriptor; `opt.action` becomes what the connection allows (a file that cannot be
// written is connected for reading when no action was asked for, as gfortran does).
int open_fd(const std::string& file, open_options& opt, int& err) {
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
    if (opt.action == file_action::read) {
        fd = ::open(file.c_str(), (flags & ~O_TRUNC) | O_RDONLY | O_CLOEXEC, 0666);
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

// A new file beside `name` ("<name>.XXXXXX") with the mode a plain new file gets, listed for
// removal by a stop signal until it is renamed or removed (forget_temp). A file that the list
// cannot take is still made (the run is not at risk, only the cleaning after a stop), with a
// warning that a stop would leave it behind.
int open_temp_beside(const std::string& name, std::string& temp, int& err) {
    std::vector<char> buf(name.begin(), name.end());
    for (char c : std::string_view(".XXXXXX")) buf.push_back(c);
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

// Records the line just read (from byte `start`, `len` bytes) and drops a byte-order mark that
// begins the file.
std::string_view take_line(unit_file& u, int64_t start, const char* b, std::size_t len) {
    if (start == 0 && len >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
        b += 3;
        len -= 3;
        start += 3;
    }
    ++u.lines;
    u.line_start = start;
    u.line_len = len;
    return std::string_view(b, len);
}

}  // namespace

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
    if (unit_file* u = find(unit)) {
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
        eff.status = file_status::replace;
        eff.action = file_action::readwrite;
        fd = open_temp_beside(name, temp, err);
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
        if (opt.append) u.pos = st.st_size;
    }
    state().table.emplace(unit, std::move(u));
}

std::string create_temp_beside(std::string_view file, int& err) {
    check_output_not_input(file);
    std::string temp;
    const int fd = open_temp_beside(std::string(trim(file)), temp, err);
    if (fd < 0) return {};
    ::close(fd);
    return temp;
}

int rename_temp_into_place(const std::string& temp, const std::string& file) {
    const std::string name(trim(file));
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
    ::unlink(temp.c_str());
    forget_temp(temp);
}

int open_new_unit(std::string_view file, const open_options& opt, int* iostat) {
    int unit = state().next_new_unit;
    while (find(unit)) --unit;
    int st = 0;
    open_unit(unit, file, opt, iostat ? &st : nullptr);
    if (iostat) *iostat = st;
    if (st != 0) return 0;
    state().next_new_unit = unit - 1;
    return unit;
}

void open_scratch(int unit, const open_options& opt, int* iostat) {
    if (iostat) *iostat = 0;
    if (find(unit) || unit == console_unit || unit == input_unit) {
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
    state().table.emplace(unit, std::move(u));
}

namespace {

// Disconnects the unit whatever happens and returns the first failure (0 for none) with what
// failed. An atomic file is renamed into place only when `commit` and nothing failed.
int disconnect(int unit, close_mode mode, bool commit, const char*& what) {
    unit_file* u = find(unit);
    if (!u) return 0;
    int err = write_out(*u);
    what = "write failed";
    const std::string name = u->name;
    const std::string temp = u->temp;
    const bool scratch = u->scratch;
    const bool atomic = !temp.empty();
    if (atomic && err == 0 && commit && mode == close_mode::keep && ::fsync(u->fd) != 0) {
        err = errno;
    }
    if (u->fd == stop_line_file()) set_stop_line_file(-1);
    if (::close(u->fd) != 0 && err == 0 && errno != EINTR) {
        err = errno;
        what = "close failed";
    }
    state().table.erase(unit);
    if (atomic) {
        if (err == 0 && commit && mode == close_mode::keep) {
            if (const int e = rename_temp_into_place(temp, name); e != 0) {
                err = e;
                what = "cannot rename the finished file into place";
                remove_temp(temp);
            }
        } else {
            remove_temp(temp);
        }
    } else if (mode == close_mode::remove && !scratch) {
        if (::unlink(name.c_str()) != 0 && err == 0) {
            err = errno;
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
    for (auto& [k, u] : state().table) keys.push_back(k);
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

int64_t unit_line_number(int unit) {
    unit_file* u = find(unit);
    return u ? u->lines : 0;
}

std::string unit_last_line(int unit) {
    unit_file* u = find(unit);
    if (!u || u->lines == 0) return {};
    std::string text(u->line_len, '\0');
    const ssize_t r = ::pread(u->fd, text.data(), text.size(), u->line_start);
    text.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return text;
}

void reset_units() {
    close_all_units();
    state() = units_state{};
    set_run_inputs({});
}

bool unit_connected(int unit) {
    return unit == console_unit || unit == input_unit || find(unit) != nullptr;
}

std::string unit_name(int unit) {
    if (unit_file* u = find(unit)) return u->name;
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
    if (unit_file* u = find(unit)) {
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
    unit_file* u = find(unit);
    if (!u) return false;
    mode = u->opt;
    return true;
}

void rewind_unit(int unit) {
    unit_file* u = find(unit);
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
    if (unit_file* u = find(unit)) flush_writes(*u, unit);
}

void sync_unit(int unit) {
    unit_file* u = find(unit);
    if (!u) return;
    flush_writes(*u, unit);
    if (::fsync(u->fd) != 0) io_fail(unit, u->name, "write failed", errno);
}

void stop_line_to_unit(int unit) {
    if (unit_file* u = find(unit)) set_stop_line_file(u->fd);
}

// Grows the read buffer to what a read from u.pos needs: the rest of a regular file and one byte
// more (the read that finds the end), at least a page and at most read_chunk; read_chunk for a
// pipe or a device. A small file thus gets a small buffer instead of a megabyte cleared at every
// opening, which programs opening many small files (a fuzzer, one file per input) notice most.
static void size_read_buffer(unit_file& u) {
    if (u.rbuf.size() >= read_chunk) return;
    std::size_t want = read_chunk;
    struct stat st {};
    if (::fstat(u.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int64_t rest = static_cast<int64_t>(st.st_size) - u.pos + 1;
        want = static_cast<std::size_t>(std::clamp<int64_t>(
            rest, static_cast<int64_t>(least_read_buffer), static_cast<int64_t>(read_chunk)));
    }
    if (u.rbuf.size() < want) u.rbuf.resize(want);
}

// One read of up to n bytes at `offset` into `buf`, tried again when a signal interrupts it; a
// failure stops the run naming the unit's file. Returns the bytes read (0 at the end of the file).
static ssize_t read_at(const unit_file& u, int unit, char* buf, std::size_t n, int64_t offset) {
    for (;;) {
        const ssize_t r = ::pread(u.fd, buf, n, offset);
        if (r >= 0) return r;
        if (errno != EINTR) io_fail(unit, u.name, "read failed", errno);
    }
}

// Makes sure the read buffer holds the byte at u.pos; false at the end of the file.
static bool fill_at(unit_file& u, int unit) {
    if (u.pos >= u.rbuf_off && u.pos < u.rbuf_off + static_cast<int64_t>(u.rbuf_len)) return true;
    flush_writes(u, unit);
    size_read_buffer(u);
    const ssize_t r = read_at(u, unit, u.rbuf.data(), u.rbuf.size(), u.pos);
    u.rbuf_off = u.pos;
    u.rbuf_len = static_cast<std::size_t>(r);
    return r > 0;
}

int read_line(int unit, std::string& line) {
    std::string_view v;
    const int st = read_line_view(unit, v);
    line.assign(v);
    return st;
}

namespace {

// The stop for a file that is not text: a NUL byte at `column` of line `line` (column 0: the
// line is longer than `longest` characters). A fault met again at once (a stopping program
// that reads the file once more for its log) is not reported twice.
[[noreturn]] void stop_not_text(std::string_view file, int64_t line, int64_t column,
                                std::size_t longest) {
    std::string& last_reported = state().not_text_reported;
    const std::string fault =
        std::string(file) + '\n' + std::to_string(line) + '\n' + std::to_string(column);
    if (fault == last_reported) stop(1);
    last_reported = fault;
    const std::string where = "not a text file: " + std::string(file) + ", line";
    const auto narrow = [](int64_t v) {
        return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    };
    if (column > 0) {
        list_write(where, narrow(line), ", column", narrow(column), ": a NUL byte");
    } else {
        list_write(where, narrow(line), ": longer than " + std::to_string(longest) + " characters");
    }
    stop(1);
}

// The column (1-based) of the first NUL byte among b[0..n), 0 when there is none.
int64_t nul_column(const char* b, std::size_t n) {
    const void* z = std::memchr(b, '\0', n);
    return z ? static_cast<const char*>(z) - b + 1 : 0;
}

// A line of standard input, with the rules of read_text_line.
int read_console_text_line(std::string& held, std::size_t keep, std::size_t longest, bool* cut,
                           bool nul_stops) {
    int64_t length = 0, nul = 0;
    if (!console_read_line(held, keep, longest, length, nul, nul_stops)) return iostat_end;
    if (nul > 0 || length > static_cast<int64_t>(longest)) {
        stop_not_text("standard input", 1, nul, longest);
    }
    if (cut) *cut = length > static_cast<int64_t>(held.size());
    return iostat_ok;
}

// read_text_line and read_text_record; `nul_stops` false hands NUL bytes over with the line.
int text_line(int unit, std::string_view& line, std::size_t keep, bool* cut, bool nul_stops,
              std::size_t longest) {
    line = {};
    if (cut) *cut = false;
    if (longest == 0) longest = std::max(keep, text_line_ceiling);
    // Far beyond any file; it keeps the sums below within their types.
    constexpr std::size_t unbounded = std::size_t{1} << 60;
    longest = std::min(longest, unbounded);
    keep = std::min(keep, longest);
    if (unit == input_unit) {
        std::string& held = state().stdin_line;
        const int st = read_console_text_line(held, keep, longest, cut, nul_stops);
        if (st == iostat_ok) line = held;
        return st;
    }
    unit_file& u = get(unit, file_form::formatted);
    if (u.opt.action == file_action::write) return iostat_error;
    flush_writes(u, unit);
    const int64_t start = u.pos;
    const int64_t number = u.lines + 1;  // the line being read, for the stop
    // First the line's bytes are gathered at the start of the buffer, as read_line_view gathers
    // them, until its line feed is found or more than keep + 4 bytes are held (room for the
    // byte-order mark that may start the file and the carriage return that may end the line).
    std::size_t scanned = 0;  // bytes after the position known to hold no line feed and no NUL
    std::size_t held = 0;
    for (;;) {
        const int64_t end = u.rbuf_off + static_cast<int64_t>(u.rbuf_len);
        held = 0;
        if (u.pos >= u.rbuf_off && u.pos <= end) {
            const std::size_t off = static_cast<std::size_t>(u.pos - u.rbuf_off);
            const char* b = u.rbuf.data() + off;
            held = u.rbuf_len - off;
            const void* nl =
                held > scanned ? std::memchr(b + scanned, '\n', held - scanned) : nullptr;
            const std::size_t upto =
                nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : held;
            if (nul_stops && upto > scanned) {
                if (const int64_t z = nul_column(b + scanned, upto - scanned)) {
                    stop_not_text(u.name, number, static_cast<int64_t>(scanned) + z, longest);
                }
            }
            if (nl) {
                std::size_t k = upto;
                u.pos += static_cast<int64_t>(k + 1);
                if (k > 0 && b[k - 1] == '\r') --k;
                line = take_line(u, start, b, k);
                if (line.size() > longest) stop_not_text(u.name, number, 0, longest);
                if (line.size() > keep) {
                    line = line.substr(0, keep);
                    u.line_len = keep;
                    if (cut) *cut = true;
                }
                return iostat_ok;
            }
            scanned = held;
            if (off > 0 && held > 0) std::memmove(u.rbuf.data(), b, held);
        } else {
            scanned = 0;
        }
        u.rbuf_off = u.pos;
        u.rbuf_len = held;
        if (held > keep + 4) break;  // longer than what is kept: the rest is passed over
        size_read_buffer(u);
        if (held == u.rbuf.size()) {
            u.rbuf.resize(std::min(2 * u.rbuf.size(), keep + 5 + least_read_buffer));
        }
        const ssize_t r = read_at(u, unit, u.rbuf.data() + held, u.rbuf.size() - held,
                                  u.pos + static_cast<int64_t>(held));
        if (r == 0) {  // end of the file: what is held is the last line, without a line feed
            if (held == 0) return iostat_end;
            line = take_line(u, start, u.rbuf.data(), held);
            u.pos += static_cast<int64_t>(held);
            if (line.size() > longest) stop_not_text(u.name, number, 0, longest);
            if (line.size() > keep) {
                line = line.substr(0, keep);
                u.line_len = keep;
                if (cut) *cut = true;
            }
            return iostat_ok;
        }
        u.rbuf_len = held + static_cast<std::size_t>(r);
    }
    // The first `keep` bytes (after a byte-order mark) stay at the start of the buffer; the rest
    // of the line is read behind them, a buffer's worth at a time, and passed over. What the
    // buffer holds then no longer lies at one place of the file, so the next read fills it anew.
    u.rbuf_len = 0;
    const std::size_t kept =
        keep + (start == 0 && std::memcmp(u.rbuf.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0);
    if (u.rbuf.size() < kept + least_read_buffer) u.rbuf.resize(kept + least_read_buffer);
    char last = u.rbuf[held - 1];  // the byte before the next one read: a CR may end the line
    char* chunk = u.rbuf.data() + kept;
    const std::size_t room = u.rbuf.size() - kept;
    const int64_t most = static_cast<int64_t>(longest);
    int64_t length = static_cast<int64_t>(held);  // bytes of the line met so far
    int64_t next = start + length;                // file position of the next byte to read
    for (;;) {
        // Only a carriage return right before the line feed may still leave the line.
        if (length > most + 1) stop_not_text(u.name, number, 0, longest);
        const ssize_t r = read_at(u, unit, chunk, room, next);
        if (r == 0) {  // the last line, without a line feed
            if (length > most) stop_not_text(u.name, number, 0, longest);
            u.pos = next;
            break;
        }
        const std::size_t n = static_cast<std::size_t>(r);
        const void* nl = std::memchr(chunk, '\n', n);
        const std::size_t upto =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - chunk) : n;
        if (const int64_t z = nul_stops ? nul_column(chunk, upto) : 0) {
            stop_not_text(u.name, number, length + z, longest);
        }
        if (nl) {
            const bool cr = upto > 0 ? chunk[upto - 1] == '\r' : last == '\r';
            if (length + static_cast<int64_t>(upto) - (cr ? 1 : 0) > most) {
                stop_not_text(u.name, number, 0, longest);
            }
            u.pos = next + static_cast<int64_t>(upto) + 1;
            break;
        }
        length += static_cast<int64_t>(n);
        last = chunk[n - 1];
        next += r;
    }
    u.rbuf_off = u.pos;
    line = take_line(u, start, u.rbuf.data(), kept);
    if (cut) *cut = true;
    return iostat_ok;
}

}  // namespace

int read_text_line(int unit, std::string_view& line, std::size_t keep, bool* cut,
                   std::size_t longest) {
    return text_line(unit, line, keep, cut, true, longest);
}

int read_text_record(int unit, std::string_view& line) {
    return text_line(unit, line, text_line_ceiling, nullptr, false, 0);
}

int read_line_view(int unit, std::string_view& line) {
    return text_line(unit, line, no_line_ceiling, nullptr, false, no_line_ceiling);
}

int read_text_line(int unit, std::string& line, std::size_t keep, bool* cut, std::size_t longest) {
    std::string_view v;
    const int st = read_text_line(unit, v, keep, cut, longest);
    line.assign(v);
    return st;
}

void write_line(int unit, std::string_view line) {
    if (unit == console_unit) {
        console_line(line);
        return;
    }
    write_bytes(unit, line.data(), line.size());
    write_bytes(unit, "\n", 1);
}

std::size_t read_bytes(int unit, void* data, std::size_t n) {
    unit_file& u = get(unit, file_form::unformatted);
    if (u.opt.action == file_action::write) return 0;
    char* out = static_cast<char*>(data);
    std::size_t done = 0;
    if (n >= read_chunk) {  // large transfers bypass the buffer
        flush_writes(u, unit);
        while (done < n) {
            const ssize_t r = read_at(u, unit, out + done, n - done, u.pos);
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
            u.pos += r;
        }
        return done;
    }
    while (done < n) {
        if (!fill_at(u, unit)) break;
        const std::size_t off = static_cast<std::size_t>(u.pos - u.rbuf_off);
        const std::size_t k = std::min(n - done, u.rbuf_len - off);
        std::memcpy(out + done, u.rbuf.data() + off, k);
        done += k;
        u.pos += static_cast<int64_t>(k);
    }
    return done;
}

void write_bytes(int unit, const void* data, std::size_t n) {
    if (unit == console_unit) {
        console_write(std::string_view(static_cast<const char*>(data), n));
        return;
    }
    unit_file& u = get(unit, file_form::formatted);
    if (u.opt.action == file_action::read)
        io_fail(unit, u.name, "file is open for reading only", 0);
    u.rbuf_len = 0;          // what was buffered for reading may change
    if (n >= write_chunk) {  // large transfers bypass the buffer, as large reads do
        flush_writes(u, unit);
        if (const int err = write_range(u, static_cast<const char*>(data), n, u.pos)) {
            io_fail(unit, u.name, "write failed", err);
        }
        u.pos += static_cast<int64_t>(n);
        return;
    }
    if (!u.wbuf.empty() && u.pos != u.wbuf_off + static_cast<int64_t>(u.wbuf.size())) {
        flush_writes(u, unit);
    }
    if (u.wbuf.empty()) u.wbuf_off = u.pos;
    u.wbuf.append(static_cast<const char*>(data), n);
    u.pos += static_cast<int64_t>(n);
    if (u.wbuf.size() >= write_chunk) flush_writes(u, unit);
}

int64_t unit_tell(int unit) {
    unit_file* u = find(unit);
    return u ? u->pos : 0;
}

void unit_seek(int unit, int64_t offset) {
    if (unit_file* u = find(unit)) u->pos = offset;
}

int64_t unit_file_size(int unit) {
    unit_file* u = find(unit);
    if (!u) return 0;
    struct stat st {};
    int64_t size = ::fstat(u->fd, &st) == 0 ? st.st_size : 0;
    if (!u->wbuf.empty()) size = std::max(size, u->wbuf_off + static_cast<int64_t>(u->wbuf.size()));
    return size;
}

bool unit_holds(int unit, int64_t n) {
    unit_file* u = find(unit);
    if (!u || n < 0) return false;
    if (u->pos >= u->rbuf_off && u->pos + n <= u->rbuf_off + static_cast<int64_t>(u->rbuf_len)) {
        return true;
    }
    return u->pos + n <= unit_file_size(unit);
}

}  // namespace quarnel
