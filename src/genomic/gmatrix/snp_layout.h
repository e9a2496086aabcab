// The text genotype file: its fixed-width layout check, the read formats built from it, the
// direct reader of code lines, and the checks and recodes of one line of genotype codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "genomic/gmatrix/gmatrix_road.h"

namespace quarnel {

// A line: optional blanks, an identifier, one or more spaces (a tab is no separator), then the
// genotype string from a column common to all lines: one digit per marker, or real fields of a
// common width with two decimals ("2.00"). The string must start within the first 251 columns
// and end within maxsnp characters.

// Checks every line of the text file on `unit` (rewound at entry and exit): markers := the
// marker count (0 for an empty file), column := the first marker's column, width := the real
// field width (only for real genotypes). Sets g.data.real_genotypes, and for real genotypes
// switches off the parentage and Hardy-Weinberg checks (with the caution block). `skip` leading
// lines are ignored; with no_compare lines are not compared with the first.
// Stops with the identifier, separator, dot, wrong-format or column-limit report.
// cost: one pass over the file. workspace: one line of maxsnp characters.
void check_snp_file_format(int32_t unit, int32_t& markers, int32_t* column, int32_t* width,
                           std::optional<int32_t> skip, bool no_compare, genomic_module_state& g);
// The unchecked twin: no identifier, separator or start checks, the first dot anywhere on the
// line decides real against integer, real_genotypes is not cleared at entry, and a line that
// differs from the first gets the short report.
void check_snp_file_format_2(int32_t unit, int32_t& markers, int32_t* column, int32_t* width,
                             std::optional<int32_t> skip, bool no_compare, genomic_module_state& g);

// formats 1-3 (and 4-6 when width is given) from the marker column and maxsnp; stops when the
// marker count is -1, then prints the column, the format in use and the marker count
// (`markers`, or g.data.n_markers when absent).
void build_snp_read_format(int32_t column, snp_read_formats& formats, std::optional<int32_t> width,
                           const genomic_module_state& g,
                           std::optional<int32_t> markers = std::nullopt);

// codes(1..n) := one-digit integers of `line` after its first `skip` characters, as a read with
// "(<skip>x,<m>i1)" gives them: a digit is its value; a blank or a comma, and every
// field past the end of the line, read as 0. iostat_ok, or iostat_bad_value at another
// character (codes before it are set). cost: n characters.
int read_code_line(std::string_view line, int32_t skip, int32_t* codes, int32_t n);
// The same read into one-byte codes; a line of digits only costs one vectorised pass.
int read_code_line_bytes(std::string_view line, int32_t skip, int8_t* codes, int32_t n);
// The recodes of a reader on one line of one-byte codes(0..n-1) (3 and 4 to 1 with qmsim, else
// to 5 with aipl); the index of the first code that is then not 0, 1, 2 or 5, else -1.
// cost: n, vectorised.
int32_t recode_codes(int8_t* codes, int32_t n, bool qmsim, bool aipl);
// recode_codes, then the code check: stops as check_genotype_codes does.
void recode_and_check_codes(int8_t* codes, int32_t n, bool qmsim, bool aipl);
// Stops as check_genotype_codes does, with a line after its own for the code at index k of line
// `line` of the genotype file `file` (`text`, the codes from column `column`) that is no genotype
// code: the file, the line, the animal (the line's first field), the column, the marker and the
// digit.
[[noreturn]] void stop_on_genotype_code(std::string_view file, int32_t line, std::string_view text,
                                        int32_t column, int32_t k);

// Stops with " Genotypes should only contain 0, 1, 2 and 5" unless every entry is 0, 1, 2 or 5.
void check_genotype_codes(strided_ref<const int32_t> codes);
// The same; *missing receives the number of 5s.
void check_genotype_codes_count(strided_ref<const int32_t> codes, int32_t* missing);
// The same on one-byte codes, compared as unsigned values.
void check_genotype_codes_i1(strided_ref<const int8_t> codes, int32_t* missing);
// The number of entries that are 0, 1, 2 or 5; never stops.
int32_t count_valid_genotype_codes(strided_ref<const int32_t> codes);
// 3 and 4 become 5 (missing), or 1 (heterozygous, the simulator convention); others unchanged.
void recode_3_4_to_missing(strided_ref<int32_t> codes);
void recode_3_4_to_missing_i1(strided_ref<int8_t> codes);
void recode_3_4_to_1(strided_ref<int32_t> codes);

}  // namespace quarnel
