// Small pieces the set-up's phases share: the matrix saves by descriptor, with original
// identifiers and of the intermediate G files, and the three-line banners.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "sparse/dense.h"

namespace quarnel {

// " Saving <what> in file: "<fname>"", then the writer that new_format chooses: the storage word
// matrix_file_mode with the descriptor's tag, or the old-format writer with "internal"; binary
// by binary_matrix_files.
void save_by_descriptor(const densem& m, const matrix_descriptor& d, std::string_view what);
// The same writers for an intermediate G file ("Gini", "G_sugest", ...) without a header tag;
// `mode` is the storage word of the new-format writer.
void save_intermediate(const densem& m, std::string_view fname, std::string_view mode);
// The matrix as text triplets named by original identifiers, storage word "internal".
void save_with_orig_ids(const densem& m, std::string_view fname);
// A file name without its trailing blanks, in double quotes.
std::string quoted(std::string_view name);
// An empty line, then `rule`, `title`, `rule`.
void print_banner(std::string_view rule, std::string_view title);
// An empty line, then `text` followed by `value` in F10.3.
void print_adjust_line(std::string_view text, double value);

}  // namespace quarnel
