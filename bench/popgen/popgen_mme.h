// The two-trait mixed model equations of a generated population, as the benchmarks factor and
// solve them: upper triangle by rows, 1-based, with the right-hand side of a linear round.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "popgen/popgen.h"

namespace quarnel::popgen {

// A population for equations on the scale breeders run: 10 generations, herds of about 500
// animals a generation (20 herds at least), and few sires as with artificial insemination
// (1 % of each generation's males; with the generator's 5 % the random matings make the factor
// of 10^6 equations four times as large). The rest are the generator's defaults.
population_params mme_population_params_for_animals(int32_t animals, uint64_t seed);
// The same for an MME of about `equations` equations: 99 % of them are animal equations.
population_params mme_population_params(int64_t equations, uint64_t seed);

struct mme_options {
    // A fixed sex effect of two levels after the herd-years: two dense rows per trait, the
    // fixed part then has one dependency per trait (pattern studies; use `ridge` to solve).
    bool sex = false;
    // Unknown parents as genetic groups, one per generation (the generation of the animal whose
    // parent is unknown), after the animals, through A^-1 with groups. The groups and the
    // herd-years then share the mean: one dependency per trait.
    bool groups = false;
    // Added to every diagonal element: makes the dependent models above of full rank.
    double ridge = 0.0;
    // A dense positive definite block over the youngest `genotyped` animals (a Laplace kernel on
    // random positions seeded by the population's seed, times G^-1), as the genomic part of
    // single-step equations adds.
    int32_t genotyped = 0;
};

struct mme_system {
    int32_t n = 0;    // equations
    Vec<int32_t> ia;  // (1:n+1) row starts, 1-based
    Vec<int32_t> ja;  // (1:nnz) columns >= row, ascending (the diagonal first), 1-based
    Vec<double> a;    // (1:nnz) values
    Vec<double> rhs;  // (1:n) R^-1 y summed over records (category taken as trait 1's value)
    int32_t animals = 0;
    int32_t herd_year_equations = 0;  // herd-years times the traits each one records
    int32_t sex_equations = 0;        // 0 without the sex effect
    int32_t first_animal = 0;  // animal i, trait t (1, 2): equation first_animal + 2 (i-1) + t
    int32_t first_group = 0;   // group g, trait t: first_group + 2 (g-1) + t; groups only
    int32_t group_equations = 0;
    int64_t records = 0;  // animals with at least one trait recorded

    int64_t nnz() const { return ia(n + 1) - 1; }
};

// The two-trait MME of `pop`: herd-year fixed (an equation for each trait the herd-year
// records), optionally sex fixed, animal random with A^-1 (x) G^-1 by Henderson's rules without
// inbreeding (optionally with groups), then the optional genomic block and ridge. Records add
// R^-1 of the traits they have. Without the options every equation has data or a positive
// definite prior: the matrix is positive definite.
// cost: O(e log e) for e ~ 24 entries per animal (+ 2 genotyped^2); workspace: 16 bytes each.
mme_system build_mme(const population& pop, const mme_options& o = {});

// The MME of about `equations` equations (mme_population_params) with `genotyped` animals in
// the dense block, of full rank: the matrices of the factorisation and inverse benchmarks.
mme_system generate_mme(int64_t equations, int32_t genotyped, uint64_t seed);

}  // namespace quarnel::popgen
