// Usage texts of veldra+ and wenzolt+. Only printed: nothing named in them is run here.
#include "util/sibling_help.h"

#include <string>
#include <string_view>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/stop.h"
#include "genomic/options/options_help.h"

namespace quarnel {

namespace {

// One line per row; the first character tells its layout: H free-form, O option, D description,
// S sub-item, and "-" an empty line. Texts keep their trailing blanks.
constexpr std::string_view veldra_rows = R"(-
H***************
H*   VELDRA+   *
H***************
-
HComputation of variance components, solutions, and s.e.
HDefault behavior avoids variance components estimation
HFor help about genomics, use veldra+ --help-genomic
-
OOPTION SNP_file snp
DSpecify the SNP file name to use genotype data.
-
OOPTION method VCE (default BLUP with veldra options)
DRun tarvesk for variance component estimation (default running veldra)
-
OOPTION conv_crit 1d-12
DConvergence criterion (default 1d-10)
-
OOPTION maxrounds 1000
DMaximum rounds (default 5000).
DWhen maxrounds=0, calculates BLUP without iterating REML and some statistics
-
OOPTION EM-REML 10
DRun EM-REML (POMRITH) for first 10 rounds (default 0).
-
OOPTION use_kelpo
DRun the program with KELPO (modified TORNIX). The computing time can be dramatically improved.
-
OOPTION tol 1d-12
DTolerance (or precision) (default 1d-14) for positive definite matrix and g-inverse subroutines.
DConvergence may be much faster by changing this value.
-
OOPTION sol se
DStore solutions and those standard errors.
-
OOPTION origID
DStore solutions with original IDs.
-
OOPTION store_pev_pec 6
DStore triangular matrices of standard errors and its covariances for correlated random effects
Dsuch as direct-maternal effects and random-regression effects in “pev_pec_vdra”.
-
OOPTION residual
Dy-hat and residuals will be included in “yhat_residual”.
-
OOPTION missing -999
DSpecify the missing value (default 0) in integer.
-
OOPTION constant_var 5 1 2 ...
D5: effect number
D1: first trait number
D2: second trait number
Dimplying the covariance between traits 1 and 2 for effect 5.
-
OMore information:
DApplication program details: README.md of the QUARNEL repository
DVELDRA family manual: README.md of the QUARNEL repository
)";

// Read row by row by print_rows, in the same layout as the table above. The literal is raw, so
// everything between its delimiters is printed and a source comment cannot be put inside it. The
// first row follows the opening parenthesis directly, because a line break there would add one
// more empty line to the output. The text must not contain a closing parenthesis directly followed
// by a straight double quote, which would end the literal.
constexpr std::string_view wenzolt_rows = R"(-
H****************
H*   WENZOLT+   *
H****************
-
HGibbs sampler for mixed threshold-linear models involving multiple categorical and linear variables.
HThresholds and variances can be estimated or assumed.
HFor help about genomics, use wenzolt+ --help-genomic
-
OOPTION SNP_file snp
DSpecify the SNP file name to use genotype data.
-
OOPTION cat 0 0 2 5
D“0” indicate that the first and second traits are linear.
D“2” and “5” indicate that the third and fourth traits are categorical with 2 (binary) and 5 categories.
-
OOPTION fixed_var all
DStore all samples for solutions in all_solutions and posterior means and SD for all effects in final_solutions
DThis assumes that (co)variances in the parameter file are known.
-
OOPTION fixed_var all 1 2 3
DStore all samples for solutions in all_solutions and posterior means and SD for 1, 2, and 3 effects in final_solutions
DThis assumes that (co)variances in the parameter file are known.
-
OOPTION fixed_var mean
DOnly posterior means and SD for solutions are calculated for all effects in final_solutions
DThis assumes that (co)variances in the parameter file are known.
-
OOPTION fixed_var mean 1 2 3
DOnly posterior means and SD for solutions are calculated for effects 1, 2, and 3 in final_solutions
DThis assumes that (co)variances in the parameter file are known.
-
OOPTION solution all
DStore all samples for solutions in all_solutions and posterior means and SD for all effects.
DCaution: this option will create a huge output solution file when you run many rounds and/or use a large model.
-
OOPTION solution all 1 2 3
DStore all samples for solutions in all_solutions and posterior means and SD for 1, 2, and 3 effects.
DCaution: this option will create a huge output solution file when you run many rounds and/or use a large model.
-
OOPTION solution mean
DOnly posterior means and SD for solutions are calculated for all effects in final_solutions while sampling (co)variances.
-
OOPTION solution mean 1 2 3
DOnly posterior means and SD for solutions are calculated for effects 1, 2, and 3 in final_solutions while sampling (co)variances.
-
OOPTION origID
DStore solutions with original IDs.
-
OOPTION save_halfway_samples 5000
DThe program saves every “5000” samples to restart or recover the job right after the last saved samples.
DIt is useful when the program accidentally stopped.
-
OOPTION cont 10000
D10000 is the number of samples run previously. The user can restart the program from the last run.
DThe files binary_final_solutions, gibbs_samples and fort.99 are needed as inputs.
DWhen using this option, all output files will be replaced by new ones.
DBefore running with this option, all files should be backed up.
-
OOPTION prior 5 2 -1 5 
DDegree of belief for all random effects should be specified using the following structure:
DOPTION prior eff1 db1 eff2 db2 … effn dbn -1 dbres
Seffx: effect number
Sdbx degree of belief for this random effect
SThe number after -1 corresponds to the degree of belief of the residual variance.
-
OOPTION seed 123 -432
DTwo seeds for a random number generator can be specified.
-
OOPTION thresholds 0.0 1.0 2.0
DSet the fixed thresholds. No need to set 0 for binary traits.
-
OOPTION residual 1
DSet the residual variance = 1 for categorical traits.
DFor binary traits, the residual variance is automatically set to 1, so no need to use this option.
-
OOPTION pos_def x.x
DSpecify checking pos-def for fixed effects where x.x is a tolerance (default=1d-08).
-
OOPTION censored 1 0
DNegative values for the categorical trait in the data set indicate censored records.
D“1 0” determines that the first categorical trait is censored and the second uncensored.
-
OOPTION external_halfway_script name n
DThe program  will stop every n iterations, write samples of variances, unknowns and thresholds, wait for external process name to run and then restart.
DThis is useful to compute diagnostics from samples without storing them or modifying the program.
-
OOPTION save_halfway_samples n
DThe program saves intermediate samples every n rounds
DThe program can restart the sampling form the last round where the intermediate files were saved.
DTo restart, add OPTION cont 1 to your parameter file and run wenzolt+ again.
DInput 3 numbers (samples, burn-in, and interval) according to save_halfway_samples.txt.
-
OMore information:
DApplication program details: README.md of the QUARNEL repository
DVELDRA family manual: README.md of the QUARNEL repository
)";

// Cuts the rows off the front of the view one at a time, without copying the table. A line break
// at the very end closes the last row and does not start another.
void print_rows(std::string_view rows) {
    while (!rows.empty()) {
        // npos when the last row has no line break; substr then takes all that is left.
        const std::size_t end = rows.find('\n');
        const std::string_view row = rows.substr(0, end);
        // Skips the line break as well. Without one the view is emptied by its own size, since
        // remove_prefix must not go past the end. At least one character goes on each pass, so the
        // loop ends.
        rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
        // substr(1) drops the layout letter, and on an empty row it would throw, hence the test.
        // The copy into a string is what allows the joining with the prefixes below.
        const std::string text(row.empty() ? std::string_view() : row.substr(1));
        // An empty row has no first character to look at, so it is treated like "-".
        switch (row.empty() ? '-' : row[0]) {
            case 'H':
                console_line(" " + text);
                break;
            // "OOPTION origID" comes out as "  * OPTION origID"; the description rows are indented
            // further, to stand below it.
            case 'O':
                console_line("  * " + text);
                break;
            case 'D':
                console_line("        " + text);
                break;
            case 'S':
                // "Seffx: effect number" is printed as ". effx: effect number" after ten blanks,
                // one step deeper than the descriptions.
                console_line("          . " + text);
                break;
            // Takes "-" and any letter without a case of its own. The text of such a row is not
            // printed, so a new layout letter needs a new case.
            default:
                console_line("");
                break;
        }
    }
}

// The first argument that is one of the two switches (trailing blanks ignored, case kept).
std::string_view help_switch() {
    // The arguments are tried from 1 up to and including the count, and the first match decides:
    // with "--help --help-genomic" only the program's own text is printed.
    for (int i = 1; i <= command_argument_count(); ++i) {
        // Only the first 128 characters of an argument take part in the comparison.
        std::string a = command_argument(i).substr(0, 128);
        // For an argument of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole text is erased and nothing matches. Leading blanks are kept and prevent a
        // match.
        a.erase(a.find_last_not_of(' ') + 1);
        // Returns the literal and not a view of `a`, which is destroyed when the function returns.
        if (a == "--help") return "--help";
        if (a == "--help-genomic") return "--help-genomic";
    }
    // An empty view tells the caller that neither switch was given.
    return {};
}

// The common path of both entry points. Without a switch it returns silently and the host program
// carries on, so it belongs before any work that a request for help should not start.
void help(std::string_view rows) {
    const std::string_view s = help_switch();
    if (s.empty()) return;
    // The genomic text comes in addition to the program's own rows and before them; plain "--help"
    // skips it.
    if (s == "--help-genomic") print_genomic_options_help();
    print_rows(rows);
    // Reached only after help was printed, so that a run asked for help does not go on to the
    // computation.
    stop_normal();
}

}  // namespace

// The two entry points differ only in the table they hand over; help for another program needs one
// more table and one more such line.
void print_veldra_plus_help() { help(veldra_rows); }
void print_wenzolt_plus_help() { help(wenzolt_rows); }

}  // namespace quarnel
