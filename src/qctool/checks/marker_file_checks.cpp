// Layout parse, first-line checks and whole-file checks of the QC tool's marker files.
#include "qctool/checks/marker_file_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/gzip/gzip_lines.h"
#include "genotypes/text/gz_text_files.h"
#include "qctool/checks/genotype_digits.h"
#include "qctool/checks/line_blocks.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"

namespace quarnel {

namespace {

// Character k (1-based) of the line, a blank beyond nchar or the text.
struct padded_line {
    std::string_view text;
    int32_t nchar;
    char operator()(int32_t k) const {
        if (k < 1 || k > nchar || static_cast<std::size_t>(k) > text.size()) return ' ';
        return text[static_cast<std::size_t>(k - 1)];
    }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_genotype_character(char c) { return is_digit(c) || c == '.' || c == '+' || c == '-'; }

// Steps 6 to 12 of the parse: the genotype field is columns first..last of the line.
// `checked`: the characters were already tested for code 4.
void parse_genotype_field(const padded_line& line, int32_t first, int32_t last,
                          marker_layout& layout, int32_t& code, bool checked = false) {
    const int32_t F = last - first + 1;
    auto field = [&](int32_t k) { return line(first + k - 1); };
    code = 4;
    for (int32_t k = 1; k <= F && !checked; ++k) {
        if (!is_genotype_character(field(k))) return;
    }
    code = 5;
    int32_t d1 = 0;
    int32_t dL = 0;
    for (int32_t k = 1; k <= F; ++k) {
        if (field(k) == '.') {
            if (d1 == 0) d1 = k;
            dL = k;
        }
    }
    if (d1 == 0) {
        // Integer genotypes are the codes 0 to 5; a sign or another digit is none of them.
        for (int32_t k = 1; k <= F; ++k) {
            if (field(k) < '0' || field(k) > '5') {
                code = 4;
                return;
            }
        }
        layout.nmarkers = F;
        layout.width = 1;
        layout.precision = 1;
        layout.real_genotypes = false;
        code = 0;
        return;
    }
    layout.precision = F - dL;
    layout.width = d1 + layout.precision;
    const int32_t w = layout.width;
    layout.nmarkers = 0;
    for (int32_t k = 1; k <= F / w; ++k) {
        if (field(d1 + (k - 1) * w) != '.') return;
        layout.nmarkers = k;
    }
    // A value that runs past the field meets blanks and fails here.
    for (int32_t k = 1; k <= (F + w - 1) / w; ++k) {
        const int32_t base = (k - 1) * w;
        const char c1 = field(base + 1);
        if (!(is_digit(c1) || c1 == '+' || c1 == '-')) return;
        for (int32_t p = 2; p <= d1 - 1; ++p) {
            if (!is_digit(field(base + p))) return;
        }
        if (field(base + d1) != '.') return;
        for (int32_t p = d1 + 1; p <= w; ++p) {
            if (!is_digit(field(base + p))) return;
        }
    }
    layout.real_genotypes = true;
    code = 0;
}

// Steps 1 to 4 of the parse: the first non-blank i, the blank b after it, the non-blank j after
// that. False (with the code) when one is missing.
bool find_id(const padded_line& line, marker_layout& layout, int32_t& code, int32_t& j) {
    const int32_t n = line.nchar;
    layout.leading = 0;
    layout.width = 0;
    layout.precision = 0;
    layout.real_genotypes = false;
    code = 1;
    int32_t i = 1;
    while (i <= n && line(i) == ' ') ++i;
    if (i > n) return false;
    code = 2;
    int32_t b = i + 1;
    while (b <= n && line(b) != ' ') ++b;
    if (b > n) return false;
    code = 3;
    layout.id_width = b - 1;
    j = b + 1;
    while (j <= n && line(j) == ' ') ++j;
    return j <= n;
}

const char* error_text(int32_t code) {
    switch (code) {
        case 1:
            return "No ID column (or empty line)";
        case 2:
            return "No separator spaces";
        case 3:
            return "No marker genotypes";
        case 4:
            return "White spaces or non-numeric characters";
        case 5:
            return "Illegal format for real genotypes";
        case 6:
            return "Different length of genotypes";
        case 11:
            return "Different leading columns compered with the first line";
        case 12:
            return "Different number of markers compared with the first line";
        case 13:
            return "Different marker width compared with the first line";
        case 14:
            return "Different precision compared with the first line";
        default:
            return "Unknown error";
    }
}

// Opens the file "old" for reading on a free QC unit; -1 when it cannot be opened.
int32_t open_marker_file(std::string_view file_name, bool stream) {
    const int32_t unit = qc_free_unit();
    if (unit < 0) return -1;
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    if (stream) {
        opt.form = file_form::unformatted;
        opt.access = file_access::stream;
    }
    int ios = 0;
    open_unit(unit, trim(file_name), opt, &ios);
    return ios == 0 ? unit : -1;
}

// Reads the next record; false at the end or on a failed read. The view stays valid until the
// next read of the unit.
bool next_record(int32_t unit, std::string_view& line) {
    return read_line_view(unit, line) == iostat_ok;
}

// Code of a record read into nchar + 1 characters: 6 when it is longer than nchar, else the
// parse's.
void parse_record(std::string_view record, int32_t nchar, marker_layout& layout, int32_t& code,
                  bool two_fields = false) {
    if (record.size() > static_cast<std::size_t>(nchar) &&
        record[static_cast<std::size_t>(nchar)] != ' ') {
        code = 6;
        return;
    }
    if (two_fields) {
        qc_genomic_parse_two_field_line(nchar, record, layout, code);
    } else {
        qc_genomic_parse_line(nchar, record, layout, code);
    }
}

// True when a record of a file whose first line holds one-character codes parses as that line
// does (code 0, the same leading columns and markers): the first nchar characters are an ID
// before the blank at column `leading`, then nothing but codes "0" to "5" up to nchar, and
// nothing but a blank follows. A record this does not recognise goes through the full parse.
bool matches_integer_layout(std::string_view record, int32_t nchar, const marker_layout& first) {
    if (first.real_genotypes || first.leading < 2 || first.nmarkers != nchar - first.leading)
        return false;
    const std::size_t n = static_cast<std::size_t>(nchar);
    const std::size_t lead = static_cast<std::size_t>(first.leading);
    if (record.size() < n || (record.size() > n && record[n] != ' ')) return false;
    if (record[lead - 1] != ' ') return false;
    if (record.substr(0, lead - 1).find_first_not_of(' ') == std::string_view::npos) return false;
    return qc_all_codes_0_to_5(record.data() + lead, n - lead);
}

void print_layout(const marker_layout& m, bool gzip, int32_t screen_level, int32_t log) {
    auto line = [&](std::string_view label, const std::string& value) {
        qc_print(std::string(label) + value, screen_level, log);
    };
    line("   number of characters        = ", qc_i0(m.nchar));
    line(gzip ? "   number of characters of ID  = " : "   number of ID characters     = ",
         qc_i0(m.id_width));
    line("   number of leading header    = ", qc_i0(m.leading));
    line("   number of markers           = ", qc_i0(m.nmarkers));
    line("   real genotypes (T=yes)      = ", m.real_genotypes ? "T" : "F");
    line("   width of genotype           = ", qc_i0(m.width));
    line("   precision of genotype       = ", qc_i0(m.precision));
}

void print_header_lines(int32_t header_lines, int32_t screen_level, int32_t log) {
    if (header_lines > 0) {
        qc_print("      number of header lines   = " + qc_i0(header_lines), screen_level, log);
    }
}

// The layout of the first data line through zlib; false when it has none.
bool gzip_first_layout(std::string_view file_name, int32_t skip, marker_layout& m) {
    detect_gz_genotype_layout(file_name, m.id_width, m.leading, m.width, m.precision, m.nmarkers,
                              nullptr, skip);
    m.real_genotypes = m.width != 0 || m.precision != 0;
    m.nchar = m.real_genotypes ? m.leading + m.nmarkers * m.width : m.leading + m.nmarkers;
    return m.leading > 0 && m.nmarkers > 0;
}

void summary_lines(int32_t lines, int32_t errors, int32_t screen_level, int32_t log) {
    double seconds = 0;
    qc_timer("end", &seconds);
    qc_print("   number of lines             = " + qc_i0(lines), screen_level, log);
    qc_print("   number of errors            = " + qc_i0(errors), screen_level, log);
    qc_print(
        "   elapsed time                = " + std::string(trim(fmt_F(seconds, 0, 1))) + " sec.",
        screen_level, log);
}

// Lines of a gz handle, read in blocks; a line feed ends a line and a carriage return right
// before it is dropped.
struct gz_lines {
    gz_handle handle;
    std::vector<char> buffer = std::vector<char>(65536);
    std::size_t position = 0, filled = 0;
    bool next(std::string& line) {
        line.clear();
        bool any = false;
        for (;;) {
            if (position == filled) {
                const int32_t got =
                    zlib_gzread(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
                if (got <= 0) break;
                position = 0;
                filled = static_cast<std::size_t>(got);
            }
            any = true;
            const char* start = buffer.data() + position;
            const void* lf = std::memchr(start, '\n', filled - position);
            if (lf == nullptr) {
                line.append(start, filled - position);
                position = filled;
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
            line.append(start, n);
            position += n + 1;
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return any;
    }
};

// A fixed-width real value: a digit or sign first, digits, the point `precision` places from
// its end, then digits.
bool gzip_real_value_ok(std::string_view v, int32_t precision) {
    const int32_t w = static_cast<int32_t>(v.size());
    const int32_t point = w - precision - 1;
    if (point < 0 || v[static_cast<std::size_t>(point)] != '.') return false;
    for (int32_t k = 0; k < w; ++k) {
        if (k == point) continue;
        const char c = v[static_cast<std::size_t>(k)];
        if (!(is_digit(c) || (k == 0 && (c == '+' || c == '-')))) return false;
    }
    return point > 0 || precision > 0;
}

// The code of one line against the first line's layout, read as the plain check reads a short
// line (blanks after its end): the leading part must hold a word (1 when blank, as an empty
// line is) and end with a blank (2; 3 when the line ends there), then nmarkers genotypes follow
// (3 none, 6 fewer, 4 a code outside "0" to "5", 5 a real value out of form); what follows is
// ignored.
int32_t gzip_line_code(std::string_view line, const marker_layout& m) {
    const std::size_t lead = static_cast<std::size_t>(std::max(m.leading, 0));
    if (m.leading <= 0) return 1;
    const std::string_view id = line.substr(0, std::min(line.size(), lead));
    if (id.find_first_not_of(' ') == std::string_view::npos) return 1;
    if (line.size() < lead) return 3;
    if (id.back() != ' ') return 2;
    const std::size_t w = m.real_genotypes ? static_cast<std::size_t>(m.width) : 1;
    const std::size_t need = w * static_cast<std::size_t>(m.nmarkers);
    const std::string_view field = line.substr(lead);
    if (field.empty()) return 3;
    if (field.size() < need) return 6;
    if (!m.real_genotypes) {
        for (std::size_t k = 0; k < need; ++k) {
            if (field[k] < '0' || field[k] > '5') return 4;
        }
        return 0;
    }
    for (std::size_t k = 0; k < need; k += w) {
        if (!gzip_real_value_ok(field.substr(k, w), m.precision)) return 5;
    }
    return 0;
}

void skip_records(int32_t unit, int32_t n) {
    std::string_view line;
    for (int32_t k = 0; k < n; ++k) {
        if (!next_record(unit, line)) return;
    }
}

// Pass 2 of the checks: the file opened for formatted reading with its header lines skipped
// (and announced); -1 after the "File not opened" line.
int32_t open_at_first_record(std::string_view file_name, int32_t skip, int32_t screen_level,
                             int32_t log) {
    const int32_t unit = open_marker_file(file_name, false);
    if (unit < 0) {
        qc_print("   [Error]   File not opened; file = " + std::string(trim(file_name)),
                 screen_level, log);
        return -1;
    }
    print_header_lines(skip, screen_level, log);
    skip_records(unit, skip);
    return unit;
}

// What the first data line holds instead of printable text, for the "Non-printable" line: the
// file, the line and the byte.
std::string fault_text(std::string_view file_name, int32_t header_lines,
                       const first_line_fault& f) {
    const std::string where =
        ", file " + std::string(trim(file_name)) + ", line " + qc_i0(header_lines + 1);
    if (f.byte_order_mark && f.column == 1)
        return where + ": a UTF-8 byte-order mark starts the line; save the file without it";
    const std::string at = where + ", column " + qc_i0(f.column);
    if (f.byte == '\t') return at + ": a tab; fields are separated by blanks";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(f.byte));
    return at + ": byte " + hex;
}

// Scans `got` bytes of the first data line, counting the printable ones (31 to 126) into nchar:
// true once the line has ended (at a carriage return or a line feed, told in *line_end: 0 or -1)
// or a byte outside that range was met (status -2, described in *fault when given).
bool scan_first_line(const char* bytes, std::size_t got, int32_t& nchar, int32_t& status,
                     int32_t* line_end, first_line_fault* fault) {
    for (std::size_t k = 0; k < got; ++k) {
        const unsigned char c = static_cast<unsigned char>(bytes[k]);
        if (c == '\r' || c == '\n') {
            if (line_end) *line_end = c == '\n' ? 0 : -1;
            return true;
        }
        if (c < 31 || c > 126) {
            status = -2;
            if (fault) {
                fault->column = nchar + 1;
                fault->byte = c;
                fault->byte_order_mark = c == 0xEF && k + 2 < got &&
                                         static_cast<unsigned char>(bytes[k + 1]) == 0xBB &&
                                         static_cast<unsigned char>(bytes[k + 2]) == 0xBF;
            }
            return true;
        }
        ++nchar;
    }
    return false;
}

// The first data line of a gzip file (after header_lines lines) scanned through zlib as the plain
// check scans it: true, with the fault, when it holds a byte outside 31 to 126 (a byte-order mark,
// a tab). False also when zlib cannot give the text; the layout check reports that.
bool gzip_first_line_fault(std::string_view file_name, int32_t header_lines,
                           first_line_fault& fault) {
    gz_handle handle = nullptr;
    int32_t open_status = 0;
    gz_text_open(file_name, handle, open_status, gzip_buffer_length());
    if (open_status != 0) return false;
    if (header_lines > 0) gz_skip_lines(handle, header_lines);
    int32_t nchar = 0, status = 0;
    std::array<char, 65536> chunk;
    bool done = false;
    while (!done) {
        const int32_t got = zlib_gzread(handle, chunk.data(), static_cast<int32_t>(chunk.size()));
        if (got <= 0) break;
        done = scan_first_line(chunk.data(), static_cast<std::size_t>(got), nchar, status, nullptr,
                               &fault);
    }
    int32_t close_status = 0;
    gz_text_close(handle, close_status);
    return status == -2;
}

// The line for a marker file without a genotype line: empty, or ending within its `header_lines`
// header lines after `lines` lines.
void no_genotype_line(std::string_view file_name, int32_t lines, int32_t header_lines,
                      int32_t screen_level, int32_t log) {
    const std::string file = "   [Error]   Marker file " + std::string(trim(file_name));
    if (lines <= 0) {
        qc_print(file + ": the file is empty, no genotype line.", screen_level, log);
    } else {
        qc_print(file + ": the file ends after " + qc_i0(lines) + " lines, within its " +
                     qc_i0(header_lines) + " header lines; no genotype line.",
                 screen_level, log);
    }
}

// The line that follows code 4 when the genotype field holds a digit that is not a code of a
// file of one-character codes (6 to 9): the file, the line (header lines counted), the animal, the
// column and the marker of the first one, and the codes the genotype storages take. Empty for a
// field of decimal numbers, and where the first character that is no code is not a digit (a
// blank, a letter or a sign are what the code's own line says). `first` and `end` bound the
// genotype field in `record`.
std::string digit_not_a_code(std::string_view file_name, int32_t line, std::string_view record,
                             std::size_t first, std::size_t end) {
    end = std::min(end, record.size());
    if (first >= end) return {};
    const std::string_view field = record.substr(first, end - first);
    if (field.find('.') != std::string_view::npos) return {};
    const std::size_t k = field.find_first_not_of("012345");
    if (k == std::string_view::npos || !is_digit(field[k])) return {};
    const std::size_t id_start = record.find_first_not_of(' ');
    const std::string_view id = record.substr(id_start, record.find(' ', id_start) - id_start);
    return "   [Error]   Marker file " + std::string(trim(file_name)) + ", line " + qc_i0(line) +
           ", animal " + std::string(id) + ", column " +
           qc_i0(static_cast<int32_t>(first + k + 1)) + " (marker " +
           qc_i0(static_cast<int32_t>(k + 1)) + "): the digit " + field[k] +
           " is not a genotype code; integer genotypes are the codes 0 to 5 (0, 1 or 2 copies "
           "of the counted allele, 5 missing; 3 and 4 are read as missing)";
}

// The error line of `code` for data line `line`, and after code 4 the line that names a digit
// that is not a code (digit_not_a_code; `header_lines` lines come before the data lines).
void report_line_error(std::string_view file_name, int32_t header_lines, int32_t line,
                       std::string_view record, std::size_t first, std::size_t end,
                       int32_t screen_level, int32_t log, int32_t code) {
    qc_format_error_message(line, screen_level, log, code);
    if (code != 4) return;
    const std::string digit = digit_not_a_code(file_name, header_lines + line, record, first, end);
    if (!digit.empty()) qc_print(digit, screen_level, log);
}

// The end of the genotype field of a plain file's record read into nchar characters: its last
// non-blank character within them.
std::size_t plain_field_end(std::string_view record, int32_t nchar) {
    const std::string_view kept =
        record.substr(0, std::min(record.size(), static_cast<std::size_t>(std::max(nchar, 0))));
    const std::size_t last = kept.find_last_not_of(' ');
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

void qc_format_error_message(int32_t line_number, int32_t screen_level, int32_t log_unit,
                             int32_t code) {
    std::string text =
        "   [Error]   " + std::string(error_text(code)) + "; line = " + qc_i0(line_number);
    if (text.size() > 128) text.resize(128);
    qc_print(text, screen_level, log_unit);
}

void qc_genomic_parse_line(int32_t nchar, std::string_view line, marker_layout& layout,
                           int32_t& code) {
    const padded_line p{line, nchar};
    int32_t j = 0;
    if (!find_id(p, layout, code, j)) return;
    int32_t t = nchar;
    while (t > 0 && p(t) == ' ') --t;
    int32_t leading = t;
    while (leading > 0 && p(leading) != ' ') --leading;
    layout.leading = leading;
    code = 4;
    for (int32_t k = leading + 1; k <= t; ++k) {
        if (!is_genotype_character(p(k))) return;
    }
    if (j == leading + 1) layout.id_width = leading;
    parse_genotype_field(p, leading + 1, t, layout, code, true);
}

void qc_genomic_parse_two_field_line(int32_t nchar, std::string_view line, marker_layout& layout,
                                     int32_t& code) {
    const padded_line p{line, nchar};
    int32_t j = 0;
    if (!find_id(p, layout, code, j)) return;
    int32_t t = nchar;
    while (t > 0 && p(t) == ' ') --t;
    layout.id_width = j - 1;
    layout.leading = 0;
    parse_genotype_field(p, j, t, layout, code);
}

void qc_genomic_genotype_file_format(std::string_view file_name, std::string& container,
                                     std::string& format, int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Checking the snp-file format", screen_level, log, 1);
    status = 0;
    container = is_gzip_file(file_name) ? "gzip" : "plain";
    format = "text";
    container.resize(8, ' ');
    format.resize(8, ' ');
    qc_print("   file container              = " + std::string(trim(container)), screen_level, log);
    qc_print("   file format                 = " + std::string(trim(format)), screen_level, log);
}

void qc_genomic_count_first_line(std::string_view file_name, int32_t& nchar, int32_t& status,
                                 int32_t* line_end, std::optional<int32_t> header_lines,
                                 first_line_fault* fault) {
    nchar = 0;
    status = -1;
    const int32_t unit = open_marker_file(file_name, true);
    if (unit < 0) return;
    int32_t skip_status = 0;
    qc_skip_lines_stream(unit, header_lines.value_or(0), skip_status);
    status = 0;
    std::array<char, 65536> chunk;
    bool done = false;
    while (!done) {
        const std::size_t got = read_bytes(unit, chunk.data(), chunk.size());
        if (got == 0) break;
        done = scan_first_line(chunk.data(), got, nchar, status, line_end, fault);
    }
    close_unit(unit);
}

void qc_genomic_read_parse_line(int32_t unit, int32_t nchar, marker_layout& layout, int32_t& code) {
    std::string_view record;
    code = -1;
    if (!next_record(unit, record)) return;
    parse_record(record, nchar, layout, code);
}

void qc_genomic_read_parse_two_field_line(int32_t unit, int32_t nchar, marker_layout& layout,
                                          int32_t& code) {
    std::string_view record;
    code = -1;
    if (!next_record(unit, record)) return;
    parse_record(record, nchar, layout, code, true);
}

void qc_genomic_parse_text_quick(std::string_view file_name, marker_layout& layout,
                                 int32_t screen_level, int32_t& status,
                                 std::optional<int32_t> log_unit,
                                 std::optional<int32_t> header_lines) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Checking the first line of marker file", screen_level, log, 1);
    const int32_t skip = header_lines.value_or(0);
    layout.nchar = layout.id_width = layout.leading = layout.nmarkers = 0;
    layout.width = layout.precision = 0;
    layout.real_genotypes = false;
    first_line_fault fault;
    qc_genomic_count_first_line(file_name, layout.nchar, status, nullptr, skip, &fault);
    if (status == -1) {
        qc_print("   [Error]   No existing file = " + std::string(trim(file_name)), screen_level,
                 log);
        return;
    }
    if (status == -2) {
        qc_print("   [Error]   Non-printable characters found; perhaps non-text file" +
                     fault_text(file_name, skip, fault),
                 screen_level, log);
        return;
    }
    status = -1;
    const int32_t unit = open_at_first_record(file_name, skip, screen_level, log);
    if (unit < 0) return;
    std::string_view record;
    const int ios = read_line_view(unit, record);
    if (ios == iostat_end) {
        // Not a broken file: there is no line to judge.
        const int32_t lines = static_cast<int32_t>(unit_line_number(unit));
        close_unit(unit);
        no_genotype_line(file_name, lines, skip, screen_level, log);
        status = qc_no_genotype_line;
        return;
    }
    std::string digit;
    if (ios == iostat_ok) {
        parse_record(record, layout.nchar, layout, status);
        if (status == 4) {
            digit = digit_not_a_code(file_name, skip + 1, record,
                                     static_cast<std::size_t>(layout.leading),
                                     plain_field_end(record, layout.nchar));
        }
    }
    close_unit(unit);
    if (status == 0) {
        print_layout(layout, false, screen_level, log);
    } else {
        qc_format_error_message(1, screen_level, log, status);
        if (!digit.empty()) qc_print(digit, screen_level, log);
    }
}

void qc_genomic_parse_text_all(std::string_view file_name, marker_layout& layout, int32_t& lines,
                               int32_t screen_level, bool stop_at_first, int32_t& status,
                               std::optional<int32_t> log_unit, std::optional<int32_t> header_lines,
                               std::optional<int32_t> threads) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Checking the format of whole marker file", screen_level, log, 1);
    qc_timer("start");
    layout.nchar = layout.leading = layout.nmarkers = 0;
    layout.width = layout.precision = 0;
    layout.real_genotypes = false;
    lines = 0;
    const int32_t skip = header_lines.value_or(0);
    qc_genomic_count_first_line(file_name, layout.nchar, status, nullptr, skip);
    if (status != 0) {
        qc_print("   [Error]   Something wrong in reading the first line", screen_level, log);
        return;
    }
    status = -1;
    const int32_t unit = open_at_first_record(file_name, skip, screen_level, log);
    if (unit < 0) return;
    const int32_t nchar = layout.nchar;
    qc_genomic_read_parse_line(unit, nchar, layout, status);
    if (status != 0) {
        close_unit(unit);
        return;
    }
    close_unit(unit);
    status = 0;
    qc_line_blocks source(std::size_t{16} << 20);
    if (!source.open(trim(file_name))) {
        status = -1;
        return;
    }
    source.skip(skip);
    const int32_t team = std::max(threads.value_or(1), 1);
    int32_t errors = 0;
    marker_layout line_layout;
    std::vector<std::string_view> block;
    std::vector<char> matched;
    bool stopped = false;
    while (!stopped && source.next(block)) {
        const int64_t count = static_cast<int64_t>(block.size());
        matched.assign(block.size(), 0);
#pragma omp parallel for schedule(dynamic, 8) num_threads(team) if (team > 1)
        for (int64_t i = 0; i < count; ++i) {
            matched[static_cast<std::size_t>(i)] =
                matches_integer_layout(block[static_cast<std::size_t>(i)], nchar, layout);
        }
        for (int64_t i = 0; i < count && !stopped; ++i) {
            ++lines;
            if (matched[static_cast<std::size_t>(i)]) continue;
            const std::string_view record = block[static_cast<std::size_t>(i)];
            int32_t code = 0;
            parse_record(record, nchar, line_layout, code);
            if (code == 0) {
                if (line_layout.precision != layout.precision) {
                    code = 14;
                } else if (line_layout.width != layout.width) {
                    code = 13;
                } else if (line_layout.nmarkers != layout.nmarkers) {
                    code = 12;
                } else if (line_layout.leading != layout.leading) {
                    code = 11;
                }
            }
            if (code != 0) {
                status = code;
                ++errors;
                report_line_error(file_name, skip, lines, record,
                                  static_cast<std::size_t>(line_layout.leading),
                                  plain_field_end(record, nchar), screen_level, log, code);
                stopped = stop_at_first;
            }
        }
    }
    summary_lines(lines, errors, screen_level, log);
}

void qc_genomic_parse_gzip_text_quick(std::string_view file_name, marker_layout& layout,
                                      int32_t screen_level, int32_t& status,
                                      std::optional<int32_t> log_unit,
                                      std::optional<int32_t> header_lines) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Checking the first line of marker file with zlib", screen_level, log, 1);
    status = 0;
    const int32_t skip = header_lines.value_or(0);
    int32_t lines = 0;
    first_line_fault fault;
    if (gzip_first_line_fault(file_name, skip, fault)) {
        // as the plain check: every later line would otherwise be reported against a layout
        // that the byte misplaced
        status = -2;
        qc_print("   [Error]   Non-printable characters found; perhaps non-text file" +
                     fault_text(file_name, skip, fault),
                 screen_level, log);
        return;
    }
    if (gzip_first_layout(file_name, skip, layout)) {
        print_layout(layout, true, screen_level, log);
    } else if (qc_report_damaged_gzip(file_name, screen_level, log, &lines)) {
        // No line to judge: zlib could not give the text.
        status = qc_damaged_gzip_status;
    } else if (lines <= skip && inquire_file(trim(file_name)).exists) {
        no_genotype_line(file_name, lines, skip, screen_level, log);
        status = qc_no_genotype_line;
    } else {
        status = 1;
        qc_print("   [Error]   Invalid format", screen_level, log);
    }
}

void qc_genomic_parse_gzip_text_all(std::string_view file_name, marker_layout& layout,
                                    int32_t& lines, int32_t screen_level, bool stop_at_first,
                                    int32_t& status, std::optional<int32_t> log_unit,
                                    std::optional<int32_t> header_lines) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Checking the format of whole marker file with zlib", screen_level, log, 1);
    qc_timer("start");
    lines = 0;
    status = 0;
    const int32_t skip = header_lines.value_or(0);
    if (!gzip_first_layout(file_name, skip, layout)) {
        status = 1;
        qc_print("   [Error]   Something wrong in reading the first line", screen_level, log);
        return;
    }
    gz_handle handle = nullptr;
    int32_t open_status = 0;
    gz_text_open(file_name, handle, open_status, gzip_buffer_length());
    if (open_status != 0) {
        status = -1;
        return;
    }
    if (skip > 0) gz_skip_lines(handle, skip);
    int32_t errors = 0;
    gz_lines source{handle};
    std::string line;
    while (source.next(line)) {
        ++lines;
        const int32_t code = gzip_line_code(line, layout);
        if (code != 0) {
            // the last reported code, as the plain check gives, so that a caller sees a bad
            // file as bad
            status = code;
            ++errors;
            const std::size_t lead = static_cast<std::size_t>(layout.leading);
            report_line_error(file_name, skip, lines, line, lead,
                              lead + static_cast<std::size_t>(layout.nmarkers), screen_level, log,
                              code);
            if (stop_at_first) break;
        }
    }
    int32_t close_status = 0;
    gz_text_close(handle, close_status);
    summary_lines(lines, errors, screen_level, log);
}

}  // namespace quarnel
