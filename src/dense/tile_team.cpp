// The BLAS thread-count guards and the thread count of the tiled dense kernels.
#include "dense/tile_team.h"

#include <algorithm>

#include "base/runtime.h"
#include "dense/blas_lapack.h"

namespace quarnel {

namespace {
// About 5 ms of one core's work: below it a thread costs more than it brings.
constexpr double flops_per_thread = 2.0e8;
}  // namespace

blas_thread_count::blas_thread_count(int32_t threads) {
    if (omp_in_parallel_region()) return;
    const int32_t want = std::max<int32_t>(1, threads);
    const int library = openblas_get_num_threads(), team = omp_max_threads();
    if (want == library && want == team) return;
    library_ = library;
    team_ = team;
    openblas_set_num_threads(want);
}

blas_thread_count::~blas_thread_count() {
    if (library_ == 0) return;
    openblas_set_num_threads(library_);
    // The OpenMP build sets the OpenMP count with its own, capped at the processors it was built
    // for; the program's own regions get the caller's count whatever that cap.
    if (omp_max_threads() != team_) omp_set_threads(team_);
}

int32_t blas_call_threads(double flops, double grain) {
    if (omp_in_parallel_region()) return 1;
    return threads_for_work(flops, grain);
}

int32_t tile_team_threads(double flops) {
    if (omp_in_parallel_region()) return 1;
    return threads_for_work(flops, flops_per_thread);
}

}  // namespace quarnel
