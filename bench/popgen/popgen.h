// Seeded generator of populations for the threshold-linear model: a pedigree over generations
// with selected sires, unknown parents (optionally as genetic groups), herd-year contemporary
// groups, a liability cut into five categories and a correlated continuous trait.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::popgen {

struct population_params {
    int32_t animals = 3000;         // total animals, generation by generation
    int32_t generations = 6;        // founders are generation 0
    int32_t herds = 20;             // herds; a herd in a generation is one contemporary group
    uint64_t seed = 20240601;       // everything follows from it
    double unknown_parent = 0.08;   // chance that a parent of a non-founder is unknown
    double sire_fraction = 0.05;    // sires per generation as a fraction of its males
    double recorded = 0.85;         // chance that an animal has a record
    double missing_category = 0.1;  // chance that a record lacks trait 1
    double missing_trait2 = 0.1;    // chance that a record lacks trait 2
    double liability_mean = 0.25;   // intercept of the liability
    double trait2_mean = 100.0;
    double genetic_trend = 0.1;  // mean of unknown parents' genes per generation, trait 1 s.d.
    // (co)variances: genetic G, residual R (R11 = 1: the liability scale), herd-year H
    std::array<double, 4> G = {0.20, 0.9, 0.9, 30.0};  // column-major 2 x 2
    std::array<double, 4> R = {1.0, 2.4, 2.4, 64.0};
    std::array<double, 2> H = {0.10, 16.0};  // herd-year variances per trait
};

struct animal_record {
    int32_t id = 0;
    int32_t sire = 0;  // 0 unknown
    int32_t dam = 0;   // 0 unknown
    int32_t generation = 0;
    bool male = false;
    std::array<double, 2> bv{};  // true breeding values
    bool has_record = false;
    int32_t herd_year = 0;  // 1-based contemporary group
    int32_t category = 0;   // 1..5, 0 when missing
    double trait2 = 0.0;    // 0 when missing
};

struct population {
    population_params params;
    std::vector<animal_record> animals;  // animals[i-1] has id i, parents before offspring
    int32_t herd_years = 0;
    int32_t groups = 0;  // one unknown-parent group per generation
};

// Thresholds of the liability: categories 1..5 between -inf, 0, 0.53, 0.83, 1.49, +inf.
constexpr std::array<double, 4> liability_thresholds = {0.0, 0.53, 0.83, 1.49};

population generate(const population_params& p);

// Files of a population in folder `dir`:
//   data.txt      animal, herd-year, category (0 missing), trait 2 (0 missing)
//   ped.txt       animal, sire, dam (0 unknown)                      for add_animal
//   ped_upg.txt   animal, sire, dam, code; unknown parents replaced by the group of the
//                 animal's generation (levels after the animals), code 1 + unknown parents
//   animal.par, upg.par  parameter files of the two models, with OPTION maxrounds `rounds`
void write_population(const population& pop, const std::string& dir, int32_t rounds);

}  // namespace quarnel::popgen
