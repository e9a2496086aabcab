// The bounded text reader: lines of a unit's file (or of standard input) that keep no more of a
// line than the reader takes and stop on a file that is not text; line counts for messages.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/console.h"
#include "base/listout.h"
#include "base/units.h"
#include "base/units_internal.h"

namespace quarnel {

namespace {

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

// Whether the fault `what` at line `line`, column `column` of `file` is the one stopped on last:
// a fault met again at once (a stopping program that reads the file once more for its log) is
// not reported twice.
bool reported_already(std::string_view file, int64_t line, int64_t column, char what) {
    std::string& last_reported = unit_state().not_text_reported;
    const std::string fault = std::string(file) + '\n' + std::to_string(line) + '\n' +
                              std::to_string(column) + '\n' + what;
    if (fault == last_reported) return true;
    last_reported = fault;
    return false;
}

int32_t narrow(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

// The stop for a file that is not text: a NUL byte at `column` of line `line` (column 0: the
// line is longer than `longest` characters).
[[noreturn]] void stop_not_text(std::string_view file, int64_t line, int64_t column,
                                std::size_t longest) {
    if (reported_already(file, line, column, 'T')) stop(1);
    const std::string where = "not a text file: " + std::string(file) + ", line";
    if (column > 0) {
        list_write(where, narrow(line), ", column", narrow(column), ": a NUL byte");
    } else {
        list_write(where, narrow(line), ": longer than " + std::to_string(longest) + " characters");
    }
    stop(1);
}

// A line read whole, b[0..k) from file offset `start` (line `number`): recorded, stopped on when
// longer than `longest`, cut to its first `keep` bytes.
std::string_view whole_line(unit_file& u, int64_t start, const char* b, std::size_t k,
                            int64_t number, std::size_t keep, std::size_t longest, bool* cut) {
    std::string_view line = take_line(u, start, b, k);
    if (line.size() > longest) stop_not_text(u.name, number, 0, longest);
    if (line.size() > keep) {
        line = line.substr(0, keep);
        u.line_len = keep;
        if (cut) *cut = true;
    }
    return line;
}

// The column (1-based) of the first NUL byte among b[0..n), 0 when there is none.
int64_t nul_column(const char* b, std::size_t n) {
    const void* z = std::memchr(b, '\0', n);
    return z ? static_cast<const char*>(z) - b + 1 : 0;
}

// The column (1-based) of the first carriage return among b[0..n), 0 when there is none. The
// callers leave out a carriage return that may still end the line.
int64_t cr_column(const char* b, std::size_t n) {
    const void* r = std::memchr(b, '\r', n);
    return r ? static_cast<const char*>(r) - b + 1 : 0;
}

// The column (1-based) of the first carriage return of the line b[0..k) that no line feed
// follows, 0 when there is none; the line lies at file offset `start` in the read buffer, with
// its line end. One search of the buffer serves the lines that follow: the stretch found free of
// such carriage returns is remembered, so that a file of line feeds, or of Windows line ends,
// costs one search a buffer, not one a line.
int64_t line_cr_column(unit_file& u, int64_t start, const char* b, std::size_t k) {
    const int64_t end = start + static_cast<int64_t>(k);
    const bool within = start >= u.cr_free_from && start <= u.cr_free_to;
    if (within && end <= u.cr_free_to) return 0;
    const int64_t from = within ? u.cr_free_to : start;
    const int64_t buffered = u.rbuf_off + static_cast<int64_t>(u.rbuf_len);
    const char* p = b + (from - start);
    const char* e = b + (buffered - start);
    const char* r = find_lone_carriage_return(p, e);
    // A carriage return that is the last byte buffered waits for the byte after it.
    const int64_t at = r ? from + (r - p) : buffered - (e > p && e[-1] == '\r' ? 1 : 0);
    if (!within) u.cr_free_from = start;
    u.cr_free_to = at;
    return at < end ? at - start + 1 : 0;
}

// A line of standard input, with the rules of read_text_line.
int read_console_text_line(std::string& held, std::size_t keep, std::size_t longest, bool* cut,
                           bool nul_stops, lone_cr cr) {
    int64_t length = 0, nul = 0, lone = 0;
    if (!console_read_line(held, keep, longest, length, nul, nul_stops, cr == lone_cr::stops,
                           lone)) {
        return iostat_end;
    }
    if (nul > 0 || length > static_cast<int64_t>(longest)) {
        stop_not_text("standard input", 1, nul, longest);
    }
    if (lone > 0) stop_lone_carriage_return("standard input", 1, lone);
    if (cut) *cut = length > static_cast<int64_t>(held.size());
    return iostat_ok;
}

// read_text_line, read_text_record and read_line_view; `nul_stops` false hands NUL bytes over
// with the line, lone_cr::kept a carriage return that no line feed follows.
int text_line(int unit, std::string_view& line, std::size_t keep, bool* cut, bool nul_stops,
              lone_cr cr_rule, std::size_t longest) {
    const bool cr_stops = cr_rule == lone_cr::stops;
    line = {};
    if (cut) *cut = false;
    if (longest == 0) longest = std::max(keep, text_line_ceiling);
    // Far beyond any file; it keeps the sums below within their types.
    constexpr std::size_t unbounded = std::size_t{1} << 60;
    longest = std::min(longest, unbounded);
    keep = std::min(keep, longest);
    if (unit == input_unit) {
        std::string& held = unit_state().stdin_line;
        const int st = read_console_text_line(held, keep, longest, cut, nul_stops, cr_rule);
        if (st == iostat_ok) line = held;
        return st;
    }
    unit_file& u = unit_entry(unit, file_form::formatted);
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
                if (const int64_t c = cr_stops ? line_cr_column(u, start, b, k) : 0) {
                    stop_lone_carriage_return(u.name, number, c);
                }
                line = whole_line(u, start, b, k, number, keep, longest, cut);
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
            const char* b = u.rbuf.data();
            std::size_t k = held;
            if (cr_stops) {
                if (b[k - 1] == '\r') --k;  // the file's last byte ends the line, as a line feed
                if (const int64_t c = cr_column(b, k)) {
                    stop_lone_carriage_return(u.name, number, c);
                }
            }
            u.pos += static_cast<int64_t>(held);
            line = whole_line(u, start, b, k, number, keep, longest, cut);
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
    if (const int64_t c = cr_stops ? cr_column(u.rbuf.data(), held - 1) : 0) {
        stop_lone_carriage_return(u.name, number, c);
    }
    char* chunk = u.rbuf.data() + kept;
    const std::size_t room = u.rbuf.size() - kept;
    const int64_t most = static_cast<int64_t>(longest);
    int64_t length = static_cast<int64_t>(held);  // bytes of the line met so far
    int64_t next = start + length;                // file position of the next byte to read
    for (;;) {
        // Only a carriage return right before the line feed may still leave the line.
        if (length > most + 1) stop_not_text(u.name, number, 0, longest);
        const ssize_t r = read_at(u, unit, chunk, room, next);
        if (r == 0) {  // the last line, without a line feed (a CR that ends the file ends it too)
            if (length - (cr_stops && last == '\r' ? 1 : 0) > most) {
                stop_not_text(u.name, number, 0, longest);
            }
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
        if (cr_stops) {
            // A carriage return is a line end only right before a line feed or as the file's
            // last byte; one that ends this piece is judged with the next.
            if (last == '\r' && !(nl && upto == 0))
                stop_lone_carriage_return(u.name, number, length);
            const std::size_t judged = upto > 0 && chunk[upto - 1] == '\r' ? upto - 1 : upto;
            if (const int64_t c = cr_column(chunk, judged)) {
                stop_lone_carriage_return(u.name, number, length + c);
            }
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

const char* find_lone_carriage_return(const char* p, const char* end) {
    for (const char* q = p; q < end; q += 2) {
        q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(end - q)));
        if (q == nullptr || q + 1 == end) return nullptr;
        if (q[1] != '\n') return q;
    }
    return nullptr;
}

void stop_lone_carriage_return(std::string_view file, int64_t line, int64_t column) {
    if (reported_already(file, line, column, 'R')) stop(1);
    list_write("not a Unix or Windows text file: " + std::string(file) + ", line", narrow(line),
               ", column", narrow(column),
               ": a carriage return without a line feed (an old Mac line end)");
    stop(1);
}

int read_text_line(int unit, std::string_view& line, std::size_t keep, bool* cut,
                   std::size_t longest, lone_cr cr) {
    return text_line(unit, line, keep, cut, true, cr, longest);
}

int read_text_record(int unit, std::string_view& line) {
    return text_line(unit, line, text_line_ceiling, nullptr, false, lone_cr::stops, 0);
}

int read_line_view(int unit, std::string_view& line, lone_cr cr) {
    return text_line(unit, line, no_line_ceiling, nullptr, false, cr, no_line_ceiling);
}

int read_line(int unit, std::string& line, lone_cr cr) {
    std::string_view v;
    const int st = read_line_view(unit, v, cr);
    line.assign(v);
    return st;
}

int read_text_line(int unit, std::string& line, std::size_t keep, bool* cut, std::size_t longest,
                   lone_cr cr) {
    std::string_view v;
    const int st = read_text_line(unit, v, keep, cut, longest, cr);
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

int64_t unit_line_number(int unit) {
    unit_file* u = find_unit(unit);
    return u ? u->lines : 0;
}

std::string unit_last_line(int unit) {
    unit_file* u = find_unit(unit);
    if (!u || u->lines == 0) return {};
    std::string text(u->line_len, '\0');
    const ssize_t r = ::pread(u->fd, text.data(), text.size(), u->line_start);
    text.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return text;
}

}  // namespace quarnel
