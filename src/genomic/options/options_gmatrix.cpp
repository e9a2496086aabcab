// Options of the construction of G, its tuning to A22, the blending and the weights of GimA22i.
#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "genomic/options/option_groups.h"
#include "genomic/options/option_values.h"

namespace quarnel {

namespace {

// Copies the options on building, tuning, blending and weighting G from the parameter input into
// the shared genomic_options record. The two public readers fetch one key after another with
// read_option, convert its values, store them and echo the choice. Where two options write the
// same field, the block that stands later in the code wins, so the order of the blocks is part of
// the behaviour. Conflicts between different options are mostly left to
// genomic_options_final_pass, which may still overrule what is stored here.
constexpr const char* old_option =
    "* Old option !! USE CAREFULLY ONLY IN APPLICATIONS PROGRAMS !!!";

// A custom frequency (method 4) from value 2; 0 or missing stops the run.
double custom_frequency(const option_value& v) {
    // Value 1 is the method number 4 itself, so the frequency is value 2. "whichfreq 4 0.3" gives
    // 0.3; "whichfreq 4" has one value, yields 0.0 and stops, as does an explicit 0.
    const double f = v.n >= 2 ? v.r8(2) : 0.0;
    if (f == 0.0) stop_with("wrong input, two parameter are needed");
    return f;
}

// An option of exactly two values.
bool two_values(const char* key, const char* message, double& a, double& b) {
    // Returns false and leaves a and b alone when the option was not given, so defaults survive.
    // One value or three stop the run before anything is stored, so a pair is not half replaced.
    const option_value v = read_option(key);
    if (!v.given()) return false;
    if (v.n != 2) stop_with(message);
    a = v.r8(1);
    b = v.r8(2);
    return true;
}

}  // namespace

// The whichfreq block must stay before the whichfreqScale block, since the first also writes the
// field of the second.
void read_g_construction_options(genomic_options& o) {
    if (const option_value v = read_option("whichG"); v.given()) {
        // Stored as given; the final pass later forces matching frequency and scale settings for
        // methods 2 to 5.
        o.G.which = v.int_text(1);
        echo_formatted(" * Which method to get G (default whichG=1): ", o.G.which);
    }
    if (const option_value v = read_option("RegGonA"); v.alone_or_warn()) {
        o.RegGonA = true;
        list_write("* RegGonA (default=.false.)");
    }
    if (const option_value v = read_option("weightedG"); v.given()) {
        // The file name and the weightedG flag are set together, so a set flag comes with a name
        // to read from.
        o.snp_weight_file = v.txt(1);
        o.weightedG = true;
        echo_formatted(" * Weights for SNPs to create  G  ZDZ': ",
                       std::string_view(o.snp_weight_file));
    }
    if (const option_value v = read_option("FreqFile"); v.given()) {
        o.FreqFile = v.txt(1);
        echo_formatted(" * Frequency file (default freqfile=\"freqdata\"): ",
                       std::string_view(o.FreqFile));
    }
    if (const option_value v = read_option("whichfreq"); v.given()) {
        o.whichfreq = v.int_text(1);
        // The scaling follows the centring unless whichfreqScale is given too. "whichfreq 1" alone
        // sets both to 1; adding "whichfreqScale 2" leaves 1 for centring and 2 for scaling.
        o.whichfreqScale = o.whichfreq;
        if (o.whichfreq == 4) {
            o.custom_center_freq = custom_frequency(v);
            echo_formatted(
                " * custom Frequency to Center Z=M-p to create G=ZZ'/k (default whichfreq = 2): ",
                o.whichfreq, o.custom_center_freq);
        } else {
            echo_formatted(
                " * Frequency to Center Z=M-p to create G=ZZ'/k (default whichfreq = 2): ",
                o.whichfreq);
        }
    }
    if (const option_value v = read_option("whichfreqScale"); v.given()) {
        o.whichfreqScale = v.int_text(1);
        if (o.whichfreqScale == 4) {
            // Scaling keeps a custom frequency of its own, apart from the one for centring, so the
            // two may differ.
            o.custom_scale_freq = custom_frequency(v);
            echo_formatted(
                " * custom Frequency to Scale(k) to create G=ZZ'/k (default whichfreqScale = 2): ",
                o.whichfreqScale, o.custom_scale_freq);
        } else {
            echo_formatted(
                " * Frequency to Scale(k) to create G=ZZ'/k (default whichfreqScale = 2): ",
                o.whichfreqScale);
        }
    }
    if (const option_value v = read_option("whichScale"); v.given()) {
        o.whichScale = v.int_text(1);
        echo_formatted(" * Method to scale G =ZZ'/k (default whichScale = 1): ", o.whichScale);
    }
}

void read_tuning_options(genomic_options& o) {
    if (const option_value v = read_option("tunedG"); v.given()) {
        o.tunedG = v.int_text(1);
        // Only 0 switches tuning off; each other number counts as on.
        o.tunedG_on = o.tunedG != 0;
        // Method 9 takes its two coefficients from the same option: "tunedG 9 0.1 0.95" stores
        // mean 0.1 and scale 0.95. With fewer than three values both fields keep what they held.
        if (o.tunedG == 9 && v.n >= 3) {
            o.tunedG_mean = v.r8(2);
            o.tunedG_scale = v.r8(3);
        }
        echo_formatted(" * Create a tuned G (default = 2): ", o.tunedG);
    }
    if (const option_value v = read_option("tunedG_first"); v.present()) {
        o.tunedG_first = true;
        console_line(" * Scale G and then blend with A22");
        v.warn_values_ignored();
    }
    // Read after tunedG_first, so the negative form wins when both are given. The final pass can
    // still turn tunedG_first on again if tunedG_snp_effects is set.
    if (const option_value v = read_option("no_tunedG_first"); v.present()) {
        o.tunedG_first = false;
        console_line(" * Blend with A22 and ScaleG");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("tunedG_snp_effects"); v.present()) {
        o.tunedG_snp_effects = true;
        list_write("* tunedG_snp_effects");
        v.warn_values_ignored();
    }
    // The same precedence applies here: the negative form is read second and wins.
    if (const option_value v = read_option("no_tunedG_snp_effects"); v.present()) {
        o.tunedG_snp_effects = false;
        list_write("* No tunedG_snp_effects");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("select_ind_tunedG"); v.given()) {
        o.select_ind_tunedG = v.int_text(1);
        echo_formatted(" * Select Individual for tunnig G (default = 1): ", o.select_ind_tunedG);
    }
    if (const option_value v = read_option("whichMatVecMult"); v.given()) {
        o.whichMatVecMult = v.int_text(1);
        echo_formatted(" * Method to compute matrix-vector multiplication (whichMatVec = 2): ",
                       o.whichMatVecMult);
    }
    if (const option_value v = read_option("snp_svd"); v.present()) {
        // The option has no default word, so giving it bare stops the run after explaining the
        // choices.
        if (v.alone()) {
            list_write("OPTION snp_svd needs one more argument: stop, file, or memory");
            stop_with(
                "stop = stop after the svd computation; file or memory = use temporary file or "
                "memory");
        }
        o.snp_svd = true;
        // Only the first four characters count: "memory" and "memo" both select memory, while
        // "mem" is too short to match and falls to the last branch.
        const std::string_view head = std::string_view(v.txt(1)).substr(0, 4);
        list_write("* Calculate squared singular values for the matrix Z (default .false): ");
        if (head == "stop" || head == "only") {
            // Mode 0 makes the final pass clear the make and read flags of G and A22, since the
            // run ends after the decomposition.
            o.svd_mode = 0;
            list_write("  Option=\"stop\"; the program will stop just after the svd computation.");
        } else if (head == "memo") {
            // Z is overwritten by the decomposition, so modes 1 and 2 keep a copy for the work
            // that follows; they differ only in where it is held.
            o.svd_mode = 1;
            list_write(
                "  Option=\"memory\"; the program will save Z in temporary memory because it will "
                "be destroyed.");
        } else if (head == "file") {
            o.svd_mode = 2;
            list_write(
                "  Option=\"file\"; the program will save Z in a temporary file because it will be "
                "destroyed.");
        } else {
            // Any other word stops after the decomposition, as stop does; a misspelt memory or
            // file would otherwise end the run before G with status 0 and no word of why.
            o.svd_mode = 0;
            list_write("  By default; the program will stop just after the svd computation.");
            v.warn_word(1, "stop, file or memory", "read as OPTION snp_svd stop");
        }
    }
    if (const option_value v = read_option("snp_eigen"); v.present()) {
        o.snp_eigen = true;
        list_write("* Calculate eigenvalues for the SNP matrix Z'Z (default .false): ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("G_eigen"); v.present()) {
        o.G_eigen = true;
        list_write("* Calculate eigenvalues for the raw G matrix (default .false): ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("GmA22_eigen"); v.present()) {
        o.GmA22_eigen = true;
        // The eigenvalues need the matrix itself, so making GmA22 is requested as well. The final
        // pass refuses this option together with methodDiagH 2.
        o.GmA22.make = true;
        list_write("* Calculate eigenvalues for the GmA22 matrix (default .false): ");
        v.warn_values_ignored();
    }
    if (const option_value v = read_option("wGimA22i"); v.given()) {
        o.wGimA22i = v.list_real(1);
        list_write("* weight GimA22i (default wGimA22i=1):", o.wGimA22i);
        list_write(old_option);
        list_write("* GimA22i MAY BE ALREADY WEIGHTED");
    }
    if (const option_value v = read_option("lambda"); v.given()) {
        // Writes the same field as wGimA22i and is read after it, so lambda wins when both are
        // given. It also turns sameWeights on, which wGimA22i does not.
        o.wGimA22i = v.list_real(1);
        o.sameWeights = true;
        list_write("* weight lambda (default lambda=1):", o.wGimA22i);
    }
    if (const option_value v = read_option("wGi"); v.given()) {
        o.wGi = v.list_real(1);
        list_write("* weight Gi (default wGi=1):", o.wGi);
        list_write(old_option);
    }
    if (const option_value v = read_option("wA22i"); v.given()) {
        // The sign belongs to the value, because the sum is wGi*Gi + wA22i*A22i: to subtract A22i
        // with weight 0.7, the option needs -0.7.
        o.wA22i = v.list_real(1);
        list_write("* weight A22i (default wA22i=1):", o.wA22i);
        list_write(old_option);
    }
    if (const option_value v = read_option("sameWeights"); v.given()) {
        const int32_t k = v.int_text(1);
        // Numbers other than 0 and 1 leave the flag as it was. The block follows the weight
        // options so that it can overrule the flag set by lambda and echo the weights already
        // loaded.
        if (k == 1) o.sameWeights = true;
        if (k == 0) o.sameWeights = false;
        list_write("* Weights to GimA22i equal or different (default=.true.) :", o.sameWeights);
        list_write(old_option);
        if (o.sameWeights) {
            list_write("Weight is  wGmiA22i*GimA22i:", o.wGimA22i);
        } else {
            list_write("Weights are wGi*Gi + (wA22i)*A22i");
            list_write("    - wGi*Gi:", o.wGi);
            list_write("    - wA22i*A22i:", o.wA22i);
        }
    }
    if (const option_value v = read_option("alpha"); v.given()) {
        o.alpha = v.r8(1);
        // Giving alpha, or beta below, turns blending on whatever the number, even alpha 1.
        o.blending = true;
        list_write("* alpha (default=0.95) :", o.alpha);
    }
    if (const option_value v = read_option("beta"); v.given()) {
        o.beta = v.r8(1);
        o.blending = true;
        list_write("* beta (default=0.05) :", o.beta);
    }
    if (const option_value v = read_option("bandwidth"); v.given()) {
        o.bandwidth = v.r8(1);
        list_write("* theta bandwidth (default=1.333) :", o.bandwidth);
    }
    if (const option_value v = read_option("whichEDM"); v.given()) {
        // No range is checked here; the final pass accepts only 1 or 2, and only tests it when
        // whichG is 5.
        o.whichEDM = v.i4(1);
        list_write("* EDM type (default=2) :", o.whichEDM);
    }
    if (two_values("AlphaBeta", "OPTION AlphaBeta: Two paremeters are need", o.alpha, o.beta)) {
        // The pair 1 and 0 leaves G unblended, so it does not switch blending on. It does not
        // switch it off either, so a separate alpha or beta option keeps it on. Since the pair is
        // read after those two, its numbers replace theirs.
        if (!(o.alpha == 1.0 && o.beta == 0.0)) o.blending = true;
        echo_formatted(" * AlphaBeta defaults alpha=0.95, beta=0.05) :", o.alpha, o.beta);
    }
    // A negative omega is accepted here but stops the run in the final pass when noA22directinv is
    // on.
    if (two_values("TauOmega", "OPTION TauOmega: Two paremeters are need", o.tau, o.omega))
        echo_formatted(" * TauOmega (defaults tau=1.0, omega=1.0) :", o.tau, o.omega);
    if (two_values("GammaDelta", "OPTION GammaDelta: Two paremeters are need", o.gamma, o.delta))
        echo_formatted(" * GammaDelta (defaults gamma=0.0, delta=0.0) :", o.gamma, o.delta);
}

}  // namespace quarnel
