// PLINK .ped lines into one-byte genotypes: by a per-marker allele table kept from line to line,
// or by the less frequent allele of the line alone.
#pragma once

#include <array>
#include <cstdint>

#include "base/array.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

// A .ped line: six leading fields (family, animal, father, mother, sex, phenotype), then two
// allele fields per marker; fields are separated by blanks, tabs and commas, a run of them
// counting as one separator (quotes, "n*" and "/" are ordinary characters). Only the first
// character of an allele field counts; '0' is a missing allele. Fields past the alleles are
// ignored.

// Per-marker alleles, kept by the caller from line to line: entry i holds the first and the
// second allele met at marker i, both starting as blanks.
using ped_allele_table = Vec<std::array<char, 2>>;

// Reads the next line of the text `unit` (its first 400000 characters) and sets genotypes(i) to
// the copies of marker i's second table allele (0, 1, 2), or 5 when an allele is '0'. A new
// allele fills the first blank place of the entry.
// status: 0 read; -1 no line (end of file); 1 fewer than 6 + 2n fields; 4 a marker meets a third
// allele (the markers before it are filled, the later ones untouched; alleles this line already
// entered stay in the table). Prints nothing. workspace: 2n characters.
void plink_read_ped_line(int32_t unit, int32_t n, ped_allele_table& table,
                         strided_ref<genotype_code> genotypes, int32_t& status);

// Reads the next line (its first 100000 characters) and codes it on its own: with t the first
// present allele of the line and u the only other one, the counted allele is u when it occurs
// less often than t, else t; a pair gives 5 when an allele is '0', 1 when its alleles differ, 2
// when both are the counted allele, 0 otherwise.
// status: 0; -1 no line; 1 fewer than 6 + 2n fields; 2 an allele field starts with a blank; 3 more
// than two different alleles on the line. Prints nothing. workspace: 2n characters.
void plink_read_ped_line_minor(int32_t unit, int32_t n, strided_ref<genotype_code> genotypes,
                               int32_t& status);

}  // namespace quarnel
