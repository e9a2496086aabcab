// Command-line argument registry: option lookup, values after an option, the registry of
// accepted option names with help texts, and the help-screen layout.
#pragma once

#include <string_view>

namespace quarnel {

// Position of the first argument equal to `option` (trailing blanks aside), 0 when none is.
int find_cmdarg(std::string_view option);

}  // namespace quarnel
