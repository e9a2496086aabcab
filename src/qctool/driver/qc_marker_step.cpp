// The QC tool's marker step: call rates, allele frequencies and Hardy-Weinberg statistics of the
// markers, their flags, the masking of flagged markers and the frequency, HWE and call-rate files.
#include "qctool/driver/qc_marker_step.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "distributions/cdf_entries.h"
#include "genomic/quality/qc_codes.h"
#include "genotypes/kernels/genotype_checks.h"
#include "qctool/checks/packed_marker_counts.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

// A text right-aligned in `width` columns.
std::string fmt_text(std::string_view text, std::size_t width) {
    // A text as long as the column or longer is returned whole, which also keeps the unsigned
    // subtraction from wrapping around. "SNP" in 10 columns gets 7 leading blanks.
    return text.size() >= width ? std::string(text)
                                : std::string(width - text.size(), ' ') + std::string(text);
}

// Called counts and allele sums by the storage kind: codes 3 and 4 count as missing in every
// storage, as the packed one holds them; gene contents (real values) count but for 5.0.
void count_alleles(const qc_state& s, Vec<int32_t>& called, Vec<int32_t>& sum) {
    int32_t status = 0;
    // The storage word is compared without surrounding blanks. Any word other than real64 and int8
    // means the packed matrix, a rule that the heterozygote count, the masking and qc_marker_step
    // also follow and that has to stay the same in all of them.
    const std::string_view word = trim(s.storage);
    if (word == "real64" && s.real_genotypes) {
        allele_counts_real64(s.real64.ref(), 'N', called, sum, status);
    } else if (word == "real64") {
        code_allele_counts_real64(s.real64.ref(), 'N', {}, {}, called, sum, status);
    } else if (word == "int8") {
        // The letter after the matrix goes with the storage: 'N' in the real64 calls and 'T' in
        // the int8 calls of this step. Keep the pairing when adding a call.
        code_allele_counts_int8(s.int8.ref(), 'T', {}, {}, called, sum, status);
    } else {
        // The last three pointers choose the results: called counts, allele sums and
        // heterozygotes. A null pointer leaves that result out, so the same routine serves
        // count_heterozygotes.
        qc_packed_marker_counts(s.pack32.ref(), called.size(), {}, {}, s.n_threads, &called, &sum,
                                nullptr);
    }
}

// Has no branch for real-valued genotypes, because qc_marker_step runs the Hardy-Weinberg test
// only when the genotypes are codes.
void count_heterozygotes(const qc_state& s, Vec<int32_t>& het) {
    int32_t status = 0;
    const std::string_view word = trim(s.storage);
    if (word == "real64") {
        heterozygosity_counts_real64(s.real64.ref(), 'N', het, status);
    } else if (word == "int8") {
        heterozygosity_counts_int8(s.int8.ref(), 'T', het, status);
    } else {
        qc_packed_marker_counts(s.pack32.ref(), het.size(), {}, {}, s.n_threads, nullptr, nullptr,
                                &het);
    }
}

// Upper tail of the chi-square distribution with 2 degrees of freedom at x; 0 on failure.
double chi_square_2df_upper(double x) {
    double p = 0.0, q = 0.0, df = 2.0, bound = 0.0;
    int32_t status = 0;
    // The leading 1 asks for p and q from x and df. The upper tail q is taken directly, since 1 -
    // p would lose the small values that matter here. With 2 degrees of freedom the tail equals
    // exp(-x/2), so x = 5.99 gives about 0.05.
    chi_square_cdf(1, p, q, x, df, status, bound);
    return status == 0 ? q : 0.0;
}

// One number of the Hardy-Weinberg file: 4 significant digits in 14 columns, fixed point (8
// columns and 6 blanks) between 0.099995 and 9999.5, else 0.dddd with a 4-digit exponent.
std::string hwe_number(double v) {
    // NaN and infinities are written as words in the same 14 columns, so the file keeps its
    // layout.
    if (!std::isfinite(v)) return fmt_text(std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"), 14);
    return fmt_G(v, 14, 4, 4);
}

}  // namespace

// Uses fixed print arguments where the other messages pass s.screen and the log target, so dry-run
// lines do not depend on those settings.
void qc_dry_line(std::string_view line) { qc_print(line, 1, -1); }

std::string qc_quoted(std::string_view name) { return "\"" + std::string(trim(name)) + "\""; }

// Turns the flags into a 0/1 removal vector and applies it to the matrix in use. The genotypes are
// changed in place, so anything that needs them as read has to be computed before this call.
void qc_remove_flagged_markers(qc_state& s) {
    const int32_t m = s.n_markers;
    Vec<int32_t> remove(m, 0);
    // Code 11 marks a skipped marker, which is flagged but must keep its genotypes. Flags 0 1 11 4
    // give removal values 0 1 0 1.
    for (int32_t i = 1; i <= m; ++i) remove(i) = s.marker_flags(i) != 0 && s.marker_flags(i) != 11;
    int32_t status = 0;
    const std::string_view word = trim(s.storage);
    if (word == "real64") {
        mask_markers_real64(s.real64.ref(), 'N', remove, status);
    } else if (word == "int8") {
        mask_markers_int8(s.int8.ref(), 'T', remove, status);
    } else {
        // The packed storage needs a bit mask instead of a vector. It is built anew in the record
        // and stays there after the call.
        s.keep_mask.assign(s.words_per_animal, 0u);
        // A signed view of the mask's own words, with stride 1: the packing below writes straight
        // into s.keep_mask. The view is valid only as long as that array is not resized.
        strided_ref<int32_t> mask(reinterpret_cast<int32_t*>(s.keep_mask.data()), 1,
                                  s.keep_mask.size());
        pack_marker_mask_32(m, remove, s.words_per_animal, mask);
        apply_marker_mask_32(s.pack32.ref(), 'T', mask, status);
    }
}

std::string qc_count_line(std::string_view label, int64_t count, int64_t whole,
                          std::string_view what) {
    // An empty whole gives 0.0 instead of a division by zero. For 25 of 200 markers the line ends
    // in "25 (12.5 % of markers)".
    const double share = whole > 0 ? 100.0 * static_cast<double>(count) / whole : 0.0;
    return std::string(label) + std::to_string(count) + " (" + fmt_F(share, 0, 1) + " % of " +
           std::string(what) + ")";
}

void qc_print_elapsed(const qc_state& s) {
    double seconds = 0.0;
    // Reads the time since the last qc_timer("start"), so a step has to start the timer before it
    // ends with this line.
    qc_timer("elapsed", &seconds);
    qc_print("   elapsed time                = " + fmt_F(seconds, 0, 1) + " sec.", s.screen,
             qc_log_target(s));
}

// Without a file argument the name comes from the record. When held is given, the file stays open
// and its unit is handed to the caller, who then has to close it; otherwise it is closed here.
void qc_write_allele_frequency(const qc_state& s, const Vec<double>& freq,
                               std::optional<std::string_view> file, bool flag_column,
                               int32_t* held) {
    const std::string name(trim(file ? *file : std::string_view(s.freq_file)));
    // A frequency file that cannot be written ends the run, naming it and why: the frequencies
    // are a result of the run, not to be left out without a word.
    const int32_t unit = held ? qc_open_output_aside(name)
                              : qc_open_output_or_stop(name, "qc_write_allele_frequency", s.screen,
                                                       qc_log_target(s));
    for (int32_t i = 1; i <= freq.size(); ++i) {
        // A frequency outside 0..1 is written as 0, while the caller's vector keeps its value.
        const double p = freq(i) < 0.0 || freq(i) > 1.0 ? 0.0 : freq(i);
        std::string line = fmt_I(i, 10) + fmt_F(p, 10, 6);
        if (flag_column) {
            // The flag array may be empty or shorter than the frequencies; a marker beyond its end
            // is treated as code 0.
            const int32_t code = i <= s.marker_flags.size() ? s.marker_flags(i) : 0;
            // A skipped marker (code 11) has no name of its own.
            line += " " + std::string(code >= 0 && code < qc_marker_codes
                                          ? trim(qc_marker_flag_names[code])
                                          : std::string_view("Skipped"));
        }
        write_line(unit, line);
    }
    if (held)
        *held = unit;
    else
        close_unit(unit);
}

void qc_write_hwe_statistics(const qc_state& s, strided_ref<const double> pvalue,
                             strided_ref<const double> statistic) {
    // Ends the run, naming the file and why, when the file cannot be written.
    const int32_t unit =
        qc_open_output_or_stop(s.hwe_file, "qc_write_hwe_statistics", s.screen, qc_log_target(s));
    // The heading uses the widths of the rows below, 10, 14 and 14 columns. Change them together
    // or the columns no longer line up.
    write_line(unit, fmt_text("SNP", 10) + fmt_text("p-value", 14) + fmt_text("statistic", 14));
    for (int32_t i = 1; i <= s.n_markers; ++i) {
        write_line(unit, fmt_I(i, 10) + hwe_number(pvalue(i)) + hwe_number(statistic(i)));
    }
    close_unit(unit);
}

void qc_write_marker_callrate(const qc_state& s, const Vec<int32_t>& called,
                              const Vec<double>& call_rate) {
    const std::string name(trim(s.callrate_file));
    // Returns before the output is opened, so a dry run does not touch an existing file.
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Save call rate for markers to a file " + qc_quoted(name));
        return;
    }
    const int32_t log = qc_log_target(s);
    qc_timer("start");
    qc_print("* Saving statistics of markers to files:", s.screen, log, 1);
    qc_print("   Marker call rate            = " + qc_quoted(name), s.screen, log);
    const int32_t unit = qc_open_output_or_stop(name, "qc_write_marker_callrate", s.screen, log);
    char buf[96];
    for (int32_t i = 1; i <= s.n_markers; ++i) {
        // Columns are marker number, call rate, missing genotypes and animals. The rate is rounded
        // to single precision and printed with 9 digits, enough to read the same float back:
        // marker 1 with 95 of 100 called gives " 1 0.949999988 5 100".
        std::snprintf(buf, sizeof buf, " %d %.9g %d %d", i,
                      static_cast<double>(static_cast<float>(call_rate(i))),
                      s.n_animals - called(i), s.n_animals);
        write_line(unit, buf);
    }
    close_unit(unit);
    qc_print_elapsed(s);
}

// The four vectors must already hold one entry per marker. A dry run returns without touching
// them, so the caller's zeros remain.
void qc_marker_frequency_callrate(qc_state& s, Vec<int32_t>& called, Vec<int32_t>& allele_sum,
                                  Vec<double>& call_rate, Vec<double>& freq) {
    const int32_t m = s.n_markers;
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Compute allele frequency.");
        if (s.have_maf) {
            qc_dry_line("            Allele frequency are actually from the user-supplied file.");
        } else {
            qc_dry_line("            Calculated allele frequency will be seved to a file " +
                        qc_quoted(s.freq_file) + ".");
        }
        return;
    }
    const int32_t log = qc_log_target(s);
    qc_timer("start");
    qc_print("* Allele frequency and call rate for markers:", s.screen, log, 1);
    count_alleles(s, called, allele_sum);
    for (int32_t i = 1; i <= m; ++i) {
        // Without animals the rate is 0, not a division by zero.
        call_rate(i) = s.n_animals > 0 ? static_cast<double>(called(i)) / s.n_animals : 0.0;
        if (s.have_maf) {
            // A frequency supplied by the user takes precedence; the genotypes then contribute
            // only the call rate.
            freq(i) = s.allele_freq(i);
        } else {
            // Each called genotype carries two alleles, hence the factor 0.5: an allele sum of 20
            // over 40 called animals gives 0.25. A marker without calls gets 0 and so counts as
            // monomorphic below.
            freq(i) = called(i) >= 1 ? allele_sum(i) * 0.5 / called(i) : 0.0;
        }
    }
    int32_t cr99 = 0, cr95 = 0, cr90 = 0, f05 = 0, f01 = 0, mono = 0;
    for (int32_t i = 1; i <= m; ++i) {
        const double c = call_rate(i), p = freq(i);
        // The classes overlap: a marker with call rate 0.85 is counted in all three. Frequencies
        // are tested at both ends, because the counted allele need not be the rarer one.
        cr99 += c < 0.99;
        cr95 += c < 0.95;
        cr90 += c < 0.9;
        f05 += p < 0.05 || p > 0.95;
        f01 += p < 0.01 || p > 0.99;
        // The exact comparison works for computed frequencies: a sum of 0 gives exactly 0, and a
        // sum of twice the called count gives exactly 1.
        mono += p == 0.0 || p == 1.0;
    }
    qc_print("   number of markers           = " + qc_i0(m), s.screen, log);
    qc_print("   number of genotyped animals = " + qc_i0(s.n_animals), s.screen, log);
    const auto line = [&](std::string_view label, int32_t count) {
        qc_print(qc_count_line(label, count, m, "markers"), s.screen, log);
    };
    line("   call rate < 0.99            = ", cr99);
    line("   call rate < 0.95            = ", cr95);
    line("   call rate < 0.90            = ", cr90);
    line("   allele frequency < 0.05     = ", f05);
    line("   allele frequency < 0.01     = ", f01);
    line("   monomorphic markers         = ", mono);
    if (!s.have_maf) {
        qc_write_allele_frequency(s, freq);
        qc_print(
            "   Calculated allele frequency is seved to a file " + qc_quoted(s.freq_file) + ".",
            s.screen, log);
    } else {
        // The frequencies are the MAF file's, not computed: the file of computed ones is not
        // written, and one of that name from a run before would pass for this run's.
        qc_print("   Allele frequencies from the MAF file " + qc_quoted(s.maf_file) +
                     ": no frequency file " + qc_quoted(s.freq_file) +
                     " is written; a file of that name is an earlier run's.",
                 s.screen, log);
    }
    qc_print_elapsed(s);
}

// Needs the called counts and frequencies from qc_marker_frequency_callrate. It sizes its three
// result vectors itself, but only after the dry-run exit.
void qc_marker_hwe_test(qc_state& s, const Vec<int32_t>& called, const Vec<double>& freq,
                        Vec<int32_t>& het, Vec<double>& pvalue, Vec<double>& statistic) {
    const int32_t m = s.n_markers;
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Compute Hardy-Weinberg statistics.");
        qc_dry_line("            This test will use all available marker data.");
        return;
    }
    const int32_t log = qc_log_target(s);
    qc_timer("start");
    het.assign(m, 0);
    qc_print("* Hardy-Weinberg test:", s.screen, log, 1);
    qc_print("  This test will use all available marker data.", s.screen, log);
    count_heterozygotes(s, het);
    statistic.assign(m, 0.0);
    pvalue.assign(m, 0.0);
    for (int32_t i = 1; i <= m; ++i) {
        const double n = called(i), h = het(i), p = freq(i);
        // Observed homozygotes follow from the allele sum 2np, which is the heterozygotes plus
        // twice the second homozygote when p was computed from these genotypes. For n = 100, p =
        // 0.5 and h = 40: o2 = 0.5 * (100 - 40) = 30, o1 = 40, o0 = 30.
        const double o2 = 0.5 * (2.0 * n * p - h), o1 = h, o0 = n - h - o2;
        // Expected counts under Hardy-Weinberg proportions; in the example above 25, 50 and 25.
        const double e0 = n * (1.0 - p) * (1.0 - p), e1 = n * 2.0 * p * (1.0 - p), e2 = n * p * p;
        // An expected count of 0, as with no calls or p = 0 or 1, would divide by zero, so the
        // p-value then stays at its initial 0. The example gives x = 1 + 2 + 1 = 4, a p-value of
        // about 0.135 and a statistic of 10 / 100 = 0.1.
        if (e0 != 0.0 && e1 != 0.0 && e2 != 0.0) {
            const double x = (o0 - e0) * (o0 - e0) / e0 + (o1 - e1) * (o1 - e1) / e1 +
                             (o2 - e2) * (o2 - e2) / e2;
            pvalue(i) = chi_square_2df_upper(x);
        }
        // No call: no defined statistic; 0 keeps the marker out of every count and flag.
        statistic(i) = n > 0 ? std::abs(o1 - e1) / n : 0.0;
    }
    qc_print("  p-value statistics of the deviation. This is actually not used for qc", s.screen,
             log);
    qc_print("  as for large data sets small deviations are highly significant. ", s.screen, log);
    // Markers with a chromosome number below 1 are left out of the counts, and the HWE flag in
    // qc_marker_step uses the same limit. The percentages are still taken over all m markers.
    const auto autosomal = [&](int32_t i) { return s.marker_chr(i) >= 1; };
    const auto p_line = [&](std::string_view label, double limit) {
        int32_t count = 0;
        for (int32_t i = 1; i <= m; ++i) count += autosomal(i) && pvalue(i) < limit;
        qc_print(qc_count_line(label, count, m, "markers"), s.screen, log);
    };
    // The limits are single-precision constants widened to double, which shifts them slightly:
    // 0.05f becomes about 0.0500000007, so a p-value of 0.05 counts as below it.
    p_line("   HWE p < 0.05                = ", static_cast<double>(0.05f));
    p_line("   HWE p < 0.01                = ", static_cast<double>(0.01f));
    p_line("   HWE p < 0.001               = ", static_cast<double>(0.001f));
    p_line("   HWE p < 0.0001              = ", static_cast<double>(0.0001f));
    p_line("   HWE p < 0.00001             = ", static_cast<double>(0.00001f));
    p_line("   HWE p < 0.000001            = ", static_cast<double>(0.000001f));
    p_line("   HWE p < " + std::string(trim(fmt_G(s.hwep_threshold, 11, 5))) + "          = ",
           s.hwep_threshold);
    qc_print("  Statistics of abs(observed - expected heterozygotes)", s.screen, log);
    qc_print("  This *is* actually used for qc", s.screen, log);
    qc_print("  The threshold used is " + fmt_F(s.hwe_threshold, 10, 6), s.screen, log);
    const auto s_line = [&](std::string_view label, double limit) {
        int32_t count = 0;
        for (int32_t i = 1; i <= m; ++i) {
            // The same test as the one for flag code 6 in qc_marker_step, which puts
            // s.hwe_threshold in place of the limit.
            count += autosomal(i) && called(i) > 0 && statistic(i) > limit;
        }
        qc_print(qc_count_line(label, count, m, "markers"), s.screen, log);
    };
    s_line("   >  0.01  = ", static_cast<double>(0.01f));
    s_line("   >  0.05  = ", static_cast<double>(0.05f));
    s_line("   >  0.15  = ", static_cast<double>(0.15f));
    s_line("   >  0.20  = ", static_cast<double>(0.20f));
    s_line("   >  0.30  = ", static_cast<double>(0.30f));
    s_line("   >  0.40  = ", static_cast<double>(0.40f));
    s_line("   >  0.50  = ", 0.5);
    // Without a map every marker is on chromosome 1: no marker is known to lie on a sex
    // chromosome, so none was left out of the counts above.
    if (s.n_sex_chr >= 1 && !s.have_map) {
        qc_print("   Note: no sex chromosome excluded: without a map file no chromosome is known",
                 s.screen, log);
    } else if (s.n_sex_chr >= 1) {
        qc_print("   Note: sex chromosomes excluded ", s.screen, log);
    }
    qc_write_hwe_statistics(s, pvalue, statistic);
    qc_print_elapsed(s);
}

// Runs in a fixed order: size the arrays, compute frequencies and Hardy-Weinberg statistics, flag
// markers check by check, print totals, mask the genotypes, write the call rates and store the
// frequencies. Each marker carries one flag code. The order of the checks, 11, 4, 1, 2, 3, 6,
// decides which code it gets when several apply, so moving a check changes the reported counts.
void qc_marker_step(qc_state& s) {
    if (!s.have_markers) return;
    const int32_t log = qc_log_target(s);
    const int32_t m = s.n_markers;
    const bool dry_run = s.dry_run;
    qc_print("Compute statistics for quality-control step1: markers", s.screen, log, 1);
    // An array of the right length is kept, because it may hold the values of the MAF file that
    // the frequency step is about to read.
    if (s.allele_freq.size() != m) s.allele_freq.assign(m, 0.0);
    // Without chromosomes every marker is put on chromosome 1, which makes all of them pass the
    // test for numbers of 1 and above.
    if (s.marker_chr.size() != m) s.marker_chr.assign(m, 1);
    // Flags start from 0 on each call, since the flag lambda writes only where it finds a 0.
    s.marker_flags.assign(m, 0);
    s.unqualified_markers.assign(m, 0);
    const bool packed = trim(s.storage) != "real64" && trim(s.storage) != "int8";
    if (packed) s.keep_mask.assign(s.words_per_animal, 0u);

    Vec<int32_t> called(m, 0), allele_sum(m, 0), het(m, 0);
    Vec<double> call_rate(m, 0.0), freq(m, 0.0), pvalue(m, 0.0), statistic(m, 0.0);
    qc_marker_frequency_callrate(s, called, allele_sum, call_rate, freq);
    // Real-valued gene contents have no heterozygote class to count, so the test is left out and
    // its vectors stay at 0.
    if (!s.real_genotypes) qc_marker_hwe_test(s, called, freq, het, pvalue, statistic);

    const auto count_flag = [&](int32_t code) {
        int32_t c = 0;
        for (int32_t i = 1; i <= m; ++i) c += s.marker_flags(i) == code;
        return c;
    };
    const auto count = [&](std::string_view label, int32_t code) {
        qc_print(qc_count_line(label, count_flag(code), m, "markers"), s.screen, log);
    };
    // Gives `code` to every marker whose flag is still 0 and that `hit` selects.
    const auto flag = [&](int32_t code, auto hit) {
        if (dry_run) return;
        for (int32_t i = 1; i <= m; ++i) {
            // The first check that hits a marker wins. With both checks on and a call rate limit
            // of 0.90, a marker with call rate 0.80 and frequency 0 gets code 1 and does not show
            // up among the monomorphic ones.
            if (s.marker_flags(i) == 0 && hit(i)) {
                s.marker_flags(i) = code;
                s.unqualified_markers(i) = 1;
            }
        }
    };
    if (!dry_run) {
        qc_print("* Summary of unqualified markers:", s.screen, log, 1);
        qc_print("   Total number of markers     = " + qc_i0(m), s.screen, log);
    }
    if (s.skip_marker_list || s.n_skip_chr >= 1) {
        if (dry_run) {
            qc_dry_line(
                "  (Dry run) Put flags to markers due to the individual/chromosome skip list.");
            qc_dry_line(
                "            The markers will be temporarily excluded from the subsequent QC.");
        } else {
            for (int32_t i = 1; i <= m; ++i) {
                // Written without looking at the present flag, and before the other checks: code
                // 11 then shields the marker from all of them. The length test covers a skip array
                // that is empty or short.
                if (i <= s.marker_skipped.size() && s.marker_skipped(i) != 0) {
                    s.marker_flags(i) = 11;
                    s.unqualified_markers(i) = 1;
                }
            }
            qc_print("     QC for user-supplied list", s.screen, log);
            count("        skipped                = ", 11);
        }
    }
    if (s.exclude_marker_list || s.n_exclude_chr >= 1) {
        if (dry_run) {
            qc_dry_line(
                "  (Dry run) Put flags to markers due to the individual/chromosome exclusion "
                "list.");
            qc_dry_line("            Criterion: user-supplied");
        }
        flag(4,
             [&](int32_t i) { return i <= s.marker_excluded.size() && s.marker_excluded(i) != 0; });
        if (!dry_run) {
            qc_print("     QC for user-supplied list", s.screen, log);
            count("        excluded               = ", 4);
        }
        // The array is indexed by flag code and is set in a dry run as well, so it records that a
        // check was requested, not that it flagged anything.
        s.marker_check_applied[4] = true;
    }
    if (s.qc_crm) {
        const std::string t = fmt_F(s.crm_threshold, 7, 4);
        if (dry_run) {
            qc_dry_line("  (Dry run) Put flags to unqualified markers due to call rate.");
            qc_dry_line("            Criterion: marker call rate < " + t);
        }
        // The comparison is strict: with a limit of 0.90 a rate of 0.89 is flagged and 0.95
        // passes.
        flag(1, [&](int32_t i) { return call_rate(i) < s.crm_threshold; });
        if (!dry_run) {
            qc_print("     QC for call rate: marker call rate < " + t, s.screen, log);
            count("        unqualified            = ", 1);
        }
        s.marker_check_applied[1] = true;
    }
    if (s.qc_maf) {
        const std::string t = fmt_F(s.maf_threshold, 7, 4);
        if (dry_run) {
            qc_dry_line("  (Dry run) Put flags to unqualified markers due to low MAF.");
            qc_dry_line("            Criterion: MAF or (1-MAF) < " + t);
        }
        flag(2, [&](int32_t i) {
            // Tests both ends, as the frequency may belong to the commoner allele: with a limit of
            // 0.05, a frequency of 0.97 is flagged because 1 - 0.97 = 0.03.
            return freq(i) < s.maf_threshold || 1.0 - freq(i) < s.maf_threshold;
        });
        if (!dry_run) {
            qc_print("     QC for minor allele frequency: MAF or (1-MAF) < " + t, s.screen, log);
            count("        unqualified            = ", 2);
        }
        s.marker_check_applied[2] = true;
    }
    if (s.qc_mono) {
        if (dry_run) {
            qc_dry_line("  (Dry run) Put flags to unqualified markers due to monomorphic.");
            qc_dry_line("            Criterion: MAF=1 or MAF=0 ");
        }
        // If the MAF check ran with a positive limit, frequencies of 0 and 1 already have a code
        // and nothing is left to find here.
        flag(3, [&](int32_t i) { return freq(i) == 0.0 || freq(i) == 1.0; });
        if (!dry_run) {
            qc_print("     QC for monomorphic markers: MAF=1 or MAF=0 ", s.screen, log);
            count("        unqualified            = ", 3);
            qc_print("   Some monomorphic markers may be categozied as \"low MAF\".", s.screen,
                     log);
        }
        s.marker_check_applied[3] = true;
    }
    // Guarded like the test itself, because without it the statistics are all 0 and the check
    // would seem to have been applied.
    if (s.qc_hwe && !s.real_genotypes) {
        if (dry_run) qc_dry_line("  (Dry run) Put flags to unqualified markers due to HWE.");
        flag(6, [&](int32_t i) {
            return s.marker_chr(i) >= 1 && called(i) > 0 && statistic(i) > s.hwe_threshold;
        });
        if (!dry_run) count("     QC for HW test            = ", 6);
        s.marker_check_applied[6] = true;
    }
    if (!dry_run) {
        int32_t u = 0;
        // Counts the unqualified marks and not one code, so the sum covers all checks as well as
        // the skipped markers.
        for (int32_t i = 1; i <= m; ++i) u += s.unqualified_markers(i) != 0;
        qc_print(qc_count_line("   Total unqualified markers   = ", u, m, "markers"), s.screen,
                 log);
        qc_print(qc_count_line("   Total qualified markers     = ", m - u, m, "markers"), s.screen,
                 log);
        // The totals count skipped markers as unqualified, yet nothing removes them.
        int32_t skipped = 0;
        for (int32_t i = 1; i <= m; ++i) skipped += s.marker_flags(i) == 11;
        if (skipped == 1) {
            qc_print(
                "   Note: the skipped marker counts as unqualified above, but keeps its "
                "genotypes and stays in the clean files.",
                s.screen, log);
        } else if (skipped > 1) {
            qc_print("   Note: the " + qc_i0(skipped) +
                         " skipped markers count as unqualified above, but keep their genotypes "
                         "and stay in the clean files.",
                     s.screen, log);
        }
    }
    if (s.remove_markers) {
        if (dry_run) {
            qc_dry_line("  (Dry run) Check and remove unqualified markers.");
            qc_dry_line(
                "            The unqualified markers will be excluded from the subsequent quality "
                "control.");
        } else {
            qc_timer("start");
            // Masking comes after the last check and the totals, so the statistics and flags above
            // all rest on the genotypes as they were before removal.
            qc_remove_flagged_markers(s);
            qc_print(
                "   The unqualified markers will be excluded from the subsequent quality control.",
                s.screen, log);
            qc_print_elapsed(s);
        }
    } else if (dry_run) {
        qc_dry_line("  (Dry run) Check unqualified markers. Not removed even if unqualified.");
    } else {
        qc_print("   The unqualified markers are NOT REMOVED in this run. Just checking.", s.screen,
                 log);
    }
    // The counts were taken before the masking, so the file shows the call rates of the genotypes
    // as read, including those of markers removed since.
    if (s.out_callrate) qc_write_marker_callrate(s, called, call_rate);
    // Puts the frequencies used here into the record for the steps that follow; with a MAF file a
    // real run writes back the same values.
    for (int32_t i = 1; i <= m; ++i) s.allele_freq(i) = freq(i);
}

}  // namespace quarnel
