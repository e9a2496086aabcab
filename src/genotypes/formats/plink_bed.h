// What every PLINK .bed routine shares: the check of a .bed file and its header, record and file
// sizes, one record read into one-byte genotypes, and the free-unit search of the PLINK routines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

// A .bed file: bytes 108, 27, then the mode byte (1 SNP-major: one record per marker holding all
// animals of the .fam; 0 individual-major: one record per animal), then the records back to back.
// A record of k entries takes (k-1)/4+1 bytes, entry 1 in the two lowest bits of its first byte;
// the unused bits of its last byte are 0. PLINK codes: 00 homozygous for the .bim line's first
// allele (column 5), 01 missing, 10 heterozygous, 11 homozygous for its second allele (column 6);
// read as one-byte genotypes (copies of the second allele) 00 -> 0, 01 -> 5, 10 -> 1, 11 -> 2.

// Checks that `name` (trailing blanks dropped) is a .bed file, opening and closing it on a unit
// of its own. status: 0 a header with mode byte 0 or 1 (snp_major from it, size the file's
// bytes); 2 missing or fewer than 4 bytes (size 0 when missing); 3 no free unit or the open
// failed; 4 the first two bytes are not 108, 27; 5 the mode byte is neither 0 nor 1. snp_major is
// true unless status 0 says otherwise. Prints nothing.
void plink_check_bed(std::string_view name, bool& snp_major, int64_t& size, int32_t& status);

// Reads and discards the next three bytes of an open .bed stream (the caller checked the file);
// a file that ends there is a fatal input/output error.
void plink_read_bed_header(int32_t unit);
// Rewinds the open stream and writes 108, 27 and the mode byte (1 when snp_major, else 0).
void plink_write_bed_header(int32_t unit, bool snp_major);

// Bytes of one record: (n_animals-1)/4+1 when snp_major, else (n_markers-1)/4+1.
int32_t plink_bed_record_bytes(int32_t n_markers, int32_t n_animals, bool snp_major);
int64_t plink_bed_record_bytes_64(int64_t n_markers, int64_t n_animals, bool snp_major);
// Bytes of the whole file: record bytes times n_markers (snp_major) or n_animals, plus 3.
int32_t plink_bed_file_bytes(int32_t n_markers, int32_t n_animals, bool snp_major);
int64_t plink_bed_file_bytes_64(int64_t n_markers, int64_t n_animals, bool snp_major);

// genotypes(1..n) := the next record of n entries of the open stream, decoded 0, 5, 1, 2.
// status: 0 read; -1 the file does not hold the whole record (end of file; genotypes untouched);
// -2 n < 1 (nothing read). cost: (n-1)/4+1 bytes read, one table look-up per byte.
// workspace: a 4 KiB chunk on the stack.
void plink_read_bed_record(int32_t unit, int32_t n, strided_ref<genotype_code> genotypes,
                           int32_t& status);

// The first unit from `start` (default 7) up to 1000 that holds no file; -1 when none is free or
// start > 1000. Opens nothing.
int32_t plink_free_unit(std::optional<int32_t> start = std::nullopt);

// plink_free_unit() for opening the file `name`; no free unit is a fatal input/output error.
int32_t plink_unit_for(std::string_view name);
// Shared by the whole-file readers: opens the checked .bed `name` on plink_free_unit() as an
// existing unformatted stream for reading and reads its header; returns the unit. A failure
// there (after a successful check) is a fatal input/output error.
int32_t plink_open_checked_bed(std::string_view name);
// The fatal input/output error of the PLINK routines: names the unit and its file, then stops.
[[noreturn]] void plink_io_error(int32_t unit, std::string_view what);

}  // namespace quarnel
