// Reproducible genotype-like test matrices for the dense benchmarks: a cheap random stream and
// marker codes 0, 1, 2 centred by 2p.
#pragma once

#include <cstdint>
#include <vector>

namespace bench_codes {

// A cheap reproducible stream (xorshift64*), enough for test matrices of billions of values.
struct stream {
    uint64_t s;
    double next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<double>((s * 2685821657736338717ULL) >> 11) * 0x1.0p-53;
    }
};

// rows x cols (column-major) codes 0, 1, 2 centred by 2p, p drawn per column from its own
// stream seeded by `seed` and the column, so the values do not depend on the thread count.
inline std::vector<double> centred_codes(int64_t rows, int64_t cols, uint64_t seed) {
    std::vector<double> z(static_cast<size_t>(rows * cols));
#pragma omp parallel for schedule(static)
    for (int64_t j = 0; j < cols; ++j) {
        stream r{seed ^ static_cast<uint64_t>(j + 1) * 0xBF58476D1CE4E5B9ULL};
        const double p = 0.05 + 0.9 * r.next();
        for (int64_t i = 0; i < rows; ++i) {
            const double u = r.next();
            const double g = u < (1 - p) * (1 - p) ? 0.0 : (u < 1 - p * p ? 1.0 : 2.0);
            z[static_cast<size_t>(j * rows + i)] = g - 2 * p;
        }
    }
    return z;
}

}  // namespace bench_codes
