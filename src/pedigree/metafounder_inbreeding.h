// The metafounder inbreeding module: a pedigree file whose metafounders are lines of their own,
// its checks, the parents-first numbering with metafounders first, Gamma, k, F and D.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"

namespace quarnel {

// Module state; the user sets ped_unit (an open pedigree unit) and gamma_file, then calls
// inbreeding_with_metafounders and reads F, D, Gamma, Gamma_inv and k.
struct metafounder_inbreeding_state {
    int ped_unit = 0;
    std::string gamma_file;
    bool gamma_is_matrix = false;
    bool use_k_correction = true;
    int32_t nped = 0;   // pedigree lines = largest ID
    int32_t nmf = 0;    // metafounders (lines with both parents 0)
    int32_t nreal = 0;  // nped - nmf
    double k = 0.0;
    Mat<int32_t> ped_table;  // (nped x 4) ID, sire, dam, metafounder flag of the line of each ID
    Vec<int32_t> posinped;   // (1:nped) row of each ID, -1 none
    Vec<int32_t> new_to_id;  // (1:nped) ID of each new number
    Vec<int32_t> id_to_new;  // (1:nped) new number of each ID
    Vec<double> F;           // (1:nped) inbreeding, -5 not computed
    Vec<double> D;           // (1:nped) Mendelian factors, 0 for metafounders
    Mat<double> Gamma;       // (nmf x nmf) in metafounder order
    Mat<double> Gamma_inv;   // (nmf x nmf), filled below 10 metafounders
};
metafounder_inbreeding_state& mf_module();
void reset_mf_module();

// Largest ID of the unit's (ID, sire, dam) lines; stops when it differs from the line count.
int32_t pedigree_size_mf(int unit);
// ped_table, nped, nmf, nreal from ped_unit; a line with exactly one parent 0, or an ID outside
// 1..nped, stops the run.
void read_pedigree_mf();
bool is_metafounder(int32_t id);
void build_posinped();
int32_t find_posinped(int32_t id);
// order(new number) = ID: metafounders first in ID order, then every real individual after both
// its parents. Iterative depth-first with an in-progress mark; one traversal visits at most
// 2 nped + 1 IDs. An ID left unnumbered (a loop) stops the run.
void RenumParenFirst_mf(Vec<int32_t>& order);
void init_inbreeding_mf();
void init_mendelian_d_mf();
// D(i) = 0.5 - 0.25 (F(sire) + F(dam)) for real individuals; stops when F is not computed.
void compute_d_mf();
// Gamma from gamma_file (matrix or triplet layout by ID), repaired; below 10 metafounders printed
// with its generalized inverse. A file that cannot be opened, an ID that is no metafounder, two
// different values for one element or a value outside [-1, 1] stop the run.
void read_gamma_mf();
// k = 1 + trace(Gamma) / (2 nmf) - sum(Gamma) / nmf^2 (printed), or 1 without the correction.
void compute_k_correction();
// F in the new numbering by Meuwissen and Luo with the Gamma term; an individual with an
// unknown parent stops the run.
void ml_inbreeding_mf(const Vec<int32_t>& sire, const Vec<int32_t>& dam);
void compute_inbreeding_mf();
// read_pedigree_mf, compute_inbreeding_mf, compute_d_mf.
void inbreeding_with_metafounders();

}  // namespace quarnel
