// stop(): flush what was written, then unwind to main().
#include "base/stop.h"

#include "base/console.h"

namespace quarnel {

void stop(int status) {
    console_flush();
    throw stop_error(status);
}

}  // namespace quarnel
