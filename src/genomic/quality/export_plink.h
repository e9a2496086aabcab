// Genotype exports in the PLINK text layout (".ped" and ".map", raw or clean) and the CERVUS
// comma-separated table.
#pragma once

#include <optional>

#include "genomic/quality/export_common.h"

namespace quarnel {

// Writes "toPlink.ped"/"toPlink.map" (clean, the default: animals and markers coded 0) or
// "toPlink_raw.ped"/"toPlink_raw.map" (every animal and marker) on unit 999; plink_mode 2 adds
// one line for each non-genotyped parent after its first written offspring. Identifiers are
// original IDs when g.opt.lorigID is on (checked before the file is opened).
// cost: n_genotyped * exported markers characters; workspace: one line and 64 animals' codes.
void write_plink_files(int32_t plink_mode, const marker_flag_vector& marker_flags,
                       std::optional<bool> clean, const export_pedigree& ped,
                       const genomic_module_state& g);

// Writes "toCervus.csv" on unit 999: the retained animals and markers, two allele columns per
// marker, every line ending with a comma. cost and workspace as write_plink_files.
void write_cervus_file(const marker_flag_vector& marker_flags, const export_pedigree& ped,
                       const genomic_module_state& g);

}  // namespace quarnel
