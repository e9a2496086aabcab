// Sex-chromosome mask and Hardy-Weinberg heterozygosity check.
#include "genomic/quality/hwe_check.h"

#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"

namespace quarnel {
namespace {

// Hides sex-chromosome markers from checks meant for autosomes and compares each marker's share of
// heterozygotes with 2p(1-p). Masking adds a fixed amount to the marker code and unmasking
// subtracts it, so earlier codes survive. Each "s" call therefore needs one matching "u" call with
// the same map and sex_chr. check_hwe wraps its own loop in such a pair.
void report_mask(const marker_flag_vector& flags, const char* what) {
    int64_t masked = 0, unflagged = 0;
    for (int8_t f : flags) {
        if (f >= sex_chromosome_mask) ++masked;
        if (f == sex_chromosome_mask) ++unflagged;
    }
    console_line("");
    console_line(std::string("    SNPs from sex chr were ") + what +
                 " for checks on Parentage conflicts or HWE: " + std::to_string(masked));
    console_line("    SNPs from sex chr with no flags: " + std::to_string(unflagged));
}

void shift_sex_markers(marker_flag_vector& flags, const marker_map& map, int32_t sex_chr,
                       int8_t by) {
    for (int64_t i = 1; i <= map.rows(); ++i) {
        // The sum must fit in int8_t: with 100 added, codes above 27 would not, nor would a second
        // mask on top of the first.
        if (map.snp_map(i, 2) >= sex_chr) flags(i) = static_cast<int8_t>(flags(i) + by);
    }
}

}  // namespace

void mask_sex_chromosomes(marker_flag_vector& marker_flags, std::string_view action,
                          int32_t /*unused*/, genomic_module_state& g) {
    const char a = action.empty() ? ' ' : action.front();
    const int32_t sex_chr = g.opt.sex_chr;
    // Without this return, sex_chr 0 would match every chromosome number from 0 up and mask them
    // all.
    if (sex_chr == 0) {
        if (a == 's') {
            console_line("");
            console_line("    No sex Chromosome information is available !!");
            console_line(
                "    QC for parent-progeny conflicts, HWE or heritability of gene content, could "
                "eliminate SNPs in sex Chr");
            console_line("    Provide map information and sex Chr to perform QC using autosomes");
        }
        return;
    }
    if (a == 's') {
        shift_sex_markers(marker_flags, g.data.map, sex_chr, sex_chromosome_mask);
        report_mask(marker_flags, "MASKED");
    } else if (a == 'u') {
        // The report counts codes of 100 or more, so it has to run before the shift takes them
        // away.
        report_mask(marker_flags, "UNMASKED");
        shift_sex_markers(marker_flags, g.data.map, sex_chr, -sex_chromosome_mask);
    }
}

void check_hwe(const Vec<double>& qc_frequency, marker_flag_vector& marker_flags,
               genomic_module_state& g) {
    mask_sex_chromosomes(marker_flags, "s", 1, g);
    const int64_t n = g.data.n_genotyped;
    const bool remove = g.opt.hwe;
    int64_t removed = 0, should = 0;
    for (int64_t j = 1; j <= g.data.n_markers; ++j) {
        int64_t h = 0;
        for (int64_t i = 1; i <= n; ++i) {
            if (genotype_at(g, i, j) == 1.0) ++h;
        }
        const double p = qc_frequency(j);
        const double expected = 2.0 * p * (1.0 - p);
        // With h = 20, n = 100 and p = 0.5 the ratio is 0.20 against 0.50 expected, a gap of 0.30.
        const double ratio = static_cast<double>(h) / static_cast<double>(n);
        // The negated test also skips NaN, as when n is 0. Masked markers fail the marker_ok test,
        // so their codes are left alone.
        if (!(std::fabs(ratio - expected) > g.opt.hwe_limit) || marker_flags(j) != marker_ok) {
            continue;
        }
        if (remove) {
            // The expected value comes from qc_frequency, so blanking this marker does not affect
            // later ones.
            marker_flags(j) = marker_hwe;
            blank_marker(g, j);
            ++removed;
        } else {
            console_line("SNP " + std::to_string(j) + " not in HWE " + fmt_F(p, 10, 5) +
                         fmt_F(expected, 10, 5) + fmt_I(h, 10) + fmt_F(ratio, 10, 5));
            ++should;
        }
    }
    // Must follow the loop, which relies on the mask.
    mask_sex_chromosomes(marker_flags, "u", 1, g);
    if (remove) {
        console_line("");
        console_line(" Quality control - HWE SNPs removed: " + std::to_string(removed));
    }
    if (should > 0) {
        console_line("");
        console_line(" Quality control - HWE SNPs should be REMOVED: " + std::to_string(should));
    }
}

}  // namespace quarnel
