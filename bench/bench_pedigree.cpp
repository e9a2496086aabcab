// Times the pedigree kernels on generated populations: Meuwissen-Luo inbreeding (with the mean
// number of ancestors walked per animal, which its cost follows) and one Colleau product A x
// (which must grow linearly), beside a gather floor (one pass reading both parents' values), and
// the growth ratio of each from one size to the next.
// Usage: bench_pedigree [--generations G] [--repeats R] [ANIMALS...]  (default 100000 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/array.h"
#include "bench_clock.h"
#include "pedigree/colleau.h"
#include "pedigree/meuwissen_luo.h"
#include "popgen/popgen.h"

namespace {

using quarnel::Mat;
using quarnel::Vec;

using quarnel_bench::seconds;

// Runs f repeats times and keeps the shortest time, the one least disturbed by other load.
// Whatever f writes holds the last repetition's result. repeats must be at least 1, or f never
// runs and 1e300 comes back.
double best_of(int repeats, const std::function<void()>& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) best = std::min(best, seconds(f));
    return best;
}

struct figures {
    int32_t n = 0;
    double ml = 0, ancestors = 0, colleau = 0, floor = 0, mean_f = 0;
};

figures run(int32_t animals, int32_t generations, int repeats) {
    quarnel::popgen::population_params p;
    p.animals = animals;
    p.generations = generations;
    // One herd per 2000 animals but at least 20: 100000 animals give 50 herds, 10000 give 20.
    p.herds = std::max(20, animals / 2000);
    const auto pop = quarnel::popgen::generate(p);
    // The size is read back from the population, and all arrays below are sized by it, not by the
    // number requested.
    const int32_t n = static_cast<int32_t>(pop.animals.size());
    // Column = animal id from 1 to n, row 1 sire, row 2 dam; 0 stands for an unknown parent.
    Mat<int32_t> ped(2, n);
    for (const auto& a : pop.animals) {
        ped(1, a.id) = a.sire;
        ped(2, a.id) = a.dam;
    }
    figures f;
    f.n = n;
    std::vector<double> F(static_cast<size_t>(n) + 1, 0.0);
    int64_t visited = 0;
    f.ml = best_of(repeats, [&] {
        // Each repetition works on its own copy, so ped stays as built for the two later kernels.
        // The copying is inside the timed section.
        Mat<int32_t> work = ped;
        int32_t status = 0;
        // Zeroed per repetition, so the mean below covers one run and not the sum of all.
        visited = 0;
        quarnel::inbreeding_meuwissen_luo_std(n, work, F, status, nullptr, &visited);
    });
    f.ancestors = static_cast<double>(visited) / n;
    for (int32_t i = 1; i <= n; ++i) f.mean_f += F[i];
    f.mean_f /= n;
    Vec<double> x(n), y(n), w(n);
    // Repeatable values from -0.5 to about 0.49: i = 3 gives 111 % 101 = 10, so 10/101 - 0.5 =
    // -0.40.
    for (int32_t i = 1; i <= n; ++i) x(i) = static_cast<double>((37 * i) % 101) / 101.0 - 0.5;
    // Takes the F left by the inbreeding runs, so those must come first.
    f.colleau = best_of(repeats, [&] { quarnel::colleau_a_times_x(n, ped.ref(), F, y, x, w); });
    f.floor = best_of(repeats, [&] {
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t s = ped(1, i), d = ped(2, i);
            // Indices start at 1, so an unknown parent (0) must be tested before x is read.
            y(i) = (s ? x(s) : 0.0) + (d ? x(d) : 0.0);
        }
    });
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t generations = 10;
    int repeats = 3;
    std::vector<int32_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--generations") && i + 1 < argc) {
            generations = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc) {
            repeats = std::atoi(argv[++i]);
        } else {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    if (sizes.empty()) sizes = {100000, 1000000};
    std::printf("pedigree kernels, one thread, %d generations, best of %d\n", generations, repeats);
    std::printf("%10s %12s %14s %10s %12s %12s %12s\n", "animals", "ML s", "ancestors/anim",
                "mean F", "Colleau s", "floor s", "Colleau/flr");
    std::vector<figures> all;
    for (int32_t n : sizes) {
        const figures f = run(n, generations, repeats);
        std::printf("%10d %12.4f %14.2f %10.5f %12.5f %12.5f %12.2f\n", f.n, f.ml, f.ancestors,
                    f.mean_f, f.colleau, f.floor, f.colleau / f.floor);
        all.push_back(f);
    }
    for (size_t k = 1; k < all.size(); ++k) {
        const figures& a = all[k - 1];
        const figures& b = all[k];
        // Ancestors per animal times n is the whole walk, the figure to hold ML growth against: 10
        // per animal at 100000 and 12 at 1000000 give x12.
        std::printf("growth %d -> %d (x%.1f animals): ML x%.2f (ancestors x%.2f), Colleau x%.2f\n",
                    a.n, b.n, static_cast<double>(b.n) / a.n, b.ml / a.ml,
                    b.ancestors * b.n / (a.ancestors * a.n), b.colleau / a.colleau);
    }
    return 0;
}
