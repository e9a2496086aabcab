// Portable forms of the model description: a record holding a copy of every member, and two
// flat vectors (integers and reals) into which sizes, positions and matrices are packed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/array.h"
#include "model/model.h"

namespace quarnel {

// One field per member of model_description, in its order; an absent array is std::nullopt.
struct model_snapshot {
    std::string parfile = std::string(file_name_length, ' ');
    std::string datafile = std::string(file_name_length, ' ');
    int32_t ntrait = 0;
    int32_t neff = 0;
    int32_t missing_value = 0;
    std::optional<Vec<int32_t>> pos_obs;
    std::optional<Vec<int32_t>> pos_weight;
    bool spare_flag = false;
    std::optional<Vec<int32_t>> spare_list;
    std::optional<Mat<int32_t>> pos_eff;
    std::optional<Vec<int32_t>> nlev;
    std::optional<Vec<int32_t>> effect_type;
    std::optional<Mat<int32_t>> nested_pos;
    std::optional<Vec<int32_t>> random_type;
    std::optional<Vec<int32_t>> group_size;
    std::optional<Vec<std::string>> random_file;
    std::optional<Vec<std::string>> spare_text;
    std::optional<Vec<std::string>> spare_tag;
    std::optional<Mat<double>> R;
    std::optional<Mat<double>> wmat;
    std::optional<Vec<Mat<double>>> G;
};

// Blank names, zero counts, spare_flag false, every array released.
void clear_model_snapshot(model_snapshot& s);
// Empties `s`, then copies every member of `m` whose array exists.
void snapshot_model(model_snapshot& s, const model_description& m = model_desc);

// Lengths 2(e+1)t + 3e + 4 and 2t^2 (t traits, e effects), given whatever t and e are; with
// t and e at least 1 the given vectors are filled: t, e, missing value, spare flag, pos_obs,
// weights (spare_list under the spare flag, else pos_weight(1) and zeros), pos_eff and
// nested_pos trait by trait, nlev, effect_type, group_size; R then wmat, column by column.
// The caller sizes the vectors from the lengths.
void pack_model(int32_t* int_length, int32_t* real_length, Vec<int32_t>* ints, Vec<double>* reals,
                const model_description& m = model_desc);

}  // namespace quarnel
