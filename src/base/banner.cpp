// Banner and build information.
#include "base/banner.h"

#include <string>

#include "base/build_info.h"
#include "base/console.h"
#include "base/text.h"

namespace quarnel {

void print_banner(std::string_view name, std::string_view version,
                  std::optional<std::string_view> extra) {
    std::string line = std::string(trim(name)) + " " + std::string(trim(version));
    if (extra) line += " " + std::string(trim(*extra));
    console_line(line);
}

void print_build_info() {
    // Version as one integer without leading zeros: major*10000 + minor*100 + patch. Clang
    // poses as an old GNU compiler in __GNUC__, so it is asked first.
#if defined(__clang__)
    const long version = __clang_major__ * 10000L + __clang_minor__ * 100L + __clang_patchlevel__;
    console_line("Clang C++ compiler version " + std::to_string(version));
#else
    const long version = __GNUC__ * 10000L + __GNUC_MINOR__ * 100L + __GNUC_PATCHLEVEL__;
    console_line("GNU C++ compiler version " + std::to_string(version));
#endif
    console_line(std::string("Compiled on ") + QUARNEL_BUILD_DATE + " " + QUARNEL_BUILD_TIME);
}

}  // namespace quarnel
