// Runs the genomic option reader on a parameter file made of OPTION lines.
#pragma once

#include <string>

#include "support/test_support.h"

namespace quarnel::testing {

// Writes a parameter file holding `options` after a first line, opens it on unit 40, resets the
// genomic state and the sparse package, and runs read_genomic_options with the console captured.
// `program_name`, when not empty, is passed to the reader.
stop_result read_genomic_options_from(const std::string& options,
                                      const std::string& program_name = "");

}  // namespace quarnel::testing
