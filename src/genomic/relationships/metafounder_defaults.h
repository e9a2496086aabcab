// The per-effect metafounder and A22star records of the genomic module, and the entry that fills
// them with their defaults before the set-up (default file names, forced options, scaling by k).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/array.h"
#include "pedigree/metafounders.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// One metafounder_info and one sub_pedigree per random effect (index e - 1), whether any
// effect has metafounders, and the k request handed to the metafounder set-up.
struct metafounder_module_state {
    std::vector<metafounder_info> setup;
    std::vector<sub_pedigree> subp;
    bool metafounders_in_use = false;
    bool compute_scale_k = true;
};
metafounder_module_state& metafounder_module();
void reset_metafounder_module();

// Stops with the developers' note unless DEFAULTS_AND_CHECKS_MF prepared the records of effect e
// (a record whose counts of metafounders and animals are both 0 was never prepared).
void require_metafounder_records(int32_t e);

// Random types that select a treatment.
inline constexpr int32_t random_type_metafounders = 14;  // "add_an_meta"
inline constexpr int32_t random_type_upg = 4;            // "add_an_upg"
inline constexpr int32_t random_type_upgi = 5;           // "add_an_upgi"

// `DEFAULTS_AND_CHECKS_MF`: for effects 1..n (arrays indexed e - 1): metafounder effects get the
// Gamma file "<pedigree>_gamma" when blank, the forced options tunedG 0 and whichfreq,
// whichfreqScale 1 with their notice, the metafounder set-up (a failure stops with its line)
// and, when `covariances` is given, the leading (traits x group size) block of the effect's
// matrix divided by k; group effects under A22star get "<pedigree>_sigma" when blank (identity
// Sigma when no such file exists) and the A22star set-up, whose failure stops the run too.
// `compute_k`, when given, replaces the module's request for this and later calls.
// cost: the set-ups plus b^2 per scaled block; workspace: none.
void DEFAULTS_AND_CHECKS_MF(int32_t n_effects, const std::vector<int32_t>& random_type,
                            const std::vector<int32_t>& group_size,
                            const std::vector<std::string>& pedigree_file,
                            std::vector<std::string>& matrix_file,
                            const std::vector<std::string>& file_format,
                            std::vector<Mat<double>>* covariances = nullptr,
                            std::optional<int32_t> verbosity = std::nullopt,
                            std::optional<bool> compute_k = std::nullopt,
                            std::optional<std::string> inbreeding_file = std::nullopt);

}  // namespace quarnel
