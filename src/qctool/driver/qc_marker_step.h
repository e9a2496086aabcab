// The QC tool's marker step: call rates, allele frequencies and Hardy-Weinberg statistics of the
// markers, their flags, the masking of flagged markers and the frequency, HWE and call-rate files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "qctool/driver/qc_state.h"

namespace quarnel {

// Step 1 of the quality control: counts, frequencies, Hardy-Weinberg statistics, the marker
// flags (skip 11, exclusion 4, call rate 1, MAF 2, monomorphic 3, HWE 6; the first that applies
// wins), their report, and (unless told not to) flagged markers set missing in the storage.
// Nothing without a marker file. cost: two passes over the genotypes, O(markers) besides.
// workspace: six per-marker arrays.
void qc_marker_step(qc_state& s);

// Called counts, allele sums, call rates and frequencies of every marker, their summary, and the
// frequency file (without a MAF file). cost: one pass over the genotypes.
void qc_marker_frequency_callrate(qc_state& s, Vec<int32_t>& called, Vec<int32_t>& allele_sum,
                                  Vec<double>& call_rate, Vec<double>& freq);

// Heterozygote counts, the 2-degree-of-freedom chi-square p-value and |H - E(H)| / n of every
// marker (p-value 0 when it cannot be evaluated; it is only reported), their summary over
// autosomes and the Hardy-Weinberg file. cost: one pass over the genotypes.
void qc_marker_hwe_test(qc_state& s, const Vec<int32_t>& called, const Vec<double>& freq,
                        Vec<int32_t>& het, Vec<double>& pvalue, Vec<double>& statistic);

// The frequency file: index (I10) and frequency (F10.6; values outside [0, 1] as 0), with the
// flag name when asked. Written and given its name, or, with `held`, written and its unit left
// in *held for the caller to hold back (qc_hold_output). A file that cannot be opened or written
// stops the run naming it and why. cost: O(markers).
void qc_write_allele_frequency(const qc_state& s, const Vec<double>& freq,
                               std::optional<std::string_view> file = std::nullopt,
                               bool flag_column = false, int32_t* held = nullptr);

// The Hardy-Weinberg file: header, then index (I10), p-value and statistic (G14.4E4 each). A
// file that cannot be opened or written stops the run naming it and why. cost: O(markers).
void qc_write_hwe_statistics(const qc_state& s, strided_ref<const double> pvalue,
                             strided_ref<const double> statistic);

// The marker call-rate file: index, call rate (single precision), missing count, animal count.
// Stops when the file cannot be written. cost: O(markers).
void qc_write_marker_callrate(const qc_state& s, const Vec<int32_t>& called,
                              const Vec<double>& call_rate);

// "label" count " (" share " % of " what ")": the share of `whole` with one decimal, 0.0 when
// whole is 0.
std::string qc_count_line(std::string_view label, int64_t count, int64_t whole,
                          std::string_view what);

// Sets missing, in the storage of the record's kind, every marker whose flag is neither 0 nor 11
// (for "pack32" through the record's keep mask, rebuilt). cost: one pass over the genotypes.
void qc_remove_flagged_markers(qc_state& s);

// A file name without trailing blanks between double quotes.
std::string qc_quoted(std::string_view name);

// A dry-run line: to the screen only.
void qc_dry_line(std::string_view line);

// Seconds since the shared stopwatch's last restart, as the "elapsed time" report line.
void qc_print_elapsed(const qc_state& s);

}  // namespace quarnel
