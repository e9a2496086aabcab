// Times the inbreeding methods through compute_inbreeding on one generated population: methods
// 1, 2, 3, 5 and 6 (at 1 thread and at T threads), each with its seconds, its ratio to the
// fastest and its largest difference from method 1 (they must agree). The pedigree's depth (the
// largest generation the driver finds) is printed with it.
// Usage: bench_inbreeding [--generations G] [--threads T] [--no-linked-list] [ANIMALS]
// (defaults 8, 8, 1000000; the linked list's pair count grows much faster than n)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/array.h"
#include "pedigree/inbreeding_driver.h"
#include "popgen/popgen.h"

namespace {

struct timing {
    std::string label;
    double seconds = 0;
    double max_diff = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int32_t animals = 1000000, generations = 8, threads = 8;
    bool linked_list = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--generations") && i + 1 < argc) {
            generations = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--no-linked-list")) {
            linked_list = false;
        } else {
            animals = std::atoi(argv[i]);
        }
    }
    quarnel::popgen::population_params p;
    p.animals = animals;
    p.generations = generations;
    p.herds = std::max(20, animals / 2000);
    const auto pop = quarnel::popgen::generate(p);
    const int32_t n = static_cast<int32_t>(pop.animals.size());
    quarnel::Mat<int32_t> ped(2, n);
    for (const auto& a : pop.animals) {
        ped(1, a.id) = a.sire;
        ped(2, a.id) = a.dam;
    }
    std::vector<double> ref;
    quarnel::Vec<int32_t> gen(n, 0);
    std::vector<timing> rows;
    struct run_case {
        int32_t method, threads;
    };
    const run_case cases[] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 1}, {6, threads}};
    for (const auto& c : cases) {
        if (c.method == 5 && !linked_list) continue;
        std::vector<double> F(static_cast<size_t>(n) + 1, 0.0);
        quarnel::inbreeding_request req;
        req.method = c.method;
        req.thread_count = c.threads;
        req.generations = &gen;
        int32_t status = -1;
        const auto t0 = std::chrono::steady_clock::now();
        quarnel::compute_inbreeding(ped.ref(), F, status, req);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 0) {
            std::printf("method %d failed, status %d\n", c.method, status);
            return 1;
        }
        if (ref.empty()) ref = F;
        double diff = 0;
        for (size_t i = 0; i < F.size(); ++i) diff = std::max(diff, std::fabs(F[i] - ref[i]));
        rows.push_back({"method " + std::to_string(c.method) + ", " + std::to_string(c.threads) +
                            " thread" + (c.threads > 1 ? "s" : ""),
                        s, diff});
    }
    int32_t depth = 0;
    double mean_f = 0;
    for (int32_t i = 1; i <= n; ++i) {
        depth = std::max(depth, gen(i));
        mean_f += ref[static_cast<size_t>(i)];
    }
    std::printf("pedigree: %d animals, %d generations generated, depth %d, mean F %.5f\n", n,
                generations, depth, mean_f / n);
    double best = 1e300;
    for (const auto& r : rows) best = std::min(best, r.seconds);
    std::printf("%-22s %10s %9s %14s\n", "method", "seconds", "ratio", "max |F - F1|");
    for (const auto& r : rows)
        std::printf("%-22s %10.3f %9.2f %14.3g\n", r.label.c_str(), r.seconds, r.seconds / best,
                    r.max_diff);
    return 0;
}
