// Writes a generated population and its two parameter files into a folder:
//   quarnel_popgen DIR [ANIMALS [GENERATIONS [HERDS [SEED [ROUNDS]]]]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "popgen/popgen.h"

int main(int argc, char** argv) {
    const char* usage = "usage: %s DIR [ANIMALS [GENERATIONS [HERDS [SEED [ROUNDS]]]]]\n";
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(usage, argv[0]);
        return 0;
    }
    // A leading dash is refused, so a mistyped option does not become a folder name.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    quarnel::popgen::population_params p;
    // Arguments are positional and omitted ones keep the defaults of population_params. Text that
    // is not a number becomes 0 in atoi, which generate() rejects for these three.
    if (argc > 2) p.animals = std::atoi(argv[2]);
    if (argc > 3) p.generations = std::atoi(argv[3]);
    if (argc > 4) p.herds = std::atoi(argv[4]);
    if (argc > 5) p.seed = std::strtoull(argv[5], nullptr, 10);
    const int rounds = argc > 6 ? std::atoi(argv[6]) : 10;
    // The folder has to exist before write_population, because opening an ofstream does not create
    // directories. An existing folder is accepted.
    std::filesystem::create_directories(argv[1]);
    const auto pop = quarnel::popgen::generate(p);
    quarnel::popgen::write_population(pop, argv[1], rounds);
    std::printf("%zu animals, %d herd-years, %d groups in %s\n", pop.animals.size(), pop.herd_years,
                pop.groups, argv[1]);
    return 0;
}
