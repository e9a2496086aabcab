// Solves with one and with 50 right-hand sides and the sparse inverse on the factor's pattern,
// through the solver's dispatcher, timed as multiples of the numerical factorisation time.
//
//   bench_supernodal_solve            10^4 and 10^5 equations
//   bench_supernodal_solve --large    also 10^6 equations
//
// The matrices are mixed-model-equation shaped (two traits, an animal effect with its pedigree
// couplings, a herd-year effect), generated here until the program's own population
// generator exists; the upper triangle is stored, as the sparse package hands it over.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "base/array.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpopak.h"

namespace {

using quarnel::Vec;

struct csr {
    int32_t n = 0;
    Vec<int32_t> ia, ja;
    Vec<double> a;
};

// Two traits per level; animals 1 .. na after nh herd-years. Every animal couples with its
// parents and the parents with each other (the pedigree inverse's pattern), and with its herd.
csr mme(int32_t animals, uint64_t seed) {
    std::mt19937_64 gen(seed);
    const int32_t herds = std::max(animals / 50, 1);
    const int32_t levels = herds + animals;
    std::vector<std::map<int32_t, double>> rows(static_cast<size_t>(2 * levels + 1));
    std::uniform_real_distribution<double> u(0.05, 0.5);
    auto couple = [&](int32_t l1, int32_t l2) {  // 1-based levels, both traits
        for (int t1 = 0; t1 < 2; ++t1) {
            for (int t2 = 0; t2 < 2; ++t2) {
                int32_t i = 2 * l1 - 1 + t1, j = 2 * l2 - 1 + t2;
                if (i == j) continue;
                if (i > j) std::swap(i, j);
                rows[i][j] -= u(gen);
            }
        }
    };
    const int32_t founders = std::max(animals / 10, 2);
    for (int32_t k = 1; k <= animals; ++k) {
        const int32_t level = herds + k;
        couple(static_cast<int32_t>(gen() % herds) + 1, level);
        couple(level, level);  // the two traits of one animal
        if (k > founders) {
            const int32_t s = herds + static_cast<int32_t>(gen() % (k - 1)) + 1;
            const int32_t d = herds + static_cast<int32_t>(gen() % (k - 1)) + 1;
            couple(s, level);
            couple(d, level);
            if (s != d) couple(s, d);
        }
    }
    const int32_t n = 2 * levels;
    std::vector<double> diag(static_cast<size_t>(n + 1), 1.0);
    for (int32_t i = 1; i <= n; ++i) {
        for (const auto& [j, v] : rows[i]) diag[i] -= v, diag[j] -= v;  // dominance: SPD
    }
    csr m;
    m.n = n;
    int64_t nnz = n;
    for (int32_t i = 1; i <= n; ++i) nnz += static_cast<int64_t>(rows[i].size());
    m.ia = Vec<int32_t>(n + 1);
    m.ja = Vec<int32_t>(nnz);
    m.a = Vec<double>(nnz);
    int64_t k = 1;
    for (int32_t i = 1; i <= n; ++i) {
        m.ia(i) = static_cast<int32_t>(k);
        m.ja(k) = i;
        m.a(k++) = diag[i];
        for (const auto& [j, v] : rows[i]) m.ja(k) = j, m.a(k++) = v;
    }
    m.ia(n + 1) = static_cast<int32_t>(k);
    return m;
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
    bench_case("MME 10^4", mme(5000, 1));
    bench_case("MME 10^5", mme(50000, 2));
    if (large) bench_case("MME 10^6", mme(500000, 3));
    return 0;
}
