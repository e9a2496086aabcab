// Stand-in for the genomic option reader and set-up: the genotype-input options are looked up,
// and a run that names genotypes stops at the genomic set-up, which this build does not hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Module state of the genomic set-up that the main program reads, at its defaults.
struct genomic_setup_state {
    int32_t H_method = 0;    // single-step method; 0 = no genomic part in the run
    int32_t msg = 0;         // message level of the genomic routines
    bool use_kelpo = false;  // hand the sparse work to the supernodal solver
    double wGi = 1.0;        // weights of the genomic block
    double wA22i = -1.0;
    double wGimA22i = 1.0;
    bool sameWeights = true;
    std::string genotype_option;  // the option that named the genotype input, empty when none
    std::string genotype_file;    // its first value, 100 characters
};
extern genomic_setup_state genomic_setup;
void reset_genomic_setup();

// Looks up SNP_file, PLINK_file and PLINK_bfile (two or more with a value stop the run), writes
// an empty line, and when one names a genotype file records it and sets H_method to 3, the
// single-step default; otherwise every setting keeps its default. `program_name` is kept for
// the full reader and not used here.
void read_genomic_options(std::optional<std::string_view> program_name = std::nullopt);

// The genomic library's version report: empty in this build.
void SHOW_GENOMIC_VERSION();

// The genomic set-up for the additive effect e whose pedigree is on `unit`. Single-step
// evaluation is not available in this build: the run stops with a message naming the option.
[[noreturn]] void setup_genomic(int32_t e, int32_t unit);

}  // namespace quarnel
