// The process's command line, kept at start-up so that any routine can read an argument by
// position (1 = first argument after the program name).
#pragma once

#include <string>
#include <vector>

namespace quarnel {

void set_command_line(int argc, const char* const* argv);
void set_command_line(const std::vector<std::string>& args);  // tests: arguments only
int command_argument_count();
// Argument `i` (1-based) as it stands; empty when out of range.
const std::string& command_argument(int i);
// The program name as the command line gave it (argument 0); empty when set by the tests' form.
const std::string& command_name();

}  // namespace quarnel
