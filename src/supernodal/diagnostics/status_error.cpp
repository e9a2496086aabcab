// Version text and fatal status report of the supernodal solver.
#include "supernodal/diagnostics/status_error.h"

#include "base/console.h"
#include "base/stop.h"
#include "base/text.h"
#include "supernodal/driver/kelpo_status.h"

namespace quarnel {

std::string kelpo_version() { return fit("1.1.5", 16); }

void kelpo_status_error(std::string_view message, const int32_t* status) {
    console_line(trim(message));
    if (status) console_line("ERROR: " + std::string(trim(kelpo_status_text(*status))));
    stop(1);
}

}  // namespace quarnel
