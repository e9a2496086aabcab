// The road from the genotype file to G that the genomic set-up drives: reading the genotypes,
// preparing them (frequencies, quality control, clean files, centring) and building G.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "genomic/state/genomic_state.h"
#include "sparse/dense.h"

namespace quarnel {

// The read formats of a text genotype file, each a 50-character text (blank-padded):
// 1 codes with the identifier skipped, 2 identifier and codes, 3 identifier only, 4 reals with
// the identifier skipped, 5 identifier and reals, 6 identifier only.
using snp_read_formats = std::array<std::string, 6>;

// What the driver keeps open between reading the genotypes and preparing them: the genotype
// file on `snp_unit` (formatted text), the cross-reference file on `xref_unit`, and the layout
// that read_genotypes found.
struct genotype_files {
    int32_t snp_unit = 5555;   // the open genotype file
    int32_t xref_unit = 5556;  // the open cross-reference file
    int32_t column = 0;        // column of the first marker of a text genotype line
    int32_t width = 0;         // field width of real genotypes, 0 for codes
    snp_read_formats formats;  // read formats of the text file (unchanged for PLINK input)
};

// Reads every genotyped animal's genotypes from the file open on `unit` (the text file of
// g.opt.snp_file, or the .ped/.bed named by the PLINK options) into g.data.z_by_animal
// (z_by_marker with transpose_markers), or packed into g.data.apy.Mp in block order on the
// block-APY road (g.opt.apy_block, g.data.apy.perm set). Needs g.data.n_genotyped; sets
// g.data.n_markers, g.data.real_genotypes. On return `unit` is open on the file as text again.
// Stops on a bad layout, a bad code, a line or record count other than announced.
// cost: two passes over the text file (one for the layout), one over a PLINK file.
// workspace: one line of codes and one of reals.
void read_genotypes(int32_t unit, int32_t& markers, int32_t& column, int32_t& width,
                    snp_read_formats& formats, genomic_module_state& g);

// Prepares the genotype matrix for G, in order: allele frequencies ("freqdata.count"), the
// centring and scaling frequencies, the marker map and the quality-control sequence (statuses
// in g.data.animal_status), clean files and exports, then centring and weighting of Z for the
// method whichG (1..5) with g.data.center_freq, scale_freq, marker_weight, animal_scale and
// current_freq filled. whichfreq chooses the centring frequencies (0..5). The files of `files`
// are rewound and read again for the clean files. Stops on its options' errors.
// cost: a few passes over Z (n_genotyped x n_markers). workspace: a few vectors per marker.
void PRECREATEG(int32_t& whichG, int32_t& whichfreq, const genotype_files& files,
                genomic_module_state& g);

// The file "sum2pq" (replaced): the value in free format.
void write_sum2pq(double sum2pq);

// G := the genomic relationship matrix of method `method` (1..5) from the prepared Z, scaled by
// g.opt.whichScale (g.data.sum2pq set, the file "sum2pq" written); for method 3 the UAR
// diagonal. G must be a zero matrix of order n_genotyped on entry. whichfreq is not used.
// Stops on a method or a scaling it does not know, and on a scale that is not finite.
// cost: n^2 m flops (methods 1-3, 5), 3 n^2 m (method 4). workspace: one tile per thread.
void calculate_g_matrix(densem& G, int32_t method, int32_t whichfreq, genomic_module_state& g);

// The scale of G from the distribution of the allele frequencies freq(1..k) (the Beta
// distribution of their mean and variance, a published correction of 2009);
// prints its details when msg > 10. cost: 3k.
double scale_frequency_correction(const Vec<double>& freq, int32_t msg);

}  // namespace quarnel
