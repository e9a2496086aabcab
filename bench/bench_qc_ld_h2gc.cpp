// Linkage disequilibrium and the gene-content test on generated data.
//   bench_qc_ld_h2gc [animals [markers [h2gc_markers]]]   (default 5000 50000 10000)
// LD_by_chr over 29 chromosomes: pairs per second at 1 and 8 threads, beside plink1.9 --r2 on
// the same pairs (all pairs within a chromosome) at 1 and 8 threads when /usr/bin/plink1.9 is
// there. H2GC on the first h2gc_markers markers with A22 of a generated pedigree: seconds, and
// the rate of its inverse-times-right-hand-side products as a fraction of one threaded DGEMM of
// the same shape in the same run. Writes into ./qc_ld_bench.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/runtime.h"
#include "dense/blas_lapack.h"
#include "dense/timed_lapack.h"
#include "genomic/quality/gene_content_test.h"
#include "genomic/quality/linkage_disequilibrium.h"
#include "genomic/relationships/inverse_driver.h"
#include "timed_spawn.h"

using namespace quarnel;

namespace {

// Wall time, not processor time summed over threads, so that a run on 8 threads shows its speedup.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The "--chr-set" value in run_plink_r2 is written out as 29 and must change together with this.
constexpr int chromosomes = 29;

// Chromosome of marker j (1-based) of nm: 29 nearly equal runs; positions 1000 apart.
int32_t chromosome_of(int64_t j, int64_t nm) {
    // Multiplying before dividing spreads the remainder over the runs. With nm = 50000, j = 1725
    // gives 49996 / 50000 = 0, chromosome 1; j = 1726 gives 50025 / 50000 = 1, chromosome 2; the
    // last marker gives 29.
    return static_cast<int32_t>((j - 1) * chromosomes / nm) + 1;
}

// The genotypes as a PLINK binary fileset, from the LD step's bit planes (SNP-major .bed;
// 2-bit codes 00 homozygous allele 1, 10 heterozygous, 11 homozygous allele 2, 01 missing).
void write_bed(const genomic_module_state& g, const std::string& stem) {
    const int64_t ng = g.data.n_genotyped, nm = g.data.n_markers;
    // Packs the planes from the genotypes in g, which must be filled by now.
    const ld_marker_planes planes = pack_ld_planes(g);
    std::FILE* bed = std::fopen((stem + ".bed").c_str(), "wb");
    const unsigned char magic[3] = {0x6c, 0x1b, 0x01};
    std::fwrite(magic, 1, 3, bed);
    std::vector<unsigned char> row(static_cast<size_t>((ng + 3) / 4));
    for (int64_t j = 1; j <= nm; ++j) {
        // A marker's three planes lie one after another, each planes.words words long: known,
        // heterozygous, homozygous for allele 2.
        const uint64_t *known = planes.of(j), *het = known + planes.words,
                       *hom = het + planes.words;
        // The codes are OR-ed in, so the previous marker's bits must go first.
        std::fill(row.begin(), row.end(), 0);
        for (int64_t k = 0; k < ng; ++k) {
            // 64 animals per word, counted from 0: k = 70 is word 1, bit 6.
            const int64_t w = k >> 6;
            const uint64_t bit = uint64_t{1} << (k & 63);
            // The known plane is tested first, so a missing genotype gets 01 whatever the other
            // planes hold. Known but in neither other plane means homozygous for allele 1.
            const unsigned code = !(known[w] & bit) ? 1u
                                  : (hom[w] & bit)  ? 3u
                                  : (het[w] & bit)  ? 2u
                                                    : 0u;
            // Here k = 70 falls in byte 17, shifted by 2 * 2 = 4 bits, so code 3 is stored as 48.
            row[static_cast<size_t>(k / 4)] |= static_cast<unsigned char>(code << (2 * (k % 4)));
        }
        std::fwrite(row.data(), 1, row.size(), bed);
    }
    std::fclose(bed);
    std::FILE* bim = std::fopen((stem + ".bim").c_str(), "w");
    for (int64_t j = 1; j <= nm; ++j) {
        // Chromosome and position follow the same rules as snp_map in main; this is what makes
        // both programs work on the same pairs.
        std::fprintf(bim, "%d m%ld 0 %ld 1 2\n", chromosome_of(j, nm), long(j), long(1000 * j));
    }
    std::fclose(bim);
    std::FILE* fam = std::fopen((stem + ".fam").c_str(), "w");
    for (int64_t i = 1; i <= ng; ++i) std::fprintf(fam, "0 a%ld 0 0 1 -9\n", long(i));
    std::fclose(fam);
}

// Seconds of plink1.9 --r2 over every pair within a chromosome; < 0 when it cannot be run.
double run_plink_r2(const std::string& stem, int threads) {
    const std::string exe = "/usr/bin/plink1.9";
    if (!std::filesystem::exists(exe)) return -1.0;
    // Both windows are wider than any chromosome here, so no pair is dropped for distance: 50000
    // markers at spacing 1000 span 50000 kb in all, against a limit of 1000000 kb. The r2 limit of
    // 0.2 equals thr_output_LD in main.
    return bench::timed_spawn({exe, "--bfile", stem, "--r2", "--ld-window", "999999",
                               "--ld-window-kb", "1000000", "--ld-window-r2", "0.2",
                               "--allow-no-sex", "--chr-set", "29", "--out", stem, "--threads",
                               std::to_string(threads)});
}

// Genotypes of a generated population: founders drawn at per-marker frequencies, later animals
// from their parents, so markers near each other share nothing but the pedigree.
void fill_population(genomic_module_state& g, std::vector<int32_t>& sire,
                     std::vector<int32_t>& dam) {
    // The first fifth of the animals are founders: 1000 of 5000.
    const int64_t ng = g.data.n_genotyped, nm = g.data.n_markers, founders = ng / 5;
    std::mt19937_64 rng(20261214);
    sire.assign(static_cast<size_t>(ng) + 1, 0);
    dam.assign(static_cast<size_t>(ng) + 1, 0);
    // Both parents are drawn from 1..i-1, so a parent always has a smaller number than its
    // offspring. The genotype loop below and build_a22 depend on that order. The two draws are
    // independent and may give the same animal.
    for (int64_t i = founders + 1; i <= ng; ++i) {
        sire[static_cast<size_t>(i)] =
            static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(i - 1));
        dam[static_cast<size_t>(i)] =
            static_cast<int32_t>(1 + rng() % static_cast<uint64_t>(i - 1));
    }
    for (int64_t j = 1; j <= nm; ++j) {
        // One allele frequency per marker, from 5 to 95 percent.
        const uint64_t p = 5 + rng() % 91;  // percent
        for (int64_t i = 1; i <= ng; ++i) {
            const int32_t s = sire[static_cast<size_t>(i)], d = dam[static_cast<size_t>(i)];
            double c = 0;
            // Testing the sire is enough, since both parents are set together for non-founders and
            // both are 0 for founders.
            if (s == 0) {
                // Two independent draws, each adding 1 with probability p percent, give a count of
                // 0, 1 or 2.
                c = (rng() % 100 < p) + (rng() % 100 < p);
            } else {
                for (int32_t q : {s, d}) {
                    const double v = g.data.z_by_animal(q, j);
                    // A parent with 2 copies passes on one for certain, a heterozygote one in half
                    // of the cases, a parent with 0 none. Parents 2 and 1 thus give 1 or 2.
                    c += v == 2 ? 1 : (v == 1 ? static_cast<double>(rng() & 1) : 0);
                }
            }
            g.data.z_by_animal(i, j) = c;
        }
    }
}

// Fills the full relationship matrix by the tabular method, animal by animal, from the rows of the
// parents. It needs parents numbered before offspring, as fill_population draws them, and takes n
// * n doubles: 200 MB for 5000 animals.
void build_a22(genomic_module_state& g, const std::vector<int32_t>& sire,
               const std::vector<int32_t>& dam) {
    const int64_t n = g.data.n_genotyped;
    densem& a = g.data.A22;
    a.n = static_cast<int32_t>(n);
    a.x = Mat<double>(n, n);
    for (int64_t i = 1; i <= n; ++i) {
        const int32_t s = sire[static_cast<size_t>(i)], d = dam[static_cast<size_t>(i)];
        for (int64_t j = 1; j < i; ++j) {
            // The relationship with an older animal j is the mean of j's relationships with both
            // parents; an unknown parent adds 0.
            const double v = 0.5 * ((s ? a.x(j, s) : 0.0) + (d ? a.x(j, d) : 0.0));
            // Both triangles are stored, because the line above reads (j, parent) whichever of the
            // two is the larger.
            a.x(i, j) = a.x(j, i) = v;
        }
        // One plus the inbreeding coefficient, which is half the parents' relationship: full sibs
        // from unrelated founders have 0.5 between them, so their offspring gets 1.25.
        a.x(i, i) = 1.0 + (s && d ? 0.5 * a.x(s, d) : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t ng = argc > 1 ? std::stol(argv[1]) : 5000;
    const int64_t nm = argc > 2 ? std::stol(argv[2]) : 50000;
    // Must not exceed nm, since H2GC works on the leading columns of the same genotype matrix.
    const int64_t nh = argc > 3 ? std::stol(argv[3]) : 10000;
    const std::string dir = "qc_ld_bench";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // Kept so that the thread count can be put back after each timed run; the H2GC part relies on
    // it.
    const int threads_max = omp_max_threads();

    auto g = std::make_unique<genomic_module_state>();
    g->data.n_genotyped = static_cast<int32_t>(ng);
    g->data.n_markers = static_cast<int32_t>(nm);
    g->data.z_by_animal = Mat<double>(ng, nm);
    g->data.animal_status = Vec<int32_t>(ng, 0);
    std::vector<int32_t> sire, dam;
    fill_population(*g, sire, dam);
    g->opt.map_given = true;
    g->opt.LD_by_chr = true;
    g->opt.thr_output_LD = 0.2;
    g->data.map.snp_map = Mat<int32_t>(nm, 3);
    int64_t pairs = 0;
    // Indexed by chromosome from 1; entry 0 stays 0 and adds nothing to the pair count.
    std::vector<int64_t> per_chr(chromosomes + 1, 0);
    for (int64_t j = 1; j <= nm; ++j) {
        g->data.map.snp_map(j, 1) = static_cast<int32_t>(j);
        g->data.map.snp_map(j, 2) = chromosome_of(j, nm);
        g->data.map.snp_map(j, 3) = static_cast<int32_t>(1000 * j);
        ++per_chr[static_cast<size_t>(chromosome_of(j, nm))];
    }
    // The default 50000 markers fall into 4 chromosomes of 1725 and 25 of 1724, which makes
    // 43078450 pairs.
    for (int64_t c : per_chr) pairs += c * (c - 1) / 2;
    Vec<double> freq(nm, 0.5);
    std::printf("LD_by_chr: %ld animals x %ld markers on %d chromosomes, %ld pairs\n", long(ng),
                long(nm), chromosomes, long(pairs));
    double t_one = 0.0;
    for (int threads : {1, 8}) {
        // Fresh flags for each thread count, so that both runs start from the same state.
        marker_flag_vector flags(nm, 0);
        omp_set_threads(threads);
        double t = 0.0;
        {
            // The inner block ends the capture before the result line is printed.
            console_capture quiet;
            const auto t0 = std::chrono::steady_clock::now();
            CALCULATELD(flags, freq, *g);
            t = seconds_since(t0);
        }
        omp_set_threads(threads_max);
        // t_one first carries the time at 1 thread for the speedup printed next, and only after
        // that print takes the time at 8 threads.
        if (threads == 1) t_one = t;
        // The speedup is cut to five characters, 5.800000 to 5.800. The temporary string behind
        // c_str() lives until the printf call has finished.
        std::printf(
            "  CALCULATELD  %d thread(s) %8.2f s  %12.3e pairs/s%s\n", threads, t,
            static_cast<double>(pairs) / t,
            threads == 1 ? "" : ("  (x" + std::to_string(t_one / t).substr(0, 5) + ")").c_str());
        if (threads == 8) t_one = t;  // kept for the plink ratio below
    }
    // Must run before n_markers is lowered for H2GC, or the fileset would lack the later markers.
    write_bed(*g, "geno");
    for (int threads : {1, 8}) {
        const double t = run_plink_r2("geno", threads);
        if (t < 0) {
            std::printf("  plink1.9 --r2 (not available)\n");
            break;
        }
        std::printf("  plink1.9 --r2 %d thread(s) %8.2f s  %12.3e pairs/s", threads, t,
                    static_cast<double>(pairs) / t);
        // Above 1 CALCULATELD takes longer than plink1.9.
        if (threads == 8)
            std::printf("  (CALCULATELD / plink1.9 time at 8 threads: %.2f)", t_one / t);
        std::printf("\n");
    }
    for (const char* f :
         {"geno.bed", "geno.bim", "geno.fam", "geno.ld", "geno.log", "geno.nosex", "ld_results"}) {
        std::filesystem::remove(f);
    }

    // H2GC on the first nh markers.
    g->data.n_markers = static_cast<int32_t>(nh);
    build_a22(*g, sire, dam);
    marker_flag_vector flags(nh, 0);
    // The inverses and products below have one row more than there are animals: 5001 for 5000.
    const int64_t order = ng + 1;
    std::printf("H2GC: %ld animals x %ld markers, %d threads\n", long(ng), long(nh), threads_max);
    double t_h2gc = 0.0, t_table = 0.0, t_inverses = 0.0;
    {
        console_capture quiet;
        auto t0 = std::chrono::steady_clock::now();
        H2GC(flags, *g);
        t_h2gc = seconds_since(t0);
        marker_flag_vector none(nh, 0);
        t0 = std::chrono::steady_clock::now();
        // Runs the likelihood table again by itself, with flags of its own, so that its time can
        // be split without the rest of H2GC.
        gene_content_log_likelihoods(none, *g);
        t_table = seconds_since(t0);
        // The three inversions alone, to leave the products' time.
        Mat<double> c(order, order);
        t0 = std::chrono::steady_clock::now();
        // The matrix is refilled each time because the inversion works in place; the filling
        // counts as inversion time. With 2 * ng on the diagonal and ng ones beside it in each row,
        // the matrix is diagonally dominant and so positive definite: 10000 against 5000 for 5000
        // animals.
        for (int f = 0; f < 3; ++f) {
            for (int64_t j = 1; j <= order; ++j) {
                for (int64_t i = 1; i <= order; ++i) c(i, j) = i == j ? 2.0 * ng : 1.0;
            }
            int32_t status = 0;
            GETINVERSE(c.data(), static_cast<int32_t>(order), status);
        }
        t_inverses = seconds_since(t0);
    }
    // A difference of two separate timings, so it takes in everything in the table call besides
    // the inversions, and their noise.
    const double t_products = t_table - t_inverses;
    // Three products, each of order * order * nh multiply-add pairs counted as two operations:
    // 5001 * 5001 * 10000 * 2 is 5.0e11, 1.5e12 for the three.
    const double flops = 3.0 * 2.0 * static_cast<double>(order) * static_cast<double>(order) *
                         static_cast<double>(nh);
    // One threaded DGEMM of the same shape: (order x order) times (order x nh).
    Mat<double> a(order, order, 0.5), b(order, nh, 0.25), c(order, nh);
    const auto t0 = std::chrono::steady_clock::now();
    // With beta zero DGEMM does not read c, so c needs no starting values.
    const double one = 1.0, zero = 0.0;
    const blas_int m32 = static_cast<blas_int>(order), n32 = static_cast<blas_int>(nh);
    // Fortran interface: arguments go by address, and the two trailing ones are the hidden lengths
    // of the "N" strings.
    dgemm_("N", "N", &m32, &n32, &m32, &one, a.data(), &m32, b.data(), &m32, &zero, c.data(), &m32,
           1, 1);
    const double t_dgemm = seconds_since(t0);
    // A third of flops is one product, the work of the single DGEMM just timed.
    const double rate = flops / 3.0 / t_dgemm;
    std::printf(
        "  H2GC total %8.2f s; likelihood table %8.2f s (inversions %6.2f s, products %6.2f s)\n",
        t_h2gc, t_table, t_inverses, t_products);
    // A ratio of 1 means the products inside the table run as fast as the plain DGEMM.
    std::printf("  products %8.1f GFLOP/s; one DGEMM of the same shape %8.1f GFLOP/s; ratio %.2f\n",
                flops / t_products / 1e9, rate / 1e9, (flops / t_products) / rate);
    std::filesystem::remove("h2_gc_test");
    return 0;
}
