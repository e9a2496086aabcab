// Opening a file that the run reads: a named pipe that no program writes yet is said on the
// console before the run waits for a writer, and a stop signal ends that wait.
#pragma once

#include <string>

namespace quarnel {

// Opens `file` for reading with `flags` (beside O_RDONLY: O_CLOEXEC, O_CREAT, ...; a file made
// gets mode 0666 less the umask); the descriptor, in blocking mode, or -1 with the errno in
// `err`. The opening itself never waits: a named pipe whose writer has not come is opened at
// once, the line " The input file "<file>" is a named pipe that no program writes yet: the run
// waits for a program to write it." goes to the console, and the call then waits until a
// program has written to it or has opened and closed it (no stop signal is held meanwhile, so
// one ends the wait as it ends the run). A pipe that holds bytes, or whose writer is there, is
// opened without a word; so is a pipe whose writer has come and gone (its end is read).
int open_input_file(const std::string& file, int flags, int& err);

}  // namespace quarnel
