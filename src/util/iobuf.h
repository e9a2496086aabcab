// Buffered scratch files of 4-byte words: vectors of integers and reals streamed through one
// buffer per unit number, written and read as count/values record pairs of unformatted files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/array.h"

namespace quarnel {

// Operation codes.
constexpr int32_t iob_open = 1;
constexpr int32_t iob_write = 2;
constexpr int32_t iob_read = 3;
constexpr int32_t iob_rewind = 4;
constexpr int32_t iob_close = 5;
constexpr int32_t iob_delete = 6;

constexpr int32_t iobuf_default_buffer_size = 1024;
constexpr int32_t iobuf_unit_limit = 90000;  // unit numbers 1 .. 89999

struct iobuf_unit_state {
    int32_t opened = 0;         // 1 while open through iobuff
    int32_t buffer_size = 0;    // capacity of `buffer` in words
    int32_t write_count = 0;    // words in the buffer not yet in the file
    int32_t record_length = 0;  // words of the values record last read
    int32_t read_position = 0;  // words of that record handed out
    std::vector<int32_t> buffer;
};

// The units that were ever opened, by unit number; an absent entry is closed and zero.
struct iobuf_table {
    std::map<int32_t, iobuf_unit_state> units;
};
extern iobuf_table iobuf_units;

// One operation on a buffered unit. `data` (any stride, its n words) is needed by iob_write and
// iob_read; `status` receives the outcome of iob_read (0, -1 at the end, > 0 a file error).
// iob_open closes what the unit holds first (units 5 and 6 are refused), opens `file_name` or
// "fort.<unit>" without emptying it and takes a buffer of `buffer_size` words (1024).
// cost: one count/values record pair per buffer of words.   workspace: the unit's buffer.
void iobuff(int32_t op, int32_t unit, const strided_ref<int32_t>* data = nullptr,
            int32_t* status = nullptr, std::optional<int32_t> buffer_size = std::nullopt,
            const std::string* file_name = nullptr);
// iob_write and iob_read of an integer vector through a contiguous copy.
void IOBUF(int32_t op, int32_t unit, Vec<int32_t>& values, int32_t* status = nullptr);
// iob_write and iob_read of a real vector: each real is two words, low-order half first.
void IOBUF_real8(int32_t op, int32_t unit, Vec<double>& values, int32_t* status = nullptr);

// Closes every buffered unit and forgets the table (tests).
void reset_iobuf();

}  // namespace quarnel
