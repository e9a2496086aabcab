// Diagonal, duplicate and inverse-diagonal checks on relationship matrices of genotyped animals.
#include "genomic/quality/relationship_checks.h"

#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {
namespace {

// Original identifier (25 characters, blank-padded) of genotyped animal i.
std::string orig_id_of(const genomic_module_state& g, int64_t i) {
    // A negative genId becomes a huge size_t in this cast, so the one upper-bound test below
    // catches both ends of the range. Animals outside orig_ids, which includes everyone while
    // orig_ids is empty, get 25 blanks and the columns of the listings stay aligned.
    const auto t = static_cast<size_t>(g.data.genId(i));
    return t < g.data.orig_ids.size() ? fit(g.data.orig_ids[t], 25) : fit("", 25);
}

std::string i0(int64_t v) { return std::to_string(v); }

// r(i,j) as the check defines it: no guard, a negative product gives NaN (never listed).
double genomic_correlation(const densem& G, int64_t i, int64_t j) {
    return G.x(i, j) / std::sqrt(G.x(i, i) * G.x(j, j));
}

}  // namespace

// One pass over the diagonal writes the lines through the local report function, which is also the
// only place here that changes animal_status. G must be in genotype order, because position i
// serves as the index into genId and animal_status.
void check_g_diagonals(const densem& G, genomic_module_state& g) {
    const genomic_options& o = g.opt;
    const bool orig = o.lorigID;
    console_line("");
    console_line(" Check for diagonal of genomic relationship matrix");
    console_line("");
    int64_t removed = 0, kept = 0;
    auto report = [&](int64_t i, double d, const char* which, bool remove) {
        std::string line = std::string(" ** ") + which + " Diagonal of genotype ";
        if (orig) {
            line += "(#genotype, renumber ID, original ID) " + i0(i) + " " + i0(g.data.genId(i)) +
                    " " + std::string(trim(orig_id_of(g, i))) + " ";
        } else {
            line += i0(i) + " ";
        }
        line += fmt_F(d, 5, 2);
        if (remove) {
            // This overwrites any code the animal already had, since the loop below does not skip
            // animals with a nonzero status.
            g.data.animal_status(i) = animal_diagonal_outlier;
            line += " Removed";
            ++removed;
        } else {
            line += orig ? " not Removed" : " Not Removed";
            ++kept;
        }
        console_line(line);
    };
    for (int64_t i = 1; i <= G.n; ++i) {
        const double d = G.x(i, i);
        // Both tests are strict, so a diagonal equal to a threshold is not reported, and a NaN
        // diagonal passes neither. With a high threshold of 1.6, a value of 1.65 is listed and
        // 1.60 is not.
        if (d > o.high_diag_threshold) report(i, d, "High", o.threshold_diagonal_g);
        if (d < o.low_diag_threshold) report(i, d, "Low", o.low_threshold_diagonal_g);
    }
    console_line("");
    // One active switch is enough to select the removed count. If only high diagonals are removed,
    // with 3 high and 2 low ones found, the closing line says 3 and the 2 low ones appear only in
    // their own lines.
    if (o.threshold_diagonal_g || o.low_threshold_diagonal_g) {
        console_line(" Check for diagonal of genomic relationship matrix, genotypes removed: " +
                     i0(removed));
    } else {
        console_line(" Check for diagonal of genomic relationship matrix, genotypes not removed: " +
                     i0(kept));
    }
}

// The pairs are scanned twice: a first search that ends at the first hit and decides whether the
// banner is printed at all, then a full scan that lists every hit. Both scans must use the same
// status and threshold tests, or a banner could appear with an empty list.
void detect_duplicate_samples(const densem& G, const genomic_module_state& g) {
    const int64_t n = G.n;
    const double thr = g.opt.threshold_duplicate_samples;
    const bool orig = g.opt.lorigID;
    const Vec<int32_t>& status = g.data.animal_status;
    console_line("");
    console_line(" Detecting samples with similar genotypes");
    wall_timer("start", nullptr);
    bool any = false;
    // The break below leaves only the inner loop; the test on any in this condition is what ends
    // the outer one.
    for (int64_t j = 1; j < n && !any; ++j) {
        if (status(j) != 0) continue;
        for (int64_t i = j + 1; i <= n; ++i) {
            if (status(i) == 0 && genomic_correlation(G, i, j) > thr) {
                any = true;
                break;
            }
        }
    }
    double seconds = 0.0;
    wall_timer("stop", &seconds);
    console_line("    elapsed time=" + fmt_F(seconds, 8, 1));
    if (!any) return;
    console_line("");
    console_line(" *****************************************");
    console_line(" *  Possible genotype duplicates samples *");
    console_line(" *****************************************");
    console_line("");
    // The timer is started again, so the second elapsed time covers the listing alone and not the
    // search.
    wall_timer("start", nullptr);
    console_line(orig ? "    i-j number of sample , i-j renumber Id, i-j original Id,  G(i,j), "
                        "G(i,i),G(j,j), r(i,j) "
                      : "    i-j number of sample , i-j renumber Id, G(i,j), G(i,i), G(j,j), "
                        "r(i,j) ");
    for (int64_t j = 1; j < n; ++j) {
        if (status(j) != 0) continue;
        // Starting at j + 1 visits each pair once and leaves out the diagonal, where r would be 1.
        // Animals 3 and 7 meet only as j = 3, i = 7 and are printed as 7 3.
        for (int64_t i = j + 1; i <= n; ++i) {
            if (status(i) != 0) continue;
            const double r = genomic_correlation(G, i, j);
            // Written as a negated comparison so that a NaN correlation is skipped; r <= thr would
            // be false for NaN and let the pair through to the listing.
            if (!(r > thr)) continue;
            std::string line = orig ? "" : "    ";
            line +=
                fmt_I(i, 8) + fmt_I(j, 8) + fmt_I(g.data.genId(i), 8) + fmt_I(g.data.genId(j), 8);
            if (orig) line += " " + orig_id_of(g, i) + " " + orig_id_of(g, j) + " ";
            line += fmt_F(G.x(i, j), 8, 4) + fmt_F(G.x(i, i), 8, 4) + fmt_F(G.x(j, j), 8, 4) +
                    fmt_F(r, 8, 4);
            console_line(line);
        }
    }
    wall_timer("stop", &seconds);
    console_line("    elapsed time=" + fmt_F(seconds, 8, 1));
}

void check_gi_a22i_diagonals(const densem& Gi, const densem& A22i, const genomic_module_state& g) {
    console_line("");
    console_line(
        " Check for diagonal of Inverse Genomic - Inverse of pedigree relationship matrix");
    console_line("");
    const int64_t n = Gi.n;
    // An empty Gi returns before the orders are compared, so the order of A22i does not matter in
    // that case.
    if (n <= 0) return;
    if (A22i.n != n) {
        stop_with("check_gi_a22i_diagonals: Error matrices not match!!!", Gi.n, A22i.n);
    }
    int64_t count = 0;
    // Each comparison adds 0 or 1. Counting before opening the file means that a run without hits
    // does not touch Check_Diagonal_GimA22i.
    for (int64_t i = 1; i <= n; ++i) count += Gi.x(i, i) < A22i.x(i, i);
    if (count == 0) return;
    constexpr int unit = 5645;
    const std::string name = "Check_Diagonal_GimA22i";
    open_unit(unit, name, result_file_options());
    console_line(" Number of genotypes with G^ii < A22^ii: " + i0(count));
    console_line(" Genotype number, renumber id and Gi-A22i print in file: \"" + name + "\"");
    for (int64_t i = 1; i <= n; ++i) {
        // The same comparison as in the count, negated, so a NaN diagonal is left out of both and
        // the file gets exactly count lines.
        if (!(Gi.x(i, i) < A22i.x(i, i))) continue;
        std::string line = " ** G Inverse lower than A22 Inverse - Diagonal of genotype " + i0(i) +
                           " " + i0(g.data.genId(i)) + " ";
        if (g.opt.lorigID) line += std::string(trim(orig_id_of(g, i))) + " ";
        // The difference is below zero for every listed animal: 0.9 against 1.2 is written as
        // -0.30000.
        write_line(unit, line + fmt_F(Gi.x(i, i) - A22i.x(i, i), 10, 5));
    }
    close_unit(unit);
}

void RemoveFromGenotyped(densem& M, const genomic_module_state& g) {
    const Vec<int32_t>& status = g.data.animal_status;
    const int64_t ng = g.data.n_genotyped;
    if (g.opt.msg > 0) {
        int32_t flagged = 0;
        // Runs over the whole status vector, not just the first n_genotyped entries, and comes
        // before the order check, so the count is printed even when the matrix is then refused.
        for (int64_t i = 1; i <= status.size(); ++i) flagged += status(i) > 0;
        list_write("Zero out in flaged samples:", flagged);
    }
    // This has to precede the loops, which index M up to n_genotyped in both directions.
    if (M.n != ng) {
        list_write("RemoveFromGenotyped: Error matrices not match!!!", M.n, g.data.n_genotyped);
        stop(1);
    }
    for (int64_t i = 1; i <= ng; ++i) {
        if (status(i) <= 0) continue;
        for (int64_t k = 1; k <= ng; ++k) {
            M.x(i, k) = 0.0;
            M.x(k, i) = 0.0;
        }
        // Set after the inner loop, which also clears M(i,i) when k reaches i. With animal 2 of 3
        // rejected, row and column 2 become 0 1 0 and the other four elements keep their values.
        // The 1 keeps the rejected animal from making M singular. A later rejected animal clears
        // only its own row and column, so this 1 survives.
        M.x(i, i) = 1.0;
    }
}

}  // namespace quarnel
