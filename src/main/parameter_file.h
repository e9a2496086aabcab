// The parameter-file reader: keywords in their fixed order into `model_description`, the files
// of the random groups opened on units 50 + e, and the count of announced random groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/model.h"

namespace quarnel {

// The data file's unit; the file of the random group starting at effect e goes on data_unit + e.
// The parameter file stays open on parameter_unit (40) for the whole run.
constexpr int data_unit = 50;

// Fills `model_desc` from the parameter file and leaves it open on unit 40 after the line that
// ended the random groups. Without `file_name` the name is the first command-line argument
// (whole, however long), or the line read after the prompt " name of parameter file?" when there
// is none or it begins with "--". An absent `echo` counts as 1 (an empty line and the name).
// Every fault of the file prints its message and stops the run. Counts and positions must be
// integers (observation positions at least 1, others at least 0, levels at least 1).
void read_parameter_file(std::optional<std::string_view> file_name = std::nullopt,
                         std::optional<int32_t> echo = std::nullopt);

// The number of lines whose first word begins with "RANDOM_GROUP" before the first whose first
// word begins with "OPTION" (empty lines passed over); `unit` is rewound before and after.
void count_random_groups(int unit, int32_t& count);

}  // namespace quarnel
