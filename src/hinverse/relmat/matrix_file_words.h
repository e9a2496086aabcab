// Matrix files named by a 12-character format word found by probing their content, and dense
// relationship matrices read and written in the full ("newdense") and triplet ("dense") layouts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Every operation opens a file the program does not hold on the first free unit and closes it
// before returning; a file the program holds is used through its unit and left open. None
// prints anything.

// "nonexistent", "unknown", "newdense", "dense", "blockapygi", "a22invc" or "blockapygi2",
// blank-padded to 12: the first of the probes (42-byte first record; a record of two 4-byte
// integers and an 8-byte real; "APYGI " then three integers; "A22ISP" then one real; as a stream
// "APYGI2" then 12 bytes) that reads. A file held open formatted is "unknown".
// cost: a few records.
std::string binary_matrix_format(std::string_view file_name);

// rows and columns of a "newdense" file (its order; with the header text and the first real of
// its extra information when asked) or a "dense" file (largest row and column index over every
// record); 0 for any other word, and for a file the program holds open. status is always 0.
void matrix_file_size(std::string_view file_name, int32_t& rows, int32_t& columns, int32_t& status,
                      std::string* header = nullptr, double* extra_r1 = nullptr);

// a(i, j) := value for every triplet record (and a(j, i) when symmetric), later records winning,
// other elements kept. status: 0; 1 no file or not opened; 2 an index outside the array (the
// records before it stand). cost: one pass over the records.
void read_triplet_matrix(std::string_view file_name, bool symmetric, Mat<double>& a,
                         int32_t& status);

// a := the matrix record of a "newdense" file. status: 0; 1 no file or not opened; 2 the header
// record does not read; 3 its order is not the array's (a untouched); 4 the matrix record does not
// read. The header text (10 characters) and the five reals and integers of the header are
// returned on success when asked for.
void read_newdense_matrix(std::string_view file_name, Mat<double>& a, int32_t& status,
                          std::string* header = nullptr, std::array<double, 5>* extra_r = nullptr,
                          std::array<int32_t, 5>* extra_i = nullptr);

// Writes a square `a` as a "newdense" file: header ("HEADER", five 1.0, five 0 unless given) and
// the n x n values by columns, under a temporary name renamed into place when complete. status:
// 0; 1 the file is held open in the program or cannot be opened; 3 a is not square (checked
// before the file is touched); 2 / 4 the header / matrix record could not be written.
void write_newdense_matrix(std::string_view file_name, const Mat<double>& a, int32_t& status,
                           const std::string* header = nullptr,
                           const std::array<double, 5>* extra_r = nullptr,
                           const std::array<int32_t, 5>* extra_i = nullptr);

// word := "nonexistent", "opened", "unknown", "texttriplet" (rows and columns the largest
// indices) or "textfull" (rows the lines, columns the values per line), blank-padded to 12; the
// kind follows the first line's field count and whether its first two fields are integers;
// `extra` is always -1. cost: one pass over the file.
void text_matrix_format(std::string_view file_name, std::string& word, int32_t& rows,
                        int32_t& columns, int32_t& extra);

}  // namespace quarnel
