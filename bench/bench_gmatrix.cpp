// The road from a gene-dropped text genotype file to G with the default options, step by step
// (layout check, read, frequencies, quality control, centring, product, scaling), G's product
// beside raw DGEMM and DSYRK on the same Z, peak memory, and plink2's GRM of the same genotypes.
// Usage: bench_gmatrix [--n N] [--m M] [--full] [--threads T] [--dir DIR] [--no-plink2]
//   default 5000 animals x 50000 markers; --full is 10000 x 50000; DIR default gmatrix_bench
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
#include "genomic/setup/genomic_state.h"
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

}  // namespace

int main(int argc, char** argv) {
    int32_t n = 5000, m = 50000;
    int threads = omp_get_max_threads();
    std::string dir = "gmatrix_bench";
    bool with_plink2 = true, verbose = false;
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
    std::printf("G from gene-dropped text genotypes: %d animals x %d markers, %d threads\n", n, m,
                threads);
    std::printf("load average at start: %s\n", load_average().c_str());

    // Population (half as many again as genotyped, the youngest genotyped) and its gene drop.
    {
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
    }
    std::filesystem::current_path(dir);  // the road writes its files in the working folder

    // The set-up of the road: default options, pedigree and genId from the generated files.
    reset_genomic_state();
    genomic_module_state& g = genomic();
    g.opt.snp_file = fit("genotypes.snp", 100);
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
    open_unit(files.snp_unit, "genotypes.snp", read);
    open_unit(files.xref_unit, "genotypes.snp_XrefID", read);

    std::printf("steps of the road:\n");
    const double t_layout = timed(verbose, [&] {
        int32_t found = 0;
        check_snp_file_format(files.snp_unit, found, &files.column, &files.width, std::nullopt,
                              false, g);
    });
    step("layout check", t_layout);
    int32_t markers = 0;
    const double t_read_all = timed(verbose, [&] {
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, g);
    });
    step("read (after its own layout check)", t_read_all - t_layout);

    // The preparation in the order of PRECREATEG, one step at a time.
    int32_t whichG = g.opt.G.which, whichfreq = g.opt.whichfreq;
    precreateg_work w;
    const double t_freq = timed(verbose, [&] {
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
    step("frequencies", t_freq);
    const double t_qc = timed(verbose, [&] {
        run_quality_control(w, g);
        write_clean_files_and_exports(w, files, g);
    });
    step("quality control (and its files)", t_qc);
    const double t_centre = timed(verbose, [&] { center_genotypes(whichG, w, g); });
    step("centring", t_centre);
    close_unit(files.snp_unit);
    close_unit(files.xref_unit);

    const int32_t ng = g.data.n_genotyped;
    int32_t retained = 0;
    for (int32_t i = 1; i <= ng; ++i) retained += g.data.animal_status(i) == 0;
    int32_t kept_markers = 0;
    for (int32_t j = 1; j <= g.data.n_markers; ++j) kept_markers += w.marker_status(j) == 0;
    std::vector<double> G(static_cast<size_t>(ng) * ng, 0.0);
    const double* z = g.data.z_by_animal.data();
    const double t_product = timed(verbose, [&] { MMP(G.data(), z, ng, g.data.n_markers); });
    step("product (symmetric tiles, MMP)", t_product);
    const double t_scale = timed(verbose, [&] {
        // The default scaling: every element over the square roots of the two animals' sums
        // of 2pq.
        scale_by_sqrt_diagonal(G.data(), ng, g.data.animal_scale.data());
    });
    step("scaling (default: by sum 2pq)", t_scale);
    const double before = t_read_all + t_freq + t_qc + t_centre;
    std::printf("  %-44s %9.3f s  = %.3f of the product (target 0.25 at 10,000)\n",
                "steps before the product", before, before / t_product);
    std::printf("  animals retained %d of %d, markers retained %d of %d\n", retained, ng,
                kept_markers, g.data.n_markers);

    // The same Z through raw DGEMM (all of G) and DSYRK (one triangle).
    const blas_int bn = to_blas_int(ng, "n"), bm = to_blas_int(g.data.n_markers, "m");
    const double one = 1.0, zero = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
    const double t_gemm = timed(false, [&] {
        dgemm_("N", "T", &bn, &bn, &bm, &one, z, &bn, z, &bn, &zero, G.data(), &bn, 1, 1);
    });
    std::fill(G.begin(), G.end(), 0.0);
    const double t_syrk =
        timed(false, [&] { dsyrk_("L", "N", &bn, &bm, &one, z, &bn, &zero, G.data(), &bn, 1, 1); });
    const double useful = static_cast<double>(ng) * ng * g.data.n_markers;
    std::printf("rates (useful flops n^2 m per second), %d threads:\n", threads);
    std::printf("  %-30s %9.3f s %8.1f GFLOP/s  %5.2f x DSYRK's time\n", "G's product (MMP)",
                t_product, useful / t_product * 1e-9, t_product / t_syrk);
    std::printf("  %-30s %9.3f s %8.1f GFLOP/s  %5.2f x DSYRK's time\n", "raw DGEMM", t_gemm,
                useful / t_gemm * 1e-9, t_gemm / t_syrk);
    std::printf("  %-30s %9.3f s %8.1f GFLOP/s\n", "raw DSYRK", t_syrk, useful / t_syrk * 1e-9);
    std::printf("peak memory of the process: %.2f GiB\n", peak_gib());
    std::printf("load average after G: %s\n", load_average().c_str());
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
            std::printf("plink2 --make-grm-bin, %d threads: %.3f s (%.2f x G's product)%s\n",
                        threads, t, t / t_product, rc == 0 ? "" : "  FAILED, see plink2_grm.log");
        }
    }
    std::printf("load average at end: %s\n", load_average().c_str());
    return 0;
}
