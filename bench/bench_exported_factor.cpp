// Solves with the package's exported factor and "mninverse" products on animal-model equations
// of about 10^4 unknowns: the exact diagonal of the inverse by forward half-solves of unit
// vectors, block against one-vector half-solves, and the scaling from 1 to 8 threads.
// The equations are the two-trait animal model (herd-year fixed, animal random) of a population
// from the repository's population generator (bench/popgen: 4950 animals in 10 generations,
// 1 % of males as sires, 20 herds, 8 % unknown parents, 85 % recorded).
#include <omp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/runtime.h"
#include "popgen/popgen_mme.h"
#include "sparse/exported_factor_solve.h"
#include "sparsepack/tornixer4.h"

using namespace quarnel;

namespace {

// The equations of about 10^4 unknowns in the package's compressed-row form.
sparse_ija mme_ija() {
    popgen::mme_system M =
        popgen::build_mme(popgen::generate(popgen::mme_population_params(10000, 20240601u)));
    sparse_ija A;
    A.n = M.n;
    A.nel = static_cast<int32_t>(M.nnz());
    A.ia = std::move(M.ia);
    A.ja = std::move(M.ja);
    A.a = std::move(M.a);
    return A;
}

// Seconds to get diag(A^-1) from the squared norms of the half-solves of the unit vectors.
double diagonal_of_inverse(const sparse_ija& F, const Vec<int32_t>& iperm, int threads,
                           double& checksum) {
    const int32_t n = F.n;
    double sum = 0.0;
    const double t0 = wall_seconds();
#pragma omp parallel num_threads(threads) reduction(+ : sum)
    {
        Vec<double> e(n, 0.0);
#pragma omp for schedule(dynamic, 64)
        for (int32_t j = 1; j <= n; ++j) {
            const int32_t at = iperm(j);
            e(at) = 1.0;
            FSOLVE_FACTOR_IJA(n, F.ia.data(), F.ja.data(), F.a.data(), e, at);
            double s = 0.0;
            for (int32_t i = at; i <= n; ++i) {
                s += e(i) * e(i);
                e(i) = 0.0;
            }
            sum += s;
        }
    }
    checksum = sum;
    return wall_seconds() - t0;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The package writes its ordering file in the working directory: use a folder of our own.
    char folder[] = "/tmp/bench_exported_factorXXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) return 1;

    sparse_ija A = mme_ija();
    const int32_t n = A.n;
    Vec<int32_t> perm(n), iperm(n);
    sparse_ija F;
    TORNIXER4("factorize", A);
    TORNIXER4("perm", A, {.PERM = perm});
    TORNIXER4("export", A, {.factija = &F});
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
    std::printf("exported factor: n = %d, nnz(A) = %d, entries of the factor = %d\n", n, A.nel,
                F.nel);

    std::printf("\ndiag(A^-1) by unit-vector half-solves (wall seconds)\n");
    std::printf("%8s %10s %12s %9s\n", "threads", "seconds", "solves/s", "speed-up");
    double t1 = 0.0, ref = 0.0;
    for (int threads : {1, 2, 4, 8}) {
        double sum = 0.0;
        const double t = diagonal_of_inverse(F, iperm, threads, sum);
        if (threads == 1) t1 = t, ref = sum;
        std::printf("%8d %10.3f %12.0f %9.2f%s\n", threads, t, n / t, t1 / t,
                    sum == ref ? "" : "  (trace differs in the last bits: summation order)");
    }

    // A block of 32 dense right-hand sides: one pass over the factor against 32 passes.
    const int32_t k = 32;
    std::vector<double> X(static_cast<size_t>(k) * n), Y(X.size());
    for (size_t i = 0; i < X.size(); ++i) X[i] = Y[i] = 1.0 + 1e-3 * static_cast<double>(i % 97);
    double t0 = wall_seconds();
    FSOLVE_FACTOR_IJA_MULTI(n, F.ia.data(), F.ja.data(), F.a.data(), X.data(), k, k, 1);
    const double t_block = wall_seconds() - t0;
    t0 = wall_seconds();
    for (int32_t r = 0; r < k; ++r) {
        FSOLVE_FACTOR_IJA(n, F.ia.data(), F.ja.data(), F.a.data(),
                          strided_ref<double>(Y.data() + r, k, n), 1);
    }
    const double t_single = wall_seconds() - t0;
    std::printf("\n%d dense right-hand sides: block %.4f s, one by one %.4f s, ratio %.2f\n", k,
                t_block, t_single, t_single / t_block);

    // "mninverse" through the entry from a parallel loop, on the package's own factor.
    std::printf("\n\"mninverse\" products through the entry (wall seconds for %d products)\n",
                2000);
    std::printf("%8s %10s %12s %9s\n", "threads", "seconds", "products/s", "speed-up");
    const int m = 2000;
    double p1 = 0.0;
    for (int threads : {1, 2, 4, 8}) {
        omp_set_num_threads(threads);
        const double s0 = wall_seconds();
#pragma omp parallel
        {
            Vec<double> in(n, 0.0), out(n);
#pragma omp for schedule(dynamic, 16)
            for (int j = 0; j < m; ++j) {
                in(1 + j % n) = 1.0;
                TORNIXER4("mninverse", A, {.RS8 = in, .SOL8 = out, .pre_perm = 0, .post_perm = 0});
                in(1 + j % n) = 0.0;
            }
        }
        const double t = wall_seconds() - s0;
        if (threads == 1) p1 = t;
        std::printf("%8d %10.3f %12.0f %9.2f\n", threads, t, m / t, p1 / t);
    }
    TORNIXER4("reset", A);
    unlink((std::string(folder) + "/tornixe.ord").c_str());
    rmdir(folder);
    return 0;
}
