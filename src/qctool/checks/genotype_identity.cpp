// Pairwise genotype identity: one template over the storage element and the kernel's progress
// and counting style.
#include "qctool/checks/genotype_identity.h"

#include <omp.h>

#include <atomic>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/units.h"
#include "genotypes/kernels/word_kernels.h"

namespace quarnel {

namespace {

enum class progress_style { none, checked_seconds, elapsed_minutes };

struct kernel_style {
    bool accepts_n;           // orientation 'N' (rows are animals) accepted
    progress_style progress;  // line printed every 60 s by thread 0
    bool shared_counter;      // pairs counted in one shared counter under the lock
};

// The animal vectors of one set: vector k is p + offset(k) with the given stride.
template <class E>
struct animal_set {
    const E* p;
    int64_t count;   // animals
    int64_t length;  // loci (or words) per animal
    int64_t stride;  // between loci
    int64_t step;    // between animals
    strided_ref<const E> vec(int64_t k) const { return strided(p + (k - 1) * step, stride); }
};

template <class E>
animal_set<E> make_set(MatRef<const E> m, bool rows_are_animals) {
    const int64_t nrow = std::max<int64_t>(m.nrow, 0);
    const int64_t ncol = std::max<int64_t>(m.ncol, 0);
    if (rows_are_animals) return {m.p, nrow, ncol, m.ld, 1};
    return {m.p, ncol, nrow, 1, m.ld};
}

template <class E>
void identity_kernel(MatRef<const E> first, MatRef<const E> second, char orientation, char mode,
                     double threshold, int64_t& pairs_found, int32_t unit, int32_t& status,
                     std::optional<int32_t> threads, kernel_style style) {
    pairs_found = 0;
    bool within = false;
    if (mode == 'D' || mode == 'd') {
        within = false;
    } else if (mode == 'S' || mode == 's') {
        within = true;
    } else {
        status = -2;
        return;
    }
    bool rows = false;
    if ((orientation == 'N' || orientation == 'n') && style.accepts_n) {
        rows = true;
    } else if (orientation == 'T' || orientation == 't') {
        rows = false;
    } else {
        status = -1;
        return;
    }
    status = 0;
    const animal_set<E> a = make_set(first, rows);
    const animal_set<E> b = make_set(second, rows);
    const int32_t t = threads.value_or(1);
    std::atomic<int32_t> rows_done{0};
    std::atomic<int64_t> shared_pairs{0};
    int64_t pairs = 0;
#pragma omp parallel num_threads(t >= 2 ? t : 1) if (t >= 2) reduction(+ : pairs)
    {
        const bool reporter = omp_get_thread_num() == 0;
        double noted = wall_seconds();
        int64_t lines_shown = 0;
#pragma omp for schedule(static)
        for (int64_t i = 1; i <= a.count; ++i) {
            if (style.progress != progress_style::none && reporter) {
                const double now = wall_seconds();
                if (now - noted > 60.0) {
                    ++lines_shown;
                    noted = now;
                    std::string text;
                    if (style.progress == progress_style::checked_seconds) {
                        text = "   Checked " + std::to_string(rows_done.load()) +
                               " individuals in " + std::to_string(60 * lines_shown) + " seconds.";
                    } else {
                        text = "   elapsed " + std::to_string(lines_shown) + " min. " +
                               std::to_string(rows_done.load()) + " checked, " +
                               std::to_string(shared_pairs.load()) + " duplications found.";
                    }
#pragma omp critical
                    console_line(text);
                }
            }
            const strided_ref<const E> x = a.vec(i);
            for (int64_t j = within ? i + 1 : 1; j <= b.count; ++j) {
                int32_t equal = 0, called = 0;
                identity_counts<E>(a.length, x, b.vec(j), equal, called);
                const double ratio = static_cast<double>(equal) / static_cast<double>(called);
                if (!(ratio > threshold)) continue;
                if (!style.shared_counter) ++pairs;
                const std::string line = fmt_I(i, 10) + fmt_I(j, 10) + fmt_I(equal, 10) +
                                         fmt_I(called, 10) + fmt_F(ratio, 8, 5);
#pragma omp critical
                {
                    if (style.shared_counter) ++shared_pairs;
                    write_line(unit, line);
                }
            }
            if (style.progress != progress_style::none) ++rows_done;
        }
    }
    pairs_found = style.shared_counter ? shared_pairs.load() : pairs;
}

}  // namespace

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_REAL64(MatRef<const double> first,
                                             MatRef<const double> second, char orientation,
                                             char mode, double threshold, int64_t& pairs_found,
                                             int32_t unit, int32_t& status,
                                             std::optional<int32_t> threads) {
    identity_kernel<double>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                            threads, {true, progress_style::checked_seconds, false});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_INT8(MatRef<const int8_t> first, MatRef<const int8_t> second,
                                           char orientation, char mode, double threshold,
                                           int64_t& pairs_found, int32_t unit, int32_t& status,
                                           std::optional<int32_t> threads) {
    identity_kernel<int8_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                            threads, {true, progress_style::checked_seconds, false});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(MatRef<const int32_t> first, MatRef<const int32_t> second,
                                         char orientation, char mode, double threshold,
                                         int64_t& pairs_found, int32_t unit, int32_t& status,
                                         std::optional<int32_t> threads) {
    identity_kernel<int32_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                             threads, {false, progress_style::elapsed_minutes, true});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_64(MatRef<const int64_t> first, MatRef<const int64_t> second,
                                         char orientation, char mode, double threshold,
                                         int64_t& pairs_found, int32_t unit, int32_t& status,
                                         std::optional<int32_t> threads) {
    identity_kernel<int64_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                             threads, {false, progress_style::none, false});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_32_V1(MatRef<const int32_t> first,
                                            MatRef<const int32_t> second, char orientation,
                                            char mode, double threshold, int64_t& pairs_found,
                                            int32_t unit, int32_t& status,
                                            std::optional<int32_t> threads) {
    identity_kernel<int32_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                             threads, {false, progress_style::none, false});
}

}  // namespace quarnel
