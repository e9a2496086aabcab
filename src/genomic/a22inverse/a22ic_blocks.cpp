// Block conversion of the partitioned pedigree inverse and the factorisation of Ai11.
#include "genomic/a22inverse/a22ic_blocks.h"

#include <algorithm>
#include <string>

#include "base/listout.h"
#include "genomic/a22inverse/a22_utils.h"
#include "sparse/sort_utils.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

// Moves the hash tables of the partitioned inverse into compressed rows and factorises block 1
// with the sparse package. The build step converts, releases the hashes, factorises, takes the
// log-determinant and resets the package. The package holds the factor between calls, so the
// factorisation must come first and the reset last. When block 1 is absent the package is not
// called and its matrices are left empty.
void make_empty_ija(sparse_ija& m) {
    DESTROY_IJA(m);
    m.ia = Vec<int32_t>(1, 1);
}

bool convert_a22ic_blocks(int32_t nlist, int32_t m, const sparse_hashm& H11,
                          const sparse_hashm& H21, const sparse_hashm& H22, sparse_ija& Ai11,
                          sparse_ija& Ai21, sparse_ija& Ai22, std::string_view word, bool sort,
                          int32_t verbosity) {
    const std::string w(word);
    const int32_t N = nlist + m;
    const bool block1 = m > 0 || H11.filled > 0;
    if (block1) {
        // With nlist = 3 and m = 2, Ai11 takes rows and columns 4..5 and Ai21 takes rows 1..3 by
        // columns 4..5.
        CONVERT_HASH_IJA_BLOCK(Ai11, H11, nlist + 1, N, nlist + 1, N, "On " + w + " of Ai11");
        CONVERT_HASH_IJA_BLOCK(Ai21, H21, 1, nlist, nlist + 1, N, "On " + w + " of Ai21");
        if (verbosity >= 2) {
            print_ija_matrix(Ai11, "IJA Ai11");
            print_ija_matrix(Ai21, "IJA Ai21");
        }
    } else {
        make_empty_ija(Ai11);
        make_empty_ija(Ai21);
    }
    CONVERT_HASH_IJA_BLOCK(Ai22, H22, 1, nlist, 1, nlist, "On " + w + " of Ai22");
    if (verbosity >= 2) print_ija_matrix(Ai22, "IJA Ai22");
    // Ai11 is not sorted here; only the two blocks with genotyped rows are.
    if (block1 || sort) {
        sort_ija_columns(nlist, Ai21.ia, Ai21.ja, Ai21.a);
        sort_ija_columns(nlist, Ai22.ia, Ai22.ja, Ai22.a);
        Ai21.sorted = Ai22.sorted = true;
    }
    return block1;
}

void ai11_permutation(sparse_ija& Ai11, Vec<int32_t>& iperm) {
    const int32_t m = Ai11.n;
    Vec<int32_t> perm(m);
    TORNIXER4("perm", Ai11, {.PERM = strided_ref<int32_t>(perm)});
    iperm = Vec<int32_t>(m);
    // With perm = (3, 1, 2), row 3 is eliminated first, so iperm(3) = 1, iperm(1) = 2 and iperm(2)
    // = 3.
    for (int32_t k = 1; k <= m; ++k) iperm(perm(k)) = k;
}

void factor_ai11(sparse_ija& Ai11, Vec<int32_t>& iperm, sparse_ija& Ai11f, int32_t msg_level,
                 bool stat) {
    // The permutation, statistics and export below all read the factor this call leaves in the
    // package.
    TORNIXER4("factorization", Ai11, {.msg_level = msg_level});
    ai11_permutation(Ai11, iperm);
    if (stat) TORNIXER4("stat", Ai11);
    DESTROY_IJA(Ai11f);
    TORNIXER4("export", Ai11, {.factija = &Ai11f});
}

void build_a22ic_blocks(int32_t nlist, int32_t nnongen, int32_t ngroups, sparse_hashm& H11,
                        sparse_hashm& H21, sparse_hashm& H22, sparse_ija& Ai11, sparse_ija& Ai21,
                        sparse_ija& Ai22, sparse_ija& Ai11f, Vec<int32_t>& iperm,
                        double& logdetAi11, std::optional<int32_t> verbosity) {
    const int32_t level = verbosity.value_or(0);
    const bool block1 = convert_a22ic_blocks(nlist, nnongen + ngroups, H11, H21, H22, Ai11, Ai21,
                                             Ai22, "conversion", false, level);
    // The blocks now hold the values, so the tables are freed before the factorisation asks for
    // its own memory.
    DESTROY_SPARSE_HASHM(H11);
    DESTROY_SPARSE_HASHM(H21);
    DESTROY_SPARSE_HASHM(H22);
    if (!block1) {
        make_empty_ija(Ai11f);
        iperm = Vec<int32_t>();
        // The determinant of an empty matrix is 1, so its logarithm is 0.
        logdetAi11 = 0.0;
        return;
    }
    factor_ai11(Ai11, iperm, Ai11f, 2, level >= 1);
    int32_t rank = 0;
    // Must precede the reset, which drops the factor the determinant is taken from.
    TORNIXER4("ldet", Ai11, {.DET = &logdetAi11, .rank = &rank});
    list_write("logdetAi11,rankAi11", logdetAi11, rank);
    TORNIXER4("reset", Ai11);
}

}  // namespace quarnel
