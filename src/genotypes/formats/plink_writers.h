// PLINK file writers: a pack32 matrix as a new SNP-major .bed file, and made-up .fam, .bim and
// .map files that number animals and markers from 1.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Writes the pack32 matrix (column j = animal j, marker i in row (i-1)/16+1) as the new .bed file
// `name`: header 108, 27, 1, then one record per marker of (n_animals-1)/4+1 bytes in PLINK codes,
// unused bits 0. status: 0 written; 1 the file exists (left as it was); 2 the buffers could not
// be allocated; 3 refused before the file is created: n_animals < 1, a matrix with fewer than
// (n_markers-1)/16+1 rows or fewer than n_animals columns, or snp_major false (the records are
// always SNP-major). A failing write is a fatal input/output error.
// cost: one pass over the matrix.  workspace: 16 records and one row of words.
void write_plink_bed_pack32(int32_t n_markers, int32_t n_animals, MatRef<const int32_t> matrix,
                            bool snp_major, std::string_view name, int32_t& status);

// records(:, s+1) := the record of the marker in slot s (s = 0..n-1) of the pack32 words(1..
// n_animals) (one word per animal, the same row of every column), in PLINK codes with the unused
// bits of its last byte 0; records has at least (n_animals-1)/4+1 rows and n columns. n < 1 does
// nothing; n <= 16. cost: per 4 animals x 4 markers one 4 x 4 code transpose.
void pack32_row_to_bed_records(int32_t n_animals, strided_ref<const int32_t> words, int32_t n,
                               MatRef<int8_t> records);

// Write n lines to the named file (created, or replaced), one blank between columns:
//   .fam: "1 i 0 0 0 0";  .bim: "0 snpi 0 i C A";  .map: "0 snpi 0 i"   (i = 1..n).
// A failing open or write is a fatal input/output error.
void write_plink_fam(int32_t n, std::string_view name);
void write_plink_bim(int32_t n, std::string_view name);
void write_plink_map(int32_t n, std::string_view name);

}  // namespace quarnel
