// Seeded gene drop down a generated pedigree: founder allele frequencies, Mendelian
// transmission, missing genotypes, and the genotype files of the genotyped animals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "popgen/popgen.h"

namespace quarnel::popgen {

struct gene_drop_params {
    int32_t markers = 50000;
    uint64_t seed = 20240612;
    double missing = 0.01;           // chance that a genotype is not called
    double founder_min_freq = 0.05;  // founder allele frequencies are uniform on [min, 1 - min]
};

// Genotypes (copies of the counted allele: 0, 1, 2, or 5 when not called) of the animals
// `genotyped` (pedigree ids), one row of `markers` codes each, in the order given.
struct gene_drop_result {
    int32_t markers = 0;
    std::vector<int32_t> genotyped;  // pedigree ids, row order
    std::vector<uint8_t> genotypes;  // row r, marker j at r * markers + j
};

// Founders and unknown parents draw two alleles per marker from the founder frequency; every
// other animal takes one allele of each parent at random, markers independent.
// cost: 2 x animals x markers draws; workspace: one byte per animal and marker.
gene_drop_result drop_genes(const population& pop, const gene_drop_params& p,
                            const std::vector<int32_t>& genotyped);

// The youngest `n` animals of the pedigree (the last ids), oldest first.
std::vector<int32_t> youngest_animals(const population& pop, int32_t n);

// Files in `dir`: genotypes.snp (identifier "A<id>" padded to a common column, then the codes),
// genotypes.snp_XrefID (pedigree id and identifier), and the PLINK set genotypes.bed/.bim/.fam
// (SNP-major, the counted allele second on each .bim line).
void write_gene_drop(const gene_drop_result& gd, const std::string& dir);

// A single-step case of `pop` in `dir`: the youngest `genotyped` animals gene-dropped on
// `markers` markers (the other settings of gene_drop_params), their files as write_gene_drop
// writes them, and the parameter file `dir`/`par_out`: `dir`/`par_in` with the line
// "OPTION SNP_file genotypes.snp" added (`par_out` may be `par_in`).
// cost: as drop_genes; workspace: one byte per animal and marker.
gene_drop_result write_genotyped_case(const population& pop, int32_t genotyped, int32_t markers,
                                      const std::string& dir, const std::string& par_in,
                                      const std::string& par_out);

}  // namespace quarnel::popgen
