// The pedigree inverse A^-1 from a pedigree file for the seven pedigree models, by Henderson's
// rules accumulated in a hash-addressed matrix and returned in rows with sorted columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Model codes of the pedigree inverse (the parameter file's random types).
constexpr int32_t add_animal = 3;
constexpr int32_t add_an_upg = 4;
constexpr int32_t add_an_upgi = 5;
constexpr int32_t add_sire = 6;
constexpr int32_t add_an_bees = 11;
constexpr int32_t add_an_bees_inb = 12;
constexpr int32_t add_an_meta = 14;

// What the metafounder model needs: m metafounders coded mf_offset + 1..m, the inverse of their
// relationships, and every animal's Mendelian-sampling variance by code.
struct metafounders_info {
    int32_t m = 0;
    int32_t mf_offset = 0;
    Mat<double> gammainv;  // (m, m)
    Vec<double> d_diag;    // (1:codes) Mendelian-sampling variance by animal code
};

// Statuses of ainverse_from_pedigree_file beyond the five of its contract.
constexpr int32_t ainverse_bad_line = 5;         // a line the model cannot use (see below)
constexpr int32_t ainverse_no_metafounders = 6;  // add_an_meta without metafounders_info

// Adds the contributions of every line of the pedigree file on `unit` (rewound first) to h, an
// initialised upper-stored matrix: per line the model's coefficient c, and (c w_i) w_j at
// (code_i, code_j) for the known codes among animal, parent 1, parent 2. Reading ends at the end
// of the file or at a line that does not read as the model's integers (or holds a negative
// code); the lines before stand. Returns 0, or the number of the line where reading stopped
// because its values cannot be used: an add_an_upg factor outside 1..4, or an add_an_meta
// animal without a d_diag entry. Stops with "not supported yet" for another model code. The
// bees model prints its P, W and Dinv lines. cost: <= 9 hash additions per line.
int32_t add_pedigree_contributions(int32_t unit, int32_t effect_type, int32_t& max_animal,
                                   int32_t& max_code, sparse_hashm& h,
                                   const metafounders_info* mf = nullptr);

// ainv := A^-1 of the pedigree file for model `effect_type`, upper triangle with the diagonal,
// columns sorted in every row; sigmainv (g x g, g the codes above the largest animal) is added
// to the group block. status: 0 done; 1 no such file; 2 the pre-read refused the file; 3 an
// unknown model; 4 sigmainv not g x g; 5 a line the model cannot use ("ERROR: ... in line k");
// 6 add_an_meta without metafounders_info. ainv is untouched unless the status is 0; a file
// opened here is closed on every path, one already open stays open.
// cost: two passes over the file, one conversion and row sort. workspace: the hash matrix,
// 5 slots per code (it grows when needed).
void ainverse_from_pedigree_file(std::string_view file_name, int32_t effect_type, sparse_ija& ainv,
                                 int32_t& status, const metafounders_info* mf = nullptr,
                                 const Mat<double>* sigmainv = nullptr,
                                 std::optional<int32_t> verbosity = std::nullopt);

}  // namespace quarnel
