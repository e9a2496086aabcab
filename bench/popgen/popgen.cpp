// The population generator.
#include "popgen/popgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>

namespace quarnel::popgen {

namespace {

// Reproducible on every standard library: mt19937_64 is fully specified, and the normal
// deviates come from it by the Box-Muller transform (not std::normal_distribution).
class rng {
  public:
    explicit rng(uint64_t seed) : g_(seed) {}
    // The half step keeps the result above 0, which normal() relies on when it takes the
    // logarithm.
    double uniform() { return (static_cast<double>(g_() >> 11) + 0.5) * 0x1.0p-53; }
    double normal() {
        // Each transform yields two deviates and the second waits here for the next call. How many
        // uniforms a call consumes therefore depends on the calls before it.
        if (have_) {
            have_ = false;
            return spare_;
        }
        // Separate declarators are evaluated in order, so u is always the earlier draw; as two
        // arguments of one call their order would be unspecified.
        const double u = uniform(), v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        spare_ = r * std::sin(2.0 * M_PI * v);
        have_ = true;
        return r * std::cos(2.0 * M_PI * v);
    }
    // A bivariate normal with (co)variances v (column-major 2 x 2), scaled by `scale`.
    std::array<double, 2> normal2(const std::array<double, 4>& v, double scale = 1.0) {
        // Cholesky factor of the scaled matrix, which must be positive definite. For v = {0.20,
        // 0.9, 0.9, 30} and scale 1: l11 = 0.447, l21 = 2.012, l22 = sqrt(30 - 4.05) = 5.094.
        const double l11 = std::sqrt(v[0] * scale);
        const double l21 = v[1] * scale / l11;
        const double l22 = std::sqrt(v[3] * scale - l21 * l21);
        const double z1 = normal(), z2 = normal();
        return {l11 * z1, l21 * z1 + l22 * z2};
    }
    bool chance(double p) { return uniform() < p; }
    int32_t below(int32_t n) { return static_cast<int32_t>(uniform() * n); }

  private:
    std::mt19937_64 g_;
    bool have_ = false;
    double spare_ = 0.0;
};

int32_t category_of(double liability) {
    int32_t c = 1;
    // Counts the thresholds reached: 0.6 passes 0 and 0.53 and gives category 3. A liability equal
    // to a threshold falls in the higher category.
    for (double t : liability_thresholds) c += liability >= t;
    return c;
}

}  // namespace

population generate(const population_params& p) {
    // At least one animal per generation is what guarantees the next generation a non-empty list
    // of sires and dams to draw from.
    if (p.animals < p.generations || p.generations < 1 || p.herds < 1) {
        throw std::invalid_argument("popgen: need animals >= generations >= 1 and herds >= 1");
    }
    population pop;
    pop.params = p;
    pop.groups = p.generations;
    pop.herd_years = p.herds * p.generations;
    rng r(p.seed);
    std::vector<std::array<double, 2>> hy(pop.herd_years);
    // All herd-year effects are drawn before the first animal, so changing the number of herds
    // also changes the pedigree that a seed gives.
    for (auto& h : hy) h = {std::sqrt(p.H[0]) * r.normal(), std::sqrt(p.H[1]) * r.normal()};

    std::vector<int32_t> sires, dams;  // parents available to the next generation
    int32_t id = 0;
    for (int32_t gen = 0; gen < p.generations; ++gen) {
        // The remainder goes to the earliest generations: 10 animals over 4 generations give 3, 3,
        // 2, 2.
        const int32_t count = p.animals / p.generations + (gen < p.animals % p.generations);
        const double trend = p.genetic_trend * gen;
        std::vector<int32_t> males, females;
        for (int32_t k = 0; k < count; ++k) {
            animal_record a;
            a.id = ++id;
            a.generation = gen;
            a.male = r.chance(0.5);
            // `sires` and `dams` hold ids of the previous generation only, whose records are
            // already stored. The index is drawn only when the parent is known.
            if (gen > 0 && !r.chance(p.unknown_parent)) a.sire = sires[r.below(sires.size())];
            if (gen > 0 && !r.chance(p.unknown_parent)) a.dam = dams[r.below(dams.size())];
            // Genes of an unknown parent: a founder of this generation's group mean.
            const int known = (a.sire != 0) + (a.dam != 0);
            // Share of G left for the animal's own deviation, 1 minus a quarter per known parent.
            // An unknown parent adds only its mean below, so its variance has to be kept here.
            // Inbreeding of the parents is not taken into account.
            const double mendelian = known == 2 ? 0.5 : known == 1 ? 0.75 : 1.0;
            const std::array<double, 2> m = r.normal2(p.G, mendelian);
            for (int t = 0; t < 2; ++t) {
                // The trend is in genetic s.d., hence the scaling per trait. With trend 0.1,
                // generation 3 has a mean of 0.3 s.d.: 0.134 for trait 1 (G = 0.20) and 1.643 for
                // trait 2 (G = 30).
                const double unknown_mean = trend * std::sqrt(t == 0 ? p.G[0] : p.G[3]);
                const double from_sire = a.sire ? pop.animals[a.sire - 1].bv[t] : unknown_mean;
                const double from_dam = a.dam ? pop.animals[a.dam - 1].bv[t] : unknown_mean;
                a.bv[t] = 0.5 * (from_sire + from_dam) + m[t];
            }
            if (r.chance(p.recorded)) {
                a.has_record = true;
                const int32_t herd = r.below(p.herds);
                // Numbers a herd's generations consecutively, from 1 to herds * generations: herd
                // 2 in generation 3 of 6 gives 2 * 6 + 3 + 1 = 16. `hy` is 0-based, hence the - 1
                // below.
                a.herd_year = herd * p.generations + gen + 1;
                const std::array<double, 2> e = r.normal2(p.R);
                const double liability = p.liability_mean + hy[a.herd_year - 1][0] + a.bv[0] + e[0];
                a.category = r.chance(p.missing_category) ? 0 : category_of(liability);
                const double y2 = p.trait2_mean + hy[a.herd_year - 1][1] + a.bv[1] + e[1];
                // 0 marks a missing value: a measured 0 would read as missing, so keep clear of it.
                a.trait2 = r.chance(p.missing_trait2) ? 0.0 : (y2 == 0.0 ? 1e-3 : y2);
            }
            (a.male ? males : females).push_back(a.id);
            // Pushed in id order, which upholds the rule that animals[id - 1] has that id; the
            // parent lookups and the sort below index by it.
            pop.animals.push_back(a);
        }
        // The best males by the sum of their true breeding values in s.d. units become sires;
        // every female may be a dam.
        std::sort(males.begin(), males.end(), [&](int32_t x, int32_t y) {
            const auto& bx = pop.animals[x - 1].bv;
            const auto& by = pop.animals[y - 1].bv;
            const double sx = bx[0] / std::sqrt(p.G[0]) + bx[1] / std::sqrt(p.G[3]);
            const double sy = by[0] / std::sqrt(p.G[0]) + by[1] / std::sqrt(p.G[3]);
            // The id breaks ties, so the order is total and does not depend on how std::sort
            // treats equal elements.
            return sx > sy || (sx == sy && x < y);
        });
        // Rounded up and at least 1: a fraction of 0.05 of 250 males gives 13 sires.
        const std::size_t nsires = std::max<std::size_t>(
            1, static_cast<std::size_t>(std::ceil(p.sire_fraction * males.size())));
        // When a generation has only one sex, its last animal also fills the other parent role;
        // its `male` flag stays as drawn.
        if (males.empty()) males.push_back(pop.animals.back().id);
        if (females.empty()) females.push_back(pop.animals.back().id);
        sires.assign(males.begin(), males.begin() + std::min(nsires, males.size()));
        // Replaced rather than extended, so generations do not overlap.
        dams = females;
    }
    return pop;
}

namespace {

void write_par(const std::string& path, const population& pop, const char* type,
               const char* pedigree, int32_t levels, int32_t rounds) {
    const population_params& p = pop.params;
    std::ofstream f(path);
    // The column numbers must match data.txt as write_population lays it out: 3 and 4 are the
    // traits, 2 the herd-year, 1 the animal. Matrices are stored by column and printed by row,
    // hence the index order 0, 2, 1, 3.
    f << "# Threshold-linear evaluation of a generated population (seed " << p.seed << ")\n"
      << "# trait 1: five categories of a liability; trait 2: continuous\n"
      << "DATAFILE\ndata.txt\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n2\n"
      << "OBSERVATION(S)\n3 4\nWEIGHT(S)\n\nEFFECTS:\n"
      << "2 2 " << pop.herd_years << " cross   # herd-year\n"
      << "1 1 " << levels << " cross   # animal\n"
      << "RANDOM_RESIDUAL\n"
      << p.R[0] << " " << p.R[2] << "\n"
      << p.R[1] << " " << p.R[3] << "\n"
      << "RANDOM_GROUP\n2\nRANDOM_TYPE\n"
      << type << "\nFILE\n"
      << pedigree << "\n"
      << "(CO)VARIANCES\n"
      << p.G[0] << " " << p.G[2] << "\n"
      << p.G[1] << " " << p.G[3] << "\n"
      << "OPTION maxrounds " << rounds << "\n";
}

}  // namespace

void write_population(const population& pop, const std::string& dir, int32_t rounds) {
    const int32_t n = static_cast<int32_t>(pop.animals.size());
    std::ofstream data(dir + "/data.txt"), ped(dir + "/ped.txt"), upg(dir + "/ped_upg.txt");
    char line[128];
    for (const animal_record& a : pop.animals) {
        // Animals without a record still go to both pedigree files, since they may be parents of
        // others.
        if (a.has_record) {
            std::snprintf(line, sizeof line, "%d %d %d %.2f\n", a.id, a.herd_year, a.category,
                          a.trait2);
            data << line;
        }
        ped << a.id << ' ' << a.sire << ' ' << a.dam << '\n';
        // Unknown parents stand as the group of the animal's generation; the code counts them.
        const int32_t group = n + a.generation + 1;
        const int unknown = (a.sire == 0) + (a.dam == 0);
        // With 3000 animals, an animal of generation 2 with an unknown sire and a known dam gets
        // sire 3003 and code 2.
        upg << a.id << ' ' << (a.sire ? a.sire : group) << ' ' << (a.dam ? a.dam : group) << ' '
            << 1 + unknown << '\n';
    }
    write_par(dir + "/animal.par", pop, "add_animal", "ped.txt", n, rounds);
    // The group levels follow the animals, so the level count has to include them.
    write_par(dir + "/upg.par", pop, "add_an_upg", "ped_upg.txt", n + pop.groups, rounds);
}

}  // namespace quarnel::popgen
