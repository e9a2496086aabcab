// Units and files: the search for a free unit, counting the records of a file and the words of
// a record, reading a list of integers from a file, deleting a file. All through the unit table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// The first unit not connected to a file, searching lo, lo+1, ..., hi (defaults 10 and 10000),
// or hi, hi-1, ..., lo when `downward` is true; -1 when none is free or hi < lo. The unit is
// not reserved: open it before searching again.
int32_t find_free_unit(std::optional<int32_t> lo = std::nullopt,
                       std::optional<int32_t> hi = std::nullopt,
                       std::optional<bool> downward = std::nullopt);

// The number of records (lines) of a file, a last line without a line end included; 0 when the
// file cannot be opened (missing, or held by another unit) or no unit from 10 to 10000 is free.
int32_t count_file_lines(std::string_view file);
// The same count without the blank lines (blanks, tabs and a carriage return only): the records
// of a file that holds one item a line, where a blank line at its end is no item.
int32_t count_nonblank_lines(std::string_view file);

// nwords = the number of blank-separated words of the next record of `unit` (after skipping
// `skip` records when it is positive); then the unit is rewound. The end of the file stops the
// run with the end-of-file error.
void count_words_on_line(int unit, int32_t& nwords, std::optional<int32_t> skip = std::nullopt);

// Reads up to size(values) integers from a file, one per line in free format (further values of
// a line are skipped, blank lines passed over), up to the end of the file or the first item that
// is not an integer. count = values read; status = 0, or -1 when the file does not exist. A file
// not yet connected is opened on a unit of its own and stays connected after the last record
// read; a connected one is read from where it stands.
void read_int_list(std::string_view file, Vec<int32_t>& values, int32_t& count, int32_t& status);
// The same, storing the integers as 8-byte reals.
void read_int_list_r8(std::string_view file, Vec<double>& values, int32_t& count, int32_t& status);

// Deletes a file. status: -1 it does not exist; 1 a unit of this program holds it; 2 it could
// not be opened; 3 it was opened but could not be deleted; 0 deleted.
void delete_file(std::string_view file, int32_t& status);

}  // namespace quarnel
