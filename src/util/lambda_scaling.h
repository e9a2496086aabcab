// Per-record scaling factors: observations of each data record multiplied by per-trait factors
// read in order from the binary file "lambda" (4-byte reals, one per trait for each record).
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

struct lambda_scaling_state {
    bool lambda_enabled = false;       // set by the host program; off makes every call a no-op
    bool lambda_file_present = false;  // "lambda" was found by the open
    bool lambda_file_open = false;     // unit 48 is connected to it (off again after the close)
    int32_t lambda_unit = 48;
    int32_t lambda_records_read = 0;  // factor records read since the open
};
extern lambda_scaling_state lambda_scaling;

// Opens "lambda" of the working directory on unit 48 as a byte stream, or says that the factors
// count as 1.
void open_lambda_file();
// Reads the next ntrait factors (ntrait of model_desc) and multiplies each observation that is
// not the missing code by its factor, in single precision. The factors of the first ten records
// are printed. Stops when the file has no full record left. A call after the close does nothing.
// cost: one read of 4 ntrait bytes.
void scale_by_lambda(strided_ref<float> observations, int32_t missing_code);
void scale_observations_by_lambda(strided_ref<float> observations, int32_t missing_code);
// Back to the first record (the count of records read goes on).
void rewind_lambda_file();
void close_lambda_file();

}  // namespace quarnel
