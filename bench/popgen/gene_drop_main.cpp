// Writes the genotype files of a generated population's youngest animals into a folder:
//   quarnel_gene_drop DIR GENOTYPED MARKERS [ANIMALS [GENERATIONS [HERDS [SEED [DROP_SEED]]]]]
// The population is the one quarnel_popgen writes with the same ANIMALS..SEED.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "popgen/gene_drop.h"
#include "popgen/popgen.h"

int main(int argc, char** argv) {
    const char* usage =
        "usage: %s DIR GENOTYPED MARKERS [ANIMALS [GENERATIONS [HERDS [SEED [DROP_SEED]]]]]\n";
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(usage, argv[0]);
        return 0;
    }
    if (argc < 4 || argv[1][0] == '-') {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    quarnel::popgen::population_params p;
    if (argc > 4) p.animals = std::atoi(argv[4]);
    if (argc > 5) p.generations = std::atoi(argv[5]);
    if (argc > 6) p.herds = std::atoi(argv[6]);
    if (argc > 7) p.seed = std::strtoull(argv[7], nullptr, 10);
    quarnel::popgen::gene_drop_params d;
    d.markers = std::atoi(argv[3]);
    if (argc > 8) d.seed = std::strtoull(argv[8], nullptr, 10);
    const auto pop = quarnel::popgen::generate(p);
    const auto ids = quarnel::popgen::youngest_animals(pop, std::atoi(argv[2]));
    const auto gd = quarnel::popgen::drop_genes(pop, d, ids);
    std::filesystem::create_directories(argv[1]);
    quarnel::popgen::write_gene_drop(gd, argv[1]);
    std::printf("%zu genotyped animals x %d markers in %s\n", ids.size(), gd.markers, argv[1]);
    return 0;
}
