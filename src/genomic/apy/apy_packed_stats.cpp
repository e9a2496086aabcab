// Frequencies and denominators from packed columns: per-thread exact counts, per-animal sums.
#include "genomic/apy/apy_packed_stats.h"

#include <algorithm>
#include <vector>

#include "base/region_exception.h"
#include "base/runtime.h"

namespace quarnel {

namespace {

// Per code 00, 01, 10, 11: called (0 or 1) and copies of the counted allele.
constexpr int32_t called_of[4] = {0, 1, 1, 1};
// Code 10 is called with no copies while 00 is missing, so the copies alone cannot tell them apart
// and both tables are needed. Codes 01, 11, 10, 00 at one marker give 3 called and 3 copies, hence
// p = 3 * 0.5 / 3 = 0.5.
constexpr int32_t copies_of[4] = {0, 2, 0, 1};
constexpr double called_weight[4] = {0.0, 1.0, 1.0, 1.0};

// f(j, code) for the nsnp entries of one packed column, in marker order.
template <class U, class F>
inline void for_codes(const U* col, int32_t nsnp, F&& f) {
    constexpr int32_t K = int32_t(4 * sizeof(U));
    int32_t j = 1;
    for (int64_t w = 0; j <= nsnp; ++w) {
        U word = col[w];
        // The final word may be partly filled, and its unused high bits must not reach f. With
        // 32-bit words K is 16, so nsnp = 20 takes markers 1..16 from word 0 and only 17..20 from
        // word 1.
        const int32_t last = std::min(nsnp, j + K - 1);
        for (; j <= last; ++j, word >>= 2) f(j, uint32_t(word) & 3u);
    }
}

template <class U>
void frequencies(int32_t nanim, int32_t nsnp, MatRef<const U> Mp, strided_ref<double> p) {
    if (nsnp <= 0) return;
    // Counts up to nanim and sums up to 2 nanim: exact in 64-bit integers, so the threads' parts
    // may be added in any order.
    std::vector<int64_t> called(size_t(nsnp) + 1, 0), sum(size_t(nsnp) + 1, 0);
    region_exception failure;  // each thread's counts are made inside the region
#pragma omp parallel if (nanim >= apy_parallel_animals)
    {
        std::vector<int64_t> my_called, my_sum;
        // The allocations can throw, and an exception must not leave an OpenMP region, so they run
        // inside the guard and are rethrown after it.
        failure.run([&] {
            my_called.assign(size_t(nsnp) + 1, 0);
            my_sum.assign(size_t(nsnp) + 1, 0);
        });
#pragma omp for schedule(static)
        for (int32_t k = 1; k <= nanim; ++k) {
            // An OpenMP loop cannot be left by break, so after a failure the remaining animals are
            // skipped one by one.
            if (failure.failed()) continue;
            for_codes(Mp.col(k), nsnp, [&](int32_t j, uint32_t code) {
                my_called[j] += called_of[code];
                my_sum[j] += copies_of[code];
            });
        }
        // The loop's implicit barrier has passed, so every thread has finished its allocations
        // before this test.
        if (!failure.failed()) {  // none has failed: this thread's counts are there
#pragma omp critical(apy_frequency_merge)
            for (int32_t j = 1; j <= nsnp; ++j) {
                called[j] += my_called[j];
                sum[j] += my_sum[j];
            }
        }
    }
    // Rethrown before p is written, so a failed count never yields frequencies.
    failure.rethrow_if_any();
    for (int32_t j = 1; j <= nsnp; ++j) {
        const double s = double(sum[j]);
        // With no animal called the sum is 0 as well, so s itself gives 0.0 without dividing by
        // zero.
        p(j) = called[j] > 0 ? s * 0.5 / double(called[j]) : s;
    }
}

template <class U>
void denominators(int32_t nanim, int32_t nsnp, MatRef<const U> Mp, strided_ref<const double> p,
                  strided_ref<double> d, int64_t& nmissing) {
    for (int64_t k = 1; k <= std::max<int64_t>(d.n, nanim); ++k) d(k) = 0.0;
    nmissing = 0;
    std::vector<double> term(size_t(std::max(nsnp, 0)) + 1);
    // Computed once and then only read by the threads; p = 0.25 gives 0.375.
    for (int32_t j = 1; j <= nsnp; ++j) term[j] = p(j) * 2.0 * (1.0 - p(j));
    int64_t missing = 0;
#pragma omp parallel for schedule(static) reduction(+ : missing) if (nanim >= apy_parallel_animals)
    for (int32_t k = 1; k <= nanim; ++k) {
        double s = 0.0;
        int64_t m = 0;
        if (nsnp > 0) {
            for_codes(Mp.col(k), nsnp, [&](int32_t j, uint32_t code) {
                m += 1 - called_of[code];
                s += term[j] * called_weight[code];
            });
        }
        // The floor keeps d(k) positive even for an animal with no called marker.
        d(k) = s >= 1e-8 ? s : 1e-8;
        missing += m;
    }
    nmissing = missing;
}

}  // namespace

void COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(int32_t nanim, int32_t nsnp, int32_t,
                                          MatRef<const uint32_t> Mp, strided_ref<double> p) {
    frequencies(nanim, nsnp, Mp, p);
}
void COMPUTE_FREQ_WITH_PACKED_GENOTYPES64(int32_t nanim, int32_t nsnp, int32_t,
                                          MatRef<const uint64_t> Mp, strided_ref<double> p) {
    // This must come before the count, which returns at once when nsnp < 1 and never touches
    // entries past nsnp.
    for (int64_t j = 1; j <= std::max<int64_t>(p.n, nsnp); ++j) p(j) = 0.0;
    frequencies(nanim, nsnp, Mp, p);
}

void COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(int32_t nanim, int32_t nsnp, int32_t, int32_t,
                                            MatRef<const uint32_t> Mp, strided_ref<const double> p,
                                            strided_ref<double> d, double, int64_t& nmissing) {
    denominators(nanim, nsnp, Mp, p, d, nmissing);
}
void COMPUTE_DENOMY_WITH_PACKED_GENOTYPES64(int32_t nanim, int32_t nsnp, int32_t, int32_t,
                                            MatRef<const uint64_t> Mp, strided_ref<const double> p,
                                            strided_ref<double> d, double, int64_t& nmissing) {
    denominators(nanim, nsnp, Mp, p, d, nmissing);
}

}  // namespace quarnel
