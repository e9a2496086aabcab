// Times the single-step road's dense steps: A22 by Colleau products on the reduced pedigree
// (code 3) at 1 and 8 threads, create_inverse code 9 beside raw DPOTRF + DPOTRI on the same
// matrix, and the insertion of a genomic block into a round's hash.
// Usage: bench_genomic_a22 [--animals N] [--genotyped G1,G2,...] [--inverse M] [--block B]
//        (defaults 1000000 animals, 5000,20000 genotyped, M = 20000, B = 5000)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "dense/blas_lapack.h"
#include "genomic/mme/genomic_block.h"
#include "genomic/relationships/a22_builders.h"
#include "genomic/relationships/inverse_driver.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "popgen/popgen.h"
#include "sparse/hashm.h"

namespace {

using namespace quarnel;

using quarnel_bench::seconds;

// The genomic pedigree of a generated population, the last `ngen` animals genotyped.
void load_population(const popgen::population& pop, int32_t ngen) {
    // The A22 builder is handed only the output matrix and a method code, so the pedigree and the
    // genotyped list have to be put into the shared genomic() state here, before the timed call.
    reset_genomic_state();
    auto& d = genomic().data;
    const int32_t n = static_cast<int32_t>(pop.animals.size());
    // Rows are addressed by animal id, so the ids must run from 1 to n. Column 4 stays 0 for an
    // animal without genotypes and otherwise holds its position in genId.
    d.pedigree_array = Mat<int32_t>(n, 4, 0);
    for (const auto& a : pop.animals) {
        d.pedigree_array(a.id, 1) = a.id;
        d.pedigree_array(a.id, 2) = a.sire;
        d.pedigree_array(a.id, 3) = a.dam;
    }
    d.f.assign(static_cast<size_t>(n) + 1, 0.0);
    d.n_genotyped = ngen;
    d.genId = Vec<int32_t>(ngen, 0);
    for (int32_t i = 1; i <= ngen; ++i) {
        // With n = 1000000 and ngen = 5000, position 1 is animal 995001 and position 5000 is
        // animal 1000000. This needs ngen <= n, or the first ids would fall below 1.
        d.genId(i) = n - ngen + i;
        d.pedigree_array(n - ngen + i, 4) = i;
    }
}

// A well-conditioned symmetric positive definite matrix of order m.
densem spd_matrix(int32_t m) {
    densem a;
    INIT_DENSEM(a, m);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (int32_t j = 1; j <= m; ++j) {
        // Each off-diagonal value is at most 0.5 / m in size, so those of a row sum to less than
        // 0.5, while the diagonal lies between 0.95 and 1.05. That dominance makes the matrix
        // positive definite at every order m.
        for (int32_t i = 1; i < j; ++i) a.x(i, j) = a.x(j, i) = u(rng) / m;
        a.x(j, j) = 1.0 + u(rng) * 0.1;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t animals = 1000000, inverse_order = 20000, block = 5000;
    std::vector<int32_t> genotyped{5000, 20000};
    // Options are read in pairs of name and value: an unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--animals")) animals = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--inverse")) inverse_order = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--block")) block = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--genotyped")) {
            genotyped.clear();
            std::stringstream ss(argv[i + 1]);
            std::string item;
            while (std::getline(ss, item, ',')) genotyped.push_back(std::atoi(item.c_str()));
        }
    }
    popgen::population_params p;
    p.animals = animals;
    p.generations = 10;
    // One herd per 2000 animals, but at least 20: 1000000 animals give 500 herds, 30000 give 20.
    p.herds = std::max(20, animals / 2000);
    const auto pop = popgen::generate(p);
    std::printf("pedigree: %zu animals\n", pop.animals.size());
    for (int32_t ngen : genotyped) {
        for (int threads : {1, 8}) {
            // The state is rebuilt outside the timed call, so the runs at 1 and at 8 threads start
            // from the same inputs.
            load_population(pop, ngen);
            omp_set_num_threads(threads);
            densem A22;
            const double t = seconds([&] { create_a22_by_method(A22, 3); });
            std::printf("A22 code 3: %d genotyped, %d threads: %.3f s\n", ngen, threads, t);
        }
    }
    omp_set_num_threads(8);
    if (inverse_order > 0) {
        const densem a = spd_matrix(inverse_order);
        // The state still holds the genotyped count of the last A22 run, so it is set to the order
        // of this matrix first.
        genomic().data.n_genotyped = inverse_order;
        densem inv;
        const double t9 = seconds([&] { create_inverse(inv, a, 9); });
        // LAPACK overwrites its argument, so it works on a copy, made before the clock starts.
        densem raw = a;
        const int32_t m = inverse_order;
        const double traw = seconds([&] {
            int32_t info = 0;
            dpotrf_("L", &m, raw.x.data(), &m, &info, 1);
            dpotri_("L", &m, raw.x.data(), &m, &info, 1);
        });
        const double flops = 2.0 * m * static_cast<double>(m) * m / 3.0;
        std::printf(
            "create_inverse code 9, order %d: %.3f s (%.1f Gflop/s); raw DPOTRF+DPOTRI "
            "%.3f s (%.1f Gflop/s)\n",
            m, t9, flops / t9 * 1e-9, traw, flops / traw * 1e-9);
    }
    if (block > 0) {
        auto& d = genomic().data;
        d.n_genotyped = block;
        d.genId = Vec<int32_t>(block, 0);
        // The ids are 3, 6, 9 and so on, which leaves gaps between the rows of the block. The last
        // one, 3 * block, equals the number of levels set below.
        for (int32_t i = 1; i <= block; ++i) d.genId(i) = 3 * i;
        const densem g = spd_matrix(block);
        model_description m;
        allocate_model_arrays(m, 1, 1);
        m.nlev = Vec<int32_t>{3 * block};
        m.pos_eff(1, 1) = 1;
        m.group_size(1) = 1;
        m.G(1)(1, 1) = 1.0;
        sparse_hashm lhs;
        NULLIFY_SPARSE_HASHM(lhs);
        INIT_SPARSE_HASHM8(lhs, 3 * block);
        const Vec<int32_t> offsets{0};
        const double t = seconds([&] { add_g_usr_gs_hash_densem(lhs, m, 1, offsets, g, 1.0); });
        // The rate counts every element of the full square, 25 million for a block of 5000.
        // Converting before multiplying avoids 32-bit overflow at larger blocks.
        const double n2 = static_cast<double>(block) * block;
        std::printf("GimA22i of %d animals into the hash: %.3f s, %.1f M insertions/s\n", block, t,
                    n2 / t * 1e-6);
    }
    return 0;
}
