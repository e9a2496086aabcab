// Levels with records that a random group's structure leaves without a prior: one warning per
// group, the levels counted once over the group's members, the first five listed.
#include "model/level_coverage.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Two traits; effects 2 and 3 one random group of type `code`, effect 2 of 6 levels and
// effect 3 of `later` levels; effect 1 a fixed effect.
model_description group_model(int32_t code, int32_t later) {
    model_description m;
    allocate_model_arrays(m, 2, 3);
    m.nlev(1) = 4;
    m.nlev(2) = 6;
    m.nlev(3) = later;
    m.random_type(2) = code;
    m.group_size(2) = 2;
    m.random_file(2) = "ped.txt";
    return m;
}

// Marks the levels (effect, level) as the records of a round would name them, trait 1 only,
// with the diagonal `weight` of the records' weight matrix (trait 1, trait 2; 0 for a trait
// that the record leaves out).
record_levels named(const model_description& m, std::initializer_list<std::pair<int, int>> at,
                    std::pair<double, double> weight = {0.7, 0.02}) {
    record_levels levels;
    prepare_record_levels(m, levels);
    model_description with = m;
    with.wmat.fill(0.0);
    with.wmat(1, 1) = weight.first;
    with.wmat(2, 2) = weight.second;
    record_values r;
    r.level.resize(m.neff, m.ntrait, 0);
    r.obs.assign(m.ntrait, 1.5f);
    for (auto [e, l] : at) {
        r.level.fill(0);
        r.level(e, 1) = l;
        note_record_levels(with, r, levels);
    }
    return levels;
}

std::string warning(const model_description& m, const record_levels& levels,
                    const Vec<uint8_t>* covered) {
    return testing::run_captured([&] { warn_levels_without_structure(m, 2, levels, covered); })
        .output;
}

TEST(LevelCoverage, OnlyGroupMembersAreMarked) {
    const model_description m = group_model(rt_add_animal, 6);
    const record_levels levels = named(m, {{1, 3}, {2, 5}});
    EXPECT_EQ(levels.named[0].size(), 0);
    EXPECT_EQ(levels.named[1].size(), 6);
    EXPECT_EQ(levels.named[2].size(), 6);
    // A diagonal group of one effect cannot miss a level: nothing is marked.
    model_description single = group_model(rt_diagonal, 6);
    single.group_size(2) = 1;
    EXPECT_EQ(named(single, {{2, 5}}).named[1].size(), 0);
}

TEST(LevelCoverage, AdditiveLevelsOffThePedigree) {
    const model_description m = group_model(rt_add_animal, 6);
    Vec<uint8_t> covered(6, 1);
    covered(2) = covered(4) = 0;
    // Level 2 named by both members counts once; 4 has no record; the fixed effect's 3 is not
    // the group's.
    EXPECT_EQ(warning(m, named(m, {{1, 2}, {2, 2}, {3, 2}, {2, 5}}), &covered),
              " Warning: levels with records that are neither an animal nor a parent in pedigree "
              "file ped.txt get no relationship (estimated as fixed effects): 1 of the random "
              "group of effect 2; the first: 2\n");
    EXPECT_EQ(warning(m, named(m, {{2, 1}, {3, 5}}), &covered), "");
}

TEST(LevelCoverage, OnlyTraitsWithAWeightNameLevels) {
    // Level 2 is off the pedigree; its records name it for trait 1. A record that gives trait 1
    // no weight (its observation missing or its category out of range) adds nothing for trait 1,
    // whatever trait 2 holds: no warning. One that weighs trait 1 names it.
    const model_description m = group_model(rt_add_animal, 6);
    Vec<uint8_t> covered(6, 1);
    covered(2) = 0;
    EXPECT_EQ(warning(m, named(m, {{2, 2}}, {0.0, 0.0}), &covered), "");
    EXPECT_EQ(warning(m, named(m, {{2, 2}}, {0.0, 1.0 / 64.0}), &covered), "");
    EXPECT_NE(warning(m, named(m, {{2, 2}}, {1e-15, 0.0}), &covered), "");
}

TEST(LevelCoverage, DiagonalGroupTakesItsFirstEffectsCount) {
    // Effect 3 has 12 levels, the group's structure covers 1 to 6: levels 7 to 12 with records.
    const model_description m = group_model(rt_diagonal, 12);
    EXPECT_EQ(
        warning(m, named(m, {{3, 12}, {3, 8}, {3, 7}, {3, 3}, {2, 6}, {3, 9}, {3, 10}, {3, 11}}),
                nullptr),
        " Warning: levels with records above the 6 levels of the group's first effect, "
        "which its diagonal structure covers, get no (co)variance (estimated as fixed "
        "effects): 6 of the random group of effect 2; the first: 7 8 9 10 11\n");
}

TEST(LevelCoverage, UserFileLevelsWithoutALine) {
    model_description m = group_model(rt_user_file_i, 6);
    m.random_file(2) = "user.txt";
    Vec<uint8_t> covered(6, 1);
    covered(6) = 0;
    EXPECT_EQ(warning(m, named(m, {{2, 6}}), &covered),
              " Warning: levels with records that have no line in user file user.txt get no "
              "(co)variance (estimated as fixed effects): 1 of the random group of effect 2; the "
              "first: 6\n");
}

}  // namespace
}  // namespace quarnel
