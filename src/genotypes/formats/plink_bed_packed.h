// Whole SNP-major .bed files read straight into pack32 and pack64 matrices, one column per animal
// (orientation T), through workers that transpose groups of 16 or 32 records.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Reads the .bed file `name` (n_markers records of n_animals entries) into `matrix`: column j
// (column index(j) with an index vector) is animal j of the .fam, marker i in row (i-1)/K+1,
// slot (i-1) mod K, with K = 16 (pack32) or 32 (pack64); slots past the last marker are 00; rows
// past the last group and columns not written keep their content. Letters: orientation 'T'/'t'
// (or 'N'/'n', refused below), coding 'N'/'n'/'P'/'p' packed (or 'X'/'x', refused below).
// status:  0 the matrix holds the file's genotypes
//         -1 a letter is none of those (the file is not looked at)
//          2..5 plink_check_bed refused the file
//         -2 an individual-major file, orientation N or coding X (after the check and the header)
//          6 the matrix has fewer than (n_markers-1)/K+1 rows or fewer than n_animals columns
//          8 the file's size is not the one of n_markers records of n_animals entries, or
//            n_animals < 1 or n_markers < 1 (the matrix is untouched)
// Prints nothing. cost: one pass over the file.  workspace: K records.
void plink_read_bed_packed32(std::string_view name, int32_t n_markers, int32_t n_animals,
                             char orientation, char coding, MatRef<int32_t> matrix, int32_t& status,
                             const Vec<int32_t>* index = nullptr);
void plink_read_bed_packed64(std::string_view name, int32_t n_markers, int32_t n_animals,
                             char orientation, char coding, MatRef<int64_t> matrix, int32_t& status,
                             const Vec<int32_t>* index = nullptr);

// Workers on an open SNP-major stream positioned after the header: group g of 16 (32) records
// becomes row g, column j (column index(j), 1-based, unchecked). Only the records of the markers
// are read (the last group reads the ones that remain); a record that the file does not hold
// whole ends the reading and leaves later rows as they were. status: 0, or -2 when n_animals < 1
// or n_markers < 1 (nothing read).
void plink_bed_to_pack32(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<int32_t> matrix,
                         int32_t& status);
void plink_bed_to_pack32_indexed(int32_t unit, int32_t n_animals, int32_t n_markers,
                                 MatRef<int32_t> matrix, int32_t& status,
                                 const Vec<int32_t>& index);
void plink_bed_to_pack64(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<int64_t> matrix,
                         int32_t& status);
void plink_bed_to_pack64_indexed(int32_t unit, int32_t n_animals, int32_t n_markers,
                                 MatRef<int64_t> matrix, int32_t& status,
                                 const Vec<int32_t>& index);

namespace packed {
// The steps that the whole-file .bed readers share: the two letters (orientation T and packed
// coding come back true when named), the check and the opening. status: 0 with the open unit,
// the mode and the file size, or -1 / 2..5 with no unit left open.
struct bed_letters {
    bool transposed = false;  // orientation T
    bool packed = false;      // coding N or P
};
bool read_bed_letters(char orientation, char coding, bed_letters& letters);
int32_t open_bed_for_reading(std::string_view name, bool& snp_major, int64_t& size,
                             int32_t& status);
}  // namespace packed

}  // namespace quarnel
