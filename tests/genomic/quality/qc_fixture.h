// The small genomic set-up the quality-control tests share: 4 genotyped animals x 6 markers,
// a 7-animal pedigree with original IDs, and a folder of their own to write files in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "genomic/quality/export_common.h"
#include "genomic/quality/qc_codes.h"
#include "genomic/state/genomic_state.h"

namespace quarnel::testing {

// Genotypes (animals by markers, 5 missing):     pedigree rows (animal: sire dam, genotyped)
//   a1 (genId 3): 0 1 2 5 1 0                       1: 0 0 -   2: 0 0 -   3: 1 2 a1
//   a2 (genId 4): 1 1 0 2 2 1                       4: 1 0 a2  5: 3 2 a3  6: 7 0 a4
//   a3 (genId 5): 2 0 1 1 5 2                       7: 0 0 -
//   a4 (genId 6): 1 2 1 0 1 1
struct qc_fixture {
    std::unique_ptr<genomic_module_state> g = std::make_unique<genomic_module_state>();
    Mat<int32_t> pedigree_array;
    std::vector<std::string> orig_ids;
    marker_flag_vector flags;
    export_pedigree ped() const { return {pedigree_array, orig_ids}; }
};

// Builds the fixture; `transpose` holds the genotypes markers by animals.
qc_fixture make_qc_fixture(bool transpose = false);

// A genomic state with n animals and the given genotype columns (one vector per marker).
std::unique_ptr<genomic_module_state> state_with_genotypes(
    const std::vector<std::vector<double>>& markers);

// Text of a file in tests/genomic/data/qc.
std::string qc_golden(const std::string& name);

}  // namespace quarnel::testing
