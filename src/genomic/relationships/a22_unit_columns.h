// Columns of a relationship matrix from products with unit vectors, shared among the threads:
// the loop behind every dense A22 made by Colleau products.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/array.h"
#include "base/region_exception.h"

namespace quarnel {

// For c = 1..count: y = A e(at(c)) by product(y, x, w) (x the unit vector, w workspace, all of
// length n), gathered as y(k) := y(at(k)) for k = 1..gathered, then column(c, y). Columns are
// shared among `threads` threads (the default team when absent), schedule static; each column is
// made by one thread, so what column() stores does not depend on the thread count. Each thread's
// vectors and its columns run inside the region, so a failed allocation or a stop reaches the
// caller, thrown after the region.
// cost: count products; workspace: 3 vectors of n per thread.
template <class Product, class Column>
void a22_unit_columns(int32_t count, const Vec<int32_t>& at, int32_t gathered, int64_t n,
                      std::optional<int32_t> threads, const Product& product,
                      const Column& column) {
    region_exception failure;
    const int team = threads ? std::max(*threads, 1) : omp_get_max_threads();
#pragma omp parallel num_threads(team) default(shared)
    {
        Vec<double> x, y, w;
        failure.run([&] {
            x.assign(n, 0.0);
            y.assign(n, 0.0);
            w.assign(n, 0.0);
        });
#pragma omp for schedule(static)
        for (int32_t c = 1; c <= count; ++c) {
            failure.run([&] {
                x.fill(0.0);
                x(at(c)) = 1.0;
                product(y, x, w);
                for (int32_t k = 1; k <= gathered; ++k) x(k) = y(at(k));
                column(c, x);
            });
        }
    }
    failure.rethrow_if_any();
}

}  // namespace quarnel
