// Small stateless helpers: case conversion, splitting on a separator, integers to text, the
// directory separator and path joining, the scratch directory, clock differences, and three
// numeric helpers (a count ratio, pedigree-inverse coefficients, block reordering).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "base/runtime.h"

namespace quarnel {

// `text` with a-z changed to A-Z (to_upper) or A-Z to a-z (to_lower); nothing else changes.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Fills every element of `fields` (each cut or padded to its own length, see
// base/line_input.h) with the next field of `text` up to separator `sep` (default blank),
// leading blanks dropped; fields past the end of the text come out blank. count = size(fields).
void split_on_separator(std::string_view text, int32_t& count, Vec<std::string>& fields,
                        std::optional<char> sep = std::nullopt);

// Writes ivals(1..n) in decimal into buf(1..length), one blank between values; characters of
// `buf` past `length` are left as they were (it grows when it is too short).
void ints_to_text(std::string& buf, int32_t& length, const Vec<int32_t>& ivals, int32_t n);

// The directory separator, '/' or '\\', as the environment (PATH, windir, HOME) suggests.
char path_separator();
// directory + separator + file name, without a doubled separator at the join, blank-padded
// to len(directory) + len(file) + 1 characters.
std::string join_path(std::string_view directory, std::string_view file);
// The scratch directory from TMPPATH, else TEMP, else TMP, left-adjusted and cut or padded to
// the length of `dir`; blank when none is set.
void temp_dir(std::string& dir);

// Stops the run when `bytes` (what the arrays for `what` need) exceed the machine's physical
// memory or the limit of the process's control group, or when `bytes` + `reserved` exceed what
// the address-space limit leaves, saying the need and the room. `reserved` is address space
// that is mapped but mostly never touched (the BLAS work buffers). `room` stands in for the
// process's room when given (tests).
void check_memory_need(std::string_view what, double bytes,
                       std::optional<memory_room> room = std::nullopt, double reserved = 0);
// The same rule without the stop: "it needs X MB, the machine has Y MB" (or its control group
// allows, or the address-space limit leaves) when the bytes do not fit, else an empty text.
std::string memory_shortfall(double bytes, std::optional<memory_room> room = std::nullopt,
                             double reserved = 0);

// Seconds between two readings of the system clock with 4-byte counts; a wrap of the clock
// between them counts once. `rate` and `cmax` default to that clock's rate and maximum count.
double clock_seconds(int32_t start, int32_t end, std::optional<int32_t> rate = std::nullopt,
                     std::optional<int32_t> cmax = std::nullopt);

// 0.5 * sqrt(((2a + 9) b + 6a - 5) / (2 (a + b - 1 + 3ab))), the terms in 4-byte reals.
double sqrt_count_ratio(int32_t a, int32_t b);

// Reciprocal Mendelian-sampling coefficients of the pedigree inverse for both parents known,
// only the first, only the second and none: dinv(1..4) from p, the parents' inbreeding fs, fd
// and t; then every element of `dinv` (at least 4) is replaced by its reciprocal.
void dinv_coefficients(double p, double fs, double fd, double t, Vec<double>& dinv);

// Reorders rows and columns of the leading p*q square of x between p blocks of q and q blocks
// of p (forward != 0: 0-based position j*q + c goes to c*p + j; forward == 0: the inverse).
// Every element of x outside that square becomes 0; x needs at least p*q rows and columns.
void swap_block_order(int32_t p, int32_t q, MatRef<double> x, int32_t forward);
void swap_block_order_r4(int32_t p, int32_t q, MatRef<float> x, int32_t forward);

}  // namespace quarnel
