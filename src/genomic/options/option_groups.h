// The groups of genomic options, each read in its fixed order into the module's options, and the
// final pass over their combinations. Called by read_genomic_options only.
#pragma once

#include "genomic/state/genomic_state.h"

namespace quarnel {

// Genotype input (SNP_file, PLINK_file, PLINK_bfile): true when one names a genotype file.
bool read_genotype_input(genomic_options& o);
// H_method, wld and the marker map (chrinfo ... maxsnp).
void read_method_and_map_options(genomic_options& o);
// Create, read and save options of the matrix descriptors (CreateG ... SaveGmA22stat).
void read_matrix_options(genomic_options& o);
// whichG ... whichScale.
void read_g_construction_options(genomic_options& o);
// whichA22iDiag, seedA22iDiag.
void read_a22i_diagonal_options(genomic_options& o);
// minfreq, then the quality-control and SNP-analysis options (callrate ... save_hsphase).
void read_quality_control_options(genomic_options& o);
// tunedG ... GammaDelta.
void read_tuning_options(genomic_options& o);
// use_kelpo ... force_extract_pedigree (with CheckA22Inverse and CheckGInverse near the end).
void read_run_options_genomic(genomic_options& o);
// The final pass: settings derived from combinations, and the combinations that stop the run.
void genomic_options_final_pass(genomic_options& o);
// The APY summary of the final pass.
void apy_summary(genomic_options& o);

}  // namespace quarnel
