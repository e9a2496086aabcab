// The genomic module state: every genomic option setting with the eleven matrix descriptors,
// and the set-up's shared data (genotyped animals, genotype matrix, frequencies, APY record).
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "base/array.h"
#include "genomic/state/apy_record.h"
#include "genomic/state/map_table.h"
#include "records/db_hash.h"
#include "sparse/dense.h"

namespace quarnel {

// One relationship matrix or matrix block: its files, storage kind, builder method and what the
// set-up does with it. Texts hold their fixed lengths (blank-padded).
struct matrix_descriptor {
    std::string fname;        // 100: file read or written
    std::string tag;          // 10: tag of the matrix in matrix files
    std::string origfile;     // 100: file of the matrix with original animal IDs
    std::string storage;      // 100: "densem", "apy_info", "spa22i" or "r8"
    std::string description;  // 100: label of the option print-out
    int32_t which = 0;        // method code of the builder
    bool make = false;        // the set-up builds the matrix
    bool read = false;        // the set-up reads it from fname
    bool save = false;        // the set-up writes it to fname
    bool test = false;        // the set-up checks it (an inverse times the matrix)
};

matrix_descriptor make_descriptor(const char* fname, const char* tag, const char* origfile,
                                  const char* storage, const char* description, int32_t which);

// The settings of the genomic OPTION keywords, at their values before any option is read.
// Reals that options fill are 4-byte values widened; defaults marked (4) are such values too.
struct genomic_options {
    // Run-wide settings.
    int32_t H_method = 0;        // genomic method; 0 = no genomic part in the run
    bool genomic_input = false;  // a genotype input is named
    int32_t msg = 0;             // message level of the genomic set-up
    double tol_ginv = 1.0e-10;   // tolerance of the generalized inverses
    double wld = 0.6;
    std::string program_name = std::string(50, ' ');  // caller's program name, when passed

    // Derived by the reader.
    bool read_snp_data = true;   // the genotype file must be read
    bool lorigid_db = false;     // matrices are read with original IDs
    bool a22_available = false;  // A22 is made or read
    bool stop_after_apyg = false;
    bool apy_full = false;
    bool apy_block = false;

    // The eleven matrix descriptors. `which` of G, A22, A22i and Gi are the settings whichG,
    // whichA22, whichA22i and whichGi.
    matrix_descriptor G =
        make_descriptor("G", "GMATRIX", "G_Orig.txt", "densem", "Genomic Matrix", 1);
    matrix_descriptor Gi =
        make_descriptor("Gi", "GINVERSE", "Gi_Orig.txt", "densem", "Inv. Genomic Matrix", 9);
    matrix_descriptor A22 =
        make_descriptor("A22", "A22MATRIX", "A22_Orig.txt", "densem", "Rel. Matrix A22", 3);
    matrix_descriptor A22i =
        make_descriptor("A22i", "A22INVERSE", "A22i_Orig.txt", "densem", "Inv. Rel. Matrix A22", 9);
    matrix_descriptor GmA22 =
        make_descriptor("GmA22", "GMA22", "GmA22_Orig.txt", "densem", "Genomic - A22 Matrix", 0);
    matrix_descriptor GimA22i = make_descriptor("GimA22i", "GIMA22I", "GimA22i_Orig.txt", "densem",
                                                "Inv. Genomic - A22 Matrix", 0);
    matrix_descriptor ApyG =
        make_descriptor("ApyG", "APYG", "ApyG.txt", "apy_info", "Apy Genomic Matrix", 2);
    matrix_descriptor ApyGi =
        make_descriptor("ApyGi", "APYGINV", "ApyGi.txt", "apy_info", "Inv. Apy Genomic Matrix", 2);
    matrix_descriptor spA22i = make_descriptor("spA22i", "SPARSEA22I", "spA22i.txt", "spa22i",
                                               "Inv. Sp A22 Components", 0);
    matrix_descriptor M_mat = make_descriptor("M_mat", "MMATMatrix", "M_Mat_Orig.txt", "densem",
                                              "M=A22i * (G-A22) * A22i", 1);
    matrix_descriptor T =
        make_descriptor("T", "TMATRIX", "T_Mat.txt", "r8", "T factor for ssGTBLUP", 1);

    // Matrix files outside the descriptors.
    bool save_all_G = false;
    bool SaveFinalZ = false, saveDiagG = false, saveDiagGRen = false, saveHinv = false;
    bool saveHinvOrig = false, saveDiagH = false, saveDiagHOrig = false;
    bool saveGimA22iOrig = false, saveGimA22iRen = false, saveDiagGimA22iRen = false;
    bool saveDiagApyG = false, saveDiagApyGRen = false, saveDiagApyGiRen = false;
    bool saveDiagA22iRen = false, saveAinv = false, saveAinvOrig = false, saveGOrig = false;
    bool saveRawGOrig = false, saveA22Orig = false, saveGInverseOrig = false;
    bool saveA22InverseOrig = false, saveDiagGOrig = false, saveDiagA22Orig = false;
    bool SaveGmA22stat = false;
    bool lorigID = false;  // original IDs are in use
    bool ReadA22InverseOrig = false, ReadGInverseOrig = false, ReadGimA22iOrig = false;
    int32_t precise_diag_output = 0;  // 1: more digits in the GimA22i diagonal file
    int32_t methodDiagH = 1;          // method of the diagonal of H

    // Genotype input and marker map.
    std::string snp_file = std::string(100, ' ');
    std::string xref_file = std::string(100, ' ');
    std::string plink_file = std::string(100, ' ');
    std::string plink_bfile = std::string(100, ' ');
    bool plink_ped_input = false, plink_bed_input = false;
    std::string map_file = std::string(100, ' ');
    bool map_given = false, map_header = false, map_snp_names = false;
    bool sort_chrinfo = false, check_same_position = false;
    int32_t maxsnp = 400000;  // largest number of SNPs of a genotype line
    bool fastread = false;
    bool transpose_markers = false;  // genotype matrix held markers by animals

    // Allele frequencies, marker and animal filters.
    double minfreq = 0.05;
    bool callrate = true;
    double callrate_limit = 0.9;
    bool outcallrate = false, outparent_progeny = false;
    int32_t whichsnpdiv = 2;
    bool monomorphic = true, no_quality_control = false;
    bool restart_after_quality_control = false, stop_after_quality_control = false;
    bool callrateAnim = true;
    double callrateAnim_limit = 0.9;
    bool simpleImputation = false, saveCleanSNPs = false, h2_gene_content = false;
    bool excludeCHR = false, includeCHR = false, excludeSample = false;
    Vec<int32_t> excludeCHR_list, includeCHR_list, excludeSample_list;

    // Parentage and genotype codes.
    int32_t verify_parentage = 3;
    bool trio = false, missingAIPL = false, QMSim = false;
    int32_t sex_chr = 0;
    bool exclusion_threshold_nb = false;
    int32_t exclusion_count = 1;  // conflicts that mark a relationship wrong (with _nb)
    double exclusion_threshold = 0.01;
    double exclusion_threshold_snp = 0.1;
    int32_t number_parent_progeny_evaluations = 100;
    bool out_snp_exclusion_error_rate = false;

    // Further checks of markers and samples.
    bool high_correlation = false;
    double highcorr_freq_range = 0.025;
    double highcorr_animals = static_cast<double>(0.995f);
    bool output_high_correlation = false, hwe = false;
    double hwe_limit = 0.15;
    bool check_diagonal_GimA22i = false, threshold_diagonal_g = false;
    double high_diag_threshold = static_cast<double>(1.6f);
    bool low_threshold_diagonal_g = false;
    double low_diag_threshold = static_cast<double>(0.7f);
    double thrWarnCorAG = 0.5, thrStopCorAG = 0.3;
    double threshold_duplicate_samples = static_cast<double>(0.9f);
    double thrCorAG = 0.02;

    // Exports, principal components, plots.
    bool savePLINK = false, plink_clean = true;
    int32_t plink_mode = 1;
    bool saveCERVUS = false, saveGENSEL = false, save_genotype_space = false;
    bool save_hsphase = false;
    bool plotpca = false, plotpca_all = false, extra_info_pca = false;
    std::string pca_info_file = std::string(100, ' ');
    int32_t pca_info_column = 0;
    bool hete = false, graphics = false;
    int32_t graphics_time = 600;
    bool Manhattan_plot = false, Manhattan_plot_R = false;
    std::string Manhattan_plot_R_format = "pdf";
    int32_t plotsnp = 2;

    // Statistics on SNP effects.
    bool snp_effect_dgv = false, snp_from_dgv = false, snp_effect_gebv = false;
    bool snp_p_value = false, snp_pev = false, snp_var = false;
    std::string solv_method = std::string(20, ' ');  // solver named by the SNP-effect options
    bool calculate_LD = false, LD_by_chr = false, LD_by_pos = false;
    int32_t ld_window = 200000;
    bool filter_by_LD = false;
    double ld_filter = static_cast<double>(0.8f);
    double thr_output_LD = static_cast<double>(0.1f);
    bool SNP_moving_average = false;
    int32_t moving_average_snps = 30;
    int32_t which_weight = 1;
    double weight_belief = 4.0;
    double SNP_variance_limit = DBL_MAX;
    bool windows_variance = false;
    int32_t windows_variance_snps = 30;
    bool windows_variance_mbp = false;
    int32_t windows_variance_bp = 1000000;
    bool sylvar_trt_eff = false;
    int32_t sylvar_trait = 0, sylvar_effect = 0;
    int32_t windows_variance_type = 1;
    int32_t whichqtldiv = 4;
    bool testvarqtl = true;

    // Construction, tuning and blending of G.
    bool RegGonA = false, weightedG = false;
    std::string snp_weight_file = std::string(100, ' ');
    std::string FreqFile = fixed("freqdata");
    int32_t whichfreq = 2, whichfreqScale = 2, whichScale = 1;
    double custom_center_freq = 0.5, custom_scale_freq = 0.5;
    bool tunedG_on = true;
    int32_t tunedG = 2;
    double tunedG_mean = 0.0, tunedG_scale = 1.0;
    bool tunedG_first = true, tunedG_snp_effects = true;
    int32_t select_ind_tunedG = 1;
    int32_t whichMatVecMult = 2;
    bool snp_svd = false;
    int32_t svd_mode = 0;  // 0 stop after the SVD, 1 keep Z in memory, 2 in a file
    bool snp_eigen = false, G_eigen = false, GmA22_eigen = false;
    double wGimA22i = 1.0, wGi = 1.0, wA22i = -1.0;
    bool sameWeights = true;
    double alpha = 0.95, beta = 0.05;
    bool blending = false;
    double tau = 1.0, omega = 1.0, gamma = 0.0, delta = 0.0;
    double bandwidth = 1.333;
    int32_t whichEDM = 2;

    // A22, inverses, APY and run settings.
    int32_t whichA22iDiag = 1, nMCrounds = 1000, nmRHS = 16, a22i_diag_threads = 1;
    int32_t seedA22iDiag[4] = {123456789, 362436069, 521288629, 88675123};
    int32_t NoA22directinv = 0;
    bool noa22_benchmark = false, debug_noA22directinv = false, saveRedped = false;
    bool A22star = false;
    bool SaveA22InverseComponents = false, ReadA22InverseComponents = false;
    std::string a22i_components_file = fixed("A22icomponents");
    bool ReadExternalInbreeding = false;
    std::string inbreeding_file = std::string(100, ' ');
    bool force_extract_pedigree = false;
    bool apy_requested = false;
    int32_t apy_negative_diag = 0;
    bool apy_chol = false, save_apyg_blocks = false;
    bool new_blending = true, tuning_coef_apy = true;
    bool snpapy = false, snpapy_save = false, snpapy_read = false;
    bool pev_core = false, savePmatrix = false;
    int32_t num_threads = 0;      // genomic thread count; 0 = none asked for
    int32_t num_threads_iod = 0;  // threads of iteration-on-data products
    bool lbin = true, ldense_bin = true;
    std::string matrix_storage = "full      ";  // 10: "full" or "internal"
    bool lnewfmt = true, lsave_stream = false;

    static std::string fixed(const char* s) {
        std::string t(s);
        t.resize(100, ' ');
        return t;
    }
};

// Which genotypes of Z were missing before the centring made them 0, one bit each. Bits follow
// Z's layout: every column of Z (a marker, or an animal with transpose_markers) owns its own
// words, so threads that work on different columns may set bits at once.
struct genotype_mask {
    int64_t rows = 0;   // rows of Z's layout
    int64_t words = 0;  // 64-bit words per column
    bool by_marker = false;
    std::vector<uint64_t> bits;  // column c (1-based) in words [(c-1) words, c words)

    void reset(int64_t n_animals, int64_t n_markers, bool transposed) {
        by_marker = transposed;
        rows = transposed ? n_markers : n_animals;
        words = (rows + 63) / 64;
        bits.assign(static_cast<size_t>(words * (transposed ? n_animals : n_markers)), 0);
    }
    // Animal i, marker j, 1-based.
    void set(int64_t i, int64_t j) {
        const int64_t k = offset(i, j);
        bits[static_cast<size_t>(k >> 6)] |= uint64_t{1} << (k & 63);
    }
    bool test(int64_t i, int64_t j) const {
        const int64_t k = offset(i, j);
        return (bits[static_cast<size_t>(k >> 6)] >> (k & 63)) & 1;
    }
    int64_t offset(int64_t i, int64_t j) const {
        const int64_t r = by_marker ? j : i, c = by_marker ? i : j;
        return (c - 1) * words * 64 + (r - 1);
    }
};

// The shared data of one genomic set-up, at its values before the set-up runs.
struct genomic_setup_data {
    int32_t n_genotyped = 0;           // genotyped animals (lines of the cross-reference file)
    int32_t n_markers = 0;             // markers of the genotype matrix
    Vec<int32_t> genId;                // (1:n_genotyped) renumbered pedigree ID, 1-based
    Vec<int32_t> animal_status;        // (1:n_genotyped) status code; 0 = retained
    int32_t low_callrate_animals = 0;  // animals below the animal call-rate limit
    Mat<double> z_by_animal;           // genotypes, animals x markers (the default layout)
    Mat<double> z_by_marker;           // genotypes, markers x animals (transpose_markers)
    genotype_mask z_missing;           // missing genotypes of the centred Z, whichG 3, until
                                       // the UAR diagonal of G is written
    Vec<double> center_freq;           // (1:n_markers) frequencies that centre Z
    Vec<double> scale_freq;            // (1:n_markers) frequencies of the scale of G
    Vec<double> marker_weight;         // (1:n_markers) weight of each marker
    Vec<double> animal_scale;          // (1:n_genotyped) scale of each animal
    Vec<double> current_freq;          // (1:n_markers) allele frequencies before any check
    Vec<double> snp_weights;           // (1:n_markers) square roots of the file's marker weights
    double sum2pq = 0.0;               // scale applied to G by the last G construction
    bool real_genotypes = false;       // the genotype file holds real values, not codes
    apy_record apy;                    // APY set-up
    marker_map map;                    // marker map read by the map readers

    // The genomic pedigree (read by GET_PED) and the inbreeding of its animals.
    Mat<int32_t> pedigree_array;  // (1:nrows, 1:4) own number (0: no record), sire, dam, genotype
                                  // position (0: not genotyped)
    std::vector<double> f;        // [0:nrows] inbreeding; f[0] = 0 for the unknown parent
    int32_t max_ped_code = 0;     // largest animal or group number of the pedigree file
    std::vector<std::string> orig_ids;  // [0:max_ped_code] original identifiers, 25 characters
    Vec<int32_t> ped_yob;               // (1:nrows) year of birth (original IDs only)
    Vec<int32_t> ped_parent_role;       // (1:nrows) 0 no progeny, 1 as sire, 2 as dam, 3 both
    db_table orig_id_table;             // "OrigID" (index) -> "ren", for the matrix readers

    // Dense matrices over the genotyped animals, genotype order.
    densem A22, A22i, Gi, GmA22, GimA22i;
    densem Gpp, Gppi;    // core block of G and its inverse, kept for SNP effects from APY (snpapy)
    densem Gpcg;         // copy of the final G kept for H_method 4 to 6
    densem identity_h5;  // identity of the genotyped animals under H_method 5
    densem M;            // A22i (G - A22) A22i for the diagonal of H by method 2
    Vec<double> diag_g_for_h;       // (1:n_genotyped) diagonal of the final G (methodDiagH 2)
    Mat<double> T;                  // (markers x n_genotyped) T factor of the marker form
    Vec<int32_t> nongenotyped_ids;  // (1:n_animals - n_genotyped) pedigree IDs, increasing
    densem A_dense;                 // pedigree relationships of all animals, pedigree numbers
    // Equation classes of the conditional products: '1' at the equations of non-genotyped
    // animals of a group, '2' at those of genotyped animals, '0' elsewhere; eq_class_key holds
    // the group and sizes they were built for.
    std::string eqClass;
    std::vector<int32_t> eq_class_key;
};

// The whole module: options, then the data of the set-up.
struct genomic_module_state {
    genomic_options opt;
    genomic_setup_data data;
    // The pedigree file was found not ordered parents first; kept over set-up restarts, so the
    // message and the switch to the forced extraction come once per run.
    bool ped_not_parents_first = false;
    // A22 is built with the Mendelian sampling variances of a pedigree with selfing (the fourth
    // field of the pedigree file). No option sets it; like the options it outlasts a restart.
    bool use_selfing = false;
};

genomic_module_state& genomic();
// Everything back to its values at program start (tests).
void reset_genomic_state();
// The set-up data back to its initial values, the options kept (the restart after quality
// control runs the set-up again on the same options).
void reset_genomic_setup_data();

// The order of a hash matrix keyed by the genotyped animals' pedigree numbers: the largest of
// n_genotyped and the genId's (the hash matrix holds no key above its order).
int32_t pedigree_key_order();

}  // namespace quarnel
