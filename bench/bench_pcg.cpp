// Conjugate gradients on mixed-model equations of 10^5 unknowns: the two-trait animal model of a
// population from the repository's population generator (bench/popgen: 10 generations, 1 % of
// males as sires, herds of about 500 animals a generation, 8 % unknown parents, 85 % recorded),
// herd-year fixed, animal random with the pedigree inverse, in an upper-stored hash matrix.
//   bench_pcg             49500 animals in 10 generations, 990 herd-years
//   bench_pcg <animals>   another pedigree size
// Prints the rounds, the seconds per round, and the ratio of a round's time to one read of the
// hash table, the memory every product must stream (the round's physical floor); likewise for
// the product alone and for the compressed-row copy of the same matrix.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/console.h"
#include "popgen/popgen_mme.h"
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

// The equations of a generated population loaded into the hash table, as the program
// accumulates them: herd-years first, then two equations per animal.
mme make_mme(int32_t animals, uint64_t seed) {
    namespace pg = quarnel::popgen;
    const pg::population pop = pg::generate(pg::mme_population_params_for_animals(animals, seed));
    const pg::mme_system s = pg::build_mme(pop);
    mme m;
    m.herd_years = pop.herd_years;
    m.animals = s.animals;
    m.records = s.records;
    INIT_SPARSE_HASHM8(m.lhs, s.n, int64_t{1} << 20);
    for (int32_t i = 1; i <= s.n; ++i) {
        for (int32_t k = s.ia(i); k < s.ia(i + 1); ++k) {
            ADD_ELEMENT_HASHM(s.a(k), i, s.ja(k), m.lhs);
        }
    }
    m.rhs = s.rhs;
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
    const int32_t animals = argc > 1 ? std::atoi(argv[1]) : 49500;

    auto t0 = clock_type::now();
    mme m;
    {
        console_capture quiet;  // the table's growth lines
        m = make_mme(animals, 20240611);
    }
    const double build = seconds_since(t0);
    const int64_t n = m.lhs.n;
    std::printf(
        "system: %lld equations (%d herd-years, %d animals, %lld records), %lld stored "
        "elements, %lld slots (%.1f MB), built in %.2f s\n",
        static_cast<long long>(n), m.herd_years, m.animals, static_cast<long long>(m.records),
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
