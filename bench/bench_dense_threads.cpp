// Times the dense BLAS and LAPACK calls of the genomic set-up at 1, 2, 4 and 8 library threads
// (blas_thread_count) on a range of orders, and says whether each thread count gives the
// one-thread bits. What the grains of blas_call_threads (dense/tile_team.h) are read from: a
// call kind pays a second thread from the flops where its 2-thread time drops clearly below
// its one-thread time.
// Usage: bench_dense_threads [kind] [repeats]   kind: all (default), svd, eig, eigv, gemm, syrk,
//        symm, gemv, symv, potrf, trtri, getri; repeats: best of (default 3).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "bench_clock.h"
#include "bench_codes.h"
#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace {

// rows x cols genotype-like codes 0, 1, 2 centred by 2p, p drawn per column.
std::vector<double> genotypes(int64_t rows, int64_t cols, uint64_t seed) {
    return bench_codes::centred_codes(rows, cols, seed);
}

// Z Z' / n + I of order n: symmetric positive definite, both triangles.
std::vector<double> spd(int64_t n) {
    // The seed is fixed, so cases of the same order work on the same matrix.
    const std::vector<double> z = genotypes(n, n, 7);
    std::vector<double> a(static_cast<size_t>(n * n), 0.0);
    {
        // The guard sits in its own braces so that the single thread applies to this DSYRK only
        // and the operand does not vary with the thread setting.
        const quarnel::blas_one_thread one;
        quarnel::blas_dsyrk('L', 'N', n, n, 1.0 / static_cast<double>(n), z.data(), n, 0.0,
                            a.data(), n);
    }
    for (int64_t j = 0; j < n; ++j) {
        a[static_cast<size_t>(j * n + j)] += 1.0;
        // DSYRK wrote the lower triangle only, so it is mirrored here. With n = 3, j = 0 and i =
        // 2, element 2 is copied to element 6. DGEMV and DGETRF read the full matrix, and DSYMV is
        // called on the upper triangle.
        for (int64_t i = j + 1; i < n; ++i) {
            a[static_cast<size_t>(i * n + j)] = a[static_cast<size_t>(j * n + i)];
        }
    }
    return a;
}

// One case: `setup` refills the operands, `call` is timed, `result` is what must keep its bits.
struct bench_case {
    std::string name;
    double flops;
    // Runs before every repeat and outside the clock, since many of the calls overwrite their
    // input.
    std::function<void()> setup;
    std::function<void()> call;
    // Returns a copy, because the next setup overwrites the buffers that the result came from.
    std::function<std::vector<double>()> result;
};

// Takes the case through the four thread counts and prints one row. The reference bits are those
// of the very first one-thread run, so the count of 1 must stay first in the list.
void run(const bench_case& c, int repeats) {
    const int threads[4] = {1, 2, 4, 8};
    double best[4] = {0, 0, 0, 0};
    bool same[4] = {true, true, true, true};
    std::vector<double> first;
    for (int t = 0; t < 4; ++t) {
        for (int r = 0; r < repeats; ++r) {
            c.setup();
            double s = 0.0;
            {
                // The guard lives for the timed call only; setup and the copying of the result run
                // outside it.
                const quarnel::blas_thread_count guard(threads[t]);
                s = quarnel_bench::seconds(c.call);
            }
            // The first repeat always sets the time, so the zeros in best are never compared with
            // a measurement.
            if (r == 0 || s < best[t]) best[t] = s;
            const std::vector<double> v = c.result();
            if (t == 0 && r == 0) first = v;
            // One differing repeat marks the thread count for good. The sizes are compared first
            // so that memcmp stays inside both vectors. The test is on bits, so 0.0 and -0.0 count
            // as different.
            same[t] = same[t] && v.size() == first.size() &&
                      std::memcmp(v.data(), first.data(), v.size() * sizeof(double)) == 0;
        }
    }
    // The three middle columns are times relative to one thread: 0.50 under 2/1 means that two
    // threads halve the time, and a value above 1 means that they slow the call down.
    std::printf("%-26s %10.3g %10.5f %6.2f %6.2f %6.2f   %s%s%s\n", c.name.c_str(), c.flops,
                best[0], best[1] / best[0], best[2] / best[0], best[3] / best[0],
                same[1] ? "=" : "x", same[2] ? "=" : "x", same[3] ? "=" : "x");
    std::fflush(stdout);
}

std::string dims(int64_t a, int64_t b) { return std::to_string(a) + "x" + std::to_string(b); }

}  // namespace

int main(int argc, char** argv) {
    using namespace quarnel;
    const std::string kind = argc > 1 ? argv[1] : "all";
    // At least one repeat is forced, also when the argument is not a number, because run takes its
    // reference bits from the first one.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // A kind that matches no case is not reported: only the headings are printed.
    const auto want = [&](const char* k) { return kind == "all" || kind == k; };
    if (omp_max_threads() < 8) {
        std::printf("OMP_NUM_THREADS is %d: the 8-thread column runs on at most that many\n",
                    omp_max_threads());
    }
    std::printf("load average: %s\n", quarnel_bench::load_average().c_str());
    std::printf("%-26s %10s %10s %6s %6s %6s   %s\n", "call", "flops", "1 thr s", "2/1", "4/1",
                "8/1", "bits 2,4,8 (= same as 1)");

    // These buffers are shared by the cases below. The lambdas hold them by reference, setup sizes
    // them, call works in them and result copies them out, so they must outlive every run.
    std::vector<double> a, b, c, w, work;
    std::vector<int32_t> ipiv;
    if (want("svd")) {
        // Singular values only of an animals x markers Z (the snp_svd road).
        for (const auto& shape : std::vector<std::pair<int64_t, int64_t>>{
                 {100, 500}, {300, 2000}, {600, 3000}, {1000, 5000}, {2000, 8000}}) {
            const int64_t m = shape.first, n = shape.second;
            const std::vector<double> z = genotypes(m, n, 11);
            run({"dgesvd NN " + dims(m, n), 4.0 * m * m * n + 8.0 / 3.0 * m * m * m,
                 [&, m, n] {
                     // DGESVD destroys its input matrix, so it is restored from z for each repeat.
                     a = z;
                     w.assign(static_cast<size_t>(std::min(m, n)), 0.0);
                     double query = 0;
                     // A work length of -1 makes LAPACK return the best workspace size in query
                     // without computing anything. With 'N' for both sets of vectors their arrays
                     // are not referenced, so null pointers with a leading dimension of 1 will do.
                     lapack_dgesvd('N', 'N', m, n, a.data(), m, w.data(), nullptr, 1, nullptr, 1,
                                   &query, -1);
                     work.assign(static_cast<size_t>(query), 0.0);
                 },
                 [&, m, n] {
                     lapack_dgesvd('N', 'N', m, n, a.data(), m, w.data(), nullptr, 1, nullptr, 1,
                                   work.data(), static_cast<int64_t>(work.size()));
                 },
                 [&] { return w; }},
                repeats);
        }
    }
    // One loop covers both forms of DSYEV: 'N' for eigenvalues only (eig) and 'V' with
    // eigenvectors (eigv).
    for (const char jobz : {'N', 'V'}) {
        if (!want(jobz == 'N' ? "eig" : "eigv")) continue;
        for (int64_t n : {100, 300, 600, 1000, 2000, 3000}) {
            // Eigenvectors are charged 9 n^3 flops against 4/3 n^3 for values alone, so order
            // 3000, at 2.4e11 flops, is left out for them.
            if (jobz == 'V' && n > 2000) continue;
            const std::vector<double> s = spd(n);
            run({std::string("dsyev ") + jobz + " " + std::to_string(n),
                 (jobz == 'N' ? 4.0 / 3.0 : 9.0) * n * n * n,
                 [&, n] {
                     a = s;
                     w.assign(static_cast<size_t>(n), 0.0);
                     double query = 0;
                     lapack_dsyev(jobz, 'L', n, a.data(), n, w.data(), &query, -1);
                     work.assign(static_cast<size_t>(query), 0.0);
                 },
                 [&, n] {
                     lapack_dsyev(jobz, 'L', n, a.data(), n, w.data(), work.data(),
                                  static_cast<int64_t>(work.size()));
                 },
                 [&] {
                     std::vector<double> v = w;
                     // With 'V' the eigenvectors replace the matrix in a, so they join the
                     // comparison, and a mere change of sign in one vector shows as x. With 'N'
                     // the contents of a are only leftovers and are not compared.
                     if (jobz == 'V') v.insert(v.end(), a.begin(), a.end());
                     return v;
                 }},
                repeats);
        }
    }
    if (want("gemm")) {
        for (int64_t n : {30, 64, 100, 200, 300, 600, 1000, 2000}) {
            const std::vector<double> x = genotypes(n, n, 3), y = genotypes(n, n, 5);
            run({"dgemm " + std::to_string(n), 2.0 * n * n * n,
                 [&, n] { c.assign(static_cast<size_t>(n * n), 0.0); },
                 [&, n] {
                     blas_dgemm('N', 'N', n, n, n, 1.0, x.data(), n, y.data(), n, 0.0, c.data(), n);
                 },
                 [&] { return c; }},
                repeats);
        }
    }
    if (want("syrk")) {
        for (const auto& shape : std::vector<std::pair<int64_t, int64_t>>{
                 {100, 500}, {300, 2000}, {1000, 300}, {2000, 300}, {1000, 5000}}) {
            const int64_t n = shape.first, k = shape.second;
            // Z is stored as k x n, so the 'T' form gives Z'Z of order n.
            const std::vector<double> z = genotypes(k, n, 13);
            run({"dsyrk LT " + dims(n, k), 1.0 * n * n * k,
                 [&, n] { c.assign(static_cast<size_t>(n * n), 0.0); },
                 [&, n, k] { blas_dsyrk('L', 'T', n, k, 1.0, z.data(), k, 0.0, c.data(), n); },
                 [&] { return c; }},
                repeats);
        }
    }
    if (want("symm")) {
        for (int64_t n : {30, 100, 300, 1000, 2000}) {
            const std::vector<double> s = spd(n), y = genotypes(n, n, 5);
            run({"dsymm " + std::to_string(n), 2.0 * n * n * n,
                 [&, n] { c.assign(static_cast<size_t>(n * n), 0.0); },
                 [&, n] {
                     blas_dsymm('L', 'L', n, n, 1.0, s.data(), n, y.data(), n, 0.0, c.data(), n);
                 },
                 [&] { return c; }},
                repeats);
        }
    }
    for (const bool sym : {false, true}) {
        if (!want(sym ? "symv" : "gemv")) continue;
        for (int64_t n : {100, 300, 1000, 3000, 6000}) {
            // One matrix serves both forms: DGEMV reads all of it, DSYMV only the upper triangle
            // that spd mirrored.
            const std::vector<double> s = spd(n), x = genotypes(n, 1, 17);
            run({std::string(sym ? "dsymv " : "dgemv ") + std::to_string(n), 2.0 * n * n,
                 [&, n] { c.assign(static_cast<size_t>(n), 0.0); },
                 [&, n] {
                     // many products, as an iteration makes them
                     for (int r = 0; r < 20; ++r) {
                         if (sym) {
                             blas_dsymv('U', n, 1.0, s.data(), n, x.data(), 1, 1.0, c.data(), 1);
                         } else {
                             blas_dgemv('N', n, n, 1.0, s.data(), n, x.data(), 1, 1.0, c.data(), 1);
                         }
                     }
                 },
                 [&] { return c; }},
                repeats);
        }
    }
    if (want("potrf") || want("trtri")) {
        for (int64_t n : {30, 100, 300, 600, 1000, 2000, 4000}) {
            // Both cases start from the same matrix, so it is built once for each order and only
            // if one of them is wanted.
            const std::vector<double> s = spd(n);
            if (want("potrf")) {
                run({"dpotrf " + std::to_string(n), 1.0 / 3.0 * n * n * n, [&] { a = s; },
                     [&, n] { lapack_dpotrf('L', n, a.data(), n); }, [&] { return a; }},
                    repeats);
            }
            if (want("trtri")) {
                std::vector<double> l = s;
                // The factor is computed once, outside the clock, and each repeat inverts a copy
                // of it. All thread counts therefore start from the same bits, and a difference
                // comes from DTRTRI alone.
                lapack_dpotrf('L', n, l.data(), n);
                run({"dtrtri " + std::to_string(n), 1.0 / 3.0 * n * n * n, [&] { a = l; },
                     [&, n] { lapack_dtrtri('L', 'N', n, a.data(), n); }, [&] { return a; }},
                    repeats);
            }
        }
    }
    if (want("getri")) {
        for (int64_t n : {30, 100, 300, 1000, 2000}) {
            const std::vector<double> s = spd(n);
            // The count joins 2/3 n^3 for the LU factor and 4/3 n^3 for the inverse, as both calls
            // are timed together.
            run({"dgetrf+dgetri " + std::to_string(n), 2.0 * n * n * n,
                 [&, n] {
                     a = s;
                     ipiv.assign(static_cast<size_t>(n), 0);
                     // The workspace is a fixed 64 n values instead of a queried size: 128000 for
                     // n = 2000.
                     work.assign(static_cast<size_t>(64 * n), 0.0);
                 },
                 [&, n] {
                     // DGETRI needs both the LU factors left in a and the row exchanges in ipiv,
                     // so DGETRF must run first on the same arrays.
                     lapack_dgetrf(n, n, a.data(), n, ipiv.data());
                     lapack_dgetri(n, a.data(), n, ipiv.data(), work.data(),
                                   static_cast<int64_t>(work.size()));
                 },
                 [&] { return a; }},
                repeats);
        }
    }
    return 0;
}
