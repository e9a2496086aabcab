// Random-type words and codes, and the equation numbering of the model description.
#include "model/model.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace quarnel {
namespace {

// A word matches in full or, failing that, when its first eleven characters are a whole type word:
// add_an_upginb starts with add_an_upgi and gives 5. The full match has to win, since
// add_an_bees_inb is 12 although its first eleven characters spell add_an_bees, which is 11. The
// twelve letters of add_an_exact match only in full, so add_an_exactly gives 0.
TEST(RandomTypeWords, MatchInFullOrOnElevenCharacters) {
    struct row {
        const char* field;
        int32_t code;
    } rows[] = {
        {"diagonal", 2},
        {"add_animal", 3},
        {"add_an_upg", 4},
        {"add_an_upgi", 5},
        {"add_an_upginb", 5},
        {"add_sire", 6},
        {"par_domin", 7},
        {"user_file", 8},
        {"user_file_i", 9},
        {"user_file_inv", 9},
        {"add_an_usym", 10},
        {"add_an_bees", 11},
        {"add_an_bees_inb", 12},
        {"add_an_mf", 13},
        {"add_an_meta", 14},
        {"add_an_metafounders", 14},
        {"add_an_auto", 15},
        {"add_an_exact", 15},
        {"AR(1)", 16},
        {"add_an_self", 17},
        // A shorter word followed by more letters, and capital letters, match nothing.
        {"diagonals", 0},
        {"add_animals", 0},
        {"Diagonal", 0},
        {"add_an_exactly", 0},
        {"", 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(random_type_of_word(fit(r.field, 40)), r.code) << r.field;
    }
}

TEST(RandomTypeWords, DescriptionsAndFileLabels) {
    EXPECT_EQ(random_type_description(4), "additive animal with unknown parent groups");
    EXPECT_EQ(random_type_description(5),
              "additive animal with unknown parent groups and inbreeding");
    EXPECT_EQ(random_type_description(15),
              "additive animal with detection of unknown parent groups (if any) and inbreeding "
              "computed internally");
    // 18 is one past the highest code in the word table; a code without a description gives an
    // empty text, not a stop.
    EXPECT_EQ(random_type_description(18), "");
    EXPECT_EQ(random_type_file_label(2), "");
    EXPECT_EQ(random_type_file_label(16), "");
    EXPECT_EQ(random_type_file_label(7), " Pedigree File:");
    EXPECT_EQ(random_type_file_label(9), " User File:");
}

TEST(ModelArrays, InitialValuesAndNumbering) {
    model_description m;
    allocate_model_arrays(m, 2, 3);
    EXPECT_EQ(m.random_type(3), 1);
    EXPECT_EQ(m.group_size(2), 0);
    EXPECT_EQ(trim(m.spare_tag(1)), "matrix");
    // G is sized by maxcorr, not by the 2 traits allocated here.
    EXPECT_EQ(m.G(2).rows(), maxcorr);
    m.nlev(1) = 2;
    m.nlev(2) = 8;
    m.nlev(3) = 5;
    // Each offset is the sum of the level counts of the effects before it, here 0, 2 and 10, so
    // nlev must be filled in first.
    const Vec<int32_t> s = level_offsets(m);
    EXPECT_EQ(s(1), 0);
    EXPECT_EQ(s(3), 10);
    // Effect by effect, level by level, trait by trait.
    EXPECT_EQ(equation_number(2, s(2), 1, 1), 5);
    // With 2 traits this is 2 * (10 + 5 - 1) + 2 = 30, the last equation of the model: 15 levels
    // times 2 traits.
    EXPECT_EQ(equation_number(2, s(3), 5, 2), 30);
}

}  // namespace
}  // namespace quarnel
