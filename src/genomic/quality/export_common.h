// What the genotype exports share: the pedigree they read, the sex derived from parent roles,
// animal identifiers and their check, blocks of animals' genotypes gathered as small codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// The pedigree the exports read (owned by the genomic pedigree step).
struct export_pedigree {
    const Mat<int32_t>& pedigree_array;        // (np x 4): animal, sire, dam, genotyped position
    const std::vector<std::string>& orig_ids;  // (0:np) 25 characters; used with original IDs
};

// pedigree_sex(0..np): 1 when last seen as a sire, 2 as a dam, 0 never a parent; prints
// "error in sex" for each row that uses an animal in the other role. cost: np.
std::vector<int32_t> derive_pedigree_sex(const Mat<int32_t>& pedigree_array);

// Identifier of pedigree number t: its original ID without trailing blanks, or the number.
std::string export_id(int32_t t, bool original, const export_pedigree& ped);

// Stops, naming it, when an original ID that will be written is empty or holds a blank or a
// tab (or a comma when `comma_breaks`): it would break the fields of `file`.
void check_export_id(int32_t t, const export_pedigree& ped, std::string_view file,
                     bool comma_breaks);

// Genotype codes of one block of animals, all markers: code(b, j) for animal first + b - 1 is
// 0, 1, 2 or 5 for those values, other_code for anything else (read the double then).
constexpr int8_t other_code = -1;
class genotype_blocks {
  public:
    // block 0: as many animals as fit 32 MB of codes, 16 to 512 (long runs down each column of
    // the animals-by-markers layout are what make the gathering fast).
    explicit genotype_blocks(const genomic_module_state& g, int64_t block = 0);
    // Loads animals first .. first + count - 1 (count <= block). cost: count * n_markers reads.
    void load(int64_t first, int64_t count);
    const int8_t* row(int64_t b) const { return codes_.data() + (b - 1) * nm_; }  // b 1-based
    int64_t block() const { return block_; }

  private:
    const genomic_module_state& g_;
    int64_t nm_, block_;
    std::vector<int8_t> codes_;  // block rows of n_markers codes
};

// Appends v right-justified in a field of w characters (asterisks when it does not fit).
void append_int_field(std::string& out, int64_t v, int w);

void open_export(int unit, std::string_view name);

}  // namespace quarnel
