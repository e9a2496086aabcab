// Gzip line readers over refilled byte buffers, the gzip header test and the line count.
#include "genotypes/gzip/gzip_lines.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/console.h"
#include "base/files.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

// The read positions live in one static object, built on the first call and kept for the whole
// run. The readers below change it through this reference, so what one call leaves buffered is
// where the next call of the same reader starts.
gzip_module_state& gzip_state() {
    static gzip_module_state s;
    return s;
}

// Zeroing the pairs makes the next read refill its buffer. Use it when a file is given up before
// its end: otherwise the old position and count would be applied to the next file's buffer.
void gzip_reset_state() { gzip_state() = gzip_module_state{}; }

namespace {

[[noreturn]] void gzip_stop(std::string_view message) {
    console_line(message);
    stop();
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool file_exists(std::string_view name) {
    const std::string n(trim(name));
    std::FILE* f = std::fopen(n.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// One line from a refilled buffer. `keep_rest`: the rest of a line longer than L stays buffered
// (the piece readers) instead of being skipped through its line feed.
void read_line_core(gz_handle handle, uint8_t* buffer, int32_t refill, gzip_read_state& st,
                    std::string& line, int32_t& count, int32_t& status, bool keep_rest) {
    // The string's length on entry is the line capacity; the string is never resized here, so the
    // caller must size it before the call.
    const std::size_t L = line.size();
    count = 0;
    status = 0;
    if (L == 0 && keep_rest) return;
    // Makes a byte available; false when the data has ended.
    auto fill = [&]() {
        // Bytes remain while 1 <= position <= count. Position 0 or count + 1 leads to a refill,
        // which overwrites the buffer, so it may happen only once everything in it is used.
        if (st.position != 0 && st.position <= st.count) return true;
        st.count = zlib_gzread(handle, buffer, refill);
        if (st.count <= 0) return false;
        st.position = 1;
        return true;
    };
    std::size_t p = 0;
    // Tells a last line without a line feed from the end of the data. With L = 4 and a final "ab",
    // this call gives "ab  " with count 2 and status 0; the next one takes no byte and gives
    // status 1.
    bool took = false;
    while (p < L) {
        if (!fill()) {
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(p), line.end(), ' ');
            if (!took) {
                st.position = 0;
                status = 1;
            }
            return;
        }
        took = true;
        // Copy the buffered bytes up to the line feed, dropping carriage returns.
        const uint8_t* first = buffer + st.position - 1;
        const uint8_t* last = buffer + st.count;
        const auto* lf = static_cast<const uint8_t*>(
            std::memchr(first, '\n', static_cast<std::size_t>(last - first)));
        const uint8_t* q = first;
        // Without a line feed in the buffer the copy runs to the buffered end, and the outer loop
        // refills and goes on with the same line.
        const uint8_t* stop = lf != nullptr ? lf : last;
        while (q < stop && p < L) {
            if (*q != '\r') {
                line[p++] = static_cast<char>(*q);
                ++count;
            }
            ++q;
        }
        // Advances by the bytes consumed, dropped carriage returns included, so it can move
        // further than count does.
        st.position += static_cast<int32_t>(q - first);
        // When the line is full the line feed is left unread. In skip mode the loop below takes
        // it; for a piece reader with L = 4, "abcd\nef" gives "abcd", then an empty line, then
        // "ef".
        if (q == lf && p < L) {
            ++st.position;  // the line feed ends the line
            std::fill(line.begin() + static_cast<std::ptrdiff_t>(p), line.end(), ' ');
            return;
        }
    }
    if (keep_rest) return;
    // The line is full: skip the rest through its line feed.
    for (;;) {
        // The line was already filled, so the end of the data here is no failure and status stays
        // 0. With count 0 the next call tries a refill and reports the end itself.
        if (!fill()) {
            st.count = 0;
            return;
        }
        const uint8_t* first = buffer + st.position - 1;
        const uint8_t* last = buffer + st.count;
        const auto* lf = static_cast<const uint8_t*>(
            std::memchr(first, '\n', static_cast<std::size_t>(last - first)));
        if (lf != nullptr) {
            st.position += static_cast<int32_t>(lf - first) + 1;
            return;
        }
        // One past the count marks the buffer as used up, so fill() fetches more.
        st.position = st.count + 1;
    }
}

}  // namespace

void gzip_open_for_reading(gzip_file& file, std::string_view name, int32_t* status,
                           std::optional<int32_t> size) {
    // Returns only when the caller gave a status, so each use must be followed by a return.
    auto fail = [&](int32_t code, std::string_view message) {
        if (status == nullptr) gzip_stop(message);
        *status = code;
    };
    // Tested before the record is touched: with status 1, a handle it already holds stays open and
    // usable.
    if (!file_exists(name)) {
        fail(1, "ERROR: gzip_open_for_reading: no such file: " + std::string(trim(name)));
        return;
    }
    file.buffer_size = size.value_or(16);
    if (file.handle != nullptr) {
        zlib_gzclose(file.handle);
        file.handle = nullptr;
        file.buffer.clear();
        file.buffer.shrink_to_fit();
    }
    file.mode = "r ";
    file.handle = zlib_gzopen(name, "r");
    if (file.handle == nullptr) {
        fail(3, "ERROR: gzip_open_for_reading: failed in file opening.");
        return;
    }
    // zlib accepts a buffer size only before the first read. On refusal the handle is closed and
    // nulled, keeping the rule that a non-null handle means an open file.
    if (zlib_gzbuffer(file.handle, gzip_buffer_length()) != 0) {
        zlib_gzclose(file.handle);
        file.handle = nullptr;
        fail(3, "ERROR: gzip_open_for_reading: failed in setting the buffer size.");
        return;
    }
    try {
        file.buffer.assign(file.buffer_size > 0 ? static_cast<std::size_t>(file.buffer_size) : 0,
                           0);
    } catch (const std::bad_alloc&) {
        zlib_gzclose(file.handle);
        file.handle = nullptr;
        fail(-1, "ERROR: gzip_open_for_reading: failed in buffer allocation.");
        return;
    }
    if (status != nullptr) *status = 0;
}

// Nulling the handle makes a second close do nothing. The read state is not touched here.
void gzip_close(gzip_file& file, int32_t* status) {
    if (file.handle != nullptr) {
        zlib_gzclose(file.handle);
        file.handle = nullptr;
        file.buffer.clear();
        file.buffer.shrink_to_fit();
    }
    if (status != nullptr) *status = 0;
}

void gzip_read_line(gzip_file& file, std::string& line, int32_t* count, int32_t* status) {
    int32_t c = 0;
    int32_t s = 0;
    // The refill request is the vector's real length, so zlib cannot write past it.
    read_line_core(file.handle, file.buffer.data(), static_cast<int32_t>(file.buffer.size()),
                   gzip_state().a, line, c, s, false);
    if (count != nullptr) *count = c;
    if (status != nullptr) {
        *status = s;
    } else if (s == 1) {
        gzip_stop("ERROR: gzip_read_line: end-of-file or other error found.");
    }
}

void gzip_read_line_buffered(gz_handle handle, uint8_t* buffer, int32_t refill, std::string& line,
                             int32_t& count, int32_t& status) {
    // Shares its position with gzip_read_line, so calls to the two must not alternate between
    // different files.
    read_line_core(handle, buffer, refill, gzip_state().a, line, count, status, false);
}

// Has its own pair, so two files can be read in step, one through each piece reader, given
// separate buffers. With L = 4, "abcdefghij" and a line feed come as "abcd", "efgh" and "ij  ",
// with counts 4, 4 and 2.
void gzip_read_piece_1(gz_handle handle, uint8_t* buffer, int32_t refill, std::string& line,
                       int32_t& count, int32_t& status) {
    read_line_core(handle, buffer, refill, gzip_state().b, line, count, status, true);
}

void gzip_read_piece_2(gz_handle handle, uint8_t* buffer, int32_t refill, std::string& line,
                       int32_t& count, int32_t& status) {
    read_line_core(handle, buffer, refill, gzip_state().c, line, count, status, true);
}

void gzip_header_status(std::string_view name, int32_t& status) {
    status = -1;
    const std::string n(trim(name));
    std::FILE* f = std::fopen(n.c_str(), "rb");
    if (f == nullptr) return;
    status = -2;
    // Each early return leaves the status set so far, -2 unless changed, and still reaches the one
    // fclose below.
    auto body = [&]() {
        // ID1, ID2 and CM, one read each, judged as they come.
        const unsigned char magic[3] = {0x1f, 0x8b, 8};
        unsigned char fixed[10];
        // Reading byte by byte lets a wrong byte win over a short file: a file holding only "A"
        // gives 1, one holding only 0x1f gives -2.
        for (int i = 0; i < 3; ++i) {
            if (std::fread(fixed + i, 1, 1, f) != 1) return;
            if (fixed[i] != magic[i]) {
                status = 1;
                return;
            }
        }
        // FLG, MTIME (4), XFL, OS
        if (std::fread(fixed + 3, 1, 7, f) != 7) return;
        const unsigned flg = fixed[3];
        if (flg & 0x04) {
            status = 2;
            return;
        }
        // Skips a zero-terminated text. The calls below must keep the order in which gzip stores
        // the fields: name, comment, header checksum.
        auto skip_text = [&]() {
            for (;;) {
                const int c = std::fgetc(f);
                if (c == EOF) return false;
                if (c == 0) return true;
            }
        };
        if ((flg & 0x08) && !skip_text()) return;
        if ((flg & 0x10) && !skip_text()) return;
        // The two checksum bytes are read over the old header bytes and not compared; flg was
        // copied out before.
        if ((flg & 0x02) && std::fread(fixed, 1, 2, f) != 2) return;
        status = 0;
    };
    body();
    std::fclose(f);
}

// Any nonzero status means no, including a file that cannot be opened or a header with an extra
// field.
bool is_gzip_file(std::string_view name) {
    int32_t status = 0;
    gzip_header_status(name, status);
    return status == 0;
}

int32_t gzip_free_unit() {
    const int32_t u = find_free_unit(10, 9999);
    return u < 0 ? 0 : u;
}

int32_t count_lines_stream(std::string_view name, std::string* gzip_error) {
    if (gzip_error) gzip_error->clear();
    constexpr int32_t chunk = 1 << 17;
    std::vector<char> buf(chunk);
    int64_t feeds = 0;
    bool tail = false;       // bytes after the last line feed
    int64_t since_feed = 0;  // their number
    bool cr_last = false;    // the last byte read is a carriage return, judged by the next one
    // A carriage return ends a line only right before a line feed or as the file's last byte; a
    // lone one (old Mac line ends, or a stray byte) would join two lines, and stops the run.
    auto stop_at = [&](const char* p, const char* at) {
        int64_t line = feeds + 1, column = since_feed + (at - p) + 1;
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(
                                     q, '\n', static_cast<std::size_t>(at - q)))) != nullptr;
             ++q) {
            ++line;
            column = at - q;
        }
        stop_lone_carriage_return(trim(name), line, column);
    };
    auto count_chunk = [&](std::size_t n) {
        const char* p = buf.data();
        const char* end = p + n;
        // The pending carriage return ended the previous chunk and is already counted in
        // since_feed, which is thus its column. Reading *p needs n >= 1; both callers stop before
        // passing 0.
        if (cr_last && *p != '\n') stop_lone_carriage_return(trim(name), feeds + 1, since_feed);
        if (const char* q = find_lone_carriage_return(p, end)) stop_at(p, q);
        cr_last = end[-1] == '\r';
        const char* last_feed = nullptr;
        while (p < end) {
            const void* q = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (q == nullptr) {
                tail = true;
                break;
            }
            ++feeds;
            tail = false;
            last_feed = static_cast<const char*>(q);
            p = last_feed + 1;
        }
        // With the last line feed at offset 6 of a 10-byte chunk, 3 bytes follow it. A chunk
        // without one adds its whole length, as the line goes on.
        since_feed = last_feed ? end - last_feed - 1 : since_feed + static_cast<int64_t>(n);
    };
    if (is_gzip_file(name)) {
        gz_handle h = zlib_gzopen(name, "r");
        if (h == nullptr) return 0;
        // Closed however the count ends: a stop on a carriage return unwinds through here.
        const std::unique_ptr<void, int32_t (*)(gz_handle)> closer(h, zlib_gzclose);
        zlib_gzbuffer(h, gzip_buffer_length());
        for (;;) {
            const int32_t n = zlib_gzread(h, buf.data(), chunk);
            if (n <= 0) {
                // A file cut short reads as an end of file: only zlib's error state tells.
                if (gzip_error) *gzip_error = zlib_gzerror(h);
                break;
            }
            count_chunk(static_cast<std::size_t>(n));
        }
    } else {
        const int32_t unit = gzip_free_unit();
        if (unit <= 0) return 0;
        open_options opt;
        opt.status = file_status::old;
        opt.form = file_form::unformatted;
        opt.access = file_access::stream;
        opt.action = file_action::read;
        int ios = 0;
        // With ios given, a failed open comes back as a code and the count is 0.
        open_unit(unit, trim(name), opt, &ios);
        if (ios != 0) return 0;
        try {
            for (;;) {
                const std::size_t n = read_bytes(unit, buf.data(), buf.size());
                if (n == 0) break;
                count_chunk(n);
            }
        } catch (...) {
            // A stop raised in count_chunk unwinds through here; the unit has no owning object, so
            // it is closed by hand before the exception goes on.
            close_unit(unit);
            throw;
        }
        close_unit(unit);
    }
    // The tail counts an unfinished last line: "a\nb" and "a\nb\n" both give 2, an empty file 0.
    return static_cast<int32_t>(feeds + (tail ? 1 : 0));
}

}  // namespace quarnel
