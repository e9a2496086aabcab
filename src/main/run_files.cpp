// The inputs and outputs of an evaluation, and their check before the first round.
#include "main/run_files.h"

#include <sys/stat.h>

#include "base/listout.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/run_inputs.h"
#include "base/text.h"
#include "main/run_options.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel {

namespace {

// The file a Read option reads: with original identifiers every matrix is read from its file
// of original identifiers.
std::string read_file(const matrix_descriptor& d, const genomic_options& o) {
    return std::string(trim(o.lorigid_db ? d.origfile : d.fname));
}

bool is_folder(const std::string& name) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder. A name that does not exist yet
    // gives false, which lets a result that is still to be created pass.
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool genomic_setup_runs(const model_description& m, const genomic_options& o) {
    if (!o.genomic_input || (o.H_method != 3 && o.H_method != 5)) return false;
    // Effects count from 1, and one additive effect is enough. Both file lists and check_run_files
    // ask this same question, so they agree on whether the genomic files belong to the run.
    for (int32_t e = 1; e <= m.neff; ++e)
        if (is_additive_type(m.random_type(e))) return true;
    return false;
}

std::vector<run_input> evaluation_inputs(const model_description& m, const genomic_options& o) {
    std::vector<run_input> in;
    const auto add = [&in](std::string what, std::string_view name, bool read_back = false) {
        // Names can be blank-padded, and a name that is blank after trimming belongs to an option
        // that was not given: it adds no entry. The words in `what` are kept for the stop message
        // of check_run_files.
        const std::string n(trim(name));
        if (!n.empty()) in.push_back({std::move(what), n, read_back});
    };
    add("parameter file", m.parfile);
    add("data file", m.datafile);
    for (int32_t e = 1; e <= m.neff; ++e) {
        // An effect with group size 0 or of type rt_diagonal adds no file, so an output may carry
        // the name stored for it.
        if (m.group_size(e) == 0 || m.random_type(e) == rt_diagonal) continue;
        add("file of random effect " + std::to_string(e), m.random_file(e));
    }
    // Without the genomic set-up the files its options name are not inputs of this run, and an
    // output at one of those names is not refused on their account.
    if (!genomic_setup_runs(m, o)) return in;

    // This is only the wording for messages. PLINK_file goes before PLINK_bfile if both flags are
    // set, while the tests further down look at each flag on its own.
    const std::string input_option = o.plink_ped_input   ? "PLINK_file"
                                     : o.plink_bed_input ? "PLINK_bfile"
                                                         : "SNP_file";
    if (o.read_snp_data) {
        add("genotype file of OPTION " + input_option, o.snp_file);
        if (o.plink_ped_input)
            add("map file of OPTION PLINK_file", std::string(trim(o.plink_file)) + ".map");
        if (o.plink_bed_input) {
            // The option gives a common stem: with plink_bfile "herd" the entries are "herd.bim"
            // and "herd.fam".
            add("map file of OPTION PLINK_bfile", std::string(trim(o.plink_bfile)) + ".bim");
            add("animal file of OPTION PLINK_bfile", std::string(trim(o.plink_bfile)) + ".fam");
        }
        if (o.map_given) add("map file", o.map_file);
        // One of the two settings at 0 is enough to make the frequency file an input. The `true`
        // marks it read_back, the half of the exemption in check_run_files that belongs to the
        // input.
        if (o.whichfreq == 0 || o.whichfreqScale == 0)
            add("frequency file of OPTION FreqFile", o.FreqFile, true);
        if (o.weightedG) add("marker weight file of OPTION weightedG", o.snp_weight_file);
        if (o.extra_info_pca) add("file of OPTION extra_info_pca", o.pca_info_file);
    }
    // Outside the read_snp_data block on purpose of the list: the cross-reference file counts as
    // an input even when the genotypes themselves are not read.
    add("XrefID file of OPTION " + input_option, o.xref_file);
    // The table holds references into `o`, so no descriptor is copied. A new Read option needs a
    // row here, or its file could be overwritten without the stop in check_run_files.
    const struct {
        const matrix_descriptor& d;
        const char* option;
    } reads[] = {{o.G, "ReadG"},         {o.A22, "ReadA22"},          {o.A22i, "ReadA22Inverse"},
                 {o.Gi, "ReadGInverse"}, {o.GmA22, "ReadGmA22"},      {o.GimA22i, "ReadGimA22i"},
                 {o.M_mat, "ReadM_mat"}, {o.ApyGi, "ReadApyGInverse"}};
    for (const auto& r : reads)
        if (r.d.read) add("file of OPTION " + std::string(r.option), read_file(r.d, o));
    if (o.ReadA22InverseComponents)
        add("file of OPTION ReadA22InverseComponents", o.a22i_components_file);
    if (o.ReadExternalInbreeding) add("file of OPTION ReadExternalInbreeding", o.inbreeding_file);
    return in;
}

// Works out names from the options alone and touches no file. Each line pairs the condition for
// writing a file with its name and the option to blame in a message, so a change to when a writer
// runs must be repeated here. A missing entry escapes the checks and the hold in check_run_files;
// a superfluous one can stop a run for no reason.
std::vector<run_output> evaluation_outputs(const model_description& m, const genomic_options& o,
                                           bool use_kelpo, int32_t maxrounds, bool with_se) {
    std::vector<run_output> out;
    const auto add = [&out](bool written, std::string_view name, std::string option = {},
                            bool frequency = false) {
        const std::string n(trim(name));
        if (written && !n.empty()) out.push_back({n, std::move(option), frequency});
    };
    add(true, "solutions");
    // Standard errors alone are enough: with maxrounds 0 and "se" the ordering file is still
    // listed. With use_kelpo it never is.
    add(!use_kelpo && (maxrounds >= 1 || with_se), "tornixe.ord");
    if (!genomic_setup_runs(m, o)) return out;

    // The genotypes and their checks.
    const bool genotypes = o.read_snp_data;
    // With apy_block on, `checks` is false and every line below that tests it drops out. Of the
    // two count files that follow, exactly one is listed whenever genotypes are read.
    const bool checks = genotypes && !o.apy_block;
    add(genotypes && !o.apy_block, "freqdata.count", {}, true);
    add(genotypes && o.apy_block, "freqdata.count_apy", {}, true);
    // Any one of these options is enough for the second count. The limits are compared with 0.0
    // because that value means no limit was set for this list.
    add(checks && (o.simpleImputation || o.hwe || o.monomorphic || o.minfreq != 0.0 || o.callrate ||
                   o.callrateAnim || o.verify_parentage > 0),
        "freqdata.count.after.clean", {}, true);
    add(checks && o.callrateAnim_limit != 0.0, "Gen_call_rate");
    add(checks && o.outcallrate && o.callrate_limit != 0.0, "callrate", "outcallrate");
    add(checks && o.outcallrate && o.callrateAnim_limit != 0.0, "callrate_a", "outcallrate");
    add(checks && o.verify_parentage > 0, "Gen_conflicts");
    add(checks && o.verify_parentage > 0 && o.outparent_progeny, "Gen_conflicts_all",
        "outparent_progeny");
    // This one needs the value 2 exactly, whereas the other parentage files need only a value
    // above 0.
    add(checks && o.verify_parentage == 2, "Falmirs", "verify_parentage");
    add(checks && o.verify_parentage > 0 && o.out_snp_exclusion_error_rate,
        "SNP_Mendelian_error_rate", "out_snp_exclusion_error_rate");
    add(checks && o.hete, "hete.count", "hete");
    add(checks && o.hete, "hete.count.anim", "hete");
    add(checks && o.h2_gene_content, "h2_gc_test", "h2_gene_content");
    add(checks && o.high_correlation && o.output_high_correlation, "high_correlated_snps",
        "output_high_correlation");
    add(checks && o.calculate_LD, "ld_results", "calculate_LD");
    if (checks && o.saveCleanSNPs) {
        const std::string snp(trim(o.snp_file));
        // The names extend the input's own name: "geno" gives "geno_clean", "geno_clean_XrefID",
        // "geno_SNPs_removed" and "geno_Animals_removed". The enclosing test has already settled
        // that they are written, hence the plain `true`.
        for (const char* tail : {"_clean", "_clean_XrefID", "_SNPs_removed", "_Animals_removed"})
            add(true, snp + tail, "saveCleanSNPs");
        add(o.map_given, std::string(trim(o.map_file)) + "_clean", "saveCleanSNPs");
        add(o.extra_info_pca, std::string(trim(o.pca_info_file)) + "_clean", "saveCleanSNPs");
    }
    for (const char* name : {"toPlink.ped", "toPlink.map", "toPlink_raw.ped", "toPlink_raw.map"})
        add(checks && o.savePLINK, name, "savePLINK");
    add(checks && o.saveCERVUS, "toCervus.csv", "saveCERVUS");
    add(checks && o.saveGENSEL, "genotypes_2_gensel", "saveGENSEL");
    add(checks && o.saveGENSEL, "map_2_gensel", "saveGENSEL");
    add(checks && o.save_genotype_space, "snps_sp", "save_genotype_space");
    add(checks && o.save_hsphase, "genotypes_2_hsphase", "save_hsphase");
    add(checks && o.save_hsphase && o.map_given, "map_2_hsphase", "save_hsphase");

    // G and the matrices after it.
    add(genotypes && o.G.make, "sum2pq");
    // True only when this run builds G; a G that is merely read yields none of the files tied to
    // this flag.
    const bool g_made = o.G.make;
    add(g_made && o.G.save, o.G.fname, "SaveG");
    for (const char* name : {"Gini", "G_sugest", "G_Alpha_Beta"})
        add(g_made && o.G.save && o.save_all_G, name, "SaveG");
    // Both flags are needed: a matrix with `save` set but not `make` is no output here. That is
    // what lets check_run_files report a matrix that is read and kept instead of stopping.
    add(o.A22.make && o.A22.save, o.A22.fname, "SaveA22");
    add(o.A22i.make && o.A22i.save, o.A22i.fname, "SaveA22Inverse");
    add(o.Gi.make && o.Gi.save, o.Gi.fname, "SaveGInverse");
    add(o.GmA22.make && o.GmA22.save, o.GmA22.fname, "SaveGmA22");
    add(o.GimA22i.make && o.GimA22i.save, o.GimA22i.fname, "SaveGmA22Inverse");
    add(o.M_mat.make && o.M_mat.save, o.M_mat.fname, "SaveM_mat");
    // Comes with the matrix itself, without a save option, so its message names none.
    add(o.GimA22i.make, "Check_Diagonal_GimA22i");
    // The copy with original identifiers goes to origfile, not to fname, so one run may list both
    // forms of the same matrix.
    add(g_made && o.saveGOrig, o.G.origfile, "saveGOrig");
    add(g_made && o.saveRawGOrig, "G_Raw_Orig.txt", "saveRawGOrig");
    add(o.A22.make && o.saveA22Orig, o.A22.origfile, "saveA22Orig");
    add(o.Gi.make && o.saveGInverseOrig, o.Gi.origfile, "saveGInverseOrig");
    add(o.A22i.make && o.saveA22InverseOrig, o.A22i.origfile, "saveA22InverseOrig");
    add(o.GimA22i.make && o.saveGimA22iOrig, o.GimA22i.origfile, "saveGimA22iOrig");
    add(o.GimA22i.make && o.saveGimA22iRen, "GimA22i_ren.txt", "saveGimA22iRen");
    // This file and the next are listed on their option alone, whether or not the matrix is made
    // in this run.
    add(o.saveDiagGimA22iRen, "DiagGimA22i_ren.txt", "saveDiagGimA22iRen");
    add(o.saveDiagA22iRen, "DiagA22i_ren.txt", "saveDiagA22iRen");
    add(g_made && o.saveDiagG, "DiagG", "saveDiagG");
    add(g_made && o.saveDiagGRen, "DiagGRen.txt", "saveDiagGRen");
    add(g_made && o.saveDiagGOrig, "DiagGOrig.txt", "saveDiagGOrig");
    add(o.A22.make && o.saveDiagA22Orig, "DiagA22Orig.txt", "saveDiagA22Orig");
    add(o.SaveFinalZ, "finalZ.txt", "SaveFinalZ");
    add(o.SaveGmA22stat, "GmA22stat", "SaveGmA22stat");
    add(genotypes && o.snp_svd, "snp_svd", "snp_svd");
    add(genotypes && o.snp_eigen, "snp_eigen", "snp_eigen");
    // The suffix follows the matrix's file name: a G saved as "G" gives "G_eigenvalues". The loop
    // below compares addresses to recognise G and skips it when this line has already listed that
    // name.
    add(g_made && o.G_eigen, std::string(trim(o.G.fname)) + "_eigenvalues", "G_eigen");
    // G's eigenvalues are one result that both options ask for.
    for (const matrix_descriptor* d : {&o.G, &o.A22, &o.GmA22})
        add(o.GmA22_eigen && !(d == &o.G && g_made && o.G_eigen),
            std::string(trim(d->fname)) + "_eigenvalues", "GmA22_eigen");
    add(g_made && o.graphics, "f1", "graphics");
    add(g_made && o.graphics, "histout", "graphics");
    add(g_made && o.plotpca, "f2", "plotpca");
    add(g_made && o.plotpca, "pc1vspc2", "plotpca");
    // The plots build on one another: f3 needs plotpca and extra_info_pca, and f4 needs
    // plotpca_all as well.
    add(g_made && o.plotpca && o.extra_info_pca, "f3", "extra_info_pca");
    add(g_made && o.plotpca && o.extra_info_pca, "pc1vspc2t", "extra_info_pca");
    add(g_made && o.plotpca && o.extra_info_pca && o.plotpca_all, "f4", "plotpca_all");
    add(g_made && o.plotpca && o.extra_info_pca && o.plotpca_all, "pc1vspc2t_all", "plotpca_all");
    // SaveA22InverseComponents and saveRedped write only in the mode without direct inversion
    // of A22, which this program refuses: they name no result here (their echoes say so).
    return out;
}

// Reads the genomic, tornixe and run option states, so the options must have been read before the
// call. The checks come first and the registering of inputs and holding of outputs last; a stop at
// any check leaves those two steps undone.
void check_run_files(const model_description& m) {
    const genomic_options& o = genomic().opt;
    std::vector<run_input> inputs = evaluation_inputs(m, o);
    const std::vector<run_output> outputs = evaluation_outputs(
        m, o, tornixe().use_kelpo, run_options.maxrounds, text_eq(run_options.sol, "se"));
    // Gives " (OPTION SaveG)" for an output that an option asks for and nothing for a file without
    // one, so the messages read well in both cases.
    const auto of = [](const run_output& out) {
        return out.option.empty() ? std::string() : " (OPTION " + out.option + ")";
    };
    // Two results at one file (a link from one name to the other): one would be lost.
    std::vector<std::string> names;
    // Kept in the order of `outputs`, because the indices returned below are used on that list
    // too. The same names are held at the end.
    for (const run_output& out : outputs) names.push_back(out.name);
    // Two equal indices mean that no pair was found.
    if (const auto [i, j] = results_at_one_file(names); i != j) {
        stop_with("check_run_files: the result file \"" + outputs[i].name + "\"" + of(outputs[i]) +
                  " is the result file \"" + outputs[j].name + "\"" + of(outputs[j]) +
                  ": the run would write one over the other");
    }
    for (const run_output& out : outputs) {
        for (const run_input& in : inputs) {
            if (!same_file(out.name, in.name)) continue;
            // Both marks are needed. "freqdata.count" named by OPTION FreqFile passes, but a saved
            // matrix at that name stops the run, as does "freqdata.count" at the name of the data
            // file.
            if (in.read_back && out.frequency) continue;  // read back and kept
            stop_with("check_run_files: the result file \"" + out.name + "\"" + of(out) +
                      " is the " + in.what + " \"" + in.name +
                      "\": the run would write over its input");
        }
        if (is_folder(out.name)) {
            stop_with("check_run_files: the result file \"" + out.name + "\"" + of(out) +
                      " is a folder: the run could not write it");
        }
        // An empty text means the file can be written. Asked last, so a clash with an input or a
        // folder is reported as such and not as a general write fault.
        if (const std::string fault = result_write_fault(out.name); !fault.empty()) {
            stop_with("check_run_files: the result file \"" + out.name + "\"" + of(out) +
                      " cannot be written: " + fault);
        }
    }
    // A matrix that is read is not saved again.
    const struct {
        // ApyGi has a row among the inputs but none here, since evaluation_outputs lists no file
        // for it.
        const matrix_descriptor& d;
        const char* read;
        const char* save;
    } saves[] = {{o.G, "ReadG", "SaveG"},
                 {o.A22, "ReadA22", "SaveA22"},
                 {o.A22i, "ReadA22Inverse", "SaveA22Inverse"},
                 {o.Gi, "ReadGInverse", "SaveGInverse"},
                 {o.GmA22, "ReadGmA22", "SaveGmA22"},
                 {o.GimA22i, "ReadGimA22i", "SaveGmA22Inverse"},
                 {o.M_mat, "ReadM_mat", "SaveM_mat"}};
    if (genomic_setup_runs(m, o)) {
        for (const auto& s : saves) {
            const std::string name(trim(s.d.fname));
            // A matrix also made in this run would have stopped above as an output over its input,
            // so this line is reached for one that is read and not made. Saving under another name
            // gives no message. With lorigid_db the file read is origfile, and fname is compared
            // with that.
            if (!s.d.read || !s.d.save || !same_file(name, read_file(s.d, o))) continue;
            list_write("check_run_files: \"" + name + "\" is read (OPTION " + s.read +
                       ") and kept: OPTION " + s.save + " does not rewrite it");
        }
    }
    // Moved, so `inputs` must not be used after this line.
    set_run_inputs(std::move(inputs));
    // Includes "solutions", which start-up has already held. An empty answer means that every name
    // is held.
    if (const std::string busy = hold_results(names); !busy.empty())
        stop_with(result_in_use_line(busy));
}

}  // namespace quarnel
