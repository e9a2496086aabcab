// Text genotype files through the gz interface (plain or gzip-compressed alike): open and close,
// the layout of the first data line, line-by-line layout checks and small line helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "genotypes/gzip/zlib_interface.h"

namespace quarnel {

// The next byte of a gz handle; false when nothing more can be read (end of file or an error).
inline bool gz_next_byte(gz_handle h, uint8_t& c) { return zlib_gzread(h, &c, 1) == 1; }

// Opens `name` (trailing blanks dropped) through the gz interface with an internal buffer of
// `buffer_size` bytes (gzip_buffer_length() when absent). status: 0 open; -1 no such file; -2
// the file is empty; -3 the gz interface refused it (handle null); -4 the buffer size was
// refused (the handle is closed again). A mode whose first character is 'w' or 'W' skips the
// existence and size tests; otherwise the mode's first two characters ("r " by default) are used.
void gz_text_open(std::string_view name, gz_handle& handle, int32_t& status,
                  std::optional<int32_t> buffer_size = std::nullopt,
                  std::optional<std::string_view> mode = std::nullopt);
// gz_text_open for reading.
void gz_text_open_read(std::string_view name, gz_handle& handle, int32_t& status,
                       std::optional<int32_t> buffer_size = std::nullopt);
// Closes the handle (it is null afterwards). status 0, or -1 when the close reported an error.
void gz_text_close(gz_handle& handle, int32_t& status);
// Reads through n line feeds, or to the end of the file; n <= 0 reads nothing.
void gz_skip_lines(gz_handle handle, int32_t n);

// The first data line (after `header_lines` lines) of `name`: id_end (leading blanks + the first
// word; the offset when the line holds exactly two fields), offset (characters before the last
// field), field_width (characters of the last field), points (points in the last field after
// its first byte) and, when line_count is given and the line fits, the file's lines as
// count_lines_stream counts them. All 0 when the file cannot be opened or the line does not fit
// (a control byte other than CR or LF, no field after the first word).
// cost: one pass over the first data line.  workspace: none.
void gz_first_line_layout(std::string_view name, int32_t& id_end, int32_t& offset,
                          int32_t& field_width, int32_t& points, int32_t* line_count = nullptr,
                          std::optional<int32_t> header_lines = std::nullopt);
// The real-value layout of the first data line: value width F, decimals E and the number of
// values, measured between the field's first two points and checked value by value. All 0 when
// the field does not hold at least two regular fixed-width real values.
// workspace: one buffer of the field's width.
void detect_gz_real_layout(std::string_view name, int32_t& id_end, int32_t& offset,
                           int32_t& value_width, int32_t& decimals, int32_t& markers,
                           int32_t* line_count = nullptr,
                           std::optional<int32_t> header_lines = std::nullopt);
// The layout of a text genotype file: gz_first_line_layout, then the real-value pass when the
// field holds points. Integer codes: value width and decimals 0, markers = field width.
void detect_gz_genotype_layout(std::string_view name, int32_t& id_end, int32_t& offset,
                               int32_t& value_width, int32_t& decimals, int32_t& markers,
                               int32_t* line_count = nullptr,
                               std::optional<int32_t> header_lines = std::nullopt);

// Checks the line at the handle's position against an integer-code layout. status: 0 the line
// fits (handle at the next line); -255 the file ended at the first byte (end_flag true); -1 the
// line or file ended within the ID width; 1 id_width <= 0 or only blanks in it; 2 the last ID
// character is not a blank; 3 nothing after the ID width; 4 a genotype byte outside '0'-'5'; 6
// the line or the file ended within the genotype field (a short line: the handle is then at the
// next line). id_words: words among the ID characters; trailing:
// non-blank bytes after the field (a carriage return ending the line is not one of them).
// After a status other than 0 the handle stands where the check stopped.
// cost: O(line).  workspace: one buffer of `markers` bytes.
void gz_check_genotype_line(gz_handle handle, int32_t id_width, int32_t markers, int32_t& id_words,
                            int32_t& trailing, bool& end_flag, int32_t& status);
// The same for real values of value_width characters with `decimals` digits after the point:
// status 5 for a value in the wrong form (the rest of the line is read and counted too).
void gz_check_real_genotype_line(gz_handle handle, int32_t id_width, int32_t value_width,
                                 int32_t decimals, int32_t markers, int32_t& id_words,
                                 int32_t& trailing, bool& end_flag, int32_t& status);

// Whole-file checks: every line after the header lines through the line check. The _ok forms
// are false when the file cannot be opened or any line failed; the _file forms give the lines
// checked and the status of the last failing line (0 none; -1 the file cannot be opened). An
// id_width <= 0 fails at once (1 / false) instead of checking the same position forever.
bool gz_genotype_file_ok(std::string_view name, int32_t id_width, int32_t markers,
                         std::optional<int32_t> header_lines = std::nullopt);
bool gz_real_genotype_file_ok(std::string_view name, int32_t id_width, int32_t value_width,
                              int32_t decimals, int32_t markers,
                              std::optional<int32_t> header_lines = std::nullopt);
void gz_check_genotype_file(std::string_view name, int32_t id_width, int32_t markers,
                            int32_t& lines, int32_t& status,
                            std::optional<int32_t> header_lines = std::nullopt);
void gz_check_real_genotype_file(std::string_view name, int32_t id_width, int32_t value_width,
                                 int32_t decimals, int32_t markers, int32_t& lines, int32_t& status,
                                 std::optional<int32_t> header_lines = std::nullopt);

// Takes n bytes of the current line. status: 0 n taken (n <= 0: at once); -1 nothing read at
// the first byte; -2 a line feed, or nothing read later.
void gz_skip_chars(gz_handle handle, int32_t n, int32_t& status);
// The same, counting the blank-separated words among the bytes taken; last_blank tells whether
// the n-th byte was a blank.
void gz_count_words(gz_handle handle, int32_t n, int32_t& words, bool& last_blank, int32_t& status);
// Reads through the next line feed, or to the end of the file.
void gz_skip_line(gz_handle handle);
// Reads through the next line feed; the non-blank bytes before it (a carriage return right
// before the line feed not counted).
int32_t gz_count_nonblank(gz_handle handle);
// The first-line analysis on the current line: leading blanks, ID length, gap (the characters
// between the ID and the last field), last-field length, points in it, line length L and fields.
// A control byte other than CR or LF sets L to 0 (the rest then means nothing).
struct gz_line_scan {
    int32_t leading = 0;
    int32_t id_length = 0;
    int32_t gap = 0;
    int32_t field_length = 0;
    int32_t points = 0;
    int32_t length = 0;
    int32_t fields = 0;
};
void gz_scan_line_layout(gz_handle handle, gz_line_scan& scan);

}  // namespace quarnel
