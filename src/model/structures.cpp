// Diagonal, additive-pedigree and parental-dominance structures of the random groups.
#include "model/structures.h"

#include <string>
#include <vector>

#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "model/data_lines.h"

namespace quarnel {

namespace {

// Adds value x d of every pair between level l1 (row) and level l2 (column).
inline void add_block(const std::vector<group_pair>& pairs, const model_description& m,
                      const Vec<int32_t>& offsets, int32_t l1, int32_t l2, double value,
                      sparse_hashm& lhs) {
    for (const group_pair& p : pairs) {
        ADD_ELEMENT_HASHM(value * p.d, equation_number(m.ntrait, offsets(p.eff1), l1, p.t1),
                          equation_number(m.ntrait, offsets(p.eff2), l2, p.t2), lhs);
    }
}

[[noreturn]] void stop_bad_value(std::string_view what, const model_description& m, int32_t e,
                                 int32_t line, int32_t value, int32_t low, int32_t high) {
    stop_with(what, " out of range in file ", trim(m.random_file(e)), ", line", line, ":", value,
              " not in", low, " ..", high);
}

// The pedigree lines seen so far, for the checks that every animal has one line, is not its own
// parent and is not its own ancestor. Levels are the effect's levels, 1..nlev.
// workspace: 13 bytes per level.
struct pedigree_lines {
    Vec<int32_t> line;   // (1:nlev) line of the file that lists the animal, 0 when none
    Vec<int32_t> first;  // (1:nlev) its first and second parent (0 unknown)
    Vec<int32_t> second;
    Vec<uint8_t> state;             // (1:nlev) walk state of the ancestor search
    const char* what = "animal";    // what a line lists and what its other identifiers are,
    const char* parent = "parent";  // for messages

    explicit pedigree_lines(int32_t nlev)
        : line(nlev, 0), first(nlev, 0), second(nlev, 0), state(nlev, 0) {}
};

// Notes the line of `animal` with its `related` identifiers; stops when the animal was listed
// before or is one of its own relatives. Animal 0 lines are not noted (they add parents only).
void note_line(pedigree_lines& p, const model_description& m, int32_t e, int32_t line,
               int32_t animal, const int32_t* related, int nrelated) {
    if (animal == 0) return;
    const std::string_view file = trim(m.random_file(e));
    if (p.line(animal) != 0) {
        stop_with(p.what, " listed twice in file ", file, ", lines", p.line(animal), " and", line,
                  ":", animal);
    }
    for (int k = 0; k < nrelated; ++k) {
        if (related[k] == animal) {
            stop_with(p.what, " is its own ", p.parent, " in file ", file, ", line", line, ":",
                      animal);
        }
    }
    p.line(animal) = line;
    if (nrelated == 2) {
        p.first(animal) = related[0];
        p.second(animal) = related[1];
    }
}

// Stops when an animal is its own ancestor (a loop of parents), naming one animal of the loop
// and its line. Depth-first walk from every listed animal to its listed parents.
// cost: O(nlev); workspace: a stack of up to nlev levels.
void check_pedigree_loops(pedigree_lines& p, const model_description& m, int32_t e) {
    enum : uint8_t { unseen = 0, done = 4 };  // 1..3: on the walk, parents 0..2 looked at
    const int32_t nlev = static_cast<int32_t>(p.line.size());
    std::vector<int32_t> stack;
    for (int32_t a = 1; a <= nlev; ++a) {
        if (p.line(a) == 0 || p.state(a) != unseen) continue;
        p.state(a) = 1;
        stack.push_back(a);
        while (!stack.empty()) {
            const int32_t v = stack.back();
            if (p.state(v) == 3) {
                p.state(v) = done;
                stack.pop_back();
                continue;
            }
            const int32_t parent = p.state(v) == 1 ? p.first(v) : p.second(v);
            ++p.state(v);
            if (parent == 0 || p.line(parent) == 0 || p.state(parent) == done) continue;
            if (p.state(parent) != unseen) {
                stop_with("pedigree loop in file ", trim(m.random_file(e)), ", line",
                          p.line(parent), ": animal", parent, " is its own ancestor");
            }
            p.state(parent) = 1;
            stack.push_back(parent);
        }
    }
}

}  // namespace

std::vector<group_pair> group_pairs(const model_description& m, int32_t e, bool skip_absent) {
    std::vector<group_pair> pairs;
    const int32_t s = m.group_size(e);
    for (int32_t k1 = 1; k1 <= s; ++k1) {
        for (int32_t k2 = 1; k2 <= s; ++k2) {
            for (int32_t t1 = 1; t1 <= m.ntrait; ++t1) {
                for (int32_t t2 = 1; t2 <= m.ntrait; ++t2) {
                    const int32_t e1 = e + k1 - 1;
                    const int32_t e2 = e + k2 - 1;
                    if (skip_absent && (m.pos_eff(e1, t1) == 0 || m.pos_eff(e2, t2) == 0)) {
                        continue;
                    }
                    pairs.push_back({e1, t1, e2, t2,
                                     m.g(e, (k1 - 1) * m.ntrait + t1, (k2 - 1) * m.ntrait + t2)});
                }
            }
        }
    }
    return pairs;
}

namespace {

// Integers a pedigree line of the type holds: animal, two parents and, for add_an_upg and
// add_an_upgi, the factor.
int64_t pedigree_integers(int32_t code) {
    return code == rt_add_an_upg || code == rt_add_an_upgi ? 4 : 3;
}

// The first line of the file of group e (connected to `unit`) that names a level above `limit`
// and within the group's own levels, and that level; line 0 when none does. Levels outside the
// group's own are left to the round's reader, which stops on them with its own message. The file
// is read with the round's reader of its type and rewound.
struct named_level {
    int32_t line = 0, level = 0;
};
named_level first_level_above(const model_description& m, int32_t e, int32_t unit, int32_t limit) {
    const int32_t code = m.random_type(e);
    const int32_t own = m.nlev(e);
    const auto above = [&](int32_t level) { return level > limit && level <= own; };
    named_level found;
    rewind_unit(unit);
    if (is_additive_type(code)) {
        int32_t id[4] = {0, 0, 0, 0};
        while (found.line == 0 &&
               read_integer_line(unit, trim(m.random_file(e)), id, pedigree_integers(code))) {
            for (int k = 0; k < 3 && found.line == 0; ++k) {
                if (above(id[k])) found = {line_number(unit), id[k]};
            }
        }
    } else {
        int32_t i = 0, j = 0;
        double value = 0.0;
        while (found.line == 0 &&
               read_user_matrix_line(unit, trim(m.random_file(e)), i, j, value)) {
            if (above(i) || above(j)) found = {line_number(unit), above(i) ? i : j};
        }
    }
    rewind_unit(unit);
    return found;
}

}  // namespace

void check_user_matrix_lines(const model_description& m, int32_t e, int32_t unit) {
    const int32_t code = m.random_type(e);
    if (code != rt_user_file && code != rt_user_file_i) return;
    const std::string file(trim(m.random_file(e)));
    int32_t i = 0, j = 0;
    double value = 0.0;
    rewind_unit(unit);
    while (read_user_matrix_line(unit, file, i, j, value)) {
    }
    rewind_unit(unit);
}

void check_group_member_levels(const model_description& m, int32_t e, int32_t unit) {
    const int32_t code = m.random_type(e);
    if (m.group_size(e) < 2) return;
    const bool from_file = is_additive_type(code) || code == rt_user_file || code == rt_user_file_i;
    if (!from_file && code != rt_diagonal && code != rt_par_domin) return;
    // The later member with the fewest levels among those the structure writes.
    int32_t fewest = 0;
    for (const group_pair& p : group_pairs(m, e, from_file)) {
        for (const int32_t k : {p.eff1, p.eff2}) {
            if (k != e && m.nlev(k) < m.nlev(e) && (fewest == 0 || m.nlev(k) < m.nlev(fewest)))
                fewest = k;
        }
    }
    if (fewest == 0) return;
    const std::string group = "random group of effect " + std::to_string(e) +
                              " in parameter file " + std::string(trim(m.parfile)) + ": effect " +
                              std::to_string(fewest) + " has " + std::to_string(m.nlev(fewest)) +
                              " levels, fewer than the " + std::to_string(m.nlev(e)) +
                              " of effect " + std::to_string(e) + ", the group's first, ";
    const std::string remedy = ": give effect " + std::to_string(fewest) + " the " +
                               std::to_string(m.nlev(e)) + " levels of effect " + std::to_string(e);
    if (!from_file) {
        stop_with(group + "whose levels the group's " +
                  (code == rt_diagonal ? "diagonal" : "dominance") +
                  " structure takes for every effect of the group" + remedy);
    }
    const named_level at = first_level_above(m, e, unit, m.nlev(fewest));
    if (at.line == 0) return;
    stop_with(group + "and " + (is_additive_type(code) ? "pedigree" : "user") + " file " +
              std::string(trim(m.random_file(e))) + " names level " + std::to_string(at.level) +
              " on line " + std::to_string(at.line) +
              ", which the group's structure takes for every effect of the group" + remedy);
}

void add_diagonal_effect(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                         sparse_hashm& lhs) {
    const std::vector<group_pair> pairs = group_pairs(m, e, false);
    for (int32_t l = 1; l <= m.nlev(e); ++l) add_block(pairs, m, offsets, l, l, 1.0, lhs);
}

void add_additive_pedigree(const model_description& m, int32_t code, int32_t e, int32_t unit,
                           const Vec<int32_t>& offsets, sparse_hashm& lhs, Vec<uint8_t>* covered) {
    // Coefficients of animal, first and second parent, and the factors d(1..4), all 4-byte.
    const bool sire_model = code == rt_add_sire;
    const std::array<double, 3> coef = {1.0, -0.5, sire_model ? -0.25 : -0.5};
    const std::array<double, 4> d =
        sire_model ? std::array<double, 4>{static_cast<double>(16.0f / 11.0f),
                                           static_cast<double>(4.0f / 3.0f),
                                           static_cast<double>(16.0f / 15.0f), 1.0}
                   : std::array<double, 4>{2.0, static_cast<double>(4.0f / 3.0f), 1.0, 0.0};
    const int64_t nread = pedigree_integers(code);
    const std::vector<group_pair> pairs = group_pairs(m, e, true);
    const int32_t nlev = m.nlev(e);

    int32_t lines = 0;
    int32_t id[4] = {0, 0, 0, 0};
    pedigree_lines seen(nlev);
    if (covered) covered->assign(nlev, 0);
    while (read_integer_line(unit, trim(m.random_file(e)), id, nread)) {
        ++lines;
        const int32_t at = line_number(unit);
        for (int k = 0; k < 3; ++k) {
            if (id[k] < 0 || id[k] > nlev) {
                stop_bad_value("pedigree identifier", m, e, at, id[k], 0, nlev);
            }
            if (covered && id[k] != 0) (*covered)(id[k]) = 1;
        }
        note_line(seen, m, e, at, id[0], id + 1, 2);
        const bool first = id[1] != 0;
        const bool second = id[2] != 0;
        double f;
        if (code == rt_add_an_upg) {
            if (id[3] < 1 || id[3] > 4) stop_bad_value("factor code", m, e, at, id[3], 1, 4);
            f = d[id[3] - 1];
        } else if (code == rt_add_an_upgi) {
            f = static_cast<double>(static_cast<float>(id[3]) / 1000.0f);
        } else if (sire_model) {
            f = first && second ? d[0] : first ? d[1] : second ? d[2] : d[3];
        } else {
            f = first && second ? d[0] : (first || second) ? d[1] : d[2];
        }
        for (int a = 0; a < 3; ++a) {
            if (id[a] == 0) continue;
            for (int b = 0; b < 3; ++b) {
                if (id[b] == 0) continue;
                add_block(pairs, m, offsets, id[a], id[b], f * coef[a] * coef[b], lhs);
            }
        }
    }
    check_pedigree_loops(seen, m, e);
    list_write(" read ", lines, " additive pedigrees");
}

std::array<double, 256> par_domin_table() {
    // Relationships among the eight relatives of a parental combination.
    static constexpr double M[8][8] = {
        {1, 0, 0.25, 0.25, 0.5, 0, 0.5, 0}, {0, 1, 0.25, 0.25, 0, 0.5, 0, 0.5},
        {0.25, 0.25, 1, 0, 0.5, 0.5, 0, 0}, {0.25, 0.25, 0, 1, 0, 0, 0.5, 0.5},
        {0.5, 0, 0.5, 0, 1, 0, 0, 0},       {0, 0.5, 0.5, 0, 0, 1, 0, 0},
        {0.5, 0, 0, 0.5, 0, 0, 1, 0},       {0, 0.5, 0, 0.5, 0, 0, 0, 1},
    };
    std::array<double, 256> T{};
    for (int n = 0; n < 256; ++n) {
        double c[8];
        for (int b = 0; b < 8; ++b) {
            const bool set = (n >> b) & 1;
            c[b] = !set ? 0.0 : (b < 4 ? 0.5 : -0.25);
        }
        double q = 0.0;
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) q += c[i] * c[j] * M[i][j];
        }
        T[n] = q < static_cast<double>(0.9999f) ? 1.0 / (1.0 - q) : 0.0;
    }
    return T;
}

void add_dominance_pedigree(const model_description& m, int32_t e, int32_t unit,
                            const Vec<int32_t>& offsets, sparse_hashm& lhs) {
    static constexpr double cd[9] = {1, -0.5, -0.5, -0.5, -0.5, 0.25, 0.25, 0.25, 0.25};
    const std::array<double, 256> T = par_domin_table();
    const std::vector<group_pair> pairs = group_pairs(m, e, false);
    const int32_t nlev = m.nlev(e);
    int32_t lines = 0;
    int32_t largest = 0;
    int32_t id[10];
    // A combination has one line and is not among its own related combinations; the related
    // combinations are not parents, so there is no ancestor walk.
    pedigree_lines seen(nlev);
    seen.what = "combination";
    seen.parent = "related combination";
    while (read_integer_line(unit, trim(m.random_file(e)), id, 10)) {
        ++lines;
        const int32_t at = line_number(unit);
        for (int k = 0; k < 9; ++k) {
            if (id[k] < 0 || id[k] > nlev) {
                stop_bad_value("dominance identifier", m, e, at, id[k], 0, nlev);
            }
        }
        if (id[9] < 0 || id[9] > 255) stop_bad_value("dominance code", m, e, at, id[9], 0, 255);
        note_line(seen, m, e, at, id[0], id + 1, 8);
        if (id[0] > largest) largest = id[0];
        const double t = T[id[9]];
        for (int a = 0; a < 9; ++a) {
            if (id[a] == 0) continue;
            for (int b = 0; b < 9; ++b) {
                if (id[b] == 0) continue;
                add_block(pairs, m, offsets, id[a], id[b], t * cd[a] * cd[b], lhs);
            }
        }
    }
    for (int32_t l = largest + 1; l <= nlev; ++l) add_block(pairs, m, offsets, l, l, 1.0, lhs);
    list_write(" read ", lines, " dominance pedigrees");
}

}  // namespace quarnel
