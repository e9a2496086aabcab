// Line input: splitting a text into blank-separated fields (nums, nums2, numsx, leading_integer),
// the line readers that read, left-adjust, cut comments and split one line, check_text_format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"

namespace quarnel {

// Texts and arrays of texts.
// - A text argument such as `line` is a fixed-length text: its whole size counts, and its
//   trailing blanks are blanks like any other.
// - An output array of texts is a Vec<std::string> whose elements the caller sizes beforehand
//   (fixed_texts below): every element keeps its own length, and a field stored in it is cut
//   or blank-padded to that length.
// - A logical output array is a Vec<uint8_t> holding 1 (true) or 0 (false).
// - A "present" flag (std::optional) counts when it holds any value, true or false alike.

// `count` blank texts of `length` characters each.
Vec<std::string> fixed_texts(int64_t count, std::size_t length);

// Every line reader reads into a buffer of this many characters.
constexpr std::size_t line_length = 8000;

// The decimal value of the digits at the start of text(1:length), after an optional "-";
// stops at the first non-digit. Wraps modulo 2^32 like 4-byte integer arithmetic: 12 -> 12,
// -3 -> -3, 2.5 -> 2, 2x -> 2, abc -> 0, +7 -> 0, "-" -> 0.
int32_t leading_integer(std::string_view text, std::size_t length);

// Splits `line` at blanks into fields(1..n) and, for fields of at most 10 characters,
// ivals(k) = leading_integer of the field (longer fields leave ivals(k) as it was). Fields
// (1..m) are blanked first. A field that runs up to the last character of `line` is not taken.
// More than `m` fields stop the run with the overflow message.
void nums(std::string_view line, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t m,
          int32_t& n);

// Splits `line` at blanks (the last field needs no blank after it). When given, fields(k) is
// the field and values(k) its value read from its first 12 characters as an F12.0 field
// (0 when it is not a number); both arrays are cleared first and limit the number of fields
// (overflow message and stop). Without either array `n` is just the number of fields.
void nums2(std::string_view line, int32_t& n, Vec<float>* values = nullptr,
           Vec<std::string>* fields = nullptr);

// Splits `line` at blanks (TABs too when `tabs_to_blanks` is true, default false) into
// fields(1..n), with ivals(k) = leading_integer of the stored field and, when `isnum` is given,
// isnum(k) = 1 when the stored field reads as one number in free format. Fields and ivals
// (1..m) are cleared first. More than `m` fields stop the run with the overflow message when
// `stop_on_overflow` (default true), else the rest of the line is ignored.
void numsx(std::string_view line, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t m,
           int32_t& n, std::optional<bool> stop_on_overflow = std::nullopt,
           std::optional<bool> tabs_to_blanks = std::nullopt, Vec<uint8_t>* isnum = nullptr);

// Line readers: each reads the next line of `unit` into an 8000-character buffer, left-adjusts
// it and splits it. At the end of the file n = -1 and the arrays are left as they were.
// Comment handling: a line whose first non-blank character is "#" is skipped; otherwise the line
// is cut before its first "#". Empty lines are not skipped (n = 0). A line whose text does not
// fit the buffer is read cut, with a warning line naming the file.

// Comments always handled; nums with m = size of ivals.
void read_line_nocomment(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n);
// Comments handled unless `no_comments` is present; nums with m = size of ivals.
void read_line_comment_opt(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n,
                           std::optional<bool> no_comments = std::nullopt);
// No comment handling; nums with m = size of ivals.
void read_line_plain(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n);
// No comment handling; nums2.
void read_line_nums2(int unit, Vec<float>* values, Vec<std::string>* fields, int32_t& n);
// Comments handled unless `no_comments` is present; numsx with m = size of ivals and the other
// options passed on.
void read_line_numsx_opt(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n,
                         std::optional<bool> no_comments = std::nullopt,
                         std::optional<bool> stop_on_overflow = std::nullopt,
                         std::optional<bool> tabs_to_blanks = std::nullopt,
                         Vec<uint8_t>* isnum = nullptr);
// No comment handling; numsx.
void read_line_numsx(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& n,
                     std::optional<bool> stop_on_overflow = std::nullopt,
                     std::optional<bool> tabs_to_blanks = std::nullopt,
                     Vec<uint8_t>* isnum = nullptr);

// Stops the run when the first line of the open `unit` holds a carriage return (old Mac line
// ends) or a TAB, naming the file; otherwise rewinds the unit. An empty file stops the run with
// the end-of-file error. (A lone carriage return on a later line stops the reader that meets it.)
void check_text_format(int unit);

// Building blocks shared with the OPTION lookup and the utilities.

// The blank-separated fields of `text`, as views into it.
std::vector<std::string_view> blank_fields(std::string_view text);
// A field's value as nums2 takes it: its first 12 characters read as an F12.0 field, 0 when
// they are not a number.
float nums2_value(std::string_view field);
// The three lines of a splitter's overflow message, then the stop: "Error in <routine>
// splitting string starting: ", `shown`, and "into m:", m, "items" in free format.
[[noreturn]] void split_overflow(std::string_view routine, std::string_view shown, int32_t m);
// The end-of-file error of a read that expects a record: names the unit and its file, stops.
[[noreturn]] void stop_end_of_file(int unit);

}  // namespace quarnel
