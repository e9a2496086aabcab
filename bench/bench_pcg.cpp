// Conjugate gradients on mixed-model equations of 10^5 unknowns: an animal model with a herd-year
// effect, the pedigree inverse by Henderson's rules, in an upper-stored hash matrix.
//   bench_pcg             99000 animals in 10 generations, 1000 herd-years
//   bench_pcg <animals>   another pedigree size
// Prints the rounds, the seconds per round, and the ratio of a round's time to one read of the
// hash table, the memory every product must stream (the round's physical floor); likewise for
// the product alone and for the compressed-row copy of the same matrix.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"
#include "sparse/pcg.h"
#include "sparse/sparsem_options.h"
#include "sparsepack/sparse_products.h"

namespace {

using namespace quarnel;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct mme {
    int32_t herd_years = 0;
    int32_t animals = 0;
    int64_t records = 0;
    sparse_hashm lhs;
    Vec<double> rhs;
};

// Equations 1..H are herd-years, H + a is animal a. Generation 0 are founders; later animals
// take a sire among the previous generation's first 4 % of males and a dam among its females,
// each parent unknown now and then. Animals of generation 1 on have one record each in a random
// herd-year; variance ratio 2 (heritability 1/3).
mme make_mme(int32_t animals, int32_t herd_years, unsigned seed) {
    constexpr int generations = 10;
    constexpr double lambda = 2.0;
    std::mt19937_64 gen(seed);
    mme m;
    m.herd_years = herd_years;
    m.animals = animals;
    const int32_t n = herd_years + animals;
    INIT_SPARSE_HASHM8(m.lhs, n, int64_t{1} << 20);
    m.rhs.assign(n, 0.0);
    std::vector<double> breeding(static_cast<size_t>(animals) + 1, 0.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int32_t> hy(1, herd_years);
    const int32_t per_generation = animals / generations;
    auto eq = [&](int32_t a) { return herd_years + a; };
    for (int32_t a = 1; a <= animals; ++a) {
        const int32_t g = std::min((a - 1) / per_generation, generations - 1);
        int32_t sire = 0, dam = 0;
        if (g > 0) {
            const int32_t first = (g - 1) * per_generation + 1;
            const int32_t males = std::max(1, per_generation / 25);
            sire = first + static_cast<int32_t>(gen() % males);
            dam = first + males + static_cast<int32_t>(gen() % (per_generation - males));
            if (unit(gen) < 0.05) sire = 0;
            if (unit(gen) < 0.10) dam = 0;
        }
        // Henderson: 1 / (Mendelian sampling variance) for 0, 1 or 2 known parents.
        const int known = (sire > 0) + (dam > 0);
        const double alpha = lambda * (known == 2 ? 2.0 : known == 1 ? 4.0 / 3.0 : 1.0);
        const int32_t parents[2] = {sire, dam};
        ADD_ELEMENT_HASHM(alpha, eq(a), eq(a), m.lhs);
        for (int32_t p : parents) {
            if (p == 0) continue;
            ADD_ELEMENT_HASHM(-alpha / 2.0, eq(p), eq(a), m.lhs);
            for (int32_t q : parents) {
                if (q >= p) ADD_ELEMENT_HASHM(alpha / 4.0, eq(p), eq(q), m.lhs);
            }
        }
        const double parent_mean = 0.5 * (breeding[sire] + breeding[dam]);
        breeding[a] = parent_mean + normal(gen) * std::sqrt(0.5);
        if (g == 0) continue;
        // One record: herd-year effect, breeding value, residual.
        const int32_t h = hy(gen);
        const double y = 10.0 + 0.01 * h + breeding[a] + normal(gen) * std::sqrt(lambda);
        ADD_ELEMENT_HASHM(1.0, h, h, m.lhs);
        ADD_ELEMENT_HASHM(1.0, h, eq(a), m.lhs);
        ADD_ELEMENT_HASHM(1.0, eq(a), eq(a), m.lhs);
        m.rhs(h) += y;
        m.rhs(eq(a)) += y;
        ++m.records;
    }
    return m;
}

// Seconds of one read of `count` doubles (the best of several), summed so the reads stay.
double read_pass_seconds(const double* p, int64_t count) {
    double best = 1e30, sink = 0.0;
    for (int rep = 0; rep < 7; ++rep) {
        const auto t0 = clock_type::now();
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int64_t i = 0;
        for (; i + 4 <= count; i += 4) {
            s0 += p[i];
            s1 += p[i + 1];
            s2 += p[i + 2];
            s3 += p[i + 3];
        }
        for (; i < count; ++i) s0 += p[i];
        best = std::min(best, seconds_since(t0));
        sink += s0 + s1 + s2 + s3;
    }
    if (sink == 1.2345) std::printf("\n");
    return best;
}

template <class F>
double best_of(int reps, F f) {
    double best = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
        const auto t0 = clock_type::now();
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t animals = argc > 1 ? std::atoi(argv[1]) : 99000;
    const int32_t herd_years = 1000;

    auto t0 = clock_type::now();
    mme m;
    {
        console_capture quiet;  // the table's growth lines
        m = make_mme(animals, herd_years, 20240611);
    }
    const double build = seconds_since(t0);
    const int64_t n = m.lhs.n;
    std::printf(
        "system: %lld equations (%d herd-years, %d animals, %lld records), %lld stored "
        "elements, %lld slots (%.1f MB), built in %.2f s\n",
        static_cast<long long>(n), herd_years, animals, static_cast<long long>(m.records),
        static_cast<long long>(m.lhs.filled), static_cast<long long>(m.lhs.capacity),
        24e-6 * m.lhs.capacity, build);

    // The best of three solves (the machine may be shared); the final line of the first one.
    Vec<double> x(n);
    krylov_result r;
    const double solve = best_of(3, [&, first = true]() mutable {
        console_capture quiet;
        SOLVE_SPARSE_HASHM_PCG(m.lhs, m.rhs, x, std::nullopt, 1, &r);
        if (first) std::fputs(quiet.text().c_str(), stdout);
        first = false;
    });
    const double per_round = solve / r.rounds;

    // One product alone, and the memory a product must read: the whole slot table.
    const double product = best_of(9, [&] {
        volatile double keep = MULT_HASHM_VECTOR(m.lhs, x.data())(1);
        (void)keep;
    });
    const double table_pass = read_pass_seconds(m.lhs.entries.data(), 3 * m.lhs.capacity);

    // The compressed-row copy of the same matrix: 12 bytes an element instead of 24 a slot.
    sparse_ija ija;
    CONVERT_HASH_IJA(ija, m.lhs);
    const double ija_product = best_of(9, [&] {
        volatile double keep = MULT_IJA_VECTOR(ija, x.data())(1);
        (void)keep;
    });
    // Values and column indices (the indices read as pairs of 4-byte words).
    const double ija_pass =
        read_pass_seconds(ija.a.data(), ija.nel) +
        read_pass_seconds(reinterpret_cast<const double*>(ija.ja.data()), ija.nel / 2);

    std::printf("PCG (inverse diagonal, criterion %.3g): %d rounds, %s\n",
                static_cast<double>(sparsem_options.conv_criterion), r.rounds,
                r.end == krylov_end::converged ? "converged" : "not converged");
    std::printf("  seconds per round          %10.5f   (%.2f s in all)\n", per_round, solve);
    std::printf("  one pass over the table    %10.5f   (%.1f GB/s)\n", table_pass,
                24e-9 * m.lhs.capacity / table_pass);
    std::printf("  round / table pass         %10.2f\n", per_round / table_pass);
    std::printf("  product / table pass       %10.2f   (product %.5f s)\n", product / table_pass,
                product);
    std::printf("compressed rows of the same matrix (%lld elements, %.1f MB):\n",
                static_cast<long long>(ija.nel), 12e-6 * static_cast<double>(ija.nel));
    std::printf("  product / its pass         %10.2f   (product %.5f s, pass %.5f s)\n",
                ija_product / ija_pass, ija_product, ija_pass);
    std::printf("  hash round / rows product  %10.2f\n", per_round / ija_product);
    return 0;
}
