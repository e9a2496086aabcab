// Serialised console lines of the supernodal solver.
#include "supernodal/driver/kelpopak_console.h"

#include <mutex>

#include "base/console.h"

namespace quarnel {

void kelpo_console_line(std::string_view text) {
    static std::mutex console_mutex;
    std::lock_guard<std::mutex> lock(console_mutex);
    console_line(text);
}

}  // namespace quarnel
