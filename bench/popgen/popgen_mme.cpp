// The mixed model equations of a generated population: equations numbered level by level,
// contributions gathered as (row, column, value) triples, then summed into rows.
#include "popgen/popgen_mme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace quarnel::popgen {

population_params mme_population_params_for_animals(int32_t animals, uint64_t seed) {
    population_params p;
    p.animals = animals;
    p.generations = 10;
    p.herds = std::max(20, animals / 500);
    p.seed = seed;
    p.sire_fraction = 0.01;
    return p;
}

population_params mme_population_params(int64_t equations, uint64_t seed) {
    return mme_population_params_for_animals(static_cast<int32_t>(equations / 2 * 99 / 100), seed);
}

namespace {

struct entry {
    int32_t row, col;
    double value;
};

// The triples summed into the upper triangle by rows. Equal positions are summed in the order
// std::sort leaves them, so one build always gives the same bits.
void assemble(int32_t n, std::vector<entry>& e, mme_system& m) {
    std::sort(e.begin(), e.end(), [](const entry& x, const entry& y) {
        return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
    std::vector<int32_t> ja;
    std::vector<double> a;
    std::vector<int64_t> count(static_cast<size_t>(n) + 1, 0);
    for (size_t k = 0; k < e.size();) {
        size_t l = k;
        double v = 0.0;
        while (l < e.size() && e[l].row == e[k].row && e[l].col == e[k].col) v += e[l++].value;
        ja.push_back(e[k].col);
        a.push_back(v);
        ++count[static_cast<size_t>(e[k].row)];
        k = l;
    }
    e.clear();
    e.shrink_to_fit();
    if (ja.size() >= static_cast<size_t>(INT32_MAX)) {
        throw std::length_error("popgen: the MME has too many entries for 4-byte row starts");
    }
    m.n = n;
    m.ia.assign(n + 1, 1);
    for (int32_t i = 1; i <= n; ++i) {
        m.ia(i + 1) = m.ia(i) + static_cast<int32_t>(count[static_cast<size_t>(i)]);
    }
    m.ja.assign(static_cast<int64_t>(ja.size()), 0);
    m.a.assign(static_cast<int64_t>(a.size()), 0.0);
    std::copy(ja.begin(), ja.end(), m.ja.data());
    std::copy(a.begin(), a.end(), m.a.data());
}

std::array<double, 4> inverse2(const std::array<double, 4>& v) {
    const double d = v[0] * v[3] - v[1] * v[2];
    return {v[3] / d, -v[1] / d, -v[2] / d, v[0] / d};
}

using level = std::array<int32_t, 2>;  // the equations of a level's two traits, 0 when absent

}  // namespace

mme_system build_mme(const population& pop, const mme_options& o) {
    const population_params& pp = pop.params;
    mme_system m;
    m.animals = static_cast<int32_t>(pop.animals.size());
    if (o.genotyped < 0 || o.genotyped > m.animals) {
        throw std::invalid_argument("popgen: genotyped animals must be between 0 and animals");
    }
    auto present = [](const animal_record& a, int t) {
        return a.has_record && (t == 0 ? a.category != 0 : a.trait2 != 0.0);
    };
    // Fixed levels get an equation for each trait that a record of theirs has.
    std::vector<level> hy(static_cast<size_t>(pop.herd_years) + 1, {0, 0});
    std::vector<level> sex(o.sex ? 3 : 0, {0, 0});  // 1 male, 2 female
    auto sex_of = [](const animal_record& a) { return a.male ? 1 : 2; };
    for (const animal_record& a : pop.animals) {
        for (int t = 0; t < 2; ++t) {
            if (!present(a, t)) continue;
            hy[static_cast<size_t>(a.herd_year)][t] = 1;
            if (o.sex) sex[static_cast<size_t>(sex_of(a))][t] = 1;
        }
    }
    int32_t n = 0;
    for (level& l : hy) {
        for (int t = 0; t < 2; ++t) l[t] = l[t] ? ++n : 0;
    }
    m.herd_year_equations = n;
    for (level& l : sex) {
        for (int t = 0; t < 2; ++t) l[t] = l[t] ? ++n : 0;
    }
    m.sex_equations = n - m.herd_year_equations;
    m.first_animal = n;
    n += 2 * m.animals;
    if (o.groups) {
        m.first_group = n;
        m.group_equations = 2 * pop.groups;
        n += m.group_equations;
    }
    auto animal_eq = [&](int32_t id) -> level {
        return {m.first_animal + 2 * (id - 1) + 1, m.first_animal + 2 * (id - 1) + 2};
    };
    auto group_eq = [&](int32_t g) -> level {
        return {m.first_group + 2 * (g - 1) + 1, m.first_group + 2 * (g - 1) + 2};
    };
    const std::array<double, 4>& R = pp.R;
    const std::array<double, 4> Ri = inverse2(R), Gi = inverse2(pp.G);

    std::vector<entry> e;
    e.reserve(static_cast<size_t>(m.animals) * (o.groups ? 28 : 24) +
              static_cast<size_t>(o.genotyped) * static_cast<size_t>(o.genotyped + 1) * 2 +
              (o.ridge != 0.0 ? static_cast<size_t>(n) : 0));
    auto put = [&](int32_t r, int32_t c, double v) {
        if (r == c || v != 0.0) e.push_back({std::min(r, c), std::max(r, c), v});
    };
    // c M (M a symmetric 2 x 2) between the equations of levels x and y; a diagonal block
    // (x = y) takes each of its pairs once.
    auto add = [&](const level& x, const level& y, double c, const std::array<double, 4>& M) {
        for (int t1 = 0; t1 < 2; ++t1) {
            for (int t2 = 0; t2 < 2; ++t2) {
                if (x == y && t1 > t2) continue;
                if (x[t1] == 0 || y[t2] == 0) continue;
                put(x[t1], y[t2], c * M[t1 * 2 + t2]);
            }
        }
    };

    m.rhs.assign(n, 0.0);
    for (const animal_record& a : pop.animals) {
        const level ea = animal_eq(a.id);
        const bool p0 = present(a, 0), p1 = present(a, 1);
        if (p0 || p1) {
            ++m.records;
            // R^-1 of the traits present.
            std::array<double, 4> W = Ri;
            if (!(p0 && p1)) W = {p0 ? 1.0 / R[0] : 0.0, 0.0, 0.0, p1 ? 1.0 / R[3] : 0.0};
            std::array<level, 3> lv;
            int nl = 0;
            lv[nl++] = hy[static_cast<size_t>(a.herd_year)];
            if (o.sex) lv[nl++] = sex[static_cast<size_t>(sex_of(a))];
            lv[nl++] = ea;
            for (int i = 0; i < nl; ++i) {
                for (int j = i; j < nl; ++j) add(lv[i], lv[j], 1.0, W);
            }
            const double y0 = p0 ? a.category : 0.0, y1 = p1 ? a.trait2 : 0.0;
            for (int i = 0; i < nl; ++i) {
                for (int t = 0; t < 2; ++t) {
                    if (lv[i][t] != 0) m.rhs(lv[i][t]) += W[t * 2] * y0 + W[t * 2 + 1] * y1;
                }
            }
        }
        // delta v v' (x) G^-1 with v = +1 at the animal and -1/2 at each parent; an unknown
        // parent is the group of the animal's generation when there are groups, else nothing.
        // delta: 1 over the Mendelian sampling variance for the parents actually known.
        const int32_t s = a.sire, d = a.dam;
        const double delta = s && d ? 2.0 : (s || d ? 4.0 / 3.0 : 1.0);
        add(ea, ea, delta, Gi);
        std::array<level, 2> par;
        int np = 0;
        for (int32_t p : {s, d}) {
            if (p != 0) {
                par[np++] = animal_eq(p);
            } else if (o.groups) {
                par[np++] = group_eq(a.generation + 1);
            }
        }
        for (int k = 0; k < np; ++k) {
            add(par[k], ea, -delta / 2.0, Gi);
            add(par[k], par[k], delta / 4.0, Gi);
        }
        // Both cross terms of the parents; when both are one group they fall on its diagonal
        // block, which `add` fills once.
        if (np == 2) add(par[0], par[1], par[0] == par[1] ? delta / 2.0 : delta / 4.0, Gi);
    }
    if (o.genotyped > 0) {
        std::mt19937_64 rng(pp.seed);
        std::vector<double> x(static_cast<size_t>(o.genotyped));
        std::uniform_real_distribution<double> u(0.0, 100.0);
        for (double& v : x) v = u(rng);
        const int32_t first = m.animals - o.genotyped + 1;
        for (int32_t i = 0; i < o.genotyped; ++i) {
            const level ei = animal_eq(first + i);
            for (int32_t j = i; j < o.genotyped; ++j) {
                add(ei, animal_eq(first + j), 0.5 * std::exp(-std::abs(x[i] - x[j])), Gi);
            }
        }
    }
    if (o.ridge != 0.0) {
        for (int32_t i = 1; i <= n; ++i) put(i, i, o.ridge);
    }
    assemble(n, e, m);
    return m;
}

mme_system generate_mme(int64_t equations, int32_t genotyped, uint64_t seed) {
    mme_options o;
    o.genotyped = genotyped;
    return build_mme(generate(mme_population_params(equations, seed)), o);
}

}  // namespace quarnel::popgen
