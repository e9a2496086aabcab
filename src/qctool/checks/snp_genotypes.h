// Genotypes of one to three animals on the markers their chips share, and of one animal on its
// chip's sex-chromosome markers; the per-animal chip genotypes and the chip names they report.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "qctool/checks/snp_info.h"

namespace quarnel {

// Per-animal genotype codes in the layout of the animal's chip (entry p = code at chip position
// p), indexed by animal number. The caller fills it before the first extraction that reads it.
struct snp_info_module_state {
    Vec<Vec<int32_t>> animal_genotypes;
};
snp_info_module_state& snp_info_module();
void reset_snp_info_module();

// Length of a chip name.
inline constexpr size_t chip_name_length = 50;

// Writes "Chip_" and the chip number without blanks or leading zeros, padded to 50 characters.
// cost: O(1).
void make_chip_name(std::string& name, int32_t chip);

// Copies `stored` cut or padded to 50 characters, or without it writes the default name of
// `chip`. cost: O(1).
void get_chip_name(std::string& name, int32_t chip, const std::string* stored = nullptr);

// Number of markers shared by the chips of the animals given (animal numbers from 1; 0 = not
// given): with chips, the pair or triple count (one animal: the markers in use on its chip);
// with a plain map, the markers in use; otherwise the marker columns of the genomic genotype
// matrix. Animal 3 without animal 2 stops with "Error in parameters". cost: O(1), O(n_snp) for
// the map. workspace: none.
void count_common_snp(const snp_info& info, int32_t& count, int32_t animal1, int32_t animal2 = 0,
                      int32_t animal3 = 0);

// Sets `count` and fills entries 1..count of each animal's vector with its genotype codes on the
// shared markers, entry k naming the same marker for every animal. With chips the vectors are
// first set to 5 (missing) over their whole length and the codes come from the rows of the
// genomic genotype matrix at the animal's chip positions (truncated toward zero, low 8 bits);
// with a plain map they are the row at the markers in use; otherwise the whole row. Entries after
// the count keep their values outside the chip case. Verbosity 2 and above prints one line per
// animal (chip case). A vector given without its animal or the reverse stops with "Error in
// parameters"; so do animals, chips or positions outside their tables and vectors shorter than
// the count. cost: O(count) per animal (O(n_snp) for the map). workspace: none.
void extract_common_genotypes_real(const snp_info& info, int32_t& count, int32_t animal1,
                                   Vec<int8_t>& genotypes1, int32_t animal2,
                                   Vec<int8_t>& genotypes2, int32_t animal3 = 0,
                                   Vec<int8_t>* genotypes3 = nullptr);

// As extract_common_genotypes_real, with animal 2 optional and, in the chip case, the codes taken
// from the module's `animal_genotypes` (low 8 bits). The names asked for, of the animals given,
// receive the stored name of the animal's chip, or "Chip_1" without chips. cost: as above.
void extract_common_genotypes_int(const snp_info& info, int32_t& count, int32_t animal1,
                                  Vec<int8_t>& genotypes1, int32_t animal2 = 0,
                                  Vec<int8_t>* genotypes2 = nullptr, int32_t animal3 = 0,
                                  Vec<int8_t>* genotypes3 = nullptr, std::string* name1 = nullptr,
                                  std::string* name2 = nullptr, std::string* name3 = nullptr);

// One animal's codes (low 8 bits of `animal_genotypes`) at the positions of its chip's
// chromosome-X (or Y) markers chosen for sex determination; `count` is their number, entries
// after it keep their values; `name`, if given, receives the stored name of the chip. Without
// chips it stops with a message. cost: O(count). workspace: none.
void extract_chrx_genotypes(const snp_info& info, int32_t& count, int32_t animal,
                            Vec<int8_t>& genotypes, std::string* name = nullptr);
void extract_chry_genotypes(const snp_info& info, int32_t& count, int32_t animal,
                            Vec<int8_t>& genotypes, std::string* name = nullptr);

}  // namespace quarnel
