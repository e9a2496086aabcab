// Run banner and build information printed by "--version".
#pragma once

#include <optional>
#include <string_view>

namespace quarnel {

// One line: trimmed name, a blank, trimmed version, and with `extra` a blank and it trimmed.
void print_banner(std::string_view name, std::string_view version,
                  std::optional<std::string_view> extra = std::nullopt);
// Two lines: the compiler and its version; "Compiled on " with the build date and time.
void print_build_info();

}  // namespace quarnel
