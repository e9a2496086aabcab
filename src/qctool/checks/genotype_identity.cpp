// Pairwise genotype identity: one template over the storage element and the kernel's progress
// and counting style.
#include "qctool/checks/genotype_identity.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/region_exception.h"
#include "base/runtime.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/kernels/word_kernels.h"

namespace quarnel {

namespace {

enum class progress_style { none, checked_seconds, elapsed_minutes };

struct kernel_style {
    bool accepts_n;           // orientation 'N' (rows are animals) accepted
    progress_style progress;  // line printed every 60 s by thread 0
    bool codes = false;       // one-byte or double genotype codes: only 0, 1 and 2 are called
};

// The identity counts of two vectors of genotype codes, where a 3 or a 4 is missing as 5 is.
template <class E>
void code_identity_counts(int64_t n, strided_ref<const E> x, strided_ref<const E> y,
                          int32_t& n_equal, int32_t& n_called) {
    n_equal = 0;
    n_called = 0;
    for (int64_t k = 1; k <= n; ++k) {
        if (!is_allele_count(x(k)) || !is_allele_count(y(k))) continue;
        ++n_called;
        n_equal += x(k) == y(k);
    }
}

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

// A pair of a row that passed the threshold: the second animal and its counts.
struct found_pair {
    int64_t j;
    int32_t equal, called;
};

// Comparisons of the rows of one region at most (but at least one row a thread): the pairs a
// region finds are held until the calling thread writes them, 16 bytes each.
constexpr int64_t batch_comparisons = int64_t{1} << 22;

// The progress state of the kernel, used by thread 0 of each region only (the calling thread).
struct progress_clock {
    double noted = 0.0;
    int64_t lines_shown = 0;
};

void show_progress(progress_style style, progress_clock& clock, int64_t rows_done,
                   int64_t pairs_found) {
    const double now = wall_seconds();
    if (now - clock.noted <= 60.0) return;
    ++clock.lines_shown;
    clock.noted = now;
    std::string text;
    if (style == progress_style::checked_seconds) {
        text = "   Checked " + std::to_string(rows_done) + " individuals in " +
               std::to_string(60 * clock.lines_shown) + " seconds.";
    } else {
        text = "   elapsed " + std::to_string(clock.lines_shown) + " min. " +
               std::to_string(rows_done) + " checked, " + std::to_string(pairs_found) +
               " duplications found.";
    }
#pragma omp critical
    console_line(text);
}

// The rows i are compared in batches, each by a team of threads that keeps every row's pairs
// apart; the calling thread writes them after the team, in row order and within a row in the
// order of j, so the file is the same at every thread count, and a failed allocation in the team
// or a failed write reaches the caller (no exception may leave a parallel region).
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
    const int32_t team = t >= 2 ? t : 1;
    const int64_t batch =
        std::max<int64_t>(team, batch_comparisons / std::max<int64_t>(b.count, 1));
    std::atomic<int64_t> rows_done{0}, found{0};
    progress_clock clock;
    clock.noted = wall_seconds();
    std::vector<std::vector<found_pair>> row_pairs;
    int64_t pairs = 0;
    for (int64_t lo = 1; lo <= a.count; lo += batch) {
        const int64_t hi = std::min(a.count, lo + batch - 1);
        row_pairs.assign(static_cast<std::size_t>(hi - lo + 1), {});
        region_exception failure;  // the rows' pair lists and the progress lines allocate
#pragma omp parallel num_threads(team) if (t >= 2)
        {
            const bool reporter = omp_get_thread_num() == 0;
#pragma omp for schedule(static)
            for (int64_t i = lo; i <= hi; ++i) {
                failure.run([&] {
                    if (style.progress != progress_style::none && reporter) {
                        show_progress(style.progress, clock, rows_done.load(), found.load());
                    }
                    std::vector<found_pair>& out = row_pairs[static_cast<std::size_t>(i - lo)];
                    const strided_ref<const E> x = a.vec(i);
                    for (int64_t j = within ? i + 1 : 1; j <= b.count; ++j) {
                        int32_t equal = 0, called = 0;
                        if (style.codes) {
                            code_identity_counts<E>(a.length, x, b.vec(j), equal, called);
                        } else {
                            identity_counts<E>(a.length, x, b.vec(j), equal, called);
                        }
                        const double ratio =
                            static_cast<double>(equal) / static_cast<double>(called);
                        if (ratio > threshold) out.push_back({j, equal, called});
                    }
                    found += static_cast<int64_t>(out.size());
                    ++rows_done;
                });
            }
        }
        failure.rethrow_if_any();
        for (int64_t i = lo; i <= hi; ++i) {
            for (const found_pair& p : row_pairs[static_cast<std::size_t>(i - lo)]) {
                const double ratio = static_cast<double>(p.equal) / static_cast<double>(p.called);
                write_line(unit, fmt_I(i, 10) + fmt_I(p.j, 10) + fmt_I(p.equal, 10) +
                                     fmt_I(p.called, 10) + fmt_F(ratio, 8, 5));
                ++pairs;
            }
        }
    }
    pairs_found = pairs;
}

}  // namespace

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_REAL64(MatRef<const double> first,
                                             MatRef<const double> second, char orientation,
                                             char mode, double threshold, int64_t& pairs_found,
                                             int32_t unit, int32_t& status,
                                             std::optional<int32_t> threads, bool codes) {
    identity_kernel<double>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                            threads, {true, progress_style::checked_seconds, codes});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_INT8(MatRef<const int8_t> first, MatRef<const int8_t> second,
                                           char orientation, char mode, double threshold,
                                           int64_t& pairs_found, int32_t unit, int32_t& status,
                                           std::optional<int32_t> threads) {
    identity_kernel<int8_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                            threads, {true, progress_style::checked_seconds, true});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(MatRef<const int32_t> first, MatRef<const int32_t> second,
                                         char orientation, char mode, double threshold,
                                         int64_t& pairs_found, int32_t unit, int32_t& status,
                                         std::optional<int32_t> threads) {
    identity_kernel<int32_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                             threads, {false, progress_style::elapsed_minutes});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_64(MatRef<const int64_t> first, MatRef<const int64_t> second,
                                         char orientation, char mode, double threshold,
                                         int64_t& pairs_found, int32_t unit, int32_t& status,
                                         std::optional<int32_t> threads) {
    identity_kernel<int64_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                             threads, {false, progress_style::none});
}

void QC_CHECK_GENOMIC_IDENTITY_KERNEL_32_V1(MatRef<const int32_t> first,
                                            MatRef<const int32_t> second, char orientation,
                                            char mode, double threshold, int64_t& pairs_found,
                                            int32_t unit, int32_t& status,
                                            std::optional<int32_t> threads) {
    identity_kernel<int32_t>(first, second, orientation, mode, threshold, pairs_found, unit, status,
                             threads, {false, progress_style::none});
}

}  // namespace quarnel
