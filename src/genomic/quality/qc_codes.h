// Quality-control verdicts: the marker and animal status codes with their 20-character names,
// and the genotype access that every check and export shares (either layout of the matrix).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/array.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

// Verdict of one marker; 0 keeps it. A masked sex-chromosome marker holds its code plus 100.
enum marker_status_code : int8_t {
    marker_ok = 0,
    marker_call_rate = 1,
    marker_maf = 2,
    marker_monomorphic = 3,
    marker_excluded_by_user = 4,
    marker_mendelian_error = 5,
    marker_hwe = 6,
    marker_high_correlation = 7,
    marker_same_position = 8,
    marker_ld = 9,
    marker_h2_gene_content = 10,
};
constexpr int8_t sex_chromosome_mask = 100;

// Verdict of one genotyped animal; 0 keeps it.
enum animal_status_code : int32_t {
    animal_ok = 0,
    animal_call_rate = 1,
    animal_parent_progeny = 2,
    animal_diagonal_outlier = 3,
    animal_excluded_by_user = 4,
    animal_gi_below_a22i = 5,
};

// One code per marker, genotype-file order, 1-based (entry i belongs to row i of the map).
using marker_flag_vector = Vec<int8_t>;

// Names printed by the QC tool's status file, indexed by the code; the last entry closes it.
extern const std::array<std::string_view, 12> qc_marker_flag_names;
extern const std::array<std::string_view, 7> qc_animal_flag_names;

// Genotype of animal i at marker j from whichever layout the set-up holds.
inline double genotype_at(const genomic_module_state& g, int64_t i, int64_t j) {
    return g.opt.transpose_markers ? g.data.z_by_marker(j, i) : g.data.z_by_animal(i, j);
}

// Sets marker j of every genotyped animal to the missing-genotype code (5).
// cost: n_genotyped stores.
void blank_marker(genomic_module_state& g, int64_t j);

constexpr double missing_genotype_code = 5.0;

}  // namespace quarnel
