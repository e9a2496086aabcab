// Solves with one and with 50 right-hand sides and the sparse inverse on the factor's pattern,
// through the solver's dispatcher, timed as multiples of the numerical factorisation time.
//
//   bench_supernodal_solve            10^4 and 10^5 equations
//   bench_supernodal_solve --large    also 10^6 equations
//
// The matrices are the two-trait mixed model equations (herd-year fixed, animal random with the
// pedigree inverse) of populations from the repository's population generator (bench/popgen:
// 10 generations, 1 % of males as sires, herds of about 500 animals a generation, 8 % unknown
// parents, 85 % recorded); the upper triangle is stored, as the sparse package hands it over.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "base/array.h"
#include "popgen/popgen_mme.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpopak.h"

namespace {

using quarnel::Vec;

using csr = quarnel::popgen::mme_system;

// The MME of a generated population of about `equations` equations.
csr mme(int64_t equations, uint64_t seed) {
    namespace pg = quarnel::popgen;
    return pg::build_mme(pg::generate(pg::mme_population_params(equations, seed)));
}

double seconds_of(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void bench_case(const char* name, csr m) {
    using namespace quarnel;
    reset_kelpo_module();
    int32_t status = -1;
    kelpopak_args g;
    g.n = m.n;
    g.ia = &m.ia;
    g.ja = &m.ja;
    g.a = &m.a;
    g.status = &status;
    const double t_fac = seconds_of([&] { KELPOPAK(40, g); });
    if (status != 0) {
        std::printf("%-12s n=%9d  factorisation ended with status %d: nothing to time\n", name, m.n,
                    status);
        return;
    }
    std::vector<double> b(static_cast<size_t>(m.n), 1.0), x(b.size());
    kelpopak_args s;
    s.rhs = std::span<const double>(b);
    s.sol = std::span<double>(x);
    s.status = &status;
    double t_one = 1e300;
    for (int r = 0; r < 5; ++r) t_one = std::min(t_one, seconds_of([&] { KELPOPAK(50, s); }));
    const int nrhs = 50;
    Mat<double> B(m.n, nrhs, 1.0), X(m.n, nrhs, 0.0), BT(nrhs, m.n, 1.0), XT(nrhs, m.n, 0.0);
    kelpopak_args ms;
    ms.nrhs = nrhs;
    ms.rhs_matrix = MatRef<const double>{B.data(), m.n, nrhs, m.n};
    ms.sol_matrix = X.ref();
    ms.status = &status;
    const double t_cols = seconds_of([&] { KELPOPAK(50, ms); });
    ms.trans = true;
    ms.rhs_matrix = MatRef<const double>{BT.data(), nrhs, m.n, nrhs};
    ms.sol_matrix = XT.ref();
    const double t_rows = seconds_of([&] { KELPOPAK(50, ms); });
    Vec<double> inverse = m.a;
    g.a = &inverse;
    const double t_inv = seconds_of([&] { KELPOPAK(61, g); });
    std::printf(
        "%-12s n=%9d  factorisation %9.3f s | solve x1 %8.4f | x50 by columns %8.4f | "
        "x50 equation-major %8.4f | sparse inverse %8.4f  (multiples of the "
        "factorisation; status %d)\n",
        name, m.n, t_fac, t_one / t_fac, t_cols / t_fac, t_rows / t_fac, t_inv / t_fac, status);
}

}  // namespace

int main(int argc, char** argv) {
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    bench_case("MME 10^4", mme(10000, 1));
    bench_case("MME 10^5", mme(100000, 2));
    if (large) bench_case("MME 10^6", mme(1000000, 3));
    return 0;
}
