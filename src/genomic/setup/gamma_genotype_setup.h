// The short set-up for programs that estimate the metafounders' Gamma from genotypes: pedigree,
// cross-reference file and text SNP file into the module, and an index of cross-reference lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarnel {

// `SETUP_GENOMIC_GAMMA`: the pedigree read from `unit` (GET_PED), genId, nongenotyped_ids and
// animal_status from the cross-reference file (open on 5556, left open), column 4 of
// pedigree_array, and the genotypes of the text SNP file (open on 5555, left open) in the matrix
// of the chosen layout; current_freq allocated. No G, A22 or inverse. Stops on a missing file,
// an identifier outside 1..pedigree rows, repeated identifiers (after the list), and the
// genotype reader's errors. cost: one pass over each file; workspace: one genotype line.
void SETUP_GENOMIC_GAMMA(int32_t unit);

// `xrefid_index`: "ON" builds the map from animal number to cross-reference line from xref_file
// (opened on the first free unit of 25..100 when not open, else rewound); any other action
// releases it. cost: one pass over the file.
void xrefid_index(std::string_view action);
// `xrefid_position`: the cross-reference line of animal `id`, 0 when it is not listed.
int32_t xrefid_position(int32_t id);

}  // namespace quarnel
