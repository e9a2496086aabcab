// The genomic set-up's entry with its rerun on the clean files, the driver's frame (timer, thread
// count, heading, phase order) and its last phase (final Z, releases, closing banner).
#include "genomic/setup/setup_driver.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/timed_call.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/setup/genomic_version.h"
#include "genomic/relationships/m_matrix.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "genomic/setup/memory_report.h"
#include "genomic/state/setup_memory.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "genomic/setup/setup_a22i_components.h"
#include "genomic/setup/setup_apy_phases.h"

namespace quarnel {

namespace {

// The thread count a default parallel region had when the driver started.
int32_t entry_threads = 0;
// Written only by set_setup_phase_observer, so an observer stays registered through a rerun and
// hears the phases of both passes.
setup_phase_observer phase_observer = nullptr;

// The numbers go into fixed fields (5, 2 and 3 characters) so that the right border of the box
// stays in line; a changed text needs its padding changed by as much.
void print_heading(int32_t e, int32_t threads) {
    const std::string rule = " *--------------------------------------------------------------*";
    const std::string blank = " *                                                              *";
    console_line("");
    console_line(rule);
    console_line(" *                 Genomic Library: Dist Version " +
                 fit(genomic_module_version, 5) + "          *");
    console_line(blank);
    console_line(" *             Optimized OpenMP Version - " + fmt_I(threads, 2) +
                 " threads            *");
    console_line(blank);
    console_line(" *  Modified relationship matrix (H) created for effect: " + fmt_I(e, 3) +
                 "    *");
    console_line(rule);
    console_line("");
}

// The thread count of the set-up goes back to the one it started with.
void restore_threads() {
    // The condition is the one under which SETUP_GENOMIC_MAIN sets the count, so a run without the
    // option leaves OpenMP alone. Starting from 16 threads with num_threads 4, the phases run on 4
    // and this call goes back to 16.
    if (genomic().opt.num_threads >= 1) omp_set_threads(entry_threads);
}

// Metafounders need the records of effect e; frequencies of 0.5 and no tuning suit them, and
// other settings are only warned about.
void check_metafounder_mode(int32_t e, const genomic_options& o) {
    // Comes before any phase because setup_a22 later picks the metafounder records by position e -
    // 1.
    require_metafounder_records(e);
    const auto warn = [](const char* first, const char* second) {
        console_line("");
        console_line(first);
        console_line(second);
        console_line("         to change the behavior.");
        console_line("");
    };
    // The options are read through a const reference: the warnings change nothing and the run goes
    // on with the user's values.
    if (o.whichfreq != 1) {
        warn("WARNING: Allele frequencies should be 0.5 with metafounders, but",
             "         this is not the current option. Use \"OPTION whichfreq 1\"");
    }
    if (o.tunedG != 0) {
        warn("WARNING: Tuning should be off with metafounders, but this is not",
             "         the current option. Use \"OPTION tunedG 0\"");
    }
}

// One row of Z per line, every marker in F6.2.
void write_final_z(const Mat<double>& Z) {
    open_unit(matrix_file_unit, "finalZ.txt", result_file_options());
    std::string line;
    for (int64_t i = 1; i <= Z.rows(); ++i) {
        // One string serves all the rows; without the clear each line would also repeat the rows
        // before it.
        line.clear();
        // The fields follow each other without a separator, six characters a marker: 1.25 becomes
        // "  1.25", and 10 markers give a line of 60 characters. A reader has to split by column.
        for (int64_t j = 1; j <= Z.cols(); ++j) line += fmt_F(Z(i, j), 6, 2);
        write_line(matrix_file_unit, line);
    }
    close_unit(matrix_file_unit);
}

}  // namespace

void set_setup_phase_observer(setup_phase_observer f) { phase_observer = f; }

void setup_phase_done(std::string_view name) {
    if (phase_observer) phase_observer(name);
}

void setup_genomic(int32_t e, int32_t unit) {
    auto& g = genomic();
    if (metafounder_module().metafounders_in_use) check_metafounder_mode(e, g.opt);
    bool restart = false;
    SETUP_GENOMIC_MAIN(e, unit, restart);
    // The loop ends because restart_after_quality_control, the option that makes setup_genotypes
    // ask for a rerun, is cleared below before the driver runs again.
    while (restart) {
        genomic_options& o = g.opt;
        // Everything but the options (and the pedigree-order switch) is built again; the
        // genotypes of the first run go before the clean files are read.
        reset_genomic_setup_data();
        // The name is trimmed before the suffix is added, since the option holds it at a fixed
        // width of 100 and the suffix would otherwise land behind the padding. "geno.txt" becomes
        // "geno.txt_clean".
        o.snp_file = fit(std::string(trim(o.snp_file)) + "_clean", 100);
        // Built from the genotype name just changed, so the order of these two lines matters:
        // "geno.txt" leads to "geno.txt_clean_XrefID", whatever name the cross-reference file had
        // in the first pass.
        o.xref_file = fit(std::string(trim(o.snp_file)) + "_XrefID", 100);
        console_line("");
        console_line(" **************************************************************************");
        console_line(" RESTART!");
        console_line(" The program perfroms the genomic computations again using the clean files.");
        console_line("    New SNP file:    " + std::string(trim(o.snp_file)));
        console_line("    New XrefID file: " + std::string(trim(o.xref_file)));
        if (o.map_given) {
            o.map_file = fit(std::string(trim(o.map_file)) + "_clean", 100);
            console_line("    New map file:    " + std::string(trim(o.map_file)));
        }
        console_line(" In the next round, the quality control is not applied.");
        console_line(" All the resulting files will be from the clean files.");
        console_line(" **************************************************************************");
        console_line("");
        // The clean files have already been through quality control. These switches keep the
        // second pass from filtering them again or writing a further set of clean files.
        o.saveCleanSNPs = false;
        o.no_quality_control = true;
        o.monomorphic = false;
        o.callrate = false;
        o.callrateAnim = false;
        o.verify_parentage = 0;
        o.minfreq = 0.0;
        o.excludeSample = false;
        // Without this reset setup_genotypes would return true again and the loop would add
        // another "_clean" to the names.
        o.restart_after_quality_control = false;
        // The count of the first pass must not carry over, as the clean cross-reference file can
        // list fewer animals.
        g.data.n_genotyped = 0;
        SETUP_GENOMIC_MAIN(e, unit, restart);
    }
}

void SETUP_GENOMIC_MAIN(int32_t e, int32_t unit, bool& restart) {
    auto& g = genomic();
    setup_wall_timer_start("start");
    restart = false;
    // Has to be read before omp_set_threads below; afterwards it would give the option's count and
    // restore_threads would have nothing to go back to.
    entry_threads = region_thread_count();
    if (g.opt.num_threads >= 1) omp_set_threads(g.opt.num_threads);
    print_heading(e, g.opt.num_threads >= 1 ? g.opt.num_threads : entry_threads);

    setup_genotyped_animals(unit);
    check_setup_memory();
    setup_phase_done("pedigree and genotyped animals");
    // Needs the cross-reference file that setup_genotyped_animals opened, and must precede the
    // genotypes, whose packed road uses the core count and the blocks set up here.
    if (g.opt.apy_requested) setup_apy_core();
    // A22 comes before G because the diagnostics, regression, tuning and blend of G all compare or
    // combine it with A22.
    setup_a22(e, unit);
    setup_phase_done("A22");
    const bool again = setup_genotypes();
    setup_phase_done("genotype preparation and quality control");
    // This return skips setup_completion, which otherwise restores the threads, so it is done
    // here. The matrices built so far are left to the reset in setup_genomic.
    if (again) {
        restart = true;
        restore_threads();
        return;
    }
    densem G;
    const bool g_made = setup_g_matrix(G);
    setup_phase_done("G");
    // A G that was read from a file is used as it stands: it gives g_made false and passes by the
    // regression, tuning and blend.
    if (g_made) {
        setup_regress_and_tune(G);
        setup_blend(G);
    }
    setup_final_outputs(G, g_made);
    if (!g_made && g.opt.ApyGi.make) setup_apy_g_blocks(e);
    setup_gma22(G, g_made);
    setup_phase_done("tuning, blending and reports of G");
    setup_a22_inverse();
    setup_phase_done("A22-inverse");
    // Only the augmented forms (H_method 4 to 6) read A22 and G after their inverses exist.
    const int32_t h = g.opt.H_method;
    const bool keep_g = h >= 4 && h <= 6;
    // Released once the A22-inverse exists and before G is inverted, so that the two n by n
    // matrices need not be held through the inversion.
    if (!keep_g) DESTROY_DENSEM(g.data.A22);
    setup_g_inverse(G);
    // The block inverse is the road taken when no dense Gi is either made or read.
    if (!g.opt.Gi.make && !g.opt.Gi.read) setup_apy_block_ginverse();
    setup_phase_done("G-inverse");
    // Must run while the working G still exists; the next line may release it.
    keep_diag_g_for_h(G);
    if (!keep_g) DESTROY_DENSEM(G);
    setup_gima22i();
    if (h == 7) setup_a22i_components(e);
    setup_diagonal_files();
    // With one weight for the whole block the rounds add GimA22i alone (M still needs A22i).
    if (g.opt.sameWeights && g.data.GimA22i.n > 0 && g.opt.methodDiagH != 2) {
        DESTROY_DENSEM(g.data.Gi);
        DESTROY_DENSEM(g.data.A22i);
    }
    setup_phase_done("GimA22i");
    setup_completion(G);
    setup_phase_done("completion");
}

void setup_completion(densem& G) {
    auto& g = genomic();
    auto& d = g.data;
    if (g.opt.SaveFinalZ) {
        const Mat<double>& Z = d.z_by_animal;
        console_line("");
        console_line(" ----------------");
        console_line("  Final Z Matrix ");
        console_line(" ----------------");
        console_line("");
        // The two start at opposite ends of the range so that the first element replaces both. The
        // lower end is -DBL_MAX because DBL_MIN is the smallest positive normal number.
        double hi = -DBL_MAX, lo = DBL_MAX;
        for (int64_t j = 1; j <= Z.cols(); ++j) {
            for (int64_t i = 1; i <= Z.rows(); ++i) {
                hi = std::max(hi, Z(i, j));
                lo = std::min(lo, Z(i, j));
            }
        }
        console_line(" maximum value: " + fmt_F(hi, 8, 4));
        console_line(" minimum value: " + fmt_F(lo, 8, 4));
        console_line("");
        console_line(" The final Z-matrix printed in file \"finalZ.txt\"");
        if (Z.size() > 0) {
            write_final_z(Z);
        } else {
            console_line(" ... but Z-matrix is not allocated - skip.");
        }
    }
    setup_m_and_t();
    // The counterpart of the release in SETUP_GENOMIC_MAIN, which leaves out methodDiagH 2: here
    // setup_m_and_t has run and A22i is no longer needed for M.
    if (g.opt.methodDiagH == 2 && g.opt.sameWeights && d.GimA22i.n > 0) {
        DESTROY_DENSEM(d.Gi);
        DESTROY_DENSEM(d.A22i);
    }
    // Assigning empty matrices gives up the genotype storage ahead of the memory report. It has to
    // follow the writing of the final Z above.
    d.z_by_animal = Mat<double>();
    d.z_by_marker = Mat<double>();
    const int32_t h = g.opt.H_method;
    // The working G is a local of the driver and ends with it, so the methods that need G later
    // get a copy in the module state. The copy must precede the release on the next line.
    if (h >= 4 && h <= 6 && G.n > 0) COPY_DENSEM(d.Gpcg, G);
    DESTROY_DENSEM(G);
    if (g.opt.msg >= 1) {
        console_line("");
        console_line(" ------------------------------");
        console_line("  Current Memory Usage ");
        console_line(" ------------------------------");
        print_memory_usage();
    }
    double seconds = 0.0;
    setup_wall_timer("stop", &seconds);
    console_line("");
    console_line("*--------------------------------------------------*");
    console_line("* Setup Genomic Done !!!, elapsed time: " + fmt_F(seconds, 10, 3) + " *");
    console_line("*--------------------------------------------------*");
    console_line("");
    // Comes last so that the whole final phase still runs with the option's thread count.
    restore_threads();
}

}  // namespace quarnel
