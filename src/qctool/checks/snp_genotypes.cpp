// Genotypes on the markers shared by chips and on the sex-chromosome sets of a chip, read through
// the SNP information record's pair, triple and X/Y lists; the chip names.
#include "qctool/checks/snp_genotypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "base/text.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// The one instance behind snp_info_module(). The extractions below take animal_genotypes from it,
// while chips, lists and flags come from the snp_info argument, so both must describe the same
// animals.
snp_info_module_state state;

// One animal of a call and its output vector.
struct call_animal {
    // 0 means that the call does not give this animal.
    int32_t animal = 0;
    // Borrowed from the caller, and null when no vector was passed; check_call ties it to the
    // animal number.
    Vec<int8_t>* genotypes = nullptr;
};

// Where the chip case takes its codes from, and the layout of its verbosity lines.
enum class code_source { genotype_matrix, animal_genotypes };

[[noreturn]] void parameter_error() {
    console_line(" Error in parameters");
    stop(1);
}

[[noreturn]] void range_error(const std::string& what) {
    console_line(" ERROR: " + what);
    stop(1);
}

// Low 8 bits of a 32-bit code.
int8_t low_byte(int32_t code) { return static_cast<int8_t>(static_cast<uint8_t>(code & 0xff)); }

// A matrix value truncated toward zero, low 8 bits; a value that has no integer part (NaN,
// infinite, beyond 64 bits) is missing.
int8_t matrix_code(double v) {
    // Written as a negated "less than" so that NaN, for which every comparison is false, also
    // lands here. The bound lies just below 2^63, because converting a larger double to int64_t is
    // undefined.
    if (!(std::fabs(v) < 9.2e18)) return 5;
    // For example 2.9 gives 2, and -1.0 gives the byte 0xff, which is -1 again as int8_t.
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<int64_t>(v) & 0xff));
}

const Mat<double>& genotype_matrix() { return genomic().data.z_by_animal; }

void check_animal(int32_t animal, int64_t n, const char* table) {
    if (animal < 1 || animal > n) {
        range_error("animal " + fmt_I(animal, 0) + " outside " + table + " (1 to " + fmt_I(n, 0) +
                    ")");
    }
}

// The chip of `animal`, checked against `animal_chip` and the record's chips.
int32_t chip_of(const snp_info& info, int32_t animal) {
    // Checked before animal_chip is indexed. The chip returned lies in 1..n_chips, so callers
    // index the chip lists with it directly; with n_chips 0 no chip could pass, hence callers
    // handle that case apart.
    check_animal(animal, info.animal_chip.size(), "the animal chips");
    const int32_t c = info.animal_chip(animal);
    if (c < 1 || c > info.n_chips) {
        range_error("chip " + fmt_I(c, 0) + " of animal " + fmt_I(animal, 0) + " outside 1 to " +
                    fmt_I(info.n_chips, 0));
    }
    return c;
}

void check_length(const Vec<int8_t>& v, int32_t count) {
    // A longer vector is accepted. What its surplus entries hold afterwards depends on the case: 5
    // in the chip case of extract_common, unchanged elsewhere.
    if (v.size() < count) {
        range_error("genotype vector of " + fmt_I(v.size(), 0) + " entries for " + fmt_I(count, 0) +
                    " markers");
    }
}

// Every position of `list` within 1..`n` (the animal's genotypes).
void check_positions(const Vec<int32_t>& list, int64_t n, int32_t animal) {
    for (int64_t k = 1; k <= list.size(); ++k) {
        if (list(k) < 1 || list(k) > n) {
            range_error("chip position " + fmt_I(list(k), 0) + " outside the " + fmt_I(n, 0) +
                        " genotypes of animal " + fmt_I(animal, 0));
        }
    }
}

int32_t markers_in_use(const snp_info& info) {
    // Counts flags equal to exactly 1, the same test as the copy loop of extract_common; the two
    // must stay alike, or the count would differ from the number of entries written.
    return static_cast<int32_t>(
        std::count(info.snp_use_flag.begin(), info.snp_use_flag.end(), int32_t{1}));
}

// Animal 3 needs animal 2; a vector goes with its animal.
void check_call(const std::array<call_animal, 3>& a, bool vectors) {
    // animals_given looks at animal 3 first and relies on this rule: with animal 2 missing it
    // would still answer 3.
    if (a[2].animal != 0 && a[1].animal == 0) parameter_error();
    if (!vectors) return;
    for (const call_animal& m : a) {
        // Refuses both mismatches, an animal without a vector and a vector without an animal, so
        // the first n entries can be dereferenced later without a null test.
        if ((m.animal != 0) != (m.genotypes != nullptr)) parameter_error();
    }
}

// The list of chip positions of each animal of the call (chip case): triples with three
// animals, pairs with two, the animal's own chip with one.
std::array<const Vec<int32_t>*, 3> chip_lists(const snp_info& info, const std::array<int32_t, 3>& c,
                                              int n) {
    // The pointers refer to lists inside info, and those beyond the n animals stay null.
    std::array<const Vec<int32_t>*, 3> l{};
    if (n == 3) {
        // An animal's own chip comes first and the other two follow in call order. Chips 4, 7 and
        // 9 give the lookups (4,7,9), (7,4,9) and (9,4,7).
        l[0] = &info.common_list3(info.common3_at(c[0], c[1], c[2]));
        l[1] = &info.common_list3(info.common3_at(c[1], c[0], c[2]));
        l[2] = &info.common_list3(info.common3_at(c[2], c[0], c[1]));
    } else if (n == 2) {
        l[0] = &info.common_list2(info.common2_at(c[0], c[1]));
        l[1] = &info.common_list2(info.common2_at(c[1], c[0]));
    } else {
        // A chip paired with itself; count_common_snp uses the same pair for a single animal.
        l[0] = &info.common_list2(info.common2_at(c[0], c[0]));
    }
    return l;
}

// "Index xm", the chip, " size ", the list length and the first entries of the vector (as many
// as it holds, at most `entries`).
void verbosity_line(int m, int32_t chip, int32_t length, const Vec<int8_t>& v, int entries,
                    bool free_length) {
    // The two layouts differ in the length field: 12 prints as "  12" in the width of 4, and as "
    // 12" in the free form.
    std::string s = "Index x" + std::to_string(m) + fmt_I(chip, 4) + " size ";
    s += free_length ? " " + fmt_I(length, 0) : fmt_I(length, 4);
    // Bounded by the size of the vector and not by the marker count, so with few common markers
    // the line also shows the filler 5.
    const int64_t n = std::min<int64_t>(entries, v.size());
    for (int64_t k = 1; k <= n; ++k) s += fmt_I(v(k), 4);
    console_line(s);
}

// The three cases of the extractions; `a` holds the n animals of the call first. Every check
// runs before the count or a vector is written.
void extract_common(const snp_info& info, int32_t& count, const std::array<call_animal, 3>& a,
                    int n, code_source source) {
    const Mat<double>& z = genotype_matrix();
    // Without chips the matrix is the source whatever the caller asked for, so the integer
    // extraction then reads it too.
    const bool from_matrix = info.n_chips == 0 || source == code_source::genotype_matrix;
    for (int m = 0; m < n && from_matrix; ++m) {
        check_animal(a[m].animal, z.rows(), "the genotype matrix");
    }
    if (info.n_chips > 0) {
        std::array<int32_t, 3> c{};
        for (int m = 0; m < n; ++m) c[m] = chip_of(info, a[m].animal);
        const auto l = chip_lists(info, c, n);
        // The first list sets the length for all animals of the call. The loops below read every
        // list up to it, so the lists of one pair or triple have to be equally long.
        const auto length = static_cast<int32_t>(l[0]->size());
        for (int m = 0; m < n; ++m) {
            check_length(*a[m].genotypes, length);
            if (from_matrix) {
                check_positions(*l[m], z.cols(), a[m].animal);
            } else {
                // Has to precede the next check, which already indexes animal_genotypes by this
                // animal.
                check_animal(a[m].animal, state.animal_genotypes.size(), "the animal genotypes");
                check_positions(*l[m], state.animal_genotypes(a[m].animal).size(), a[m].animal);
            }
        }
        count = length;
        for (int m = 0; m < n; ++m) {
            Vec<int8_t>& v = *a[m].genotypes;
            const Vec<int32_t>& list = *l[m];
            // Covers the whole vector, so entries after the common markers read 5, the code
            // matrix_code also gives for a missing value.
            v.fill(5);
            if (from_matrix) {
                // The list turns a common-marker number into a matrix column: with list(3) = 7,
                // v(3) comes from column 7.
                for (int32_t k = 1; k <= count; ++k) v(k) = matrix_code(z(a[m].animal, list(k)));
            } else {
                const Vec<int32_t>& g = state.animal_genotypes(a[m].animal);
                for (int32_t k = 1; k <= count; ++k) v(k) = low_byte(g(list(k)));
            }
        }
        if (info.verbosity >= 2) {
            // The free form is for one or two animals read from animal_genotypes; triples and
            // matrix reads use the fixed width.
            const bool int_form = !from_matrix && n < 3;
            for (int m = 0; m < n; ++m) {
                verbosity_line(m + 1, c[m], count, *a[m].genotypes, n == 3 ? 10 : 20, int_form);
            }
        }
        return;
    }
    // The copy loop indexes the flags by matrix column, so there must be exactly one flag per
    // column.
    if (info.mapfile_mode && info.snp_use_flag.size() != z.cols()) {
        range_error("marker flags for " + fmt_I(info.snp_use_flag.size(), 0) + " markers with " +
                    fmt_I(z.cols(), 0) + " genotype columns");
    }
    const auto length = info.mapfile_mode ? markers_in_use(info) : static_cast<int32_t>(z.cols());
    for (int m = 0; m < n; ++m) check_length(*a[m].genotypes, length);
    count = length;
    for (int m = 0; m < n; ++m) {
        Vec<int8_t>& v = *a[m].genotypes;
        int32_t k = 0;
        for (int64_t s = 1; s <= z.cols(); ++s) {
            if (!info.mapfile_mode || info.snp_use_flag(s) == 1) {
                // Packs the chosen columns without gaps: flags 1, 0, 1 put columns 1 and 3 into
                // v(1) and v(2). k ends at count, which check_length has already compared with the
                // vector; later entries keep their old values.
                v(++k) = matrix_code(z(a[m].animal, s));
            }
        }
    }
}

// Number of animals given, after the call's checks.
int animals_given(const std::array<call_animal, 3>& a) {
    return a[2].animal != 0 ? 3 : (a[1].animal != 0 ? 2 : 1);
}

// Shared body of the X and Y extractions, which differ only in the lists, indexed by chip, and in
// the line printed when there are no chips. Codes come from animal_genotypes, never from the
// genotype matrix.
void extract_sex_genotypes(const snp_info& info, const Vec<Vec<int32_t>>& lists,
                           const char* stop_line, int32_t& count, int32_t animal,
                           Vec<int8_t>& genotypes, std::string* name) {
    if (info.n_chips == 0) {
        console_line(stop_line);
        stop(1);
    }
    const int32_t c = chip_of(info, animal);
    const Vec<int32_t>& list = lists(c);
    check_animal(animal, state.animal_genotypes.size(), "the animal genotypes");
    const Vec<int32_t>& g = state.animal_genotypes(animal);
    check_positions(list, g.size(), animal);
    check_length(genotypes, static_cast<int32_t>(list.size()));
    // An empty list gives count 0 and leaves the vector as it was; there is no fill with 5 here,
    // so only the first count entries are meaningful.
    count = static_cast<int32_t>(list.size());
    for (int32_t k = 1; k <= count; ++k) genotypes(k) = low_byte(g(list(k)));
    if (name != nullptr) get_chip_name(*name, c, &info.chip_name(c));
}

}  // namespace

snp_info_module_state& snp_info_module() { return state; }
// Assigns into the existing object, so references obtained from snp_info_module() stay valid and
// see the default contents, while references to elements inside its vectors do not survive.
void reset_snp_info_module() { state = snp_info_module_state{}; }

void make_chip_name(std::string& name, int32_t chip) {
    name = fit("Chip_" + fmt_I(chip, 0), chip_name_length);
}

// A null `stored` selects the name made from the chip number; otherwise the number is not used.
void get_chip_name(std::string& name, int32_t chip, const std::string* stored) {
    if (stored != nullptr) {
        name = fit(*stored, chip_name_length);
    } else {
        make_chip_name(name, chip);
    }
}

void count_common_snp(const snp_info& info, int32_t& count, int32_t animal1, int32_t animal2,
                      int32_t animal3) {
    // There are no vectors to pair here, so only the rule on animals 2 and 3 is tested.
    check_call({{{animal1}, {animal2}, {animal3}}}, false);
    if (info.n_chips > 0) {
        const int32_t c1 = chip_of(info, animal1);
        // A single animal is counted as its chip paired with itself.
        const int32_t c2 = animal2 != 0 ? chip_of(info, animal2) : c1;
        // Takes the stored counts instead of measuring the lists that extract_common walks, so the
        // record must keep both in step.
        count = animal3 != 0 ? info.n_common3(info.common3_at(c1, c2, chip_of(info, animal3)))
                             : info.n_common2(c1, c2);
    } else if (info.mapfile_mode) {
        // Without chips the count is the same for every animal, so the animal numbers play no part
        // from here on.
        count = markers_in_use(info);
    } else {
        count = static_cast<int32_t>(genotype_matrix().cols());
    }
}

void extract_common_genotypes_real(const snp_info& info, int32_t& count, int32_t animal1,
                                   Vec<int8_t>& genotypes1, int32_t animal2,
                                   Vec<int8_t>& genotypes2, int32_t animal3,
                                   Vec<int8_t>* genotypes3) {
    const std::array<call_animal, 3> a{
        {{animal1, &genotypes1}, {animal2, &genotypes2}, {animal3, genotypes3}}};
    check_call(a, true);
    // Unlike the integer extraction, this one requires a second animal.
    if (animal2 == 0) parameter_error();
    extract_common(info, count, a, animals_given(a), code_source::genotype_matrix);
}

void extract_common_genotypes_int(const snp_info& info, int32_t& count, int32_t animal1,
                                  Vec<int8_t>& genotypes1, int32_t animal2, Vec<int8_t>* genotypes2,
                                  int32_t animal3, Vec<int8_t>* genotypes3, std::string* name1,
                                  std::string* name2, std::string* name3) {
    const std::array<call_animal, 3> a{
        {{animal1, &genotypes1}, {animal2, genotypes2}, {animal3, genotypes3}}};
    check_call(a, true);
    const int n = animals_given(a);
    extract_common(info, count, a, n, code_source::animal_genotypes);
    const std::array<std::string*, 3> names{name1, name2, name3};
    for (int m = 0; m < n; ++m) {
        if (names[m] == nullptr) continue;
        if (info.n_chips > 0) {
            // Read without a range check because extract_common has already passed this animal
            // through chip_of; the names must therefore be set after it.
            const int32_t c = info.animal_chip(a[m].animal);
            get_chip_name(*names[m], c, &info.chip_name(c));
        } else {
            // Without chips every requested name is that of chip 1, "Chip_1". Name strings of
            // animals not in the call are left alone, as the loop ends at n.
            make_chip_name(*names[m], 1);
        }
    }
}

void extract_chrx_genotypes(const snp_info& info, int32_t& count, int32_t animal,
                            Vec<int8_t>& genotypes, std::string* name) {
    extract_sex_genotypes(info, info.chrx_list, " Extract chr_x with chips 0 not available", count,
                          animal, genotypes, name);
}

void extract_chry_genotypes(const snp_info& info, int32_t& count, int32_t animal,
                            Vec<int8_t>& genotypes, std::string* name) {
    extract_sex_genotypes(info, info.chry_list, " Extract chr_y with chips 0 not availalble", count,
                          animal, genotypes, name);
}

}  // namespace quarnel
