// Highly correlated marker pairs: identical or complementary codes in nearly every animal.
#include "genomic/quality/high_correlation.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {
namespace {

// Compares pairs of unflagged markers with similar allele frequencies and drops the later marker
// when its codes nearly repeat or mirror those of the earlier one. For each pair that passes the
// cheap frequency test, the codes are tabulated in a 3 x 3 table from which both shares are read.
// Flags change during the scan, so a dropped marker no longer removes others and the result
// depends on marker order.
constexpr int unit_high_corr = 555;

void load_codes(const genomic_module_state& g, int64_t j, std::vector<int8_t>& c) {
    for (int64_t k = 1; k <= g.data.n_genotyped; ++k) {
        c[static_cast<size_t>(k - 1)] =
            static_cast<int8_t>(static_cast<int32_t>(genotype_at(g, k, j)));
    }
}

}  // namespace

void find_high_correlated_snps(const Vec<double>& qc_frequency, marker_flag_vector& marker_flags,
                               genomic_module_state& g) {
    genomic_options& o = g.opt;
    const int64_t nm = g.data.n_markers;
    const auto n = static_cast<size_t>(g.data.n_genotyped);
    console_line("");
    console_line(" Quality Control - High Correlations SNPs");
    const bool detail = o.msg > 10;
    // Sets the option in g.opt itself, so it stays on after the return. It also ensures that the
    // file is open for the lines written under detail below.
    if (detail) o.output_high_correlation = true;
    const bool out = o.output_high_correlation;
    if (out) open_unit(unit_high_corr, "high_correlated_snps", result_file_options());
    const double tolerance = o.highcorr_freq_range, threshold = o.highcorr_animals;
    std::vector<int8_t> ci(n), cj(n);
    int32_t removed = 0;
    for (int64_t i = 1; i <= nm; ++i) {
        load_codes(g, i, ci);
        for (int64_t j = i + 1; j <= nm; ++j) {
            // Read afresh for each pair: if marker 1 removes marker 2, marker 3 is no longer
            // compared with 2.
            if (marker_flags(i) != 0 || marker_flags(j) != 0) continue;
            // The negated form also skips the pair when a frequency is NaN.
            if (!(std::fabs(qc_frequency(i) - qc_frequency(j)) <= tolerance)) continue;
            load_codes(g, j, cj);
            // cell[a][b]: animals with code a at marker i and b at marker j.
            int32_t cell[3][3] = {}, n_both = 0;
            for (size_t k = 0; k < n; ++k) {
                const int8_t a = ci[k], b = cj[k];
                if (a == 5 || b == 5) continue;
                ++n_both;
                // Only 0, 1, 2 and 5 reach this check; any other code counts in n_both alone.
                if (a >= 0 && a <= 2 && b >= 0 && b <= 2) ++cell[a][b];
            }
            const double both = static_cast<double>(n_both);
            // With 40, 30 and 25 animals on the diagonal out of 100, the identical share is 0.95.
            // Code 1 is its own complement, so cell[1][1] counts in both shares. If no animal has
            // both genotypes, 0 / 0 gives NaN, both threshold tests fail and the pair is kept.
            const double s_id = static_cast<double>(cell[0][0] + cell[1][1] + cell[2][2]) / both;
            const double s_cp = static_cast<double>(cell[0][2] + cell[1][1] + cell[2][0]) / both;
            const bool flagged = s_id >= threshold || s_cp >= threshold;
            auto pair_line = [&](const char* text) {
                write_line(unit_high_corr, std::string(text) + fmt_I(i, 10) + fmt_I(j, 10) +
                                               fmt_I(n_both, 10) + fmt_F(qc_frequency(i), 10, 5) +
                                               fmt_F(qc_frequency(j), 10, 5) + fmt_F(s_id, 10, 5) +
                                               fmt_F(s_cp, 10, 5));
            };
            auto table_lines = [&] {
                for (const auto& r : cell) write_line(unit_high_corr, list_text(r[0], r[1], r[2]));
            };
            if (flagged) {
                if (out) pair_line("SNPs HIGH Correlation i,j,n allele freqs");
                if (detail) table_lines();
                // Marker i stays as the representative, and ci remains valid for the following j.
                marker_flags(j) = marker_high_correlation;
                blank_marker(g, j);
                ++removed;
            } else if (detail) {
                pair_line("SNPs HIGH Correlation i,j,n allele freqs - CHECK");
                table_lines();
            }
        }
    }
    list_write("Quality Control - High Correlations SNPs - deleted: ", removed);
    if (out) close_unit(unit_high_corr);
}

}  // namespace quarnel
