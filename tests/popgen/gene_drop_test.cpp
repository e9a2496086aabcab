// The seeded gene drop of the population generator: the same seed gives the same genotypes,
// every parent-progeny pair and trio is Mendelian with fair transmission, the missing rate is the
// one asked for, and the text file and the .bed read back to the dropped genotypes.
#include "popgen/gene_drop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/state/genomic_state.h"
#include "genotypes/formats/plink_bed_bytes.h"
#include "popgen/popgen.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using popgen::gene_drop_params;
using popgen::gene_drop_result;

const popgen::population& small_population() {
    static const popgen::population pop = [] {
        popgen::population_params p;
        p.animals = 400;
        p.generations = 4;
        p.herds = 5;
        p.seed = 7;
        return popgen::generate(p);
    }();
    return pop;
}

std::vector<int32_t> all_animals(const popgen::population& pop) {
    return popgen::youngest_animals(pop, static_cast<int32_t>(pop.animals.size()));
}

uint8_t code_of(const gene_drop_result& gd, int32_t id, int32_t j) {
    // Rows follow the pedigree ids when every animal is genotyped.
    return gd.genotypes[static_cast<size_t>(id - 1) * gd.markers + j];
}

TEST(GeneDrop, SeededAndIndependentOfWhoIsGenotyped) {
    const auto& pop = small_population();
    gene_drop_params p;
    p.markers = 700;
    p.missing = 0.0;
    const gene_drop_result a = popgen::drop_genes(pop, p, all_animals(pop));
    const gene_drop_result b = popgen::drop_genes(pop, p, all_animals(pop));
    EXPECT_EQ(a.genotypes, b.genotypes);
    ASSERT_EQ(a.genotypes.size(), pop.animals.size() * 700);

    p.seed += 1;
    const gene_drop_result c = popgen::drop_genes(pop, p, all_animals(pop));
    size_t differ = 0;
    for (size_t k = 0; k < a.genotypes.size(); ++k) differ += a.genotypes[k] != c.genotypes[k];
    EXPECT_GT(differ, a.genotypes.size() / 4) << "another seed is another drop";

    // An animal's genotypes do not depend on which others are genotyped.
    p.seed -= 1;
    const std::vector<int32_t> young = popgen::youngest_animals(pop, 90);
    ASSERT_EQ(young.size(), 90u);
    EXPECT_EQ(young.front(), static_cast<int32_t>(pop.animals.size()) - 89);
    EXPECT_EQ(young.back(), static_cast<int32_t>(pop.animals.size()));
    const gene_drop_result y = popgen::drop_genes(pop, p, young);
    ASSERT_EQ(y.genotyped, young);
    for (size_t r = 0; r < young.size(); ++r)
        for (int32_t j = 0; j < p.markers; ++j)
            ASSERT_EQ(y.genotypes[r * p.markers + j], code_of(a, young[r], j)) << r << " " << j;
}

TEST(GeneDrop, MendelianTransmission) {
    const auto& pop = small_population();
    gene_drop_params p;
    p.markers = 1500;
    p.missing = 0.0;
    const gene_drop_result gd = popgen::drop_genes(pop, p, all_animals(pop));
    int64_t pairs = 0, trios = 0, het_by_hom = 0, het_children = 0;
    int64_t founder_codes[3] = {0, 0, 0};
    for (const auto& a : pop.animals) {
        if (a.sire) ++pairs;
        if (a.dam) ++pairs;
        if (a.sire && a.dam) ++trios;
        for (int32_t j = 0; j < p.markers; ++j) {
            const int c = code_of(gd, a.id, j);
            ASSERT_LE(c, 2);
            if (!a.sire && !a.dam) ++founder_codes[c];
            for (int32_t parent : {a.sire, a.dam}) {
                if (parent == 0) continue;
                const int s = code_of(gd, parent, j);
                ASSERT_NE(std::abs(c - s), 2) << "opposite homozygotes: " << a.id << " " << parent;
            }
            if (a.sire && a.dam) {
                const int s = code_of(gd, a.sire, j), d = code_of(gd, a.dam, j);
                // Each parent gives 0 or 1 counted alleles: 0 only from 0, 1 only from 2.
                const int lo = (s == 2) + (d == 2), hi = (s != 0) + (d != 0);
                ASSERT_GE(c, lo) << a.id << " marker " << j;
                ASSERT_LE(c, hi) << a.id << " marker " << j;
                // A heterozygous parent by a homozygous one: half the children heterozygous.
                if ((s == 1) != (d == 1)) {
                    ++het_by_hom;
                    het_children += c == 1;
                }
            }
        }
    }
    EXPECT_GT(pairs, 500);
    EXPECT_GT(trios, 200);
    ASSERT_GT(het_by_hom, 20000);
    EXPECT_NEAR(static_cast<double>(het_children) / het_by_hom, 0.5, 0.02);
    // Founders draw from frequencies spread over [0.05, 0.95]: all three genotypes are common.
    for (int64_t n : founder_codes) EXPECT_GT(n, 0.15 * (founder_codes[0] + founder_codes[1]));
}

TEST(GeneDrop, MissingRate) {
    const auto& pop = small_population();
    for (double rate : {0.0, 0.01, 0.1}) {
        gene_drop_params p;
        p.markers = 1500;
        p.missing = rate;
        const gene_drop_result gd = popgen::drop_genes(pop, p, all_animals(pop));
        int64_t missing = 0;
        for (uint8_t c : gd.genotypes) {
            ASSERT_TRUE(c <= 2 || c == 5) << int(c);
            missing += c == 5;
        }
        const double n = static_cast<double>(gd.genotypes.size());
        // Six standard errors of a binomial proportion over 600,000 draws.
        EXPECT_NEAR(missing / n, rate, 6.0 * std::sqrt(rate * (1 - rate) / n) + 1e-12) << rate;
    }
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(GeneDrop, TextAndBedFilesHoldTheDroppedGenotypes) {
    reset_units();
    const std::string dir = testing::scratch_folder("gene_drop");
    const auto& pop = small_population();
    gene_drop_params p;
    p.markers = 1003;  // the last .bed byte of each record and the .bim chromosomes are partial
    p.missing = 0.05;
    const std::vector<int32_t> young = popgen::youngest_animals(pop, 150);
    const gene_drop_result gd = popgen::drop_genes(pop, p, young);
    popgen::write_gene_drop(gd, dir);
    const int32_t n = 150, m = p.markers;

    // Cross-reference, .fam and .bim.
    const auto xref = lines_of(dir + "/genotypes.snp_XrefID");
    const auto fam = lines_of(dir + "/genotypes.fam");
    const auto bim = lines_of(dir + "/genotypes.bim");
    ASSERT_EQ(xref.size(), static_cast<size_t>(n));
    ASSERT_EQ(fam.size(), static_cast<size_t>(n));
    ASSERT_EQ(bim.size(), static_cast<size_t>(m));
    for (int32_t k = 0; k < n; ++k) {
        const std::string id = std::to_string(young[k]);
        EXPECT_EQ(xref[k], id + " A" + id);
        EXPECT_EQ(fam[k], "F A" + id + " 0 0 0 -9");
    }
    EXPECT_EQ(bim.front(), "1 snp1 0 1000 A G");
    EXPECT_EQ(bim.back(), "29 snp1003 0 1003000 A G");

    // The .bed through the PLINK reader, one row per animal.
    Mat<int8_t> bed(n, m, -1);
    int32_t status = -9;
    plink_read_bed_bytes(dir + "/genotypes.bed", m, n, 'N', 'X', bed.ref(), status);
    ASSERT_EQ(status, 0);
    // The text file through the genotype reader of the road to G (its layout check included).
    // File options hold 100 characters: name the files relative to the working directory.
    const std::string rel = std::filesystem::relative(dir).string();
    genomic_module_state g;
    g.opt.snp_file = fit(rel + "/genotypes.snp", 100);
    g.opt.xref_file = fit(rel + "/genotypes.snp_XrefID", 100);
    g.data.n_genotyped = n;
    g.data.genId.resize(n);
    for (int32_t i = 1; i <= n; ++i) g.data.genId(i) = young[i - 1];
    genotype_files files;
    const testing::stop_result r = testing::run_captured([&] {
        open_unit(files.snp_unit, trim(g.opt.snp_file));
        int32_t markers = 0;
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, g);
    });
    close_unit(files.snp_unit);
    ASSERT_FALSE(r.stopped) << r.output;
    ASSERT_EQ(g.data.n_markers, m);
    const Mat<double>& z = g.data.z_by_animal;
    ASSERT_EQ(z.rows(), n);
    ASSERT_EQ(z.cols(), m);
    int64_t missing = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = 1; j <= m; ++j) {
            const uint8_t want = gd.genotypes[static_cast<size_t>(i - 1) * m + (j - 1)];
            missing += want == 5;
            ASSERT_EQ(bed(i, j), want) << "bed, animal " << i << " marker " << j;
            ASSERT_EQ(z(i, j), want) << "text, animal " << i << " marker " << j;
        }
    }
    EXPECT_GT(missing, 0) << "missing codes are written as such in both files";
    reset_units();
}

}  // namespace
}  // namespace quarnel
