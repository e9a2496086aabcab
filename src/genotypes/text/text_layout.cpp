// Text genotype layout: the first-line rules on a line in memory, their file forms, the
// real-value measure between the first two points, and the small line probes. The probes read
// lines as they stand (lone_cr::kept): they look at files that may not be text, and a carriage
// return is a control byte that fails their layout.
#include "genotypes/text/text_layout.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "base/units.h"
#include "genotypes/text/stream_reader.h"

namespace quarnel {

namespace {

// Works out where the genotype field of a text line begins and how its values are packed. The
// functions that take a file name open it, read one line through first_line and close it again.
// Three of them pass that line to analyse_first_line, which wraps analyse_line_layout and reports
// failure as zeros. They clear their outputs first and fill them only after the checks pass, so
// zeros mean no layout. The line count is a separate pass that opens the file afresh. The scanning
// functions that take a unit instead advance it by one line per call.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_number_start(char c) { return is_digit(c) || c == '+' || c == '-'; }
inline bool has_control(std::string_view s) {
    for (char c : s) {
        // The cast matters where char is signed: a byte of 128 or more would be negative and would
        // count as a control byte.
        if (static_cast<uint8_t>(c) < 32) return true;
    }
    return false;
}

// The first line of `name` (without its line end); false when it cannot be read.
bool first_line(std::string_view name, std::string& line) {
    const int32_t unit = open_text_unit(name);
    if (unit == 0) return false;
    const bool ok = read_line(unit, line, lone_cr::kept) == iostat_ok;
    close_unit(unit);
    return ok;
}

// Whether value k (0-based) of v + 1 + d characters lies within `field` and is a real value.
bool value_ok(std::string_view field, int64_t k, int32_t v, int32_t d) {
    const int64_t w = int64_t(v) + 1 + d;
    // A value cut off by the end of the field fails here, before its characters are read. With w =
    // 4 and 10 characters, k = 2 needs 12 and is refused.
    if (k * w + w > static_cast<int64_t>(field.size())) return false;
    return is_fixed_real_value(field.data() + k * w, static_cast<int32_t>(w), d);
}

// id_end + gap is the column of the last blank before the field, hence the number of characters to
// skip. A length or width of 0 marks a line that did not fit.
struct first_line_result {
    int32_t id_end = 0, gap = 0, width = 0, real_values = 0, length = 0;
};

// The first-line analysis of a line already read; all 0 when it does not fit.
first_line_result analyse_first_line(std::string_view line) {
    first_line_result r;
    if (has_control(line)) return r;
    line_layout l;
    int32_t status = 0;
    const int32_t T = static_cast<int32_t>(len_trim(line));
    // Passing the trimmed length makes an ID followed only by blanks a single field (status 2)
    // instead of an ID with nothing after it (status 3).
    analyse_line_layout(T, line, l, status);
    if (status != 0) return r;
    r.id_end = l.id_end;
    r.gap = l.last_blank - l.id_end;
    r.width = T - l.last_blank;
    r.real_values = l.real ? l.values : 0;
    r.length = T;
    return r;
}

// Opens the file a second time, so callers reach it only after first_line has closed its unit. A
// null pointer saves the whole pass.
void count_lines_into(std::string_view name, int32_t* line_count) {
    if (line_count != nullptr) *line_count = count_file_records(name);
}

}  // namespace

// The point must stand at index width - decimals - 1, and the number of characters before it is
// fixed by that. Width 4 with 2 decimals puts it at index 1, so "1.25" passes, and so does "+.25",
// since a sign may fill the first place. A width too small to hold the point fails before any
// character is read.
bool is_fixed_real_value(const char* p, int32_t width, int32_t decimals) {
    const int32_t k = width - decimals - 1;
    if (k < 0) return false;
    for (int32_t j = 0; j < k; ++j) {
        if (j == 0 ? !is_number_start(p[j]) : !is_digit(p[j])) return false;
    }
    if (p[k] != '.') return false;
    for (int32_t j = 1; j <= decimals; ++j) {
        if (!is_digit(p[k + j])) return false;
    }
    return true;
}

// Works in 1-based columns. For "A1 0.501.25" the ID ends at column 2, the last blank is column 3
// and the field has 8 characters. The points at field positions 2 and 6 give 2 decimals, width 4
// and 2 values.
void analyse_line_layout(int32_t line_length, std::string_view line, line_layout& layout,
                         int32_t& status) {
    layout = line_layout{};
    // The fields are walked over the whole line; the genotype field ends at its last non-blank.
    line = line.substr(0, static_cast<std::size_t>(std::max(line_length, 0)));
    const int32_t L = static_cast<int32_t>(line.size());
    const int32_t T = static_cast<int32_t>(len_trim(line));
    auto at = [&](int32_t col) { return line[static_cast<std::size_t>(col - 1)]; };
    int32_t c = 1;
    while (c <= L && at(c) == ' ') ++c;
    if (c > L) {
        status = 1;
        return;
    }
    while (c <= L && at(c) != ' ') ++c;
    if (c > L) {
        status = 2;
        return;
    }
    layout.id_end = c - 1;
    while (c <= L && at(c) == ' ') ++c;
    if (c > L) {
        status = 3;
        return;
    }
    const int32_t k = c;
    // The walk goes back from the end, so fields between the ID and the genotypes are passed over.
    // It stops at the blank after the ID at the latest.
    int32_t P = T;
    while (P >= 1 && at(P) != ' ') --P;
    layout.last_blank = P;
    const int32_t W = T - P;
    const std::string_view field =
        line.substr(static_cast<std::size_t>(P), static_cast<std::size_t>(W));
    for (char ch : field) {
        if (!is_digit(ch) && ch != '.' && ch != '+' && ch != '-') {
            status = 4;
            return;
        }
    }
    // With just two fields the ID is widened to take in the blanks, so the gap becomes 0 while the
    // offset is unchanged. "A1 0120" gives id_end 3 and gap 0; "A1 7 0120" gives id_end 2 and gap
    // 3, thus offset 5.
    if (P == k - 1) layout.id_end = P;
    const std::size_t first = field.find('.');
    if (first == std::string_view::npos) {
        layout.values = W;
        layout.value_width = 1;
        status = 0;
        return;
    }
    // Set ahead of the checks, so each early return below reports a malformed real field.
    status = 5;
    const int32_t D1 = static_cast<int32_t>(first) + 1;
    const int32_t D2 = static_cast<int32_t>(field.rfind('.')) + 1;
    // Decimals are what follows the last point. The width adds the characters up to and including
    // the first point, so both ends of the field fix the spacing tested next.
    const int32_t d = W - D2;
    const int32_t w = D1 + d;
    int32_t n = 0;
    for (int32_t j = 0; j <= ((D2 - D1) + w) / w - 1; ++j) {
        const int32_t pos = D1 + j * w;
        if (pos > W || field[static_cast<std::size_t>(pos - 1)] != '.') return;
        ++n;
    }
    // The count is rounded up so that a leftover piece is tested too. "0.51.25" gives w = 4 and
    // one point at the expected spacing; its second piece has 3 characters, fails value_ok and
    // leaves status 5.
    for (int64_t v = 0; v < (W + w - 1) / w; ++v) {
        if (!value_ok(field, v, D1 - 1, d)) return;
    }
    layout.values = n;
    layout.real = true;
    layout.value_width = w;
    layout.decimals = d;
    status = 0;
}

void read_first_line_layout(int32_t unit, int32_t& id_end, int32_t& gap, int32_t& field_width,
                            int32_t& real_values, int32_t& line_length) {
    id_end = gap = field_width = real_values = line_length = 0;
    rewind_unit(unit);
    std::string line;
    if (read_line(unit, line, lone_cr::kept) != iostat_ok) return;
    const first_line_result r = analyse_first_line(line);
    id_end = r.id_end;
    gap = r.gap;
    field_width = r.width;
    real_values = r.real_values;
    line_length = r.length;
}

void detect_text_genotype_layout(std::string_view name, int32_t& offset, int32_t& value_width,
                                 int32_t& decimals, int32_t& markers, int32_t* line_count) {
    offset = value_width = decimals = markers = 0;
    if (line_count != nullptr) *line_count = 0;
    std::string line;
    if (!first_line(name, line)) return;
    const first_line_result r = analyse_first_line(line);
    if (r.length == 0 || r.width == 0) return;
    markers = r.width;
    offset = r.id_end + r.gap;
    count_lines_into(name, line_count);
    if (offset > 0 && markers > 0 && r.real_values > 0) {
        // This call clears offset and markers and measures them again, so a field with a single
        // real value ends with all four at 0. The line count is not passed, which keeps the number
        // stored above. Integer codes skip the call and keep value_width 0.
        check_real_value_layout(name, offset, value_width, decimals, markers);
    }
}

void check_real_value_layout(std::string_view name, int32_t& offset, int32_t& value_width,
                             int32_t& decimals, int32_t& values, int32_t* line_count) {
    offset = value_width = decimals = values = 0;
    if (line_count != nullptr) *line_count = 0;
    std::string line;
    if (!first_line(name, line)) return;
    const first_line_result r = analyse_first_line(line);
    if (r.length == 0 || r.width == 0) return;
    const int32_t off = r.id_end + r.gap;
    const std::string_view field = std::string_view(line).substr(static_cast<std::size_t>(off),
                                                                 static_cast<std::size_t>(r.width));
    // v is the number of characters before the first point. The second point stands at 2v + d + 2,
    // which is solved for d: in "0.501.25" v = 1 and the second point is at 6, so d = 2.
    int32_t v = -1, d = 0, seen = 0;
    for (int32_t i = 1; i <= static_cast<int32_t>(field.size()); ++i) {
        if (field[static_cast<std::size_t>(i - 1)] != '.') continue;
        ++seen;
        if (seen == 1) v = i - 1;
        if (seen == 2) d = i - 2 * v - 2;
    }
    // v stays -1 for integer codes and d stays 0 when there is only one point. Values without
    // decimals also end here.
    if (v <= 0 || d <= 0) return;
    const int32_t w = v + 1 + d;
    // The first analysis measured the width from both ends of the field, this one from its first
    // two points; the value counts must agree.
    if (r.real_values != r.width / w) return;
    for (int64_t k = 0; k < (r.width + w - 1) / w; ++k) {
        if (!value_ok(field, k, v, d)) return;
    }
    offset = off;
    value_width = w;
    decimals = d;
    values = r.real_values;
    count_lines_into(name, line_count);
}

void probe_text_genotype_layout(std::string_view name, int32_t& offset, int32_t& field_width,
                                int32_t& real_values, int32_t* line_count) {
    offset = field_width = real_values = 0;
    if (line_count != nullptr) *line_count = 0;
    std::string line;
    if (!first_line(name, line)) return;
    const first_line_result r = analyse_first_line(line);
    if (r.length == 0 || r.width == 0) return;
    offset = r.id_end + r.gap;
    field_width = r.width;
    real_values = r.real_values;
    count_lines_into(name, line_count);
}

// Uses no genotype rules, so the second field may hold other characters, such as letters.
void probe_second_field_layout(std::string_view name, int32_t& before, int32_t& width,
                               int32_t* line_count) {
    before = width = 0;
    if (line_count != nullptr) *line_count = 0;
    std::string line;
    if (!first_line(name, line)) return;
    // Cutting at the carriage return keeps a CR LF line end out of the field width.
    const std::size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    std::size_t c = line.find_first_not_of(' ');
    if (c == std::string::npos) return;
    c = line.find(' ', c);
    if (c == std::string::npos) return;
    c = line.find_first_not_of(' ', c);
    if (c == std::string::npos) return;
    // When no blank follows, find returns npos, the largest size_t, and min turns it into the line
    // length.
    const std::size_t end = std::min(line.find(' ', c), line.size());
    before = static_cast<int32_t>(c);
    width = static_cast<int32_t>(end - c);
    count_lines_into(name, line_count);
}

// The state only moves forward, so a blank after the field ends the scan. "A1  0.5 x" gives 2 ID
// characters, gap 2, 3 field characters, 1 point and 8 characters read, the ending blank included.
void scan_line_layout(int32_t unit, line_scan& scan) {
    scan = line_scan{};
    std::string line;
    if (read_line(unit, line, lone_cr::kept) != iostat_ok) return;
    int32_t state = 1;
    for (char ch : line) {
        if (static_cast<uint8_t>(ch) < 32) {
            // Only chars_read is cleared; the other counts keep what was gathered before the
            // control byte.
            scan.chars_read = 0;
            return;
        }
        ++scan.chars_read;
        const bool blank = ch == ' ';
        if (state == 1) {
            if (blank) {
                ++scan.leading;
            } else {
                ++scan.id_chars;
                state = 2;
            }
        } else if (state == 2) {
            if (blank) {
                ++scan.gap;
                state = 3;
            } else {
                ++scan.id_chars;
            }
        } else if (state == 3) {
            if (blank) {
                ++scan.gap;
            } else {
                ++scan.field_chars;
                state = 4;
            }
        } else if (is_number_start(ch) || ch == '.') {
            ++scan.field_chars;
            if (ch == '.') ++scan.points;
        } else {
            return;
        }
    }
}

// Opens and closes a unit of its own, so a unit the caller has open keeps its position. Reading
// stops at the first status other than iostat_ok, and a result of 0 can also mean an empty file.
int32_t count_file_records(std::string_view name) {
    const int32_t unit = open_text_unit(name);
    if (unit == 0) return 0;
    int32_t n = 0;
    std::string_view line;
    while (read_line_view(unit, line, lone_cr::kept) == iostat_ok) ++n;
    close_unit(unit);
    return n;
}

int32_t count_line_fields(int32_t unit, int32_t& fields, int32_t* chars_read) {
    fields = 0;
    int32_t chars = 0;
    std::string line;
    if (read_line(unit, line, lone_cr::kept) == iostat_ok) {
        // A field is counted at its first character, so runs of blanks add nothing: "A1  7 0120"
        // has 3 fields in 10 characters.
        bool in_field = false;
        for (char ch : line) {
            if (static_cast<uint8_t>(ch) < 32) {
                chars = 0;
                break;
            }
            ++chars;
            if (ch == ' ') {
                in_field = false;
            } else if (!in_field) {
                in_field = true;
                ++fields;
            }
        }
    }
    if (chars_read != nullptr) *chars_read = chars;
    return chars;
}

}  // namespace quarnel
