// Whole text genotype files (plain or gzip) read through the gz interface into double, one-byte
// and packed matrices, with the line decoders that each read one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genotypes/gzip/zlib_interface.h"

namespace quarnel {

// Line decoders, on a handle at the start of a line. Each skips id_width bytes one at a time,
// reads the genotype bytes up to the end of the line, decodes them, and leaves the handle at the
// start of the next line whatever the status, so a bad line never shifts the lines after it.
// status: 0 read; -1 nothing at the start of the line (the file has ended); -2 the line or file
// ended within the ID; -3 the line holds fewer genotype bytes than asked (a short line, or the
// file has ended); -4 (real values only) a character other than a digit, a blank or a leading
// sign where a digit belongs.
// cost: O(line).  workspace: one line buffer.
//
// '0', '1', '2' -> 0.0, 1.0, 2.0; every other character -> 5.0 (missing).
void gz_decode_line_real64(gz_handle handle, int32_t id_width, int32_t markers,
                           strided_ref<double> values, int32_t& status);
// The raw genotype characters.
void gz_read_line_chars(gz_handle handle, int32_t id_width, int32_t markers,
                        strided_ref<int8_t> chars, int32_t& status);
// '0'-'4' -> 0..4, any other character -> 5.
void gz_decode_line_int8(gz_handle handle, int32_t id_width, int32_t markers,
                         strided_ref<int8_t> codes, int32_t& status);
// Fixed-width real values (value_width characters, `decimals` after the point).
void gz_decode_real_line_real64(gz_handle handle, int32_t id_width, int32_t value_width,
                                int32_t decimals, int32_t markers, strided_ref<double> values,
                                int32_t& status);
// Packed codes into words 1..(markers-1)/K+1 of a column: '0' -> 10, '1' -> 11, '2' -> 01, any
// other character 00; the spare slots of the last word 00.
void gz_decode_line_pack32(gz_handle handle, int32_t id_width, int32_t markers,
                           strided_ref<int32_t> column, int32_t& status);
void gz_decode_line_pack64(gz_handle handle, int32_t id_width, int32_t markers,
                           strided_ref<int64_t> column, int32_t& status);

// Whole-file readers: `lines` lines after `header_lines` (0) lines, line i into row i
// (orientation 'N') or column i ('T'; the packed readers take 'T' only). Check letter 'N'
// decodes as the line decoders above; 'C' takes each character's value (byte - '0', real
// values as decoded) and fails the line when one lies outside 0..5, storing it unchanged
// otherwise (packed: through pack_genotypes_32/64, so 3 and 4 pack as missing).
// status: 0 every line read; k > 0 line k failed (the file has fewer lines, line k is shorter
// than its ID and genotypes, or a value failed the check; lines 1..k-1 are stored); -1 orientation
// not recognised, or the close reported an error (real values: -5); -2 check letter not recognised;
// -4 the file could not be opened; -5 packed readers: orientation 'N'; -6 packed readers: fewer
// words per column than the markers need (the file is closed). The matrix must hold every line.
// cost: one pass over the file.  workspace: one line buffer.
void gz_read_genotypes_real64(std::string_view name, char orientation, char check, int32_t id_width,
                              int32_t markers, int32_t lines, MatRef<double> matrix,
                              int32_t& status, std::optional<int32_t> header_lines = std::nullopt);
void gz_read_genotypes_int8(std::string_view name, char orientation, char check, int32_t id_width,
                            int32_t markers, int32_t lines, MatRef<int8_t> matrix, int32_t& status,
                            std::optional<int32_t> header_lines = std::nullopt);
void gz_read_real_genotypes_real64(std::string_view name, char orientation, char check,
                                   int32_t id_width, int32_t value_width, int32_t decimals,
                                   int32_t markers, int32_t lines, MatRef<double> matrix,
                                   int32_t& status,
                                   std::optional<int32_t> header_lines = std::nullopt);
void gz_read_genotypes_packed32(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int32_t> matrix, int32_t& status,
                                std::optional<int32_t> header_lines = std::nullopt);
void gz_read_genotypes_packed64(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int64_t> matrix, int32_t& status,
                                std::optional<int32_t> header_lines = std::nullopt);
// The same, line i into column index(i) (1-based; every entry must name a column of matrix).
void gz_read_genotypes_packed32_mapped(std::string_view name, char orientation, char check,
                                       int32_t id_width, int32_t markers, int32_t lines,
                                       strided_ref<const int32_t> index, MatRef<int32_t> matrix,
                                       int32_t& status,
                                       std::optional<int32_t> header_lines = std::nullopt);
void gz_read_genotypes_packed64_mapped(std::string_view name, char orientation, char check,
                                       int32_t id_width, int32_t markers, int32_t lines,
                                       strided_ref<const int32_t> index, MatRef<int64_t> matrix,
                                       int32_t& status,
                                       std::optional<int32_t> header_lines = std::nullopt);

}  // namespace quarnel
