// Reading relationship-matrix files: layout detection and the six readers (dense record and
// stream files, three- and five-column element lists, original-identifier lists).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "genomic/state/genomic_state.h"
#include "sparse/dense.h"

namespace quarnel {

// Fills `target` from the file of descriptor `d` (fname, tag, origfile), choosing the reader by
// the format options (lbin, lnewfmt, lorigid_db) and, for binary files, by the file itself:
// a record file whose first record is the 74-byte header, or a stream file of exactly
// 74 + 8 n^2 bytes whose header carries the descriptor's tag, is read as a dense matrix;
// a binary file whose first record has the tag but no full header stops with "Wrong format
// file, recreate it with current version"; any other binary file is an element list.
// `expected_order` is checked by the dense readers.
void read_matrix_file(densem& target, const matrix_descriptor& d, int32_t expected_order);

// The line said before read_matrix_file reads `d`: `head`, " from file: " and the file name in
// double quotes; with original identifiers (lorigid_db) every matrix is read from its file of
// original identifiers, which the line names after `head` and " with OrigID from file: ".
std::string matrix_reading_line(std::string_view head, const matrix_descriptor& d);

// False when the first four bytes of the file hold 74 (a dense record file), true otherwise
// (also for a file shorter than four bytes).
bool is_grm_stream(std::string_view fname);

// Dense readers: header (tag, n, five reals, five integers), checks of tag and order, then the
// n*n values in one read. Failures stop with "Wrong file format; failed to read the header
// information." or "Wrong file or format" and the detail lines. Print the elapsed-time line.
// cost: one read of 8 n^2 bytes. workspace: none beyond target.
void read_dense_sequential_matrix(densem& target, std::string_view fname, int32_t expected_order,
                                  std::string_view expected_tag);
void read_dense_stream_matrix(densem& target, std::string_view fname, int32_t expected_order,
                              std::string_view expected_tag);

// Element readers. Each sets target to the number of genotyped animals, all 0, and adds the
// elements it reads. Indices must lie in 1..n and identifiers must name genotyped animals, else
// the run stops naming the file and the record. A reader ends only at the end of the file; any
// other read error stops with "Wrong file format".
// Three columns (i, j, v), one triangle, mirrored.
void read_ijv_matrix(densem& target, std::string_view fname, std::optional<bool> binary = {});
// Five columns (i, j, genId(i), genId(j), v), both triangles, checked against genId.
void READGmA22_DENSEM(densem& target, std::string_view fname, std::optional<bool> binary = {});
// The element loop of the five-column files: opens `fname` on the matrix-file unit, checks
// every entry (indices in 1..n_genotyped, identifiers equal to genId; a mismatch prints the
// READGmA22_DENSEM line and stops), hands (i, j, v) to `take` and returns the entry count with
// the unit still open at the end of the file.
int64_t read_five_column_elements(std::string_view fname, bool binary,
                                  const std::function<void(int32_t, int32_t, double)>& take);
// Binary records (id1, id2, v) with 25-character original identifiers, mirrored.
void read_ijv_matrix_origid(densem& target, std::string_view fname);
// Text lines "id1 id2 v"; v added to (i, j) only.
void read_ijv_matrix_origid_text(densem& target, std::string_view fname);

}  // namespace quarnel
