// Running the genotype-to-G road on a fixture folder for the tests: options, the open files,
// reading, preparation and G, with the console captured.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/state/genomic_state.h"

namespace quarnel::testing {

enum class genotype_kind { text, ped, bed };

// A set-up over `n` genotyped animals (genId 1..n) reading `prefix` (a text file, or the
// prefix of a PLINK set), with every quality-control removal switched off.
std::unique_ptr<genomic_module_state> road_state(const std::string& prefix, genotype_kind kind,
                                                 int32_t n);

// Opens the genotype and cross-reference files on the units of `files`, reads the genotypes,
// prepares Z for `method` and builds G; returns G's elements column by column. The working
// directory must be a scratch folder (the road writes its files there).
std::vector<double> run_road(genomic_module_state& g, int32_t method, int32_t whichfreq,
                             genotype_files& files);

// Closes the road's units (between runs of one test).
void close_road_units(const genotype_files& files);

// A folder of the gmatrix test data.
std::string gmatrix_data(const std::string& name);

}  // namespace quarnel::testing
