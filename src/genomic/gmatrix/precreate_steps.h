// The stages of the genotype preparation for G after the frequencies: the quality-control
// sequence, the clean files and exports, and the centring and weighting of Z.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/quality/qc_codes.h"

namespace quarnel {

// Working state of one preparation, released when it ends.
struct precreateg_work {
    Vec<double> estimated_freq;             // (1:m) from Z; recomputed after the checks
    Vec<double> initial_freq;               // (1:m) estimated_freq before any check
    Vec<double> file_freq;                  // (1:m) the frequency file, when read
    Vec<double> qc_freq;                    // (1:m) frequencies the checks use
    marker_flag_vector marker_status;       // (1:m) marker verdicts, 0 retained
    bool frequencies_after_checks = false;  // the frequencies were recomputed after the checks
    int32_t n_eff = 0;                      // markers retained
};

// The 20-character names that the preparation prints for marker and animal codes (blank for 0,
// and for a code outside the tables).
std::string precreateg_marker_name(int32_t code);
std::string precreateg_animal_name(int32_t code);

// The quality-control sequence over Z: map, raw export, chromosomes, call rates, MAF,
// monomorphic markers, Hardy-Weinberg, samples, parentage, correlated markers, LD, positions,
// frequencies after the checks, imputation, heritability of gene content. Statuses go to
// w.marker_status and g.data.animal_status; removed markers' genotypes become 5.
// cost: a few passes over Z, plus the checks called.
void run_quality_control(precreateg_work& w, genomic_module_state& g);

// The "_clean" genotype and cross-reference files with the lists of removed markers and
// animals (only after the frequencies were recomputed and with saveCleanSNPs), then the
// exports switched on. cost: one pass over the genotype file.
void write_clean_files_and_exports(const precreateg_work& w, const genotype_files& files,
                                   genomic_module_state& g);

// Marker variances, animal scales, centring of Z at center_freq (missing -> 0), and the
// standardisation (whichG 2, 3) and file weights (weightedG). cost: two passes over Z.
// snp_weights := the square roots of the weights file (one value a record, on unit 20); stops
// unless it holds exactly one record per marker. cost: one pass over the file.
void read_marker_weights(genomic_module_state& g);

// An empty line and the heading of the per-marker variance table (five labels in 10 columns).
void print_marker_variance_header();

void center_genotypes(int32_t whichG, const precreateg_work& w, genomic_module_state& g);

}  // namespace quarnel
