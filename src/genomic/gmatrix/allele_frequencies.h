// Allele frequencies of the genotype matrix: estimates over all or the retained animals, the
// frequency files, heterozygosity counts, the statistics print-out and the choice of centring
// and scaling frequencies.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

// freq(j) := half the mean of marker j's values other than 5 over the animals whose
// animal_status is 0 (every animal when `animal_status` is null); 0 when there is none.
// missing(j), when given, := the number of 5s over those animals. Sums run over the animals in
// file order, so both layouts give the same bits. cost: n_genotyped x n_markers reads.
void estimate_allele_frequencies(const genomic_module_state& g, const Vec<int32_t>* animal_status,
                                 Vec<double>& freq, Vec<int64_t>* missing = nullptr);

// "freqdata.count" (or `name`) on unit 500: the marker number (10 columns) and freq (10 columns,
// 6 decimals) per line, after it `suffix(j)` when given. A file that the run reads back in place
// of its own frequencies (an input marked read_back, run_inputs.h) is kept, and the console says
// so.
void write_frequency_file(const std::string& name, const Vec<double>& freq,
                          const std::vector<std::string>* suffix = nullptr);

// "hete.count" and "hete.count.anim": missing, heterozygous and present counts with the share
// of heterozygotes, per marker and per animal. cost: one pass over Z.
void write_heterozygosity_counts(const genomic_module_state& g);

// The block " Statistics of alleles frequencies ..." of freq(1..k): N, Mean, Min, Max and the
// sample variance; `heading` holds its lines.
void print_frequency_statistics(const Vec<double>& freq, const std::vector<std::string>& heading);

// file_freq(1..n_markers) := the frequency file g.opt.FreqFile (records "marker frequency" in
// order 1, 2, ...). Stops when it is missing, out of order, or its record count is not
// n_markers.
void read_frequency_file(const genomic_module_state& g, Vec<double>& file_freq);

// center_freq and qc_freq by whichfreq (0 file, 1 0.5, 2 estimated, 3 their mean, 4 custom,
// 5 zero) and scale_freq by whichfreqScale (0..4 the same); stops on another value.
void choose_frequencies(int32_t whichfreq, const Vec<double>& estimated, const Vec<double>& file,
                        genomic_module_state& g, Vec<double>& qc_freq);

// 2 p (1 - p), or the 4-byte 1e-5 widened where that is exactly 0: the marker variance that
// centring and the UAR diagonal divide by.
double marker_variance(double p);

}  // namespace quarnel
