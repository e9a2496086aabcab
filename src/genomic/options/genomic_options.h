// The genomic option reader: every genomic OPTION of the parameter file into the module's
// options (genomic_state.h), echoed and checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "genomic/state/genomic_state.h"

namespace quarnel {

// Stores the defaults of every genomic setting, reads tol_ginv, then, when SNP_file, PLINK_file
// or PLINK_bfile names a genotype input, every other genomic option in its fixed order with its
// echo line, and ends with the final pass over their combinations. Without genotype input only
// tol_ginv is read and H_method stays 0. `program_name` is kept in the options when given.
// Every error prints its lines and stops the run. Reads the parameter file on unit 40.
void read_genomic_options(std::optional<std::string_view> program_name = std::nullopt);

// Every keyword read_genomic_options looks up, both spellings of a pair included (the keywords
// a parameter file may use for the genomic set-up).
const std::vector<std::string_view>& genomic_option_keys();

// The keywords of genomic_option_keys() that read_genomic_options looks up in a run without
// genotype input; the others are read only when a genotype file is named.
const std::vector<std::string_view>& genomic_option_keys_without_genotypes();

// Appends the genomic option names to the command-line registry, without help texts.
void register_genomic_option_names();

}  // namespace quarnel
