// The clean marker file and the removed-animals list: a gzip and a plain-text writer, each
// taking an animal's line from the genotypes in memory or from the marker file read again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qctool/driver/qc_state.h"

namespace quarnel {

// True when the clean marker file can be written from the genotypes in memory: the matrix of
// the storage word holds every animal, and no kept marker carries a flag, so no kept marker was
// set missing by the checks. Otherwise the writers read the marker file again.
bool qc_clean_from_storage(const qc_state& s, const Vec<int32_t>& marker_removed);

// Writes identifier, codes and line end, each with one zlib write; false when a write failed.
bool qc_gz_write_code_line(gz_handle h, std::string_view codes, std::string_view id,
                           std::string_view line_end);
// Writes identifier, each value in `width` characters by the F format with `decimals` decimals,
// and the line end, each piece with one zlib write; false when a write failed.
bool qc_gz_write_real_line(gz_handle h, const Vec<double>& values, int32_t width, int32_t decimals,
                           std::string_view id, std::string_view line_end);

// One line of the removed-animals list: "Animal removed", the animal's position and XrefID
// number (0 without an XrefID file) in 10 columns each, the identifier and the flag name.
void qc_write_removed_animal(const qc_state& s, int32_t unit, int32_t i, std::string_view id);

// The clean marker file through zlib (level: a digit, or a blank for zlib's default) and the
// removed-animals list. From memory the identifier field (4 x key length characters) is
// followed by one blank; read again, a line keeps its leading characters as they stand. A line
// that is missing or short when read again ends the run (the partial clean file is removed).
// Both files are held back (qc_hold_output) and take their names at the end of the run.
// cost: one pass over the genotypes; workspace: one line.
void qc_write_clean_gzip(qc_state& s, const Vec<int32_t>& marker_removed,
                         const Vec<int32_t>& animal_removed, int32_t screen, int32_t log_unit,
                         char level);

// The same as plain text: the identifier right-aligned in (or cut to) a field of 4 x key length
// characters, one blank, the kept genotypes. cost and workspace as the gzip writer.
void qc_write_clean_text(qc_state& s, const Vec<int32_t>& marker_removed,
                         const Vec<int32_t>& animal_removed, int32_t screen, int32_t log_unit);

}  // namespace quarnel
