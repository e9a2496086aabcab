// Options of allele frequencies, genotype quality control, parentage, exports, principal
// components and the statistics on SNP effects.
#include <string>
#include <type_traits>

#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "genomic/options/option_groups.h"
#include "genomic/options/option_values.h"
#include "sparsepack/tornixe_state.h"

namespace quarnel {

namespace {

// Present: the flag goes on and the echo is written; a value changes nothing, and the run says
// so after the echo.
bool flag_option(const char* key, bool& flag, std::string_view echo) {
    // The result tells whether the option was present. The check_diagonal_GimA22i call uses it to
    // add a note after the echo; the other callers drop it.
    const option_value v = read_option(key);
    if (!v.present()) return false;
    flag = true;
    message_line(echo);
    v.warn_values_ignored();
    return true;
}

// Present: on, and a value "1" or "0" decides; any other word is warned of and the switch is
// on, as alone. The echo shows the setting.
void switch_option(const char* key, bool& flag, std::string_view echo) {
    const option_value v = read_option(key);
    if (!v.present()) return;
    // The flag is raised first and the value may lower it again. So monomorphic 0 ends as false,
    // monomorphic alone as true, and monomorphic with an unknown word as true after a warning.
    flag = true;
    if (v.given() && v.switch_value(1) >= 0) flag = v.switch_value(1) == 1;
    if (v.given() && v.switch_value(1) < 0)
        v.warn_switch_word(1, "read as OPTION " + std::string(key) + " alone");
    list_write(echo, flag);
}

// Present: on, and exactly one value "1" or "0" decides (any other word as in switch_option);
// the echo is the text alone.
void one_switch_option(const char* key, bool& flag, std::string_view echo) {
    const option_value v = read_option(key);
    if (!v.present()) return;
    flag = true;
    // Only a single value is looked at, here and in the warning below. With two values, as in
    // outcallrate 0 5, the flag stays on and the 0 is not considered.
    if (v.n == 1 && v.switch_value(1) >= 0) flag = v.switch_value(1) == 1;
    if (v.n == 1 && v.switch_value(1) < 0)
        v.warn_switch_word(1, "read as OPTION " + std::string(key) + " alone");
    message_line(echo);
}

// Present: on; with exactly one value that value is the limit. The echo shows the limit.
void limit_option(const char* key, bool& flag, double& limit, std::string_view echo) {
    const option_value v = read_option(key);
    if (!v.present()) return;
    flag = true;
    // With no value, or more than one, the limit keeps the value it had before the call, and the
    // echo shows that one. So callrate alone filters at the limit already stored, while callrate
    // 0.95 filters at 0.95.
    if (v.n == 1) limit = v.r8(1);
    echo_formatted(echo, limit);
}

// A value: all values truncated into a list. Alone, the option is warned of and ignored.
void list_option(const char* key, bool& flag, Vec<int32_t>& list, std::string_view takes,
                 std::string_view echo) {
    const option_value v = read_option(key);
    if (!v.given_or_warn(takes)) return;
    flag = true;
    // A new list of exactly n entries replaces the old one, so nothing of an earlier list is left.
    // It is indexed from 1, in step with the value numbers of the option.
    list = Vec<int32_t>(v.n, 0);
    std::string line(echo);
    for (int k = 1; k <= v.n; ++k) {
        list(k) = v.i4(k);
        // The separator goes before every entry but the first, so 1 2 30 ends the line as "1 2 30"
        // after the echo text, which brings its own trailing blank.
        line += (k > 1 ? " " : "") + value_text(list(k));
    }
    console_line(line);
}

// Takes the first value as an integer when T is int32_t and as a real otherwise. Absent or without
// a value, the option leaves the field untouched, writes no echo and returns false; the callers
// here ignore the result.
template <class T>
bool value_option(const char* key, T& value, std::string_view echo) {
    const option_value v = read_option(key);
    if (!v.given()) return false;
    // Decided at compile time from the type of the field. An integer field of another width would
    // take the second branch and be converted from a real, so such a field needs a branch of its
    // own.
    if constexpr (std::is_same_v<T, int32_t>)
        value = v.i4(1);
    else
        value = v.r8(1);
    message_line(std::string(echo) + value_text(value));
    return true;
}

// The three options that need the inverse of the equations switch the solver to the sparse
// package's inverse, except in the programs that cannot give it.
void snp_statistics_option(const genomic_options& o, const option_value& v, std::string_view echo) {
    message_line(echo);
    v.warn_values_ignored();
    // The refusal comes before any solver setting is changed. The name must match exactly after
    // strip, so a new program that cannot give the inverse has to be added to this list.
    for (const char* name : {"tremvok2", "ctremvok2", "tarvesk", "pomrith"}) {
        if (strip(o.program_name) == name) {
            console_line("       OPTION not available in this program");
            stop(1);
        }
    }
    // These settings go into state shared by the whole program, not into o, which is const here.
    // They overwrite a solver chosen before this call.
    genomic().opt.solv_method = fit("TORNIX", 20);
    tornixe().use_kelpo = true;
    console_line("     solv_method set to TORNIX");
    console_line("     use_kelpo set to .true.");
}

}  // namespace

// Looks the options up in a fixed sequence, which is also the order of their echoes. Where two
// options write the same field, the one read later in this function wins, whatever their order in
// the parameter file; the comments below name such cases. The program name in o must be set before
// the call, since the statistics on SNP effects are refused by name. Some bad values stop the run
// at once, others are only warned of or stored as given.
void read_quality_control_options(genomic_options& o) {
    if (const option_value v = read_option("minfreq"); v.given()) {
        o.minfreq = v.r8(1);
        // Echoed before the range check, so the listing shows the value even when the next step
        // refuses it.
        message_line(" * Use only SNP with allele freq > minfreq (default minfreq = 0.05): " +
                     value_text(o.minfreq));
        // A minor allele frequency lies in 0 to 0.5: below 0 would remove nothing, as 0 does,
        // and above 0.5 every marker.
        if (!(o.minfreq >= 0.0 && o.minfreq <= 0.5)) {
            stop_with("OPTION minfreq takes a minor allele frequency from 0 to 0.5, not " +
                      std::string(v.word(1)));
        }
    }
    limit_option("callrate", o.callrate, o.callrate_limit,
                 " * Use only SNP with call rate > callrate (default call rate = 0.9): ");
    one_switch_option("outcallrate", o.outcallrate,
                      " * print call rate information for Locus and Individuals");
    one_switch_option("outparent_progeny", o.outparent_progeny,
                      " * print parent_progeny information");
    value_option("whichsnpdiv", o.whichsnpdiv,
                 " * which #snp divisor for parent progeny 1-effective, 2-total: ");
    // The echo gives .true. as the default here, so the bare option confirms the setting and only
    // the value 0 turns the cleaning off. The three switches that follow have .false. as their
    // stated default, and there the bare option makes the change.
    switch_option("monomorphic", o.monomorphic, "* Clean monomorphic SNPs (default .true.): ");
    switch_option("no_quality_control", o.no_quality_control,
                  "* No Quality Control Checks !!!!! (default .false.): ");
    switch_option("restart_after_quality_control", o.restart_after_quality_control,
                  "* Restart after Quality Control !!!!! (default .false.): ");
    switch_option("stop_after_quality_control", o.stop_after_quality_control,
                  "* Stop after Quality Control !!!!! (default .false.): ");
    limit_option("callrateAnim", o.callrateAnim, o.callrateAnim_limit,
                 " * Use Animals with  call rate > call rate (default call rate = 0.9): ");
    flag_option("simpleImputation", o.simpleImputation,
                "* Performs a simple imputation based on allele frequency");
    // Acts only when it stands alone, as h2_gene_content does below; with a value the line is
    // ignored and a warning says so.
    if (read_option("saveCleanSNPs").alone_or_warn()) {
        o.saveCleanSNPs = true;
        list_write("* Save Clean SNP data to (SNP_file)_clean file (default .false.)");
    }
    if (read_option("h2_gene_content").alone_or_warn()) {
        o.h2_gene_content = true;
        list_write("* Test Heretability of gene content (default .false.)");
    }
    // The excluded and the included chromosomes go into separate lists with separate flags, so
    // giving one option does not clear the other.
    list_option("excludeCHR", o.excludeCHR, o.excludeCHR_list, "chromosome numbers",
                " * Exclude Chromosomes (default .false.): ");
    list_option("includeCHR", o.includeCHR, o.includeCHR_list, "chromosome numbers",
                " * Include Chromosomes (default .false.): ");
    list_option("excludeSample", o.excludeSample, o.excludeSample_list, "genotype line numbers",
                " * Exclude Samples (default .false.): ");
    // Without a value nothing changes and no echo appears, so the bare option does not select a
    // method.
    if (const option_value v = read_option("verify_parentage"); v.given()) {
        o.verify_parentage = v.int_text(1);
        echo_formatted(" * Verify parent-progeny (default 3): ", o.verify_parentage);
    }
    flag_option("trio", o.trio, " * Verify parent-progeny using trio information: ");
    flag_option("missingAIPL", o.missingAIPL,
                " * Recode genotype file '3' and '4' codes treat as missing '5' ");
    flag_option("QMSim", o.QMSim,
                " * Read Input from QMSim codes '0' '2' '5' , '3' | '4'  -> '1' ");
    value_option("sex_chr", o.sex_chr, " * Sex Chromosome(s) (default 0) >=");
    if (const option_value v = read_option("high_correlation"); v.present()) {
        o.high_correlation = true;
        // The values are positional and each is optional from the right: one value sets the
        // frequency range and leaves the share of animals at its earlier setting, two values set
        // both. The echo prints the pair that holds afterwards.
        if (v.n >= 1) o.highcorr_freq_range = v.r8(1);
        if (v.n >= 2) o.highcorr_animals = v.r8(2);
        console_line(" * Verify high correlated SNPs (default .false.). ");
        echo_formatted("   Allele freq range, % animals with other genotypes combinations:",
                       o.highcorr_freq_range, o.highcorr_animals);
    }
    flag_option("output_high_correlation", o.output_high_correlation,
                " * Output high correlation resultsMethod to do highcorr (default .false.) ");
    // Both this option and snp_effect_gebv write snp_from_dgv. The gebv option is read second, so
    // with both present snp_from_dgv ends as false, although snp_effect_dgv remains true.
    if (const option_value v = read_option("snp_effect_dgv"); v.present()) {
        o.snp_effect_dgv = o.snp_from_dgv = true;
        console_line(" * Get SNP effects from dgv instead of gebv ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("snp_effect_gebv"); v.present()) {
        o.snp_effect_gebv = true;
        o.snp_from_dgv = false;
        console_line(" * Get SNP effects from gebv instead of dgv ");
        v.warn_values_ignored();
    }
    // The three statistics options build on each other and none clears a flag: snp_p_value sets
    // one flag, snp_var adds the variance, snp_pev sets all three. Given together, they yield the
    // union. The flags are raised before the program name is checked, but a refused program stops
    // there, so no run goes on with them.
    if (const option_value v = read_option("snp_p_value"); v.present()) {
        o.snp_p_value = true;
        snp_statistics_option(o, v, " * Get p-values for SNP effects ");
    }
    if (const option_value v = read_option("snp_pev"); v.present()) {
        o.snp_pev = o.snp_var = o.snp_p_value = true;
        snp_statistics_option(o, v, " * Get PEV and p-values for SNP effects ");
    }
    if (const option_value v = read_option("snp_var"); v.present()) {
        o.snp_var = o.snp_p_value = true;
        snp_statistics_option(o, v, " * Get VAR and p-values for SNP effects ");
    }
    flag_option("calculate_LD", o.calculate_LD, " * Calculate LD as Rsq (default .false.) ");
    // The narrower LD options switch on what they depend on: by chromosome implies the calculation
    // itself, and by position, read next, implies both. Neither needs calculate_LD in the
    // parameter file.
    if (const option_value v = read_option("LD_by_chr"); v.present()) {
        o.calculate_LD = o.LD_by_chr = true;
        console_line(" * Calculate LD within CHR (default .false.) ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("LD_by_pos"); v.present()) {
        o.calculate_LD = o.LD_by_chr = o.LD_by_pos = true;
        // The window is optional; without a value the stored ld_window is kept and echoed.
        if (v.given()) o.ld_window = v.i4(1);
        echo_formatted(" * Calculate LD within CHR by Position (default .false.) ", o.ld_window);
    }
    // Sets its own flag and limit only, and leaves calculate_LD as the options above set it.
    limit_option("filter_by_LD", o.filter_by_LD, o.ld_filter,
                 " * Filter SNP by LD  (default .false.) ");
    value_option("thr_output_LD", o.thr_output_LD, " * Threshold to printout LD   (default 0.1) ");
    if (const option_value v = read_option("SNP_moving_average"); v.present()) {
        // The number of neighbours has to be given, so the bare option ends the run before the
        // flag is set, instead of averaging over a count nobody chose. The windows_variance option
        // follows the same pattern.
        if (v.alone()) {
            console_line(" Error SNP_moving_average needs 1 parameter!!");
            stop(1);
        }
        o.SNP_moving_average = true;
        if (v.n == 1) o.moving_average_snps = v.i4(1);
        echo_formatted(
            " * Calculate SNP effects with moving average (default .false.), # of adjacent SNP: ",
            o.moving_average_snps);
    }
    if (const option_value v = read_option("which_weight"); v.given()) {
        bool set = false;
        // The word is tested first, so a name is not converted to a number. Any word that starts
        // with nonlinearA selects weight 4.
        if (v.word(1).starts_with("nonlinearA")) {
            o.which_weight = 4;
            set = true;
        } else if (v.value(1) > 0.0f) {
            o.which_weight = v.i4(1);
            // The second value counts only for weight 3: which_weight 3 0.2 stores a degree of
            // belief of 0.2, while which_weight 2 0.2 leaves weight_belief alone.
            if (v.n == 2 && o.which_weight == 3) o.weight_belief = v.r8(2);
            set = true;
        }
        if (set) {
            std::string line =
                " * SNP weight that is generated by sylvarn: " + value_text(o.which_weight);
            // Tests the stored number, not the word, so which_weight 4 is labelled like the
            // nonlinearA form.
            if (o.which_weight == 4) line += ": Nonlinear A";
            console_line(line);
            if (o.which_weight == 3)
                echo_formatted(" * degree of belief for prior of van(SNP):", o.weight_belief);
        }
    }
    if (const option_value v = read_option_pair("SNP_variance_limit", "snp_variance_limit");
        v.given()) {
        o.SNP_variance_limit = v.r8(1);
        echo_formatted(
            " * Threshold to SNP variance; effective in custom variance only (default unlimited) ",
            o.SNP_variance_limit);
    }
    if (const option_value v = read_option("windows_variance"); v.present()) {
        if (v.alone()) {
            console_line(" Error windows_variance needs 1 parameter!!");
            stop(1);
        }
        o.windows_variance = true;
        if (v.n == 1) o.windows_variance_snps = v.i4(1);
        echo_formatted(
            " * Calculate variance of adjacents SNP effects  (default .false.), # of adjacent "
            "SNP: ",
            o.windows_variance_snps);
    }
    if (const option_value v = read_option("windows_variance_mbp"); v.present()) {
        o.windows_variance_mbp = true;
        // Without exactly one value the window size in base pairs keeps its earlier setting,
        // though the option is on.
        if (v.n == 1) {
            // Megabases to base pairs in 4-byte arithmetic, truncated.
            const float bp = v.value(1) * 1000000.0f;
            // Must come before the cast, because converting a float outside the range of the
            // integer is undefined in C++. A window of 1.5 gives 1500000; 2147 still fits, 2148
            // reaches past the limit and stops the run. The negated form catches a NaN too.
            if (!(bp < 2147483648.0f && bp > -2147483648.0f))
                stop_option_conversion(v.key, v.txt(1));
            o.windows_variance_bp = static_cast<int32_t>(bp);
        }
        echo_formatted(" * Calculate variance of adjacents SNP effects, in Mb: ",
                       o.windows_variance_bp);
    }
    // A trait and an effect make sense only as a pair, so any count other than two sets nothing
    // and writes no echo. The first value is the trait, the second the effect.
    if (const option_value v = read_option("sylvar_trt_eff"); v.n == 2) {
        o.sylvar_trt_eff = true;
        o.sylvar_trait = v.i4(1);
        o.sylvar_effect = v.i4(2);
        echo_formatted(" * Perform sylvar only for given Trait/Effect combination (default all) ",
                       o.sylvar_trait, o.sylvar_effect);
    }
    value_option("windows_variance_type", o.windows_variance_type,
                 " * Type of caluation of varianace of adjacents SNP  (default 1): ");
    value_option("whichqtldiv", o.whichqtldiv, " * Type of divisor for %var explained : ");
    if (const option_value v = read_option("testvarqtl"); v.present()) {
        // On unless the option has exactly one value and that value is zero; any other number,
        // such as 2, turns it on as the bare option does.
        o.testvarqtl = !(v.n == 1 && v.value(1) == 0.0f);
        echo_formatted(" * Set Zu to get var(Zu) instead of ZDu: ", o.testvarqtl);
    }
    // As in the other calls of limit_option, a single value replaces the limit and the bare option
    // tests against the one already stored.
    limit_option("hwe", o.hwe, o.hwe_limit, " * Verify HWE for SNPs (default .false.): ");
    if (flag_option("check_diagonal_GimA22i", o.check_diagonal_GimA22i,
                    " * Remove individuals with diagonal of G Inverse < A22 Inverser (default "
                    ".false.): ")) {
        // The echo promises a removal that no step makes; the check it names runs anyway.
        list_write(
            "  NOTE: OPTION check_diagonal_GimA22i removes no animal: whenever GimA22i is made, "
            "the animals whose diagonal of G-inverse is below that of A22-inverse are counted "
            "and listed in \"Check_Diagonal_GimA22i\", with the option or without it, and stay "
            "in the evaluation");
    }
    // Two spellings of one option that write the same flag and limit. The longer one is read
    // second: with 1.5 under the first key and 1.6 under the second, the limit is 1.6. If the
    // second stands alone, it keeps and echoes the 1.5.
    for (const char* key : {"threshold_diagonal_g", "high_threshold_diagonal_g"})
        limit_option(key, o.threshold_diagonal_g, o.high_diag_threshold,
                     " * Set the exclusion threshold for diagonal of G (default .false.): ");
    limit_option("low_threshold_diagonal_g", o.low_threshold_diagonal_g, o.low_diag_threshold,
                 " * Set the exclusion threshold for low diagonal of G (default .false.): ");
    if (const option_value v = read_option("exclusion_threshold_nb"); v.given()) {
        o.exclusion_threshold_nb = true;
        // The truncated count is stored first and then compared with the real value, so the
        // warning below appears only when truncation changed something: 2.0 equals its count 2 and
        // passes quietly.
        o.exclusion_count = v.i4(1);
        // The count is read as a real and truncated; a fraction would change the test without
        // a word (1.5 counts as 1, so 2 conflicts already exceed it).
        if (int32_t whole = 0;
            !v.int_of(1, whole) && static_cast<float>(o.exclusion_count) != v.value(1))
            v.warn_word(1, "a whole count", "read as " + std::to_string(o.exclusion_count));
        echo_formatted(
            " * Set the exclusion threshold (nb conflicts) to determine parent-progeny conflict "
            "(default 1): ",
            o.exclusion_count);
    }
    if (const option_value v = read_option("exclusion_threshold"); v.given()) {
        // Given in percent, stored as a fraction: 2 becomes 0.02, and the echo shows the stored
        // fraction. Code that uses the field must not divide by 100 again.
        o.exclusion_threshold = v.r8(1) / 100.0;
        echo_formatted(
            " * Set the exclusion threshold (% conflicts) to determine parent-progeny conflict "
            "(default 1 %): ",
            o.exclusion_threshold);
    }
    if (const option_value v = read_option("exclusion_threshold_snp"); v.given()) {
        // Same conversion from percent as above, here for the conflicts of one SNP locus: 10 is
        // stored as 0.1.
        o.exclusion_threshold_snp = v.r8(1) / 100.0;
        echo_formatted(
            " * Set the exclusion threshold to determine parent-progeny conflict for SNP locus "
            "(default 10 %): ",
            o.exclusion_threshold_snp);
    }
    value_option("number_parent_progeny_evaluations", o.number_parent_progeny_evaluations,
                 " * Set the number of paretn-progeny evaluations for exclusion of SNPS with "
                 "parent-progeny conflicts (default 100): ");
    flag_option("out_snp_exclusion_error_rate", o.out_snp_exclusion_error_rate,
                " * Generate statistics of SNP Mendelian error rate");
    value_option("thrWarnCorAG", o.thrWarnCorAG,
                 " * Set the threshold to issue a warning if low cor(A22,G) (default 0.5): ");
    value_option("thrStopCorAG", o.thrStopCorAG,
                 " * Set the threshold to Stop the analysis if low cor(A22,G) (default 0.3): ");
    if (const option_value v = read_option("threshold_duplicate_samples"); v.given()) {
        // The value is kept even when the warning below applies. Unlike minfreq, a value out of
        // place here does not stop the run.
        o.threshold_duplicate_samples = v.r8(1);
        message_line(" * Set the threshold to check duplicate samples (default 0.9): " +
                     value_text(o.threshold_duplicate_samples));
        // Genomic correlations lie in -1 to 1 and those of unrelated animals near 0: below 0
        // the check lists unrelated pairs as duplicates, at -1 or less every pair.
        if (o.threshold_duplicate_samples < 0.0) {
            v.warn_word(1, "a correlation from 0 to 1",
                        "read as given: every pair of genotyped animals whose correlation is "
                        "above it is listed as a possible duplicate");
        }
    }
    value_option("thrCorAG", o.thrCorAG,
                 " * Set the threshold of A22 to calculate cor(A22,G) (default 0.02): ");
    flag_option("plotpca", o.plotpca, "* Plot principal components G (default .false): ");
    // Plotting all individuals implies the plot itself, so plotpca need not be given as well.
    if (const option_value v = read_option("plotpca_all"); v.present()) {
        o.plotpca = o.plotpca_all = true;
        list_write(
            "* Plot principal components G for all individuals (included removed) (default "
            ".false): ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("extra_info_pca");
        v.given_or_warn("a file and a column")) {
        o.extra_info_pca = true;
        o.pca_info_file = left_adjust(v.txt(1));
        // A missing column becomes 0, which the range check below refuses, so the column is in
        // effect required. With breeds.txt 3 the class comes from the third field; with breeds.txt
        // alone the run stops.
        o.pca_info_column = v.n >= 2 ? v.i4(2) : 0;
        list_write("* Extra Information to Plot principal components");
        // The plot reads the class from one of the first 20 fields of each line.
        if (o.pca_info_column < 1 || o.pca_info_column > 20)
            stop_with("OPTION extra_info_pca: the column must be from 1 to 20, not",
                      o.pca_info_column);
    }
    flag_option("hete", o.hete, "* hete output: ");
    if (const option_value v = read_option("savePLINK"); v.present()) {
        o.savePLINK = true;
        list_write("* Save clean data in PLINK format (default=.false.)");
        // Only a single value is interpreted. Without one, the clean setting and the mode stay as
        // they were and just savePLINK is raised.
        if (v.n == 1) {
            const std::string_view w = v.word(1);
            // Three spellings of each word are accepted. Any other word, a mixed one such as cLEAN
            // included, falls through to the last branch and is taken as a number.
            if (w == "clean" || w == "CLEAN" || w == "Clean") {
                o.plink_clean = true;
                list_write("* Save clean data in PLINK format (default=.false.)");
            } else if (w == "no-clean" || w == "NO-CLEAN" || w == "No-Clean") {
                o.plink_clean = false;
                list_write("* Save no-clean (raw) data in PLINK format (default=.false.)");
            } else {
                // A number sets the mode only and leaves plink_clean as it was.
                o.plink_mode = v.i4(1);
                list_write("* Save data in PLINK format (default=.false.)", o.plink_mode);
            }
        }
    }
    // This and the remaining export flags go on by mere presence and are independent of each
    // other, so several formats can be asked for in one run. A value does not turn them off:
    // saveCERVUS 0 still raises the flag, and the run says that the value was ignored.
    flag_option("saveCERVUS", o.saveCERVUS, "* Save data in Cervus format (default=.false.)");
    flag_option("saveGENSEL", o.saveGENSEL, "* Save data in GENSEL format (default=.false.)");
    flag_option("save_genotype_space", o.save_genotype_space,
                " * Save genotype in delimited with space (default=.false.)");
    flag_option("save_hsphase", o.save_hsphase,
                " * Save genotype and map in hsphase format delimited with space "
                "(default=.false.)");
}

}  // namespace quarnel
