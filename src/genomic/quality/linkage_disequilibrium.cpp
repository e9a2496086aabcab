// Pairwise linkage disequilibrium as r^2 over the animals with both genotypes, "ld_results" and
// the LD filter. r^2 is computed in parallel, a block of V markers at a time; one pass in map
// order then flags and writes, so codes and file are those of a one-thread run.
#include "genomic/quality/linkage_disequilibrium.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/result_commit.h"
#include "base/result_place.h"
#include "base/units.h"
#include "genomic/quality/marker_map.h"
#include "genomic/quality/vector_statistics.h"

namespace quarnel {

// A code x is het + 2 hom and x^2 = het + 4 hom (het: code 1, hom: code 2), so every sum over
// the animals known at both markers is a count of bits (k known, h het, H hom):
//   n = |kx & ky|, sum x = |hx & ky| + 2 |Hx & ky|, sum x^2 = |hx & ky| + 4 |Hx & ky|,
//   sum xy = |hx & hy| + 2 |hx & Hy| + 2 |Hx & hy| + 4 |Hx & Hy|.

ld_marker_planes pack_ld_planes(const genomic_module_state& g) {
    ld_marker_planes p;
    const int64_t n = g.data.n_genotyped, nm = g.data.n_markers;
    p.words = (n + 63) / 64;
    p.bits.assign(static_cast<size_t>(3 * p.words * nm), 0);
#pragma omp parallel for schedule(static)
    for (int64_t m = 1; m <= nm; ++m) {
        uint64_t* b = p.bits.data() + (m - 1) * 3 * p.words;
        for (int64_t k = 0; k < n; ++k) {
            const double x = genotype_at(g, k + 1, m);
            const uint64_t bit = uint64_t{1} << (k & 63);
            const int64_t w = k >> 6;
            if (x == 5.0) continue;
            b[w] |= bit;
            if (x == 1.0) b[p.words + w] |= bit;
            if (x == 2.0) b[2 * p.words + w] |= bit;
        }
    }
    return p;
}

double ld_pair_correlation(const ld_marker_planes& p, int64_t v, int64_t x_marker) {
    const int64_t words = p.words;
    const uint64_t *x = p.of(v), *y = p.of(x_marker);
    int64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const uint64_t *kx = x, *hx = x + words, *Hx = x + 2 * words;
    const uint64_t *ky = y, *hy = y + words, *Hy = y + 2 * words;
    for (int64_t w = 0; w < words; ++w) {
        const uint64_t both = kx[w] & ky[w];
        const int64_t h1 = std::popcount(hx[w] & both), H1 = std::popcount(Hx[w] & both);
        const int64_t h2 = std::popcount(hy[w] & both), H2 = std::popcount(Hy[w] & both);
        n += std::popcount(both);
        sx += h1 + 2 * H1;
        sxx += h1 + 4 * H1;
        sy += h2 + 2 * H2;
        syy += h2 + 4 * H2;
        sxy += std::popcount(hx[w] & hy[w]) +
               2 * (std::popcount(hx[w] & Hy[w]) + std::popcount(Hx[w] & hy[w])) +
               4 * std::popcount(Hx[w] & Hy[w]);
    }
    if (n == 0) return 0.0;
    const double dn = static_cast<double>(n);
    const double cxy = static_cast<double>(n * sxy - sx * sy) / dn;
    const double cxx = static_cast<double>(n * sxx - sx * sx) / dn;
    const double cyy = static_cast<double>(n * syy - sy * sy) / dn;
    return cxy / (std::sqrt(cxx * cyy) + 1e-20);
}

namespace {

// The kept values of markers v and x (animals known at both), for the per-pair report.
void kept_values(const genomic_module_state& g, int64_t v, int64_t x, std::vector<double>& a,
                 std::vector<double>& b) {
    a.clear();
    b.clear();
    for (int64_t k = 1; k <= g.data.n_genotyped; ++k) {
        const double gv = genotype_at(g, k, v), gx = genotype_at(g, k, x);
        if (gv == 5.0 || gx == 5.0) continue;
        a.push_back(gv);
        b.push_back(gx);
    }
}

struct ld_settings {
    bool by_chr, by_pos, filter;
    int64_t limit;
    double filter_threshold, output_threshold;
};

}  // namespace

void CALCULATELD(marker_flag_vector& marker_flags, const Vec<double>& allele_frequency,
                 genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const int64_t nm = g.data.n_markers, n = g.data.n_genotyped;
    const ld_settings s{o.LD_by_chr || o.LD_by_pos,        o.LD_by_pos, o.filter_by_LD,
                        static_cast<int64_t>(o.ld_window), o.ld_filter, o.thr_output_LD};
    marker_map& map = g.data.map;

    // Map order.
    std::vector<int64_t> map_order(static_cast<size_t>(nm) + 1, 0);
    if (o.map_given) {
        check_map_indices(map);
        for (int64_t m = 1; m <= nm; ++m) map_order[static_cast<size_t>(map.snp_map(m, 1))] = m;
    } else {
        map.snp_map = Mat<int32_t>(nm, 3);
        for (int64_t m = 1; m <= nm; ++m) {
            map.snp_map(m, 1) = static_cast<int32_t>(m);
            map.snp_map(m, 2) = 1;
            map.snp_map(m, 3) = 1;
            map_order[static_cast<size_t>(m)] = m;
        }
    }
    auto chr = [&](int64_t m) { return map.snp_map(m, 2); };
    auto pos = [&](int64_t m) { return static_cast<int64_t>(map.snp_map(m, 3)); };

    console_line("Calculating LD");
    console_line("    Getting variances");
    std::vector<double> variance(static_cast<size_t>(nm) + 1, 0.0);
    region_exception failure;  // the known genotypes grow inside the region
#pragma omp parallel
    {
        std::vector<double> known;
#pragma omp for schedule(static)
        for (int64_t m = 1; m <= nm; ++m) {
            failure.run([&] {
                known.clear();
                for (int64_t k = 1; k <= n; ++k) {
                    const double x = genotype_at(g, k, m);
                    if (x != 5.0) known.push_back(x);
                }
                variance[static_cast<size_t>(m)] =
                    mean_variance(stat_vector(known.data(), static_cast<int32_t>(known.size())));
            });
        }
    }
    failure.rethrow_if_any();
    console_line("     Getting R2");
    const ld_marker_planes planes = pack_ld_planes(g);

    // Lowest map index j that can pair with the marker at index i: the start of its
    // chromosome, and of its distance window, when the map order runs by chromosome and
    // position; 1 otherwise. Every j below it fails the chromosome or distance test.
    std::vector<int64_t> first_j(static_cast<size_t>(nm) + 1, 1);
    if (s.by_chr) {
        bool sorted = true;
        for (int64_t i = 2; i <= nm && sorted; ++i) {
            const int64_t a = map_order[static_cast<size_t>(i - 1)],
                          b = map_order[static_cast<size_t>(i)];
            sorted = chr(a) < chr(b) || (chr(a) == chr(b) && pos(a) <= pos(b));
        }
        if (sorted) {
            int64_t start = 1;
            for (int64_t i = 1; i <= nm; ++i) {
                const int64_t v = map_order[static_cast<size_t>(i)];
                if (i > 1 && chr(map_order[static_cast<size_t>(i - 1)]) != chr(v)) start = i;
                int64_t lo = start;
                if (s.by_pos) {
                    while (lo < i && pos(v) - pos(map_order[static_cast<size_t>(lo)]) > s.limit) {
                        ++lo;
                    }
                    start = lo;  // the window only moves forward along one chromosome
                }
                first_j[static_cast<size_t>(i)] = lo;
            }
        }
    }

    // The pair tests of the serial order before any genotype is read.
    auto v_takes_part = [&](int64_t v) {
        return marker_flags(v) == 0 && variance[static_cast<size_t>(v)] != 0.0;
    };
    auto x_takes_part = [&](int64_t v, int64_t x) {
        if (marker_flags(x) != 0 || variance[static_cast<size_t>(x)] == 0.0) return false;
        if (s.by_chr && chr(x) != chr(v)) return false;
        if (s.by_pos && pos(v) - pos(x) > s.limit) return false;
        return true;
    };

    const int out = open_new_unit("ld_results", result_file_options());
    auto write_pair = [&](int64_t x, int64_t v, double r2) {
        std::string line;
        line.reserve(100);
        for (int64_t m : {x, v}) {
            line += fmt_I(map.snp_map(m, 1), 12) + fmt_I(chr(m), 12) + fmt_I(pos(m), 12) +
                    fmt_F(allele_frequency(m), 5, 2);
        }
        line += " " + fmt_I(pos(v) - pos(x), 12) + fmt_F(r2, 5, 2);
        write_line(out, line);
    };

    // Blocks of V rows whose candidate ranges hold at most about 4M pairs; r^2 of the block's
    // candidates (NaN where a test failed at the start of the block) in row-major slots.
    constexpr int64_t block_pairs = int64_t{1} << 22;
    std::vector<double> r2;
    std::vector<int64_t> row_start;
    std::vector<double> kv, kx;
    int64_t evaluated = 0;
    for (int64_t i0 = 2; i0 <= nm;) {
        int64_t i1 = i0, slots = 0;
        row_start.assign(1, 0);
        while (i1 <= nm &&
               (i1 == i0 || slots + (i1 - first_j[static_cast<size_t>(i1)]) <= block_pairs)) {
            slots += i1 - first_j[static_cast<size_t>(i1)];
            row_start.push_back(slots);
            ++i1;
        }
        r2.assign(static_cast<size_t>(slots), std::nan(""));
#pragma omp parallel for schedule(dynamic, 1)
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t v = map_order[static_cast<size_t>(i)];
            if (!v_takes_part(v)) continue;
            const int64_t lo = first_j[static_cast<size_t>(i)];
            double* row = r2.data() + row_start[static_cast<size_t>(i - i0)];
            for (int64_t j = lo; j < i; ++j) {
                const int64_t x = map_order[static_cast<size_t>(j)];
                if (!x_takes_part(v, x)) continue;
                const double r = ld_pair_correlation(planes, v, x);
                row[j - lo] = r * r;
            }
        }
        // The serial order: a marker flagged here is skipped for every later V.
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t v = map_order[static_cast<size_t>(i)];
            if (!v_takes_part(v)) continue;
            const int64_t lo = first_j[static_cast<size_t>(i)];
            const double* row = r2.data() + row_start[static_cast<size_t>(i - i0)];
            for (int64_t j = lo; j < i; ++j) {
                const int64_t x = map_order[static_cast<size_t>(j)];
                if (!x_takes_part(v, x)) continue;
                double q = row[j - lo];
                if (o.msg >= 1) {
                    kept_values(g, v, x, kv, kx);
                    const double r = correlation_report(
                        stat_vector(kv.data(), static_cast<int32_t>(kv.size())),
                        stat_vector(kx.data(), static_cast<int32_t>(kx.size())),
                        variance[static_cast<size_t>(v)], variance[static_cast<size_t>(x)], o.msg);
                    q = r * r;
                }
                ++evaluated;
                if (s.filter && q > s.filter_threshold) marker_flags(x) = marker_ld;
                if (q > s.output_threshold) write_pair(x, v, q);
            }
        }
        i0 = i1;
    }
    console_line("LD done");
    // Pairs evaluated: the new file replaces the old one, empty when no pair reached the output
    // threshold. None: an earlier regular file at the name is removed, so that no earlier pairs
    // pass for this run's. A link is never removed through, as its target may lie anywhere and
    // belong to anyone: the empty result is written through it as any result is; a device or
    // a pipe stays, written with nothing.
    struct stat at_name {};
    const bool have_name = ::lstat("ld_results", &at_name) == 0;
    if (evaluated > 0 || (have_name && S_ISLNK(at_name.st_mode))) {
        close_unit(out, close_mode::keep);
    } else {
        close_unit(out, close_mode::remove);
        // The regular file at the name itself, removed relative to its folder and only while it
        // is the file just checked there: a link or anything else put there stays.
        int err = 0;
        std::string left;
        if (!result_remove_file("ld_results", err, &left) && err != 0) {
            console_line("ld_results: the file of an earlier run is not removed (" +
                         result_removal_words(err, left) + "): its pairs are not this run's");
        } else if (!left.empty()) {
            // Removed; what came to its names meanwhile stays, where the words say.
            console_line("ld_results: the file of an earlier run is removed; " + left);
        }
    }
    console_line("LD information stored in file: ld_results");
}

}  // namespace quarnel
