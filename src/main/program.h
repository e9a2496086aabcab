// The main program's run: start-up, "--version", and the evaluation itself.
#pragma once

namespace quarnel {

// Runs the program on the command line `argv` and returns the process exit status.
int quarnel_main(int argc, const char* const* argv);

}  // namespace quarnel
