// The metafounder and A22star set-up of one random effect: pedigree and Gamma (Sigma) files,
// Gamma repair and inverse, inbreeding with metafounders, Scale_k and Mendelian factors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"

namespace quarnel {

// One record per random effect with metafounders or unknown-parent groups with Sigma.
struct metafounder_info {
    int32_t nmf = 0;              // metafounders (groups): largest ID - largest animal ID
    int32_t nanim = 0;            // real animals, set at the end of a successful set-up
    double Scale_k = 1.0;         // scale k of Gamma
    Mat<double> gamma;            // (nmf x nmf) Gamma (Sigma) after repair
    Mat<double> gammainv;         // (nmf x nmf) its generalized inverse
    std::vector<double> f;        // [0:nanim+nmf] inbreeding of each ID, f[0] unknown parent
    Vec<double> d;                // (1:nanim) 0.5 - 0.25 (F(sire) + F(dam))
    bool compute_scale_k = true;  // setup_metafounders computes Scale_k
    bool spare_flag = false;      // cleared by setup_a22star, read by nobody
};

// Module state of the set-ups: whether they read the Gamma / Sigma file. A value passed to a
// set-up replaces the flag for that and every later call.
struct metafounder_setup_state {
    bool read_gamma_flag = true;
    bool read_sigma_flag = true;
};
metafounder_setup_state& metafounder_state();
void reset_metafounder_state();

// Optional arguments of the set-ups (absent when unset).
struct metafounder_setup_options {
    Vec<int32_t>* new_numbers = nullptr;  // out: each animal's parents-first number
    std::string layout = "list";          // "matrix..." or anything else (triplets)
    int32_t verbosity = 0;
    std::optional<bool> read_matrix_flag;  // read_gamma_flag / read_sigma_flag
    std::optional<bool> compute_scale_k;
    std::optional<std::string> save_file;        // setup_metafounders: saved inbreeding file
    std::optional<std::string> inbreeding_file;  // setup_a22star: external inbreeding file
};

// Fills `info` from a renumbered pedigree file (animals 1..nanim, metafounders above) and the
// Gamma file. status: 1 no metafounders (record untouched), -2 Gamma file not opened, 2 Gamma
// not read, 3 inbreeding failed, 0 success. A pedigree file that cannot be opened stops the run.
// cost: the inbreeding method plus O(nmf^3); workspace: a 2 x nanim pedigree.
void setup_metafounders(std::string_view pedfile, std::string_view gammafile,
                        metafounder_info& info, int32_t& status,
                        const metafounder_setup_options& opt = {});
// The same for unknown-parent groups with Sigma: F computed without Gamma (groups unknown
// parents, F(nanim + j) = Sigma(j, j) - 1) or read from the external inbreeding file; no Scale_k
// and no D.
void setup_a22star(std::string_view pedfile, std::string_view sigmafile, metafounder_info& info,
                   int32_t& status, const metafounder_setup_options& opt = {});

// Fills matrix (nmf x nmf of info.nmf) from the open unit in the "matrix" or triplet layout.
// status: -1 nmf <= 0, 0 success, 1 an index outside 1..nmf, 2 a value outside [-2, 2], 3 two
// different values for one element, 4 fewer than nmf rows. Prints " * info in read_gamma: ".
void read_gamma(int unit, std::string_view layout, int32_t nanimals, const metafounder_info& info,
                Mat<double>& matrix, int32_t& status);

// Largest animal ID and largest ID of the (animal, sire, dam) records of the unit; rewinds it
// before and after.
void scan_pedigree_ids(int unit, int32_t& maxanim, int32_t& maxid);
// Column a of ped = (sire, dam) for every record with 1 <= a <= columns; rewinds before and after.
void read_pedigree_parents(int unit, Mat<int32_t>& ped);

// 1 + trace(Gamma) / (2 n) - sum(Gamma) / n^2.
double metafounder_scale_k(const Mat<double>& Gamma);
// d(i) = 0.5 - 0.25 (f[sire] + f[dam]) for i = 1..n.
void compute_mendelian_d(MatRef<const int32_t> ped, int32_t n, const std::vector<double>& f,
                         Vec<double>& d);
// f from an external file of (ID, F) pairs; groups not given take Sigma(j, j) - 1. status: -1 the
// file cannot be opened, -2 an ID outside 1..maxid, 3 an F outside [0, 1], 0 success.
void read_a22star_inbreeding(std::string_view file, int32_t nanim, int32_t maxid,
                             const Mat<double>& Sigma, std::vector<double>& f, int32_t& status);

// The first unit of 10..9999 that no file holds; 0 when none is free.
int first_free_unit();

}  // namespace quarnel
