// Checksums of the minimum degree permutation and of the numeric factor on generated two-trait
// mixed-model graphs, pinned to the values of the straightforward form of both kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/runtime.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_numeric.h"
#include "sparsepack/tornix_numeric_subtrees.h"
#include "sparsepack/tornix_symbolic.h"
#include "supernodal/ordering/mmd_core.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Two traits per equation: entry a of the one-trait matrix becomes the block a*C with
// C = [2 0.5; 0.5 1] (a Kronecker product: positive definite when the one-trait matrix is).
// Both equations of a level have the same neighbours, so the ordering merges them and the
// factor's columns come in supernodes of two or more sharing their subscripts.
ija_matrix two_traits(const ija_matrix& M) {
    const double C[2][2] = {{2.0, 0.5}, {0.5, 1.0}};
    mme_builder b(0, 2 * M.n);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            const int32_t j = M.ja(p);
            for (int32_t t = 0; t < 2; ++t) {
                for (int32_t u = 0; u < 2; ++u) {
                    const int32_t r = 2 * i - 1 + t, c = 2 * j - 1 + u;
                    if (i == j && c < r) continue;  // the diagonal block's upper half
                    b.add(r, c, M.a(p) * C[t][u]);
                }
            }
        }
    }
    return b.matrix(7);
}

// A sparse symmetric matrix with values of both signs and a weak diagonal, so that the
// factorisation rejects pivots on the way.
ija_matrix indefinite(int32_t n, int32_t per_row, unsigned seed) {
    mme_builder b(0, n);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> col(1, n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t i = 1; i <= n; ++i) {
        b.add(i, i, 0.3 + u(rng));
        for (int32_t k = 0; k < per_row; ++k) {
            const int32_t j = col(rng);
            if (j != i) b.add(i, j, u(rng));
        }
    }
    return b.matrix(3);
}

// Single-step-like equations: herd equations whose last `genotyped` animals also share a dense
// block 0.5 Z Z' / markers (Z random in {-1, 0, 1}; positive semi-definite, so the matrix stays
// positive definite), as the genomic relationships add among genotyped animals. The ordering
// puts the dense block last, where its columns form one long chain fed by every earlier dense
// column and, here and there, by sparse columns of relatives.
mme_builder single_step_like(int32_t herds, int32_t animals, int32_t genotyped, int32_t markers,
                             unsigned seed) {
    mme_builder b = herd_mme(herds, animals, seed, 0.05, 200);
    std::mt19937 rng(seed + 1);
    std::uniform_int_distribution<int> code(-1, 1);
    std::vector<std::vector<double>> z(static_cast<size_t>(genotyped),
                                       std::vector<double>(static_cast<size_t>(markers)));
    for (auto& row : z) {
        for (double& v : row) v = code(rng);
    }
    const int32_t first = b.nfixed + animals - genotyped + 1;
    for (int32_t i = 0; i < genotyped; ++i) {
        for (int32_t j = i; j < genotyped; ++j) {
            double g = 0.0;
            for (int32_t m = 0; m < markers; ++m) {
                g += z[static_cast<size_t>(i)][static_cast<size_t>(m)] *
                     z[static_cast<size_t>(j)][static_cast<size_t>(m)];
            }
            b.add(first + i, first + j, 0.5 * g / markers);
        }
    }
    return b;
}

// FNV-1a over the bytes of v, continuing from h.
template <class T>
uint64_t fnv1a(const std::vector<T>& v, uint64_t h = 14695981039346656037ull) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t i = 0; i < v.size() * sizeof(T); ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

struct checksums {
    int32_t maxsub = 0, maxlnz = 0, rank = 0, flag4 = 0;
    uint64_t perm = 0, factor = 0, factor4 = 0;
};

// The structure of the factor and its values loaded from the permuted matrix, ready for the
// numeric factorisation.
struct loaded_factor {
    int32_t n = 0, maxsub = 0, maxlnz = 0;
    uint64_t perm = 0;
    std::vector<int32_t> xlnz, xnzsub, nzsub;
    std::vector<double> lval, dval;
};

// Ordering, structure and the loaded values.
loaded_factor order_and_load(const ija_matrix& M, int32_t maxint) {
    const int32_t n = M.n;
    const size_t n1 = static_cast<size_t>(n) + 1;
    loaded_factor F;
    F.n = n;
    std::vector<int32_t> xadj(n1), adj(static_cast<size_t>(2 * M.nza()) + 1), work(n1);
    BUILD_ADJACENCY(n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), work.data());
    const std::vector<int32_t> graph = adj;
    std::vector<int32_t> perm(n1), iperm(n1), dhead(n1), qsize(n1), llist(n1), marker(n1);
    MULTIPLE_MINIMUM_DEGREE(n, xadj.data(), adj.data(), iperm.data(), perm.data(), 0, dhead.data(),
                            qsize.data(), llist.data(), marker.data(), maxint, F.maxsub);
    F.perm = fnv1a(perm);

    F.xlnz.resize(n1);
    F.xnzsub.resize(n1);
    F.nzsub.resize(static_cast<size_t>(F.maxsub) + 1);
    std::vector<int32_t> link(n1), merge(n1), mark(n1);
    int32_t maxsub = F.maxsub, flag = 0;
    SYMBOLIC_FACTOR(n, xadj.data(), graph.data(), perm.data(), iperm.data(), F.xlnz.data(),
                    F.maxlnz, F.xnzsub.data(), F.nzsub.data(), maxsub, link.data(), merge.data(),
                    mark.data(), flag);
    EXPECT_EQ(flag, 0);

    std::vector<int32_t> rowptr(n1), cols(static_cast<size_t>(M.nza()) + 1);
    std::vector<double> vals(cols.size()), acc(n1);
    F.dval.resize(n1);
    F.lval.resize(static_cast<size_t>(F.maxlnz) + 1);
    PERMUTE_UPPER(n, M.ia.data(), M.ja.data(), M.a.data(), rowptr.data(), cols.data(), vals.data(),
                  F.dval.data(), iperm.data(), work.data());
    LOAD_FACTOR(n, rowptr.data(), cols.data(), vals.data(), F.xlnz.data(), F.nzsub.data(),
                F.xnzsub.data(), F.lval.data(), acc.data());
    return F;
}

// Ordering, structure, the 8-byte factor in its stored form and the 4-byte factor.
checksums order_and_factor(const ija_matrix& M, int32_t maxint) {
    loaded_factor F = order_and_load(M, maxint);
    const int32_t n = F.n;
    const size_t n1 = static_cast<size_t>(n) + 1;
    checksums c;
    c.perm = F.perm;
    c.maxsub = F.maxsub;
    c.maxlnz = F.maxlnz;
    std::vector<float> lval4(F.lval.begin(), F.lval.end()), dval4(F.dval.begin(), F.dval.end()),
        acc4(n1);
    std::vector<int32_t> link(n1), next(n1);
    std::vector<double> acc(n1);
    NUMERIC_FACTOR(n, F.xlnz.data(), F.lval.data(), F.xnzsub.data(), F.nzsub.data(), F.dval.data(),
                   link.data(), next.data(), acc.data(), 1e-8, c.rank);
    FACTOR_TO_LDL(n, F.xlnz.data(), F.lval.data(), F.dval.data());
    c.factor = fnv1a(F.dval, fnv1a(F.lval));
    NUMERIC_FACTOR_R4(n, F.xlnz.data(), lval4.data(), F.xnzsub.data(), F.nzsub.data(), dval4.data(),
                      link.data(), next.data(), acc4.data(), c.flag4);
    c.factor4 = fnv1a(dval4, fnv1a(lval4));
    return c;
}

struct checksum_case {
    const char* name;
    ija_matrix (*make)();
    int32_t maxint;
    checksums expected;
};

// The golden values are those of the straightforward form of the kernels: the update of the
// degrees walking every element list in full, the factorisation applying one column at a
// time. Any change that alters a permutation or one bit of a factor changes them.
const checksum_case cases[] = {
    {"herds_two_traits",
     [] { return two_traits(herd_mme(12, 900, 5, 0.05, 200).matrix(2)); },
     9999999,
     {9498, 22472, 1824, 0, 15684359554449354016ull, 3875888926894038509ull,
      3185562272977725073ull}},
    {"herds_two_traits_tag_restarts",
     [] { return two_traits(herd_mme(12, 900, 5, 0.05, 200).matrix(2)); },
     6000,
     {9498, 22472, 1824, 0, 15684359554449354016ull, 3875888926894038509ull,
      3185562272977725073ull}},
    {"random_two_traits_with_sex",
     [] { return two_traits(random_mme(20, 700, 9, true).matrix(4)); },
     9999999,
     {15896, 53710, 1442, 1, 15838347340553210774ull, 9982024714142157657ull,
      15119426129927873993ull}},
    {"few_herds_many_animals",
     [] { return two_traits(herd_mme(3, 1500, 17, 0.2, 50).matrix(1)); },
     9999999,
     {25832, 146895, 3006, 0, 15765193104484244455ull, 12940930405148955312ull,
      1093194609845118320ull}},
    {"single_step_like",
     [] { return two_traits(single_step_like(10, 700, 110, 60, 31).matrix(5)); },
     9999999,
     {10302, 61894, 1420, 0, 15053013562764922658ull, 5842754018065962941ull,
      15081128102332730637ull}},
    {"indefinite",
     [] { return indefinite(1200, 3, 23); },
     9999999,
     {16584, 111862, 446, 1, 3266741819635051697ull, 12803669381905197414ull,
      11413406672468294856ull}},
};

TEST(TornixKernelChecksums, PermutationAndFactorsKeepTheirBits) {
    for (const checksum_case& k : cases) {
        SCOPED_TRACE(k.name);
        const checksums c = order_and_factor(k.make(), k.maxint);
        EXPECT_EQ(c.perm, k.expected.perm);
        EXPECT_EQ(c.maxsub, k.expected.maxsub);
        EXPECT_EQ(c.maxlnz, k.expected.maxlnz);
        EXPECT_EQ(c.rank, k.expected.rank);
        EXPECT_EQ(c.factor, k.expected.factor);
        EXPECT_EQ(c.flag4, k.expected.flag4);
        EXPECT_EQ(c.factor4, k.expected.factor4);
    }
}

// The factor of the threaded sweep over subtrees against the serial sweep (one thread, whose
// bits the test above pins), byte for byte, at 2, 3, 4 and 8 threads and several cuts: few large
// subtrees under a short top, or many small ones under a tall top; the top on one thread or with
// the rows below its chains on all threads, in blocks of the default size or cut finely (blocks of
// one row, chains of three columns, a thread's part of a single row), so that runs are cut in every
// way. The merged lists are left as the serial sweep leaves them, so the link arrays agree too;
// the pivots noted as negative (per thread, then merged) are the serial sweep's.
TEST(TornixKernelChecksums, SubtreeSweepGivesTheSerialBits) {
    using tornix_detail::chain_sweep_limits;
    using tornix_detail::subtree_sweep_limits;
    using tornix_detail::subtree_sweep_stats;
    struct cut_case {
        subtree_sweep_limits limits;
    };
    const chain_sweep_limits fine{16, 1, 2, 1, 0.0}, odd{7, 24, 4, 7, 3000.0};
    const cut_case cuts[] = {
        {{0.0, 1.0, 1.0, false, {}}},   // a few large subtrees, the top on one thread
        {{0.0, 1.0, 1.0, true, fine}},  // the same, the top's tails on the threads
        {{0.0, 32.0, 1.0, true, {}}},   // many small subtrees under a tall top on the threads
        {{0.0, 32.0, 1.0, true, odd}},
    };
    for (const checksum_case& k : cases) {
        SCOPED_TRACE(k.name);
        const loaded_factor F = order_and_load(k.make(), k.maxint);
        const int32_t n = F.n;
        const size_t n1 = static_cast<size_t>(n) + 1;
        struct result {
            std::vector<double> lval, dval, acc;
            std::vector<int32_t> link, next;
            int32_t rank = -1;
            bool threaded = false;
            subtree_sweep_stats stats;
            tornix_negative_pivots negative;
        };
        const auto run = [&](int threads, const subtree_sweep_limits* limits) {
            result r;
            r.lval = F.lval;
            r.dval = F.dval;
            r.acc.assign(n1, 1.0);
            r.link.assign(n1, 7);
            r.next.assign(n1, 7);
            if (limits == nullptr) {
                NUMERIC_FACTOR(n, F.xlnz.data(), r.lval.data(), F.xnzsub.data(), F.nzsub.data(),
                               r.dval.data(), r.link.data(), r.next.data(), r.acc.data(), 1e-8,
                               r.rank, &r.negative);
                return r;
            }
            r.rank = 0;
            const tornix_detail::left_looking_arrays<double> f{{F.xlnz.data()},   {r.lval.data()},
                                                               {F.xnzsub.data()}, {F.nzsub.data()},
                                                               {r.link.data()},   {r.next.data()}};
            r.threaded = tornix_detail::numeric_factor_subtrees(
                n, f, r.acc.data(), {{r.dval.data()}, 1e-8, &r.rank, &r.negative}, threads, *limits,
                &r.stats);
            return r;
        };
        const int before = omp_max_threads();
        omp_set_threads(1);
        const result serial = run(1, nullptr);
        // Only the indefinite matrix has pivots clearly below 0 (so the notes compared below
        // are not empty there).
        EXPECT_EQ(serial.negative.count > 0, std::string(k.name) == "indefinite");
        omp_set_threads(8);
        for (const cut_case& cut : cuts) {
            for (int threads : {2, 3, 4, 8}) {
                SCOPED_TRACE(::testing::Message()
                             << threads << " threads, share " << cut.limits.subtree_share);
                const result par = run(threads, &cut.limits);
                ASSERT_TRUE(par.threaded);
                EXPECT_GT(par.stats.subtrees, threads);
                EXPECT_GT(par.stats.top_columns, 64);
                EXPECT_GT(par.stats.top.chains, 0);
                if (cut.limits.top_on_threads && cut.limits.chains.rows_per_thread < 10) {
                    EXPECT_GT(par.stats.top.shared, 0);
                }
                EXPECT_EQ(par.rank, serial.rank);
                EXPECT_EQ(par.negative.count, serial.negative.count);
                EXPECT_EQ(par.negative.position, serial.negative.position);
                EXPECT_EQ(par.negative.first, serial.negative.first);
                EXPECT_EQ(par.negative.diagonal, serial.negative.diagonal);
                EXPECT_EQ(par.negative.pivot, serial.negative.pivot);
                EXPECT_EQ(par.negative.lowest_ratio, serial.negative.lowest_ratio);
                EXPECT_EQ(0, std::memcmp(par.lval.data(), serial.lval.data(),
                                         par.lval.size() * sizeof(double)));
                EXPECT_EQ(0, std::memcmp(par.dval.data(), serial.dval.data(),
                                         par.dval.size() * sizeof(double)));
                EXPECT_EQ(par.link, serial.link);
                EXPECT_EQ(par.next, serial.next);
                EXPECT_EQ(par.acc, serial.acc);
            }
        }
        omp_set_threads(before);
    }
}

// The straightforward form of the 8-byte factorisation: column by column, each column on the
// link list applied to the scatter vector on its own, one multiply-add per element.
void straightforward_factor(const loaded_factor& F, std::vector<double>& lval_v,
                            std::vector<double>& dval_v, int32_t& rank) {
    const int32_t n = F.n;
    const auto xlnz = [&](int32_t k) { return F.xlnz[static_cast<size_t>(k - 1)]; };
    const auto xnzsub = [&](int32_t k) { return F.xnzsub[static_cast<size_t>(k - 1)]; };
    const auto nzsub = [&](int32_t i) { return F.nzsub[static_cast<size_t>(i - 1)]; };
    const auto lval = [&](int32_t p) -> double& { return lval_v[static_cast<size_t>(p - 1)]; };
    const auto dval = [&](int32_t k) -> double& { return dval_v[static_cast<size_t>(k - 1)]; };
    std::vector<int32_t> link(static_cast<size_t>(n) + 1, 0), next(link.size(), 0);
    std::vector<double> acc(link.size(), 0.0);
    rank = 0;
    for (int32_t j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int32_t k = link[static_cast<size_t>(j)]; k != 0;) {
            const int32_t after = link[static_cast<size_t>(k)];
            const int32_t f = next[static_cast<size_t>(k)];
            const double l = lval(f);
            s = s + l * l;
            if (f + 1 < xlnz(k + 1)) {
                next[static_cast<size_t>(k)] = f + 1;
                const int32_t i = xnzsub(k) + (f - xlnz(k)) + 1;
                const auto row = static_cast<size_t>(nzsub(i));
                link[static_cast<size_t>(k)] = link[row];
                link[row] = k;
                for (int32_t p = f + 1, ii = i; p < xlnz(k + 1); ++p, ++ii) {
                    double& a = acc[static_cast<size_t>(nzsub(ii))];
                    a = a + lval(p) * l;
                }
            }
            k = after;
        }
        const double a = dval(j), d = a - s;
        double e = 0.0;
        if (a >= static_cast<double>(1e-8f) && d >= 1e-8 * a) {
            dval(j) = std::sqrt(d);
            e = 1.0 / dval(j);
            ++rank;
        } else {
            dval(j) = 0.0;
        }
        if (xlnz(j + 1) > xlnz(j)) {
            next[static_cast<size_t>(j)] = xlnz(j);
            const auto row = static_cast<size_t>(nzsub(xnzsub(j)));
            link[static_cast<size_t>(j)] = link[row];
            link[row] = j;
            for (int32_t p = xlnz(j), ii = xnzsub(j); p < xlnz(j + 1); ++p, ++ii) {
                double& t = acc[static_cast<size_t>(nzsub(ii))];
                lval(p) = (lval(p) - t) * e;
                t = 0.0;
            }
        }
    }
}

// The single-step-like equations on every road of the sweep against the straightforward form,
// byte for byte: the serial entry; the chain sweep on one thread with the sources below each
// chain not packed, or packed in blocks of several heights (one lane vector, a remainder of
// single rows, several vectors and a remainder, the default blocks); and the sweep over subtrees
// at 2, 4 and 8 threads with the same blocks, the rows below the chains shared out.
TEST(TornixKernelChecksums, SingleStepSweepGivesTheStraightforwardBits) {
    using tornix_detail::chain_sweep_limits;
    const loaded_factor F =
        order_and_load(two_traits(single_step_like(10, 700, 110, 60, 31).matrix(5)), 9999999);
    const int32_t n = F.n;
    const size_t n1 = static_cast<size_t>(n) + 1;
    std::vector<double> ref_l = F.lval, ref_d = F.dval;
    int32_t ref_rank = -1;
    straightforward_factor(F, ref_l, ref_d, ref_rank);

    struct result {
        std::vector<double> lval, dval;
        int32_t rank = 0;
        tornix_detail::subtree_sweep_stats stats;
        bool threaded = true;
    };
    // threads 0: the entry; 1: the chain sweep on one thread; more: the subtree sweep.
    const auto run = [&](int threads, const chain_sweep_limits& lim) {
        result r;
        r.lval = F.lval;
        r.dval = F.dval;
        std::vector<double> acc(n1, 0.0);
        std::vector<int32_t> link(n1, 0), next(n1, 0);
        if (threads == 0) {
            NUMERIC_FACTOR(n, F.xlnz.data(), r.lval.data(), F.xnzsub.data(), F.nzsub.data(),
                           r.dval.data(), link.data(), next.data(), acc.data(), 1e-8, r.rank);
            return r;
        }
        const tornix_detail::left_looking_arrays<double> f{{F.xlnz.data()},   {r.lval.data()},
                                                           {F.xnzsub.data()}, {F.nzsub.data()},
                                                           {link.data()},     {next.data()}};
        const tornix_detail::tolerant_pivot pivot{{r.dval.data()}, 1e-8, &r.rank};
        if (threads == 1) {
            double* temp = acc.data();
            const auto push = [&f](int32_t row, int32_t k) {
                f.link[k] = f.link[row];
                f.link[row] = k;
            };
            r.stats.top = tornix_detail::sweep_chains([](int32_t q) { return q + 1; }, n, f, &temp,
                                                      1, pivot, lim, [](int32_t) {}, push);
            return r;
        }
        r.threaded = tornix_detail::numeric_factor_subtrees(n, f, acc.data(), pivot, threads,
                                                            {0.0, 8.0, 1.0, true, lim}, &r.stats);
        return r;
    };
    const auto same = [&](const result& r) {
        EXPECT_EQ(r.rank, ref_rank);
        EXPECT_EQ(0, std::memcmp(r.lval.data(), ref_l.data(), ref_l.size() * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(r.dval.data(), ref_d.data(), ref_d.size() * sizeof(double)));
    };
    {
        SCOPED_TRACE("entry");
        same(run(0, {}));
    }
    chain_sweep_limits no_pack, one_vector, single_rows, vectors, whole;
    no_pack.pack_bytes = 0;
    for (chain_sweep_limits* small : {&one_vector, &single_rows, &vectors}) {
        small->min_pack_rows = 8;
    }
    one_vector.block_rows = 8;
    single_rows.block_rows = 13;
    vectors.block_rows = 45;
    const struct {
        const char* name;
        chain_sweep_limits lim;
    } shapes[] = {{"not packed", no_pack},
                  {"8 rows", one_vector},
                  {"13 rows", single_rows},
                  {"45 rows", vectors},
                  {"default", whole}};
    const int before = omp_max_threads();
    omp_set_threads(8);
    for (const auto& shape : shapes) {
        for (const int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << shape.name << ", " << threads << " threads");
            chain_sweep_limits lim = shape.lim;
            lim.rows_per_thread = 24;  // share the rows below the chains out at every count
            lim.min_shared_work = 0.0;
            const result r = run(threads, lim);
            ASSERT_TRUE(r.threaded);
            EXPECT_GT(r.stats.top.chains, 3);
            if (shape.lim.pack_bytes > 0) {
                EXPECT_GT(r.stats.top.packed, 3);
            } else {
                EXPECT_EQ(r.stats.top.packed, 0);
            }
            if (threads > 1) {
                EXPECT_GT(r.stats.top.shared, 0);
            }
            same(r);
        }
    }
    omp_set_threads(before);
}

// An allocation that fails inside the sweep's regions (the chains' records on thread 0, the
// blocks of the rows below a chain on every thread) reaches the caller as std::bad_alloc, so
// that the run ends with its memory message; the threads waiting for each other are let go.
TEST(TornixKernelChecksums, FailedAllocationInTheSweepReachesTheCaller) {
    const loaded_factor F =
        order_and_load(two_traits(single_step_like(10, 700, 110, 60, 31).matrix(5)), 9999999);
    const size_t n1 = static_cast<size_t>(F.n) + 1;
    tornix_detail::chain_sweep_limits lim;
    lim.rows_per_thread = 24;
    lim.min_shared_work = 0.0;
    const int before = omp_max_threads();
    omp_set_threads(4);
    // (threads, the thread whose allocations fail; -1: all of them)
    const struct { int threads, failing; } cases[] = {{2, 0}, {2, 1}, {4, 3}, {4, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, failing " << c.failing);
        std::vector<double> lval = F.lval, dval = F.dval, acc(n1, 0.0);
        std::vector<int32_t> link(n1, 0), next(n1, 0);
        int32_t rank = 0;
        const tornix_detail::left_looking_arrays<double> f{{F.xlnz.data()},   {lval.data()},
                                                           {F.xnzsub.data()}, {F.nzsub.data()},
                                                           {link.data()},     {next.data()}};
        const tornix_detail::tolerant_pivot pivot{{dval.data()}, 1e-8, &rank};
        failing_region_allocations refuse(c.failing);
        EXPECT_THROW(tornix_detail::numeric_factor_subtrees(F.n, f, acc.data(), pivot, c.threads,
                                                            {0.0, 8.0, 1.0, true, lim}),
                     std::bad_alloc);
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_threads(before);
}

}  // namespace
}  // namespace quarnel::testing
