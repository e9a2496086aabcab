// Option table, usage screens and support banner of the QC tool.
#include "qctool/driver/qc_usage.h"

#include <utility>

#include "base/cmdarg.h"
#include "base/console.h"
#include "base/format.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qctool/driver/qc_state.h"

namespace quarnel {

namespace {

// Help text: character 1 the category (">" when listed in the long usage only, the category
// then in character 2), the argument up to the first colon, then "*" for an option on by
// default, a blank, and the description.
const std::pair<const char*, const char*> option_table[] = {
    {"--snpfile", "1 mfile:  marker file"},
    {"--snpfile-header", "1 n:  skip first n lines as header"},
    {"--mapfile", "1 cfile:  read map file"},
    {"--maffile", "1 ffile:  read MAF file"},
    {"--pedfile", "1 pfile:  pedigree file"},
    {"--xrefid", "1 xfile:  XrefID file; assumed renumbered pedigree"},
    {"--statfile", "1 qfile:  read QC status from a file instead of computing"},
    {"--qc", "2 {items}:* quality control; see --long-help for details"},
    {"--crm", "2 n:  call rate for markers; default=0.90"},
    {"--cra", "2 n:  call rate for animals; default=0.90"},
    {"--maf", "2 n:  minimum allele frequency; default=0.05"},
    {"--hwe", "2 n:  check for Hardy-Weinberg equilibrium"},
    {"--trio", ">2:  Mendelian check with sire-dam-progeny combination"},
    {"--skip-marker-list", "2 file:  marker positions to be skipped (temporarily excluded) in QC"},
    {"--skip-animal-list", "2 file:  animal ID (same as pedigree if supplied) to be skipped in QC"},
    {"--exclude-marker-list", "2 file:  marker positions to be removed immediately"},
    {"--exclude-animal-list", "2 file:  animal ID to be removed immediately"},
    {"--remove-markers", "2 :* remove unqualified markers in subsequent QC steps"},
    {"--remove-animals", "2 :* remove unqualified animals in subsequent QC steps"},
    {"--check-format", "2 :* check file format precisely"},
    {"--outcallrate", ">2:  save detailed call rate for markers and animals"},
    {"--number_parent_progeny_evaluations", ">2n:  minimum pair of parent-progeny conflicts"},
    {"--exclusion_threshold", ">2n:  error rate for parent-progeny in parentage"},
    {"--exclusion_threshold_snp", ">2n:  error rate for markers in parentage"},
    {"--outparent_progeny", ">2:  save all parent-progeny comparisons"},
    {"--out_snp_exclusion_error_rate", ">2:  save all Mendelian conflicts for markers"},
    {"--check-identity",
     "3 [file]:  check identical genotypes; compare within snpfile if no [file] specified"},
    {"--threshold-identity", "3 n:  criteria of identity = #matched/#compared excluding missing"},
    {"--random-markers-identity", "3 n:  use random n markers for identity checks"},
    {"--fixed-markers-identity",
     "3 file:  use a subset of markers in the file for identity checks"},
    {"--save-markers-identity", ">3:  save the randomly sampled markers used in identity checks"},
    {"--sex-chr", "4 n..:  sex chromosome ID(s)"},
    {"--skip-chr", "4 n..:  chromosome ID(s) to be skipped in QC"},
    {"--exclude-chr", "4 n..:  chromosome ID(s) to be removed immediately"},
    {"--ped-position", "5 a,s,d:  position of animal, sire, and dam ID; default=1,2,3"},
    {"--upg", "5 type:  definition of unknown parents groups (default=\"zero+negative\")"},
    {"--script", "7 file:  read options from the file; overwritten with command-line options"},
    {"--halt-on-warning", "7 :  stop on warning (default: keep going with minor issues)"},
    {"--dry-run", "7 :  show tasks to be performed; no computations"},
    {"--fastread", "7 :  read marker files quickly"},
    {"--marker-storage", "7 {type}:  format on memory storage; type={pack,int,real} default=pack"},
    {"--gzip-level", ">7:  gzip compression level"},
    {"--num-threads", "7 n:  number of threads used for OpenMP; default=1"},
    {"--save-log", "8 [file]:* save log file; default=brondix.log"},
    {"--save-status", "8 [file]:* save QC status; default=brondix.status"},
    {"--save-clean", "8 [suffix]:  save qualified files with the suffix; default=\"_clean\""},
    {"--cleanup-marker-flags",
     "8 n..:  flags for markers being removed from clean files; default=all"},
    {"--cleanup-animal-flags",
     "8 n..:  flags for animals being removed from clean files; default=all"},
    {"--debug n", ">9:  set debug level to n (default=0)"},
    {"--version", "9 :  show version"},
    {"--help", "9 :  show help"},
    {"--long-help", "9 :  show help, all options, and details"},
};

// The rows give the order of the sections on the screen, and qc_print_usage hands each digit to
// show_doc as the key of its section. Digit 6 has no row, and no entry of option_table uses it. An
// option given a digit without a row here would be asked for under no heading, so a new category
// needs its row as well as its digit in the help text.
const std::pair<char, const char*> categories[] = {
    {'1', " Source file specification"}, {'2', " Marker quality-control (QC) options"},
    {'3', " Genomic identity checks"},   {'4', " Marker options"},
    {'5', " Pedigree options"},          {'7', " Job control and performance options"},
    {'8', " File output options"},       {'9', " Miscellaneous options"},
};

// A label followed by a value in 10 columns with 3 decimals, or an integer in 10 columns.
std::string real_line(const char* label, double v) { return label + fmt_F(v, 10, 3); }
// The labels carry their own padding, so the 10 columns of the number start right after them. A
// count of 25 comes out as eight blanks and "25", which ends in the same column as a real_line
// value behind a label of equal length.
std::string int_line(const char* label, int32_t v) { return label + fmt_I(v, 10); }

}  // namespace

// Must run before qc_print_usage, which reads the options back from the registry and not from
// option_table.
void qc_register_options() {
    // The order of registration gives the options their numbers in the registry. The usage screen
    // walks those numbers upwards, so the order within a category is the order of option_table.
    for (const auto& [name, help] : option_table) register_cmdarg(name, help);
}

// Both forms share the option list and the note on --no-. The long form puts the explanations of
// the QC items, marker lists and identity checks between the two, and adds the default thresholds
// at the end.
void qc_print_usage(bool long_usage) {
    // The thresholds at the end of the long screen come from a fresh record, so they follow a
    // change of qc_default_state by themselves. The "default=" words in option_table are plain
    // text and have to be changed by hand along with it.
    const qc_state defaults = qc_default_state();
    // The long listing needs the wider column: --number_parent_progeny_evaluations, marked ">" and
    // so left out of the short screen, has 35 characters and would overrun a width of 30.
    const int32_t width = long_usage ? 40 : 30;
    console_line(" usage: brondix [options]");
    console_line("");
    console_line(" Options:");
    // Keeps the blank separator line from appearing between " Options:" and the first category
    // heading.
    bool first = true;
    for (const auto& [digit, heading] : categories) {
        if (!first) console_line("");
        first = false;
        console_line(heading);
        // The category digit as a one-character string, the form in which show_doc takes its key:
        // '2' becomes "2".
        const std::string key(1, digit);
        // The whole registry is offered once for each category, and show_doc picks the options
        // that belong to the key. Option numbers start at 1, so the last one equals the size of
        // the name list and the loop includes it.
        for (int32_t i = 1; i <= static_cast<int32_t>(cmdarg_registry.cmdarg_names.size()); ++i)
            show_doc(i, key, width, long_usage, 3);
    }
    // Everything in this block is fixed text that describes rules kept elsewhere in the program. A
    // change to the QC items, the reading of marker lists or the identity comparison has to be
    // repeated here, numbers such as 0.98, 0.99 and 0.01 included.
    if (long_usage) {
        console_line("");
        // Each console_line call makes one line of the screen. Where a call holds several
        // literals, the compiler joins them, so the break in the source is not a break in the
        // output, and the blanks at the seams have to be kept.
        console_line(" Quality control options: --qc {crm,maf,mono,hwe,cra,par,h2gc}");
        console_line("    * crm     call rate for markers");
        console_line("    * maf     minor allele frequency");
        console_line("    * mono    monomorphic markers");
        console_line("    * hwe     Hardy-Weinberg equilibrium");
        console_line("    * cra     call rate for animals");
        console_line("    * par     parentage (Mendelian inconsistency) for markers and animals");
        console_line(
            "    * h2gc    heritability of gene content, with --pedfile (not in \"all\"): a "
            "marker fails");
        console_line(
            "              when the lower h2 of --bound-h2gc (default 0.98 0.99) fits its gene "
            "content");
        console_line("              better than the higher (likelihood ratio test, p < 0.01)");
        console_line("");
        // The same list file is read in two ways: with a map its lines name markers, without one
        // they are column positions. The text therefore also says what becomes of a line that
        // matches nothing: it is counted in a warning in the first case and stops the run in the
        // second.
        console_line(" Marker lists: --exclude-marker-list, --skip-marker-list");
        console_line(
            "    * without --mapfile  one marker position per line (its column in the "
            "marker file)");
        console_line("    * with --mapfile     the markers as the map names them, not positions:");
        console_line(
            "                         a map with a header line: SNP names, one per line "
            "or in the");
        console_line("                         map's layout with its header line;");
        console_line(
            "                         a map without one: the first two integers of the "
            "marker's");
        console_line("                         map line (marker number and chromosome)");
        console_line(
            "    With --mapfile, a list line that names no marker of the map changes nothing; "
            "a");
        console_line(
            "    warning counts such lines. Without it, a line whose first value is not a "
            "position from");
        console_line(
            "    1 to the number of markers stops the run, naming the line (a blank line is "
            "passed over).");
        console_line(
            "    A skipped marker is left out of the checks and counted among the unqualified");
        console_line(
            "    markers of the summary, but keeps its genotypes and stays in the clean files.");
        console_line("");
        // "Above" is strict in this text: a pair equal at 99 of 100 compared markers has the share
        // 0.99 and is not reported at a threshold of 0.99. That is why a threshold of 1 reports no
        // pair, while 0 reports a pair with a single match.
        console_line(
            " Identity checks: --check-identity compares the genotypes the QC kept: a marker "
            "that a");
        console_line(
            "    check flagged is missing in every animal (--remove-markers, the default) and so "
            "is");
        console_line(
            "    compared in no pair. A pair is reported when its share of equal genotypes is "
            "above");
        console_line(
            "    --threshold-identity (0 to 1: at 1 no pair is, at 0 every pair with a matching");
        console_line(
            "    marker). --save-markers-identity saves the subset of "
            "--random-markers-identity or");
        console_line(
            "    --fixed-markers-identity (positions, one a line); without a subset nothing is "
            "saved.");
        console_line("");
        console_line(
            " Option values lose their leading and trailing blanks: --save-status "
            "\" st \" saves");
        console_line(
            "    the file \"st\". No file name given by an option begins or ends with a "
            "blank.");
    }
    // From here on the text belongs to both forms again.
    console_line("");
    // Explains the "*" that option_table sets after the colon of options such as --qc,
    // --check-format and --save-log. An option turned on by default needs that mark in its help
    // text for this note to cover it.
    console_line(
        "  * Set by default. Turn off the option by putting --no- as a prefix instead of --.");
    console_line("    For example, use --no-check-format to avoid checks for the file format.");
    // The short screen ends here; the default thresholds below belong to the long one.
    if (!long_usage) return;
    console_line("");
    console_line(" Default criteria/threshold for quality control:");
    // Apart from the Hardy-Weinberg line, the value labels below are padded to 44 characters, so
    // their numbers end in column 54. A reworded label has to keep that length for the column to
    // stay straight.
    console_line(real_line("    crm        call rate for markers:       ", defaults.crm_threshold));
    console_line(real_line("    maf        minor allele frequency:      ", defaults.maf_threshold));
    // This check has no threshold in the record, so its value is text: "    0 or 1" is padded by
    // hand to the 10 columns of a number. The std::string is needed because two literals cannot be
    // added with +.
    console_line(std::string("    mono       monomorphic markers:         ") + "    0 or 1");
    // A heading without a value: the label of its number is 56 characters long and takes a line of
    // its own, with the value ending in column 66.
    console_line("    hwe        Hardy-Weinberg deviations    ");
    console_line(real_line("               abs(observed -  expected heterozygotes): ",
                           defaults.hwe_threshold));
    console_line(real_line("    cra        call rate for animals:       ", defaults.cra_threshold));
    // A heading for the three parentage values that follow: the least number of markers compared,
    // then the error rates for animals and for markers.
    console_line("    par        parentage for markers and animals");
    // The one whole number among the defaults, hence int_line; printed by real_line it would carry
    // three decimals.
    console_line(
        int_line("               # of markers needed:         ", defaults.min_comparisons));
    console_line(
        real_line("               error rate for animals:      ", defaults.animal_error_threshold));
    console_line(
        real_line("               error rate for markers:      ", defaults.marker_error_threshold));
    console_line(
        real_line("    identity of genotypes:                  ", defaults.identity_threshold));
}

// Sets both results. The text is first brought to 10 characters, so version[0] exists even when
// the library gives an empty text. "1.2.13" becomes "1.2.13" with four blanks and counts as
// supported; an empty text becomes ten blanks and does not.
void qc_zlib_supported(bool& supported, std::string& version) {
    version = fit(zlib_version_text(), 10);
    supported = !(version[0] == '0' || version[0] == ' ');
}

// Asks qc_zlib_supported and drops the text, so that this answer and the banner rest on one rule.
bool qc_zlib_present() {
    bool supported = false;
    std::string version;
    qc_zlib_supported(supported, version);
    return supported;
}

// Settled when this file is compiled: compilers define _OPENMP when OpenMP is switched on for the
// file. The answer holds for the whole program as long as the other files are built with the same
// setting.
bool qc_openmp_supported() {
#ifdef _OPENMP
    return true;
#else
    return false;
#endif
}

// Writes two lines whatever the build offers, since a missing library is reported and not passed
// over. It needs neither the option table nor a state record, so it may be called before
// qc_register_options.
void qc_show_banner() {
    bool supported = false;
    std::string version;
    qc_zlib_supported(supported, version);
    // The version is written as received, its blank padding included.
    console_line(supported ? " Supporting zlib version " + version
                           : std::string(" No zlib functions available."));
    // Both branches are literals here, so no std::string is needed as in the zlib line above,
    // where one branch is a joined string.
    console_line(qc_openmp_supported() ? " Supporting multithreading with OpenMP."
                                       : " No multithreading available.");
}

}  // namespace quarnel
