// Text exports of genotypes: the raw PLINK export and "snps_sp" of a seeded random genotype
// matrix, in MB/s written, beside plink1.9 --recode of the same genotypes (when on the PATH).
//   bench_qc_export [animals [markers]]   (default 10000 50000; writes into ./qc_export_bench)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "genomic/quality/export_plink.h"
#include "genomic/quality/export_text.h"
#include "timed_spawn.h"

using namespace quarnel;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Size in units of 10^6 bytes. file_size throws when the file does not exist, so callers ask only
// for files that have been written.
double megabytes(const std::string& file) {
    return static_cast<double>(std::filesystem::file_size(file)) / 1.0e6;
}

// The same genotypes as a PLINK binary fileset (SNP-major .bed, 2-bit codes: 00 homozygous for
// allele 1, 10 heterozygous, 11 homozygous for allele 2, 01 missing).
void write_bed(const genomic_module_state& g, const std::string& stem) {
    const int64_t ng = g.data.n_genotyped, nm = g.data.n_markers;
    std::FILE* bed = std::fopen((stem + ".bed").c_str(), "wb");
    const unsigned char magic[3] = {0x6c, 0x1b, 0x01};
    std::fwrite(magic, 1, 3, bed);
    // Four animals share a byte and the last byte may be part full: 10 animals take (10 + 3) / 4 =
    // 3 bytes.
    std::vector<unsigned char> row(static_cast<size_t>((ng + 3) / 4));
    // Indexed by the genotype value, which must lie in 0..5: 0 gives 00, 1 gives 10, 2 gives 11,
    // and 3 to 5 give 01, missing.
    static const unsigned char code[6] = {0, 2, 3, 1, 1, 1};
    for (int64_t j = 1; j <= nm; ++j) {
        // The codes are OR-ed into the buffer, so bits of the previous marker would show through
        // without this.
        std::fill(row.begin(), row.end(), 0);
        for (int64_t i = 1; i <= ng; ++i) {
            const int v = static_cast<int>(g.data.z_by_animal(i, j));
            // The first animal of a byte takes the lowest two bits. Animal 6 with genotype 1 goes
            // to byte 5 / 4 = 1, shifted by 2 * (5 % 4) = 2: code 2 becomes 8.
            row[static_cast<size_t>((i - 1) / 4)] |=
                static_cast<unsigned char>(code[v] << (2 * ((i - 1) % 4)));
        }
        std::fwrite(row.data(), 1, row.size(), bed);
    }
    std::fclose(bed);
    std::FILE* bim = std::fopen((stem + ".bim").c_str(), "w");
    // The .bed holds no names or counts, so the lines here and in the .fam must follow the order
    // of its rows and of the animals within a row.
    for (int64_t j = 1; j <= nm; ++j) std::fprintf(bim, "1 %ld 0 %ld 1 2\n", long(j), long(j));
    std::fclose(bim);
    std::FILE* fam = std::fopen((stem + ".fam").c_str(), "w");
    for (int64_t i = 1; i <= ng; ++i) std::fprintf(fam, "0 %ld 0 0 0 1\n", long(i));
    std::fclose(fam);
}

// Seconds of `plink1.9 --bfile stem --recode --out out`, started without a shell; < 0 when
// plink1.9 cannot be run.
double run_plink_recode(const std::string& stem, const std::string& out) {
    const std::string exe = "/usr/bin/plink1.9";
    // The negative result makes main print "not available" instead of a rate.
    if (!std::filesystem::exists(exe)) return -1.0;
    return bench::timed_spawn(
        {exe, "--bfile", stem, "--recode", "--allow-no-sex", "--out", out, "--threads", "1"});
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t ng = argc > 1 ? std::stol(argv[1]) : 10000;
    const int64_t nm = argc > 2 ? std::stol(argv[2]) : 50000;
    const std::string dir = "qc_export_bench";
    std::filesystem::create_directories(dir);
    // Every relative name from here on, including the removals at the end, resolves inside this
    // folder.
    std::filesystem::current_path(dir);

    auto g = std::make_unique<genomic_module_state>();
    g->data.n_genotyped = static_cast<int32_t>(ng);
    g->data.n_markers = static_cast<int32_t>(nm);
    // Eight bytes per genotype: the default 10000 x 50000 takes 4 GB.
    g->data.z_by_animal = Mat<double>(ng, nm);
    g->data.animal_status = Vec<int32_t>(ng, 0);
    g->data.genId = Vec<int32_t>(ng, 0);
    // Columns 1 and 4 get the animal's own number and columns 2 and 3 stay 0. genId(i) is the same
    // number, so genotype row i and pedigree row i are one animal.
    Mat<int32_t> pedigree(ng, 4, 0);
    for (int64_t i = 1; i <= ng; ++i) {
        g->data.genId(i) = static_cast<int32_t>(i);
        pedigree(i, 1) = static_cast<int32_t>(i);
        pedigree(i, 4) = static_cast<int32_t>(i);
    }
    // The fixed seed gives the same genotypes, and so comparable files, on every run of the same
    // size.
    std::mt19937_64 rng(20261214);
    for (int64_t j = 1; j <= nm; ++j) {
        for (int64_t i = 1; i <= ng; ++i) {
            const uint64_t r = rng() % 100;  // 1% missing, the rest 0/1/2
            // The other 99 values of r split evenly, 33 each for 0, 1 and 2; r = 50 gives 2.
            g->data.z_by_animal(i, j) = r == 0 ? 5.0 : static_cast<double>(r % 3);
        }
    }
    const std::vector<std::string> ids;
    const export_pedigree ped{pedigree, ids};
    const marker_flag_vector flags(nm, 0);
    std::printf("qc exports: %ld animals x %ld markers\n", long(ng), long(nm));

    console_capture quiet;
    auto t0 = std::chrono::steady_clock::now();
    write_plink_files(1, flags, false, ped, *g);
    const double t_plink = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    write_genotypes_spaced(*g);
    const double t_sp = seconds_since(t0);
    // Sizes are taken after both clocks have stopped. Only the .ped counts towards the megabytes
    // of the PLINK export.
    const double mb_ped = megabytes("toPlink_raw.ped"), mb_sp = megabytes("snps_sp");
    std::printf("  raw PLINK export   %8.1f MB in %7.2f s  %8.1f MB/s\n", mb_ped, t_plink,
                mb_ped / t_plink);
    std::printf("  snps_sp            %8.1f MB in %7.2f s  %8.1f MB/s\n", mb_sp, t_sp,
                mb_sp / t_sp);
    std::filesystem::remove("snps_sp");

    // Reads the genotype matrix, so it must come before the reset, which frees that matrix before
    // plink1.9 starts.
    write_bed(*g, "geno");
    g.reset();
    const double t_ref = run_plink_recode("geno", "recoded");
    // recoded.ped is measured only after a successful run, since megabytes throws on a missing
    // file.
    if (t_ref > 0) {
        const double mb_ref = megabytes("recoded.ped");
        std::printf("  plink1.9 --recode  %8.1f MB in %7.2f s  %8.1f MB/s\n", mb_ref, t_ref,
                    mb_ref / t_ref);
        // Compares rates and not times, as the two .ped files need not be equally long; above 1
        // this export is faster. 2000 MB in 10 s against 1600 MB in 16 s gives 200 / 100 = 2.00.
        std::printf("  raw PLINK export / plink1.9: %.2f\n", (mb_ped / t_plink) / (mb_ref / t_ref));
    } else {
        std::printf("  plink1.9 --recode  (plink1.9 not available)\n");
    }
    // remove only returns false for a name that does not exist, so the list may name files that a
    // run without plink1.9 never makes.
    for (const char* f : {"toPlink_raw.ped", "toPlink_raw.map", "recoded.ped", "recoded.map",
                          "geno.bed", "geno.bim", "geno.fam"}) {
        std::filesystem::remove(f);
    }
    return 0;
}
