// Per-record scaling factors from the "lambda" stream file.
#include "util/lambda_scaling.h"

#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/units.h"
#include "model/model.h"

namespace quarnel {

// Multiplies the traits of successive data records by factors read from a stream file. One shared
// state carries the unit, the flags and the count; the open sets the flags, and scaling, rewinding
// and closing do nothing unless all three are on. The file position is the only link between
// factors and data, so scaling must be called once per data record, in data order.
lambda_scaling_state lambda_scaling;

void open_lambda_file() {
    auto& s = lambda_scaling;
    if (!s.lambda_enabled) return;
    // A missing file is not an error: the flags are not raised, and the observations stay as they
    // are.
    if (!inquire_file("lambda").exists) {
        console_line("file lambda does not seem to exist");
        console_line("lambda will be set to 1: no transformation");
        return;
    }
    s.lambda_file_present = true;
    list_write("lambda file exists");
    open_unit(s.lambda_unit, "lambda",
              input_file_options(file_form::unformatted, file_access::stream));
    rewind_unit(s.lambda_unit);
    s.lambda_file_open = true;
    s.lambda_records_read = 0;
}

void scale_by_lambda(strided_ref<float> observations, int32_t missing_code) {
    auto& s = lambda_scaling;
    if (!s.lambda_enabled || !s.lambda_file_present || !s.lambda_file_open) return;
    const int32_t t = model_desc.ntrait;
    std::vector<float> factors(t > 0 ? t : 0);
    // Read even when every observation is missing, which keeps the file in step with the data.
    if (stream_read(s.lambda_unit, factors.data(), factors.size() * sizeof(float)) != iostat_ok)
        stop_with("file lambda run out of records");
    s.lambda_records_read += 1;
    if (s.lambda_records_read <= 10) {
        for (float f : factors) console_line(fmt_F(f, 12, 6));
    }
    // Converted to float so that the comparison is made in the precision of the observations. With
    // missing code 0, observations (2, 0, 3) and factors (0.5, 0.9, 2) give (1, 0, 6).
    const float missing = static_cast<float>(missing_code);
    for (int32_t i = 1; i <= t; ++i) {
        if (observations(i) != missing) observations(i) = factors[i - 1] * observations(i);
    }
}

void scale_observations_by_lambda(strided_ref<float> observations, int32_t missing_code) {
    scale_by_lambda(observations, missing_code);
}

void rewind_lambda_file() {
    const auto& s = lambda_scaling;
    if (!s.lambda_enabled || !s.lambda_file_present || !s.lambda_file_open) return;
    rewind_unit(s.lambda_unit);
}

void close_lambda_file() {
    auto& s = lambda_scaling;
    if (!s.lambda_enabled || !s.lambda_file_present || !s.lambda_file_open) return;
    close_unit(s.lambda_unit);
    // Turns later calls into no-ops, while lambda_file_present still tells that the file was
    // found.
    s.lambda_file_open = false;
}

}  // namespace quarnel
