// Linkage disequilibrium: r^2 against plink1.9 --r2, "ld_results" and the filter codes against a
// direct one-thread transcription of the pair loop, at 1 and 4 threads, and the file cases.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/runtime.h"
#include "genomic/quality/linkage_disequilibrium.h"
#include "genomic/quality/vector_statistics.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// 30 unrelated animals by 12 markers without missing genotypes, and plink1.9 --r2 square bin
// (unrounded r^2, lower triangle by rows), from tests/tools/qc_pedigree_ld_reference.py.
const std::vector<std::vector<double>> plink_z = {
    {0, 2, 2, 1, 2, 2, 0, 1, 2, 2, 2, 2}, {2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 1, 1},
    {0, 1, 1, 2, 0, 1, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 1},
    {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 2, 0, 0, 1, 0, 0, 2, 2, 0},
    {0, 2, 2, 2, 2, 1, 0, 2, 2, 1, 2, 2}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2},
    {1, 2, 2, 1, 2, 2, 0, 2, 2, 1, 2, 2}, {2, 1, 2, 2, 1, 1, 2, 1, 1, 1, 0, 1},
    {2, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0}, {1, 2, 2, 1, 2, 2, 2, 2, 2, 1, 2, 2},
    {1, 0, 0, 0, 0, 0, 2, 0, 0, 1, 2, 0}, {2, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2},
    {2, 0, 2, 0, 1, 2, 0, 0, 2, 2, 1, 2}, {0, 0, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 2, 0, 2, 2, 1, 1, 2, 2, 0, 2},
    {1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0}, {0, 2, 2, 1, 2, 2, 2, 2, 2, 0, 2, 2},
    {2, 0, 0, 2, 0, 1, 1, 2, 2, 2, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0, 1, 2, 1, 1},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 0, 1, 2}, {2, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2},
    {2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1}, {1, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0, 0},
    {1, 2, 2, 0, 2, 2, 1, 1, 1, 1, 2, 2}, {1, 2, 2, 1, 2, 2, 1, 0, 2, 2, 0, 2},
    {2, 1, 1, 0, 2, 1, 2, 1, 1, 1, 1, 1}, {2, 1, 2, 0, 2, 2, 0, 2, 2, 0, 2, 2},
};
// Row i - 1 holds the values of marker i with markers 1 to i - 1, so the first row is empty and
// keeps the index simple. The pair (3,2) is at [2][1], 0.6512717304556022.
const std::vector<std::vector<double>> plink_r2 = {
    {},
    {0.002329192546583851},
    {0.018854748603351956, 0.6512717304556022},
    {0.011450381679389313, 0.000758617419752501, 0.033434261588980344},
    {0.0, 0.4520618315976276, 0.5250556558995253, 0.04849911037134822},
    {0.019593613933236574, 0.5279412957837897, 0.7994421516082737, 0.085797538195637,
     0.4321944192847867},
    {0.024770642201834864, 0.02849165194597983, 0.012557019117420942, 0.04236991385951397,
     0.008346554459543354, 0.04161063101689724},
    {0.03966942148760331, 0.47456496073096865, 0.42684334456807793, 0.0003154375118289067,
     0.2625365065556453, 0.4966474348978637, 0.04738797482750777},
    {0.036585365853658534, 0.4965251477048932, 0.7562678839078893, 0.007866319121206479,
     0.38533834586466165, 0.7911872986654395, 0.004475274110539271, 0.6049687562991333},
    {0.06996268656716417, 0.0014021507369982387, 0.008171433336112732, 0.05833428278455053,
     0.013747054202670856, 0.0021229122890626694, 0.09893194577570862, 0.019736030590847414,
     0.03826902074990899},
    {0.020454545454545454, 0.4150197628458498, 0.27425088877602843, 0.023421235253296323,
     0.13123718386876282, 0.23947750362844702, 0.022518765638031693, 0.3245679939894816,
     0.20787139689578715, 0.002544097693351425},
    {0.009022556390977444, 0.5158081539251856, 0.7310874952744991, 0.10359869138495092,
     0.46814404432132967, 0.6967163918504534, 6.897978892184589e-05, 0.31324178214130366,
     0.5730790390610673, 0.004488834025361912, 0.2050580997949419},
};

// Turns a table with one row per animal into the one vector per marker that state_with_genotypes
// takes. The table must not be empty, and its rows must be as long as the first, whose length sets
// the number of markers.
std::unique_ptr<genomic_module_state> state_of(const std::vector<std::vector<double>>& animals) {
    const size_t n = animals.size(), nm = animals[0].size();
    std::vector<std::vector<double>> markers(nm, std::vector<double>(n));
    for (size_t a = 0; a < n; ++a) {
        for (size_t m = 0; m < nm; ++m) markers[m][a] = animals[a][m];
    }
    return testing::state_with_genotypes(markers);
}

// Fills the map with one row per marker: its place in map order, its chromosome and its position.
// The places must be a permutation of 1 to the number of markers, because serial_ld inverts that
// column to walk the markers in map order.
void set_map(genomic_module_state& g, const std::vector<int32_t>& rank,
             const std::vector<int32_t>& chr, const std::vector<int32_t>& pos) {
    g.opt.map_given = true;
    g.data.map.snp_map = Mat<int32_t>(static_cast<int64_t>(chr.size()), 3);
    for (size_t m = 0; m < chr.size(); ++m) {
        const auto r = static_cast<int64_t>(m) + 1;
        g.data.map.snp_map(r, 1) = rank[m];
        g.data.map.snp_map(r, 2) = chr[m];
        g.data.map.snp_map(r, 3) = pos[m];
    }
}

TEST(LinkageDisequilibrium, PairR2EqualsPlink) {
    auto g = state_of(plink_z);
    const ld_marker_planes p = pack_ld_planes(*g);
    for (int64_t i = 1; i <= 12; ++i) {
        for (int64_t j = 1; j < i; ++j) {
            const double r = ld_pair_correlation(p, i, j);
            // The reference holds squares, so the sign of the correlation is not checked here.
            EXPECT_NEAR(r * r, plink_r2[i - 1][j - 1], 1e-13) << i << "," << j;
            // Swapping the two markers must give exactly the same double, without the tolerance
            // allowed against the reference.
            EXPECT_EQ(r, ld_pair_correlation(p, j, i));
        }
    }
}

// The pair loop as a one-thread run performs it, kept values through correlation_report: the
// lines of "ld_results" and the final codes.
std::string serial_ld(genomic_module_state& g, marker_flag_vector& flags, const Vec<double>& freq) {
    const genomic_options& o = g.opt;
    const int64_t nm = g.data.n_markers, n = g.data.n_genotyped;
    const bool by_chr = o.LD_by_chr || o.LD_by_pos;
    const Mat<int32_t>& map = g.data.map.snp_map;
    std::vector<int64_t> order(static_cast<size_t>(nm) + 1);
    // Inverts the first map column, so order[k] is the marker at map place k and slot 0 stays
    // unused. A repeated place would overwrite one marker and leave another slot at 0, which is no
    // valid marker.
    for (int64_t m = 1; m <= nm; ++m) order[static_cast<size_t>(map(m, 1))] = m;
    std::vector<double> var(static_cast<size_t>(nm) + 1);
    for (int64_t m = 1; m <= nm; ++m) {
        std::vector<double> k;
        for (int64_t a = 1; a <= n; ++a) {
            if (g.data.z_by_animal(a, m) != 5) k.push_back(g.data.z_by_animal(a, m));
        }
        // The variance comes from all known genotypes of the marker, not just from the animals it
        // shares with a partner, so it is computed once and reused for each pair.
        var[static_cast<size_t>(m)] =
            mean_variance(stat_vector(k.data(), static_cast<int32_t>(k.size())));
    }
    std::string out;
    for (int64_t i = 2; i <= nm; ++i) {
        const int64_t v = order[static_cast<size_t>(i)];
        // A marker without variance has no defined correlation. Testing the flag of v once is
        // enough, because the inner loop flags only markers that come before v in map order.
        if (flags(v) != 0 || var[static_cast<size_t>(v)] == 0) continue;
        for (int64_t j = 1; j < i; ++j) {
            const int64_t x = order[static_cast<size_t>(j)];
            // This flag has to be read again for each pair, since an earlier v may have given x
            // code 9; from then on x takes part in no pair.
            if (flags(x) != 0 || var[static_cast<size_t>(x)] == 0) continue;
            if (by_chr && map(x, 2) != map(v, 2)) continue;
            // The difference is signed and v comes later in map order, so positions must not fall
            // within a chromosome. A distance equal to the window is still evaluated.
            if (o.LD_by_pos && map(v, 3) - map(x, 3) > o.ld_window) continue;
            std::vector<double> a, b;
            for (int64_t k = 1; k <= n; ++k) {
                const double gv = g.data.z_by_animal(k, v), gx = g.data.z_by_animal(k, x);
                if (gv != 5 && gx != 5) {
                    a.push_back(gv);
                    b.push_back(gx);
                }
            }
            // Genotypes are limited to animals known in both markers, while the variances are
            // those of the full markers. Replacing them with variances of the shared animals would
            // change r wherever codes are missing.
            const double r =
                correlation_report(stat_vector(a.data(), static_cast<int32_t>(a.size())),
                                   stat_vector(b.data(), static_cast<int32_t>(b.size())),
                                   var[static_cast<size_t>(v)], var[static_cast<size_t>(x)], 0);
            // The earlier marker of the pair is dropped and the later one stays, so of a group in
            // full LD the last in map order survives.
            if (o.filter_by_LD && r * r > o.ld_filter) flags(x) = 9;
            // Independent of the filter: the pair that has just cost x its place is still written
            // if it exceeds the output threshold.
            if (r * r > o.thr_output_LD) {
                // The earlier marker is written first, which makes the distance that follows
                // second position minus first.
                for (int64_t m : {x, v}) {
                    out += fmt_I(map(m, 1), 12) + fmt_I(map(m, 2), 12) + fmt_I(map(m, 3), 12) +
                           fmt_F(freq(m), 5, 2);
                }
                out += " " + fmt_I(map(v, 3) - map(x, 3), 12) + fmt_F(r * r, 5, 2) + "\n";
            }
        }
    }
    return out;
}

// 70 animals by 90 markers on 3 chromosomes in a shuffled map order, about 5 % missing, markers
// built from a few underlying ones so that many pairs are in strong LD; some markers start
// with codes of earlier checks.
std::unique_ptr<genomic_module_state> random_state(marker_flag_vector& flags, Vec<double>& freq) {
    // The fixed seed makes repeated calls build the same data. The comparison of the files at 1
    // and 4 threads relies on it.
    std::mt19937 rng(27);
    const int n = 70, nm = 90;
    std::vector<std::vector<double>> z(n, std::vector<double>(nm));
    std::vector<int> base(n);
    for (int m = 0; m < nm; ++m) {
        // Every sixth marker draws a new set of underlying codes, so the 90 markers form 15 groups
        // of 6 that are related within the group.
        if (m % 6 == 0) {
            for (int& b : base) b = static_cast<int>(rng() % 3);
        }
        for (int a = 0; a < n; ++a) {
            int c = base[static_cast<size_t>(a)];
            // The share of animals with a redrawn code grows through the group, from 5 % for its
            // first marker to 25 % for its sixth. This spreads r^2 over both sides of the
            // thresholds.
            if (rng() % 100 < static_cast<unsigned>(5 + 4 * (m % 6)))
                c = static_cast<int>(rng() % 3);
            // The first 5 is the percentage, the second the code of a missing genotype.
            z[static_cast<size_t>(a)][static_cast<size_t>(m)] = rng() % 100 < 5 ? 5 : c;
        }
    }
    auto g = state_of(z);
    std::vector<int32_t> perm(nm), chr(nm), pos(nm), rank(nm);
    for (int m = 0; m < nm; ++m) perm[static_cast<size_t>(m)] = m;
    std::shuffle(perm.begin(), perm.end(), rng);
    // Map position k (1-based) holds marker perm[k-1]: chromosome 1 + k / 30, positions 100 k.
    for (int k = 0; k < nm; ++k) {
        const auto m = static_cast<size_t>(perm[static_cast<size_t>(k)]);
        rank[m] = k + 1;
        chr[m] = 1 + k / 30;
        // Positions rise with k, as the window test needs. Markers 7 places apart are exactly 700
        // apart because k % 7 is equal, so the row with window 700 meets the limit itself; 8
        // places apart gives at least 794.
        pos[m] = 100 * (k + 1) + (k % 7);
    }
    set_map(*g, rank, chr, pos);
    flags = marker_flag_vector(nm, 0);
    // These are marker numbers, not map places. Both markers must stay out of all pairs and keep
    // their codes.
    flags(5) = 7;
    flags(40) = 3;
    freq = Vec<double>(nm, 0.0);
    // The frequencies 0.01 to 0.90 remain distinct at two decimals, so a line that took the
    // frequency of another marker would show.
    for (int m = 1; m <= nm; ++m) freq(m) = 0.01 * m;
    return g;
}

TEST(LinkageDisequilibrium, SameFileAndCodesAsOneThreadRunAtAnyThreadCount) {
    struct row {
        const char* name;
        bool by_chr, by_pos, filter;
        int32_t window;
        double output;
    };
    // Every output threshold lies below the filter threshold of 0.5 set further down, so the file
    // also holds pairs that flag nothing.
    const std::vector<row> rows = {{"all pairs, filter", false, false, true, 0, 0.3},
                                   {"by chromosome, filter", true, false, true, 0, 0.1},
                                   {"by position 700, filter", true, true, true, 700, 0.05},
                                   {"all pairs, no filter", false, false, false, 0, 0.2}};
    const int threads_before = omp_max_threads();
    for (const row& w : rows) {
        std::string first_file;
        marker_flag_vector first_flags;
        // The run with 1 thread must come first, because it stores the file and flags that the run
        // with 4 is compared with.
        for (int threads : {1, 4}) {
            testing::scoped_directory in(
                testing::scratch_folder(std::string("qc_ld_") + std::to_string(threads)));
            marker_flag_vector flags, expect_flags;
            Vec<double> freq;
            auto g = random_state(flags, freq);
            g->opt.LD_by_chr = w.by_chr;
            g->opt.LD_by_pos = w.by_pos;
            g->opt.ld_window = w.window;
            g->opt.filter_by_LD = w.filter;
            g->opt.ld_filter = 0.5;
            g->opt.thr_output_LD = w.output;
            // Both the reference and the tested run write code 9 into their flags, so each starts
            // from its own copy.
            expect_flags = flags;
            const std::string expect = serial_ld(*g, expect_flags, freq);
            omp_set_threads(threads);
            const auto r = testing::run_captured([&] { CALCULATELD(flags, freq, *g); });
            omp_set_threads(threads_before);
            EXPECT_EQ(r.output,
                      "Calculating LD\n    Getting variances\n     Getting R2\nLD done\n"
                      "LD information stored in file: ld_results\n");
            const std::string file = testing::read_file("ld_results");
            EXPECT_EQ(file, expect) << w.name << " at " << threads;
            EXPECT_EQ(flags.raw(), expect_flags.raw()) << w.name << " at " << threads;
            // Keeps two empty files from passing as equal. A line takes 101 bytes with its line
            // end, so more than 1000 bytes means at least 10 pairs.
            EXPECT_GT(file.size(), 1000u) << w.name;
            if (w.filter) {
                EXPECT_GT(std::count(flags.raw().begin(), flags.raw().end(), 9), 5) << w.name;
            }
            if (threads == 1) {
                first_file = file;
                first_flags = flags;
            } else {
                EXPECT_EQ(file, first_file);
                EXPECT_EQ(flags.raw(), first_flags.raw());
            }
        }
    }
}

// Enough pairs for several blocks of the parallel step: markers flagged in one block are
// skipped in the next exactly as in the one-thread order (reference: the same loop with the
// pair kernel checked above).
TEST(LinkageDisequilibrium, FlagsCarryAcrossBlocks) {
    testing::scoped_directory in(testing::scratch_folder("qc_ld_blocks"));
    std::mt19937 rng(3);
    // 3200 markers give 5118400 pairs. They are drawn independently, but with only 12 animals some
    // pairs exceed the thresholds by chance.
    const int n = 12, nm = 3200;
    std::vector<std::vector<double>> z(n, std::vector<double>(nm));
    for (int m = 0; m < nm; ++m) {
        for (int a = 0; a < n; ++a) {
            z[static_cast<size_t>(a)][static_cast<size_t>(m)] = static_cast<double>(rng() % 3);
        }
    }
    auto g = state_of(z);
    g->opt.filter_by_LD = true;
    g->opt.ld_filter = 0.7;
    // Above the filter threshold on purpose of coverage: a pair with r^2 of 0.72 flags its earlier
    // marker but writes no line.
    g->opt.thr_output_LD = 0.75;
    Vec<double> freq(nm, 0.5);
    marker_flag_vector expect_flags(nm, 0);
    std::string expect;
    const ld_marker_planes p = pack_ld_planes(*g);
    for (int64_t v = 2; v <= nm; ++v) {
        for (int64_t x = 1; x < v; ++x) {
            // The flag of v needs no test in this loop. Only markers before the current v have
            // been flagged so far, so v itself still has 0 when its turn comes.
            if (expect_flags(x) != 0) continue;
            const double r = ld_pair_correlation(p, v, x), q = r * r;
            if (q > g->opt.ld_filter) expect_flags(x) = 9;
            if (q > g->opt.thr_output_LD) {
                // The state has no map, so the expected line uses the marker number as map place,
                // 1 for chromosome and position, and distance 0.
                expect += fmt_I(x, 12) + fmt_I(1, 12) + fmt_I(1, 12) + fmt_F(0.5, 5, 2) +
                          fmt_I(v, 12) + fmt_I(1, 12) + fmt_I(1, 12) + fmt_F(0.5, 5, 2) + " " +
                          fmt_I(0, 12) + fmt_F(q, 5, 2) + "\n";
            }
        }
    }
    const int threads_before = omp_max_threads();
    for (int threads : {1, 4}) {
        // Both runs share one state and differ in their new flags, so equal results also require
        // that the first run leaves the genotypes usable for the second.
        marker_flag_vector flags(nm, 0);
        omp_set_threads(threads);
        testing::run_captured([&] { CALCULATELD(flags, freq, *g); });
        omp_set_threads(threads_before);
        EXPECT_EQ(flags.raw(), expect_flags.raw()) << threads;
        EXPECT_EQ(testing::read_file("ld_results"), expect) << threads;
    }
    // Without enough flagged markers the test would say nothing about flags carried from block to
    // block.
    EXPECT_GT(std::count(expect_flags.raw().begin(), expect_flags.raw().end(), 9), 100);
}

TEST(LinkageDisequilibrium, FileCasesAndFilterOrder) {
    testing::scoped_directory in(testing::scratch_folder("qc_ld_cases"));
    // Three markers in full LD: the first two in map order get code 9, the third keeps 0.
    const std::vector<std::vector<double>> same = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}};
    // Marker 2 meets marker 1 and flags it; marker 3 then skips marker 1 and flags marker 2. The
    // pair (1,3) is therefore missing from the expected file.
    auto g = state_of(same);
    g->opt.filter_by_LD = true;
    marker_flag_vector flags(3, 0);
    Vec<double> freq = {0.5, 0.5, 0.25};
    testing::run_captured([&] { CALCULATELD(flags, freq, *g); });
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{9, 9, 0}));
    // No map: every marker on chromosome 1 at position 1, map numbers 1..n, distances 0.
    EXPECT_EQ(g->data.map.snp_map(3, 1), 3);
    EXPECT_EQ(testing::read_file("ld_results"),
              "           1           1           1 0.50           2           1           1 0.50 "
              "           0 1.00\n"
              "           2           1           1 0.50           3           1           1 0.25 "
              "           0 1.00\n");

    // One marker: nothing evaluated, an old "ld_results" removed.
    {
        auto one = state_of({{0}, {1}, {2}});
        marker_flag_vector f(1, 0);
        Vec<double> p = {0.5};
        // The file left by the run above is still in the folder, and it is the old one that has to
        // disappear.
        testing::run_captured([&] { CALCULATELD(f, p, *one); });
        EXPECT_FALSE(std::filesystem::exists("ld_results"));
    }
    // Pairs evaluated, none above the output threshold: the file exists and is empty.
    {
        // The markers are 0, 1, 2, 1 and 1, 1, 0, 0. The products of deviations sum to -1 and the
        // squares to 2 and 1, so r^2 is 1 / 2, below the threshold of 0.9.
        auto h = state_of({{0, 1}, {1, 1}, {2, 0}, {1, 0}});
        marker_flag_vector f(2, 0);
        Vec<double> p = {0.5, 0.25};
        // With old text in place, an empty file afterwards shows that the run replaced it and did
        // not just leave it alone.
        testing::write_file("ld_results", "old\n");
        h->opt.thr_output_LD = 0.9;
        testing::run_captured([&] { CALCULATELD(f, p, *h); });
        EXPECT_TRUE(std::filesystem::exists("ld_results"));
        EXPECT_EQ(testing::read_file("ld_results"), "");
    }
    // By position 1000: 5000-6000 evaluated, 5000-6001 not; another chromosome never.
    {
        auto h = state_of({{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}});
        // Markers 1 and 2 are exactly 1000 apart and are written; 2 and 3 are 1001 apart and are
        // not. Marker 4 is only 1 from marker 3 but on chromosome 2.
        set_map(*h, {1, 2, 3, 4}, {1, 1, 1, 2}, {5000, 6000, 7001, 7002});
        h->opt.LD_by_pos = true;
        h->opt.ld_window = 1000;
        marker_flag_vector f(4, 0);
        Vec<double> p = {0.5, 0.5, 0.5, 0.5};
        testing::run_captured([&] { CALCULATELD(f, p, *h); });
        const std::string file = testing::read_file("ld_results");
        EXPECT_EQ(
            file,
            "           1           1        5000 0.50           2           1        6000 0.50 "
            "        1000 1.00\n");
        // Two blocks of three 12-wide integers and a 5-wide frequency make 82, then a blank, the
        // 12-wide distance and the 5-wide r^2 make 100.
        EXPECT_EQ(file.find('\n'), 100u);
    }
}

// No pair tested (every marker on a chromosome of its own): no earlier pairs pass for this run's,
// and nothing is removed through a link, whose target lies outside the folder.
TEST(LinkageDisequilibrium, NoPairLeavesNoEarlierPairsAndKeepsLinkTargets) {
    namespace fs = std::filesystem;
    const std::string root = testing::scratch_folder("qc_ld_no_pair");
    fs::create_directories(root + "/run");
    fs::create_directories(root + "/outside");
    testing::scoped_directory in(root + "/run");
    struct no_pair_case {
        std::string name;
        std::string before;  // "" nothing, "file" a regular file, "link" a link leading outside
        bool name_after;     // something at "ld_results" afterwards
    };
    const std::vector<no_pair_case> cases = {
        {"nothing", "", false},
        {"regular file", "file", false},
        {"link", "link", true},
    };
    for (const no_pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears what the previous case left, as create_symlink fails on a name in use. Removing a
        // link does not touch its target.
        fs::remove("ld_results", ec);
        // Written anew for each case, so that the cases without a link can show that the run
        // leaves this file alone.
        testing::write_file("../outside/target", "old pairs\n");
        if (c.before == "file") testing::write_file("ld_results", "old pairs\n");
        // A relative link target is resolved from the folder of the link, here run, and so leads
        // to outside/target.
        if (c.before == "link") fs::create_symlink("../outside/target", "ld_results");
        auto h = state_of({{0, 0}, {1, 1}, {2, 2}, {1, 0}});
        // The only two markers are on different chromosomes, so with LD_by_chr no pair remains to
        // be tested.
        set_map(*h, {1, 2}, {1, 2}, {100, 100});
        h->opt.LD_by_chr = true;
        marker_flag_vector f(2, 0);
        Vec<double> p = {0.5, 0.5};
        testing::run_captured([&] { CALCULATELD(f, p, *h); });
        // symlink_status looks at the name itself; a plain exists would follow the link and report
        // on its target.
        EXPECT_EQ(fs::exists(fs::symlink_status("ld_results")), c.name_after);
        if (c.before == "link") {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status("ld_results")));
            ASSERT_TRUE(fs::exists("../outside/target"));
            // The link and its target both remain, but the target is emptied, so reading through
            // the link finds no earlier pairs.
            EXPECT_EQ(testing::read_file("../outside/target"), "");
        } else {
            EXPECT_EQ(testing::read_file("../outside/target"), "old pairs\n");
        }
    }
}

// An allocation that fails while the threads gather a marker's known genotypes reaches the
// caller as std::bad_alloc.
TEST(LinkageDisequilibrium, FailedAllocationReachesTheCaller) {
    testing::scoped_directory in(testing::scratch_folder("qc_ld_allocation"));
    marker_flag_vector flags;
    Vec<double> freq;
    auto g = random_state(flags, freq);
    const int threads_before = omp_max_threads();
    omp_set_threads(4);
    {
        // Created only after random_state, which allocates as well, and confined to this block so
        // that it is gone before the thread count is restored.
        testing::failing_region_allocations refuse;
        // An exception may not leave an OpenMP parallel region, so the run has to catch it inside
        // and throw again outside; otherwise the program would end instead of reaching this check.
        EXPECT_THROW(testing::run_captured([&] { CALCULATELD(flags, freq, *g); }), std::bad_alloc);
        // Shows that an allocation was really refused, so the exception is not credited to some
        // other cause.
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_threads(threads_before);
}

}  // namespace
}  // namespace quarnel
