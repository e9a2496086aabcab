// Reading a PLINK .bed file of random genotypes: whole into pack32 (and pack64, pack8) words, and
// record by record into one-byte genotypes, in MB/s of the file, beside a bare read of the same
// bytes and beside `plink2 --bfile ... --freq` at one thread and at its default, in the same run.
//   bench_genotypes [ANIMALS MARKERS]   (default 20000 50000; files in bench_genotypes/)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/units.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/formats/plink_bed_bytes.h"
#include "genotypes/formats/plink_bed_packed.h"
#include "genotypes/formats/plink_writers.h"

// Generates a random .bed with its .bim and .fam, times several readers on it, and prints one row
// for each. Every rate divides the same .bed size by the seconds taken, so the rows can be
// compared directly. The program's own readers are given as the best of three runs, while plink2
// is run once per setting as a separate process, whose start and frequency computation count in
// its time. The files must be written first, since all the later steps read them.
extern char** environ;

namespace {

using namespace quarnel;

// Keeps the smallest time, which drops a run slowed by a cold page cache or by other work. f is
// called once per run, so it must be repeatable.
template <class F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Random SNP-major records (every code equally likely, unused bits of a record's last byte 0).
void write_random_bed(const std::string& path, int32_t animals, int32_t markers) {
    std::mt19937_64 rng(20241214);
    // Four animals share a byte, rounded up: 10 animals take 3 bytes, and the last byte then uses
    // 2 * (10 - 8) = 4 bits, so the mask below is 15. With 20000 animals the last byte is full and
    // no mask is needed.
    const int64_t rb = (animals - 1) / 4 + 1;
    const int used = 2 * (animals - 4 * (static_cast<int>(rb) - 1));
    std::vector<unsigned char> record(static_cast<std::size_t>(rb));
    std::ofstream f(path, std::ios::binary);
    const unsigned char head[3] = {108, 27, 1};
    f.write(reinterpret_cast<const char*>(head), 3);
    for (int32_t m = 0; m < markers; ++m) {
        for (auto& b : record) b = static_cast<unsigned char>(rng());
        if (used < 8) record.back() &= static_cast<unsigned char>((1u << used) - 1);
        f.write(reinterpret_cast<const char*>(record.data()), rb);
    }
}

// Runs plink2 with `args` (no shell), output to /dev/null; wall seconds, or -1 when it fails.
double run_plink2(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which therefore have to stay alive until the
    // process has been started. The null pointer ends the list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // If the process cannot be started, this value stays and does not count as a normal exit, so
    // the function returns -1.
    int status = -1;
    if (posix_spawnp(&pid, "plink2", &fa, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both numbers must be given; a single argument leaves both defaults in place.
    const int32_t animals = argc > 2 ? std::atoi(argv[1]) : 20000;
    const int32_t markers = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::string dir = "bench_genotypes";
    std::filesystem::create_directories(dir);
    const std::string prefix = dir + "/random";
    const std::string bed = prefix + ".bed";
    std::filesystem::remove(bed);
    write_random_bed(bed, animals, markers);
    write_plink_bim(markers, prefix + ".bim");
    write_plink_fam(animals, prefix + ".fam");
    const double mb = static_cast<double>(std::filesystem::file_size(bed)) / 1e6;
    std::printf("%d animals x %d markers: .bed of %.1f MB (page cache warm after the first read)\n",
                animals, markers, mb);

    // A bare read of the file through the unit table: the floor of every reader.
    std::vector<char> chunk(1 << 20);
    // Opening and closing are inside the timed part, as they are for the readers below, which are
    // given the path.
    const double t_raw = best_seconds(3, [&] {
        open_options opt;
        opt.status = file_status::old;
        opt.form = file_form::unformatted;
        opt.access = file_access::stream;
        opt.action = file_action::read;
        open_unit(20, bed, opt);
        while (read_bytes(20, chunk.data(), chunk.size()) > 0) {
        }
        close_unit(20);
    });

    int32_t status = 0;
    // One column per animal, with 16 markers to a word: 50000 markers need 3125 words. The file
    // stores one record per marker, so the readers also have to transpose.
    Mat<int32_t> m32((markers - 1) / 16 + 1, animals);
    const double t32 = best_seconds(
        3, [&] { plink_read_bed_packed32(bed, markers, animals, 'T', 'P', m32.ref(), status); });
    if (status != 0) std::printf("pack32 status %d\n", status);
    uint64_t sum32 = 0;
    // The unsigned conversion keeps the remainder from going negative when the top bit of a word
    // is set.
    for (int64_t k = 0; k < m32.size(); ++k) sum32 += static_cast<uint32_t>(m32.data()[k]) % 977;
    m32.clear();
    // At 32 markers to a word, 50000 markers need 1563 words, the last of them half used.
    Mat<int64_t> m64((markers - 1) / 32 + 1, animals);
    const double t64 = best_seconds(
        3, [&] { plink_read_bed_packed64(bed, markers, animals, 'T', 'P', m64.ref(), status); });
    m64.clear();
    Mat<int8_t> m8((markers - 1) / 4 + 1, animals);
    const double t8 = best_seconds(
        3, [&] { plink_read_bed_bytes(bed, markers, animals, 'T', 'P', m8.ref(), status); });
    m8.clear();

    // Record by record, as the genotype input reads it: check, open, header, one record a marker.
    uint64_t sum_records = 0;
    const double t_rec = best_seconds(3, [&] {
        bool snp_major = true;
        int64_t size = 0;
        plink_check_bed(bed, snp_major, size, status);
        const int32_t unit = plink_open_checked_bed(bed);
        Vec<int8_t> g(animals);
        // Reset in each run, so the printed checksum is that of one pass and not of three.
        sum_records = 0;
        for (int32_t rec = 0;; ++rec) {
            // rec is the only way out of the loop: the call has to hand it back as 0 for the loop
            // to go on, and any other value ends it before g is used.
            plink_read_bed_record(unit, animals, g, rec);
            if (rec != 0) break;
            // The element picked depends on the sum so far, and the remainder plus 1 keeps the
            // index within 1 to animals.
            sum_records += static_cast<uint8_t>(g(1 + sum_records % animals));
        }
        close_unit(unit);
    });

    std::printf("\n%-44s %10s %10s\n", "reader", "seconds", "MB/s");
    auto row = [&](const char* what, double s) {
        std::printf("%-44s %10.3f %10.0f\n", what, s, mb / s);
    };
    row("bare read of the file (unit table, 1 MiB)", t_raw);
    row("plink_read_bed_packed32 (pack32 words)", t32);
    row("plink_read_bed_packed64 (pack64 words)", t64);
    row("plink_read_bed_bytes T,P (pack8 bytes)", t8);
    row("plink_read_bed_record x markers (one byte)", t_rec);
    std::printf("(checksums %llu %llu)\n", static_cast<unsigned long long>(sum32),
                static_cast<unsigned long long>(sum_records));

    const std::string out = dir + "/plink2";
    const double p1 =
        run_plink2({"plink2", "--bfile", prefix, "--freq", "--threads", "1", "--out", out});
    const double pd = run_plink2({"plink2", "--bfile", prefix, "--freq", "--out", out});
    // One failed run drops both plink2 rows, but the rows already printed stand and the program
    // still ends with status 0.
    if (p1 < 0 || pd < 0) {
        std::printf("plink2 --freq: not run (plink2 missing or failed)\n");
    } else {
        row("plink2 --bfile --freq --threads 1 (process)", p1);
        row("plink2 --bfile --freq (default threads)", pd);
    }
    return 0;
}
