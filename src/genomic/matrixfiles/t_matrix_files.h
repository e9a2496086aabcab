// T-matrix files: the rectangular factor of the genomic relationships written and read as a
// dense record file (78-byte header with two sizes) or as an element list row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "genomic/matrixfiles/matrix_files.h"

namespace quarnel {

// Writes T: mode "int..." the element list (text or binary), mode "full..." with binary the
// header record and T in one record. Only mode, binary, tag and the extra values of `opt` are
// used. Arguments are checked before the file is opened. Prints the elapsed-time line.
// cost: one pass over T. workspace: one text line.
void print_t_matrix(const Mat<double>& T, std::string_view fname,
                    const matrix_write_options& opt = {});

// Reads a dense T file: stops with "Wrong file format" on an unreadable header and with "Wrong
// file or format" when the tag or the number of columns differs from the expected ones.
void read_t_matrix_dense(Mat<double>& T, std::string_view fname, int32_t expected_cols,
                         std::string_view expected_tag);

// Reads an element T file: rows = largest row index, columns = the number of genotyped
// animals; column indices outside 1..columns stop the run naming the file and the record. A
// binary file with original identifiers is not read ("Orig ID in T matrix not implemented yet",
// then the no-elements stop).
void read_t_matrix_ijv(Mat<double>& T, std::string_view fname, std::optional<bool> binary = {},
                       std::optional<bool> orig_ids = {});

}  // namespace quarnel
