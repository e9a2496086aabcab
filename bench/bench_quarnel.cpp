// Whole-program runs of quarnel on generated populations: seconds per round (from runs of one
// and three rounds), set-up seconds and peak resident memory of the process.
//   bench_quarnel [ANIMALS...]   (default 10000 100000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "popgen/popgen.h"
#include "timed_spawn.h"

namespace {

using quarnel::bench::logged_run;

// Runs quarnel on `par` in `dir` with its console in `log` there.
logged_run run_quarnel(const std::string& dir, const std::string& par, const std::string& log) {
    return quarnel::bench::run_logged({QUARNEL_EXE, par}, dir, dir + "/" + log);
}

void set_rounds(const std::string& path, int rounds) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    std::fprintf(f, "OPTION maxrounds %d\n", rounds);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    std::printf("%10s %6s %10s %12s %12s %12s\n", "animals", "model", "equations", "setup s",
                "s/round", "peak MiB");
    for (int n : sizes) {
        quarnel::popgen::population_params p;
        p.animals = n;
        p.generations = 8;
        p.herds = std::max(10, n / 400);
        const auto pop = quarnel::popgen::generate(p);
        const std::string dir = "bench_quarnel_" + std::to_string(n);
        std::filesystem::create_directories(dir);
        // The generator's files carry OPTION maxrounds 1; the first matching line counts, so
        // the three-round file is written without it and gets its own line.
        quarnel::popgen::write_population(pop, dir, 1);
        for (const char* model : {"animal", "upg"}) {
            const std::string one = std::string(model) + ".par";
            const std::string three = std::string(model) + "3.par";
            {
                std::FILE* in = std::fopen((dir + "/" + one).c_str(), "r");
                std::FILE* out = std::fopen((dir + "/" + three).c_str(), "w");
                char line[512];
                while (std::fgets(line, sizeof line, in)) {
                    if (std::string(line).rfind("OPTION maxrounds", 0) != 0) std::fputs(line, out);
                }
                std::fclose(in);
                std::fclose(out);
                set_rounds(dir + "/" + three, 3);
            }
            const logged_run r1 = run_quarnel(dir, one, std::string(model) + "1.log");
            const logged_run r3 = run_quarnel(dir, three, std::string(model) + "3.log");
            if (r1.status != 0 || r3.status != 0) {
                std::printf("%10d %6s  run failed (status %d, %d), see %s\n", n, model, r1.status,
                            r3.status, dir.c_str());
                continue;
            }
            const double per_round = (r3.seconds - r1.seconds) / 2.0;
            const int levels = n + pop.herd_years + (std::string(model) == "upg" ? pop.groups : 0);
            std::printf("%10d %6s %10d %12.2f %12.2f %12.1f\n", n, model, 2 * levels,
                        r1.seconds - per_round, per_round,
                        std::max(r1.peak_kib, r3.peak_kib) / 1024.0);
        }
    }
    return 0;
}
