// Reading the records of the data file and the lines of the pedigree files: the end of the file
// ends the list, while a line that does not read stops the run with the file, line and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/record_design.h"

namespace quarnel {

// The next record of the data file on `unit` (named `file`) into r.record (and, at the positions
// r.level_field marks, the exact whole part into r.whole), and the line where it ends into
// r.line; false at the end of the file. A value that does not read as a number ("NA",
// a word, a NUL byte) or that is not finite (NaN, an infinity, beyond the 4-byte range) stops
// the run naming the file, the line, the field and the line's text.
// cost: one free-format read of reclen values; no workspace.
bool read_data_record(int unit, std::string_view file, record_values& r);

// The first n integers of the next line of the pedigree-type file on `unit` (named `file`) into
// values[0..n-1], the rest of the line ignored; lines of blanks are passed over; false at the
// end of the file. A line that does not read as n integers (a word, 12.5, a value beyond the
// 4-byte range) or holds fewer (a null value counts as none) stops the run naming the file, the
// line and its text.
bool read_integer_line(int unit, std::string_view file, int32_t* values, int64_t n);

// The next element of the user matrix file on `unit` (named `file`): row i, column j and value,
// the rest of the line ignored; lines of blanks are passed over; false at the end of the file.
// A line that holds fewer than three values, that does not read as two integers and a real (a
// word, 55.0 as a row, a comment) or whose value is not finite (NaN, an infinity, beyond the
// 8-byte range) stops the run naming the file, the line, the field and the line's text.
bool read_user_matrix_line(int unit, std::string_view file, int32_t& i, int32_t& j, double& value);

// The next record of an inbreeding file on `unit` (named `file`): the animal's number and its
// coefficient, from "animal coefficient" or, with `kaldr`, "identifier coefficient animal"; the
// rest of the line ignored, lines of blanks passed over; false at the end of the file. A line
// that does not read (a word, a short line) stops the run naming the file, the line and its text
// when a later line of the file reads as a record: the animals after it would take 0 in silence.
// When none does, the file ends in lines that are no records: the reading ends at that line with
// a warning naming it.
bool read_inbreeding_line(int unit, std::string_view file, bool kaldr, int32_t& animal,
                          double& value);

// The number of the last line read from `unit`, for messages (4-byte, as record counts are).
int32_t line_number(int unit);
// The last line read from `unit` as a message shows it: control bytes as '?', cut after 100
// characters.
std::string shown_line(int unit);

}  // namespace quarnel
