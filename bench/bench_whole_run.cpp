// One whole single-step evaluation by the quarnel program on a generated population, as a user
// runs it: wall seconds of the run, of the genomic set-up and of each round, and the program's
// peak resident memory beside the sizes of G, A22, their inverses and the factor.
//   bench_whole_run [--animals 100000] [--genotyped 5000] [--markers 50000] [--rounds 10]
//                   [--threads 8] [--road default|kelpo] [--dir bench_whole_run] [--keep]
// The folder DIR gets the population (bench/popgen, 8 generations, 400 animals a herd), the
// gene-dropped text genotypes of the youngest animals and the parameter file of the road: the
// default road (the sparse package's own core) or the supernodal road (OPTION use_kelpo); quarnel
// runs there as a child process with OMP_NUM_THREADS set to the thread count, its
// console in DIR/quarnel.log. Without --keep the genotype files, the large inputs, are removed
// afterwards.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_clock.h"
#include "popgen/gene_drop.h"
#include "popgen/popgen.h"
#include "timed_spawn.h"

namespace {

namespace fs = std::filesystem;

struct options {
    int32_t animals = 100000;
    int32_t genotyped = 5000;
    int32_t markers = 50000;
    int32_t rounds = 10;
    int threads = 8;
    bool kelpo = false;  // the supernodal road
    std::string dir = "bench_whole_run";
    bool keep = false;
};

// Arrival times (seconds since the start) of the console lines that mark the run's phases.
struct run_marks {
    double setup_line = -1.0;            // "Setup Genomic Done !!!, elapsed time: ..." arrived
    double setup_own = -1.0;             // the elapsed seconds that line prints
    std::vector<double> records;         // "<n> records": a round has read the data
    std::vector<double> built;           // "finished peds in ...": a round's equations are built
    std::vector<int64_t> lhs_nonzeroes;  // the count on each "finished peds" line
    double solutions = -1.0;             // "solutions stored in file: ..." arrived
};

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The number right before the last `word` on `line`, 0 when there is none.
double number_before(std::string_view line, std::string_view word) {
    const size_t at = line.rfind(word);
    if (at == std::string_view::npos || at == 0) return 0.0;
    const size_t b = line.find_last_not_of(' ', at - 1);
    if (b == std::string_view::npos) return 0.0;
    size_t a = line.find_last_of(' ', b);
    a = a == std::string_view::npos ? 0 : a + 1;
    return std::atof(std::string(line.substr(a, b + 1 - a)).c_str());
}

void mark(run_marks& m, std::string_view line, double at) {
    const size_t first = line.find_first_not_of(' ');
    const std::string_view s = first == std::string_view::npos ? "" : line.substr(first);
    if (s.rfind("* Setup Genomic Done", 0) == 0) {
        m.setup_line = at;
        m.setup_own = number_before(s, " *");  // "... elapsed time:      0.964 *"
    } else if (ends_with(s, " records") && s[0] >= '0' && s[0] <= '9') {
        m.records.push_back(at);
    } else if (s.rfind("finished peds in", 0) == 0) {
        m.built.push_back(at);
        m.lhs_nonzeroes.push_back(static_cast<int64_t>(number_before(s, "nonzeroes")));
    } else if (s.rfind("solutions stored in file", 0) == 0) {
        m.solutions = at;
    }
}

// FNV-1a of a file's bytes, to compare the solutions of runs at different thread counts.
uint64_t fnv1a(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    uint64_t h = 14695981039346656037ull;
    for (char c; f.get(c);) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

void size_line(const char* what, double bytes) {
    std::printf("  %-40s %16.0f bytes %9.2f GiB\n", what, bytes, bytes / (1u << 30));
}

bool parse(int argc, char** argv, options& o) {
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool more = a + 1 < argc;
        if (arg == "--animals" && more) {
            o.animals = std::atoi(argv[++a]);
        } else if (arg == "--genotyped" && more) {
            o.genotyped = std::atoi(argv[++a]);
        } else if (arg == "--markers" && more) {
            o.markers = std::atoi(argv[++a]);
        } else if (arg == "--rounds" && more) {
            o.rounds = std::atoi(argv[++a]);
        } else if (arg == "--threads" && more) {
            o.threads = std::atoi(argv[++a]);
        } else if (arg == "--road" && more) {
            const std::string road = argv[++a];
            if (road != "default" && road != "kelpo") {
                std::fprintf(stderr, "bench_whole_run: --road takes default or kelpo, not %s\n",
                             road.c_str());
                return false;
            }
            o.kelpo = road == "kelpo";
        } else if (arg == "--dir" && more) {
            o.dir = argv[++a];
        } else if (arg == "--keep") {
            o.keep = true;
        } else {
            std::fprintf(stderr, "bench_whole_run: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    if (o.animals < 100 || o.genotyped < 0 || o.genotyped > o.animals || o.markers < 2 ||
        o.rounds < 1 || o.threads < 1) {
        std::fprintf(stderr,
                     "bench_whole_run: need at least 100 animals, 0 to that many genotyped, 2 "
                     "markers, 1 round and 1 thread\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    if (!parse(argc, argv, o)) return 2;
    fs::create_directories(o.dir);
    const std::string dir = fs::absolute(o.dir).string();
    std::printf(
        "whole run of quarnel, %s road: %d animals, %d genotyped x %d markers, %d "
        "rounds, %d threads\n",
        o.kelpo ? "supernodal" : "default", o.animals, o.genotyped, o.markers, o.rounds, o.threads);
    std::printf("load average at start: %s\n", quarnel_bench::load_average().c_str());

    // The inputs; the genotypes leave memory before quarnel starts.
    const double inputs = quarnel_bench::seconds([&] {
        quarnel::popgen::population_params p;
        p.animals = o.animals;
        p.generations = 8;
        p.herds = std::max(10, o.animals / 400);
        const quarnel::popgen::population pop = quarnel::popgen::generate(p);
        quarnel::popgen::write_population(pop, dir, o.rounds);
        if (o.genotyped > 0) {
            quarnel::popgen::write_genotyped_case(pop, o.genotyped, o.markers, dir, "animal.par",
                                                  "animal.par");
        }
        if (o.kelpo) std::ofstream(dir + "/animal.par", std::ios::app) << "OPTION use_kelpo\n";
    });
    std::printf("inputs written in %.1f s: %s (genotypes.snp %.0f MB)\n", inputs, dir.c_str(),
                o.genotyped > 0 ? fs::file_size(dir + "/genotypes.snp") * 1e-6 : 0.0);
    std::fflush(stdout);

    setenv("OMP_NUM_THREADS", std::to_string(o.threads).c_str(), 1);
    run_marks m;
    const quarnel::bench::logged_run r =
        quarnel::bench::run_logged({QUARNEL_EXE, "animal.par"}, dir, dir + "/quarnel.log",
                                   [&m](std::string_view line, double at) { mark(m, line, at); });
    if (r.status != 0) {
        std::printf("quarnel failed (status %d) after %.1f s, see %s/quarnel.log\n", r.status,
                    r.seconds, dir.c_str());
        return 1;
    }

    std::printf("wall seconds (from the arrival of the program's console lines):\n");
    std::printf("  %-40s %9.2f s  (target: under 300 s)\n", "whole run", r.seconds);
    if (m.setup_line >= 0.0) {
        std::printf("  %-40s %9.2f s  (the program's own figure; its line came at %.2f s)\n",
                    "genomic set-up", m.setup_own, m.setup_line);
    }
    // A round runs from its read of the data to the next round's (the genomic set-up, inside
    // the first round, left out; the last round ends when the solutions are written): its
    // equations are built first, the conversion, factorisation and solve follow.
    const size_t rounds = m.built.size();
    if (rounds != static_cast<size_t>(o.rounds) || m.records.size() != rounds) {
        std::printf(
            "  the console shows %zu rounds built and %zu data reads of the %d allowed "
            "(see quarnel.log)\n",
            rounds, m.records.size(), o.rounds);
    }
    std::printf("  %-7s %10s %22s %10s %16s\n", "round", "build s", "convert+factor+solve s",
                "round s", "lhs nonzeroes");
    double sum = 0.0;
    for (size_t k = 0; k < rounds && k < m.records.size(); ++k) {
        const double start = k == 0 && m.setup_line >= 0.0 ? m.setup_line : m.records[k];
        const double end = k + 1 < m.records.size() ? m.records[k + 1] : m.solutions;
        sum += end - start;
        std::printf("  %-7zu %10.2f %22.2f %10.2f %16" PRId64 "\n", k + 1, m.built[k] - start,
                    end - m.built[k], end - start, m.lhs_nonzeroes[k]);
    }
    if (rounds > 0) std::printf("  %-40s %9.2f s\n", "mean round", sum / rounds);

    const double n = o.genotyped, dense = 8.0 * n * n;
    std::printf("peak resident memory of quarnel: %.0f bytes %.2f GiB; beside it:\n",
                r.peak_kib * 1024.0, r.peak_kib / 1048576.0);
    size_line("G (n^2 doubles, n genotyped)", dense);
    size_line("G inverse", dense);
    size_line("A22", dense);
    size_line("A22 inverse", dense);
    size_line("the four together", 4.0 * dense);
    size_line("genotypes (n x markers doubles)", 8.0 * n * o.markers);
    std::printf("  %-40s not printed by the program (left-hand side: %" PRId64 " nonzeroes)\n",
                "factor L", m.lhs_nonzeroes.empty() ? 0 : m.lhs_nonzeroes.back());
    std::printf("solutions checksum (FNV-1a 64): %016" PRIx64 "\n", fnv1a(dir + "/solutions"));
    std::printf("load average at end: %s\n", quarnel_bench::load_average().c_str());

    if (!o.keep) {
        for (const char* ext : {".snp", ".snp_XrefID", ".bed", ".bim", ".fam"})
            fs::remove(dir + "/genotypes" + ext);
    }
    return 0;
}
