// The single entry for inbreeding coefficients: loop check, parents-first renumbering, one of
// seven methods (with or without metafounders) and the map back; its sub-pedigree callers.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// Optional arguments of compute_inbreeding; null pointers are absent arguments.
struct inbreeding_request {
    int32_t method = 1;       // 1 ML, 2 modified ML, 3 modified Colleau, 4 tabular, 5 linked
                              // list, 6 hybrid parallel, 7 tabular with selfing; others as 1
    int32_t verbosity = 0;    // > 0: progress lines
    int32_t renumbering = 3;  // 3 family-wise from the latest generations, 2 family-wise,
                              // other: by generation
    Vec<int32_t>* generations = nullptr;                // out (1:n) generation, caller's numbering
    Mat<int32_t>* renumbered_pedigree = nullptr;        // out, its own extents copied
    Vec<int32_t>* new_numbers = nullptr;                // out, its own length copied
    const Vec<int32_t>* groups = nullptr;               // in, not supported: stops the run
    const Mat<double>* Gamma = nullptr;                 // in (m x m) metafounder relationships
    int32_t thread_count = 0;                           // method 6
    int32_t generation_limit = 0;                       // method 6
    const Vec<int32_t>* selfing_generations = nullptr;  // in (1:n), method 7
    Vec<double>* parent_relationship = nullptr;         // out (1:n), method 7 without Gamma
};

// F(1..n) of the 2 x n pedigree ped (any order; codes above n are groups, or metafounders
// n + 1..n + m with Gamma), and F(n + k) = metafounder k when F reaches n + m. F[0] is not
// written. status: 0; 1 a loop (nothing else written); 2 the renumbering did not number n
// animals; 3 the method failed (F not written). Method 5 on a pedigree with selfing stops the run
// naming the animal.
// cost: linear renumbering (plus a sort) and the method's cost; workspace: vectors of n + m.
void compute_inbreeding(MatRef<const int32_t> ped, std::span<double> F, int32_t& status,
                        const inbreeding_request& req = {});

// rf(1..nsub) of the record from its own rped through compute_inbreeding; status is the driver's,
// or -255 (and a line when verbosity > 0) when rped or rf is missing.
void sub_pedigree_inbreeding(sub_pedigree& subp, int32_t& status, int32_t method = 1,
                             int32_t verbosity = 0, int32_t renumbering = 3,
                             const Mat<double>* Gamma = nullptr);

// The record of a whole pedigree: rped renumbered by the driver's rule, iperm the numbering and
// rf the coefficients in that numbering. `status` receives the driver's status; on a failure
// rf stays 0 and a line names the status.
void extract_whole_pedigree(MatRef<const int32_t> ped, sub_pedigree& subp, int32_t& status,
                            int32_t verbosity = 0);

// Reads (animal, coefficient) pairs from the open unit into F (positions 0..F.size()-1), through
// `numbering` (1..K) when given; rewinds the unit before and after. status: 0 read to the end
// (or to a line that does not read as a pair), 1 a position outside F, 2 a coefficient outside
// [0, 1], 3 an animal outside 1..K. Values read before a failing line stay.
// `skip_unnumbered`: a file animal that the numbering maps to 0 is passed over.
void read_inbreeding_values(int unit, std::span<double> F, int32_t& status,
                            const Vec<int32_t>* numbering = nullptr, bool skip_unnumbered = false);
// read_inbreeding_values into the record's rf, through iperm when the record has one (file
// numbers are then full-pedigree numbers); animals outside the sub-pedigree are skipped, so
// rf[0] of the unknown parent stays 0.
void read_sub_pedigree_inbreeding(int unit, sub_pedigree& subp, int32_t& status);

}  // namespace quarnel
