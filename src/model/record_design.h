// One data record of a round: its values, weight and observations, and the design of every
// effect (equation number and design value per trait), checked against the model's levels.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "model/model.h"

namespace quarnel {

// The current record (state of the main program, overwritten by every record).
struct record_values {
    Vec<float> record;  // (1:reclen) values in data-position order
    // (1:reclen) 1 at the positions that hold a level (of a cross-classified effect, or the
    // nesting level of a covariable); there whole(p) is the value truncated toward zero as its
    // text gives it, exact at any size where record(p), a 4-byte real, keeps 24 bits.
    Vec<uint8_t> level_field;
    Vec<int64_t> whole;
    float weight = 1.0f;       // record weight
    Vec<float> obs;            // (1:ntrait) observations; trait 1 becomes its working variable
    Mat<int32_t> design_addr;  // (neff, ntrait) equation of effect e for trait t
    // (neff, ntrait) value by which that equation enters: the 4-byte value read, or that less
    // its equation's centring constant (exact in 8 bytes)
    Mat<double> design_x;
    Mat<int32_t> level;         // (neff, ntrait) level of effect e, trait t, or the missing value
    Vec<int32_t> level_offset;  // (1:neff) levels of the effects before e
    int32_t number = 0;         // 1-based count of the record in this round, for messages
    int32_t line = 0;           // line of the data file where the record ends, for messages

    // Sizes the arrays for the model and a record of `reclen` values.
    void allocate(const model_description& m, int32_t reclen);
};

// The data record length: the largest observation, effect, nesting and first weight position.
int32_t data_record_length(const model_description& m);

// weight = value at the first weight position (1.0 without one); obs(t) = value at pos_obs(t).
// A negative weight stops the run naming the data file, the line and the field.
void copy_observations(const model_description& m, record_values& r);

// design_addr, design_x and level of every effect and trait. A level (whole(p), the record value
// truncated toward zero) equal to the missing value gives equation 1 and design value 0. A level
// outside 1..nlev stops the run naming the data file, the record and the value; an effect type
// other than 0 or 1 ("unimplemented effect ") and a negative nesting position stop it too.
void effect_design(const model_description& m, record_values& r);

}  // namespace quarnel
