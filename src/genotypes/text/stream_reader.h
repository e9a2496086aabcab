// The buffered byte reader over a text file opened as an unformatted stream, with its line steps
// (skip characters, skip a line, read a run of genotype characters), the free-unit search of the
// text readers and the all-digits test.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

// One open file, owned by the caller. While open: 0 <= position <= held <= capacity,
// consumed <= file_size, and the bytes read from the file so far are consumed + held - position.
// The end of the data is known from file_size alone, never from a read.
struct stream_reader {
    int32_t unit = 0;             // unit the file is open on; 0 when none
    int64_t file_size = 0;        // bytes of the file, taken at open
    int64_t position = 0;         // (1-based) index in buffer of the byte delivered last; 0 none
    int64_t consumed = 0;         // bytes delivered since open (= file offset of the last one)
    int64_t capacity = 0;         // bytes of buffer, as asked at open
    int64_t held = 0;             // valid bytes in buffer since the last refill
    std::vector<uint8_t> buffer;  // (capacity) bytes; buffer[position - 1] is the last delivered
};

// The first unit from 10 to 9999 that holds no file; 0 when all are taken.
int32_t stream_free_unit();

// Opens `name` (trailing blanks dropped) as an existing formatted text file for reading on
// stream_free_unit(); the unit, or 0 when that fails. The text readers share it.
int32_t open_text_unit(std::string_view name);

// True when every character of `text` (trailing blanks included) is a decimal digit and the
// length without trailing blanks is at least `minimum`; an empty text passes a minimum <= 0.
bool is_digit_string(std::string_view text, int32_t minimum);

// Opens `name` (trailing blanks dropped) for reading in blocks of `capacity` bytes. status: 0
// opened (nothing read yet); -1 no such file (the record is not touched); -2 the file is empty;
// -3 no free unit or the open failed. A file the record had open is closed first (after the
// existence test). cost: one size query.  workspace: the buffer of capacity bytes.
void stream_reader_open(stream_reader& r, std::string_view name, int32_t capacity, int32_t& status);
// Closes the unit, frees the buffer and zeroes file_size, position and consumed.
void stream_reader_close(stream_reader& r);
// held := min(file_size - consumed, capacity) bytes read into the buffer. status 0 filled, -1
// nothing left, else the read's nonzero status. Does not deliver a byte.
void stream_reader_refill(stream_reader& r, int32_t& status);

// Slow path of stream_reader_next_char: refills and delivers buffer(1).
uint8_t stream_reader_refill_next(stream_reader& r, int32_t& status);

// The next byte. status: 0 delivered; -1 the data has ended (result 0, nothing changes); else the
// failed refill's status. cost: O(1) but for one block read per capacity bytes.
inline uint8_t stream_reader_next_char(stream_reader& r, int32_t& status) {
    if (r.consumed >= r.file_size) {
        status = -1;
        return 0;
    }
    if (r.position < r.held) {
        ++r.position;
        ++r.consumed;
        status = 0;
        return r.buffer[static_cast<std::size_t>(r.position - 1)];
    }
    return stream_reader_refill_next(r, status);
}

// Takes n bytes of the current line. status: 0 n taken; 1 a line feed or carriage return came
// first (it is consumed); -1 the data ended or a refill failed. With skip_leading_breaks, line
// breaks before the first counted byte are consumed and not counted (n >= 1).
void stream_reader_skip_chars(stream_reader& r, int32_t n, int32_t& status,
                              std::optional<bool> skip_leading_breaks = std::nullopt);
// Takes bytes through the next line feed, or to the end of the data or a failed refill.
void stream_reader_skip_line(stream_reader& r);

// Skips `id_width` characters, then reads n genotype characters into genotypes(1..n): '0', '1',
// '2' give 0, 1, 2 and '3', '4', '5' give 5; then skips the rest of the line. status: 0 read;
// 1 a line break within the ID field or among the genotypes, or the data ended (or a read
// failed) among the genotypes; 2 a byte among the genotypes that is not '0'-'5'; -1 the data
// ended (or a read failed) within the ID field. Elements before a failure keep their new values.
// cost: O(bytes of the line).  workspace: none.
void stream_reader_read_genotypes_int8(stream_reader& r, int32_t id_width, int32_t n,
                                       strided_ref<int8_t> genotypes, int32_t& status);
void stream_reader_read_genotypes_real64(stream_reader& r, int32_t id_width, int32_t n,
                                         strided_ref<double> genotypes, int32_t& status);

}  // namespace quarnel
