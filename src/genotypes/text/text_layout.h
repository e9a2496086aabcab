// The layout of plain text genotype files learnt from the first line (where the genotype field
// starts, integer codes or fixed-width real values, markers, lines) and smaller line probes.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarnel {

// A text genotype line: leading blanks, an ID, blanks, optional further fields, then the
// genotype field = the last blank-free run of the line, of "0123456789.+-" only. Integer codes
// hold one character per marker; real values (a point present) hold n >= 2 values of one width
// w = v + 1 + d back to back: a digit or sign, v - 1 digits, the point, d digits.

struct line_layout {
    int32_t id_end = 0;       // column where the ID ends (the offset when there are two fields)
    int32_t last_blank = 0;   // column of the last blank before the genotype field
    int32_t values = 0;       // markers: characters for codes, values for real values
    bool real = false;        // a point in the field
    int32_t value_width = 0;  // 1 for codes, w for real values
    int32_t decimals = 0;
};
// The first-line rules on a line held in memory. status: 0 fits; 1 blank line; 2 a single
// field; 3 nothing after the ID; 4 a character outside "0123456789.+-" in the last field; 5
// points present but not at a regular spacing or values in the wrong form. Results reached
// before a failure stay set. cost: O(line).
void analyse_line_layout(int32_t line_length, std::string_view line, line_layout& layout,
                         int32_t& status);

// The first line of an open unit (rewound first; left after the first line): id_end, gap (so
// that id_end + gap is the offset), field width, real values (n, or 0 for codes) and the length
// without trailing blanks. All 0 on any failure, and for a line with a byte below 32.
void read_first_line_layout(int32_t unit, int32_t& id_end, int32_t& gap, int32_t& field_width,
                            int32_t& real_values, int32_t& line_length);

// The layout of the file `name` from its first line: offset (characters before the genotype
// field), value width (0 for codes), decimals, markers (or values) and, when asked, the number
// of lines. All 0 when the file cannot be read or its first line does not fit.
// cost: one read of the first line; one more pass over the file for the line count.
void detect_text_genotype_layout(std::string_view name, int32_t& offset, int32_t& value_width,
                                 int32_t& decimals, int32_t& markers,
                                 int32_t* line_count = nullptr);
// The real-value layout measured between the first two points of the first line's field and
// checked value by value; all 0 unless the field holds at least two regular values.
void check_real_value_layout(std::string_view name, int32_t& offset, int32_t& value_width,
                             int32_t& decimals, int32_t& values, int32_t* line_count = nullptr);
// The first-line analysis without the real-value check.
void probe_text_genotype_layout(std::string_view name, int32_t& offset, int32_t& field_width,
                                int32_t& real_values, int32_t* line_count = nullptr);
// Characters before the second blank-separated field of the first line, and that field's width;
// 0 and 0 when the line has fewer than two fields or cannot be read.
void probe_second_field_layout(std::string_view name, int32_t& before, int32_t& width,
                               int32_t* line_count = nullptr);

// The next line of an open unit scanned in four states: leading blanks, ID characters, gap,
// field characters (digits, signs, points; any other character ends the scan) and its points,
// and the characters read (0 when a byte below 32 came). The unit moves past the line.
struct line_scan {
    int32_t leading = 0;
    int32_t id_chars = 0;
    int32_t gap = 0;
    int32_t field_chars = 0;
    int32_t points = 0;
    int32_t chars_read = 0;
};
void scan_line_layout(int32_t unit, line_scan& scan);
// Lines of the file (a last line without a line feed counts); 0 when it cannot be opened.
int32_t count_file_records(std::string_view name);
// The blank-separated fields of the next line of an open unit; returns the characters read
// (0 when a byte below 32 came, the fields then counted up to it), also into *chars_read.
int32_t count_line_fields(int32_t unit, int32_t& fields, int32_t* chars_read = nullptr);

}  // namespace quarnel
