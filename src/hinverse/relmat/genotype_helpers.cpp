// Genotype files into packed words, frequencies, scale factors, tuning coefficients, fields.
#include "hinverse/relmat/genotype_helpers.h"

#include <cmath>
#include <new>
#include <string>

#include "genomic/apy/apy_packed_stats.h"
#include "genotypes/formats/plink_bed_packed.h"
#include "genotypes/kernels/genotype_checks.h"
#include "genotypes/text/genotype_file_format.h"
#include "genotypes/text/gz_genotype_readers.h"
#include "genotypes/text/gz_text_files.h"
#include "genotypes/text/field_split.h"

namespace quarnel {

// Fills packed genotype words from a file and derives from them the numbers that scale and tune a
// relationship matrix. No state is shared: the caller takes the words from the reader to the
// allele counting, then passes the same words with the resulting frequencies to the scale factors.
// The tuning step needs only four means and the number of animals. Functions that can fail store a
// failure code before the step it stands for and reset it to 0 once that step has succeeded.
void read_genotype_file_packed32(std::string_view file_name, int32_t n_markers, int32_t n_animals,
                                 MatRef<int32_t> genotypes, int32_t& status,
                                 const Vec<int32_t>* columns) {
    status = 0;
    std::string format(7, ' ');
    genotype_file_format(file_name, format);
    int32_t reader = 0;
    if (format.compare(0, 3, "bed") == 0) {
        // The code is stored before the call, so a nonzero reader result leaves 11 standing and
        // only the test at the end resets it to 0.
        status = 11;
        plink_read_bed_packed32(file_name, n_markers, n_animals, 'T', 'N', genotypes, reader,
                                columns);
    } else if (format.compare(0, 3, "tex") == 0) {
        status = 1;
        // The zlib layout detection reads plain and gzip text alike.
        int32_t id_end = 0, offset = 0, value_width = 0, decimals = 0, markers = 0;
        detect_gz_genotype_layout(file_name, id_end, offset, value_width, decimals, markers);
        // Status is still 1 here, so a wrong marker count or codes wider than one character return
        // 1 before any genotype word is written.
        if (markers != n_markers || value_width > 1) return;
        status = 2;
        if (columns != nullptr)
            gz_read_genotypes_packed32_mapped(file_name, 'T', 'N', offset, n_markers, n_animals,
                                              strided_ref<const int32_t>(*columns), genotypes,
                                              reader);
        else
            gz_read_genotypes_packed32(file_name, 'T', 'N', offset, n_markers, n_animals, genotypes,
                                       reader);
    } else {
        status = -1;
        return;
    }
    if (reader == 0) status = 0;
}

void allele_frequencies_packed32(int32_t n_markers, MatRef<const int32_t> genotypes,
                                 Vec<double>& frequencies, int32_t& status) {
    status = -1;
    Vec<int32_t> counts, sums;
    // Running out of memory is turned into status -1 here instead of leaving the function as an
    // exception.
    try {
        counts.assign(n_markers, 0);
        sums.assign(n_markers, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    int32_t kernel = 0;
    ALLELE_COUNTS_32(genotypes, 'T', counts, sums, kernel);
    if (kernel != 0) {
        status = kernel;
        return;
    }
    // An animal carries two alleles, hence the half: a sum of 30 over 40 called animals gives 30 *
    // 0.5 / 40 = 0.375.
    for (int32_t i = 1; i <= n_markers; ++i)
        frequencies(i) = static_cast<double>(sums(i)) * 0.5 / static_cast<double>(counts(i));
    status = 0;
}

void genotype_scale_factors_packed32(int32_t n_markers, int32_t n_animals,
                                     MatRef<const int32_t> genotypes,
                                     const Vec<double>& frequencies, double& sum2pq,
                                     Vec<double>& factors, int32_t& status,
                                     double* mean_denominator) {
    status = -1;
    Vec<double> d;
    try {
        d.assign(n_animals, 0.0);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Rounds up to whole words of 16 markers: 16 markers need 15 / 16 + 1 = 1 word, 17 need 2.
    const int32_t words = (n_markers - 1) / 16 + 1;
    // The sum must be complete before the kernel call, which takes it as input. A frequency of 0.1
    // adds 0.18, and a single NaN frequency makes the sum and every factor NaN.
    sum2pq = 0.0;
    for (int32_t i = 1; i <= n_markers; ++i)
        sum2pq += 2.0 * frequencies(i) * (1.0 - frequencies(i));
    // The kernel reads the same words as unsigned.
    const MatRef<const uint32_t> words_u{reinterpret_cast<const uint32_t*>(genotypes.p),
                                         genotypes.nrow, genotypes.ncol, genotypes.ld};
    int64_t missing = 0;
    COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(n_animals, n_markers, words, 5, words_u,
                                           strided_ref<const double>(frequencies), d, sum2pq,
                                           missing);
    double total = 0.0;
    for (int32_t j = 1; j <= n_animals; ++j) {
        // With sum2pq 1000 and d(j) 810 the factor is sqrt(1.2346) = 1.111, so a smaller d(j)
        // raises it.
        factors(j) = std::sqrt(sum2pq / d(j));
        total += d(j);
    }
    if (mean_denominator != nullptr) *mean_denominator = total / n_animals;
    status = 0;
}

void tune_g_coefficients(int32_t method, int32_t n, double g_diag, double g_offdiag,
                         double a22_diag, double a22_offdiag, double& a, double& b) {
    const double dG = g_diag, oG = g_offdiag, dA = a22_diag, oA = a22_offdiag;
    // Held as reals so that nn * nn below cannot overflow a 32-bit integer.
    const double nn = n, n1 = n - 1;
    switch (method) {
        case 1:
            // Solves a + b dG = 1 and a + b oG = 0, which needs dG and oG to differ: 1.1 and 0.1
            // give b = 1, a = -0.1.
            b = 1.0 / (dG - oG);
            a = 1.0 - dG * b;
            break;
        case 2:
            // Means of 1.0 and 0.0 in G against 1.1 and 0.2 in A22 give b = 0.9, a = 0.2.
            b = (dA - oA) / (dG - oG);
            a = dA - dG * b;
            break;
        case 3:
        case 4:
            b = 1.0;
            // Each of the n rows has one diagonal and n - 1 off-diagonal elements, so each term is
            // a mean over n * n elements. With n = 10, dA = 1, oA = 0.1, dG = 1 and oG = 0 this is
            // 0.19 - 0.10 = 0.09.
            a = ((oA * n1 + dA) * nn) / (nn * nn) - ((oG * n1 + dG) * nn) / (nn * nn);
            break;
        default:
            a = 0.0;
            b = 1.0;
            break;
    }
}

void split_fields(std::string_view line, int32_t& count, Vec<std::string>& fields,
                  std::optional<char> delimiter, std::size_t width) {
    qc_split_fields(line, count, fields, width, delimiter);
}

}  // namespace quarnel
