// Diagonal, additive-pedigree and parental-dominance structures of the random groups.
#include "main/structures.h"

#include <string>
#include <vector>

#include "base/listin.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"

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

// The caller has already tested the range; the bounds serve the message only. It does not return,
// so callers may use the value as an index right after the test.
[[noreturn]] void stop_bad_value(std::string_view what, const model_description& m, int32_t e,
                                 int32_t line, int32_t value, int32_t low, int32_t high) {
    stop_with(what, " out of range in file ", trim(m.random_file(e)), ", line", line, ":", value,
              " not in", low, " ..", high);
}

}  // namespace

// The group is the run of effects e to e + s - 1, and its matrix is indexed by effect within the
// group, then trait: with 2 traits, trait 1 of the second effect is row 3. Both orders of two
// different members are listed, so add_block reaches both the (row, column) and the (column, row)
// position.
std::vector<group_pair> group_pairs(const model_description& m, int32_t e, bool skip_absent) {
    std::vector<group_pair> pairs;
    const int32_t s = m.group_size(e);
    for (int32_t k1 = 1; k1 <= s; ++k1) {
        for (int32_t k2 = 1; k2 <= s; ++k2) {
            for (int32_t t1 = 1; t1 <= m.ntrait; ++t1) {
                for (int32_t t2 = 1; t2 <= m.ntrait; ++t2) {
                    const int32_t e1 = e + k1 - 1;
                    const int32_t e2 = e + k2 - 1;
                    // A trait whose model lacks one of the effects then gets no contribution for
                    // it.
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

void add_diagonal_effect(const model_description& m, int32_t e, const Vec<int32_t>& offsets,
                         sparse_hashm& lhs) {
    // The pairs do not depend on the level, so they are built once; each level is tied only to
    // itself, with factor 1.
    const std::vector<group_pair> pairs = group_pairs(m, e, false);
    for (int32_t l = 1; l <= m.nlev(e); ++l) add_block(pairs, m, offsets, l, l, 1.0, lhs);
}

// Builds the inverse relationship matrix straight from the pedigree: each record adds f c c' over
// its known members, multiplied by the group's matrix in add_block. No relationship matrix is
// formed or inverted, and the records may come in any order.
void add_additive_pedigree(const model_description& m, int32_t code, int32_t e, int32_t unit,
                           const Vec<int32_t>& offsets, sparse_hashm& lhs) {
    // Coefficients of animal, first and second parent, and the factors d(1..4), all 4-byte.
    const bool sire_model = code == rt_add_sire;
    // In the sire model the second parent counts half as much as the first, -0.25 against -0.5.
    const std::array<double, 3> coef = {1.0, -0.5, sire_model ? -0.25 : -0.5};
    // Each factor is 1 / (1 - the sum of the known parents' squared coefficients). For the sire
    // model with both known, 1 / (1 - 1/4 - 1/16) = 16/11. The quotients are rounded to 4 bytes
    // before widening, so plain double division would change the matrix slightly.
    const std::array<double, 4> d =
        sire_model ? std::array<double, 4>{static_cast<double>(16.0f / 11.0f),
                                           static_cast<double>(4.0f / 3.0f),
                                           static_cast<double>(16.0f / 15.0f), 1.0}
                   : std::array<double, 4>{2.0, static_cast<double>(4.0f / 3.0f), 1.0, 0.0};
    const bool with_factor = code == rt_add_an_upg || code == rt_add_an_upgi;
    const int64_t nread = with_factor ? 4 : 3;
    const std::vector<group_pair> pairs = group_pairs(m, e, true);
    const int32_t nlev = m.nlev(e);

    int32_t lines = 0;
    int32_t id[4] = {0, 0, 0, 0};
    while (list_read_array(unit, id, nread) == iostat_ok) {
        ++lines;
        for (int k = 0; k < 3; ++k) {
            // Zero is allowed and means an unknown member, skipped below. Only the three
            // identifiers are tested here; the fourth value has its own meaning for each code.
            if (id[k] < 0 || id[k] > nlev) {
                stop_bad_value("pedigree identifier", m, e, lines, id[k], 0, nlev);
            }
        }
        const bool first = id[1] != 0;
        const bool second = id[2] != 0;
        double f;
        if (code == rt_add_an_upg) {
            // The code is a 1-based index into d: 1 gives 2.0, and 4 gives 0, so that record adds
            // only zeros.
            if (id[3] < 1 || id[3] > 4) stop_bad_value("factor code", m, e, lines, id[3], 1, 4);
            f = d[id[3] - 1];
        } else if (code == rt_add_an_upgi) {
            // The fourth value is the factor in thousandths: 1500 gives 1.5.
            f = static_cast<double>(static_cast<float>(id[3]) / 1000.0f);
        } else if (sire_model) {
            // The sire model tells which single parent is known, 4/3 for the first and 16/15 for
            // the second; the other model below gives 4/3 for either.
            f = first && second ? d[0] : first ? d[1] : second ? d[2] : d[3];
        } else {
            f = first && second ? d[0] : (first || second) ? d[1] : d[2];
        }
        // With identifiers 7, 3, 0 outside the sire model and no factor read, f = 4/3: it adds 4/3
        // at (7, 7), -2/3 at (7, 3) and (3, 7), and 1/3 at (3, 3), each times the pair's value.
        for (int a = 0; a < 3; ++a) {
            if (id[a] == 0) continue;
            for (int b = 0; b < 3; ++b) {
                if (id[b] == 0) continue;
                add_block(pairs, m, offsets, id[a], id[b], f * coef[a] * coef[b], lhs);
            }
        }
    }
    list_write(" read ", lines, " additive pedigrees");
}

// Entry n is 1 / (1 - c'Mc), where the bits of n tell which of the eight relatives are present.
// Bits 0 to 3 weigh 0.5 and bits 4 to 7 weigh -0.25. For n = 3, c'Mc = 0.25 + 0.25 = 0.5 and the
// entry is 2; for n = 255 it is 0.75 and the entry is 4.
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
        // The bound keeps the divisor from reaching zero or turning negative. For n = 15, q = 1.5,
        // so the entry is 0 and records with that code add only zeros.
        T[n] = q < static_cast<double>(0.9999f) ? 1.0 / (1.0 - q) : 0.0;
    }
    return T;
}

void add_dominance_pedigree(const model_description& m, int32_t e, int32_t unit,
                            const Vec<int32_t>& offsets, sparse_hashm& lhs) {
    // The last eight are the table's weights with the sign reversed, in the same bit order, so bit
    // k belongs to id[k + 1].
    static constexpr double cd[9] = {1, -0.5, -0.5, -0.5, -0.5, 0.25, 0.25, 0.25, 0.25};
    const std::array<double, 256> T = par_domin_table();
    const std::vector<group_pair> pairs = group_pairs(m, e, false);
    const int32_t nlev = m.nlev(e);
    int32_t lines = 0;
    int32_t largest = 0;
    int32_t id[10];
    while (list_read_array(unit, id, 10) == iostat_ok) {
        ++lines;
        for (int k = 0; k < 9; ++k) {
            if (id[k] < 0 || id[k] > nlev) {
                stop_bad_value("dominance identifier", m, e, lines, id[k], 0, nlev);
            }
        }
        if (id[9] < 0 || id[9] > 255) stop_bad_value("dominance code", m, e, lines, id[9], 0, 255);
        if (id[0] > largest) largest = id[0];
        // The factor comes from the code in the record, while the zero identifiers decide which
        // products are added. Code 3 with identifiers 9, 4, 5 and zeros gives t = 2: 2 at (9, 9),
        // -1 at (9, 4) and 0.5 at (4, 5).
        const double t = T[id[9]];
        for (int a = 0; a < 9; ++a) {
            if (id[a] == 0) continue;
            for (int b = 0; b < 9; ++b) {
                if (id[b] == 0) continue;
                add_block(pairs, m, offsets, id[a], id[b], t * cd[a] * cd[b], lhs);
            }
        }
    }
    // Levels above the largest first identifier have no record of their own and enter as
    // unrelated, with diagonal 1. With largest = 40 and nlev = 50 these are 41 to 50; with an
    // empty file, all levels.
    for (int32_t l = largest + 1; l <= nlev; ++l) add_block(pairs, m, offsets, l, l, 1.0, lhs);
    list_write(" read ", lines, " dominance pedigrees");
}

}  // namespace quarnel
