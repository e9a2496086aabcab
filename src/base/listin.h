// Free-format (list-directed) input, as gfortran reads it: items separated by blanks, tabs,
// commas, semicolons or line ends; a read of k items starts on a new record, continues over
// records as needed and skips the rest of its last record. Reals accept 5, 1.5, 1e3, 1d3, 1q3,
// 1+3, inf and nan; an integer item must be an integer ("2.5" is an error). A null value (",,"
// or "r*") and a "/" leave their targets unchanged; "r*c" stands for r copies of c. Texts read
// a word or a quoted string ('it''s'). Status, never an exception: iostat_ok, iostat_end, or
// iostat_bad_value for an item that does not read as its target (the rest of that record is
// skipped, so the next read starts on the following record). A NUL byte reads as no item, not
// even as a character of a text; a line longer than text_line_ceiling (a file that is not
// text) stops the run as a failed read does (read_text_record).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/array.h"
#include "base/units.h"

namespace quarnel {

using list_target = std::variant<int32_t*, int64_t*, float*, double*, std::string*>;

// One list-directed read statement from a unit. An empty target list skips one record.
int list_read(int unit, const std::vector<list_target>& targets);
// Reads n values of one type into a contiguous array (the hot path of data files).
int list_read_array(int unit, float* values, int64_t n);
int list_read_array(int unit, double* values, int64_t n);
int list_read_array(int unit, int32_t* values, int64_t n);
int list_read_array(int unit, int64_t* values, int64_t n);
// Reads n reals as list_read_array does, and stops at the first value that is not finite (NaN,
// an infinity, or a number beyond the range) with iostat_not_finite. When the read stops on a
// bad or a non-finite value, `item` receives its number (1..n); the unit's last line holds it.
constexpr int iostat_not_finite = 5900;
int list_read_finite(int unit, float* values, int64_t n, int64_t& item);
int list_read_finite(int unit, double* values, int64_t n, int64_t& item);
// As list_read_finite, and for every item i with want_whole[i] 1 also the value truncated
// toward zero exactly as its text gives it (16777217 and 2147483647 themselves, which a 4-byte
// real cannot hold; 55.99999999 is 55), into wholes[i], saturated at +-2^62; with want_whole[i]
// 2 the value itself when the text is a whole number within +-2^62 (16777217, 1.6777217e7,
// 5.00), list_not_whole when it is not (55.99999999, 0.1). A null value leaves both targets
// unchanged. want_whole == nullptr wants none.
constexpr int64_t list_not_whole = INT64_MIN;
int list_read_finite(int unit, float* values, int64_t* wholes, const uint8_t* want_whole, int64_t n,
                     int64_t& item);
// Reads n integers from one record: a record without any item (blanks only) is passed over as
// a read of n values would, but one that ends, or a "/" that ends the statement, before n
// values (a null value counts as none) gives iostat_short_line with the values read in `got`.
// Items after the n-th are ignored.
constexpr int iostat_short_line = 5901;
int list_read_line(int unit, int32_t* values, int64_t n, int64_t& got);
// The same into targets of any kind (the values of one record: "row column value"). When the
// read stops on a value that does not read, `item`, when given, receives its number (1..n).
int list_read_line(int unit, const std::vector<list_target>& targets, int64_t& got,
                   int64_t* item = nullptr);
// Reads from a text as one record (an internal read); line feeds in it count as blanks.
int list_read_text(std::string_view text, const std::vector<list_target>& targets);

// Parses one value as the list reader would (the whole item: no separators, no blanks, no
// repeat count). Reals are rounded once, straight to the target's precision; a value beyond
// the range becomes an infinity or a zero, as gfortran makes it. False leaves `value` unchanged.
bool list_parse_int(std::string_view item, int64_t& value);
bool list_parse_int(std::string_view item, int32_t& value);
bool list_parse_real(std::string_view item, double& value);
bool list_parse_real(std::string_view item, float& value);
// The value of a real item truncated toward zero, exactly from its digits, saturated at
// +-2^62; false for an item that list_parse_real refuses or that is not finite.
bool list_parse_whole(std::string_view item, int64_t& value);

}  // namespace quarnel
