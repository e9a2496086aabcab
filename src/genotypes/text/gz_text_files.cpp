// Gzip text genotype files: open and close through the gz interface, the five-state scan of a
// line that finds the genotype field, the real-value pass, line checks and line helpers.
#include "genotypes/text/gz_text_files.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "genotypes/text/gz_line_readers.h"
#include "genotypes/text/text_layout.h"
#include "genotypes/gzip/gzip_lines.h"

namespace quarnel {

namespace {

// Works out the column layout of a gz text genotype file from its first data line and checks such
// files line by line. For the layout, scan_line gathers counts in a line_scan_state, from which
// the offset and ID end are derived; for real values the field is then read a second time to
// measure the distance between points. For the checks, check_file opens the file and calls a line
// check until it raises its end flag, and each line check takes the ID, the field and the rest of
// the line in that order. The handle's position is what links these steps, so none can be left out
// or swapped.
constexpr uint8_t line_feed = 10;
constexpr uint8_t carriage_return = 13;

// The state of the line scan: 1 before the ID, 2 in the ID, 3 after it, 4 in a field, 5 after a
// field.
struct line_scan_state {
    int32_t state = 1;
    int32_t leading = 0;
    int32_t id_length = 0;
    // Counts the ID as the first field, so a line of an ID and one genotype field has 2.
    int32_t fields = 0;
    // This, points and trailing describe the latest field only, which at the end of the line is
    // the genotype field.
    int32_t field_length = 0;
    int32_t points = 0;
    int32_t trailing = 0;
    // Bytes of the line without its ending; for a line of two fields it is leading + ID + gap +
    // field + trailing.
    int32_t length = 0;
};

// Scans one line from the handle: it ends at a line feed, a carriage return or the end of the
// file. False when another byte below 32 came (the line is unusable).
bool scan_line(gz_handle h, line_scan_state& s) {
    uint8_t c = 0;
    while (gz_next_byte(h, c)) {
        // After a carriage return the line feed behind it is still unread, so the handle is not
        // yet at the next line.
        if (c == line_feed || c == carriage_return) return true;
        // A tab falls under this too: only the blank separates fields.
        if (c < 32) return false;
        ++s.length;
        const bool blank = c == ' ';
        switch (s.state) {
            case 1:
                if (blank) {
                    ++s.leading;
                } else {
                    ++s.id_length;
                    s.fields = 1;
                    s.state = 2;
                }
                break;
            case 2:
                if (blank) {
                    s.state = 3;
                } else {
                    ++s.id_length;
                }
                break;
            case 3:
                if (!blank) {
                    ++s.fields;
                    // The first byte of a field is not tested for a point, so points counts those
                    // from the second byte on.
                    s.field_length = 1;
                    s.state = 4;
                }
                break;
            case 4:
                if (blank) {
                    // These blanks are trailing only for now: if another field starts, they turn
                    // out to be a separator and the count goes back to 0.
                    s.trailing = 1;
                    s.state = 5;
                } else {
                    ++s.field_length;
                    if (c == '.') ++s.points;
                }
                break;
            default:
                if (blank) {
                    ++s.trailing;
                } else {
                    ++s.fields;
                    s.field_length = 1;
                    s.points = 0;
                    s.trailing = 0;
                    s.state = 4;
                }
                break;
        }
    }
    // An exhausted file also comes out as true, with length 0, which scan_fits turns down.
    return true;
}

// Rejects in turn an empty line, a line of blanks, an ID with nothing behind it, and an ID
// followed only by blanks.
bool scan_fits(const line_scan_state& s) {
    return s.length > 0 && s.length > s.leading && s.length > s.leading + s.id_length &&
           s.field_length > 0;
}

// Characters before the last field, and the ID end (the offset when the line has two fields).
int32_t scan_offset(const line_scan_state& s) { return s.length - s.field_length - s.trailing; }
int32_t scan_id_end(const line_scan_state& s) {
    // With two fields the blanks between them are counted as part of the ID column, so "A12  0120"
    // gives 5. With more fields the ID ends at its own last character: "A12 X 0120" gives 3.
    return s.fields == 2 ? scan_offset(s) : s.leading + s.id_length;
}

// Opens `name`, skips the header lines and scans the first data line. True when it fits, with
// the handle left open after that line; false with nothing open.
bool scan_first_data_line(std::string_view name, int32_t header_lines, gz_handle& h,
                          line_scan_state& s) {
    int32_t st = 0;
    gz_text_open_read(name, h, st);
    if (st != 0) return false;
    gz_skip_lines(h, header_lines);
    if (scan_line(h, s) && scan_fits(s)) return true;
    // A line that does not fit closes the handle here, so callers close it only after a true
    // result.
    gz_text_close(h, st);
    return false;
}

// Reads through the line feed; counts the non-blank bytes before it, not counting a carriage
// return that ends the line.
int32_t rest_of_line_nonblank(gz_handle h) {
    int32_t count = 0;
    bool pending_cr = false;
    uint8_t c = 0;
    while (gz_next_byte(h, c)) {
        if (c == line_feed) break;
        // A carriage return is held back until the next byte shows whether it ended the line. In
        // "x", carriage return, "y", line feed, all three bytes before the line feed count.
        if (pending_cr) ++count;
        pending_cr = c == carriage_return;
        if (!pending_cr && c != ' ') ++count;
    }
    // A carriage return that is the last byte of the file has no line feed behind it and is
    // counted.
    if (pending_cr && c != line_feed) ++count;
    return count;
}

// Reads the ID width bytes of a line check: -255 nothing at the first byte, -1 the line or file
// ended within them, 1 no word, 2 no blank before the field, else 0.
int32_t check_id_field(gz_handle h, int32_t id_width, int32_t& id_words, bool& end_flag) {
    // No byte is read in this case, so a loop that waits for end_flag would not end; check_file
    // tests the width before its loop for that reason.
    if (id_width <= 0) return 1;
    bool in_word = false;
    uint8_t c = 0;
    for (int32_t k = 1; k <= id_width; ++k) {
        if (!gz_next_byte(h, c)) {
            // Only a file that ends before the first byte raises end_flag; an end further on is a
            // broken line.
            if (k == 1) {
                end_flag = true;
                return -255;
            }
            return -1;
        }
        if (c == line_feed) return -1;
        if (c == ' ') {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            // Counts up from the value passed in, so callers set id_words to 0 first.
            ++id_words;
        }
    }
    if (id_words == 0) return 1;
    // c still holds the last byte of the ID column. If it is not a blank, the ID runs straight
    // into the field and the width does not separate them.
    if (c != ' ') return 2;
    return 0;
}

// Reads the `bytes` bytes of a line's field into buf, never past the line's end: 3 nothing left
// in the file, 6 the line or the file ended within the field (a short line: the handle is then at
// the next line), else 0.
int32_t read_field(gz_handle h, std::vector<uint8_t>& buf, int64_t bytes) {
    // Without markers there is nothing to read; buf stays as it was, which is empty in both
    // callers.
    if (bytes <= 0) return 0;
    bool line_ended = false;
    buf.resize(static_cast<std::size_t>(bytes));
    const int32_t got = gz_read_within_line(h, reinterpret_cast<char*>(buf.data()),
                                            static_cast<int32_t>(bytes), line_ended);
    if (got < 0) return 3;
    if (got < bytes) return 6;
    return 0;
}

template <class LineCheck>
void check_file(std::string_view name, int32_t id_width, std::optional<int32_t> header_lines,
                int32_t& lines, int32_t& status, LineCheck&& line_check) {
    lines = 0;
    gz_handle h = nullptr;
    int32_t st = 0;
    gz_text_open_read(name, h, st);
    if (st != 0) {
        status = -1;
        return;
    }
    status = 0;
    // Reported as status 1 without reading a line, the code a line check gives for an ID without a
    // word.
    if (id_width <= 0) {
        status = 1;
    } else {
        gz_skip_lines(h, header_lines.value_or(0));
        for (;;) {
            // The word and trailing counts are dropped, so an ID of two words or extra text after
            // the field leaves the file's status alone.
            int32_t words = 0, trailing = 0, line_status = 0;
            bool end = false;
            line_check(h, words, trailing, end, line_status);
            // Tested before the count and the status, so the end of the file is not taken for a
            // line and its -255 does not reach the caller.
            if (end) break;
            ++lines;
            // Later good lines do not reset the status; after several failures it holds the code
            // of the last one.
            if (line_status != 0) status = line_status;
        }
    }
    int32_t ignored = 0;
    gz_text_close(h, ignored);
}

}  // namespace

void gz_text_open(std::string_view name, gz_handle& handle, int32_t& status,
                  std::optional<int32_t> buffer_size, std::optional<std::string_view> mode) {
    const std::string file(trim(name));
    const bool writing =
        mode && !mode->empty() && (left_adjust(*mode)[0] == 'w' || left_adjust(*mode)[0] == 'W');
    // Any mode that does not start with w needs a file that exists and has at least one byte on
    // disk. On -1 and -2 the handle is left as the caller passed it.
    if (!writing) {
        status = -1;
        struct stat st {};
        if (file.empty() || ::stat(file.c_str(), &st) != 0) return;
        status = -2;
        if (st.st_size <= 0) return;
    }
    // The status is set before each step that can fail, so a plain return reports the step it
    // stopped at.
    status = -3;
    // Only the first two characters of the mode are kept: "rb9" opens as "rb".
    std::string m = mode ? fit(left_adjust(*mode), 2) : std::string("r ");
    const std::string m_trim(trim(m));
    handle = zlib_gzopen(file, m_trim);
    if (handle == nullptr) return;
    status = -4;
    // zlib accepts a buffer size only before the first read or write on the handle, so this has to
    // follow the open directly.
    if (zlib_gzbuffer(handle, buffer_size.value_or(gzip_buffer_length())) != 0) {
        zlib_gzclose(handle);
        handle = nullptr;
        return;
    }
    status = 0;
}

void gz_text_open_read(std::string_view name, gz_handle& handle, int32_t& status,
                       std::optional<int32_t> buffer_size) {
    gz_text_open(name, handle, status, buffer_size, std::string_view("r "));
}

void gz_text_close(gz_handle& handle, int32_t& status) {
    status = zlib_gzclose(handle) != 0 ? -1 : 0;
    // Cleared even when the close reports an error, since the handle must not be used again after
    // gzclose.
    handle = nullptr;
}

void gz_skip_lines(gz_handle handle, int32_t n) {
    uint8_t c = 0;
    for (int32_t k = 0; k < n;) {
        if (!gz_next_byte(handle, c)) return;
        // Only line feeds advance k, so n of 0 or less reads nothing, and a file with fewer lines
        // leaves the handle at its end without an error.
        if (c == line_feed) ++k;
    }
}

void gz_first_line_layout(std::string_view name, int32_t& id_end, int32_t& offset,
                          int32_t& field_width, int32_t& points, int32_t* line_count,
                          std::optional<int32_t> header_lines) {
    // Zeroed first, so a file that cannot be opened or does not fit returns all zeros.
    id_end = offset = field_width = points = 0;
    if (line_count != nullptr) *line_count = 0;
    gz_handle h = nullptr;
    line_scan_state s;
    if (!scan_first_data_line(name, header_lines.value_or(0), h, s)) return;
    int32_t st = 0;
    gz_text_close(h, st);
    offset = scan_offset(s);
    id_end = scan_id_end(s);
    field_width = s.field_length;
    points = s.points;
    if (line_count != nullptr) *line_count = count_lines_stream(name);
}

void detect_gz_real_layout(std::string_view name, int32_t& id_end, int32_t& offset,
                           int32_t& value_width, int32_t& decimals, int32_t& markers,
                           int32_t* line_count, std::optional<int32_t> header_lines) {
    id_end = offset = value_width = decimals = markers = 0;
    if (line_count != nullptr) *line_count = 0;
    gz_handle h = nullptr;
    line_scan_state s;
    const int32_t header = header_lines.value_or(0);
    if (!scan_first_data_line(name, header, h, s)) return;
    const int32_t off = scan_offset(s);
    const int32_t first_id_end = scan_id_end(s);
    const int32_t W = s.field_length;

    // The scan kept only counts, so the field's bytes are read again: back to the start, past the
    // headers, then past the off characters before the field.
    zlib_gzrewind(h);
    gz_skip_lines(h, header);
    uint8_t c = 0;
    for (int32_t k = 0; k < off; ++k) gz_next_byte(h, c);
    std::vector<uint8_t> field(static_cast<std::size_t>(W), 0);
    int32_t D = -1, E = -1, seen = 0, st = 0;
    for (int32_t p = 1; p <= W; ++p) {
        if (!gz_next_byte(h, c)) break;
        field[static_cast<std::size_t>(p - 1)] = c;
        if (c == '.') {
            ++seen;
            // D is the number of characters before the first point.
            if (seen == 1) D = p - 1;
            if (seen == 2) E = p - 2 * D - 2;
        }
    }
    gz_text_close(h, st);
    const int32_t F = D + 1 + E;
    // F must be tested before the division: a field without points leaves D and E at -1 and F at
    // -1. In the example above W / F = 12 / 4 = 3 matches the 3 points.
    if (D == 0 || E == 0 || F <= 0 || W / F != s.points) return;
    // Rounded up so that leftover characters show as one more value: W = 13 with F = 4 gives 4
    // values, and the last, from 12 to 16, runs past the field and is turned down.
    const int32_t values = (W + F - 1) / F;
    for (int32_t k = 1; k <= values; ++k) {
        const int64_t start = int64_t(k - 1) * F;
        if (start + F > W) return;  // a last value that runs past the field
        if (!is_fixed_real_value(reinterpret_cast<const char*>(field.data()) + start, F, E)) {
            return;
        }
    }
    // Stored only now that every value has passed, so a refused field leaves the zeros set at the
    // top.
    id_end = first_id_end;
    offset = off;
    value_width = F;
    decimals = E;
    markers = s.points;
    if (line_count != nullptr) *line_count = count_lines_stream(name);
}

void detect_gz_genotype_layout(std::string_view name, int32_t& id_end, int32_t& offset,
                               int32_t& value_width, int32_t& decimals, int32_t& markers,
                               int32_t* line_count, std::optional<int32_t> header_lines) {
    id_end = offset = value_width = decimals = markers = 0;
    if (line_count != nullptr) *line_count = 0;
    int32_t width = 0, points = 0;
    gz_first_line_layout(name, id_end, offset, width, points, line_count, header_lines);
    // One character per marker, unless points in the field call for the real-value pass below.
    markers = width;
    if (offset > 0 && markers > 0 && points > 0) {
        // This call zeroes the outputs before it starts, so a field with points that is not a
        // regular row of real values ends with markers 0 and not with the character layout. The
        // lines are already counted, hence the nullptr.
        detect_gz_real_layout(name, id_end, offset, value_width, decimals, markers, nullptr,
                              header_lines);
    }
}

void gz_check_genotype_line(gz_handle handle, int32_t id_width, int32_t markers, int32_t& id_words,
                            int32_t& trailing, bool& end_flag, int32_t& status) {
    end_flag = false;
    status = id_words = trailing = 0;
    status = check_id_field(handle, id_width, id_words, end_flag);
    if (status != 0) return;
    std::vector<uint8_t> buf;
    status = read_field(handle, buf, markers);
    if (status != 0) return;
    for (uint8_t c : buf) {
        if (c < '0' || c > '5') {
            status = 4;
            return;
        }
    }
    // Text after the field is only reported through trailing and does not make the line fail.
    trailing = rest_of_line_nonblank(handle);
    status = 0;
}

void gz_check_real_genotype_line(gz_handle handle, int32_t id_width, int32_t value_width,
                                 int32_t decimals, int32_t markers, int32_t& id_words,
                                 int32_t& trailing, bool& end_flag, int32_t& status) {
    end_flag = false;
    status = id_words = trailing = 0;
    status = check_id_field(handle, id_width, id_words, end_flag);
    if (status != 0) return;
    std::vector<uint8_t> buf;
    // Multiplied in 64 bits, since width times markers can exceed an int32_t.
    status = read_field(handle, buf, int64_t(value_width) * markers);
    if (status != 0) return;
    for (int32_t i = 0; i < markers && status == 0; ++i) {
        if (!is_fixed_real_value(
                reinterpret_cast<const char*>(buf.data()) + int64_t(i) * value_width, value_width,
                decimals)) {
            status = 5;
        }
    }
    // Runs after a bad value as well, so status 5 still leaves the handle at the next line.
    trailing = rest_of_line_nonblank(handle);
}

bool gz_genotype_file_ok(std::string_view name, int32_t id_width, int32_t markers,
                         std::optional<int32_t> header_lines) {
    int32_t lines = 0, status = 0;
    bool any_failed = false;
    check_file(name, id_width, header_lines, lines, status,
               [&](gz_handle h, int32_t& w, int32_t& t, bool& e, int32_t& s) {
                   gz_check_genotype_line(h, id_width, markers, w, t, e, s);
                   // The end of the file also comes with a non-zero status, so e keeps it from
                   // counting as a failure. A file that opens but has no line after the headers
                   // passes.
                   if (!e && s != 0) any_failed = true;
               });
    return status == 0 && !any_failed;
}

bool gz_real_genotype_file_ok(std::string_view name, int32_t id_width, int32_t value_width,
                              int32_t decimals, int32_t markers,
                              std::optional<int32_t> header_lines) {
    int32_t lines = 0, status = 0;
    bool any_failed = false;
    check_file(name, id_width, header_lines, lines, status,
               [&](gz_handle h, int32_t& w, int32_t& t, bool& e, int32_t& s) {
                   gz_check_real_genotype_line(h, id_width, value_width, decimals, markers, w, t, e,
                                               s);
                   if (!e && s != 0) any_failed = true;
               });
    return status == 0 && !any_failed;
}

void gz_check_genotype_file(std::string_view name, int32_t id_width, int32_t markers,
                            int32_t& lines, int32_t& status, std::optional<int32_t> header_lines) {
    // With no data lines the status is 0 and lines is 0, so a caller that needs data has to look
    // at lines too.
    check_file(name, id_width, header_lines, lines, status,
               [&](gz_handle h, int32_t& w, int32_t& t, bool& e, int32_t& s) {
                   gz_check_genotype_line(h, id_width, markers, w, t, e, s);
               });
}

void gz_check_real_genotype_file(std::string_view name, int32_t id_width, int32_t value_width,
                                 int32_t decimals, int32_t markers, int32_t& lines, int32_t& status,
                                 std::optional<int32_t> header_lines) {
    check_file(name, id_width, header_lines, lines, status,
               [&](gz_handle h, int32_t& w, int32_t& t, bool& e, int32_t& s) {
                   gz_check_real_genotype_line(h, id_width, value_width, decimals, markers, w, t, e,
                                               s);
               });
}

void gz_skip_chars(gz_handle handle, int32_t n, int32_t& status) {
    int32_t words = 0;
    bool last_blank = false;
    gz_count_words(handle, n, words, last_blank, status);
}

void gz_count_words(gz_handle handle, int32_t n, int32_t& words, bool& last_blank,
                    int32_t& status) {
    words = 0;
    last_blank = false;
    status = 0;
    bool in_word = false;
    uint8_t c = 0;
    for (int32_t k = 1; k <= n; ++k) {
        if (!gz_next_byte(handle, c)) {
            // -1 means the file was already at its end; a line feed gives -2 even as the first
            // byte.
            status = k == 1 ? -1 : -2;
            return;
        }
        // The line feed is consumed, so after -2 from here the handle is at the next line and must
        // not be followed by gz_skip_line.
        if (c == line_feed) {
            status = -2;
            return;
        }
        // After a full read this tells whether byte n was a blank, that is, whether a column
        // boundary falls there.
        last_blank = c == ' ';
        if (last_blank) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++words;
        }
    }
}

void gz_skip_line(gz_handle handle) {
    uint8_t c = 0;
    // Called at the start of a line, this drops that whole line; at the end of the file it returns
    // quietly.
    while (gz_next_byte(handle, c)) {
        if (c == line_feed) return;
    }
}

int32_t gz_count_nonblank(gz_handle handle) { return rest_of_line_nonblank(handle); }

void gz_scan_line_layout(gz_handle handle, gz_line_scan& scan) {
    line_scan_state s;
    const bool usable = scan_line(handle, s);
    scan.leading = s.leading;
    scan.id_length = s.id_length;
    scan.field_length = s.field_length;
    scan.points = s.points;
    scan.fields = s.fields;
    // Length 0 marks an unusable line; the other counts still hold what was seen before the bad
    // byte.
    scan.length = usable ? s.length : 0;
    // For "A12  0120" this is 9 - 0 - 4 - 3 - 0 = 2. With more than two fields it also spans the
    // fields in between: "A12 X 0120" gives 3.
    scan.gap = s.length - s.trailing - s.field_length - s.id_length - s.leading;
}

}  // namespace quarnel
