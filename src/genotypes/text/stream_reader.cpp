// Buffered stream reader: block refills sized by the caller, the end of data known from the file
// size, and the line steps of the text genotype readers on top of single bytes.
#include "genotypes/text/stream_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text.h"
#include "base/units.h"
#include "genotypes/gzip/gzip_lines.h"

namespace quarnel {

namespace {

// Delivers a file byte by byte from a buffer of the caller's size and builds the line steps of the
// genotype readers on top. The end of the data is found by comparing `consumed` with the file size
// taken at opening, not by a failing read. `position` and `held` describe the buffer while
// `consumed` counts through the file, so a step through the buffer must advance `position` and
// `consumed` together. A genotype line is read as ID field, genotypes and rest, and the last step
// brings the reader to the next line.
constexpr uint8_t line_feed = 10;
constexpr uint8_t carriage_return = 13;

inline bool is_break(uint8_t c) { return c == line_feed || c == carriage_return; }

// The genotype of a character: '0'-'2' their value, '3'-'5' missing, -1 for any other byte.
inline int32_t genotype_of_char(uint8_t c) {
    if (c >= '0' && c <= '2') return c - '0';
    if (c >= '3' && c <= '5') return 5;
    return -1;
}

template <class T>
void read_genotypes(stream_reader& r, int32_t id_width, int32_t n, strided_ref<T> genotypes,
                    int32_t& status) {
    status = 0;
    stream_reader_skip_chars(r, id_width, status);
    if (status != 0) return;
    if (n > 0) {
        // Data that ends right after the ID field counts as a short line (1), not as an end within
        // the ID (-1).
        if (r.consumed >= r.file_size) {
            status = 1;
            return;
        }
        for (int32_t i = 1; i <= n; ++i) {
            int32_t st = 0;
            const uint8_t c = stream_reader_next_char(r, st);
            // A carriage return ends the field as a line feed does, so a short line is noticed
            // with either line ending.
            if (st != 0 || is_break(c)) {
                status = 1;
                return;
            }
            const int32_t g = genotype_of_char(c);
            if (g < 0) {
                status = 2;
                return;
            }
            // Values are stored as they are read, so a failing line leaves its earlier genotypes
            // in the output.
            genotypes(i) = static_cast<T>(g);
        }
    }
    stream_reader_skip_line(r);
    status = 0;
}

}  // namespace

int32_t stream_free_unit() { return gzip_free_unit(); }

int32_t open_text_unit(std::string_view name) {
    const int32_t unit = stream_free_unit();
    if (unit <= 0) return 0;
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int iostat = 0;
    open_unit(unit, trim(name), opt, &iostat);
    // Usable units are positive, which leaves 0 free to report failure.
    return iostat == 0 ? unit : 0;
}

// A blank anywhere fails the text, so "12 " is refused and the trimmed length equals the full one.
// An empty text passes only with a minimum of 0 or less.
bool is_digit_string(std::string_view text, int32_t minimum) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return static_cast<int64_t>(len_trim(text)) >= minimum;
}

void stream_reader_open(stream_reader& r, std::string_view name, int32_t capacity,
                        int32_t& status) {
    status = -1;
    const std::string file(trim(name));
    struct stat st {};
    // Returning before the reset keeps a reader that is already in use on its present file when
    // the new name does not exist.
    if (file.empty() || ::stat(file.c_str(), &st) != 0) return;

    // A reader can be opened again without closing it first; its old unit is released here.
    if (r.unit > 0 && unit_connected(r.unit)) close_unit(r.unit);
    r.unit = 0;
    r.buffer.clear();
    r.buffer.shrink_to_fit();
    r.file_size = 0;
    r.position = 0;
    r.consumed = 0;

    status = -2;
    r.file_size = static_cast<int64_t>(st.st_size);
    if (r.file_size < 1) return;

    status = -3;
    const int32_t unit = stream_free_unit();
    if (unit <= 0) return;
    open_options opt;
    opt.status = file_status::old;
    opt.form = file_form::unformatted;
    opt.access = file_access::stream;
    opt.action = file_action::read;
    int iostat = 0;
    open_unit(unit, file, opt, &iostat);
    if (iostat != 0) return;
    // Kept only after a successful open, so closing the reader cannot close a unit it does not
    // own.
    r.unit = unit;

    r.position = 0;
    r.consumed = 0;
    // With nothing held and position 0, the buffer counts as used up and the first byte asked for
    // causes a refill.
    r.held = 0;
    r.capacity = capacity;
    r.buffer.assign(static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
    status = 0;
}

// May be called twice: the unit is 0 after the first call, and the second finds nothing to close.
void stream_reader_close(stream_reader& r) {
    if (r.unit > 0 && unit_connected(r.unit)) close_unit(r.unit);
    r.unit = 0;
    r.buffer.clear();
    r.buffer.shrink_to_fit();
    r.file_size = 0;
    r.position = 0;
    r.consumed = 0;
}

void stream_reader_refill(stream_reader& r, int32_t& status) {
    // The last block is cut to what the file still holds: 2500 bytes at a capacity of 1000 come as
    // 1000, 1000 and 500. The old contents are overwritten, so the buffer must be used up before a
    // refill.
    r.held = std::min(r.file_size - r.consumed, r.capacity);
    if (r.held <= 0) {
        r.held = 0;
        status = -1;
        return;
    }
    const std::size_t want = static_cast<std::size_t>(r.held);
    const std::size_t got = read_bytes(r.unit, r.buffer.data(), want);
    status = got == want ? iostat_ok : iostat_error;
}

uint8_t stream_reader_refill_next(stream_reader& r, int32_t& status) {
    stream_reader_refill(r, status);
    if (r.held == 0) return 0;  // a capacity below 1 can never deliver a byte
    // The first byte of the new block is handed out at once, hence position 1. After a short read
    // a byte is still returned, so callers must look at the status.
    ++r.consumed;
    r.position = 1;
    return r.buffer[0];
}

void stream_reader_skip_chars(stream_reader& r, int32_t n, int32_t& status,
                              std::optional<bool> skip_leading_breaks) {
    status = 0;
    // With the option, line breaks before the first counted byte are consumed and not counted.
    bool leading = skip_leading_breaks.value_or(false);
    if (!leading && n <= 0) return;
    for (int32_t taken = 0; taken < n || leading;) {
        if (r.consumed >= r.file_size) {
            status = -1;
            return;
        }
        int32_t st = 0;
        const uint8_t c = stream_reader_next_char(r, st);
        if (st != 0) {
            status = -1;
            return;
        }
        // The break itself has been consumed by the time status 1 is returned: skipping 5
        // characters of "AB" and a line feed stops after three bytes.
        if (is_break(c)) {
            if (leading) continue;
            status = 1;
            return;
        }
        leading = false;
        ++taken;
    }
}

void stream_reader_skip_line(stream_reader& r) {
    while (r.consumed < r.file_size) {
        // Search the rest of the buffer for the line feed in one go.
        if (r.position < r.held) {
            const uint8_t* from = r.buffer.data() + r.position;
            const std::size_t left = static_cast<std::size_t>(r.held - r.position);
            const void* hit = std::memchr(from, line_feed, left);
            if (hit != nullptr) {
                // The step includes the line feed: with the position at 10 and the line feed at
                // index 14 it is 5, and the next byte is at 15.
                const int64_t step = static_cast<const uint8_t*>(hit) - from + 1;
                r.position += step;
                r.consumed += step;
                return;
            }
            // No line feed in this block: the buffer is marked as used up and the loop tests for
            // the end of the data before refilling.
            r.position = r.held;
            r.consumed += static_cast<int64_t>(left);
            continue;
        }
        int32_t st = 0;
        const uint8_t c = stream_reader_refill_next(r, st);
        // Without this exit a refill that delivers nothing would repeat forever, since `consumed`
        // would not move.
        if (st != 0) return;
        // The refill has already taken one byte, which may be the line feed itself, so it is
        // tested before the search goes on behind it.
        if (c == line_feed) return;
    }
}

void stream_reader_read_genotypes_int8(stream_reader& r, int32_t id_width, int32_t n,
                                       strided_ref<int8_t> genotypes, int32_t& status) {
    read_genotypes(r, id_width, n, genotypes, status);
}

// The same steps as for one-byte codes; a missing genotype is stored as 5.0.
void stream_reader_read_genotypes_real64(stream_reader& r, int32_t id_width, int32_t n,
                                         strided_ref<double> genotypes, int32_t& status) {
    read_genotypes(r, id_width, n, genotypes, status);
}

}  // namespace quarnel
