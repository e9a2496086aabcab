// Text genotype files read into packed matrices (one column per line): through a one-byte line
// then a packer (formatted or stream reading), or straight from characters to 2-bit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genotypes/text/stream_reader.h"

namespace quarnel {

// Line i of the file into column i of a pack32/pack64 matrix (orientation 'T' only) through a
// vector of one-byte codes and pack_genotypes_32/64. The formatted readers take the lines as
// decode_code_line does (check 'N': a blank reads as 0; 'C': n digits); the stream reader as
// stream_reader_read_genotypes_int8 does (check 'N') or, with check 'C', requires n digits
// after the ID field through the same stream. Digits 3 to 9 pack as missing. With packer 1 the
// stream reader packs through pack_genotypes_masked_32 (same words).
// status: 0 all lines; i > 0 line i could not be read or failed (columns 1..i-1 hold lines
// 1..i-1, later columns untouched); -5 orientation 'N'; -1 another letter than 'T'; -2 check
// not 'C'/'N'; -4 the file could not be opened; -6 fewer rows than (n-1)/K+1 words (the file
// was opened and closed). The matrix must have a column per line.
// cost: one pass.  workspace: one line of n bytes (and n characters); the stream reader a
// buffer of 20 n bytes.
void read_text_genotypes_packed32(std::string_view name, char orientation, char check,
                                  int32_t id_width, int32_t markers, int32_t lines,
                                  MatRef<int32_t> matrix, int32_t& status);
void read_text_genotypes_packed64(std::string_view name, char orientation, char check,
                                  int32_t id_width, int32_t markers, int32_t lines,
                                  MatRef<int64_t> matrix, int32_t& status);
void stream_read_genotypes_packed32(std::string_view name, char orientation, char check,
                                    int32_t id_width, int32_t markers, int32_t lines,
                                    MatRef<int32_t> matrix, int32_t& status,
                                    std::optional<int32_t> packer = std::nullopt);

// The next character as a 2-bit code: '0' 10, '1' 11, '2' 01, '3'-'5' 00. status: 0 coded; 1 a
// line break, the end of the data or a failed read; 2 another byte (the code then means
// nothing).
int32_t stream_reader_next_genotype_code(stream_reader& r, int32_t& status);

// The current line of an open reader into one packed column: skips id_width characters, codes
// n characters straight into words (a full word stored once complete, the last word after each
// of its characters, its spare slots 00), then skips the rest of the line. status: 0; 1 a line
// break within the ID or before all n characters were coded, the end of the data or a failed
// read among them; 2 a byte that is not a genotype character; -1 the data ended within the ID.
// cost: one pass over the line, one store per word.  workspace: none.
void stream_read_code_line_packed32(stream_reader& r, int32_t id_width, int32_t markers,
                                    strided_ref<int32_t> column, int32_t& status);
void stream_read_code_line_packed64(stream_reader& r, int32_t id_width, int32_t markers,
                                    strided_ref<int64_t> column, int32_t& status);

// Whole files through the line readers above (orientation 'T' only; the check letters 'C' and
// 'N' behave the same). status: 0 all lines; i > 0 line i failed or is missing (also when the
// data ends within its ID field); -5, -1, -2, -4, -6 as the readers above.
void stream_read_codes_packed32(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int32_t> matrix, int32_t& status);
void stream_read_codes_packed64(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<int64_t> matrix, int32_t& status);

}  // namespace quarnel
