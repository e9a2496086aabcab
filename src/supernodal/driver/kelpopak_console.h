// One console line of the supernodal solver written whole, so that the lines of calls running
// at the same time (the products from a parallel loop) never interleave.
#pragma once

#include <string_view>

namespace quarnel {

void kelpo_console_line(std::string_view text);

}  // namespace quarnel
