// The supernodal solver's version text and the fatal report of a caller's message with the
// text of a solver status code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// "1.1.5" followed by eleven blanks (16 characters); it opens every saved-state file.
std::string kelpo_version();

// Writes the message (trailing blanks removed) as one line, then, when a status is given,
// "ERROR: " and the status text, and ends the run.
[[noreturn]] void kelpo_status_error(std::string_view message, const int32_t* status = nullptr);

}  // namespace quarnel
