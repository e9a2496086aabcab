// The QC tool's run: options, the frame, and the steps in the order their inputs require.
#pragma once

namespace quarnel {

// The version text written into the log.
constexpr const char* brondix_version = "1.0";

// Runs the QC tool on the command line `argv` and returns the process exit status (0 for a
// normal end and for the help and version screens, 1 after an error stop).
int brondix_main(int argc, const char* const* argv);

}  // namespace quarnel
