// Monte Carlo diagonals of A22^-1: xorshift128 sign vectors, per-thread streams and partial sums.
#include "genomic/a22inverse/a22i_diag_sampling.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/runtime.h"
#include "genomic/a22inverse/a22_utils.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/state/genomic_state.h"
#include "sparse/exported_factor_solve.h"
#include "sparsepack/sparse_products.h"

namespace quarnel {

namespace {

// Estimates the diagonal of an inverse from random vectors v of +1 and -1: the average of v(i)
// u(i), with u the inverse times v, tends to element (i, i), because v(i)^2 is 1 and the cross
// terms average out. Threads draw their share of samples from their own generator state into their
// own sum; the sums are joined in thread order and divided by the sample count. One sampler takes
// seeds and a thread count as arguments, while the module's methods read their seeds from the
// genomic state and share module_mc.
void check_samples(int32_t nsamples) {
    if (nsamples < 1) {
        stop_with("ERROR: the number of samples for the diagonal of A22-inverse must be 1 or more:",
                  nsamples);
    }
}

// Fills v(1..n) from G = (n - 1) / 31 + 1 outputs, without the dropped step.
void fill_signs(int32_t n, strided_ref<double> v, uint32_t& x, uint32_t& y, uint32_t& z,
                uint32_t& w) {
    // One output supplies 31 signs, and its top bit is not used. n = 40 takes 2 outputs, the
    // second for v(32..40); n = 0 still takes one and writes nothing.
    const int32_t groups = (n - 1) / 31 + 1;
    for (int32_t g = 1; g <= groups; ++g) {
        const uint32_t r = xorshift128_next(x, y, z, w);
        for (int32_t k = 0; k <= 30; ++k) {
            const int32_t i = 31 * (g - 1) + k + 1;
            if (i > n) break;
            v(i) = ((r >> k) & 1u) != 0 ? -1.0 : 1.0;
        }
    }
}

// |s + add| in 32-bit wrap-around arithmetic, at least `floor`.
uint32_t thread_seed(int32_t s, int32_t add, int32_t floor) {
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(add));
    // INT_MIN has no positive counterpart, so it stays negative and the floor replaces it. s = -5
    // with add = 1 gives 4; s = -1 gives 0 and so the floor, which is above 0 in the calls here
    // and keeps the state from being all zero.
    const int32_t mag = sum == INT_MIN ? sum : (sum < 0 ? -sum : sum);
    return static_cast<uint32_t>(std::max(mag, floor));
}

std::string procs_threads(int team) { return fmt_I(omp_get_num_procs(), 4) + fmt_I(team, 4); }

}  // namespace

// Blocks are 1-based and inclusive, with t counted from 0; the first n % T threads take one extra
// item. n = 10 over 4 threads gives 1..3, 4..6, 7..8 and 9..10. With more threads than items the
// surplus ones get last = first - 1, an empty loop.
void static_block(int64_t n, int t, int T, int64_t& first, int64_t& last) {
    const int64_t q = n / T, r = n % T;
    first = t < r ? t * (q + 1) + 1 : r * (q + 1) + (t - r) * q + 1;
    last = first + (t < r ? q + 1 : q) - 1;
}

// Moves the state on by one step in the caller's variables: the words shift down, and the new w is
// built from the old x and w and returned. A state of four zeros would reproduce itself, so
// callers have to supply a nonzero word.
uint32_t xorshift128_next(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w) {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

// Drops one output before each vector, so k calls use k more outputs than k bare fill_signs calls.
void random_sign_vector(int32_t n, strided_ref<double> v, uint32_t& x, uint32_t& y, uint32_t& z,
                        uint32_t& w) {
    xorshift128_next(x, y, z, w);
    fill_signs(n, v, x, y, z, w);
}

// Drops one output for the whole matrix; its columns therefore differ from those of repeated
// random_sign_vector calls.
void random_sign_matrix(int32_t n, MatRef<double> V, uint32_t& x, uint32_t& y, uint32_t& z,
                        uint32_t& w) {
    xorshift128_next(x, y, z, w);
    for (int64_t j = 1; j <= V.ncol; ++j) fill_signs(n, strided_ref<double>(V.col(j)), x, y, z, w);
}

// d must already hold Ai22.n elements. The estimate depends on the thread count as well as the
// seeds, because the samples are split over per-thread streams.
void COMPUTE_A22INVERSE_DIAG_SAMPLING_1A(const sparse_ija& Ai11f, const sparse_ija& Ai21,
                                         const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                                         int32_t nsamples, Vec<double>& d, const int32_t* seeds,
                                         std::optional<int32_t> nthreads,
                                         std::optional<int32_t> verbosity) {
    const int32_t n1 = std::max(Ai11f.n, 0), n2 = std::max(Ai22.n, 0);
    const int32_t level = verbosity.value_or(0);
    // Without block 1 the diagonal is exact and nothing is sampled, so any count will do.
    if (n1 == 0) {
        if (level >= 1) list_write("No non-genotyped animals: just return diag(Ai22)");
        for (int32_t i = 1; i <= n2; ++i) d(i) = GET_ELEMENT_IJA(i, i, Ai22);
        return;
    }
    check_samples(nsamples);
    for (int32_t i = 1; i <= n2; ++i) d(i) = 0.0;
    int32_t s[4];
    if (seeds) {
        std::copy(seeds, seeds + 4, s);
    } else {
        a22_default_seeds(s[0], s[1], s[2], s[3]);
    }
    if (level >= 1) {
        console_line("    Seeds for RNG=" + fmt_I(s[0], 10) + fmt_I(s[1], 10) + fmt_I(s[2], 10) +
                     fmt_I(s[3], 10));
    }
    const a22i_parts p{Ai11f, Ai21, Ai22, iperm};
    const int requested = nthreads.value_or(1);
    // Here the argument is the thread count itself, not a switch for the runtime's default team.
    const int T = requested >= 2 ? requested : 1;
    std::vector<Vec<double>> partial(static_cast<size_t>(T));
    int team_size = 1;
    region_exception failure;  // the lines and each thread's vectors are made inside the region
#pragma omp parallel num_threads(T) if (T > 1)
    {
        const int t = T > 1 ? omp_get_thread_num() : 0;
        const int team = T > 1 ? omp_get_num_threads() : 1;
        // The runtime may grant fewer threads than asked, and slots beyond the real team stay
        // empty, so the joining loop needs this count.
        if (t == 0) team_size = team;
        failure.run([&] {
            // Adding the thread number to the seed words is what sets the streams apart.
            uint32_t x = thread_seed(s[0], t + 1, 1), y = thread_seed(s[1], t + 2, 2),
                     z = thread_seed(s[2], t + 3, 3), w = thread_seed(s[3], t + 4, 4);
            if (t == 0 && level >= 1) {
                console_line("    Thread:" + fmt_I(t, 4) + ":" + fmt_I(x, 11) + fmt_I(y, 11) +
                             fmt_I(z, 11) + fmt_I(w, 11));
                console_line("    MonteCarlo method using OpenMP; proc num threads=" +
                             procs_threads(team));
            }
            Vec<double> v(n2), u(n2), acc(n2, 0.0);
            a22i_work work(p);
            int64_t first = 0, last = 0;
            static_block(nsamples, t, team, first, last);
            for (int64_t k = first; k <= last; ++k) {
                random_sign_vector(n2, strided_ref<double>(v), x, y, z, w);
                a22i_apply(1.0, p, strided_ref<const double>(v), 0.0, strided_ref<double>(u), work);
                for (int32_t i = 1; i <= n2; ++i) acc(i) += v(i) * u(i);
            }
            partial[static_cast<size_t>(t)] = std::move(acc);
        });
    }
    failure.rethrow_if_any();
    // In thread order, so that a fixed thread count gives the same bits on every run.
    for (int t = 0; t < team_size; ++t) {
        const Vec<double>& acc = partial[static_cast<size_t>(t)];
        for (int32_t i = 1; i <= n2; ++i) d(i) += acc(i);
    }
    const double nd = static_cast<double>(nsamples);
    for (int32_t i = 1; i <= n2; ++i) d(i) /= nd;
}

void compute_a22inverse_diag(a22ic& r, int32_t nsamples, const int32_t* seeds,
                             std::optional<int32_t> nthreads, std::optional<int32_t> retry,
                             std::optional<int32_t> verbosity) {
    if (r.Ai22.n < 1) stop_with("ERROR: a22ic is not allocated.");
    r.A22iD = Vec<double>(r.Ai22.n, 0.0);
    int32_t T = nthreads.value_or(1);
    // Runs at most twice: the second pass has T = 1, so another NaN goes to the stop below. The
    // sampler fills A22iD anew, so nothing of the first pass remains.
    for (;;) {
        COMPUTE_A22INVERSE_DIAG_SAMPLING_1A(r.Ai11f, r.Ai21, r.Ai22, r.iperm, nsamples, r.A22iD,
                                            seeds, T, verbosity);
        const bool nan =
            std::any_of(r.A22iD.begin(), r.A22iD.end(), [](double v) { return std::isnan(v); });
        if (!nan) return;
        if (T >= 2 && retry.value_or(0) >= 1) {
            console_line("Warning: NaN is found. It is most likely from parallel computing.");
            console_line("Warning: It will try the computations again with only 1 thread.");
            T = 1;
            continue;
        }
        stop_with("ERROR: NaN is found.");
    }
}

namespace {

// Thread count of the module's diagonal methods: the runtime's team for a setting of 2 or more.
int module_threads(int32_t setting) { return setting >= 2 ? std::max(omp_max_threads(), 1) : 1; }

// The streams of the module's Monte Carlo methods: one dropped step from the seeds.
void module_stream_start(uint32_t& x, uint32_t& y, uint32_t& z) {
    const int32_t* s = genomic().opt.seedA22iDiag;
    if (genomic().opt.msg >= 1) {
        console_line("    Seeds for RNG=" + fmt_I(s[0], 10) + fmt_I(s[1], 10) + fmt_I(s[2], 10) +
                     fmt_I(s[3], 10));
    }
    // After the step, x, y and z hold s[1], s[2] and s[3]. The new w stays local, because each
    // thread sets its own w to its number plus one.
    uint32_t w = static_cast<uint32_t>(s[3]);
    x = static_cast<uint32_t>(s[0]);
    y = static_cast<uint32_t>(s[1]);
    z = static_cast<uint32_t>(s[2]);
    xorshift128_next(x, y, z, w);
}

// The MC body shared by the one- and block-vector forms: `body(t, team, acc)` adds the thread's
// samples into acc; the partial sums are then added in thread order and divided. What a thread
// throws (an allocation, a stop) is thrown here after the region.
template <class Body>
void module_mc(Vec<double>& A22iD, int32_t ng, int32_t nsamples, int32_t threads, Body body) {
    check_samples(nsamples);
    for (int32_t i = 1; i <= ng; ++i) A22iD(i) = 0.0;
    const int T = module_threads(threads);
    std::vector<Vec<double>> partial(static_cast<size_t>(T));
    int team_size = 1;
    region_exception failure;  // the line and each thread's vectors are made inside the region
#pragma omp parallel num_threads(T) if (T > 1)
    {
        const int t = T > 1 ? omp_get_thread_num() : 0;
        const int team = T > 1 ? omp_get_num_threads() : 1;
        if (t == 0) team_size = team;
        failure.run([&] {
            if (t == 0) {
                console_line("    MonteCarlo method using OpenMP; proc num threads=" +
                             procs_threads(team));
            }
            Vec<double> acc(ng, 0.0);
            // body adds into a vector the thread owns, and the finished sum moves to the thread's
            // slot, so no two threads write the same data.
            body(t, team, acc);
            partial[static_cast<size_t>(t)] = std::move(acc);
        });
    }
    failure.rethrow_if_any();
    for (int t = 0; t < team_size; ++t) {
        for (int32_t i = 1; i <= ng; ++i) A22iD(i) += partial[static_cast<size_t>(t)](i);
    }
    for (int32_t i = 1; i <= ng; ++i) A22iD(i) /= static_cast<double>(nsamples);
}

}  // namespace

void CALCULATEA22IDIAGONALSMONTECARLO1A(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                        const sparse_ija& Ai21, const sparse_ija& Ai22,
                                        const Vec<int32_t>& iperm, int32_t nsamples,
                                        int32_t threads) {
    const int32_t ng = std::max(Ai22.n, 0);
    check_samples(nsamples);
    uint32_t x0 = 0, y0 = 0, z0 = 0;
    module_stream_start(x0, y0, z0);
    const a22i_parts p{Ai11f, Ai21, Ai22, iperm};
    module_mc(A22iD, ng, nsamples, threads, [&](int t, int team, Vec<double>& acc) {
        // Threads share the starting x, y and z and differ in w, which is 1 or more and so keeps
        // the state nonzero.
        uint32_t x = x0, y = y0, z = z0, w = static_cast<uint32_t>(t + 1);
        Vec<double> v(ng), u(ng);
        a22i_work work(p);
        int64_t first = 0, last = 0;
        static_block(nsamples, t, team, first, last);
        for (int64_t k = first; k <= last; ++k) {
            // fill_signs is called directly, as the one dropped step was taken in
            // module_stream_start.
            fill_signs(ng, strided_ref<double>(v), x, y, z, w);
            a22i_apply(1.0, p, strided_ref<const double>(v), 0.0, strided_ref<double>(u), work);
            for (int32_t j = 1; j <= ng; ++j) acc(j) += v(j) * u(j);
        }
    });
}

void CALCULATEA22IDIAGONALSMONTECARLO2(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                       const sparse_ija& Ai21, const sparse_ija& Ai22,
                                       const Vec<int32_t>& iperm, int32_t nsamples, int32_t k,
                                       int32_t threads) {
    const int32_t ng = std::max(Ai22.n, 0), nn = std::max(Ai11f.n, 0);
    const int32_t kb = std::max(k, 1);
    check_samples(nsamples);
    uint32_t x0 = 0, y0 = 0, z0 = 0;
    module_stream_start(x0, y0, z0);
    // Rounds up, in 64 bits so that the sum can't overflow: 10 samples with kb = 4 give 3 blocks,
    // and the last has m = min(4, 10 - 8) = 2.
    const int64_t nblocks = (nsamples + int64_t{kb} - 1) / kb;
    module_mc(A22iD, ng, nsamples, threads, [&](int t, int team, Vec<double>& acc) {
        uint32_t x = x0, y = y0, z = z0, w = static_cast<uint32_t>(t + 1);
        // Samples are rows here, so one animal's kb values lie side by side. X gets at least one
        // column even when block 1 is empty.
        Mat<double> Z(kb, ng), X(kb, std::max(nn, 1)), Y(kb, ng), U;
        Vec<double> col(ng);
        int64_t first = 0, last = 0;
        static_block(nblocks, t, team, first, last);
        for (int64_t b = first; b <= last; ++b) {
            const int32_t m = static_cast<int32_t>(std::min<int64_t>(kb, nsamples - kb * (b - 1)));
            for (int32_t r = 1; r <= m; ++r) {
                fill_signs(ng, strided<double>(Z.data() + (r - 1), kb), x, y, z, w);
            }
            // The view takes m rows but keeps kb as the distance between columns, so a short block
            // skips the rows left from an earlier one.
            const MatRef<const double> Zm{Z.data(), m, ng, kb};
            MULT_IJA_MATRIX(U, Ai22, Zm);
            // The products below add to their target, so Y is cleared for each block; with block 1
            // empty it stays zero and nothing is subtracted.
            std::fill(Y.data(), Y.data() + Y.size(), 0.0);
            const MatRef<double> Ym{Y.data(), m, ng, kb};
            if (nn > 0) {
                std::fill(X.data(), X.data() + X.size(), 0.0);
                const MatRef<double> Xm{X.data(), m, nn, kb};
                // These steps depend on their order: X = Z Ai21, then X is solved in place with
                // the factor of Ai11, then Y = X Ai21'. U - Y is thus Z times the inverse of A22.
                MULT_ADD_IJA_MATRIX(true, 1.0, Ai21, Zm, Xm);
                SOLVE_FACTOR_IJA_MULTI(Ai11f, m, Xm, nullptr, iperm.data());
                MULT_ADD_IJA_MATRIX(false, 1.0, Ai21, Xm, Ym);
            }
            for (int32_t j = 1; j <= ng; ++j) {
                double s = 0.0;
                // Adds Z (U - Y) element by element over the block's m samples, the counterpart of
                // v(j) u(j) in the one-vector method.
                for (int32_t r = 1; r <= m; ++r) s += Zm(r, j) * (U(r, j) - Ym(r, j));
                acc(j) += s;
            }
        }
    });
}

}  // namespace quarnel
