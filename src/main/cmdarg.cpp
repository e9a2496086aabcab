// Command-line argument registry.
#include "main/cmdarg.h"

#include "base/cmdline.h"
#include "base/text.h"

namespace quarnel {

namespace {
constexpr std::size_t arg_length = 250;  // arguments are read into 250-character buffers
}

int find_cmdarg(std::string_view option) {
    for (int i = 1; i <= command_argument_count(); ++i) {
        if (text_eq(fit(command_argument(i), arg_length), option)) return i;
    }
    return 0;
}

}  // namespace quarnel
