// Relationship-matrix files: the writers of every layout (dense binary as record or stream file,
// element lists by position, renumbered or original identifiers, dense text, five-column form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sparse/dense.h"

namespace quarnel {

// The unit every matrix file is opened on; it is free again when a routine returns.
constexpr int matrix_file_unit = 456;

// Header of a dense binary file: the tag (10 characters) and the caller's extra values, each
// value not given being 1.0 (reals) or 0 (integers).
struct matrix_file_header {
    std::string tag = "DUMMY     ";
    double extra_r[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    int32_t extra_i[5] = {0, 0, 0, 0, 0};
};

// Optional arguments of the writers, absent when not set.
struct matrix_write_options {
    std::optional<std::string> mode = {};  // a word beginning "full" or "int"; absent: dense text
    std::optional<bool> binary = {};       // binary file (the caller's lbin); absent = text
    std::optional<bool> orig_ids = {};     // elements named by original identifiers
    std::optional<bool> renumbered_ids = {};  // elements named by renumbered identifiers (text)
    std::optional<bool> skip_zeros = {};      // binary element list without the zero elements
    std::optional<std::string> tag = {};      // 10 characters; absent: "DUMMY     "
    std::vector<double> extra_r = {};         // at most 5 values for the header's extra reals
    std::vector<int32_t> extra_i = {};        // at most 5 values for the header's extra integers
};

// Writer options with the storage word and the binary flag; the tag, when given, goes in the
// header, and `ids` names elements by original (`'o'`) or renumbered (`'r'`) identifiers.
matrix_write_options write_options(std::string_view mode, bool binary,
                                   std::optional<std::string_view> tag = std::nullopt,
                                   char ids = ' ');

// Writes m to the file `fname` (trailing blanks dropped; the whole name is used) in the layout
// that the mode, the binary flag and the identifier requests choose:
//   "full" + binary: dense header and matrix (stream file when lsave_stream is set);
//   "int" + binary: upper-triangle (i, j, value) records, or (id, id, value) with orig_ids;
//   "int" text: upper-triangle lines, renumbered-pair lines or original-identifier lines;
//   "full" text or no mode in text: the dense text rows.
// Arguments are checked before the file is opened, so a refused call leaves no file behind.
// Prints the elapsed-time line. Reads genomic().data.genId and orig_ids.
// cost: one pass over m (one write for the dense layout). workspace: one text line.
void printGmA22_densem(const densem& m, std::string_view fname,
                       const matrix_write_options& opt = {});

// The five-column writer: (i, j, genId(i), genId(j), value) for all n*n elements as text or
// binary records, original identifiers as 25-character fields (text only), or the dense text
// rows without a mode. Only mode, binary and orig_ids of `opt` are used.
// cost: one pass over m. workspace: one text line.
void printGmA22_densem_internal(const densem& m, std::string_view fname,
                                const matrix_write_options& opt = {});

// Layout of the header written ahead of a dense matrix (74 bytes) or a T matrix (78 bytes).
std::string dense_header_bytes(const matrix_file_header& h, int32_t n);
std::string t_header_bytes(const matrix_file_header& h, int32_t rows, int32_t cols);

// The header values from the writer options; more than five extra values stop the run with
// "size of extra_information too big".
matrix_file_header header_from_options(const matrix_write_options& opt);

// Connects the matrix-file unit to `fname` (trailing blanks dropped): binary as a record file or,
// with `stream`, a stream file, else text; for writing (created or replaced) or reading (the file
// must exist).
void open_matrix_unit(std::string_view fname, bool binary, bool stream, bool writing);

// Reads the step stopwatch and prints "       elapsed time=" with the seconds (F8.1).
void print_matrix_file_elapsed();

// The dense text rows of a matrix: each row's values in 12-character fields with 4 decimals,
// at most 10000 values a line. Shared by the dense-text layouts of the writers.
void write_dense_text_rows(int unit, const double* a, int64_t rows, int64_t cols, int64_t ld);

}  // namespace quarnel
