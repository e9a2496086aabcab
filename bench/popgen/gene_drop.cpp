// Seeded gene drop and the genotype files of the genotyped animals.
#include "popgen/gene_drop.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace quarnel::popgen {

namespace {

// mt19937_64 is fully specified, so the drop is the same on every standard library.
struct drop_rng {
    std::mt19937_64 g;
    explicit drop_rng(uint64_t seed) : g(seed) {}
    // The half step keeps the result above 0: the smallest possible value is 2^-54.
    double uniform() { return (static_cast<double>(g() >> 11) + 0.5) * 0x1.0p-53; }
    uint64_t bits() { return g(); }
};

}  // namespace

std::vector<int32_t> youngest_animals(const population& pop, int32_t n) {
    const int32_t total = static_cast<int32_t>(pop.animals.size());
    std::vector<int32_t> ids;
    // Ids are 1-based, so 10 animals with n = 3 give 8, 9, 10. The lower bound of 1 makes an n
    // beyond the pedigree return every animal; n = 0 starts past `total` and returns none.
    for (int32_t id = std::max(1, total - n + 1); id <= total; ++id) ids.push_back(id);
    return ids;
}

gene_drop_result drop_genes(const population& pop, const gene_drop_params& p,
                            const std::vector<int32_t>& genotyped) {
    const size_t n = pop.animals.size();
    const size_t m = static_cast<size_t>(p.markers);
    // One stream serves the frequencies, then the alleles animal by animal, then the missing
    // calls. Adding or reordering a draw changes everything after it for the same seed.
    drop_rng r(p.seed);
    std::vector<double> freq(m);
    for (double& f : freq) f = p.founder_min_freq + (1.0 - 2.0 * p.founder_min_freq) * r.uniform();
    // Haplotypes: bit 0 the paternal, bit 1 the maternal allele (1 = the counted allele).
    std::vector<uint8_t> hap(n * m);
    auto founder_allele = [&](size_t j) { return static_cast<uint8_t>(r.uniform() < freq[j]); };
    for (size_t a = 0; a < n; ++a) {
        const animal_record& rec = pop.animals[a];
        uint8_t* h = hap.data() + a * m;
        // Id i owns row i - 1, and a parent's row is read as already filled, so parents must
        // precede their offspring in `pop.animals`. `hap` is sized once, which keeps these
        // pointers valid.
        const uint8_t* s = rec.sire ? hap.data() + static_cast<size_t>(rec.sire - 1) * m : nullptr;
        const uint8_t* d = rec.dam ? hap.data() + static_cast<size_t>(rec.dam - 1) * m : nullptr;
        uint64_t word = 0;
        int left = 0;
        // Spends one random bit per transmitted allele instead of one 64-bit draw. Each animal
        // starts with an empty word: with both parents known, 100 markers need 200 bits, so 4
        // words, and the unused bits are dropped.
        auto coin = [&]() {
            if (left == 0) {
                word = r.bits();
                left = 64;
            }
            --left;
            const uint8_t b = word & 1u;
            word >>= 1;
            return b;
        };
        for (size_t j = 0; j < m; ++j) {
            // Shifting by 0 or 1 picks the parent's paternal or maternal allele. A parent holding
            // 2 (paternal 0, maternal 1) passes on 0 for coin 0 and 1 for coin 1.
            const uint8_t pat = s ? (s[j] >> coin()) & 1u : founder_allele(j);
            const uint8_t mat = d ? (d[j] >> coin()) & 1u : founder_allele(j);
            h[j] = static_cast<uint8_t>(pat | (mat << 1));
        }
    }
    gene_drop_result out;
    out.markers = p.markers;
    out.genotyped = genotyped;
    out.genotypes.resize(genotyped.size() * m);
    for (size_t k = 0; k < genotyped.size(); ++k) {
        const uint8_t* h = hap.data() + static_cast<size_t>(genotyped[k] - 1) * m;
        uint8_t* g = out.genotypes.data() + k * m;
        // Adding the two haplotype bits turns 0, 1, 2, 3 into 0, 1, 1, 2 copies.
        for (size_t j = 0; j < m; ++j)
            g[j] = r.uniform() < p.missing ? 5 : static_cast<uint8_t>((h[j] & 1u) + (h[j] >> 1));
    }
    return out;
}

void write_gene_drop(const gene_drop_result& gd, const std::string& dir) {
    const size_t m = static_cast<size_t>(gd.markers);
    const size_t n = gd.genotyped.size();
    size_t width = 0;
    for (int32_t id : gd.genotyped) width = std::max(width, std::to_string(id).size() + 1);
    std::ofstream snp(dir + "/genotypes.snp"), xref(dir + "/genotypes.snp_XrefID");
    std::ofstream fam(dir + "/genotypes.fam"), bim(dir + "/genotypes.bim");
    std::string line;
    for (size_t k = 0; k < n; ++k) {
        std::string id = "A";
        id += std::to_string(gd.genotyped[k]);
        // `width` counts the "A" too. Ids 9 and 10 give width 3, so "A9" gets three spaces and
        // "A10" two, and the codes of both start in column 6.
        line = id + std::string(width + 2 - id.size(), ' ');
        const uint8_t* g = gd.genotypes.data() + k * m;
        for (size_t j = 0; j < m; ++j) line += static_cast<char>('0' + g[j]);
        snp << line << '\n';
        xref << gd.genotyped[k] << ' ' << id << '\n';
        fam << "F " << id << " 0 0 0 -9\n";
    }
    // The first column spreads the markers evenly over 1 to 29 in integer arithmetic: with m = 58,
    // markers 1 and 2 get 1 and marker 3 gets 2.
    for (size_t j = 1; j <= m; ++j)
        bim << 1 + (j - 1) * 29 / m << " snp" << j << " 0 " << j * 1000 << " A G\n";
    // .bed: SNP-major, 2 bits an animal, low bits first: 0 -> 00, 1 -> 10, 2 -> 11, 5 -> 01.
    std::ofstream bed(dir + "/genotypes.bed", std::ios::binary);
    const unsigned char head[3] = {108, 27, 1};
    bed.write(reinterpret_cast<const char*>(head), 3);
    const uint8_t code[6] = {0, 2, 3, 0, 0, 1};
    std::vector<char> record((n + 3) / 4);
    for (size_t j = 0; j < m; ++j) {
        // Codes are OR-ed in, so the bits of the previous marker must go first; this also leaves
        // the spare bits of the last byte zero.
        std::fill(record.begin(), record.end(), 0);
        // Animals 0 to 3 with genotypes 0, 1, 2, 5 give 0 + (2 << 2) + (3 << 4) + (1 << 6) = 120
        // in byte 0; a fifth animal starts byte 1.
        for (size_t k = 0; k < n; ++k)
            record[k / 4] =
                static_cast<char>(record[k / 4] | code[gd.genotypes[k * m + j]] << (2 * (k % 4)));
        bed.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
}

gene_drop_result write_genotyped_case(const population& pop, int32_t genotyped, int32_t markers,
                                      const std::string& dir, const std::string& par_in,
                                      const std::string& par_out) {
    gene_drop_params d;
    d.markers = markers;
    gene_drop_result gd = drop_genes(pop, d, youngest_animals(pop, genotyped));
    write_gene_drop(gd, dir);
    // Read whole before writing, so that the file may be rewritten in place.
    std::stringstream par;
    // The option is appended directly after the copied text, so `par_in` has to end with a
    // newline, as the files of write_population do.
    par << std::ifstream(dir + "/" + par_in).rdbuf();
    std::ofstream(dir + "/" + par_out) << par.str() << "OPTION SNP_file genotypes.snp\n";
    return gd;
}

}  // namespace quarnel::popgen
