// Our own parallel region for the tiled dense kernels: the tiles become tasks of its threads and
// every BLAS call in it runs single-threaded, so that results do not depend on the thread count.
#pragma once

#include <cstdint>

#include "base/region_exception.h"

namespace quarnel {

// Keeps the BLAS library's thread count at `threads` (at least 1) for its lifetime and puts back
// the caller's counts after it: the calls made under it outside a parallel region run on that
// many threads. One rule for both builds of the library: the guard reads the library's count
// and the OpenMP count, sets the library's when either differs from `threads`, and restores
// both. The OpenMP build follows the OpenMP count of the calling thread (its count control sets
// that as well); the pthreads build keeps its own count, which would otherwise stay at the
// guard's. The library never threads a call made inside a region, so there the guard does
// nothing.
class blas_thread_count {
  public:
    explicit blas_thread_count(int32_t threads);
    ~blas_thread_count();
    blas_thread_count(const blas_thread_count&) = delete;
    blas_thread_count& operator=(const blas_thread_count&) = delete;

  private:
    int library_ = 0;  // the library's count to put back; 0 when nothing was changed
    int team_ = 0;     // the caller's OpenMP count to put back
};

// The guard at one thread: every BLAS or LAPACK call under it runs the library's
// single-threaded code, whichever thread makes it. The library's threaded kernels need not add
// in the order of its one-thread ones, so a call whose bits must not depend on the thread
// count runs under it.
class blas_one_thread {
  public:
    blas_one_thread() = default;

  private:
    blas_thread_count count_{1};
};

// Threads for one BLAS-threaded call of `flops` floating-point operations that pays a thread
// only beyond `grain` flops of its own (the grains below): the OpenMP count, fewer for less
// work, 1 inside a parallel region. The call runs under blas_thread_count of this count.
int32_t blas_call_threads(double flops, double grain);

// Grains of blas_call_threads, from bench_dense_threads on an 8-core machine under load: the
// library forks and joins its threads on every call (and on every step of a decomposition), and
// when the cores are busy a fork costs milliseconds, so a thread pays only with a large share.
// A singular value or eigen decomposition: a sequence of matrix-vector steps, each a fork; the
// one-thread time beat 2 to 8 threads up to an SVD of 1000 x 5000 and, under load, an eigen
// decomposition of order 2000 (1e10 flops: 1.2 s on one thread, 4 to 190 s on 4 and 8).
constexpr double decomposition_grain = 1.0e10;
// A level-3 product, factorisation or inverse: products of order 600 (4e8 flops) ran 2.6 to 8
// times slower on 2 to 8 threads; from 2e9 flops on, 2 to 4 threads gained up to 3 times.
constexpr double level3_grain = 1.0e9;
// A matrix-vector product: one pass over the matrix, bound by memory; order 1000 ran 30 to 130
// times slower on 2 to 8 threads, order 6000 (7e7 flops) at best 1.7 times faster.
constexpr double level2_grain = 5.0e7;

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
