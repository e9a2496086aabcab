// The QC tool's full default run (markers, animals, Mendelian checks of the duos, recalculated
// frequencies) on generated genotypes, in seconds, beside plink2 --freq --missing --hardy on
// the same genotypes (Debian plink2) in the same run.
//   bench_qc_tool [animals [markers]]   (default 20000 50000)
// Writes a text marker file, a pedigree and the PLINK fileset into ./bench_qc_tool; the QC tool
// runs in process and as the program beside it, at 1 and 8 threads, and the outputs of the two
// thread counts are compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "genotypes/text/genotype_file_format.h"
#include "qctool/driver/qc_program.h"
#include "timed_spawn.h"

using namespace quarnel;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A fixed 64-bit linear congruential stream; next() gives 31 high bits.
struct stream {
    uint64_t state = 20261214;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    bool allele(uint32_t freq_percent) { return next() % 100 < freq_percent; }
};

// A fifth of the animals are founders; every other animal has a founder sire (dam unknown) and
// gets one allele from him and one drawn at the marker's frequency. About 1 % of the codes are
// missing (5). Identifiers "ID" + 8 digits.
void write_population(const std::string& markers_file, const std::string& pedigree_file,
                      int32_t animals, int32_t markers) {
    stream r;
    std::vector<uint32_t> freq(static_cast<std::size_t>(markers));
    for (auto& f : freq) f = 5 + r.next() % 91;
    const int32_t founders = std::max(1, animals / 5);
    std::vector<char> founder_codes(static_cast<std::size_t>(founders) * markers);
    std::FILE* g = std::fopen(markers_file.c_str(), "w");
    std::FILE* p = std::fopen(pedigree_file.c_str(), "w");
    std::string line;
    for (int32_t a = 1; a <= animals; ++a) {
        char id[32];
        std::snprintf(id, sizeof id, "ID%08d", a);
        line = id;
        line += ' ';
        const int32_t sire = a <= founders ? 0 : 1 + static_cast<int32_t>(r.next() % founders);
        if (sire == 0) {
            std::fprintf(p, "%s 0 0\n", id);
        } else {
            std::fprintf(p, "%s ID%08d 0\n", id, sire);
        }
        for (int32_t j = 0; j < markers; ++j) {
            int code;
            if (sire == 0) {
                code = r.allele(freq[j]) + r.allele(freq[j]);
                founder_codes[static_cast<std::size_t>(a - 1) * markers + j] =
                    static_cast<char>(code);
            } else {
                const int s = founder_codes[static_cast<std::size_t>(sire - 1) * markers + j];
                const int from_sire = s == 1 ? static_cast<int>(r.next() & 1) : s / 2;
                code = from_sire + r.allele(freq[j]);
            }
            line += r.next() % 100 == 0 ? '5' : static_cast<char>('0' + code);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), g);
    }
    std::fclose(g);
    std::fclose(p);
}

// The first executable `name` on PATH, or empty.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');) {
        const std::filesystem::path f = std::filesystem::path(d.empty() ? "." : d) / name;
        if (std::filesystem::exists(f)) return f.string();
    }
    return {};
}

// The lines of a file without the ones that carry a time, a date or the thread count.
std::vector<std::string> lines_without_times(const std::filesystem::path& file) {
    std::vector<std::string> kept;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        bool timed = false;
        for (const char* t : {"elapsed", "Start saving logs", "End logs", "--num-threads"})
            timed = timed || line.find(t) != std::string::npos;
        if (!timed) kept.push_back(line);
    }
    return kept;
}

// True when the two folders hold the same files with the same bytes (lines with times, dates
// and the thread count left out); names each file that differs.
bool same_outputs(const std::string& a, const std::string& b) {
    bool same = true;
    for (const auto& entry : std::filesystem::directory_iterator(a)) {
        const std::filesystem::path other = std::filesystem::path(b) / entry.path().filename();
        if (!std::filesystem::exists(other) ||
            lines_without_times(entry.path()) != lines_without_times(other)) {
            std::printf("  %s differs\n", entry.path().filename().c_str());
            same = false;
        }
    }
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t animals = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int32_t markers = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::string dir = "bench_qc_tool";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);  // the QC tool writes its files where it runs
    const std::string text = "markers.txt", ped = "pedigree.txt", stem = "markers";
    auto t0 = std::chrono::steady_clock::now();
    write_population(text, ped, animals, markers);
    std::filesystem::remove(stem + ".bed");
    int32_t status = 0;
    convert_text_genotypes_to_bed(text, stem + ".bed", status);
    if (status == 0) write_fam_for_text_genotypes(text, stem + ".fam", status);
    if (status == 0) write_bim_for_text_genotypes(text, stem + ".bim", status);
    if (status != 0) {
        std::printf("the PLINK fileset could not be written (status %d)\n", status);
        return 1;
    }
    std::printf("%d animals x %d markers generated with .bed/.bim/.fam in %.1f s\n", animals,
                markers, seconds_since(t0));

    // The default QC of the marker file with its pedigree (the status file not written), in
    // process and as the program, at 1 and 8 threads, each run in a folder of its own.
    const std::string program =
        (std::filesystem::absolute(argv[0]).parent_path().parent_path() / "brondix").string();
    double t_qc[2] = {0.0, 0.0};  // the program's seconds (in process without it) at 1 and 8
    int rc = 0;
    for (const char* threads : {"1", "8"}) {
        const std::string run = std::string("threads_") + threads;
        std::filesystem::create_directories(run);
        std::filesystem::current_path(run);
        const std::vector<std::string> args = {"brondix",       "--snpfile", "../" + text,
                                               "--pedfile",     "../" + ped, "--no-save-status",
                                               "--num-threads", threads};
        std::vector<const char*> cargs;
        for (const std::string& a : args) cargs.push_back(a.c_str());
        reset_units();
        double t = 0.0;
        {
            console_capture screen;
            t0 = std::chrono::steady_clock::now();
            rc = brondix_main(static_cast<int>(cargs.size()), cargs.data());
            t = seconds_since(t0);
            std::FILE* out = std::fopen("brondix.out", "w");
            std::fwrite(screen.text().data(), 1, screen.text().size(), out);
            std::fclose(out);
        }
        const int slot = threads[0] == '1' ? 0 : 1;
        t_qc[slot] = t;
        std::printf(
            "QC tool, default QC, %s thread(s), in process  %8.2f s  (exit status %d; "
            "screen in %s/%s/brondix.out)\n",
            threads, t, rc, dir.c_str(), run.c_str());
        std::filesystem::current_path("..");
        if (std::filesystem::exists(program)) {
            std::filesystem::create_directories(run + "_program");
            std::filesystem::current_path(run + "_program");
            std::vector<std::string> spawned = args;
            spawned[0] = program;
            const double tp = bench::timed_spawn(spawned);
            if (tp > 0) t_qc[slot] = tp;
            std::printf("QC tool, default QC, %s thread(s), program     %8.2f s\n", threads, tp);
            std::filesystem::current_path("..");
        }
    }
    std::printf("outputs at 1 and 8 threads: %s\n", same_outputs("threads_1", "threads_8")
                                                        ? "the same bytes"
                                                        : "DIFFERENT (see above)");

    const std::string plink2 = on_path("plink2");
    if (plink2.empty()) {
        std::printf("plink2 not found\n");
        return rc;
    }
    for (const char* threads : {"1", "8"}) {
        const double t = bench::timed_spawn({plink2, "--bfile", stem, "--freq", "--missing",
                                             "--hardy", "--threads", threads, "--out", "plink2"});
        if (t < 0) {
            std::printf("plink2 --threads %s      failed\n", threads);
            continue;
        }
        std::printf(
            "plink2 --freq --missing --hardy --threads %s  %8.2f s   QC tool / plink2 %6.2f\n",
            threads, t, t_qc[threads[0] == '1' ? 0 : 1] / t);
    }
    return rc;
}
