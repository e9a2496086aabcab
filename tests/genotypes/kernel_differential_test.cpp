// Packed, one-byte and double genotype kernels against a plain decode-then-count reference on
// random matrices of awkward marker counts, with the word-level cases worked out by hand.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "genotypes/kernels/genotype_checks.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/kernels/mask_packers.h"
#include "genotypes/kernels/raw_relationship.h"
#include "genotypes/kernels/word_kernels.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One random data set held in every storage: markers x animals bytes ('T'), their transpose,
// doubles in both orientations, pack32 and pack64 columns.
struct Storages {
    int32_t nm = 0, na = 0;
    Mat<int8_t> t8, n8;
    Mat<double> td, nd;
    Mat<int32_t> p32;
    Mat<int64_t> p64;

    Storages(int32_t markers, int32_t animals, uint32_t seed) : nm(markers), na(animals) {
        std::mt19937 rng(seed);
        t8.resize(nm, na);
        n8.resize(na, nm);
        td.resize(nm, na);
        nd.resize(na, nm);
        for (int32_t j = 1; j <= na; ++j)
            for (int32_t m = 1; m <= nm; ++m) {
                const int8_t g = rng() % 10 == 0 ? 5 : int8_t(rng() % 3);
                t8(m, j) = n8(j, m) = g;
                td(m, j) = nd(j, m) = g;
            }
        p32.resize(packed_words_needed(nm, 4), na);
        p64.resize(packed_words_needed(nm, 8), na);
        for (int32_t j = 1; j <= na; ++j) {
            pack_genotypes_32(nm, strided_ref<const int8_t>(t8.col(j)), int32_t(p32.rows()),
                              strided(p32.col(j)));
            pack_genotypes_64(nm, strided_ref<const int8_t>(t8.col(j)), int32_t(p64.rows()),
                              strided(p64.col(j)));
        }
    }
    int8_t g(int32_t m, int32_t j) const { return t8(m, j); }
};

template <class T>
std::vector<T> flat(const Mat<T>& m) {
    return std::vector<T>(m.data(), m.data() + m.size());
}
template <class T>
MatRef<const T> ref(const Mat<T>& m) {
    return {m.data(), m.rows(), m.cols(), m.ld()};
}
template <class T>
MatRef<T> ref(Mat<T>& m) {
    return {m.data(), m.rows(), m.cols(), m.ld()};
}

const int32_t kMarkers[] = {1, 16, 17, 32, 33, 70};
constexpr int32_t kAnimals = 11;

// ---- Mendelian checks ---------------------------------------------------------------------------

struct MendelResult {
    Mat<int32_t> per_animal;
    Vec<int32_t> per_marker;
    int32_t comparisons = 0;
    bool operator==(const MendelResult& o) const {
        return flat(per_animal) == flat(o.per_animal) && per_marker == o.per_marker &&
               comparisons == o.comparisons;
    }
};

MendelResult mendel_reference(const Storages& s, const Mat<int32_t>& parents,
                              const std::vector<int32_t>& keep, bool trio) {
    MendelResult r{Mat<int32_t>(2, s.na, 0), Vec<int32_t>(s.nm, 0), 0};
    auto valid = [&](int32_t p) { return p >= 1 && p <= s.na ? p : 0; };
    auto value = [](int8_t g) { return g >= 0 && g <= 2 ? int(g) : -1; };
    for (int32_t i = 1; i <= s.na; ++i) {
        const int32_t sire = valid(parents(1, i)), dam = valid(parents(2, i));
        auto duo = [&](int32_t par, int32_t row) {
            int32_t n = 0;
            for (int32_t m = 1; m <= s.nm; ++m) {
                const int a = value(s.g(m, par)), c = value(s.g(m, i));
                if (keep[m - 1] && a >= 0 && c >= 0 && a + c == 2 && a != 1) {
                    ++n;
                    ++r.per_marker(m);
                }
            }
            r.per_animal(row, i) = n;
            ++r.comparisons;
        };
        if (sire && dam && trio) {
            int32_t n = 0;
            for (int32_t m = 1; m <= s.nm; ++m) {
                const int a = value(s.g(m, sire)), b = value(s.g(m, dam)), c = value(s.g(m, i));
                bool bad = false;
                if (c == 0) bad = a == 2 || b == 2;
                if (c == 2) bad = a == 0 || b == 0;
                if (c == 1) bad = (a == 0 && b == 0) || (a == 2 && b == 2);
                if (keep[m - 1] && bad) {
                    ++n;
                    ++r.per_marker(m);
                }
            }
            r.per_animal(1, i) = r.per_animal(2, i) = n;
            ++r.comparisons;
            continue;
        }
        if (sire) duo(sire, 1);
        if (dam) duo(dam, 2);
    }
    return r;
}

TEST(KernelDifferential, MendelianChecksEveryStorageAgreeWithReference) {
    uint32_t seed = 11;
    for (const int32_t nm : kMarkers) {
        const Storages s(nm, kAnimals, seed++);
        std::mt19937 rng(seed++);
        // Parents: absent (0, negative), present, and numbers past the last animal (absent).
        Mat<int32_t> parents(2, s.na);
        for (int32_t i = 1; i <= s.na; ++i)
            for (int32_t r = 1; r <= 2; ++r) {
                const int32_t k = int32_t(rng() % 8);
                parents(r, i) = k == 0   ? 0
                                : k == 1 ? -3
                                : k == 2 ? s.na + 4
                                         : 1 + int32_t(rng() % s.na);
            }
        std::vector<int32_t> keep(nm);
        for (auto& k : keep) k = rng() % 5 != 0;
        Vec<int32_t> flags(nm);  // low bit only: 3 keeps, 2 excludes
        for (int32_t m = 1; m <= nm; ++m) flags(m) = keep[m - 1] ? 3 : 2;
        std::vector<uint8_t> keep8(keep.begin(), keep.end());
        Vec<int32_t> m32(s.p32.rows());
        Vec<int64_t> m64(s.p64.rows());
        pack_mask_32(nm, strided_ref<const uint8_t>(keep8.data()), int32_t(m32.size()), m32);
        pack_mask_64(nm, strided_ref<const uint8_t>(keep8.data()), int32_t(m64.size()), m64);
        for (const char mode : {'D', 't'}) {
            const MendelResult want = mendel_reference(s, parents, keep, mode == 't');
            auto run = [&](auto&& call) {
                MendelResult r{Mat<int32_t>(2, s.na, 0), Vec<int32_t>(nm, -7), -7};
                int32_t status = 99;
                call(r, status);
                EXPECT_EQ(status, 0);
                return r;
            };
            for (const int32_t par : {1, 2}) {
                EXPECT_TRUE(want == run([&](MendelResult& r, int32_t& st) {
                                CHECK_MENDEL_32(ref(s.p32), 'T', mode, ref(parents), m32,
                                                ref(r.per_animal), r.per_marker, r.comparisons, st,
                                                par);
                            }))
                    << nm << mode << par;
                EXPECT_TRUE(want == run([&](MendelResult& r, int32_t& st) {
                                CHECK_MENDEL_64(ref(s.p64), 't', mode, ref(parents), m64,
                                                ref(r.per_animal), r.per_marker, r.comparisons, st,
                                                par);
                            }))
                    << nm << mode << par;
            }
            EXPECT_TRUE(want == run([&](MendelResult& r, int32_t& st) {
                            check_mendel_int8(ref(s.t8), 'T', mode, ref(parents), flags,
                                              ref(r.per_animal), r.per_marker, r.comparisons, st);
                        }))
                << nm << mode;
            EXPECT_TRUE(want == run([&](MendelResult& r, int32_t& st) {
                            check_mendel_int8(ref(s.n8), 'n', mode, ref(parents), flags,
                                              ref(r.per_animal), r.per_marker, r.comparisons, st);
                        }))
                << nm << mode;
            EXPECT_TRUE(want == run([&](MendelResult& r, int32_t& st) {
                            check_mendel_real64(ref(s.td), 't', mode, ref(parents), flags,
                                                ref(r.per_animal), r.per_marker, r.comparisons, st);
                        }))
                << nm << mode;
            EXPECT_TRUE(want == run([&](MendelResult& r, int32_t& st) {
                            check_mendel_real64(ref(s.nd), 'N', mode, ref(parents), flags,
                                                ref(r.per_animal), r.per_marker, r.comparisons, st);
                        }))
                << nm << mode;
        }
    }
}

// One trio at one marker: progeny 0, both parents 2. Packed members add to the per-animal
// table, the byte members store into it; letters are checked orientation first.
TEST(KernelDifferential, MendelianCountsAddOrStoreAndLettersFail) {
    Mat<int8_t> g(1, 3);
    g(1, 1) = 2, g(1, 2) = 2, g(1, 3) = 0;
    Mat<int32_t> parents(2, 3, 0);
    parents(1, 3) = 1, parents(2, 3) = 2;
    Mat<int32_t> p32(1, 3);
    for (int j = 1; j <= 3; ++j)
        pack_genotypes_32(1, strided_ref<const int8_t>(g.col(j)), 1, strided(p32.col(j)));
    Vec<int32_t> mask32{3};
    Vec<int32_t> flags{1};
    struct Case {
        char mode;
        int32_t row_each, marker, comparisons;
    };
    for (const Case c : {Case{'d', 1, 2, 2}, Case{'T', 1, 1, 1}}) {
        Mat<int32_t> pa(2, 3, 10), pb(2, 3, 10);
        Vec<int32_t> pm(1);
        int32_t comp = 0, st = 0;
        CHECK_MENDEL_32(ref(p32), 'T', c.mode, ref(parents), mask32, ref(pa), pm, comp, st);
        EXPECT_EQ(pa(1, 3), 10 + c.row_each);
        EXPECT_EQ(pa(2, 3), 10 + c.row_each);
        EXPECT_EQ(pa(1, 1), 10);
        EXPECT_EQ(pm(1), c.marker);
        EXPECT_EQ(comp, c.comparisons);
        check_mendel_int8(ref(g), 'T', c.mode, ref(parents), flags, ref(pb), pm, comp, st);
        EXPECT_EQ(pb(1, 3), c.row_each);
        EXPECT_EQ(pb(2, 3), c.row_each);
        EXPECT_EQ(pm(1), c.marker);
    }
    Mat<int32_t> pa(2, 3, 0);
    Vec<int32_t> pm(1, 4);
    int32_t comp = 4, st = 0;
    CHECK_MENDEL_32(ref(p32), 'N', 'T', ref(parents), mask32, ref(pa), pm, comp, st);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(comp, 4);
    CHECK_MENDEL_32(ref(p32), 'x', 'x', ref(parents), mask32, ref(pa), pm, comp, st);
    EXPECT_EQ(st, -1);
    check_mendel_int8(ref(g), 'T', 'q', ref(parents), flags, ref(pa), pm, comp, st);
    EXPECT_EQ(st, -2);
    EXPECT_EQ(pm(1), 4);
}

// ---- Allele, heterozygote and call counts -------------------------------------------------------

struct Counts {
    Vec<int32_t> called, sum, het;
};

Counts count_reference(const Storages& s, const std::vector<int32_t>* msel = nullptr,
                       const std::vector<int32_t>* asel = nullptr) {
    Counts r{Vec<int32_t>(s.nm, 0), Vec<int32_t>(s.nm, 0), Vec<int32_t>(s.nm, 0)};
    for (int32_t m = 1; m <= s.nm; ++m)
        for (int32_t j = 1; j <= s.na; ++j) {
            if ((msel && !(*msel)[m - 1]) || (asel && !(*asel)[j - 1])) continue;
            const int8_t g = s.g(m, j);
            if (g == 5) continue;
            ++r.called(m);
            r.sum(m) += g;
            r.het(m) += g == 1;
        }
    return r;
}

TEST(KernelDifferential, AlleleAndHeterozygoteCountsEveryStorage) {
    uint32_t seed = 101;
    for (const int32_t nm : kMarkers) {
        const Storages s(nm, kAnimals, seed++);
        const Counts want = count_reference(s);
        Vec<int32_t> called(nm), sum(nm), het(nm);
        int32_t st = 9;
        for (const int32_t threads : {1, 2}) {
            ALLELE_COUNTS_32(ref(s.p32), 'T', called, sum, st, threads);
            EXPECT_EQ(called, want.called);
            EXPECT_EQ(sum, want.sum);
            EXPECT_EQ(st, 0);
            ALLELE_COUNTS_64(ref(s.p64), 't', called, sum, st, threads);
            EXPECT_EQ(called, want.called);
            EXPECT_EQ(sum, want.sum);
            HETEROZYGOSITY_COUNTS_32(ref(s.p32), 'T', het, st, threads);
            EXPECT_EQ(het, want.het);
            HETEROZYGOSITY_COUNTS_64(ref(s.p64), 'T', het, st, threads);
            EXPECT_EQ(het, want.het);
        }
        allele_counts_int8(ref(s.t8), 'T', called, sum, st);
        EXPECT_EQ(called, want.called);
        EXPECT_EQ(sum, want.sum);
        allele_counts_int8(ref(s.n8), 'N', called, sum, st);
        EXPECT_EQ(called, want.called);
        EXPECT_EQ(sum, want.sum);
        allele_counts_real64(ref(s.td), 'T', called, sum, st);
        EXPECT_EQ(called, want.called);
        EXPECT_EQ(sum, want.sum);
        allele_counts_real64(ref(s.nd), 'n', called, sum, st);
        EXPECT_EQ(called, want.called);
        EXPECT_EQ(sum, want.sum);
        heterozygosity_counts_int8(ref(s.n8), 'N', het, st);
        EXPECT_EQ(het, want.het);
        heterozygosity_counts_real64(ref(s.td), 'T', het, st);
        EXPECT_EQ(het, want.het);

        // Restricted counts with random selections.
        std::mt19937 rng(seed++);
        std::vector<int32_t> msel(nm), asel(s.na);
        for (auto& x : msel) x = rng() % 3 != 0;
        for (auto& x : asel) x = rng() % 3 != 0;
        const Counts part = count_reference(s, &msel, &asel);
        const strided_ref<const int32_t> ms(msel.data()), as(asel.data());
        for (const int32_t threads : {1, 2}) {
            ALLELE_COUNTS2_32(ref(s.p32), 'T', ms, as, called, sum, st, threads);
            EXPECT_EQ(called, part.called);
            EXPECT_EQ(sum, part.sum);
            ALLELE_COUNTS2_64(ref(s.p64), 'T', ms, as, called, sum, st, threads);
            EXPECT_EQ(called, part.called);
            EXPECT_EQ(sum, part.sum);
        }
        allele_counts2_int8(ref(s.t8), 'T', ms, as, called, sum, st);
        EXPECT_EQ(called, part.called);
        EXPECT_EQ(sum, part.sum);
        allele_counts2_real64(ref(s.nd), 'N', ms, as, called, sum, st);
        EXPECT_EQ(called, part.called);
        EXPECT_EQ(sum, part.sum);
    }
}

// Statuses of a bad letter: serial stops at the first column (-2); the parallel path counts the
// failing columns, except ALLELE_COUNTS2_32, which sums their codes.
// The threaded packed counts: a refused allocation of a thread's counts reaches the caller as
// std::bad_alloc, as the serial path's own allocation does.
TEST(KernelDifferential, ThreadedCountsFailedAllocationReachesTheCaller) {
    const Storages s(100, kAnimals, 7);
    Vec<int32_t> called(100), sum(100), het(100);
    int32_t st = 9;
    const int before = omp_get_max_threads();
    omp_set_num_threads(4);
    for (int thread : {2, -1}) {
        testing::failing_region_allocations refuse(thread);
        EXPECT_THROW(ALLELE_COUNTS_32(ref(s.p32), 'T', called, sum, st, 4), std::bad_alloc);
        EXPECT_THROW(HETEROZYGOSITY_COUNTS_64(ref(s.p64), 'T', het, st, 4), std::bad_alloc);
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_num_threads(before);
}

TEST(KernelDifferential, CountStatusesSerialAndParallel) {
    const Storages s(20, 3, 5);
    Vec<int32_t> called(20, 1), sum(20, 1);
    std::vector<int32_t> all(20, 1);
    const strided_ref<const int32_t> sel(all.data());
    struct Case {
        int32_t threads, counts, counts2_32, counts2_64;
    };
    for (const Case c : {Case{1, -2, -2, -2}, Case{2, 3, -6, 3}}) {
        int32_t st = 0;
        ALLELE_COUNTS_32(ref(s.p32), 'n', called, sum, st, c.threads);
        EXPECT_EQ(st, c.counts);
        EXPECT_EQ(called, Vec<int32_t>(20, 0));
        ALLELE_COUNTS_64(ref(s.p64), 'n', called, sum, st, c.threads);
        EXPECT_EQ(st, c.counts);
        ALLELE_COUNTS2_32(ref(s.p32), 'n', sel, sel, called, sum, st, c.threads);
        EXPECT_EQ(st, c.counts2_32);
        ALLELE_COUNTS2_64(ref(s.p64), 'n', sel, sel, called, sum, st, c.threads);
        EXPECT_EQ(st, c.counts2_64);
    }
    int32_t st = 0;
    allele_counts_int8(ref(s.t8), 'x', called, sum, st);
    EXPECT_EQ(st, -1);
}

// One-byte and double 3 and 4 are called values; packed from the same bytes they are missing.
// The double allele sum truncates after every addition.
TEST(KernelDifferential, ByteValuesThreeAndFourAndTruncatedDoubleSum) {
    Mat<int8_t> g(1, 3);
    g(1, 1) = 3, g(1, 2) = 4, g(1, 3) = 2;
    Mat<int32_t> p(1, 3);
    for (int j = 1; j <= 3; ++j)
        pack_genotypes_32(1, strided_ref<const int8_t>(g.col(j)), 1, strided(p.col(j)));
    Vec<int32_t> called(1), sum(1);
    int32_t st = 0;
    allele_counts_int8(ref(g), 'T', called, sum, st);
    EXPECT_EQ(called(1), 3);
    EXPECT_EQ(sum(1), 9);
    ALLELE_COUNTS_32(ref(p), 'T', called, sum, st);
    EXPECT_EQ(called(1), 1);
    EXPECT_EQ(sum(1), 2);
    Mat<double> d(1, 2, 1.5);
    allele_counts_real64(ref(d), 'T', called, sum, st);
    EXPECT_EQ(called(1), 2);
    EXPECT_EQ(sum(1), 2);
}

// The code counts of the one-byte and double storages take 3 and 4 as missing: over codes 0 to
// 5 they equal the packed counts of the same bytes, in both orientations and with selections.
// Each call starts from outputs and a status that no count leaves, so that a call that refuses
// its orientation or writes nothing cannot pass on the values of the call before it.
TEST(KernelDifferential, CodeCountsAgreeWithThePackedStorage) {
    Storages s(37, 23, 17);
    std::mt19937 rng(5);
    for (int32_t j = 1; j <= s.na; ++j)
        for (int32_t m = 1; m <= s.nm; ++m) {
            const int8_t g = int8_t(rng() % 6);
            s.t8(m, j) = s.n8(j, m) = g;
            s.td(m, j) = s.nd(j, m) = g;
        }
    Mat<int32_t> p(packed_words_needed(s.nm, 4), s.na);
    for (int32_t j = 1; j <= s.na; ++j)
        pack_genotypes_32(s.nm, strided_ref<const int8_t>(s.t8.col(j)), int32_t(p.rows()),
                          strided(p.col(j)));
    Vec<int32_t> msel(s.nm), asel(s.na);
    for (int32_t m = 1; m <= s.nm; ++m) msel(m) = m % 3 != 0;
    for (int32_t j = 1; j <= s.na; ++j) asel(j) = j % 4 != 0;
    constexpr int32_t kUnset = -7;  // no count and no status takes it
    for (const bool selected : {false, true}) {
        const strided_ref<const int32_t> ms = selected ? strided_ref<const int32_t>(msel) : nullptr;
        const strided_ref<const int32_t> as = selected ? strided_ref<const int32_t>(asel) : nullptr;
        Vec<int32_t> want_called(s.nm, kUnset), want_sum(s.nm, kUnset);
        int32_t st = kUnset;
        if (selected) {
            ALLELE_COUNTS2_32(ref(p), 'T', msel, asel, want_called, want_sum, st);
        } else {
            ALLELE_COUNTS_32(ref(p), 'T', want_called, want_sum, st);
        }
        ASSERT_EQ(st, 0) << selected;
        // Each storage in each orientation: the bytes or the doubles.
        const struct {
            const char* name;
            char orient;
            const Mat<int8_t>* bytes;
            const Mat<double>* reals;
        } calls[] = {{"int8 T", 'T', &s.t8, nullptr},
                     {"int8 N", 'N', &s.n8, nullptr},
                     {"real64 N", 'N', nullptr, &s.nd},
                     {"real64 T", 'T', nullptr, &s.td}};
        for (const auto& c : calls) {
            Vec<int32_t> called(s.nm, kUnset), sum(s.nm, kUnset);
            st = kUnset;
            if (c.bytes) {
                code_allele_counts_int8(ref(*c.bytes), c.orient, ms, as, called, sum, st);
            } else {
                code_allele_counts_real64(ref(*c.reals), c.orient, ms, as, called, sum, st);
            }
            EXPECT_EQ(st, 0) << c.name << " selected " << selected;
            EXPECT_EQ(called, want_called) << c.name << " selected " << selected;
            EXPECT_EQ(sum, want_sum) << c.name << " selected " << selected;
        }
    }
}

TEST(KernelDifferential, MasksAndCallCountsEveryStorage) {
    uint32_t seed = 301;
    for (const int32_t nm : kMarkers) {
        Storages s(nm, kAnimals, seed++);
        std::mt19937 rng(seed++);
        Vec<int32_t> flags(nm);
        for (int32_t m = 1; m <= nm; ++m) flags(m) = rng() % 4 == 0 ? 1 : 2;
        Vec<int32_t> m32(s.p32.rows());
        Vec<int64_t> m64(s.p64.rows());
        pack_marker_mask_32(nm, flags, int32_t(m32.size()), m32);
        pack_marker_mask_64(nm, flags, int32_t(m64.size()), m64);
        int32_t st = 9;
        apply_marker_mask_32(ref(s.p32), 'T', m32, st);
        EXPECT_EQ(st, 0);
        apply_marker_mask_64(ref(s.p64), 't', m64, st);
        mask_markers_int8(ref(s.t8), 'T', flags, st);
        mask_markers_int8(ref(s.n8), 'N', flags, st);
        mask_markers_real64(ref(s.td), 'T', flags, st);
        mask_markers_real64(ref(s.nd), 'n', flags, st);
        // Reference after masking, from the masked bytes.
        Vec<int32_t> want(s.na, 0);
        for (int32_t j = 1; j <= s.na; ++j)
            for (int32_t m = 1; m <= nm; ++m) {
                if (flags(m) & 1) {
                    EXPECT_EQ(s.g(m, j), 5);
                }
                want(j) += s.g(m, j) != 5;
            }
        Vec<int32_t> got(s.na);
        call_counts_32(ref(s.p32), 'T', got, st);
        EXPECT_EQ(got, want);
        call_counts_64(ref(s.p64), 'T', got, st);
        EXPECT_EQ(got, want);
        call_counts_int8(ref(s.t8), 'T', got, st);
        EXPECT_EQ(got, want);
        call_counts_int8(ref(s.n8), 'N', got, st);
        EXPECT_EQ(got, want);
        call_counts_real64(ref(s.td), 't', got, st);
        EXPECT_EQ(got, want);
        call_counts_real64(ref(s.nd), 'N', got, st);
        EXPECT_EQ(got, want);
        // The packed matrix after masking is the packing of the masked bytes.
        Storages again = s;
        for (int32_t j = 1; j <= s.na; ++j)
            pack_genotypes_32(nm, strided_ref<const int8_t>(s.t8.col(j)), 0,
                              strided(again.p32.col(j)));
        EXPECT_EQ(flat(again.p32), flat(s.p32));
    }
    Storages s(5, 2, 1);
    Vec<int32_t> got(2);
    int32_t st = 0;
    call_counts_32(ref(s.p32), 'n', got, st);
    EXPECT_EQ(st, -2);
    const Mat<int32_t> before = s.p32;
    Vec<int32_t> zero(1, 0);
    apply_marker_mask_32(ref(s.p32), 'n', zero, st);
    EXPECT_EQ(st, -1);
    EXPECT_EQ(flat(before), flat(s.p32));
}

// ---- Called-weight sums and centred genotypes ---------------------------------------------------

TEST(KernelDifferential, WeightSumsAndCentredGenotypesEveryStorage) {
    uint32_t seed = 501;
    for (const int32_t nm : kMarkers) {
        Storages s(nm, kAnimals, seed++);
        std::mt19937 rng(seed++);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        Vec<double> w(nm), p(nm), sc(s.na);
        for (auto& x : w) x = u(rng);
        for (auto& x : p) x = u(rng);
        for (auto& x : sc) x = u(rng);
        Vec<double> want(s.na, 0.0);
        Mat<double> zwant(nm, s.na);
        for (int32_t j = 1; j <= s.na; ++j)
            for (int32_t m = 1; m <= nm; ++m) {
                const int8_t g = s.g(m, j);
                if (g != 5) want(j) += w(m);
                zwant(m, j) = g == 5 ? 0.0 : double(float(g - 2 * p(m))) * sc(j);
            }
        Vec<double> got(s.na);
        int32_t st = 9;
        called_weight_sums_32(ref(s.p32), 'T', w, got, st);
        EXPECT_EQ(got, want);
        called_weight_sums_64(ref(s.p64), 'T', w, got, st);
        EXPECT_EQ(got, want);
        called_weight_sums_int8(ref(s.t8), 'T', w, got, st);
        EXPECT_EQ(got, want);
        called_weight_sums_int8(ref(s.n8), 'N', w, got, st);
        EXPECT_EQ(got, want);
        called_weight_sums_real64(ref(s.nd), 'N', w, got, st);
        EXPECT_EQ(got, want);
        double one = 0;
        called_weight_sum_64(strided_ref<const int64_t>(s.p64.col(3)), s.p64.rows(), 'T', w, one,
                             st);
        EXPECT_EQ(one, want(3));

        Mat<double> z(nm, s.na, -1.0);
        center_scale_genotypes_32(ref(s.p32), 'T', p, sc, ref(z), st);
        EXPECT_EQ(flat(z), flat(zwant));
        center_scale_genotypes_64(ref(s.p64), 'T', p, sc, ref(z), st);
        EXPECT_EQ(flat(z), flat(zwant));
        center_scale_genotypes_int8(ref(s.t8), 'T', p, sc, ref(z), st);
        EXPECT_EQ(flat(z), flat(zwant));
        center_scale_genotypes_real64(ref(s.td), 'T', p, sc, st);
        EXPECT_EQ(flat(s.td), flat(zwant));
        Mat<double> zn(s.na, nm);
        center_scale_genotypes_int8(ref(s.n8), 'N', p, sc, ref(zn), st);
        for (int32_t j = 1; j <= s.na; ++j)
            for (int32_t m = 1; m <= nm; ++m) EXPECT_EQ(zn(j, m), zwant(m, j));
    }
}

TEST(KernelDifferential, InverseSquareRootFloorAndSinglePrecisionCentring) {
    Vec<double> x{0.0, 4.0, -1.0};
    inverse_sqrt_floor(x);
    EXPECT_NEAR(x(1), 316.22777, 1e-5);
    EXPECT_EQ(x(2), 0.5);
    EXPECT_EQ(x(3), x(1));
    Vec<double> y{0.0};
    inverse_sqrt_floor(y, 0.25);
    EXPECT_EQ(y(1), 2.0);
    Mat<int8_t> g(1, 1, 1);
    Mat<double> z(1, 1);
    int32_t st = 0;
    center_scale_genotypes_int8(ref(g), 'T', Vec<double>{0.3}, Vec<double>{1.0}, ref(z), st);
    EXPECT_EQ(z(1, 1), 0.4000000059604645);
}

// ---- Identity and opposite-homozygote counts ----------------------------------------------------

TEST(KernelDifferential, IdentityAndOppositeCountsEveryStorage) {
    uint32_t seed = 701;
    for (const int32_t nm : kMarkers) {
        const Storages s(nm, 4, seed++);
        for (int32_t a = 1; a <= 4; ++a)
            for (int32_t b = 1; b <= 4; ++b) {
                int32_t eq = 0, called = 0, opp = 0;
                for (int32_t m = 1; m <= nm; ++m) {
                    const int8_t x = s.g(m, a), y = s.g(m, b);
                    if (x == 5 || y == 5) continue;
                    ++called;
                    eq += x == y;
                    opp += x + y == 2 && x != 1;
                }
                int32_t e = -1, c = -1;
                identity_counts<int32_t>(s.p32.rows(), s.p32.col(a), s.p32.col(b), e, c);
                EXPECT_EQ(e, eq);
                EXPECT_EQ(c, called);
                identity_counts<int64_t>(s.p64.rows(), s.p64.col(a), s.p64.col(b), e, c);
                EXPECT_EQ(e, eq);
                EXPECT_EQ(c, called);
                // Rows of the 'N' matrices are strided views.
                identity_counts<int8_t>(nm, strided<const int8_t>(&s.n8(a, 1), s.na),
                                        strided<const int8_t>(&s.n8(b, 1), s.na), e, c);
                EXPECT_EQ(e, eq);
                EXPECT_EQ(c, called);
                identity_counts<double>(nm, s.td.col(a), s.td.col(b), e, c);
                EXPECT_EQ(e, eq);
                EXPECT_EQ(c, called);
                opposite_homozygote_counts<int32_t>(s.p32.rows(), s.p32.col(a), s.p32.col(b), e, c);
                EXPECT_EQ(e, opp);
                opposite_homozygote_counts<int64_t>(s.p64.rows(), s.p64.col(a), s.p64.col(b), e, c);
                EXPECT_EQ(e, opp);
                EXPECT_EQ(c, called);
                opposite_homozygote_counts<int8_t>(nm, s.t8.col(a), s.t8.col(b), e, c);
                EXPECT_EQ(e, opp);
            }
    }
    // NaN is called and equal to nothing; 5.0 is not called.
    const double x[] = {NAN, 5.0}, y[] = {NAN, 5.0};
    int32_t e = -1, c = -1;
    identity_counts<double>(2, x, y, e, c);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(c, 1);
}

// ---- Word kernels worked out by hand ------------------------------------------------------------

TEST(KernelDifferential, WordKernelsByHand) {
    const int32_t two = 0x55555555, zero = int32_t(0xAAAAAAAA), het = -1;
    EXPECT_EQ((count_trio_conflicts<int32_t>(two, two, zero)), 16);
    EXPECT_EQ((count_trio_conflicts<int32_t, true>(two, two, zero)), 16);
    EXPECT_EQ((count_trio_conflicts<int32_t>(two, 0, zero)), 16);
    EXPECT_EQ((count_trio_conflicts<int32_t, true>(two, 0, zero)), 0);
    EXPECT_EQ((count_trio_conflicts<int32_t>(two, two, 0)), 0);
    EXPECT_EQ((count_trio_conflicts<int32_t>(two, two, zero, 0)), 0);
    EXPECT_EQ(trio_conflict_flags<int32_t>(two, two, zero, -1), 0x55555555);
    EXPECT_EQ(trio_conflict_flags<int64_t>(0x5555555555555555, 0x5555555555555555,
                                           int64_t(0xAAAAAAAAAAAAAAAAull), -1),
              0x5555555555555555);
    EXPECT_EQ(count_duo_conflicts<int32_t>(two, zero, -1), 16);
    EXPECT_EQ(duo_conflict_flags<int32_t>(two, zero, -1), 0x55555555);
    EXPECT_EQ(count_duo_conflicts<int32_t>(two, het, -1), 0);
    EXPECT_EQ(count_duo_conflicts<int32_t>(two, zero, 0), 0);
    EXPECT_EQ(count_heterozygotes<int32_t>(het), 16);
    EXPECT_EQ(count_heterozygotes<int32_t>(zero), 0);
    EXPECT_EQ(missing_mask<int32_t>(zero), 0);
    EXPECT_EQ(missing_mask<int32_t>(0), -1);
    EXPECT_EQ(bit_count<int64_t>(-1), 64);
    EXPECT_EQ(bit_count<int64_t>(int64_t(0xFFFFFFFF00000000ull)), 32);
    EXPECT_EQ(bit_count<int32_t>(0x0F0F0001), 9);
    EXPECT_EQ(reverse_slots<int32_t>(1), 0x40000000);
    EXPECT_EQ(reverse_slots<int32_t>(2), int32_t(0x80000000u));
    EXPECT_EQ(reverse_slots<int32_t>(0x40000000), 1);
    EXPECT_EQ(count_identical<int64_t>(-1, -1), 32);
    EXPECT_EQ((trio_lookup<double>(2.0, 5.0, 0.0)), 1);
    EXPECT_EQ((trio_lookup<int8_t>(0, 2, 1)), 0);
    // Values outside 0..5 read as missing instead of indexing past the table.
    EXPECT_EQ((trio_lookup<int8_t>(2, 9, 0)), 1);
    EXPECT_EQ((trio_lookup<int8_t>(-1, -1, 1)), 0);
    EXPECT_EQ((trio_lookup<double>(1e300, NAN, 0.0)), 0);
    std::vector<int32_t> ones;
    for (int32_t i = 0; i < 64; ++i)
        if (mendel_trio_table_packed[i]) ones.push_back(i);
    EXPECT_EQ(ones,
              (std::vector<int32_t>{6, 9, 18, 22, 23, 25, 26, 30, 33, 37, 38, 41, 43, 45, 54, 57}));
    std::vector<int32_t> full;
    for (int32_t i = 0; i < 64; ++i)
        if (mendel_full_trio_table_packed[i]) full.push_back(i);
    EXPECT_EQ(full, (std::vector<int32_t>{22, 23, 25, 26, 30, 37, 38, 41, 43, 45, 54, 57}));
}

// ---- Raw relationships
// ----------------------------------------------------------------------------

Mat<double> raw_g_reference(const Storages& s, const Vec<double>& p, const Vec<double>& w,
                            const Vec<double>& v) {
    Mat<double> g(s.na, s.na);
    for (int32_t i = 1; i <= s.na; ++i)
        for (int32_t l = 1; l <= s.na; ++l) {
            double sum = 0;
            for (int32_t m = 1; m <= s.nm; ++m) {
                if (s.g(m, i) == 5 || s.g(m, l) == 5) continue;
                sum += w(m) * (s.g(m, i) - 2 * p(m)) * (s.g(m, l) - 2 * p(m));
            }
            g(i, l) = v(i) * v(l) * sum;
        }
    return g;
}

TEST(KernelDifferential, RawRelationshipsEveryStorageAndThreadCount) {
    uint32_t seed = 901;
    for (const int32_t nm : kMarkers) {
        const Storages s(nm, kAnimals, seed++);
        std::mt19937 rng(seed++);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        Vec<double> p(nm), w(nm), v(s.na);
        for (auto& x : p) x = u(rng);
        for (auto& x : w) x = u(rng);
        for (auto& x : v) x = u(rng);
        const Mat<double> want = raw_g_reference(s, p, w, v);
        auto near = [&](const Mat<double>& got) {
            for (int64_t k = 0; k < got.size(); ++k)
                EXPECT_NEAR(got.data()[k], want.data()[k], 1e-12 * (1 + std::abs(want.data()[k])));
        };
        int32_t st = 9;
        Mat<double> g8(s.na, s.na), g8n(s.na, s.na), g64(s.na, s.na);
        raw_gmatrix_int8(ref(s.t8), 'T', p, w, v, ref(g8), st);
        near(g8);
        raw_gmatrix_int8(ref(s.n8), 'N', p, w, v, ref(g8n), st);
        EXPECT_EQ(flat(g8n), flat(g8));
        COMPUTE_RAW_GMATRIX_64(ref(s.p64), 'T', p, w, v, ref(g64), st);
        EXPECT_EQ(st, 0);
        near(g64);
        std::vector<Mat<double>> by_threads;
        for (const int threads : {1, 2, 8}) {
            omp_set_num_threads(threads);
            Mat<double> g(s.na, s.na, -1.0);
            COMPUTE_RAW_GMATRIX_32(ref(s.p32), 't', p, w, v, ref(g), st);
            EXPECT_EQ(st, 0);
            near(g);
            by_threads.push_back(g);
        }
        omp_set_num_threads(omp_get_num_procs());
        EXPECT_EQ(flat(by_threads[0]), flat(by_threads[1]));
        EXPECT_EQ(flat(by_threads[0]), flat(by_threads[2]));
        // Same block order in both widths; the upper triangle is a copy.
        EXPECT_EQ(flat(by_threads[0]), flat(g64));
        Mat<double> col(s.na, s.na, 0.0);
        raw_g_column_rebuild_32(2, ref(s.p32), p, w, v, ref(col));
        for (int32_t j = 2; j <= s.na; ++j) EXPECT_EQ(col(j, 2), g64(j, 2));
    }
}

TEST(KernelDifferential, RawRelationshipSmallCasesAndTables) {
    Mat<int8_t> g(1, 2);
    g(1, 1) = 0, g(1, 2) = 2;
    Mat<int32_t> p32(1, 2);
    for (int j = 1; j <= 2; ++j)
        pack_genotypes_32(1, strided_ref<const int8_t>(g.col(j)), 1, strided(p32.col(j)));
    Mat<double> G(2, 2, 7.0);
    int32_t st = 0;
    COMPUTE_RAW_GMATRIX_32(ref(p32), 'T', Vec<double>{0.5}, Vec<double>{1.0}, Vec<double>{1, 1},
                           ref(G), st);
    EXPECT_EQ(flat(G), (std::vector<double>{1, -1, -1, 1}));
    COMPUTE_RAW_GMATRIX_32(ref(p32), 'N', Vec<double>{0.5}, Vec<double>{1.0}, Vec<double>{1, 1},
                           ref(G), st);
    EXPECT_EQ(st, -1);
    p32(1, 2) = 0;  // second animal missing
    COMPUTE_RAW_GMATRIX_32(ref(p32), 'T', Vec<double>{0.5}, Vec<double>{1.0}, Vec<double>{1, 1},
                           ref(G), st);
    EXPECT_EQ(flat(G), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(block_max_index(0), 0);
    EXPECT_EQ(block_max_index(1), 6);
    EXPECT_EQ(block_max_index(2), 54);
    EXPECT_EQ(block_max_index(4), 3510);
    EXPECT_EQ(byte_pair_codes[0x01], 4);
    EXPECT_EQ(byte_call_masks[0x01], 7);
    EXPECT_EQ(byte_pair_codes[0x04], 32);
    EXPECT_EQ(byte_call_masks[0x04], 56);
    EXPECT_EQ(byte_pair_codes[0x0E], 17);
    EXPECT_EQ(byte_call_masks[0x0E], 63);
    int32_t masks = 0, codes = 0;
    block_codes<int64_t>(int64_t(0x0E) << 40, 6, masks, codes);  // byte 6 of the word
    EXPECT_EQ(masks, 63);
    EXPECT_EQ(codes, 17);
    Vec<double> table(8, 3.0);
    build_block_table(2, 1, Vec<double>{0.5}, Vec<double>{1.0}, table);
    EXPECT_EQ(table, Vec<double>(8, 0.0));
    build_block_table(1, 1, Vec<double>{0.25}, Vec<double>{2.0}, table);
    // e = 0.5: products 0, 2(.25), 2(.25), 2(-.5)(.5), 2(2.25), 2(-.5)(1.5), 2(.5)(1.5), 0.
    EXPECT_EQ(table, (Vec<double>{0, 0.5, 0.5, -0.5, 4.5, -1.5, 1.5, 0}));
}

// A fixed case whose numbers come from tests/tools/raw_g_numpy.py (numpy, lower triangle).
TEST(KernelDifferential, RawRelationshipMatchesNumpy) {
    const int8_t bytes[7][4] = {{0, 1, 2, 5}, {2, 2, 1, 0}, {1, 5, 0, 2}, {0, 0, 1, 1},
                                {2, 1, 5, 0}, {1, 2, 2, 1}, {5, 0, 1, 2}};
    const Vec<double> p{0.1, 0.35, 0.5, 0.62, 0.25, 0.8, 0.45};
    const Vec<double> w{1.0, 0.5, 2.0, 1.25, 0.75, 1.5, 0.3};
    const Vec<double> v{1.0, 0.8, 1.3, 0.6};
    const double lower[4][4] = {
        {5.0345000000000004},
        {2.2476000000000003, 2.6095999999999999},
        {-0.19889999999999994, 2.3088000000000002, 9.4640000000000022},
        {-0.063299999999999912, -0.44520000000000004, -1.8408, 1.2267000000000001}};
    Mat<int8_t> g(7, 4);
    for (int m = 1; m <= 7; ++m)
        for (int j = 1; j <= 4; ++j) g(m, j) = bytes[m - 1][j - 1];
    Mat<int32_t> p32(1, 4);
    Mat<int64_t> p64(1, 4);
    for (int j = 1; j <= 4; ++j) {
        pack_genotypes_32(7, strided_ref<const int8_t>(g.col(j)), 1, strided(p32.col(j)));
        pack_genotypes_64(7, strided_ref<const int8_t>(g.col(j)), 1, strided(p64.col(j)));
    }
    Mat<double> a(4, 4), b(4, 4), c(4, 4);
    int32_t st = 0;
    COMPUTE_RAW_GMATRIX_32(ref(p32), 'T', p, w, v, ref(a), st);
    COMPUTE_RAW_GMATRIX_64(ref(p64), 'T', p, w, v, ref(b), st);
    raw_gmatrix_int8(ref(g), 'T', p, w, v, ref(c), st);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= i; ++j) {
            const double want = lower[i - 1][j - 1];
            for (const Mat<double>* m : {&a, &b, &c}) {
                EXPECT_NEAR((*m)(i, j), want, 1e-13 * (1 + std::abs(want)));
                EXPECT_EQ((*m)(j, i), (*m)(i, j));
            }
        }
}

}  // namespace
}  // namespace quarnel
