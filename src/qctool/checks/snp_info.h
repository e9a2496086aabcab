// The SNP information record of the QC tool and its reader: markers with chromosome, position and
// their positions on each chip; duplicate checks, selection, chip pair/triple lists, sex sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Filled by read_snp_info; "in" fields are set by the caller. Chips of pairs and triples are
// 1-based (i, j, k); the lists hold positions on a chip, in file order.
struct snp_info {
    int32_t n_chips = 0;
    int32_t n_snp = 0;
    int32_t verbosity = 0;  // in
    int32_t n_snp_total = 0;
    int32_t chrx_number = 0;     // in
    int32_t chry_number = 0;     // in
    Mat<int32_t> n_chip_snp;     // (n_chips, n_chips)
    Mat<int32_t> chip_position;  // (n_snp, n_chips); 0 = not on the chip
    Vec<int32_t> on_all_chips;
    Vec<int32_t> snp_use_flag;
    Mat<int32_t> n_common2;  // (n_chips, n_chips)
    Vec<int32_t> snp_chr;
    Vec<int32_t> chrx_use;
    Vec<int32_t> chry_use;
    Vec<int32_t> animal_chip;  // in, by animal number
    Vec<int32_t> chip_tally;
    Vec<int32_t> n_common3;             // n_chips^3, through common3_at
    Vec<int32_t> include_chr_list;      // in
    Vec<int32_t> exclude_chr_list;      // in
    Vec<Vec<int32_t>> common_list2;     // n_chips^2, through common2_at
    Vec<Vec<int32_t>> common_list3;     // n_chips^3, through common3_at
    Vec<Vec<int32_t>> chrx_list;        // (n_chips)
    Vec<Vec<int32_t>> chry_list;        // (n_chips)
    Vec<Vec<int32_t>> common_list2b;    // n_chips^2, through common2_at
    Vec<Vec<int32_t>> chip_snp_list;    // (n_chips), sized, left unfilled
    std::string include_snp_file;       // in
    std::string include_snp_chrx_file;  // in
    std::string include_snp_chry_file;  // in
    std::string exclude_snp_file;       // in
    bool use_include_snp = false;       // in/out
    bool use_include_snp_chrx = false;  // in
    bool use_include_snp_chry = false;  // in
    bool use_exclude_snp = false;       // in/out
    bool common_snp_only = false;       // in
    bool use_chrx = false;              // in
    bool use_chry = false;              // in
    bool use_include_chr = false;       // in
    bool use_exclude_chr = false;       // in
    bool mapfile_mode = false;          // in
    Vec<std::string> chip_name;         // upper-cased header text of each chip column
    Vec<std::string> snp_name;          // 50 characters, case kept

    // 1-based index into the flattened pair and triple arrays.
    int64_t common2_at(int32_t i, int32_t j) const {
        return (static_cast<int64_t>(i) - 1) * n_chips + j;
    }
    int64_t common3_at(int32_t i, int32_t j, int32_t k) const {
        return ((static_cast<int64_t>(i) - 1) * n_chips + (j - 1)) * n_chips + k;
    }
};

// Reads the SNP information file `file` into `info` (header, count and sizing, list files, data
// pass, duplicate report, selection, chip coverage, selection report, common lists, sex sets),
// printing its reports; every failure stops the run. The keyed tables need their Jenkins mode,
// which the caller selects. The file stays connected to unit 44 and the last list file to 45.
// cost: two passes over the file, n_chips^3 n_snp for the triple lists.
// workspace: two keyed tables of about 1.7 n_snp records, one per list file, four marks.
void read_snp_info(snp_info& info, std::string_view file);

}  // namespace quarnel
