// The header probe of a marker map file (is the first line a header, how many data lines
// follow) and the word splitting and upper-casing it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// The blank-separated words of `text` (a separator character counts as a blank) into
// words(1..), at most words.size(), each cut or blank-padded to `width`; count = words stored.
void split_into_words(std::string_view text, int32_t& count, Vec<std::string>& words,
                      std::size_t width, std::optional<char> separator = std::nullopt);
// `text` with a-z changed to A-Z.
std::string upper_case_copy(std::string_view text);

// Whether the first line of a map file is a header (one of its first four words, 10
// characters each, of its first 128 characters is SNPID, SNP_ID, NAME, POS, BPPOS, LOCATION or
// CHR in any case) and the number of data lines. status: 0 at least one data line; 1 none; -1
// no such file; -2 it could not be opened. A file the caller already has open is read through
// its unit, which stays open (at the end of the file).
void probe_map_header(std::string_view name, int32_t& data_lines, bool& header, int32_t& status);

}  // namespace quarnel
