// Times the single-step set-up phase by phase on gene-dropped genotypes of a generated pedigree:
// each phase's wall seconds and share of the set-up, the process's peak memory after it, and
// the peak beside the set-up's floor (Z plus two dense matrices of order n, or four of them).
// Usage: bench_genomic_setup [--genotyped N1,N2,...] [--markers M] [--animals-per A]
//        [--dir D]   (defaults 5000,10000 genotyped, 50000 markers, 3 animals per genotyped one,
//                     D = bench_genomic_setup_work; the folder is removed afterwards)
// The heavy phases are reading the genotypes, G, A22 and the two inversions; every other phase
// should stay under 10% of the set-up.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/stop.h"
#include "base/units.h"
#include "genomic/options/genomic_options.h"
#include "genomic/state/genomic_state.h"
#include "genomic/setup/setup_driver.h"
#include "main/equations.h"
#include "main/evaluation.h"
#include "popgen/gene_drop.h"
#include "popgen/popgen.h"

namespace {

using namespace quarnel;
using clock_type = std::chrono::steady_clock;

struct phase_time {
    std::string name;
    double seconds = 0.0;
    double peak_gb = 0.0;
};
std::vector<phase_time> phases;
clock_type::time_point last;

// A line of /proc/self/status ("VmHWM:", "VmRSS:") in GB.
double status_gb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1048576.0;
    }
    return 0.0;
}

void phase_ended(std::string_view name) {
    const auto now = clock_type::now();
    phases.push_back({std::string(name), std::chrono::duration<double>(now - last).count(),
                      status_gb("VmHWM:")});
    last = clock_type::now();
}

// The population, its gene drop and a parameter file with one round of a linear model.
void write_case(const std::string& dir, int32_t genotyped, int32_t markers, int32_t per) {
    popgen::population_params p;
    p.animals = genotyped * per;
    p.generations = 6;
    p.herds = std::max(20, p.animals / 500);
    const auto pop = popgen::generate(p);
    popgen::write_population(pop, dir, 1);
    popgen::write_genotyped_case(pop, genotyped, markers, dir, "animal.par", "setup.par");
}

void run_case(int32_t genotyped, int32_t markers, int32_t per, const std::string& dir) {
    namespace fs = std::filesystem;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::printf("\n%d genotyped x %d markers, %d animals, %d threads: writing the files...\n",
                genotyped, markers, genotyped * per, omp_get_max_threads());
    std::fflush(stdout);
    write_case(dir, genotyped, markers, per);
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    reset_genomic_state();
    reset_units();
    phases.clear();
    // The files' writing is not the set-up's peak: the high-water mark starts again here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double rss_before = status_gb("VmRSS:");
    try {
        const char* args[] = {"quarnel", "setup.par"};
        set_command_line(2, args);
        main_equations eq;
        set_up_evaluation("bench_genomic_setup", eq);
        set_setup_phase_observer(phase_ended);
        last = clock_type::now();
        setup_genomic(2, 52);
        set_setup_phase_observer(nullptr);
    } catch (const stop_error& e) {
        std::fprintf(stderr, "the set-up stopped (status %d)\n", e.status);
    }
    fs::current_path(home);
    fs::remove_all(dir);

    double total = 0.0, peak = 0.0;
    for (const auto& p : phases) {
        total += p.seconds;
        peak = std::max(peak, p.peak_gb);
    }
    const double n = genotyped, z = 8.0 * n * markers / 1073741824.0,
                 d = 8.0 * n * n / 1073741824.0;
    const double floor = std::max(z + 2 * d, 4 * d);
    std::printf("\n%-44s %10s %7s %12s\n", "phase", "seconds", "share", "peak GB");
    for (const auto& p : phases) {
        std::printf("%-44s %10.2f %6.1f%% %12.2f\n", p.name.c_str(), p.seconds,
                    100.0 * p.seconds / total, p.peak_gb);
    }
    std::printf("%-44s %10.2f\n", "set-up", total);
    std::printf(
        "peak %.2f GB (process before the set-up %.2f GB); Z %.2f GB, dense order n %.2f GB;"
        " floor max(Z + 2 dense, 4 dense) = %.2f GB, peak / floor = %.2f\n",
        peak, rss_before, z, d, floor, peak / floor);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int32_t> sizes = {5000, 10000};
    int32_t markers = 50000, per = 3;
    std::string dir = "bench_genomic_setup_work";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--genotyped" && more) {
            sizes.clear();
            std::stringstream s(argv[++i]);
            for (std::string t; std::getline(s, t, ',');) sizes.push_back(std::atoi(t.c_str()));
        } else if (a == "--markers" && more) {
            markers = std::atoi(argv[++i]);
        } else if (a == "--animals-per" && more) {
            per = std::atoi(argv[++i]);
        } else if (a == "--dir" && more) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--genotyped N1,N2,...] [--markers M] [--animals-per A] "
                         "[--dir D]\n",
                         argv[0]);
            return 2;
        }
    }
    for (int32_t n : sizes) run_case(n, markers, per, dir);
    return 0;
}
