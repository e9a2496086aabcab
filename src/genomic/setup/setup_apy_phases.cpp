// The set-up's APY phases: core selection, the full APY G-inverse from the dense G, the block
// APY G (tuning, blend, gamma, delta, files) and the block APY G-inverse (create or read, tau).
#include "genomic/setup/setup_apy_phases.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "genomic/apy/apy_a22_blocks.h"
#include "genomic/apy/apy_core.h"
#include "genomic/apy/apy_files.h"
#include "genomic/apy/apy_ginverse_drivers.h"
#include "genomic/apy/apy_report.h"
#include "genomic/gmatrix/g_tuning_apy.h"
#include "genomic/relationships/reduced_pedigree.h"
#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/setup/setup_saves.h"

namespace quarnel {

namespace {

// The verbosity of the APY kernels: one level for every 101 of msg.
int32_t kernel_level() { return genomic().opt.msg / 101; }

// The size of Gpp tells whether the G blocks exist, and the phases below rely on it:
// setup_apy_g_blocks returns quietly without blocks, while making the block inverse stops the run.
// The blocks are Gpp (core by core), Gpy (core by non-core) and gyy (the non-core diagonal alone),
// all held in the shared APY record. They first hold G and later its inverse, so the phases must
// run in order.
bool has_blocks(const apy_record& apy) { return apy.Gpp.size() > 0; }

// The block matrix's diagonal value of the animal at file position i.
double block_diagonal(const apy_record& apy, int32_t i) {
    // perm turns a file position into a position with the core animals first. With nCore = 3,
    // position 5 is the second non-core animal and reads gyy(2).
    const int32_t k = apy.perm(i);
    return k <= apy.nCore ? apy.Gpp(k, k) : apy.gyy(k - apy.nCore);
}

// Mean diagonal and mean off-diagonal of the whole G from the blocks and the sum of all of G.
void recompute_g_averages(apy_record& apy) {
    // The off-diagonals between non-core animals are not stored, so their share can come only from
    // sumG_all, which must be current. For n = 3 with a diagonal sum of 3.0 and a total of 4.2,
    // the means are 1.0 and 1.2 / 6 = 0.2. n must be at least 2, which the core check in
    // setup_apy_core ensures.
    double diag = 0.0;
    for (int32_t i = 1; i <= apy.nCore; ++i) diag += apy.Gpp(i, i);
    for (int32_t j = 1; j <= apy.nNoncore; ++j) diag += apy.gyy(j);
    const double n = apy.nGen;
    apy.avg_diag_G = diag / n;
    apy.avg_offd_G = (apy.sumG_all - diag) / (n * n - n);
}

// Leaves sumG_all and the averages alone; a caller that needs them later must bring them up to
// date itself.
void scale_blocks(apy_record& apy, double s) {
    for (double *p = apy.Gpy.data(), *e = p + apy.Gpy.size(); p != e; ++p) *p *= s;
    for (double *p = apy.Gpp.data(), *e = p + apy.Gpp.size(); p != e; ++p) *p *= s;
    for (double *p = apy.gyy.data(), *e = p + apy.gyy.size(); p != e; ++p) *p *= s;
}

// Works on the same three blocks that held G, so it must run after they have been replaced by the
// inverse. It multiplies in place, so one call per inverse is the rule.
void tau_scaling(apy_record& apy) {
    const double tau = genomic().opt.tau;
    if (tau == 1.0) return;
    print_adjust_line(" Adjusting APY G-inverse : Tau * G-inverse ", tau);
    scale_blocks(apy, tau);
}

void structure_if_verbose(const apy_record& apy, std::string_view label) {
    if (genomic().opt.msg >= 101) print_apy_structure(apy, label);
}

// "DiagApyG" (records of position and value) and "DiagApyGRen.txt" (genId and value).
void write_apy_g_diagonals(const apy_record& apy) {
    const auto& g = genomic();
    // Both files go through the same unit, so the first is closed before the second is opened.
    if (g.opt.saveDiagApyG) {
        open_unit(matrix_file_unit, "DiagApyG", result_file_options(file_form::unformatted));
        for (int32_t i = 1; i <= apy.nGen; ++i)
            write_record(matrix_file_unit, {i, block_diagonal(apy, i)});
        close_unit(matrix_file_unit);
        console_line("Diagonals of ApyG printed in (binary) file \"DiagApyG\"");
    }
    if (g.opt.saveDiagApyGRen) {
        open_unit(matrix_file_unit, "DiagApyGRen.txt", result_file_options());
        for (int32_t i = 1; i <= apy.nGen; ++i) {
            write_line(matrix_file_unit,
                       fmt_I(g.data.genId(i), 0) + " " + fmt_F(block_diagonal(apy, i), 0, 12));
        }
        close_unit(matrix_file_unit);
        console_line("Diagonals of ApyG printed in file \"DiagApyGRen.txt\"");
    }
}

// The dense core block and its inverse that SNP effects from APY read back ("Gpp", "Gppi").
void save_core_copies() {
    const auto& g = genomic();
    const genomic_options& o = g.opt;
    // The configured storage mode counts only with the new format; otherwise the copies are
    // written as "internal".
    const std::string mode = o.lnewfmt ? std::string(trim(o.matrix_storage)) : "internal";
    matrix_write_options w = write_options(mode, o.lbin);
    printGmA22_densem(g.data.Gpp, "Gpp", w);
    // Set after "Gpp" is written, so the tuning mean and scale go only into "Gppi".
    w.extra_r = {o.tunedG_mean, o.tunedG_scale};
    printGmA22_densem(g.data.Gppi, "Gppi", w);
}

}  // namespace

// Splits the genotyped animals into core and non-core and fixes the ordering that the later APY
// phases index by. The cross-reference unit must be open, because the core is chosen from it. The
// counts are checked before the permutation is built, so both groups hold at least one animal from
// there on.
void setup_apy_core() {
    auto& g = genomic();
    apy_record& apy = g.data.apy;
    const int32_t n = g.data.n_genotyped;
    apy.nGen = n;
    apy.is_proven.assign(n, 1);
    apy.perm.assign(n, 0);
    apy.iperm.assign(n, 0);
    set_apy_core_from_xrefid(xref_unit, apy, kernel_level());
    if (apy.subject[0] == 'y' || apy.subject[0] == 'p') {
        console_line(" Algorithm P&Y (APY) condition = " +
                     std::string(apy.subject[0] == 'y' ? "non-core." : "core.") + apy.op + "." +
                     fmt_I(apy.number, 0) + "; position=" + fmt_I(apy.position, 0));
    }
    console_line("   core/proven animals    =" + fmt_I(apy.nCore, 10));
    console_line("   non-core/young animals =" + fmt_I(apy.nNoncore, 10));
    if (apy.nCore < 1 || apy.nNoncore < 1) {
        list_write("ERROR: No core (or noncore) animals found.");
        stop(1);
    }
    set_apy_perm(apy, kernel_level());
    // Cleared first so that the resize fills the blocks with zeros and no value of an earlier run
    // survives. With 3000 core and 7000 non-core animals they take about 30 million values,
    // against 100 million for the full G.
    if (g.opt.apy_block) {
        apy.Gpy.clear();
        apy.Gpp.clear();
        apy.gyy.clear();
        apy.Gpy.resize(apy.nCore, apy.nNoncore, 0.0);
        apy.Gpp.resize(apy.nCore, apy.nCore, 0.0);
        apy.gyy.assign(apy.nNoncore, 0.0);
    }
}

// Needs the permutation from setup_apy_core and writes the result to Gi, leaving G unchanged. The
// printing at message level 101 and above builds a second n by n matrix, which matters for large
// n.
void setup_apy_full_ginverse(const densem& G) {
    auto& g = genomic();
    apy_record& apy = g.data.apy;
    console_line(" Creating APY G-inverse ");
    console_line(" The G-inverse will be completely replaced with an \"APY\" G-inverse.");
    if (g.opt.msg >= 101) {
        write_matrix_r8(G.x, "ORIGINAL G", "(100F10.5)");
        Mat<double> reordered(G.n, G.n);
        // iperm goes the other way from perm, from core-first position to file position, so row r
        // of the copy is the r-th animal in core-first order.
        for (int32_t s = 1; s <= G.n; ++s)
            for (int32_t r = 1; r <= G.n; ++r) reordered(r, s) = G.x(apy.iperm(r), apy.iperm(s));
        write_matrix_r8(reordered, "ORIGINAL G (reordered)", "(100F10.5)");
    }
    create_apy_ginverse_densem(g.data.Gi, G, apy, g.opt.Gi.which, kernel_level());
    if (g.opt.msg >= 101) write_matrix_r8(g.data.Gi.x, "APY G-INVERSE", "(100F10.5)");
}

void save_apy_full_ginverse(const densem& Gi, std::string_view fname) {
    const genomic_options& o = genomic().opt;
    if (trim(o.matrix_storage) == "internal") {
        matrix_write_options w = write_options("internal", o.lbin);
        // An APY inverse has zeros between different non-core animals, so skipping them makes the
        // file much smaller. The other branch writes the zeros too.
        w.skip_zeros = true;
        printGmA22_densem(Gi, fname, w);
    } else {
        console_line(" All elements including zero for APY-G-inverse ");
        printGmA22_densem(Gi, fname, write_options(o.matrix_storage, o.lbin, "GINVERSE  "));
    }
}

// Changes the G blocks in place in a fixed order: early tuning if asked, blend with A22, gamma on
// the diagonal, delta on all elements, then the usual tuning and the files. Without early tuning,
// sumG_all is carried along at each step, because the full G cannot be summed again from the
// blocks. With early tuning the averages are needed only at the start, and the later steps leave
// the sum alone.
void setup_apy_g_blocks(int32_t e) {
    auto& g = genomic();
    genomic_options& o = g.opt;
    apy_record& apy = g.data.apy;
    // APY from a dense G whose G was read or not made: there are no blocks to work on, and the
    // G-inverse (if any) comes from the dense G.
    if (!has_blocks(apy)) return;
    // Declared outside the branches because the object given to OBTAINVALUES_APY in the early
    // tuning is passed on to the A22 builder of the blend.
    redped rp;
    if (o.tunedG_first) {
        console_line("");
        console_line(" Tuning first for APY");
        recompute_g_averages(apy);
        OBTAINVALUES_APY(apy, rp);
        tune_g_apy(apy, o.tunedG);
    }
    if (o.alpha != 1.0 || o.beta != 0.0 || o.blending) {
        console_line("");
        console_line(" Blend G as alpha*G + beta*A22: (alpha,beta)" + fmt_F(o.alpha, 10, 3) +
                     fmt_F(o.beta, 10, 3));
        // Alpha is applied before the A22 part comes in, so it weights G alone; the builders
        // receive beta for their own share.
        scale_blocks(apy, o.alpha);
        const metafounder_module_state& mf = metafounder_module();
        if (mf.metafounders_in_use) {
            console_line("");
            console_line(" Creating partial A22 for APY with metafounders");
            require_metafounder_records(e);
            CREATEA22COLLEAU2_BLOCK_APYMF(mf.setup.at(e - 1), mf.subp.at(e - 1), apy, o.beta);
        } else {
            console_line("");
            console_line(" Creating partial A22 for APY");
            if (o.tunedG_first) {
                CREATEA22COLLEAU2_BLOCK_APY2(apy, o.beta, rp);
            } else {
                CREATEA22COLLEAU2_BLOCK_APY(apy, o.beta);
            }
        }
        // Must follow the A22 builder, since sumA22_all is used here. With alpha 0.95, beta 0.05
        // and sums of 10 and 20, the new total is 9.5 + 1.0 = 10.5.
        if (!o.tunedG_first) apy.sumG_all = o.alpha * apy.sumG_all + o.beta * apy.sumA22_all;
    } else if (o.tunedG_on && !o.tunedG_first) {
        // No A22 is built when there is no blend, so the A22 statistics that tuning needs are
        // obtained on their own.
        console_line("");
        console_line(" Calculating stats(A22) for tuned G without blending with A22");
        OBTAINVALUES_APY(apy, rp);
    }
    const double n = apy.nGen;
    if (o.gamma != 0.0) {
        console_line("");
        console_line("Adjust G as G + I gamma " + fmt_F(o.gamma, 10, 3));
        for (int32_t i = 1; i <= apy.nCore; ++i) apy.Gpp(i, i) += o.gamma;
        for (int32_t i = 1; i <= apy.nNoncore; ++i) apy.gyy(i) += o.gamma;
        // Gamma touches n diagonal elements, so the total grows by gamma * n: 0.05 with 4 animals
        // adds 0.2.
        if (!o.tunedG_first) apy.sumG_all += o.gamma * n;
    }
    if (o.delta != 0.0) {
        console_line("");
        console_line("Adjust G as G + delta " + fmt_F(o.delta, 10, 3));
        for (double *p = apy.Gpy.data(), *e = p + apy.Gpy.size(); p != e; ++p) *p += o.delta;
        for (double *p = apy.Gpp.data(), *e = p + apy.Gpp.size(); p != e; ++p) *p += o.delta;
        for (double *p = apy.gyy.data(), *e = p + apy.gyy.size(); p != e; ++p) *p += o.delta;
        // Delta touches all n * n elements, including the non-core pairs that are not stored: 0.01
        // with 4 animals adds 0.16.
        if (!o.tunedG_first) apy.sumG_all += o.delta * n * n;
    }
    // The averages must reflect the blend, gamma and delta, because the tuning just below works
    // from this record.
    if (!o.tunedG_first) recompute_g_averages(apy);
    structure_if_verbose(apy, "before tuning");
    if (o.tunedG_on && !o.tunedG_first) tune_g_apy(apy, o.tunedG);
    structure_if_verbose(apy, "after tuning");
    if (o.G.save) {
        console_line(" Saving dense APY-G (sorted) in file: " + quoted(o.G.fname));
        saveApyGsorted(apy, trim(o.G.fname), o.lbin, "(2(i0,x),f0.12)");
    }
    if (o.save_apyg_blocks) {
        console_line(" Saving block APY G in file: \"ApyG\"");
        saveApyGBlocks(apy, "ApyG", o.lbin, "(*(X,f0.12))", 1.0, 1);
    }
    write_apy_g_diagonals(apy);
    // Placed after the saves, so a requested stop still leaves the files of G behind.
    if (o.stop_after_apyg) {
        console_line(" This program stops by request.");
        stop_normal();
    }
}

// Makes the inverse from the G blocks or reads it from a file, then applies tau, the unpermuted
// diagonal and the special scaling in that order. When both switches are off, nothing happens.
// Only the make path writes files.
void setup_apy_block_ginverse() {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    apy_record& apy = g.data.apy;
    const matrix_descriptor& D = o.ApyGi;
    if (D.make) {
        // APY from a dense G with its G-inverse switched off reaches here without blocks.
        if (!has_blocks(apy)) {
            list_write("ERROR: the block APY G-inverse needs the G blocks of \"OPTION Apy 2\";");
            list_write(
                "       with \"OPTION Apy 1\" the APY G-inverse is made from G (createGInverse).");
            stop(1);
        }
        // The Cholesky form of the blocks is switched off in its kernel, which ends the run.
        if (o.apy_chol) create_apy_cholesky(apy, kernel_level());
        create_apy_ginverse_blocks(apy, kernel_level(), apy.blksize, o.apy_negative_diag,
                                   apy.negative_diag_value);
        // Uses the dense Gpp and Gppi of the genomic data, not the blocks in the APY record, so
        // the tau scaling below does not reach these copies.
        if (o.snpapy_save) save_core_copies();
        structure_if_verbose(apy, "before tau");
        tau_scaling(apy);
        structure_if_verbose(apy, "after tau");
        // Comes after tau, so it works on the scaled blocks.
        apy_diag_unpermuted(apy);
        if (o.Gi.save) {
            console_line(" Saving dense APY G-inverse (sorted) in file: " + quoted(o.Gi.fname));
            saveApyGsorted(apy, trim(o.Gi.fname), o.lbin, "(2(i0,x),f0.12)");
        }
        if (D.save) {
            console_line(" Saving block APY G-inverse in file: " + quoted(D.fname));
            saveApyGBlocks(apy, trim(D.fname), o.lbin, "(*(X,f0.12))", o.tau, 1);
        }
        // Runs after both inverse files are written, so they hold tau but not this scaling; the
        // diagonal file below is written from the blocks afterwards.
        apy_special_scaling(apy);
        if (o.saveDiagApyGiRen) {
            open_unit(matrix_file_unit, "DiagApyGi_ren.txt", result_file_options());
            console_line("Diagonals of ApyGi printed in file \"DiagApyGi_ren.txt\"");
            for (int32_t i = 1; i <= apy.nGen; ++i) {
                // The animal's file position leads through genId to its pedigree number, which
                // picks the original ID. block_diagonal gets the file position itself, because it
                // applies perm on its own.
                write_line(matrix_file_unit, std::string(trim(g.data.orig_ids[g.data.genId(i)])) +
                                                 " " +
                                                 left_adjust(fmt_G(block_diagonal(apy, i), 0, 10)));
            }
            close_unit(matrix_file_unit);
        }
    } else if (D.read) {
        // No check for existing blocks is needed here, since they come from the file and not from
        // G.
        console_line(" Reading block ApyGi from file: " + quoted(D.fname));
        readApyGBlocks(apy, trim(D.fname), o.lbin, o.tau);
        tau_scaling(apy);
        structure_if_verbose(apy, "after tau");
        apy_diag_unpermuted(apy);
        apy_special_scaling(apy);
    }
}

}  // namespace quarnel
