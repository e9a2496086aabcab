// SNP-major .bed files read into one-byte matrices: one genotype per byte (either orientation) or
// pack8 (four per byte), one record into pack8 bytes, and group bytes that keep the PLINK codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

// Reads the .bed file `name` (n_markers records of n_animals entries) into `matrix`:
//   orientation T, coding X: matrix(i, j) = genotype of marker i, animal j (0, 1, 2 or 5);
//   orientation N, coding X: matrix(j, i) = the same (one column per marker);
//   orientation T, coding N/P: pack8, column j = animal j, marker i in row (i-1)/4+1, slot
//     (i-1) mod 4, spare slots 00.
// status:  0 done; -1 a letter not recognised (file untouched); 2..5 plink_check_bed refused the
//          file; -2 an individual-major file, or orientation N with packed coding;
//          6 the matrix is too small (T,X: n_markers x n_animals; T,packed: (n_markers-1)/4+1 x
//            n_animals; N,X: n_animals x n_markers);
//          7 a record could not be read (coding X; the rows or columns read so far stay filled);
//          8 pack8 only: the file's size is not the one of n_markers records of n_animals
//            entries, or n_animals < 1 or n_markers < 1 (the matrix is untouched).
// Prints nothing. cost: one pass over the file.  workspace: 4 records (pack8).
void plink_read_bed_bytes(std::string_view name, int32_t n_markers, int32_t n_animals,
                          char orientation, char coding, MatRef<int8_t> matrix, int32_t& status);

// pack8 workers on an open SNP-major stream after its header: group g of 4 records becomes row g
// of column j (column index(j)); the last group reads only the records that remain; a record the
// file does not hold whole ends the reading. status: 0, or -2 when n_animals < 1 or n_markers < 1.
void plink_bed_to_pack8(int32_t unit, int32_t n_animals, int32_t n_markers, MatRef<int8_t> matrix,
                        int32_t& status);
void plink_bed_to_pack8_indexed(int32_t unit, int32_t n_animals, int32_t n_markers,
                                MatRef<int8_t> matrix, int32_t& status, const Vec<int32_t>& index);

// bytes(1 .. (n-1)/4+1) := the next record of n entries, recoded from PLINK to pack codes, its
// last byte whole (padding slots, 00 in the file, become 10). status: 0; -1 the file does not hold
// the whole record (bytes untouched); -2 n < 1.
void plink_read_bed_record_pack8(int32_t unit, int32_t n, strided_ref<int8_t> bytes,
                                 int32_t& status);

// Rewinds the open stream, reads its header and, when snp_major, stores in matrix(k, g) the byte
// of animal k for markers 4g-3 .. 4g: their PLINK codes as in the file, marker 4g-3 in the lowest
// bits, slots past the last marker 00. An individual-major file (snp_major false), or no markers or
// animals, is left alone. status is always 0; a record missing from the file is a fatal
// input/output error. workspace: 4 records.
void plink_bed_to_group_bytes(int32_t unit, int32_t n_markers, int32_t n_animals, bool snp_major,
                              MatRef<int8_t> matrix, int32_t& status);
// bytes(k) := the PLINK codes of animal k in records 1..n_records (columns of `records`, each
// record_bytes bytes), record l in bits 2l-2 and 2l-1, for k = 1..n_animals; n_records <= 4.
void plink_gather_group_bytes(MatRef<const int8_t> records, int32_t record_bytes, int32_t n_records,
                              int32_t n_animals, strided_ref<int8_t> bytes);

}  // namespace quarnel
