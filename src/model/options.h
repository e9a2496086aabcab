// OPTION lines of the parameter file: looking up one keyword and its values, and rejecting
// keywords that a program does not know. The parameter file stays open on unit 40.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"

namespace quarnel {

// The unit of the parameter file, open for the whole run.
constexpr int parameter_unit = 40;

// Searches the parameter file, from its top unless `no_rewind` is present (any value), for the
// next line whose first field is OPTION and whose second is `keyword` (exact, letter case
// included). Text after "#" is ignored, except on a line that begins with it. nvalues = the
// number of values after the keyword, -1 when no line is found. On a line found, values(i) and
// texts(i) (each element cut or padded to its own length) receive value and text i, or 0 and
// blanks past the line's values; the file stays after that line. Otherwise the arrays are left
// as they were. Texts arrays follow the convention of base/line_input.h. `cut_value`, when
// given, receives the number of the value that the line's 400-character end cuts in two (a line
// longer than that, warned of), or 0.
void lookup_option(std::string_view keyword, int32_t& nvalues, Vec<float>* values = nullptr,
                   Vec<std::string>* texts = nullptr, std::optional<bool> no_rewind = std::nullopt,
                   int32_t* cut_value = nullptr);

// The same search, always from the top, with the 4-byte values widened into `values` (left as
// they were when no line is found).
void lookup_option_r8(std::string_view keyword, int32_t& nvalues, Vec<double>& values,
                      Vec<std::string>* texts = nullptr);

// "not a finite number in OPTION <keyword>: <text>" and a stop: every real option value must
// be a finite number.
[[noreturn]] void stop_option_not_finite(std::string_view keyword, std::string_view text);

// Returns when every OPTION line of the parameter file names one of `keys`; otherwise prints
// the unknown keyword and stops. Leaves the parameter file at its end.
void check_option_keys(const Vec<std::string>& keys);

// Prints one warning line, with the file and line, for every keyword of an OPTION line that is
// none of `keys` (compared as lookup_option compares, after its comment cut), and one for every
// keyword of `single_step_keys`, which this run does not read because it has no genotypes; a
// keyword on several lines is named once. The run goes on. Leaves the parameter file at its end.
void warn_unknown_option_keys(const std::vector<std::string_view>& keys,
                              const std::vector<std::string_view>& single_step_keys = {});

// A function that lookup_option calls with every keyword it is asked for (nullptr: none), so
// that a test can list the keywords a reader looks up.
using option_lookup_observer = void (*)(std::string_view keyword);
void set_option_lookup_observer(option_lookup_observer f);

}  // namespace quarnel
