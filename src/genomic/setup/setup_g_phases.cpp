// The set-up's phases from A22 to the final G: A22 created or read, genotypes read and prepared
// with the quality-control requests, G created or read with its first diagnostics, regression
// and tuning, blending and adjustments, and the final A22 and G outputs.
#include <string>
#include <utility>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "dense/matrix_utils.h"
#include "genomic/apy/apy_report.h"
#include "genomic/gmatrix/apy_gmatrix.h"
#include "genomic/gmatrix/g_agreement.h"
#include "genomic/gmatrix/g_eigen.h"
#include "genomic/gmatrix/g_histogram.h"
#include "genomic/gmatrix/g_regression.h"
#include "genomic/gmatrix/g_statistics.h"
#include "genomic/gmatrix/g_tuning.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/quality/relationship_checks.h"
#include "genomic/relationships/a22_builders.h"
#include "genomic/relationships/subpedigree_readers.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/matrixfiles/matrix_file_readers.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "genomic/setup/setup_a22i_components.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/setup/setup_saves.h"

namespace quarnel {

namespace {

// Each element takes eight characters, seven for the number and one blank, with 100 elements to a
// line.
constexpr std::string_view wide_format = "(100(f7.2,x))";

// G in the intermediate file `fname` when SaveG "all" asks for it.
void save_all_g_file(const densem& G, std::string_view fname, std::string_view mode,
                     std::string_view line_head = " Saving G in file: ") {
    const genomic_options& o = genomic().opt;
    // Both switches are needed: save_all_G alone writes nothing unless G itself is to be saved.
    // Callers can therefore call this after every step without testing the options.
    if (!(o.G.save && o.save_all_G)) return;
    console_line(std::string(line_head) + "\"" + std::string(fname) + "\"");
    save_intermediate(G, fname, mode);
}

// The diagonal of G with genId for "DiagGRen.txt", "DiagG" and the original identifiers.
void write_diagonal_files(const densem& G) {
    const auto& g = genomic();
    const auto& d = g.data;
    const int32_t n = G.n;
    // The three files are independent options but share matrix_file_unit, so each block closes the
    // unit before the next one opens it.
    if (g.opt.saveDiagGOrig) {
        open_unit(matrix_file_unit, "DiagGOrig.txt", result_file_options());
        // Two look-ups lead from a row of G to the animal's own name: genId gives the renumbered
        // identifier, and that indexes orig_ids. If genId(3) is 120, row 3 is written under
        // orig_ids[120].
        for (int32_t i = 1; i <= n; ++i) {
            write_line(matrix_file_unit, std::string(trim(d.orig_ids[d.genId(i)])) + " " +
                                             left_adjust(fmt_G(G.x(i, i), 0, 10)));
        }
        close_unit(matrix_file_unit);
        console_line("Diagonals of G printed in file \"DiagGOrig.txt\"");
    }
    if (g.opt.saveDiagG) {
        open_unit(matrix_file_unit, "DiagG", result_file_options(file_form::unformatted));
        // The binary records carry the position i in G, not an identifier; whoever reads them
        // needs genId in the same order to find the animal.
        for (int32_t i = 1; i <= n; ++i) write_record(matrix_file_unit, {i, G.x(i, i)});
        close_unit(matrix_file_unit);
        console_line("Diagonals of G printed in file (binary) \"DiagG\"");
    }
    if (g.opt.saveDiagGRen) {
        open_unit(matrix_file_unit, "DiagGRen.txt", result_file_options());
        for (int32_t i = 1; i <= n; ++i) {
            // Here the identifier is the renumbered one, so the file can be matched with the
            // renumbered pedigree but not directly with the user's names.
            write_line(matrix_file_unit, fmt_I(d.genId(i), 0) + " " + fmt_F(G.x(i, i), 0, 12));
        }
        close_unit(matrix_file_unit);
        console_line("Diagonals of G printed in file \"DiagGRen.txt\"");
    }
}

// The block APY road: the packed genotypes (printed at msg >= 100) get the frequencies and
// denominators of the APY kernels, without quality control; SNP effects from APY that read
// their core block take it and its inverse from "Gpp" and "Gppi".
void prepare_packed_genotypes() {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    apy_record& apy = g.data.apy;
    if (o.msg >= 100) {
        // The words are printed as the signed integers they are stored as.
        write_matrix_i4(MatRef<const int32_t>{reinterpret_cast<const int32_t*>(apy.Mp.data()),
                                              apy.Mp.rows(), apy.Mp.cols(), apy.Mp.ld()});
    }
    precreateg_apy(apy, o.G.which, o.whichfreq);
    if (o.snpapy_read) {
        // Both matrices are read with the order nCore, so setup_apy_core must have counted the
        // core animals before this point.
        read_dense_sequential_matrix(g.data.Gpp, "Gpp", apy.nCore, "DUMMY     ");
        read_dense_sequential_matrix(g.data.Gppi, "Gppi", apy.nCore, "DUMMY     ");
    }
}

// The APY blocks of G from the packed genotypes, with the per-animal factors and denominators
// and the APY structure at msg >= 101.
void apy_g_blocks_from_genotypes() {
    auto& g = genomic();
    apy_record& apy = g.data.apy;
    // Fills the blocks inside the APY record, which is why setup_g_matrix has no dense G to hand
    // back on this road.
    calculate_g_matrix_apy(apy, g.opt.G.which);
    if (g.opt.msg < 101) return;
    // The table holds pointers, so the two vectors are printed without being copied.
    const std::pair<const char*, const Vec<double>*> work[] = {{"wjj   :", &apy.factor},
                                                               {"denomY:", &apy.denom}};
    for (const auto& [label, v] : work) {
        list_line l;
        l << label;
        for (int64_t i = 1; i <= v->size(); ++i) l << (*v)(i);
        console_line(l.str());
    }
    print_apy_structure(apy);
}

// The genotype file read into Z and prepared (frequencies, quality control, clean files,
// centring and scaling), with the spectra that the options ask for.
void read_and_prepare_genotypes() {
    auto& g = genomic();
    console_line("");
    console_line(" Reading SNP file");
    const float start = cpu_seconds();
    // Carries the units and the layout fields of the genotype file from read_genotypes on to
    // PRECREATEG, which is handed the same record.
    genotype_files files;
    files.snp_unit = genotype_unit;
    files.xref_unit = xref_unit;
    int32_t markers = 0;
    read_genotypes(genotype_unit, markers, files.column, files.width, files.formats, g);
    console_line("    Number of Genotyped animals: " + fmt_I(g.data.n_genotyped, 0));
    console_line("    Reading SNP file elapsed time: " +
                 left_adjust(fmt_F(cpu_seconds() - start, 0, 2)));
    setup_phase_done("reading the genotypes");
    // The packed road leaves here, so neither PRECREATEG with its quality control nor the spectra
    // of Z below are reached with block APY.
    if (g.opt.apy_block) {
        prepare_packed_genotypes();
        return;
    }
    int32_t which = g.opt.G.which, freq = g.opt.whichfreq;
    PRECREATEG(which, freq, files, g);
    const bool transposed = g.opt.transpose_markers;
    // Only one of the two arrays is the working copy of the genotypes. Taking the other one here
    // would hand the spectra a matrix in the wrong orientation or an empty one.
    Mat<double>& Z = transposed ? g.data.z_by_marker : g.data.z_by_animal;
    if (g.opt.snp_svd) calculate_z_singular_values(Z);
    if (g.opt.snp_eigen) calculate_zz_eigenvalues(Z, transposed);
}

// The sub-pedigree of the genotyped animals and their ancestors, with the metafounders (or,
// under A22star, the unknown-parent groups) kept, from the pedigree file on `unit` into the
// records of effect e; the genotyped animals come first under A22star.
void read_group_subpedigree(int32_t e, int32_t unit) {
    // Checked before the records are indexed. Effects count from 1 and the records from 0, so
    // effect 2 uses element 1 of both mf.setup and mf.subp.
    require_metafounder_records(e);
    metafounder_module_state& mf = metafounder_module();
    const metafounder_info& s = mf.setup[static_cast<size_t>(e - 1)];
    sub_pedigree& subp = mf.subp[static_cast<size_t>(e - 1)];
    // An empty gamma is passed on as a null pointer, which tells the readers that no matrix was
    // given. The pointer refers to the module's own record, so that must not be resized during the
    // call.
    const Mat<double>* gamma = s.gamma.size() > 0 ? &s.gamma : nullptr;
    const Vec<int32_t>& genId = genomic().data.genId;
    // Metafounders win when A22star is set as well; the A22star reader, with its order of the
    // genotyped animals first, runs only without them.
    if (mf.metafounders_in_use) {
        read_pedigree_subp_mf(unit, s.nanim, genId, s.f, subp, gamma, false);
    } else {
        read_pedigree_subp_a22star(unit, s.nanim, genId, s.f, subp, gamma, true);
    }
}

}  // namespace

void setup_a22(int32_t e, int32_t unit) {
    auto& g = genomic();
    matrix_descriptor& A = g.opt.A22;
    metafounder_module_state& mf = metafounder_module();
    // Must precede the creation of A22, since CREATEA22MF takes the sub-pedigree from these
    // records. They are filled even when A22 is read from a file or not wanted at all.
    if (mf.metafounders_in_use || g.opt.A22star) read_group_subpedigree(e, unit);
    if (A.make) {
        console_line("");
        console_line(" Creating A22 ");
        const size_t k = static_cast<size_t>(e - 1);
        // The first case that holds decides: metafounders, then selfing, then the method code.
        // A22star has no case of its own here, so without the first two it too uses the method
        // code.
        if (mf.metafounders_in_use) {
            CREATEA22MF(mf.setup[k], mf.subp[k], g.data.A22);
        } else if (g.use_selfing) {
            CREATEA22COLLEAU2_SELF(g.data.A22, unit);
        } else {
            create_a22_by_method(g.data.A22, A.which);
        }
        if (g.opt.msg >= 1) matrix_statistics(g.data.A22, A);
        if (g.opt.msg >= 101) write_matrix_r8(g.data.A22.x, "A22 matrix", wide_format);
    } else if (A.read) {
        console_line(matrix_reading_line(" Reading A22", A));
        // The order passed on is the number of genotyped animals, so the file has to belong to the
        // same set of animals as this run.
        read_matrix_file(g.data.A22, A, g.data.n_genotyped);
    }
}

bool setup_genotypes() {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    // The stop and restart requests below are looked at only after this step, so the quality
    // control has done its work, including any clean files, by the time the run ends or starts
    // over.
    if (o.read_snp_data) read_and_prepare_genotypes();
    // Tested before the restart request: when both are set the run stops and there is no second
    // pass.
    if (o.stop_after_quality_control) {
        console_line("");
        console_line("Program stops due to the request by the user.");
        console_line("");
        stop_normal();
    }
    if (o.restart_after_quality_control) {
        // The rerun opens the clean files on these same two units, so the first pass has to let go
        // of them.
        close_unit(genotype_unit);
        close_unit(xref_unit);
        return true;
    }
    // Without a dense A22-inverse every genotyped animal takes part in the components.
    if (o.NoA22directinv >= 1 && report_unqualified_animals() >= 1) stop(1);
    return false;
}

bool setup_g_matrix(densem& G) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    const int32_t n = g.data.n_genotyped;
    // The cases are ordered: creating G wins over reading it, and the APY blocks are built only
    // when neither is asked for. Only a created G gets past this chain to the diagnostics below
    // and returns true.
    if (o.G.make) {
        INIT_DENSEM(G, n);
        if (o.msg >= 1) {
            console_line("");
            console_line(" Creating G Matrix");
        }
        calculate_g_matrix(G, o.G.which, o.whichfreq, g);
        // Nothing after G reads the genotypes unless the final Z is written.
        if (!o.SaveFinalZ) {
            g.data.z_by_animal = Mat<double>();
            g.data.z_by_marker = Mat<double>();
        }
        if (o.msg >= 1) matrix_statistics(G, o.G);
        // The first of the intermediate files. It holds G before any regression, tuning or blend;
        // the later steps save theirs as "Gadj", "G_sugest", "G_Alpha_Beta", "G_gamma" and
        // "G_delta".
        save_all_g_file(G, "Gini", o.matrix_storage);
        if (o.saveRawGOrig) {
            console_line(" Saving Raw G with OriginalID in file: \"G_Raw_Orig.txt\"");
            save_with_orig_ids(G, "G_Raw_Orig.txt");
        }
        if (o.msg >= 101) write_matrix_r8(G.x, "Gmatrix", wide_format);
    } else if (o.G.read) {
        console_line(matrix_reading_line(" Reading G", o.G));
        read_matrix_file(G, o.G, n);
        // Returning false for a G that was read is what keeps the driver from regressing, tuning
        // or blending it again.
        return false;
    } else {
        // Only the block APY road has the packed genotypes that its blocks are made from.
        if (o.ApyGi.make && o.apy_block) apy_g_blocks_from_genotypes();
        return false;
    }
    // The principal components and eigenvalues are taken before the removed samples are cleared
    // from G, so those samples still count in them.
    if (o.plotpca) calculate_pca(G, o.graphics);
    if (o.G_eigen) calculate_eigenvalues(G, o.G);
    // From here on G and A22 are cleared for the same samples, so that the comparisons below are
    // made over the same animals in both.
    RemoveFromGenotyped(G, genomic());
    if (o.a22_available) RemoveFromGenotyped(g.data.A22, genomic());
    detect_duplicate_samples(G, g);
    if (o.msg >= 1 && o.a22_available) {
        // The inbreeding correlation is limited to an A22 created in this run; with one read from
        // a file only the regression and the off-diagonal correlation are reported.
        if (o.A22.make)
            cor_genomic_pedigree_inbreeding(diagonal_r8(G.x), diagonal_r8(g.data.A22.x));
        RegGonA_2(G, g.data.A22, "");
        COR_OFFDIAG(G, g.data.A22);
    }
    return true;
}

void setup_regress_and_tune(densem& G) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    // The regression changes G in place and comes before the tuning, so the tuning works on the
    // adjusted G.
    if (o.RegGonA && o.a22_available) {
        list_write();
        list_write("Adjusting G on A");
        RegGonA(G, g.data.A22, true);
        if (o.msg >= 1) matrix_statistics(G, o.G);
        save_all_g_file(G, "Gadj", o.matrix_storage);
        if (o.msg >= 101) write_matrix_r8(G.x, "G RegOn A", "(100(f8.3,x))");
    }
    // setup_blend tests the opposite of this flag, so G is tuned either here or after the blend
    // but not in both places.
    if (o.tunedG_first) {
        if (o.a22_available && o.tunedG_on) {
            console_line(" Tuning G prior to blending with A22");
            tune_g(G, g.data.A22, o.tunedG);
            // Tuning works on the whole matrix, so the removed samples are cleared again before
            // anything is saved.
            RemoveFromGenotyped(G, genomic());
            save_all_g_file(G, "G_sugest", o.matrix_storage, " Saving G suggested in file: ");
        } else {
            console_line(" No tuning before blending");
        }
    }
}

void setup_blend(densem& G) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    densem& A22 = g.data.A22;
    const int32_t n = G.n;
    // What the blend, gamma and delta steps share. The clearing comes first so that the
    // statistics, the saved file and the print-out all show G without the removed samples. A step
    // such as adding delta writes to their rows too, so one clearing at the start would not do.
    const auto after_step = [&](std::string_view fname, std::string_view mode,
                                std::string_view title) {
        RemoveFromGenotyped(G, genomic());
        if (o.msg >= 1) matrix_statistics(G, o.G);
        save_all_g_file(G, fname, mode);
        if (o.msg >= 101) write_matrix_r8(G.x, title, "(100(f7.2,x))");
    };
    // The blending flag forces the step even with alpha 1 and beta 0, which leaves the values of G
    // as they are but still gives the statistics and the file. Without an A22 the blend is passed
    // over, while gamma and delta below still apply.
    if (o.a22_available && (o.alpha != 1.0 || o.beta != 0.0 || o.blending)) {
        console_line("");
        console_line(" Blend G as alpha*G + beta*A22: (alpha,beta)" + fmt_F(o.alpha, 10, 3) +
                     fmt_F(o.beta, 10, 3));
        // Compared before any element changes, so a stop here leaves G unblended.
        if (A22.n != n) {
            // Blending needs both matrices over the same animals; going on would read outside A22.
            console_line("Blend G and A22, Matrices with different dimesions");
            list_write("   G  N=", n, "   A22 N=", A22.n);
            stop(1);
        }
        for (int32_t j = 1; j <= n; ++j) {
            // Both triangles are updated, so G stays symmetric when G and A22 are. With alpha 0.95
            // and beta 0.05, an element of 1.10 in G and 1.00 in A22 gives 1.045 + 0.05 = 1.095.
            for (int32_t i = 1; i <= n; ++i) G.x(i, j) = o.alpha * G.x(i, j) + o.beta * A22.x(i, j);
        }
        after_step("G_Alpha_Beta", o.matrix_storage, "Blend  alpha*G + beta*A22 ");
    }
    // Exactly zero means that the step is off. A gamma of 0.01 takes a diagonal of 1.095 to 1.105
    // and leaves the off-diagonals alone.
    if (o.gamma != 0.0) {
        print_adjust_line("Adjust G as G + I gamma ", o.gamma);
        for (int32_t i = 1; i <= n; ++i) G.x(i, i) += o.gamma;
        after_step("G_gamma", o.matrix_storage, "Adjust G as G + I gamma ");
    }
    // Unlike gamma this reaches the whole matrix, diagonal included: a delta of 0.02 takes 1.105
    // to 1.125 and an off-diagonal of 0.25 to 0.27. It works on the G that gamma has already
    // changed.
    if (o.delta != 0.0) {
        print_adjust_line("Adjust G as G + delta ", o.delta);
        for (int32_t j = 1; j <= n; ++j) {
            for (int32_t i = 1; i <= n; ++i) G.x(i, j) += o.delta;
        }
        after_step("G_delta", "internal", "Adjust G as G + delta  ");
    }
    // The other half of the choice made in setup_regress_and_tune. Tuned here, G already holds its
    // share of A22 and the gamma and delta adjustments.
    if (!o.tunedG_first && o.a22_available && o.tunedG_on) {
        tune_g(G, A22, o.tunedG);
        RemoveFromGenotyped(G, genomic());
        save_all_g_file(G, "G_sugest", o.matrix_storage, " Saving G suggested in file: ");
    }
    // The steps above change G alone. A22 is cleared as well so that setup_final_outputs reports
    // and compares the two over the same animals.
    if (o.a22_available) RemoveFromGenotyped(A22, genomic());

    // Only animals with status 0 go into the histogram; the diagonals of the others would distort
    // it. With diagonals 1.02, 0.00 and 0.98 and statuses 0, 1 and 0, it is made from 1.02 and
    // 0.98.
    std::vector<double> kept;
    kept.reserve(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) {
        if (g.data.animal_status(i) == 0) kept.push_back(G.x(i, i));
    }
    // The reference points into kept, with a step of 1 between elements, so the vector has to live
    // until the call returns.
    make_histogram(strided_ref<const double>(kept.data(), 1, static_cast<int64_t>(kept.size())),
                   "Diagonal of G", o.graphics);
    // Placed last so that the check sees the diagonal after every adjustment, as the inversion
    // will use it.
    check_g_diagonals(G, g);
}

void setup_final_outputs(densem& G, bool g_made) {
    auto& g = genomic();
    const genomic_options& o = g.opt;
    densem& A22 = g.data.A22;
    const auto a22_header = [] {
        print_banner(" ------------------------------", "  Final Pedigree-Based Matrix ");
    };
    if (!g_made) {
        // A run that reads G (or builds nothing of it) reports A22 alone.
        if (!o.A22.make) return;
        a22_header();
        // On this road setup_g_matrix returned early and setup_blend did not run, so the clearing
        // they do for A22 has to be done here before the statistics and the save.
        if (o.a22_available) RemoveFromGenotyped(A22, genomic());
        matrix_statistics(A22, o.A22);
        if (o.A22.save) save_by_descriptor(A22, o.A22, "A22");
        return;
    }
    if (o.A22.make) {
        a22_header();
        matrix_statistics(A22, o.A22);
        if (o.A22.save) save_by_descriptor(A22, o.A22, "A22");
        if (o.saveDiagA22Orig) {
            const auto& d = g.data;
            open_unit(matrix_file_unit, "DiagA22Orig.txt", result_file_options());
            // The loop takes its length from G but reads A22, which relies on both having the same
            // order and the same animals in the same rows.
            for (int32_t i = 1; i <= G.n; ++i) {
                // The line has the same layout and number format as in "DiagGOrig.txt", so the two
                // files can be set side by side row by row.
                write_line(matrix_file_unit, std::string(trim(d.orig_ids[d.genId(i)])) + " " +
                                                 left_adjust(fmt_G(A22.x(i, i), 0, 10)));
            }
            close_unit(matrix_file_unit);
            console_line("Diagonals of A22 printed in file \"DiagA22Orig.txt\"");
        }
        if (o.saveA22Orig) {
            console_line(" Saving A22 with OriginalID in file: \"A22_Orig.txt\"");
            save_with_orig_ids(A22, "A22_Orig.txt");
        }
    }
    print_banner(" ----------------------", "  Final Genomic Matrix ");
    matrix_statistics(G, o.G);
    // The comparisons made in setup_g_matrix on the G first created are repeated on the final G,
    // so a listing can show both and the effect of the tuning and blend. Here they do not depend
    // on msg.
    if (o.a22_available) {
        if (o.A22.make) {
            cor_genomic_pedigree_inbreeding(diagonal_r8(G.x), diagonal_r8(A22.x));
            RegGonADiag(G, A22);
        }
        RegGonA_2(G, A22, "");
        COR_OFFDIAG(G, A22);
    }
    // These diagonals belong to the tuned and blended G, in contrast to "G_Raw_Orig.txt", which
    // was saved before any adjustment.
    write_diagonal_files(G);
    if (o.saveGOrig) {
        console_line(" Saving G with OriginalID in file: \"G_Orig.txt\"");
        save_with_orig_ids(G, "G_Orig.txt");
    }
    // The final G goes out by its own descriptor and needs only G.save; save_all_G matters just
    // for the intermediate files.
    if (o.G.save) save_by_descriptor(G, o.G, "G");
}

}  // namespace quarnel
