// The QC tool's heritability-of-gene-content step: the likelihoods of every marker's gene content
// under one or two fixed heritabilities, the likelihood-ratio verdicts and their result file.
#include "qctool/driver/qc_gene_content_step.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "distributions/cdf_entries.h"
#include "qctool/checks/gene_content_h2.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

// Estimates of one hypothesis, per marker, and what the equations give once.
struct h2gc_fit {
    // Indexed from 1 to m like the marker arrays of the record. A marker the solver gives no
    // estimates for keeps 0 in mean, residual and additive, and its minus2_log_l then comes out as
    // 0 too.
    Vec<double> mean, residual, additive, minus2_log_l;
    double log_determinant = 0.0;
    // Reported by the solver and printed as genotyped animals plus ancestors; it is also the q of
    // the likelihood formula.
    int32_t nsub = 0;
};

// The equations of heritability h2 solved for every marker of the record's storage.
h2gc_fit fit_hypothesis(const qc_state& s, double h2) {
    const int32_t m = s.n_markers, n = s.n_animals;
    h2gc_fit f;
    f.mean.assign(m, 0.0);
    f.residual.assign(m, 0.0);
    f.additive.assign(m, 0.0);
    f.minus2_log_l.assign(m, 0.0);
    Vec<uint8_t> marker_out(m, 0), animal_out(n, 0);
    for (int32_t i = 1; i <= m; ++i) marker_out(i) = s.unqualified_markers(i) != 0;
    // The animal list may be shorter than n, even empty; animals past its end count as qualified.
    // The marker loop above has no such limit, so unqualified_markers must hold at least m
    // entries.
    for (int32_t j = 1; j <= std::min<int64_t>(n, s.unqualified_animals.size()); ++j) {
        animal_out(j) = s.unqualified_animals(j) != 0;
    }
    h2gc_storage storage;
    const std::string_view word = trim(s.storage);
    if (word == "real64") {
        if (s.real64.size() > 0) storage.real64 = &s.real64;
        // The orientation follows the matrix layout: real64 keeps one marker per column, while
        // int8 and pack32 keep one animal per column, hence 'T' for those two.
        storage.orientation = 'N';
        storage.codes = !s.real_genotypes;
    } else if (word == "int8") {
        if (s.int8.size() > 0) storage.int8 = &s.int8;
        storage.orientation = 'T';
    } else {
        if (s.pack32.size() > 0) storage.pack32 = &s.pack32;
        storage.orientation = 'T';
    }
    int32_t status = 0;  // the fit reports through its estimates; a failure leaves them 0
    // The solver takes the ratio of residual to additive variance, not h2 itself: h2 = 0.25 gives
    // 0.75 / 0.25 = 3. An h2 of 0 would divide by zero, so a bound of 0 must not get this far.
    qc_h2gc_test(s.parent_table.ref(), marker_out, animal_out, s.xrefid, (1.0 - h2) / h2,
                 f.log_determinant, f.mean, f.residual, f.additive, status, f.nsub, storage,
                 qc_log_target(s), s.n_threads);
    // Has to follow the solve: nsub and log_determinant are set there once and shared by all
    // markers, and only the two variances differ between markers.
    for (int32_t i = 1; i <= m; ++i) {
        f.minus2_log_l(i) = qc_h2gc_minus2_log_likelihood(n, f.nsub, f.log_determinant,
                                                          f.residual(i), f.additive(i));
    }
    return f;
}

// va / (ve + va), 0 when both are 0.
double heritability(double ve, double va) { return ve + va != 0.0 ? va / (ve + va) : 0.0; }

// A bound in a header: two decimals in four columns.
std::string bound_text(double h) { return fmt_F(h, 4, 2); }

// "... h2 =" and the value with three decimals in six columns.
std::string h2_line(std::string_view label, double h) {
    return std::string(label) + fmt_F(h, 6, 3);
}

int32_t open_result_file(const qc_state& s) {
    return qc_open_output_or_stop(s.gene_content_file, "qc_h2gc_step", s.screen, qc_log_target(s));
}

}  // namespace

double qc_h2gc_minus2_log_likelihood(int32_t n, int32_t q, double log_determinant, double ve,
                                     double va) {
    // Written as a negation so that a NaN variance also ends here, since comparisons with NaN are
    // false. A marker at 0 under both hypotheses gets LR 0 and is therefore not flagged.
    if (!(ve > 0.0 && va > 0.0)) return 0.0;
    // The factor n - q - 1 may be negative: n = 1000 and q = 1500 give -501. With ve = va = 1 both
    // logarithms vanish, leaving 999 + log_determinant.
    return (n - q - 1) * std::log(ve) + q * std::log(va) + (n - 1) + log_determinant;
}

double qc_h2gc_pvalue(double lr, bool& evaluated) {
    double p = 0.0, q = 0.0, x = lr, df = 1.0, bound = 0.0;
    int32_t status = 0;
    // The leading 1 asks for p and q from x and df; q is the upper tail. An x of 0 gives q = 1,
    // and an x of about 6.63 gives q = 0.01.
    chi_square_cdf(1, p, q, x, df, status, bound);
    // The range test also rejects a NaN q, which would fail both comparisons.
    evaluated = status == 0 && q >= 0.0 && q <= 1.0;
    return evaluated ? q : 1.0;
}

void qc_h2gc_step(qc_state& s) {
    if (!s.have_markers || !s.have_pedigree || !s.qc_h2gc) return;
    const double b1 = s.h2gc_bounds[0], b2 = s.h2gc_bounds[1];
    // Counts the bounds in use: 2 means a likelihood-ratio test, 1 means estimates only.
    const int32_t k = (b1 != 0.0) + (b2 != 0.0);
    if (k == 0) return;
    // The order in which the bounds were given does not matter: 0.90 and 0.99 give h0 = 0.99 and
    // h1 = 0.90. With a single positive bound the other is 0, so h0 is the one in use and h1 is
    // not read.
    const double h0 = std::max(b1, b2), h1 = std::min(b1, b2);
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Check heritability of gene content and compute likelihood");
        if (k == 2) {
            qc_dry_line(h2_line("            Null hypothesis with h2 =", h0));
            qc_dry_line(h2_line("            Alternative hypothesis with h2 =", h1));
            qc_dry_line("            Likelihood ratio test (LRT); degree of freedom =" +
                        fmt_I(1, 6));
        } else {
            qc_dry_line(h2_line(
                "            Simply estimate variance components and likelihood with h2 =", h0));
        }
        return;
    }
    const int32_t log = qc_log_target(s);
    const int32_t m = s.n_markers, n = s.n_animals;
    qc_print("Compute statistics for quality-control step3: heritability of for gene content",
             s.screen, log, 1);
    qc_print("* Solving mixed model equations for gene content", s.screen, log, 1);
    qc_timer("start");
    qc_print(h2_line(k == 2 ? "   Null hypothesis with h2 ="
                            : "   Estimate variance components and likelihood with h2 =",
                     h0),
             s.screen, log);
    const h2gc_fit null_fit = fit_hypothesis(s, h0);
    qc_print("Number of genotyped animals =" + fmt_I(n, 15), s.screen, log);
    qc_print("Number of genotyped animals +ancestors =" + fmt_I(null_fit.nsub, 15), s.screen, log);

    // With one hypothesis there is nothing to test: no marker is flagged, and markers already
    // unqualified are listed without any mark.
    if (k == 1) {
        qc_print("   Estimates of heritability of gene content and related information", s.screen,
                 log);
        const int32_t unit = open_result_file(s);
        const std::string h = bound_text(h0);
        write_line(unit, "snp 0.5mu_" + h + " h2_" + h + " logL_h2_" + h);
        for (int32_t i = 1; i <= m; ++i) {
            write_line(unit,
                       fmt_I(i, 10) + fmt_F(0.5 * null_fit.mean(i), 8, 5) +
                           fmt_F(heritability(null_fit.residual(i), null_fit.additive(i)), 6, 3) +
                           fmt_ES(-0.5 * null_fit.minus2_log_l(i), 12, 4));
        }
        close_unit(unit);
    } else {
        qc_print(h2_line("   Alternative hypothesis with h2 =", h1), s.screen, log);
        // Both fits are finished before the loop below changes unqualified_markers, so both
        // hypotheses are solved with the same markers left out.
        const h2gc_fit alt_fit = fit_hypothesis(s, h1);
        qc_print("   Likelihood ratio test (LRT); degree of freedom = 1", s.screen, log);
        const int32_t unit = open_result_file(s);
        const std::string t1 = bound_text(h1), t0 = bound_text(h0);
        write_line(unit, "snp 0.5mu_" + t1 + " 0.5mu_" + t0 + " h2_" + t1 + " h2_" + t0 +
                             " -2logL_h2_" + t1 + " -2logL_h2_" + t0 + " LR pval status");
        // Widened from single precision, alpha is about 0.0099999998, slightly under 0.01. A
        // double 0.01 would also flag the p-values lying between the two.
        const double alpha = static_cast<double>(0.01f);
        int32_t flagged = 0, not_evaluated = 0;
        for (int32_t i = 1; i <= m; ++i) {
            // For example, -2 log L of 1010.5 under the null and 1002.5 under the alternative give
            // LR = 8 and p of about 0.005, so the marker is flagged. A negative difference becomes
            // 0, which gives p = 1.
            const double lr = std::max(0.0, null_fit.minus2_log_l(i) - alt_fit.minus2_log_l(i));
            bool evaluated = true;
            const double p = qc_h2gc_pvalue(lr, evaluated);
            std::string verdict = "ok ";
            // Tested first so that a marker rejected earlier keeps its flag and enters neither
            // count; its estimates and p-value are still written.
            if (s.unqualified_markers(i) != 0) {
                verdict = "na ";
            } else if (!evaluated) {
                ++not_evaluated;
                // Screen argument 0 sends the line for each marker to the log only; the total is
                // printed to both after the loop.
                qc_print("   [Warning] p-value of marker " + qc_i0(i) +
                             " could not be evaluated; the marker is kept.",
                         0, log);
            } else if (p < alpha) {
                verdict = "***";
                // The two arrays are set together because they have different readers: the count
                // of effective markers goes by marker_flags, while the fit leaves markers out by
                // unqualified_markers.
                s.marker_flags(i) = 10;
                s.unqualified_markers(i) = 1;
                ++flagged;
            }
            // The null fit decides for both h2 columns: unless both its variances are above 0,
            // each column shows 0.
            const bool positive = null_fit.residual(i) > 0.0 && null_fit.additive(i) > 0.0;
            const double h2_alt =
                positive ? heritability(alt_fit.residual(i), alt_fit.additive(i)) : 0.0;
            const double h2_null =
                positive ? heritability(null_fit.residual(i), null_fit.additive(i)) : 0.0;
            // The alternative comes before the null in each pair of columns, matching the t1, t0
            // order of the header line.
            write_line(unit, fmt_I(i, 10) + fmt_F(0.5 * alt_fit.mean(i), 10, 5) +
                                 fmt_F(0.5 * null_fit.mean(i), 10, 5) + fmt_F(h2_alt, 7, 3) +
                                 fmt_F(h2_null, 7, 3) + fmt_ES(alt_fit.minus2_log_l(i), 12, 4) +
                                 fmt_ES(null_fit.minus2_log_l(i), 12, 4) + fmt_F(lr, 10, 6) +
                                 fmt_F(p, 8, 5) + " " + verdict);
        }
        close_unit(unit);
        qc_print("   The result is seved to a file " + qc_quoted(s.gene_content_file) + ".",
                 s.screen, log);
        if (not_evaluated > 0) {
            qc_print("   [Warning] p-value not evaluated for " + qc_i0(not_evaluated) +
                         " markers; they are kept (see the log file).",
                     s.screen, log);
        }
        if (flagged > 0) {
            // Without removal the flags and unqualified marks set above still stay in the record.
            if (!s.remove_markers) {
                qc_print("   The unqualified markers are NOT REMOVED in this run. Just checking.",
                         s.screen, log);
            } else {
                qc_remove_flagged_markers(s);
                int32_t effective = 0;
                // Counts flag 0 only, so markers flagged by other checks are left out as well,
                // including flag 11, which the identity check counts as kept.
                for (int32_t i = 1; i <= m; ++i) effective += s.marker_flags(i) == 0;
                qc_print(
                    "   The unqualified markers will be excluded from the subsequent quality "
                    "control.",
                    s.screen, log);
                qc_print("   Number of effective markers = " + qc_i0(effective), s.screen, log);
            }
        }
        qc_print("     QC based on h2 of gene content: p < 0.01", s.screen, log);
        qc_print(qc_count_line("        unqualified            = ", flagged, m, "markers"),
                 s.screen, log);
    }
    // Also set after a run with one bound, which flags nothing; the early returns, dry run
    // included, leave it unset.
    s.marker_check_applied[10] = true;
    qc_print_elapsed(s);
}

}  // namespace quarnel
