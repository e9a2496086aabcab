// Command-line storage.
#include "base/cmdline.h"

namespace quarnel {

namespace {
// Made at first use, so code that runs before main can already ask for an argument and finds none.
std::vector<std::string>& args() {
    static std::vector<std::string> a;
    return a;
}
std::string& name() {
    static std::string n;
    return n;
}
}  // namespace

void set_command_line(int argc, const char* const* argv) {
    args().clear();
    name() = argc > 0 ? argv[0] : "";
    for (int i = 1; i < argc; ++i) args().emplace_back(argv[i]);
}

void set_command_line(const std::vector<std::string>& a) {
    args() = a;
    // A name kept by an earlier call must not outlast the arguments it came with.
    name().clear();
}

const std::string& command_name() { return name(); }

int command_argument_count() { return static_cast<int>(args().size()); }

const std::string& command_argument(int i) {
    // Static, because the caller receives a reference that must outlive this call.
    static const std::string empty;
    if (i < 1 || i > command_argument_count()) return empty;
    return args()[static_cast<std::size_t>(i - 1)];
}

}  // namespace quarnel
