// Threaded sums over the rows 1..n whose bits do not depend on the thread count: fixed pieces
// of rows, each summed on one thread, and the pieces' sums added in order on the caller.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/region_exception.h"

namespace quarnel {

// Rows per piece: fixed, so the order of the additions is set by n alone.
constexpr int64_t rows_per_piece = 512;

// The sum over the pieces q = 0, 1, ... of part(q, lo, hi) for the rows lo..hi of piece q,
// added in piece order. With `parallel` the pieces are shared among the OpenMP team, whose
// thread 0 first calls at_start() (a report of the team); without it the caller runs them.
// part must be safe to call from several threads at once for different pieces.
// cost: that of the parts plus one addition per piece; workspace: one real per piece.
template <class Part, class AtStart>
double piece_sum(int64_t n, bool parallel, const Part& part, const AtStart& at_start) {
    const int64_t pieces = n > 0 ? (n + rows_per_piece - 1) / rows_per_piece : 0;
    std::vector<double> sums(static_cast<size_t>(pieces), 0.0);
    region_exception failure;  // the report's line is made inside the region
#pragma omp parallel if (parallel)
    {
        if (omp_get_thread_num() == 0) failure.run(at_start);
#pragma omp for schedule(static)
        for (int64_t q = 0; q < pieces; ++q) {
            const int64_t lo = 1 + q * rows_per_piece;
            failure.run([&] {
                sums[static_cast<size_t>(q)] = part(q, lo, std::min(n, lo + rows_per_piece - 1));
            });
        }
    }
    failure.rethrow_if_any();
    double sum = 0.0;
    for (const double s : sums) sum += s;
    return sum;
}

}  // namespace quarnel
