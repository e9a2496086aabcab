// Line and field readers of text genotype files on an open gz handle: the ID and the decoded
// genotype codes or fixed-width real values of a line, first words and integers, and the
// character tests and genotype character codes they share.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "genotypes/gzip/zlib_interface.h"

namespace quarnel {

// Character tests on a byte value.
inline bool is_printable_char(char c) { return static_cast<uint8_t>(c) >= 32; }
inline bool is_digit_char(char c) { return c >= '0' && c <= '9'; }
inline bool is_number_start_char(char c) { return is_digit_char(c) || c == '+' || c == '-'; }
inline bool is_sign_char(char c) { return c == '+' || c == '-'; }
inline bool is_point_char(char c) { return c == '.'; }
// '0'-'5' give 0..5 (0.0..5.0); any other character -1 (-1.0).
inline int32_t genotype_char_code(char c) { return c >= '0' && c <= '5' ? c - '0' : -1; }
inline double genotype_char_value(char c) {
    return c >= '0' && c <= '5' ? static_cast<double>(c - '0') : -1.0;
}

// chars(1..n) decoded in place: '0'-'4' give 0..4, any other byte 5.
void decode_genotype_chars(int32_t n, strided_ref<int8_t> chars);

// values(1..count) := the fixed-width real values held one after another in `chars`, each
// `int_chars` integer characters, a point (not tested) and `decimals` digits. The first integer
// character may be a sign; integer character j weighs int_weights(int_chars - j) (10^0, 10^1,
// ... from the units up) and decimal j weighs dec_weights(j) (10^-1, 10^-2, ...); a blank reads
// as 0. Returns 0, or -4 at the first other character that is not a digit (values before that
// value are stored). cost: count x value width.  workspace: none.
int32_t decode_real_genotype_values(const char* chars, const Vec<double>& int_weights,
                                    const Vec<double>& dec_weights, int32_t decimals,
                                    int32_t int_chars, int32_t count, strided_ref<double> values);

// Reads at most n bytes of the current line into dst, never past its end: a line feed (and a
// carriage return right before it) ends the read and is consumed, not stored; ended tells whether
// the line (or the file) ended. Returns the bytes stored, -1 when the file had no byte left.
// cost: O(bytes read).  workspace: none.
int32_t gz_read_within_line(gz_handle handle, char* dst, int32_t n, bool& ended);
// The same, then on to the end of the line, so that the next read starts at the next line: the
// bytes stored (fewer than n for a short line), -1 when the file had no byte left.
int32_t gz_read_line_bytes(gz_handle handle, char* dst, int32_t n);

// Reads the ID (id_width bytes) into id_text (blank-padded; the text is at least id_width long),
// then `markers` genotype bytes decoded into codes(1..markers) by decode_genotype_chars, then the
// rest of the line; no read goes past the line's end, so the handle is always at the next line.
// status: 0 read; -1 nothing could be read; -2 the line or file ended within the ID; -3 fewer
// than `markers` bytes after the ID (a short line; codes untouched).
// cost: O(line).  workspace: the ID buffer.
void gz_read_id_field(gz_handle handle, int32_t id_width, int32_t markers, std::string& id_text,
                      strided_ref<int8_t> codes, int32_t& status);
// The same for real values of value_width characters with `decimals` digits after the point,
// decoded as decode_real_genotype_values does; status -3 for a short line, -4 when a character
// other than a digit, a blank or a leading sign stands where a digit belongs (the line is read
// to its end in every case).
// workspace: one buffer of value_width x markers bytes.
void gz_read_real_genotype_line(gz_handle handle, int32_t id_width, int32_t value_width,
                                int32_t decimals, int32_t markers, std::string& id_text,
                                strided_ref<double> values, int32_t& status);

// Reads n bytes in one request and puts the first blank-separated word among the first
// min(n, text length) of them into `text` (blank-padded), then reads to the end of the line.
// status: 0 a word; 1 only blanks; 2 a control byte before any word character; -1 fewer than n
// bytes could be read (text untouched). n bytes may run on into the next line. With goes_on:
// true when byte n and byte n + 1 are both printable non-blanks (a word runs past the n bytes).
void gz_read_first_word(gz_handle handle, int32_t n, std::string& text, int32_t& status,
                        bool* goes_on = nullptr);
// The first word of the line into `text` (blank-padded, cut at its length), found 1 (or -1 when
// the line has none), its integer value (0 when it is not an integer); the handle ends at the
// start of the next line. status 0.
void gz_read_first_integer(gz_handle handle, std::string& text, int32_t& found, int32_t& value,
                           int32_t& status);
// The words of the line into texts(1..) (each cut at its length) and their integer values into
// ints(1..) (0 for a word that is not an integer), at most texts.size() words; count -1 when the
// line has none. The handle ends at the start of the next line. status 0.
void gz_read_integer_line(gz_handle handle, Vec<int32_t>& ints, Vec<std::string>& texts,
                          int32_t& count, int32_t& status);

// One byte as a pack32 code: '0' 10, '1' 11, '2' 01, any other 00; the het34 form codes '3' and
// '4' as 11. read_result is zlib_gzread's (the code means something only when it is 1).
int32_t gz_read_pack_code(gz_handle handle, int32_t& read_result);
int32_t gz_read_pack_code_het34(gz_handle handle, int32_t& read_result);

}  // namespace quarnel
