// Whole numbers in the covariable and weight fields of the data that a 4-byte real does not hold
// (20000379 is read as 20000380): noted in the first round and said once per field.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "model/model.h"
#include "model/record_design.h"

namespace quarnel {

struct value_digits {
    Vec<int64_t> count;       // (1:reclen) values of the field read rounded
    Vec<int32_t> first_line;  // (1:reclen) line of the first of them
    Vec<int64_t> first_text;  // (1:reclen) its whole number as the file gives it
    Vec<float> first_read;    // (1:reclen) and as read
};

// Marks the fields that hold a covariable's value or the weight (and no level) for the reader,
// which then gives each one's whole number as its text has it (record_values::level_field 2),
// and sizes the counts, all 0.
void watch_value_digits(const model_description& m, record_values& r, value_digits& d);

// Counts the marked fields of the current record whose text is a whole number that the 4-byte
// value read differs from.
void note_value_digits(record_values& r, value_digits& d);

// One warning for each field with such values: the data file, the field, what it holds, the
// count, and the first one's line, text and value read. Takes the marks off.
void warn_value_digits(const model_description& m, record_values& r, const value_digits& d);

}  // namespace quarnel
