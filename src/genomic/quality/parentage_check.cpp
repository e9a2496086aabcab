// Parent-progeny Mendelian conflicts by marker and by animal, and the parent search.
#include "genomic/quality/parentage_check.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/quality/hwe_check.h"

namespace quarnel {
namespace {

constexpr int unit_conflicts = 876, unit_conflicts_all = 877, unit_falmirs = 567;
constexpr int unit_error_rate = 791, unit_new_pedigree = 878, unit_new_ids = 879;
constexpr int32_t no_count = INT32_MAX;  // new_pedigree columns 5 and 6 before a choice

// trio_table[s][d][p] = 1 for the 12 (sire, dam, progeny) code triples that no transmission of
// one allele from each parent explains; every triple holding a 3, 4 or 5 is 0.
struct trio_conflict_table {
    // Tells whether the table is filled, so that it is built once and can be dropped by
    // reset_trio_conflict_table.
    bool set = false;
    std::array<std::array<std::array<int32_t, 6>, 6>, 6> t{};
};
trio_conflict_table& trio_table() {
    static trio_conflict_table table;
    return table;
}

void build_trio_table() {
    trio_conflict_table& tb = trio_table();
    tb = {};
    auto on = [&](int s, int d, int p) { tb.t[s][d][p] = 1; };
    // A sire coded 2 passes on one copy of the counted allele, so progeny 0 is impossible whatever
    // the dam. The next two entries cover a dam coded 2 with sire 0 or 1; sire 2 with dam 2 is
    // already in this loop.
    for (int d = 0; d <= 2; ++d) on(2, d, 0);  // progeny 0, sire 2
    on(0, 2, 0);                               // progeny 0, dam 2
    on(1, 2, 0);
    // Two parents coded 0 can only give 0 and two coded 2 can only give 2, so progeny 1 conflicts
    // with both pairs.
    on(0, 0, 1);
    on(2, 2, 1);
    // Mirror image of the first group: progeny 2 needs one copy from both sides, which a parent
    // coded 0 cannot supply.
    for (int d = 0; d <= 2; ++d) on(0, d, 2);  // progeny 2, sire 0
    on(1, 0, 2);                               // progeny 2, dam 0
    on(2, 0, 2);
    tb.set = true;
    list_write("Set trio conflict table");
}

// Heterozygotes and missing codes both fail this test, so a missing genotype cannot produce a
// conflict in any of the counts built on it.
bool homozygous(int8_t c) { return c == 0 || c == 2; }

int8_t code_of(double v) { return static_cast<int8_t>(static_cast<int32_t>(v)); }

// The codes of every genotyped animal, one contiguous row of all markers per animal. Z is
// copied once in tiles of animals so that neither layout is read with a long stride; the
// checks then read each animal's markers in order.
// cost: n_genotyped x n_markers reads; workspace n_genotyped x n_markers bytes.
class code_rows {
  public:
    explicit code_rows(const genomic_module_state& g)
        : m_(static_cast<size_t>(g.data.n_markers)),
          codes_(static_cast<size_t>(g.data.n_genotyped) * m_) {
        const int64_t n = g.data.n_genotyped, m = g.data.n_markers;
        int8_t* out = codes_.data();
        // In this layout a column of z_by_marker already holds one animal's markers, so the copy
        // is row by row and a thread writes only the rows it was given.
        if (g.opt.transpose_markers) {
#pragma omp parallel for schedule(static)
            for (int64_t i = 1; i <= n; ++i) {
                const double* z = g.data.z_by_marker.col(i);
                int8_t* row = out + static_cast<size_t>(i - 1) * m_;
                for (int64_t j = 0; j < m; ++j) row[j] = code_of(z[j]);
            }
            return;
        }
        // The division rounds up: 130 animals give 3 tiles, the last holding 2 animals. A tile
        // owns whole rows of the output, so threads working on different tiles do not write the
        // same element.
        constexpr int64_t tile = 64;
        const int64_t tiles = (n + tile - 1) / tile;
#pragma omp parallel for schedule(static)
        for (int64_t t = 0; t < tiles; ++t) {
            const int64_t i0 = t * tile, i1 = std::min(n, i0 + tile);
            // Markers form the outer loop inside a tile: up to 64 neighbouring values of one
            // marker column are read and spread over as many output rows before moving to the next
            // marker.
            for (int64_t j = 0; j < m; ++j) {
                const double* z = g.data.z_by_animal.col(j + 1);
                for (int64_t i = i0; i < i1; ++i)
                    out[static_cast<size_t>(i) * m_ + static_cast<size_t>(j)] = code_of(z[i]);
            }
        }
    }
    // All markers of genotyped animal k.
    genotype_codes row(int64_t k) const {
        // k counts from 1. With 5 markers, animal 3 starts at offset 10. The result is a view into
        // codes_, so it must not outlive this object.
        return {codes_.data() + static_cast<size_t>(k - 1) * m_, m_};
    }

  private:
    // Must stay declared before codes_: members are initialised in declaration order and the size
    // of codes_ is computed from m_.
    size_t m_;
    std::vector<int8_t> codes_;
};

// count_opposite_homozygotes of two animals' codes at the accepted markers (flag 0), without
// gathering those markers first. cost: one pass over the two rows.
int32_t accepted_opposite_homozygotes(genotype_codes a, genotype_codes b,
                                      const marker_flag_vector& flags) {
    const int8_t* f = flags.data();
    int32_t count = 0;
    for (size_t j = 0; j < a.size(); ++j) {
        // The comparison result is added as 0 or 1. Codes 0 against 2 at a marker with flag 0 add
        // 1; the same pair at a flagged marker adds nothing.
        count += f[j] == 0 && homozygous(a[j]) && homozygous(b[j]) && a[j] != b[j];
    }
    return count;
}

int32_t count_accepted(const marker_flag_vector& flags) {
    int32_t n = 0;
    for (int8_t f : flags) n += f == 0;
    return n;
}

// Genotyped position of pedigree number `a` (0 for none or not genotyped).
int32_t genotyped_position(const genomic_module_state& g, int32_t a) {
    // Pedigree numbers are row numbers of pedigree_array, and column 4 holds the position among
    // the genotyped animals. The test on a must come first, because an unknown parent is 0 and has
    // no row.
    return a >= 1 ? g.data.pedigree_array(a, 4) : 0;
}

// Original identifier of pedigree number a, 25 characters; the number itself when the
// identifiers were not read.
std::string id25(const genomic_module_state& g, int32_t a) {
    // The identifiers are indexed by the pedigree number itself, without subtracting 1. The bound
    // test also sends numbers to the fallback text when the list is empty or shorter.
    const auto t = static_cast<size_t>(a);
    if (t < g.data.orig_ids.size()) return fit(g.data.orig_ids[t], 25);
    return fit(std::to_string(a), 25);
}
std::string id_trim(const genomic_module_state& g, int32_t a) {
    return std::string(trim(id25(g, a)));
}
// The identifier right-aligned in w characters, or its first w characters when longer.
std::string id_right(const genomic_module_state& g, int32_t a, size_t w) {
    const std::string s = id_trim(g, a);
    return s.size() >= w ? s.substr(0, w) : std::string(w - s.size(), ' ') + s;
}

int32_t value_or_zero(const Vec<int32_t>& v, int32_t a) {
    // An absent or short vector reads as 0, which the parent search treats as "unknown" for year
    // and role.
    return a >= 1 && a <= v.size() ? v(a) : 0;
}

std::string i0(int64_t v) { return std::to_string(v); }

// ------------------------------------------------------------------------------------------
// Marker stage.

void marker_stage(int32_t verify_parentage, const code_rows& rows, marker_flag_vector& flags,
                  genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const Mat<int32_t>& ped = g.data.pedigree_array;
    const Vec<int32_t>& status = g.data.animal_status;
    const auto nm = static_cast<size_t>(g.data.n_markers);
    console_line("");
    console_line(" Checking SNPs for Mendelian conflicts");
    // The evaluations in pedigree order: a progeny with one parent, or with both as a trio.
    struct evaluation {
        int32_t progeny, parent, other;  // genotyped positions; other is the dam of a trio
        bool trio;
    };
    std::vector<evaluation> evals;
    for (int64_t r = 1; r <= ped.rows(); ++r) {
        const int32_t ga = ped(r, 4);
        // Animals already rejected give no evidence about markers, either as progeny here or as
        // parents through s_ok and d_ok below.
        if (ga == 0 || status(ga) != 0) continue;
        const int32_t gs = genotyped_position(g, ped(r, 2)), gd = genotyped_position(g, ped(r, 3));
        if (gs == 0 && gd == 0) continue;
        const bool s_ok = gs != 0 && status(gs) == 0, d_ok = gd != 0 && status(gd) == 0;
        // With the trio option, two accepted parents make one evaluation; without it they make
        // two. When just one of two genotyped parents is accepted, the trio falls back to a pair.
        // The choice changes the divisor of the marker rates.
        if (gs != 0 && gd != 0 && o.trio) {
            if (s_ok && d_ok) {
                evals.push_back({ga, gs, gd, true});
            } else if (s_ok) {
                evals.push_back({ga, gs, 0, false});
            } else if (d_ok) {
                evals.push_back({ga, gd, 0, false});
            }
        } else {
            if (s_ok) evals.push_back({ga, gs, 0, false});
            if (d_ok) evals.push_back({ga, gd, 0, false});
        }
    }
    const bool any_trio =
        std::any_of(evals.begin(), evals.end(), [](const evaluation& e) { return e.trio; });
    // The table has to exist before the parallel region: trio_conflicts_by_snp would otherwise
    // build the shared table from several threads at once.
    if (any_trio && !trio_table().set) build_trio_table();
    // Conflicts per marker over all evaluations: each thread sums the evaluations it takes, then
    // the integer sums are added, so the counts do not depend on the threads.
    std::vector<int32_t> conflicts(nm, 0);
    region_exception failure;  // the threads' own counts are made inside the region
#pragma omp parallel
    {
        std::vector<int32_t> mine, indicator;
        // An exception may not leave an OpenMP region, so work that can throw, including these
        // allocations, runs through failure and is rethrown after the region.
        failure.run([&] {
            mine.assign(nm, 0);
            indicator.assign(nm, 0);
        });
#pragma omp for schedule(dynamic, 8)
        for (size_t e = 0; e < evals.size(); ++e) {
            failure.run([&] {
                const evaluation& v = evals[e];
                if (v.trio) {
                    trio_conflicts_by_snp(rows.row(v.parent), rows.row(v.other),
                                          rows.row(v.progeny), indicator, &flags);
                } else {
                    pair_conflicts_by_snp(rows.row(v.progeny), rows.row(v.parent), indicator,
                                          &flags);
                }
                // The indicator is cleared inside both conflict functions, so it holds the 0 or 1
                // of this evaluation alone. Markers with a non-zero flag stay 0 and collect no
                // conflicts.
                for (size_t j = 0; j < nm; ++j) mine[j] += indicator[j];
            });
        }
#pragma omp critical
        // One thread at a time adds its sums. After a failure the sums are skipped, since a
        // thread's own vector may not have been allocated to nm entries.
        if (!failure.failed()) {
            for (size_t j = 0; j < nm; ++j) conflicts[j] += mine[j];
        }
    }
    failure.rethrow_if_any();
    const auto evaluations = static_cast<int32_t>(evals.size());
    // Too few evaluations leave the flags as they were, and the animal stage then runs with the
    // unchanged set of markers.
    if (evaluations < o.number_parent_progeny_evaluations) {
        console_line("    SNPs not masked, low # parent-progeny evaluations: " + i0(evaluations));
        // The rates are written only beside the masking they explain; the file asked for is not,
        // and one of that name from a run before would pass for this run's.
        if (o.out_snp_exclusion_error_rate) {
            console_line(
                "    No \"SNP_Mendelian_error_rate\" written (OPTION "
                "out_snp_exclusion_error_rate): " +
                i0(evaluations) + " parent-progeny evaluations, fewer than the " +
                i0(o.number_parent_progeny_evaluations) +
                " of OPTION number_parent_progeny_evaluations; a file of that name is "
                "an earlier run's");
        }
        return;
    }
    const bool rate_file = o.out_snp_exclusion_error_rate;
    if (rate_file) {
        open_unit(unit_error_rate, "SNP_Mendelian_error_rate", result_file_options());
        console_line("");
        console_line(
            "    Statistics for SNP Mendelian error rate in file:\"SNP_Mendelian_error_rate\"");
    }
    // Counted before the loop below, so the number includes markers this stage goes on to reject.
    const std::string effective = "    Total number of effective SNP: " + i0(count_accepted(flags));
    console_line("");
    console_line(effective);
    write_line(unit_conflicts, effective);
    console_line("    Total number of parent-progeny evaluations: " + i0(evaluations));
    int32_t rejected = 0;
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        const int32_t c = conflicts[static_cast<size_t>(j - 1)];
        // All markers share one divisor, the number of evaluations, including those where a
        // genotype was missing: 6 conflicts in 200 evaluations give 0.03.
        const float rate = static_cast<float>(c) / static_cast<float>(evaluations);
        if (rate_file) {
            write_line(unit_error_rate, " Snp " + fmt_I(j, 10) + fmt_I(c, 10) +
                                            fmt_I(evaluations, 10) + fmt_F(rate, 10, 4));
        }
        // The test c > 0 keeps a threshold of 0 from rejecting markers without a conflict. A rate
        // equal to the threshold is rejected, unlike the animal ratio, which must exceed its
        // limit. Modes other than 3 leave the flags alone.
        if (c > 0 && static_cast<double>(rate) >= o.exclusion_threshold_snp &&
            verify_parentage == 3 && flags(j) == 0) {
            // The flag is what protects the animal stage: it reads the codes copied before this
            // blanking and skips the marker because its flag is no longer 0.
            flags(j) = marker_mendelian_error;
            blank_marker(g, j);
            ++rejected;
        }
    }
    if (rate_file) close_unit(unit_error_rate);
    const std::string line = "    Number of SNPs with Mendelian conflicts: " + i0(rejected);
    console_line(line);
    write_line(unit_conflicts, line);
}

// ------------------------------------------------------------------------------------------
// Animal stage.

struct animal_tallies {
    // Indexed by genotyped position from 1, with entry 0 unused, and all starting at zero. The
    // "tot" vectors count tests, the others count the conflicts found in them.
    std::vector<int32_t> sire, tot_sire, dam, tot_dam, ind, tot_ind;  // [1..n_genotyped]
    explicit animal_tallies(size_t n)
        : sire(n + 1), tot_sire(n + 1), dam(n + 1), tot_dam(n + 1), ind(n + 1), tot_ind(n + 1) {}
};

void write_summary_table(const animal_tallies& t, const genomic_module_state& g) {
    const bool orig = g.opt.lorigID;
    // Pads on the left to 12 characters. The text must not be longer than 12, because the unsigned
    // subtraction would wrap around.
    auto a12 = [](const char* s) { return fit("", 12 - std::string_view(s).size()) + s; };
    write_line(unit_conflicts, " ");
    std::string head = a12("#_Gen") + a12("Kaldr_Id");
    if (orig) head += " " + a12("OrigId");
    for (const char* h : {"#_sire", "tot_#_sire", "#_dam", "tot_#_dam", "#_ind", "tot_#_ind"}) {
        head += a12(h);
    }
    write_line(unit_conflicts, head);
    for (int64_t k = 1; k <= g.data.n_genotyped; ++k) {
        const auto i = static_cast<size_t>(k);
        // Animals without a conflict in any role are left out, even when they were tested.
        if (t.sire[i] + t.dam[i] + t.ind[i] <= 0) continue;
        std::string row = fmt_I(k, 12) + fmt_I(g.data.genId(k), 12);
        if (orig) row += " " + id_right(g, g.data.genId(k), 12);
        for (int32_t v :
             {t.sire[i], t.tot_sire[i], t.dam[i], t.tot_dam[i], t.ind[i], t.tot_ind[i]}) {
            row += fmt_I(v, 12);
        }
        write_line(unit_conflicts, row);
    }
}

void write_new_pedigree(const Mat<int32_t>& np, const genomic_module_state& g) {
    open_unit(unit_new_pedigree, "", result_file_options());
    open_unit(unit_new_ids, "", result_file_options());
    for (int64_t i = 1; i <= np.rows(); ++i) {
        std::string a, b;
        // The first file gets the six numbers and then the identifiers of animal, sire and dam at
        // fixed width; the second gets the same three identifiers trimmed, one blank after each.
        for (int c = 1; c <= 6; ++c) a += i0(np(i, c)) + " ";
        for (int c = 1; c <= 3; ++c) {
            a += id25(g, np(i, c)) + " ";
            b += id_trim(g, np(i, c)) + " ";
        }
        write_line(unit_new_pedigree, a);
        write_line(unit_new_ids, b);
    }
}

void closing_box(int32_t verify_parentage) {
    list_write(" ");
    if (verify_parentage == 1) {
        list_write("   ***************************************************************");
        list_write("   ** OPTION 1 - Conflicts were only detected - No changes !!!! **");
        list_write("   ***************************************************************");
    } else if (verify_parentage == 2) {
        list_write("   **************************************************");
        list_write("   ** OPTION 2 - Detect and search for parent      **");
        list_write("   **            not implemented - No changes !!!! **");
        list_write("   **************************************************");
        list_write("    Generating new pedigree !!!");
    } else if (verify_parentage == 3) {
        list_write("   ****************************************************************");
        list_write("   **      ALL PROGENY with conflicts will be removed !!!!       **");
        list_write("   **                                                            **");
        list_write("   **     Use falmirot program to correct conflicts !!      **");
        list_write("   ****************************************************************");
    }
}

// Declared ahead because animal_stage calls it, while its body stands at the end with the public
// wrapper. The progeny is given as a pedigree row, not as a genotyped position.
void search_parent_in(const code_rows& rows, int32_t progeny,
                      const marker_flag_vector& marker_flags, int32_t column,
                      Mat<int32_t>& new_pedigree, const genomic_module_state& g);

// Works in three steps: a serial walk lists the tests and their totals, a parallel loop fills in
// the counts, and a second serial walk judges, writes and marks. Keeping output and marks serial
// makes the files and statuses the same at any thread count.
void animal_stage(int32_t verify_parentage, const code_rows& rows, const marker_flag_vector& flags,
                  Mat<int32_t>& new_pedigree, genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const Mat<int32_t>& ped = g.data.pedigree_array;
    Vec<int32_t>& status = g.data.animal_status;
    const bool orig = o.lorigID;
    console_line("");
    console_line(" Checking Animals for Mendelian conflicts");
    // Taken after the marker stage, so markers rejected there are no longer in the divisor.
    const int32_t neff = count_accepted(flags);
    const std::string eff_line =
        "    Total number of effective SNP for checks on Animals: " + i0(neff);
    console_line("");
    console_line(eff_line);
    write_line(unit_conflicts, eff_line);
    write_line(unit_conflicts, "");
    // With 50000 markers of which 40000 are accepted, 1000 conflicts give 0.02 on all markers and
    // 0.025 on the accepted ones. The conflicts themselves come from accepted markers in both
    // cases.
    const int32_t divisor = o.whichsnpdiv == 2 ? g.data.n_markers : neff;
    animal_tallies t(static_cast<size_t>(g.data.n_genotyped));
    int32_t nconf = 0;
    // Wider than the marker stage, which takes status 0 alone: animals with status 2 are also
    // tested, both as progeny and as parent.
    auto accepted_status = [&](int32_t k) { return status(k) == 0 || status(k) == 2; };

    // The tests in pedigree order, each an animal against its sire (column 2) or dam (3). The
    // walk's marks keep every animal it tests accepted, so the list is fixed before the walk and
    // the counts of opposite homozygotes are taken in parallel.
    struct parent_test {
        int64_t row;
        int32_t progeny, column, count;
    };
    std::vector<parent_test> tests;
    for (int64_t r = 1; r <= ped.rows(); ++r) {
        const int32_t ga = ped(r, 4);
        if (ga == 0) continue;
        const int32_t gs = genotyped_position(g, ped(r, 2)), gd = genotyped_position(g, ped(r, 3));
        if (gs == 0 && gd == 0) continue;
        if (!accepted_status(ga)) continue;
        const auto a = static_cast<size_t>(ga);
        // Exactly one parent is genotyped in this branch and the next, so the animal gets one test
        // and adds one to its own total and to that parent's.
        if (gd == 0) {
            if (accepted_status(gs)) {
                ++t.tot_sire[static_cast<size_t>(gs)];
                ++t.tot_ind[a];
                tests.push_back({r, ga, 2, 0});
            }
        } else if (gs == 0) {
            if (accepted_status(gd)) {
                ++t.tot_dam[static_cast<size_t>(gd)];
                ++t.tot_ind[a];
                tests.push_back({r, ga, 3, 0});
            }
        } else if (!o.trio) {
            if (accepted_status(gs)) {
                ++t.tot_sire[static_cast<size_t>(gs)];
                ++t.tot_dam[static_cast<size_t>(gd)];
                t.tot_ind[a] += 2;
                tests.push_back({r, ga, 2, 0});
            }
            if (accepted_status(gd)) tests.push_back({r, ga, 3, 0});
        }
    }
#pragma omp parallel for schedule(dynamic, 8)
    // An iteration writes only the count of its own test and reads the rest. Dynamic chunks of 8
    // share out the tests as threads become free.
    for (size_t k = 0; k < tests.size(); ++k) {
        parent_test& x = tests[k];
        // Two steps: the parent's pedigree number from the animal's row, then its genotyped
        // position. No test for 0 is needed, because a test was listed only for a genotyped
        // parent.
        const int32_t gp = ped(ped(x.row, x.column), 4);
        x.count = accepted_opposite_homozygotes(rows.row(x.progeny), rows.row(gp), flags);
    }

    for (const parent_test& x : tests) {
        const int64_t r = x.row;
        const int32_t ga = x.progeny, column = x.column, count = x.count;
        const int32_t p = ped(r, column), gp = ped(p, 4);
        // Used for printing. The decision is made by is_parent_progeny_conflict from the same
        // count and divisor, and may use a plain count instead of the ratio.
        const float ratio = static_cast<float>(count) / static_cast<float>(divisor);
        const bool conflict = is_parent_progeny_conflict(count, divisor, o);
        const char* who = column == 2 ? "Sire" : "Dam";
        std::string fields;
        if (orig) {
            fields = id_right(g, static_cast<int32_t>(r), 20) + " " + id_right(g, p, 20) + " ";
        } else {
            fields = fmt_I(r, 10) + fmt_I(p, 10);
        }
        fields += fmt_I(count, 10) + fmt_F(ratio, 10, 4);
        // This file receives the matches as well as the conflicts, so the write must come before
        // the matches are skipped.
        if (o.outparent_progeny) {
            write_line(unit_conflicts_all,
                       std::string(column == 2 ? "Animal - Sire " : "Animal - Dam  ") + fields +
                           " " + (conflict ? "No_Match  " : "Match     "));
        }
        if (!conflict) continue;
        ++nconf;
        (column == 2 ? t.sire : t.dam)[static_cast<size_t>(gp)] += 1;
        // A conflict is charged to both animals, as parent and as progeny. An animal in conflict
        // with both parents counts 2 here and adds 2 to nconf.
        t.ind[static_cast<size_t>(ga)] += 1;
        if (verify_parentage == 3) {
            // The progeny is marked, not the parent. The counts were finished before this walk, so
            // the mark does not change tests that follow it.
            status(ga) = animal_parent_progeny;
        } else if (verify_parentage == 2) {
            // The search writes to this animal's row of new_pedigree and to the shared "Falmirs"
            // unit, so it belongs in the serial walk.
            search_parent_in(rows, static_cast<int32_t>(r), flags, column, new_pedigree, g);
        }
        write_line(unit_conflicts, std::string("   Animal - ") + who + " Conflict" + fields);
    }
    console_line("");
    console_line("    Number of Parent-Progeny Mendelian Conflicts: " + i0(nconf));
    write_line(unit_conflicts, "");
    write_line(unit_conflicts, "   Number of Parent-Progeny Mendelian Conflicts: " + i0(nconf));
    // Without a conflict there is no summary table, no closing box and, in mode 2, no new pedigree
    // file.
    if (nconf == 0) return;
    write_summary_table(t, g);
    list_write("   Output stored in \"Gen_conflicts\"");
    if (o.outparent_progeny) list_write("   Output stored in \"Gen_conflicts_all\"");
    closing_box(verify_parentage);
    if (verify_parentage == 2) write_new_pedigree(new_pedigree, g);
}

}  // namespace

// Compares one progeny with one parent, marker by marker. An empty indicator asks for the count
// alone, and a null mask uses all markers. The parent's codes and a non-empty indicator must be at
// least as long as the progeny's codes.
int32_t pair_conflicts_by_snp(genotype_codes progeny, genotype_codes parent,
                              std::span<int32_t> indicator, const marker_flag_vector* mask) {
    const size_t n = progeny.size();
    // Clears the whole span first, because the loop writes only the 1s; masked markers and markers
    // without a conflict rely on this zero.
    if (!indicator.empty()) std::fill(indicator.begin(), indicator.end(), 0);
    int32_t count = 0;
    for (size_t j = 0; j < n; ++j) {
        // The mask counts from 1 and j from 0, hence the + 1.
        if (mask && (*mask)(static_cast<int64_t>(j) + 1) != 0) continue;
        const int8_t a = progeny[j], b = parent[j];
        // Progeny 0 with parent 2 is a conflict, as is 2 with 0. A heterozygote on either side can
        // share an allele with the other animal and is accepted.
        const bool c = homozygous(a) && homozygous(b) && a != b;
        if (c) {
            ++count;
            if (!indicator.empty()) indicator[j] = 1;
        }
    }
    return count;
}

int32_t trio_conflicts_by_snp(genotype_codes sire, genotype_codes dam, genotype_codes progeny,
                              std::span<int32_t> indicator, const marker_flag_vector* mask) {
    // Builds the table on first use and writes shared data in doing so. A caller that runs this
    // function in parallel must have built the table beforehand, as marker_stage does.
    if (!trio_table().set) build_trio_table();
    const auto& t = trio_table().t;
    const size_t n = progeny.size();
    if (!indicator.empty()) std::fill(indicator.begin(), indicator.end(), 0);
    // Codes outside 0 to 5 are sent to 5, whose entries in the table are all 0, so an unexpected
    // code counts as no conflict and cannot index past the table.
    auto idx = [](int8_t c) { return c >= 0 && c <= 5 ? static_cast<size_t>(c) : size_t{5}; };
    int32_t count = 0;
    for (size_t j = 0; j < n; ++j) {
        if (mask && (*mask)(static_cast<int64_t>(j) + 1) != 0) continue;
        // The order is sire, dam, progeny. Sire 0, dam 0, progeny 1 reads 1, whereas a pair test
        // would accept that progeny with either parent.
        const int32_t c = t[idx(sire[j])][idx(dam[j])][idx(progeny[j])];
        count += c;
        if (!indicator.empty()) indicator[j] = c;
    }
    return count;
}

// The same test as the pair check without mask or indicator, for callers that have already chosen
// the markers. b must hold at least as many codes as a.
int32_t count_opposite_homozygotes(genotype_codes a, genotype_codes b) {
    int32_t count = 0;
    for (size_t j = 0; j < a.size(); ++j) {
        count += homozygous(a[j]) && homozygous(b[j]) && a[j] != b[j];
    }
    return count;
}

bool is_parent_progeny_conflict(int32_t count, int32_t divisor, const genomic_options& opt) {
    // A count limit, when set, replaces the ratio and the divisor is ignored. The comparison is
    // strict: with a limit of 50, 50 conflicts still match and 51 do not.
    if (opt.exclusion_threshold_nb) return count > opt.exclusion_count;
    // With a divisor of 0 and no conflicts the ratio is not a number; its comparison is false, so
    // the pair is accepted.
    const float ratio = static_cast<float>(count) / static_cast<float>(divisor);
    return static_cast<double>(ratio) > opt.exclusion_threshold;
}

// Empties the table and clears its set mark, so the next trio evaluation builds it again.
void reset_trio_conflict_table() { trio_table() = {}; }

// Runs the whole check: count and report the pairs, mask the sex chromosomes, copy the codes,
// judge markers, judge animals, and undo the mask. Markers come first so that poor ones do not
// count against the animals.
void check_parent_progeny_conflicts(int32_t verify_parentage, marker_flag_vector& marker_flags,
                                    genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const Mat<int32_t>& ped = g.data.pedigree_array;
    const Vec<int32_t>& status = g.data.animal_status;
    Mat<int32_t> new_pedigree;
    if (verify_parentage == 2) {
        // Starts as a copy of the pedigree, so animals that are not searched keep their parents.
        // Columns 5 and 6 hold the conflict counts of the best sire and dam found so far, starting
        // above any real count.
        new_pedigree = Mat<int32_t>(ped.rows(), 6);
        for (int64_t r = 1; r <= ped.rows(); ++r) {
            for (int c = 1; c <= 4; ++c) new_pedigree(r, c) = ped(r, c);
            new_pedigree(r, 5) = no_count;
            new_pedigree(r, 6) = no_count;
        }
    }
    const open_options replace = result_file_options();
    open_unit(unit_conflicts, "Gen_conflicts", replace);
    if (o.outparent_progeny) open_unit(unit_conflicts_all, "Gen_conflicts_all", replace);
    // The search writes its matches here when it finds the unit connected, so the file must be
    // opened before the animal stage.
    if (verify_parentage == 2) open_unit(unit_falmirs, "Falmirs", replace);

    int32_t effective = 0, sire_pairs = 0, dam_pairs = 0, trios = 0;
    auto accepted_parent = [&](int32_t a) {
        const int32_t k = genotyped_position(g, a);
        return k != 0 && status(k) == 0;
    };
    for (int64_t r = 1; r <= ped.rows(); ++r) {
        const int32_t ga = ped(r, 4);
        if (ga == 0 || status(ga) != 0) continue;
        ++effective;
        // The three counts overlap: an animal with two accepted parents adds one to the sire
        // pairs, one to the dam pairs and one to the trios.
        const bool s = accepted_parent(ped(r, 2)), d = accepted_parent(ped(r, 3));
        sire_pairs += s;
        dam_pairs += d;
        trios += s && d;
    }
    const std::string counts = "    Total animals: " + i0(ped.rows()) +
                               " - Genotyped animals: " + i0(g.data.n_genotyped) +
                               " - Effective: " + i0(effective);
    console_line("");
    console_line(" Quality Control - Check Parent-Progeny Mendelian conflicts");
    console_line("");
    console_line(counts);
    write_line(unit_conflicts, " Quality Control - Check Parent-Progeny Mendelian  conflicts");
    write_line(unit_conflicts, "");
    write_line(unit_conflicts, counts);
    const std::string pairs[3] = {"    Number of pairs Individual - Sire: " + i0(sire_pairs),
                                  "    Number of pairs Individual - Dam: " + i0(dam_pairs),
                                  "    Number of trios Individual - Sire - Dam: " + i0(trios)};
    console_line("");
    write_line(unit_conflicts, "");
    for (const std::string& l : pairs) {
        console_line(l);
        write_line(unit_conflicts, l);
    }
    // This call and the matching one with "u" at the end enclose both stages, so a return added
    // between them would leave the first without its counterpart.
    mask_sex_chromosomes(marker_flags, "s", 1, g);
    // Blanking markers in the marker stage flags them too, so the codes copied here stay valid
    // for the accepted markers the animal stage reads.
    const code_rows rows(g);
    // Must run before the animal stage, which reads the flags set here both for its divisor and
    // for the markers it compares.
    marker_stage(verify_parentage, rows, marker_flags, g);
    animal_stage(verify_parentage, rows, marker_flags, new_pedigree, g);
    close_unit(unit_conflicts);
    close_unit(unit_conflicts_all);
    close_unit(unit_falmirs);
    if (verify_parentage == 2) {
        close_unit(unit_new_pedigree);
        close_unit(unit_new_ids);
    }
    mask_sex_chromosomes(marker_flags, "u", 1, g);
}

// Entry for callers without a ready copy of the codes. It copies the genotypes of all animals for
// one search, which is why animal_stage passes its own rows to search_parent_in instead.
void search_parent(int32_t progeny, const marker_flag_vector& marker_flags, int32_t column,
                   Mat<int32_t>& new_pedigree, const genomic_module_state& g) {
    search_parent_in(code_rows(g), progeny, marker_flags, column, new_pedigree, g);
}

namespace {

// Tries the accepted genotyped animals in pedigree order as sire (column 2) or dam (column 3) of
// one progeny. It keeps the candidate with the fewest opposite homozygotes in that column of
// new_pedigree, with its count three columns further on.
void search_parent_in(const code_rows& rows, int32_t progeny,
                      const marker_flag_vector& marker_flags, int32_t column,
                      Mat<int32_t>& new_pedigree, const genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const Mat<int32_t>& ped = g.data.pedigree_array;
    const Vec<int32_t>& status = g.data.animal_status;
    const Vec<int32_t>& yob = g.data.ped_yob;
    const Vec<int32_t>& sex = g.data.ped_parent_role;
    const bool orig = o.lorigID, loud = o.msg > 0;
    const bool falmirs = unit_connected(unit_falmirs);
    const int32_t neff = count_accepted(marker_flags);
    // The row lookup needs the progeny to be genotyped; animal_stage guarantees this, as it tests
    // only animals with a genotyped position.
    const genotype_codes prog = rows.row(ped(progeny, 4));
    const int32_t progeny_year = value_or_zero(yob, progeny);

    std::string heading;
    if (orig) {
        // Printed as 1 for a sire search and 2 for a dam search.
        heading = "Seek for parent: " + i0(column - 1) + " " + id_trim(g, progeny) + " " +
                  id_trim(g, ped(progeny, 2)) + " " + id_trim(g, ped(progeny, 3)) + " " +
                  i0(progeny_year);
    } else {
        heading =
            list_text("Seek for parent: ", column - 1, progeny, ped(progeny, 2), ped(progeny, 3));
    }
    if (loud) console_line(heading);
    if (falmirs) write_line(unit_falmirs, heading);

    enum { none, assigned, tie } state = none;
    for (int64_t c64 = 1; c64 <= ped.rows(); ++c64) {
        const auto c = static_cast<int32_t>(c64);
        const int32_t gc = ped(c, 4);
        // Leaves out animals that are not genotyped or not accepted, the progeny itself, and
        // candidates recorded as offspring of the progeny through this same parent column, which
        // would make a loop in the pedigree.
        if (gc == 0 || status(gc) != 0 || c == progeny || ped(c, column) == progeny) continue;
        // Role and birth year are consulted only with the original identifiers. A 0 means unknown
        // and lets the candidate pass.
        if (orig) {
            const int32_t s = value_or_zero(sex, c);
            if (!(s == 0 || (s == 1 && column == 2) || (s == 2 && column == 3))) continue;
            const int32_t y = value_or_zero(yob, c);
            // For a progeny born in 2010, candidates from 2009 or without a year pass, and one
            // from 2010 does not.
            if (!(progeny_year == 0 || y == 0 || y < progeny_year)) continue;
        }
        const int32_t count = accepted_opposite_homozygotes(prog, rows.row(gc), marker_flags);
        const float ratio = static_cast<float>(count) / static_cast<float>(neff);
        auto item_line = [&](const char* text) {
            if (orig) {
                return std::string(text) + id_trim(g, c) + " " + id_trim(g, ped(c, 2)) + " " +
                       id_trim(g, ped(c, 3)) + " " + i0(count) + fmt_F(ratio, 10, 4) + " " +
                       i0(value_or_zero(yob, c)) + " " + i0(value_or_zero(sex, c)) + " ";
            }
            return list_text(text, c, ped(c, 2), ped(c, 3), count, ratio);
        };
        // The same rule that exposed the old parent now filters the candidates, so a chosen parent
        // has to meet the limit as well as have the lowest count.
        if (is_parent_progeny_conflict(count, neff, o)) {
            if (loud) console_line(item_line("   NoMatch: "));
            continue;
        }
        if (loud) console_line(item_line("   Match: "));
        if (falmirs) write_line(unit_falmirs, item_line(orig ? "    Match: " : "   Match: "));
        // Column 2 keeps its count in column 5 and column 3 in column 6. The value is copied so
        // that the messages below can show the count before this candidate changes it.
        const int32_t best = new_pedigree(progeny, column + 3);
        auto decision = [&](const char* text, int32_t a, int32_t b) {
            console_line(std::string(text) + " " + id_trim(g, progeny) + " " + id_trim(g, c) + " " +
                         i0(a) + " " + i0(b) + " " + i0(count) + " " + i0(best) + " ");
        };
        // The first match beats no_count and is assigned. With counts 7, 4 and 9, the candidate
        // with 4 then replaces the one with 7, and the one with 9 goes to the last branch, which
        // changes nothing.
        if (count < best) {
            console_line(std::string("assign parent  ") + id_trim(g, progeny) + " " +
                         id_trim(g, c) + " " + i0(progeny) + " " + i0(c) + " " + i0(column) + " " +
                         i0(count) + " " + i0(best) + " ");
            new_pedigree(progeny, column) = c;
            new_pedigree(progeny, column + 3) = count;
            state = assigned;
        } else if (count == best) {
            decision("can not assign parent both same # conflicts", new_pedigree(progeny, column),
                     ped(progeny, column));
            new_pedigree(progeny, column + 3) = no_count;
            new_pedigree(progeny, column) = 0;
            state = tie;
        } else {
            decision("other parent assigned with lower nc", new_pedigree(progeny, column),
                     ped(progeny, column));
        }
    }
    // No candidate matched, so the parent taken over from the old pedigree is set to 0 instead of
    // being kept in spite of its conflict.
    if (state == none) {
        list_write(progeny, id25(g, progeny), column, "Parent NOT found");
        new_pedigree(progeny, column) = 0;
    } else if (state == tie) {
        list_write(progeny, id25(g, progeny), column, "Parent found but can not be assigned");
        new_pedigree(progeny, column) = 0;
    }
}

}  // namespace

}  // namespace quarnel
