// Marker file layout of the QC tool: the parse of one genotype line, the container test, the
// first-line checks and the whole-file checks of plain and gzip marker files, and their messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// The layout of a marker file, taken from its first data line. For a line without trailing
// blanks nchar = leading + nmarkers * width. pack32_words and nanimals are the driver's (the
// checks leave them alone).
struct marker_layout {
    int32_t nchar = 0;            // characters of the first data line, trailing blanks included
    int32_t id_width = 0;         // column of the last ID character (see qc_genomic_parse_line)
    int32_t leading = 0;          // characters before the genotype field
    int32_t nmarkers = 0;         // genotypes on the line
    bool real_genotypes = false;  // fixed-width decimal numbers instead of one-character codes
    int32_t width = 0;            // characters per genotype
    int32_t precision = 0;        // digits after the decimal point
    int32_t pack32_words = 0;     // (nmarkers - 1) / 16 + 1, set by the driver
    int32_t nanimals = 0;         // data lines of the file, set by the driver
};

// Statuses of the marker-file checks (`marker_check_code`): 0 the line matches; -1 not opened or
// not read; -2 a byte outside 31..126 in the first line; 1 no ID; 2 no blank after the ID; 3 no
// genotypes; 4 a character outside "0123456789.+-"; 5 not a row of equal decimal numbers; 6 the
// line is longer than the first; 11 leading, 12 nmarkers, 13 width, 14 precision differ.

// Writes "   [Error]   <text of code>; line = <line_number>" through qc_print.
void qc_format_error_message(int32_t line_number, int32_t screen_level, int32_t log_unit,
                             int32_t code);

// The layout of one line held in memory; characters beyond nchar (or the text) count as blanks.
// Sets id_width, leading, nmarkers, real_genotypes, width and precision of `layout` (what was
// found before a failure stays) and code (0 or 1..5). cost: O(nchar); workspace: none.
void qc_genomic_parse_line(int32_t nchar, std::string_view line, marker_layout& layout,
                           int32_t& code);
// The same for a line of exactly two fields: the genotype field runs from the first non-blank
// after the ID to the last non-blank, so a blank inside it gives code 4; leading stays 0.
void qc_genomic_parse_two_field_line(int32_t nchar, std::string_view line, marker_layout& layout,
                                     int32_t& code);

// Container "gzip" when the gzip header test accepts the file, else "plain" (also for a missing
// file); format "text". status 0.
void qc_genomic_genotype_file_format(std::string_view file_name, std::string& container,
                                     std::string& format, int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit = std::nullopt);

// The byte that ended the count of a first line with status -2: its column in the line, its
// value, and whether it opens a UTF-8 byte-order mark (the bytes EF BB BF).
struct first_line_fault {
    int32_t column = 0;
    int32_t byte = 0;
    bool byte_order_mark = false;
};

// Characters of the first data line after header_lines lines, counted byte by byte up to a
// carriage return, line feed or the end of the file. status 0; -1 not opened; -2 a byte outside
// 31..126 (described in *fault when given). line_end: 0 a line feed ended the line, -1 a
// carriage return (unchanged at the end).
// cost: the bytes up to the end of the first data line; workspace: none.
void qc_genomic_count_first_line(std::string_view file_name, int32_t& nchar, int32_t& status,
                                 int32_t* line_end = nullptr,
                                 std::optional<int32_t> header_lines = std::nullopt,
                                 first_line_fault* fault = nullptr);
// Reads the next record of a formatted unit into nchar + 1 characters and parses it: code -1
// when the read fails, 6 when character nchar + 1 is not blank.
void qc_genomic_read_parse_line(int32_t unit, int32_t nchar, marker_layout& layout, int32_t& code);
void qc_genomic_read_parse_two_field_line(int32_t unit, int32_t nchar, marker_layout& layout,
                                          int32_t& code);

// Status of a first-line check when the file has no genotype line: it is empty, or it ends
// within its header lines.
constexpr int32_t qc_no_genotype_line = -3;

// First-line check of a plain marker file: layout (nchar and the parse) and a marker_check_code,
// with the seven layout lines or one "[Error]" line (naming the file, line and column of a byte
// that is not printable text). qc_no_genotype_line for a file without a genotype line. Reads only
// the first data line.
void qc_genomic_parse_text_quick(std::string_view file_name, marker_layout& layout,
                                 int32_t screen_level, int32_t& status,
                                 std::optional<int32_t> log_unit = std::nullopt,
                                 std::optional<int32_t> header_lines = std::nullopt);

// First-line check of a gzip (or plain) marker file through the zlib layout detection: one-
// character codes give width and precision 0; a line without layout gives status 1 and
// "   [Error]   Invalid format", qc_damaged_gzip_status when zlib cannot read the file, or
// qc_no_genotype_line when the file has no line after its header lines. A first data line holding
// a byte outside 31..126 gives -2 and the plain check's "Non-printable characters" line with the
// file, the line and the byte (a byte-order mark, a tab), before any layout is looked for.
void qc_genomic_parse_gzip_text_quick(std::string_view file_name, marker_layout& layout,
                                      int32_t screen_level, int32_t& status,
                                      std::optional<int32_t> log_unit = std::nullopt,
                                      std::optional<int32_t> header_lines = std::nullopt);

// Whole-file check of a plain marker file: every data line against the layout rules and the
// first line; every bad line reported (only the first with stop_at_first). lines: data lines
// read. status: the code of the last reported line, 0 when all passed, or the first line's
// failure. Lines of one-character codes are matched against the first line a block of lines at
// a time by `threads` threads (1 when absent); the reports come in line order at every count.
// cost: one pass over the file (the first line three times); workspace: a block of lines.
void qc_genomic_parse_text_all(std::string_view file_name, marker_layout& layout, int32_t& lines,
                               int32_t screen_level, bool stop_at_first, int32_t& status,
                               std::optional<int32_t> log_unit = std::nullopt,
                               std::optional<int32_t> header_lines = std::nullopt,
                               std::optional<int32_t> threads = std::nullopt);

// The same for a gzip (or plain) file read through zlib: each line must hold the first line's
// leading part and nmarkers genotypes ("0" to "5", or real values of the first line's width and
// precision); longer lines pass. status: the code of the last reported line (0 when all passed),
// 1 when the first line has no layout, -1 when the file cannot be opened.
void qc_genomic_parse_gzip_text_all(std::string_view file_name, marker_layout& layout,
                                    int32_t& lines, int32_t screen_level, bool stop_at_first,
                                    int32_t& status, std::optional<int32_t> log_unit = std::nullopt,
                                    std::optional<int32_t> header_lines = std::nullopt);

}  // namespace quarnel
