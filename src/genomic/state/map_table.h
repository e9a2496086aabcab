// The marker map table of the genomic set-up: chromosome and position per marker, the marker
// names, and what the reader chose (names kept, markers ranked).
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"

namespace quarnel {

constexpr std::size_t snp_name_length = 52;

struct marker_map {
    // (n x 3) row i = marker i: 1 line number, SNP index or rank; 2 chromosome; 3 position
    Mat<int32_t> snp_map;
    Vec<std::string> snp_names;  // (1:n) 52 characters, blank-padded, when names_stored
    bool names_stored = false;   // snp_names holds the names
    bool ranked = false;         // column 1 holds the rank in chromosome-position order
    int64_t rows() const { return snp_map.rows(); }
};

}  // namespace quarnel
