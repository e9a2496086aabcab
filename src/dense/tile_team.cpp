// The single-threaded BLAS guard and the thread count of the tiled dense kernels.
#include "dense/tile_team.h"

#include "base/runtime.h"

namespace quarnel {

namespace {
// About 5 ms of one core's work: below it a thread costs more than it brings.
constexpr double flops_per_thread = 2.0e8;
}  // namespace

blas_one_thread::blas_one_thread() {
    if (omp_in_parallel_region()) return;
    caller_ = omp_max_threads();
    omp_set_threads(1);
}

blas_one_thread::~blas_one_thread() {
    if (caller_ > 0) omp_set_threads(caller_);
}

int32_t tile_team_threads(double flops) {
    if (omp_in_parallel_region()) return 1;
    return threads_for_work(flops, flops_per_thread);
}

}  // namespace quarnel
