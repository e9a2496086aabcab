// Our own parallel region for the tiled dense kernels: the tiles become tasks of its threads and
// every BLAS call in it runs single-threaded, so that results do not depend on the thread count.
#pragma once

#include <cstdint>

#include "base/region_exception.h"

namespace quarnel {

// Keeps the OpenMP count at 1 for its lifetime and restores the caller's count after it. The
// library (OpenBLAS, OpenMP build) threads a call made outside an active parallel region by
// that count, and its threaded kernels need not add in the order of its one-thread ones; it
// never threads a call made inside a region. So under the guard every BLAS or LAPACK call runs
// the library's single-threaded code, whichever thread makes it; inside a region the guard
// does nothing.
class blas_one_thread {
  public:
    blas_one_thread();
    ~blas_one_thread();
    blas_one_thread(const blas_one_thread&) = delete;
    blas_one_thread& operator=(const blas_one_thread&) = delete;

  private:
    int caller_ = 0;  // the count to put back; 0 when nothing was changed
};

// Threads for a tiled kernel of `flops` floating-point operations: the OpenMP count, fewer when
// each thread would get less than a few milliseconds of work, 1 inside a parallel region.
int32_t tile_team_threads(double flops);

// Runs body() once on one thread of a parallel region of `threads` threads; the others carry out
// the tasks that body creates, and all are done when it returns. BLAS runs single-threaded
// throughout (blas_one_thread). What body throws is thrown here once the tasks it created are
// done; the tasks themselves must not throw.
template <class F>
void run_tile_team(int32_t threads, F&& body) {
    const blas_one_thread guard;
    region_exception failure;
#pragma omp parallel num_threads(threads)
#pragma omp single
    failure.run(body);
    failure.rethrow_if_any();
}

// f(t) for t = 0 .. n-1 as tasks of the enclosing region (grain 1), all done when it returns;
// f must not throw.
template <class F>
void tile_for(int64_t n, const F& f) {
    const F* fp = &f;
#pragma omp taskloop grainsize(1)
    for (int64_t t = 0; t < n; ++t) (*fp)(t);
}

}  // namespace quarnel
