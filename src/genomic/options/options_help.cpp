// The reference card of the genomic options.
#include "genomic/options/options_help.h"

#include <string>
#include <string_view>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/stop.h"
#include "base/text.h"

namespace quarnel {

namespace {

// One line per row; the first character tells its kind: H heading, O option, D description,
// V value, and a row "-" is an empty line.
constexpr std::string_view help_rows = R"(-
H***********************
H*   Genomic options   *
H***********************
-
HOptions for the genomic library, drumelk, and sylvarn
-
HOptions for input file
-
OOPTION SNP_file snp
Dname of the genotype (SNP) file
-
OOPTION map_file file
DSNP map information is read from file
-
HOptions for creation of genomic relationship Matrix (G)
-
OOPTION whichG x
Dhow G is created
V1: G = ZZ'/k [default]
V2: G = ZDZ'/n, where D = 1/2p(1-p)
V3: as 2 with the UAR modification
-
OOPTION whichfreq x
Dallele frequencies used to create G = ZDZ'
V0: read from the file freqdata or the file named by OPTION FreqFile
V1: 0.5 for every SNP
V2: computed from the genotypes [default]
-
OOPTION whichfreqScale x
Dallele frequencies used to scale G
V0: read from the file named by OPTION FreqFile
V1: 0.5 for every SNP
V2: computed from the genotypes [default]
-
OOPTION FreqFile file
Dallele frequencies are read from file
Deach line: SNP index in the order of the genotype file, frequency
-
OOPTION whichScale x
Dhow G is scaled
V1: 2Σ(p(1-p)) [default]
V2: trace(ZZ')/n
V3: a correction based on the mean and the variance of the allele frequencies
-
OOPTION weightedG file
Dweights are read from file, one column in the order of the genotype file
DZ* = Z sqrt(D) ⇒ G = Z*Z*' = ZDZ'
-
OOPTION maxsnp x
Dmaximum length of a marker line; needed only above the default 400,000
-
HQuality Control (QC) for G
-
OOPTION minfreq x
DSNP with a minor allele frequency below x are ignored [0.05]
-
OOPTION callrate x
DSNP with a call rate below x are ignored [0.90]
-
OOPTION callrateAnim x
Dgenotyped animals with a call rate below x are ignored [0.90]
-
OOPTION monomorphic x
Dmonomorphic SNP are ignored
V0: disable
V1: enable [default]
-
OOPTION hwe x
Ddeparture of heterozygotes from Hardy-Weinberg equilibrium; not run by default
Dx is the largest difference between the observed and the expected frequency [0.15]
-
OOPTION high_correlation x y
Dhighly correlated SNP; not run by default
Dx: largest difference in allele frequency for a pair of SNP to be compared [0.025]
Dy: share of identical samples among the genotypes [0.995]
-
OOPTION verify_parentage x
DMendelian conflicts of parents and progeny, reported in Gen_conflicts
V0: no action
V1: only detect
V2: detect and search for an alternate parent (done by the program falmirot)
V3: detect and remove the progeny with conflicts [default]
-
OOPTION exclusion_threshold x
Dexclusions, in percent of all SNP, that mark a relationship as wrong [1]
-
OOPTION exclusion_threshold_snp x
Dexclusions at one locus, in percent of the parent-progeny pairs evaluated, that remove the SNP [10]
-
OOPTION number_parent_progeny_evaluations x
Dleast number of evaluated pairs before SNP are removed for exclusions [100]
-
OOPTION outparent_progeny
Dfull log Gen_conflicts_all of every parent-progeny pair tested
-
OOPTION excludeCHR n1 n2 n3…
DSNP of the listed chromosomes are removed; needs the map file
-
OOPTION includeCHR n1 n2 n3…
Donly SNP of the listed chromosomes remain; needs the map file
-
OOPTION excludeSample n1 n2 n3…
Dgenotype samples removed by their position in the genotype file
-
OOPTION sex_chr n
Dchromosomes numbered n or more are not autosomes; needs the map file
-
OOPTION threshold_duplicate_samples x
Dwarning of possible duplicate samples when G(i,j)/sqrt(G(i,i)*G(j,j)) > x [0.9]
-
OOPTION high_threshold_diagonal_g x
Dlist of individuals with extremely high diagonals of G [1.6]
-
OOPTION low_threshold_diagonal_g x
Dlist of individuals with extremely low diagonals of G [0.7]
-
OOPTION plotpca
Dplot of the first two principal components, to look for stratification
-
OOPTION extra_info_pca file col
Dcolumn col of file gives a class per genotyped individual (order of the genotype file)
Dto colour the plot
-
OOPTION calculate_LD
DLD as the squared correlation of the allele counts of two SNP, stored in “ld_results”
Dcolumns: snp_i, chr_i, pos_i, freq_i, snp_j, chr_j, pos_j, freq_j, dist_ij, Rsq_ij
-
OOPTION LD_by_chr
DLD within chromosomes
-
OOPTION LD_by_pos x
DLD within chromosomes and windows of x base pairs [200000]
-
OOPTION filter_by_LD x
DSNP with Rsq > x are filtered [0.8]
-
OOPTION thr_output_LD x
Dsmallest Rsq printed for a pair of SNP [0.1]
-
OOPTION saveCleanSNPs
Dclean genotype data are saved after the exclusions
Vgt_clean, gt_clean_XrefID: the clean files
Vgt_SNPs_removed, gt_Animals_removed: the SNP and animals removed
-
OOPTION no_quality_control
Dall quality control is turned off
-
OOPTION outcallrate
Dall call-rate information is printed, in the files callrate (SNP) and callrate_a (individuals)
-
OOPTION h2_gene_content
Dheritability of gene content tested against 1; markers with an estimated h2 < 0.98 and a
Dsignificant likelihood-ratio test (p < 0.01) are discarded; results in h2_gc_test
-
HQuality Control for Off-diagonal of A22 and G
-
OOPTION thrWarnCorAG x
Dwarning when cor(A22,G) < x [0.5]
-
OOPTION thrStopCorAG x
Dthe run stops when cor(A22,G) < x [0.3]
-
OOPTION thrCorAG x
Dcor(A22,G) computed only over A22 >= x [0.02]
-
HOptions for H
HOptions include different weights to create GimA22i as:
Dtau inv(alpha G + beta A22 + gamma I + delta) - omega inv(A22)
-
OOPTION TauOmega tau omega
D[tau = 1, omega = 1]
-
OOPTION AlphaBeta alpha beta
D[alpha = 0.95, beta = 0.05]
-
OOPTION GammaDelta gamma delta
D[gamma = 0, delta = 0]
-
OOPTION tunedG x
DG adjusted to A22
V0: none
V1: mean(diag(G)) = 1 and mean(offdiag(G)) = 0
V2: mean(diag(G)) = mean(diag(A22)) and mean(offdiag(G)) = mean(offdiag(A22)) [default]
V3: mean(G) = mean(A22)
V4: rescaling by an Fst adjustment
V9: a + bG, with a and b given as OPTION tunedG 9 a b
-
HGWAS options (sylvarn)
-
OOPTION Manhattan_plot
DManhattan plot of the SNP effects with GNUPLOT, per trait and correlated effect
-
OOPTION Manhattan_plot_R
Dthe same plot made with R
-
OOPTION Manhattan_plot_R_format format
Dimage format in R
Vpdf [default]
Vpng
Vtif
-
OOPTION plotsnp n
Dvalues plotted
V1: SNP effects abs(val)
V2: standardised effects abs(val/sd) [default]
-
OOPTION SNP_moving_average n
DSNP solutions as moving averages of n adjacent SNP
-
OOPTION windows_variance n
Dvariance explained by n adjacent SNP
-
OOPTION windows_variance_mbp n
Dvariance explained by windows of n Mb
-
OOPTION which_weight x
Dweight w for a weighted G = ZDZ'
V1: w = y^2 * (2(p(1-p)))
V2: w = y^2
V3: experimental
V4: w = C**(abs(y)/sqrt(var(y's))-2)
VnonlinearA: the same as 4
-
OOPTION solutions_sylvar x
Dname of the solutions file [solutions]
-
OOPTION sylvar_trt_eff x1 x2
Dpost-genomic computations only for trait x1 and effect x2
-
OOPTION snp_p_value
Dp-values of the GWAS from the inverse of the mixed model equations obtained before
Dby the BLUP program veldra
-
HMisc options
-
OOPTION num_threads_drumel n
Dthreads of the math library and OpenMP for making and inverting matrices
-
OOPTION num_threads_iod n
Dthreads of the math library and OpenMP in the iteration-on-data program tremvok,
Dfor its conjugate-gradient solver
-
OOPTION graphics s
Dplots made with GNUPLOT; the optional s is the number of seconds a plot stays on screen
-
OOPTION msg x
Dverbosity
V0: minimal
V1: more diagnostics
-
HSave and Read options
-
OOPTION saveAscii
Dintermediate matrices (GimA22i, G, Gi and others) are saved as text instead of binary
-
OOPTION saveHinv
DH-inverse saved in Hinv.txt as lines i, j, value (levels of the additive genetic effect)
-
OOPTION saveAinv
DA-inverse saved in Ainv.txt, same layout
-
OOPTION saveHinvOrig
DH-inverse saved with original IDs
-
OOPTION saveAinvOrig
DA-inverse saved with original IDs
-
OOPTION saveDiagGOrig
Ddiagonal of G saved in DiagGOrig.txt as lines id, value, with original IDs
-
OOPTION saveGOrig
DG saved in G_Orig.txt as lines id_i, id_j, value, with original IDs
-
OOPTION saveA22Orig
DA22 saved in A22_Orig.txt, same layout
-
OOPTION saveGimA22iOrig
DGimA22i saved in GimA22i_Orig.txt, same layout
-
OOPTION readOrigId
Doriginal IDs (and possibly the year of birth) read from the renumbered pedigree file for
Dthe output of parent-progeny conflicts; needed only when no save option with original IDs
Dis given
-
OOPTION saveGimA22iRen
DGimA22i saved in GimA22i_Ren.txt with renumbered IDs
-
OOPTION savePLINK
Dgenotypes saved in PLINK format to toPLINK.ped and toPLINK.map
-
OOPTION no_full_binary
Dthe elements of the half-matrix are saved instead of the full matrix
-
OMore information:
DApplication programs: README.md of the QUARNEL repository
DManual of the program family: docs/ARCHITECTURE.md of the QUARNEL repository
)";

}  // namespace

// Prints the card by cutting help_rows into lines and letting the first character of each choose
// the indentation. The layout lives here and the wording in the table, so a new option needs only
// new rows there. After the last row it goes to stop_normal.
void print_genomic_options_help() {
    // This view is consumed from the front while the table itself stays unchanged. The table is a
    // raw string, so a row may hold plain quotes and backslashes, but not a closing parenthesis
    // directly followed by a straight double quote, which would end it early.
    std::string_view rows = help_rows;
    // The table ends with a newline, so after its last row nothing remains and the loop ends
    // without printing an extra empty line.
    while (!rows.empty()) {
        // Gives npos when no newline is left; the substr below then takes all the remaining text,
        // so a last row without a newline would still be printed.
        const std::size_t end = rows.find('\n');
        const std::string_view row = rows.substr(0, end);
        // The extra 1 skips the newline; without it the next search would find that newline at
        // position 0, remove nothing and loop forever. The npos case is kept apart because npos +
        // 1 wraps to 0, which would also remove nothing. The row taken above stays valid, since
        // only the start of the view moves.
        rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
        // Needs at least one character in the row, because substr(1) throws std::out_of_range on
        // an empty one. This is why an empty line of the card is written as "-", whose text is
        // then the empty remainder.
        const std::string_view text = row.substr(1);
        switch (row.empty() ? '-' : row[0]) {
            case 'H':
                // The copy into a std::string is needed because operator+ does not join a literal
                // with a string_view before C++26. The same holds for the three cases below.
                // Headings get the smallest indentation, one blank.
                console_line(" " + std::string(text));
                break;
            case 'O':
                // The star marks the start of an entry. The closing row "More information:" uses
                // this kind too, though it names no option, so that its two lines of text are set
                // beneath it.
                console_line("  * " + std::string(text));
                break;
            case 'D':
                // Text is not wrapped here: a description that needs two lines must be two D rows
                // in the table, each indented by the same eight blanks.
                console_line("        " + std::string(text));
                break;
            case 'V':
                // Values stand two blanks deeper than descriptions, behind a dot. The number and
                // the colon are part of the row: "V0: none" prints as ". 0: none" after the
                // indentation.
                console_line("          . " + std::string(text));
                break;
            // Takes "-" and any character other than the four kinds. The text of such a row is not
            // printed, so a mistyped kind letter shows up only as an empty line on the card.
            default:
                console_line("");
        }
    }
    // Asking for the card is a complete run of its own, so it finishes through the normal stop and
    // not through the error stops used for bad options.
    stop_normal();
}

// Looks through the arguments from 1 up to and including the count, so the switch may stand
// anywhere, for example after the name of a parameter file. Without it the function does nothing
// and returns to the caller. To be of use it must be called before the program starts its real
// work or asks for input.
void genomic_help_switch() {
    // The whole argument is compared after fit and trim, not just its beginning: "--help" matches,
    // while "-h" and "--help=G" do not.
    for (int i = 1; i <= command_argument_count(); ++i)
        if (trim(fit(command_argument(i), 128)) == "--help") print_genomic_options_help();
}

}  // namespace quarnel
