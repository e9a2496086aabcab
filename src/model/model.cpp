// The model description's storage, the random-type word table and the level offsets.
#include "model/model.h"

#include <array>

#include "base/text.h"

namespace quarnel {

model_description model_desc;

void reset_model() { model_desc = model_description{}; }

void allocate_model_arrays(model_description& m, int32_t ntrait, int32_t neff) {
    m.ntrait = ntrait;
    m.neff = neff;
    m.pos_obs.assign(ntrait, 0);
    m.pos_weight.assign(ntrait, 0);
    m.pos_eff.resize(neff, ntrait, 0);
    m.nlev.assign(neff, 0);
    // An effect whose type word is unknown keeps this value: neither 0 nor 1, so the design
    // step reports it as unimplemented.
    m.effect_type.assign(neff, -1);
    m.nested_pos.resize(neff, ntrait, 0);
    m.random_type.assign(neff, rt_none);
    m.group_size.assign(neff, 0);
    // File names are held as text of a fixed width, so code that uses one trims it first.
    m.random_file.assign(neff, fit("", file_name_length));
    m.spare_text.assign(neff, fit("", file_name_length));
    m.spare_tag.assign(neff, fit("matrix", spare_tag_length));
    m.R.resize(ntrait, ntrait, 0.0);
    m.wmat.resize(ntrait, ntrait, 0.0);
    m.G.assign(neff, Mat<double>());
    // Each effect gets a full maxcorr by maxcorr matrix, random or not, since its random type is
    // still rt_none at this point.
    for (int32_t e = 1; e <= neff; ++e) m.G(e).resize(maxcorr, maxcorr, 0.0);
}

namespace {

// An empty description marks a code whose text comes from elsewhere: from the switch in
// random_type_description, or from another entry with the same code.
struct random_type_entry {
    std::string_view word;
    int32_t code;
    std::string_view description;
};

constexpr std::string_view additive_animal = "additive animal";

// Words in the order of the reader's table; both words of code 15 share one description.
constexpr std::array<random_type_entry, 17> random_types = {{
    {"diagonal", 2, "diagonal"},
    {"add_animal", 3, additive_animal},
    {"add_an_upg", 4, ""},
    {"add_an_upgi", 5, ""},
    {"add_sire", 6, "additive sire"},
    {"par_domin", 7, "parental dominance"},
    {"user_file", 8, "user defined from file"},
    {"user_file_i", 9, "user defined from file and inverted"},
    {"add_an_usym", 10, "additive animal unsymmetric"},
    {"add_an_bees", 11, "additive animal for BEES"},
    {"add_an_bees_inb", 12, "additive animal for BEES and inbreeding"},
    {"add_an_mf", 13, "additive animal with metafounders"},
    {"add_an_meta", 14, "additive animal with metafounders (new)"},
    {"add_an_auto", 15,
     "additive animal with detection of unknown parent groups (if any) and inbreeding "
     "computed internally"},
    {"add_an_exact", 15, ""},
    {"AR(1)", 16, "AR(1)"},
    {"add_an_self", 17, "additive animal with self-breeding generations"},
}};

}  // namespace

// Words are compared on their first 11 characters, so the two longer ones are tested whole
// beforehand. Cut to 11, "add_an_bees_inb" would become "add_an_bees" and get the code of that
// type instead. Text after the 11th character is otherwise ignored: "user_file_inv" is taken as
// "user_file_i".
int32_t random_type_of_word(std::string_view field) {
    const std::string_view f = trim(field);
    if (f == "add_an_bees_inb") return rt_add_an_bees_inb;
    if (f == "add_an_exact") return rt_add_an_auto;
    const std::string head = fit(field, 11);
    for (const random_type_entry& t : random_types) {
        // The size test keeps the longer words out of the shortened comparison, where
        // "add_an_exac" would otherwise pass for "add_an_exact".
        if (t.word.size() <= 11 && head == fit(t.word, 11)) return t.code;
    }
    return 0;
}

std::string_view random_type_description(int32_t code) {
    switch (code) {
        case rt_add_an_upg:
            return "additive animal with unknown parent groups";
        case rt_add_an_upgi:
            return "additive animal with unknown parent groups and inbreeding";
        default:
            break;
    }
    for (const random_type_entry& t : random_types) {
        // Code 15 stands in the table twice; skipping empty descriptions finds its text whichever
        // entry comes first.
        if (t.code == code && !t.description.empty()) return t.description;
    }
    return "";
}

std::string_view random_type_file_label(int32_t code) {
    // This test has to come before the range below, which also spans the user-file codes 8 and 9.
    if (code == rt_user_file || code == rt_user_file_i) return " User File:";
    if (code >= 3 && code <= 17 && code != rt_ar1) return " Pedigree File:";
    return "";
}

// A narrower set than the codes that random_type_file_label gives a pedigree label. The level
// coverage check relies on it: a pedigree type that is not listed here gets no marks and so no
// warning.
bool is_additive_type(int32_t code) {
    switch (code) {
        case rt_add_animal:
        case rt_add_an_upg:
        case rt_add_an_upgi:
        case rt_add_sire:
        case rt_add_an_bees:
        case rt_add_an_bees_inb:
        case rt_add_an_mf:
        case rt_add_an_auto:
            return true;
        default:
            return false;
    }
}

// The offset of an effect is the sum of the level counts before it: counts of 3, 5 and 2 give 0, 3
// and 8. The total, 10, is not returned.
Vec<int32_t> level_offsets(const model_description& m) {
    Vec<int32_t> s(m.neff, 0);
    int32_t sum = 0;
    for (int32_t e = 1; e <= m.neff; ++e) {
        s(e) = sum;
        sum += m.nlev(e);
    }
    return s;
}

}  // namespace quarnel
