// The QC tool brondix.
#include "base/console.h"
#include "dense/blas_start_guard.h"
#include "qctool/driver/qc_program.h"
#include "qctool/driver/qc_thread_start.h"

// The BLAS library starts with the run's own thread count (--num-threads).
QUARNEL_BLAS_START_HOOK(quarnel::qc_blas_start);

int main(int argc, char** argv) {
    // Each console line goes out as it is written, so a redirected log is complete to its end.
    quarnel::console_line_buffered();
    return quarnel::brondix_main(argc, argv);
}
