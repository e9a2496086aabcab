// Binary files: unformatted sequential records as gfortran writes them (a 4-byte little-endian
// byte count before and after each record, long records split into subrecords with negative
// counts) and unformatted stream transfers (the bytes alone). A reader checks every count
// against the file before it copies or allocates, so a corrupt or foreign file gives a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/units.h"

namespace quarnel {

// gfortran's default largest subrecord; longer records are split into several.
constexpr int32_t default_max_subrecord_length = 2147483639;
// Sets the largest subrecord written from now on (1 or more; the files then equal those of
// gfortran -fmax-subrecord-length=n). Readers take any split.
void set_max_subrecord_length(int32_t n);
int32_t max_subrecord_length();

// Bytes that go into a record: a number (its own width), a text, or a contiguous array.
struct record_piece {
    const void* data;
    std::size_t size;
    record_piece(const void* d, std::size_t n) : data(d), size(n) {}
    template <class T>
    requires std::is_arithmetic_v<T> record_piece(const T& value) : data(&value), size(sizeof(T)) {}
    template <class T>
    requires std::is_arithmetic_v<T> record_piece(const T* values, std::size_t n)
        : data(values), size(n * sizeof(T)) {}
    record_piece(std::string_view text) : data(text.data()), size(text.size()) {}
    record_piece(const char* text) : record_piece(std::string_view(text)) {}
};

// Where the bytes of a record go when it is read: a number or a contiguous array.
struct record_slot {
    void* data;
    std::size_t size;
    record_slot(void* d, std::size_t n) : data(d), size(n) {}
    template <class T>
    requires std::is_arithmetic_v<T> record_slot(T& value) : data(&value), size(sizeof(T)) {}
    template <class T>
    requires std::is_arithmetic_v<T> record_slot(T* values, std::size_t n)
        : data(values), size(n * sizeof(T)) {}
};

// Writes one record made of `pieces` in order. On a sequential unit the record gets its byte
// counts; on a stream unit the bytes go alone, as Fortran writes them. A unit that is not
// connected is connected to "fort.<unit>" (unformatted, sequential). A formatted unit or one
// that is not open for writing is refused: *iostat > 0, or without `iostat` a stop naming the
// unit and the file.
void write_record(int unit, std::initializer_list<record_piece> pieces, int* iostat = nullptr);

// Reads the next record whole (its subrecords joined). iostat_ok, iostat_end at the end of the
// file, iostat_corrupt_file when the counts do not fit the file (nothing is allocated for them).
// A stream unit has no records: iostat_error.
int read_record(int unit, std::vector<char>& data);
// Reads the next record into `slots` in order. A longer record has its rest passed over; a
// shorter one fills what it holds and gives iostat_short_record (gfortran does the same). On a
// stream unit the bytes at the position are read: iostat_end when the file ends first.
int read_record(int unit, std::initializer_list<record_slot> slots);
int read_record_into(int unit, void* data, std::size_t size);
// Passes over the next record.
int skip_record(int unit);

// One record holding one value, or n values.
template <class T>
requires std::is_arithmetic_v<T>
void write_record_value(int unit, T value, int* iostat = nullptr) {
    write_record(unit, {record_piece(value)}, iostat);
}
template <class T>
requires std::is_arithmetic_v<T>
void write_record_array(int unit, const T* values, std::size_t n, int* iostat = nullptr) {
    write_record(unit, {record_piece(values, n)}, iostat);
}
template <class T>
requires std::is_arithmetic_v<T>
int read_record_value(int unit, T& value) { return read_record_into(unit, &value, sizeof(T)); }
template <class T>
requires std::is_arithmetic_v<T>
int read_record_array(int unit, T* values, std::size_t n) {
    return read_record_into(unit, values, n * sizeof(T));
}

// A stream read at the unit's position (write_bytes writes): iostat_ok, or iostat_end when the
// file ends before n bytes (those present are stored).
int stream_read(int unit, void* data, std::size_t n);

// Back to gfortran's default subrecord length (tests).
void reset_records();

}  // namespace quarnel
