// The model as the parameter file gives it (`model_description`), the random-type codes with their
// words and descriptions, and the equation numbering shared by every handler of the rounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Largest order of a random group's (co)variance matrix (group size x traits).
constexpr int32_t maxcorr = 70;

// Texts of the model keep the lengths that show in the print-out and the snapshot.
constexpr std::size_t file_name_length = 250;
constexpr std::size_t spare_tag_length = 10;

// Random-type codes; 1 marks a fixed effect or a member of a group other than its first.
enum random_type_code : int32_t {
    rt_none = 1,
    rt_diagonal = 2,
    rt_add_animal = 3,
    rt_add_an_upg = 4,
    rt_add_an_upgi = 5,
    rt_add_sire = 6,
    rt_par_domin = 7,
    rt_user_file = 8,
    rt_user_file_i = 9,
    rt_add_an_usym = 10,
    rt_add_an_bees = 11,
    rt_add_an_bees_inb = 12,
    rt_add_an_mf = 13,
    rt_add_an_meta = 14,
    rt_add_an_auto = 15,
    rt_ar1 = 16,
    rt_add_an_self = 17,
};

struct model_description {
    std::string parfile;        // parameter file name, left-adjusted, blank-padded to at
                                // least 250 characters (a longer name is kept whole)
    std::string datafile;       // data file name, 250 characters (from a 40-character field)
    int32_t ntrait = 0;         // traits
    int32_t neff = 0;           // effects
    int32_t missing_value = 0;  // observation and level value that marks "missing"
    Vec<int32_t> pos_obs;       // (1:ntrait) data position of each trait's observation, >= 1
    Vec<int32_t> pos_weight;    // (1:ntrait) data position of each trait's weight, 0 = none
    bool spare_flag = false;    // never set by this program
    Vec<int32_t> spare_list;    // never allocated by this program
    Mat<int32_t> pos_eff;  // (neff, ntrait) position of level/value of effect e, trait t; 0 absent
    Vec<int32_t> nlev;     // (1:neff) levels of each effect
    Vec<int32_t> effect_type;  // (1:neff) 0 cross-classified, 1 covariable, else unknown
    Mat<int32_t> nested_pos;   // (neff, ntrait) nesting position of a covariable, 0 = not nested
    Vec<int32_t> random_type;  // (1:neff) random-type code of a group's first effect, else 1
    Vec<int32_t> group_size;   // (1:neff) effects of the group starting here, else 0
    Vec<std::string> random_file;  // (1:neff) FILE of the group starting here, 250 characters
    Vec<std::string> spare_text;   // (1:neff) 250 blanks, not read
    Vec<std::string> spare_tag;    // (1:neff) "matrix", 10 characters, not read
    Mat<double> R;                 // (ntrait, ntrait) residual (co)variances
    Mat<double> wmat;              // (ntrait, ntrait) weight matrix of the current data record
    // (1:neff) each a maxcorr x maxcorr column-major block; the group starting at e keeps its
    // matrix in the leading n x n part of G(e), n = ntrait x group_size(e), row and column
    // (k-1) x ntrait + t for member k and trait t. Blocks of other effects stay 0.
    Vec<Mat<double>> G;

    // The leading n x n part of G(e) with leading dimension maxcorr.
    MatRef<double> group_matrix(int32_t e) {
        const int64_t n = static_cast<int64_t>(ntrait) * group_size(e);
        return {G(e).data(), n, n, maxcorr};
    }
    MatRef<const double> group_matrix(int32_t e) const {
        const int64_t n = static_cast<int64_t>(ntrait) * group_size(e);
        return {G(e).data(), n, n, maxcorr};
    }
    // Element (i, j) of the group matrix stored under effect e.
    double g(int32_t e, int32_t i, int32_t j) const { return G(e)(i, j); }
};

// Allocates every array of a model of `ntrait` traits and `neff` effects with its initial
// values (positions 0, random types 1, group sizes 0, texts blank or "matrix", matrices 0).
void allocate_model_arrays(model_description& m, int32_t ntrait, int32_t neff);

// The module state: filled once by the parameter-file reader, read by the rest of the run.
extern model_description model_desc;
// Back to the state before any parameter file was read (tests).
void reset_model();

// The code of a RANDOM_TYPE word: "add_an_bees_inb" and "add_an_exact" match in full; any
// other field matches a word of at most 11 characters on its first 11 characters (padded).
// 0 when nothing matches.
int32_t random_type_of_word(std::string_view field);
// The description the print-out shows after " Type of Random Effect:", empty outside 2..17.
std::string_view random_type_description(int32_t code);
// The label of the file line that follows it (" Pedigree File:", " User File:"), empty when
// the type has no file.
std::string_view random_type_file_label(int32_t code);
// Types whose structure is the additive pedigree of add_animal, add_an_upg, add_an_upgi or
// add_sire: 3, 4, 5, 6, 11, 12, 13 and 15.
bool is_additive_type(int32_t code);

// S(e): the levels of the effects before e, per effect (1:neff).
Vec<int32_t> level_offsets(const model_description& m);
// The equation of level l (1-based) of effect e for trait t: ntrait x (S(e) + l - 1) + t.
inline int32_t equation_number(int32_t ntrait, int32_t offset, int32_t level, int32_t trait) {
    return ntrait * (offset + level - 1) + trait;
}

}  // namespace quarnel
