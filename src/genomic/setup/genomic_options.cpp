// The genomic option reader: defaults, the order of the option groups, and the stand-in set-up.
#include "genomic/setup/genomic_options.h"

#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "genomic/setup/genomic_threads.h"
#include "genomic/setup/option_groups.h"
#include "genomic/setup/option_values.h"
#include "main/cmdarg.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel {

// Fills the module's genomic options from the parameter file, registers the option names, and ends
// the run when a genomic effect is to be set up. Reading starts from a full reset, refuses
// competing genotype sources, and goes through the option groups in a fixed order, all writing to
// the same shared record. The groups are read only when the genotype input reader returns true,
// while the tolerance and the final pass are handled either way. setup_genomic later looks at the
// same record to name the option and file in its message, so the options have to be read before it
// is called.
void read_genomic_options(std::optional<std::string_view> program_name) {
    // An alias of the module's record and not a copy: each assignment below is at once visible to
    // other code that reads genomic().opt.
    genomic_options& o = genomic().opt;
    // Has to come first. It clears what an earlier call left behind, so that an option absent this
    // time returns to its default, and it would wipe the program name, the make flags and the
    // seeds if it stood after them.
    o = genomic_options{};
    // Without a name the record keeps the one it has after the reset, not the name passed to an
    // earlier call.
    if (program_name) o.program_name = fit(*program_name, 50);
    // All five matrices start as wanted. The flags are set ahead of the option groups, so that a
    // group which changes one has the last word; set after them, this line would undo the user's
    // choice. When the groups are skipped, the flags stay true.
    o.G.make = o.Gi.make = o.A22.make = o.A22i.make = o.GimA22i.make = true;
    // The four seed words belong to the options too, so they are set after the reset and before
    // read_a22i_diagonal_options, the group named for the diagonal they serve. Moving the call
    // below the groups would overwrite a seed that a group had stored.
    set_xorshift128_seeds(o.seedA22iDiag[0], o.seedA22iDiag[1], o.seedA22iDiag[2],
                          o.seedA22iDiag[3]);

    int given = 0;
    // Counts keys and not files: each of the three adds at most one, whatever values follow it.
    // SNP_file alone gives 1 and goes on, SNP_file with PLINK_bfile gives 2 and stops, and none of
    // them gives 0, which is allowed because a run need not have genotypes.
    for (const char* key : {"SNP_file", "PLINK_file", "PLINK_bfile"})
        if (read_option(key).given()) ++given;
    // Checked before read_genotype_input, so that the choice of source does not silently depend on
    // the order in which that reader looks for the keys.
    if (given >= 2) {
        console_line(" Exclusively specify either SNP_file, PLINK_file, or PLINK_bfile.");
        stop(1);
    }
    list_write();

    // Read outside the genotype block, so the tolerance is taken and echoed even when the groups
    // below are skipped. When the option is absent, nothing is printed and the default from the
    // reset stands.
    if (const option_value v = read_option("tol_ginv"); v.given()) {
        o.tol_ginv = v.r8(1);
        // Prints the stored value and not the text of the option, so the listing shows the number
        // that was really taken.
        list_write("* tolerance (default=1d-10):", o.tol_ginv);
    }
    // The return value decides whether the seven groups are read at all. On false their options
    // are not looked up here, and the record keeps the defaults, the make flags and the seeds set
    // above, together with whatever the input reader itself stored.
    if (read_genotype_input(o)) {
        // The groups run one after another on the same record, so a later one sees what the
        // earlier ones stored and can replace it. Keep the order when adding a group, and place a
        // new one after those whose values it needs.
        read_method_and_map_options(o);
        read_matrix_options(o);
        read_g_construction_options(o);
        read_a22i_diagonal_options(o);
        read_quality_control_options(o);
        read_tuning_options(o);
        // Last of the groups, so the run options are read with the choices on method, matrices,
        // quality control and tuning already in the record.
        read_run_options_genomic(o);
    }
    // An `end` line closes the option list: the file does not change between passes, so a
    // second reading would find the same options, and the run would never go on.
    read_option("end");
    // Runs with or without genotypes, and after every other read, so it works on the complete
    // record. An option read below this call would be missed by it.
    genomic_options_final_pass(o);
}

// Passes each name in the table to register_cmdarg, one call per name. It reads no values and does
// not touch the option record, so it does not depend on read_genomic_options having run.
void register_genomic_option_names() {
    // Names that are accepted in two spellings stand here twice, such as CreateG and createG or
    // apy_chol and apy_Chol, because each spelling is registered as an entry of its own. A new
    // option needs one entry for each spelling it is to be known by. The order of the table does
    // not set the order of reading, which is fixed in read_genomic_options. The table is static
    // and points to string literals, so the pointers stay valid for the whole run.
    static const char* const names[] = {"SNP_file",
                                        "PLINK_file",
                                        "PLINK_bfile",
                                        "tol_ginv",
                                        "H_method",
                                        "wld",
                                        "chrinfo",
                                        "map_info",
                                        "map_file",
                                        "sort_chrinfo",
                                        "check_same_position",
                                        "maxsnp",
                                        "CreateG",
                                        "createG",
                                        "CreateGInverse",
                                        "createGInverse",
                                        "ReadG",
                                        "readG",
                                        "CreateA22",
                                        "createA22",
                                        "CreateA22Inverse",
                                        "createA22Inverse",
                                        "ReadA22",
                                        "readA22",
                                        "ReadA22Inverse",
                                        "readA22Inverse",
                                        "ReadGInverse",
                                        "readGInverse",
                                        "CreateGmA22",
                                        "createGmA22",
                                        "CreateGimA22i",
                                        "createGimA22i",
                                        "ReadGmA22",
                                        "readGmA22",
                                        "ReadGimA22i",
                                        "readGimA22i",
                                        "SaveFinalZ",
                                        "savefinalZ",
                                        "SaveA22",
                                        "saveA22",
                                        "SaveA22Inverse",
                                        "saveA22Inverse",
                                        "SaveG",
                                        "saveG",
                                        "SaveGInverse",
                                        "saveGInverse",
                                        "SaveGmA22Inverse",
                                        "saveGmA22Inverse",
                                        "skipGimA22i",
                                        "SaveGmA22",
                                        "saveGmA22",
                                        "saveDiagG",
                                        "saveDiagGRen",
                                        "saveHinv",
                                        "saveHinvOrig",
                                        "saveDiagH",
                                        "saveDiagHOrig",
                                        "methodDiagH",
                                        "saveGimA22iOrig",
                                        "saveGimA22iRen",
                                        "saveDiagGimA22iRen",
                                        "saveDiagApyG",
                                        "saveDiagApyGRen",
                                        "saveDiagApyGiRen",
                                        "saveDiagA22iRen",
                                        "saveAinv",
                                        "saveAinvOrig",
                                        "saveGOrig",
                                        "saveRawGOrig",
                                        "saveA22Orig",
                                        "saveGInverseOrig",
                                        "saveA22InverseOrig",
                                        "saveDiagGOrig",
                                        "saveDiagA22Orig",
                                        "readOrigId",
                                        "SaveGmA22stat",
                                        "saveGmA22stat",
                                        "whichG",
                                        "RegGonA",
                                        "weightedG",
                                        "FreqFile",
                                        "whichfreq",
                                        "whichfreqScale",
                                        "whichScale",
                                        "whichA22iDiag",
                                        "minfreq",
                                        "callrate",
                                        "outcallrate",
                                        "outparent_progeny",
                                        "whichsnpdiv",
                                        "monomorphic",
                                        "no_quality_control",
                                        "restart_after_quality_control",
                                        "stop_after_quality_control",
                                        "callrateAnim",
                                        "simpleImputation",
                                        "saveCleanSNPs",
                                        "h2_gene_content",
                                        "excludeCHR",
                                        "includeCHR",
                                        "excludeSample",
                                        "verify_parentage",
                                        "trio",
                                        "missingAIPL",
                                        "QMSim",
                                        "sex_chr",
                                        "high_correlation",
                                        "output_high_correlation",
                                        "snp_effect_dgv",
                                        "snp_effect_gebv",
                                        "snp_p_value",
                                        "snp_pev",
                                        "snp_var",
                                        "calculate_LD",
                                        "LD_by_chr",
                                        "LD_by_pos",
                                        "filter_by_LD",
                                        "thr_output_LD",
                                        "SNP_moving_average",
                                        "which_weight",
                                        "SNP_variance_limit",
                                        "snp_variance_limit",
                                        "windows_variance",
                                        "windows_variance_mbp",
                                        "sylvar_trt_eff",
                                        "windows_variance_type",
                                        "whichqtldiv",
                                        "testvarqtl",
                                        "hwe",
                                        "check_diagonal_GimA22i",
                                        "threshold_diagonal_g",
                                        "high_threshold_diagonal_g",
                                        "low_threshold_diagonal_g",
                                        "exclusion_threshold_nb",
                                        "exclusion_threshold",
                                        "exclusion_threshold_snp",
                                        "number_parent_progeny_evaluations",
                                        "out_snp_exclusion_error_rate",
                                        "thrWarnCorAG",
                                        "thrStopCorAG",
                                        "threshold_duplicate_samples",
                                        "thrCorAG",
                                        "plotpca",
                                        "plotpca_all",
                                        "extra_info_pca",
                                        "hete",
                                        "savePLINK",
                                        "saveCERVUS",
                                        "saveGENSEL",
                                        "save_genotype_space",
                                        "save_hsphase",
                                        "tunedG",
                                        "tunedG_first",
                                        "no_tunedG_first",
                                        "tunedG_snp_effects",
                                        "no_tunedG_snp_effects",
                                        "select_ind_tunedG",
                                        "whichMatVecMult",
                                        "snp_svd",
                                        "snp_eigen",
                                        "G_eigen",
                                        "GmA22_eigen",
                                        "wGimA22i",
                                        "lambda",
                                        "wGi",
                                        "wA22i",
                                        "sameWeights",
                                        "alpha",
                                        "beta",
                                        "bandwidth",
                                        "whichEDM",
                                        "AlphaBeta",
                                        "TauOmega",
                                        "GammaDelta",
                                        "use_kelpo",
                                        "debug_noA22directinv",
                                        "saveRedped",
                                        "SaveA22InverseComponents",
                                        "saveA22InverseComponents",
                                        "ReadA22InverseComponents",
                                        "readA22InverseComponents",
                                        "ReadExternalInbreeding",
                                        "readExternalInbreeding",
                                        "apy",
                                        "Apy_blksize",
                                        "apy_blksize",
                                        "Apy_negative_diag",
                                        "apy_negative_diag",
                                        "SaveApyGInverse",
                                        "saveApyGInverse",
                                        "SaveApyG",
                                        "saveApyG",
                                        "ReadApyGInverse",
                                        "readApyGInverse",
                                        "apy_diag_gpp",
                                        "apy_diag_Gpp",
                                        "apy_chol",
                                        "apy_Chol",
                                        "apy_microtau",
                                        "apy_microTau",
                                        "new_blending",
                                        "tuning_coef_apy",
                                        "snpapy",
                                        "pev_core",
                                        "savePmatrix",
                                        "whichA22",
                                        "whichA22i",
                                        "whichGi",
                                        "graphics",
                                        "Manhattan_plot",
                                        "Manhattan_plot_R",
                                        "Manhattan_plot_R_format",
                                        "plotsnp",
                                        "nthreads",
                                        "nthreadsiod",
                                        "num_threads_drumel",
                                        "num_threads_iod",
                                        "fastread",
                                        "transpose_markers",
                                        "msg",
                                        "binaries_files",
                                        "saveAscii",
                                        "new_format",
                                        "old_format",
                                        "full_binary",
                                        "no_full_binary",
                                        "save_stream",
                                        "no_save_stream",
                                        "CheckA22Inverse",
                                        "checkA22Inverse",
                                        "CheckGInverse",
                                        "checkGInverse",
                                        "gammafile",
                                        "sigmafile",
                                        "solutions_sylvar"};
    // The table is walked by its own length, so a name added to it is registered without a count
    // to adjust.
    for (const char* name : names) register_cmdarg(name);
}

// Builds nothing and ends in stop(1) on every path: it looks up which genotype option was given,
// reports it with the effect number and ends the run. The second argument is left unnamed because
// no unit is read.
void setup_genomic(int32_t e, int32_t /*unit*/) {
    const genomic_options& o = genomic().opt;
    // The binary PLINK flag is tested first, then the text PLINK flag, and SNP_file is what
    // remains when neither is set. SNP_file is thus a fallback and not proof that the option was
    // given.
    const char* option = o.plink_bed_input   ? "PLINK_bfile"
                         : o.plink_ped_input ? "PLINK_file"
                                             : "SNP_file";
    // Must test the flags in the same order as the choice above, or the message could pair one
    // option with the file of another. With plink_bed_input set and plink_bfile holding "geno",
    // the two choices give PLINK_bfile and geno.
    const std::string& file = o.plink_bed_input   ? o.plink_bfile
                              : o.plink_ped_input ? o.plink_file
                                                  : o.snp_file;
    list_write("setup_genomic: single-step genomic evaluation is not available in this build");
    // Names the exact option to take out, since the run can go on only without it. For effect 2
    // and the file geno of PLINK_bfile, the line says that OPTION PLINK_bfile geno names genotypes
    // for effect 2. The file name is trimmed so that trailing blanks do not split the sentence.
    list_write("OPTION ", option, " ", trim(file), " names genotypes for effect", e,
               "; remove it to run without them");
    // The status is 1, so a calling script can tell this end from a normal one. Stopping here, and
    // not returning, keeps the caller from going on as if the genomic matrices had been set up.
    stop(1);
}

}  // namespace quarnel
