// Shared pieces of the genotype exports.
#include "genomic/quality/export_common.h"

#include <algorithm>

#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

std::vector<int32_t> derive_pedigree_sex(const Mat<int32_t>& pedigree_array) {
    const int64_t np = pedigree_array.rows();
    std::vector<int32_t> sex(static_cast<size_t>(np) + 1, 0);
    for (int64_t r = 1; r <= np; ++r) {
        const int32_t s = pedigree_array(r, 2), d = pedigree_array(r, 3);
        if (s != 0 && sex[static_cast<size_t>(s)] == 2) list_write("error in sex", s, 2);
        if (d != 0 && sex[static_cast<size_t>(d)] == 1) list_write("error in sex", d, 1);
        sex[static_cast<size_t>(s)] = 1;
        sex[static_cast<size_t>(d)] = 2;
    }
    sex[0] = 0;
    return sex;
}

std::string export_id(int32_t t, bool original, const export_pedigree& ped) {
    if (original) return std::string(trim(ped.orig_ids[static_cast<size_t>(t)]));
    return std::to_string(t);
}

void check_export_id(int32_t t, const export_pedigree& ped, std::string_view file,
                     bool comma_breaks) {
    const std::string_view id = trim(ped.orig_ids[static_cast<size_t>(t)]);
    const bool bad =
        id.empty() || id.find_first_of(comma_breaks ? " \t," : " \t") != std::string_view::npos;
    if (bad) {
        stop_with("Original ID \"", id, "\" of animal", t,
                  "is empty or holds a blank, a tab or a comma: cannot write", file);
    }
}

genotype_blocks::genotype_blocks(const genomic_module_state& g, int64_t block)
    : g_(g), nm_(g.data.n_markers), block_(block) {
    if (block_ <= 0) {
        block_ = std::clamp<int64_t>((int64_t{32} << 20) / std::max<int64_t>(nm_, 1), 16, 512);
        block_ = std::min<int64_t>(block_, std::max<int64_t>(g.data.n_genotyped, 1));
    }
    codes_.assign(static_cast<size_t>(block_ * std::max<int64_t>(nm_, 1)), 0);
}

namespace {
// Genotype values are random from one animal to the next, so the code is picked without
// branches: the value, clamped into 0..7, indexes a table when it is a whole number.
inline int8_t classify(double x) {
    static constexpr int8_t lut[8] = {0, 1, 2, other_code, other_code, 5, other_code, other_code};
    const bool in = (x >= 0.0) & (x <= 7.0);  // false for NaN
    const double c = in ? x : 7.0;
    const int k = static_cast<int>(c);
    return static_cast<double>(k) == x ? lut[k] : other_code;
}
}  // namespace

void genotype_blocks::load(int64_t first, int64_t count) {
    if (g_.opt.transpose_markers) {
        // Markers by animals: each animal is one contiguous column.
        for (int64_t b = 1; b <= count; ++b) {
            const double* col = &g_.data.z_by_marker(1, first + b - 1);
            int8_t* out = codes_.data() + (b - 1) * nm_;
            for (int64_t j = 0; j < nm_; ++j) out[j] = classify(col[j]);
        }
        return;
    }
    // Animals by markers: the block's animals are contiguous within each marker's column, so
    // one pass down the columns reads memory in order.
    for (int64_t j = 1; j <= nm_; ++j) {
        const double* col = &g_.data.z_by_animal(first, j);
        int8_t* out = codes_.data() + (j - 1);
        for (int64_t b = 0; b < count; ++b) out[b * nm_] = classify(col[b]);
    }
}

void append_int_field(std::string& out, int64_t v, int w) {
    if (v >= 0 && v <= 9 && w >= 1) {
        out.append(static_cast<size_t>(w - 1), ' ');
        out += static_cast<char>('0' + v);
        return;
    }
    out += fmt_I(v, w);
}

void open_export(int unit, std::string_view name) {
    open_unit(unit, name, result_file_options());  // a run that stops leaves no cut export
}

}  // namespace quarnel
