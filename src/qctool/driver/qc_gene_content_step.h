// The QC tool's heritability-of-gene-content step: the likelihoods of every marker's gene content
// under one or two fixed heritabilities, the likelihood-ratio verdicts and their result file.
#pragma once

#include <cstdint>
#include <string_view>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// The ordering file that the sparse package writes into the current folder when the step
// factorises its equations.
constexpr std::string_view qc_ordering_file = "tornixe.ord";

// Step 3 of the quality control. With two bounds: each marker's gene content fitted to the
// animal model at h0 (the larger bound, null hypothesis) and h1 (the smaller), -2 log L of each,
// LR = 2 (log L1 - log L0) tested against chi-square with 1 df; markers with p < 0.01 get flag
// 10 and are unqualified (their genotypes set missing with marker removal on). With one bound
// only the estimates and log L are written. Runs only with a marker file, a pedigree, the
// "h2gc" item and a bound not 0. cost: one factorisation and one solve per marker for each
// bound; workspace: four per-marker arrays for each bound.
void qc_h2gc_step(qc_state& s);

// The upper tail of chi-square with 1 df at lr (the step passes LR set to 0 when not positive).
// `evaluated` is false, and the result 1, when the distribution routine cannot evaluate it (a
// status other than 0, or no probability): such a marker is kept, never flagged.
double qc_h2gc_pvalue(double lr, bool& evaluated);

// -2 log L of one marker's fit: (n - q - 1) ln ve + q ln va + (n - 1) + log|C|, from n
// genotyped animals and q animals in the equations; 0 when ve or va is not above 0.
double qc_h2gc_minus2_log_likelihood(int32_t n, int32_t q, double log_determinant, double ve,
                                     double va);

}  // namespace quarnel
