// The road from gene-dropped genotypes to G with the default options, step by step (read with
// its layout check, frequencies, quality control, centring, product, scaling), from the text
// genotype file and from the PLINK .bed of the same genotypes; the text file read alone at one
// thread and at T threads in MB/s; G's product beside raw DGEMM and DSYRK on the same Z; peak
// memory; plink2's GRM of the same genotypes. Same bits of Z and G at 1 and T threads checked
// with --check-threads (the whole road again at one thread).
// Usage: bench_gmatrix [--n N] [--m M] [--full] [--threads T] [--dir DIR] [--no-plink2]
//                      [--reuse] [--check-threads] [--verbose]
//   default 5000 animals x 50000 markers; --full is 10000 x 50000; DIR default gmatrix_bench;
//   --reuse keeps the files of an earlier run in DIR (same N and M) instead of a new gene drop
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/text.h"
#include "base/units.h"
#include "bench_clock.h"
#include "dense/blas_lapack.h"
#include "dense/relationship_scaling.h"
#include "dense/timed_blas.h"
#include "genomic/gmatrix/allele_frequencies.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/gmatrix/precreate_steps.h"
#include "genomic/gmatrix/snp_layout.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/state/genomic_state.h"
#include "popgen/gene_drop.h"
#include "popgen/popgen.h"

namespace {

using quarnel_bench::load_average;
using quarnel_bench::peak_gib;

using namespace quarnel;

// Seconds of f; the road's console output is kept and shown only with --verbose.
double timed(bool verbose, const std::function<void()>& f) {
    std::string text;
    const double t0 = omp_get_wtime();
    {
        console_capture cap;
        f();
        text = cap.text();
    }
    const double s = omp_get_wtime() - t0;
    if (verbose) std::fputs(text.c_str(), stdout);
    return s;
}

void step(const char* name, double seconds) {
    std::printf("  %-44s %9.3f s\n", name, seconds);
    std::fflush(stdout);
}

// A 64-bit digest of the bytes of n doubles (FNV-1a over words), to compare runs.
uint64_t digest(const double* x, int64_t n) {
    uint64_t h = 1469598103934665603ull;
    const auto* w = reinterpret_cast<const uint64_t*>(x);
    for (int64_t k = 0; k < n; ++k) {
        h ^= w[k];
        h *= 1099511628211ull;
    }
    return h;
}

// The genomic state of a road with the default options: genotypes from the text file or the
// .bed, pedigree and genId from the generated files; the genotype and cross-reference files
// open. Returns the state's genotype files.
genotype_files road_setup(bool bed, bool verbose) {
    reset_units();
    reset_genomic_state();
    genomic_module_state& g = genomic();
    if (bed) {
        g.opt.plink_bfile = fit("genotypes", 100);
        g.opt.plink_bed_input = true;
        g.opt.snp_file = fit("genotypes.bed", 100);
    } else {
        g.opt.snp_file = fit("genotypes.snp", 100);
    }
    g.opt.xref_file = fit("genotypes.snp_XrefID", 100);
    {
        std::ifstream xref("genotypes.snp_XrefID");
        std::vector<int32_t> ids;
        for (int32_t id = 0; xref >> id;) {
            ids.push_back(id);
            xref.ignore(1 << 20, '\n');
        }
        g.data.n_genotyped = static_cast<int32_t>(ids.size());
        g.data.genId.resize(g.data.n_genotyped);
        for (int32_t i = 1; i <= g.data.n_genotyped; ++i) g.data.genId(i) = ids[i - 1];
    }
    (void)timed(verbose, [] { GET_PED(std::string("ped.txt")); });
    for (int32_t i = 1; i <= g.data.n_genotyped; ++i) g.data.pedigree_array(g.data.genId(i), 4) = i;
    g.data.animal_status.assign(g.data.n_genotyped, 0);
    genotype_files files;
    open_options read;
    read.status = file_status::old;
    read.action = file_action::read;
    open_unit(files.snp_unit, trim(g.opt.snp_file), read);
    open_unit(files.xref_unit, "genotypes.snp_XrefID", read);
    return files;
}

struct road_result {
    double read = 0, freq = 0, qc = 0, centre = 0, product = 0, scale = 0;
    double whole() const { return read + freq + qc + centre + product + scale; }
    double before_product() const { return read + freq + qc + centre; }
    uint64_t z_read = 0, g_bits = 0;
    int32_t retained = 0, kept_markers = 0;
};

// One whole road at the current thread count: read_genotypes, then PRECREATEG's stages one by
// one, then the product into G (kept in `G`) and the default scaling. Z stays in the state.
road_result run_road(bool bed, bool verbose, std::vector<double>& G, bool print) {
    genotype_files files = road_setup(bed, verbose);
    genomic_module_state& g = genomic();
    road_result r;
    int32_t markers = 0;
    r.read = timed(verbose, [&] {
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, g);
    });
    r.z_read = digest(g.data.z_by_animal.data(), g.data.z_by_animal.size());
    if (print) step(bed ? "read (.bed)" : "read (text, its layout check included)", r.read);
    // The preparation in the order of PRECREATEG, one step at a time.
    int32_t whichG = g.opt.G.which, whichfreq = g.opt.whichfreq;
    precreateg_work w;
    r.freq = timed(verbose, [&] {
        const int32_t nm = g.data.n_markers;
        g.data.scale_freq.resize(nm);
        g.data.marker_weight.resize(nm);
        g.data.animal_scale.resize(g.data.n_genotyped);
        estimate_allele_frequencies(g, nullptr, w.estimated_freq, nullptr);
        write_frequency_file("freqdata.count", w.estimated_freq);
        g.data.current_freq = w.estimated_freq;
        w.initial_freq = w.estimated_freq;
        print_frequency_statistics(
            w.estimated_freq, {" Statistics of alleles frequencies in the current population"});
        if (whichfreq == 0 || g.opt.whichfreqScale == 0) read_frequency_file(g, w.file_freq);
        choose_frequencies(whichfreq, w.estimated_freq, w.file_freq, g, w.qc_freq);
    });
    if (print) step("frequencies", r.freq);
    r.qc = timed(verbose, [&] {
        run_quality_control(w, g);
        write_clean_files_and_exports(w, files, g);
    });
    if (print) step("quality control (and its files)", r.qc);
    r.centre = timed(verbose, [&] { center_genotypes(whichG, w, g); });
    if (print) step("centring (with the animals' sums)", r.centre);
    close_unit(files.snp_unit);
    close_unit(files.xref_unit);

    const int32_t ng = g.data.n_genotyped;
    for (int32_t i = 1; i <= ng; ++i) r.retained += g.data.animal_status(i) == 0;
    for (int32_t j = 1; j <= g.data.n_markers; ++j) r.kept_markers += w.marker_status(j) == 0;
    G.assign(static_cast<size_t>(ng) * ng, 0.0);
    const double* z = g.data.z_by_animal.data();
    r.product = timed(verbose, [&] { MMP(G.data(), z, ng, g.data.n_markers); });
    if (print) step("product (symmetric tiles, MMP)", r.product);
    r.scale = timed(verbose, [&] {
        // The default scaling: every element over the square roots of the two animals' sums
        // of 2pq.
        scale_by_sqrt_diagonal(G.data(), ng, g.data.animal_scale.data());
    });
    if (print) step("scaling (default: by sum 2pq)", r.scale);
    r.g_bits = digest(G.data(), static_cast<int64_t>(G.size()));
    if (print) {
        std::printf("  %-44s %9.3f s  = %.3f of the product\n", "steps before the product",
                    r.before_product(), r.before_product() / r.product);
        std::printf("  %-44s %9.3f s\n", "whole road", r.whole());
        std::printf("  animals retained %d of %d, markers retained %d of %d\n", r.retained, ng,
                    r.kept_markers, g.data.n_markers);
        std::fflush(stdout);
    }
    return r;
}

// read_genotypes alone on the text file, best of `repeats`, in seconds; z := the digest of Z.
double text_read_seconds(int repeats, bool verbose, uint64_t& z) {
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        genotype_files files = road_setup(false, verbose);
        genomic_module_state& g = genomic();
        int32_t markers = 0;
        best = std::min(best, timed(verbose, [&] {
                            read_genotypes(files.snp_unit, markers, files.column, files.width,
                                           files.formats, g);
                        }));
        z = digest(g.data.z_by_animal.data(), g.data.z_by_animal.size());
        reset_genomic_state();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t n = 5000, m = 50000;
    int threads = omp_get_max_threads();
    std::string dir = "gmatrix_bench";
    bool with_plink2 = true, verbose = false, reuse = false, check_threads = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--full") {
            n = 10000;
        } else if (arg == "--n" && a + 1 < argc) {
            n = std::atoi(argv[++a]);
        } else if (arg == "--m" && a + 1 < argc) {
            m = std::atoi(argv[++a]);
        } else if (arg == "--threads" && a + 1 < argc) {
            threads = std::atoi(argv[++a]);
        } else if (arg == "--dir" && a + 1 < argc) {
            dir = argv[++a];
        } else if (arg == "--no-plink2") {
            with_plink2 = false;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--reuse") {
            reuse = true;
        } else if (arg == "--check-threads") {
            check_threads = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (n < 2 || m < 2 || threads < 1) {
        std::fprintf(stderr, "need at least 2 animals, 2 markers and 1 thread\n");
        return 2;
    }
    omp_set_num_threads(threads);
    std::filesystem::create_directories(dir);
    dir = std::filesystem::absolute(dir).string();
    std::printf("G from gene-dropped genotypes: %d animals x %d markers, %d threads\n", n, m,
                threads);
    std::printf("load average at start: %s\n", load_average().c_str());

    // Population (half as many again as genotyped, the youngest genotyped) and its gene drop.
    if (!(reuse && std::filesystem::exists(dir + "/genotypes.snp") &&
          std::filesystem::exists(dir + "/genotypes.bed"))) {
        const double t0 = omp_get_wtime();
        popgen::population_params pp;
        pp.animals = n + n / 2;
        const popgen::population pop = popgen::generate(pp);
        popgen::write_population(pop, dir, 10);
        popgen::gene_drop_params gp;
        gp.markers = m;
        const popgen::gene_drop_result gd =
            popgen::drop_genes(pop, gp, popgen::youngest_animals(pop, n));
        popgen::write_gene_drop(gd, dir);
        std::printf("files (pedigree of %zu, genotypes.snp, .snp_XrefID, .bed) in %.1f s: %s\n",
                    pop.animals.size(), omp_get_wtime() - t0, dir.c_str());
        std::printf("peak memory after the gene drop: %.2f GiB\n", peak_gib());
    } else {
        std::printf("files of an earlier run: %s\n", dir.c_str());
    }
    std::filesystem::current_path(dir);  // the road writes its files in the working folder
    const double text_mb = static_cast<double>(std::filesystem::file_size("genotypes.snp")) / 1.0e6;

    // The text file read alone (page cache warm after the first read), at 1 and T threads.
    uint64_t z1 = 0, zt = 0;
    omp_set_num_threads(1);
    const double read1 = text_read_seconds(3, verbose, z1);
    omp_set_num_threads(threads);
    const double readt = text_read_seconds(3, verbose, zt);
    std::printf("reading the text genotypes (%.1f MB, layout check included), best of 3:\n",
                text_mb);
    std::printf("  %-20s %9.3f s %8.1f MB/s\n", "1 thread", read1, text_mb / read1);
    std::printf("  %-20s %9.3f s %8.1f MB/s\n", (std::to_string(threads) + " threads").c_str(),
                readt, text_mb / readt);
    std::printf("  Z the same bits at 1 and %d threads: %s\n", threads, z1 == zt ? "yes" : "NO");

    std::printf("steps of the road from the text file:\n");
    std::vector<double> G;
    const road_result text = run_road(false, verbose, G, true);
    const uint64_t g_text = text.g_bits;
    const int32_t ng = genomic().data.n_genotyped;
    const int32_t nm = genomic().data.n_markers;
    const double* z = genomic().data.z_by_animal.data();

    // The same Z through raw DGEMM (all of G) and DSYRK (one triangle).
    const blas_int bn = to_blas_int(ng, "n"), bm = to_blas_int(nm, "m");
    const double one = 1.0, zero = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
    const double t_gemm = timed(false, [&] {
        dgemm_("N", "T", &bn, &bn, &bm, &one, z, &bn, z, &bn, &zero, G.data(), &bn, 1, 1);
    });
    std::fill(G.begin(), G.end(), 0.0);
    const double t_syrk =
        timed(false, [&] { dsyrk_("L", "N", &bn, &bm, &one, z, &bn, &zero, G.data(), &bn, 1, 1); });
    const double useful = static_cast<double>(ng) * ng * nm;
    std::printf("rates (useful flops n^2 m per second), %d threads:\n", threads);
    std::printf("  %-30s %9.3f s %8.1f GFLOP/s  %5.2f x DSYRK's time\n", "G's product (MMP)",
                text.product, useful / text.product * 1e-9, text.product / t_syrk);
    std::printf("  %-30s %9.3f s %8.1f GFLOP/s  %5.2f x DSYRK's time\n", "raw DGEMM", t_gemm,
                useful / t_gemm * 1e-9, t_gemm / t_syrk);
    std::printf("  %-30s %9.3f s %8.1f GFLOP/s\n", "raw DSYRK", t_syrk, useful / t_syrk * 1e-9);
    std::printf("load average after G: %s\n", load_average().c_str());

    std::printf("steps of the road from the .bed:\n");
    const road_result bed = run_road(true, verbose, G, true);
    std::printf("  G the same bits from the text file and the .bed: %s\n",
                bed.g_bits == g_text ? "yes" : "NO");
    if (check_threads) {
        omp_set_num_threads(1);
        std::printf("the road from the text file again at 1 thread:\n");
        const road_result one_thread = run_road(false, verbose, G, true);
        omp_set_num_threads(threads);
        std::printf("  Z and G the same bits at 1 and %d threads: %s\n", threads,
                    one_thread.z_read == text.z_read && one_thread.g_bits == g_text ? "yes" : "NO");
    }
    reset_genomic_state();
    G = std::vector<double>();
    std::printf("peak memory of the process: %.2f GiB\n", peak_gib());
    std::fflush(stdout);

    // plink2's GRM of the same genotypes (the .bed), all threads, its BLAS at one thread.
    if (with_plink2) {
        if (std::system("command -v plink2 >/dev/null 2>&1") != 0) {
            std::printf("plink2: not installed, not run\n");
        } else {
            const std::string cmd =
                "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 plink2 --bfile genotypes --cow "
                "--make-grm-bin "
                "--memory 4000 "
                "--threads " +
                std::to_string(threads) + " --out plink2_grm >plink2_grm.stdout 2>&1";
            const double t0 = omp_get_wtime();
            const int rc = std::system(cmd.c_str());
            const double t = omp_get_wtime() - t0;
            std::printf("plink2 --make-grm-bin, %d threads: %.3f s%s\n", threads, t,
                        rc == 0 ? "" : "  FAILED, see plink2_grm.log");
            std::printf("  whole road / plink2: text %.2f, .bed %.2f (target 1.2)\n",
                        text.whole() / t, bed.whole() / t);
            std::printf("  G's product / plink2: %.2f\n", text.product / t);
        }
    }
    std::printf("load average at end: %s\n", load_average().c_str());
    return 0;
}
