// Allele frequencies, their files and statistics, and the centring and scaling frequencies.
#include "genomic/gmatrix/allele_frequencies.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/run_inputs.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/quality/vector_statistics.h"
#include "genomic/state/file_check.h"

namespace quarnel {

namespace {

// Produces one allele frequency per marker from the genotype matrix or from a file, and selects
// the values used for centring and scaling. The genotypes are held in one of two layouts, chosen
// by transpose_markers, and the routines that read them handle both. Estimated and file
// frequencies come back in vectors of the caller, who passes them to the print-out, the file
// writer or the selection; the selection stores its result in the shared genomic state. The
// writers share one output unit, so a file has to be closed before the next is opened.
constexpr double missing_code = 5.0;
constexpr int32_t frequency_unit = 500;
constexpr int32_t freq_file_unit = 20;

void open_for_writing(int32_t unit, const std::string& name) {
    open_unit(unit, name, result_file_options());
}

}  // namespace

// A marker with p = 0 or p = 1 has no variance, and the small substitute keeps a later division
// finite. For p = 0.5 the result is 0.5. The constant is a float widened to double, so it differs
// slightly from the double 1.0e-5, and writing it as a double would change results.
double marker_variance(double p) {
    const double v = 2.0 * p * (1.0 - p);
    return v == 0.0 ? static_cast<double>(1.0e-5f) : v;
}

void estimate_allele_frequencies(const genomic_module_state& g, const Vec<int32_t>* animal_status,
                                 Vec<double>& freq, Vec<int64_t>* missing) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    std::vector<double> sum(static_cast<size_t>(m), 0.0);
    std::vector<int64_t> count(static_cast<size_t>(m), 0), fives(static_cast<size_t>(m), 0);
    // Without a status vector every animal counts; otherwise a non-zero status leaves the animal
    // out of the sums and the missing counts alike.
    auto keep = [&](int64_t i) { return animal_status == nullptr || (*animal_status)(i) == 0; };
    // Each marker's values are summed in animal order by one thread, whatever the layout, so the
    // sums do not depend on the thread count.
    if (g.opt.transpose_markers) {
        // In this layout a column holds one animal, so a thread walks through the animals and adds
        // up its own range of markers. The ranges do not overlap, so the shared sum, count and
        // fives need no locking. With 10000 markers there are 3 spans, the last covering 8192 to
        // 9999.
        constexpr int64_t span = 4096;  // markers a thread sums over all animals
        const int64_t spans = (m + span - 1) / span;
#pragma omp parallel for schedule(static)
        for (int64_t t = 0; t < spans; ++t) {
            const int64_t j0 = t * span, j1 = std::min(m, j0 + span);
            for (int64_t i = 1; i <= n; ++i) {
                if (!keep(i)) continue;
                const double* z = g.data.z_by_marker.col(i);
                for (int64_t j = j0; j < j1; ++j) {
                    if (z[j] != missing_code) {
                        sum[j] += z[j];
                        ++count[j];
                    } else {
                        ++fives[j];
                    }
                }
            }
        }
    } else {
#pragma omp parallel for schedule(static)
        // Here a column holds one marker, so a thread finishes a marker in local variables and
        // stores its totals once.
        for (int64_t j = 0; j < m; ++j) {
            const double* z = g.data.z_by_animal.col(j + 1);
            double s = 0.0;
            int64_t c = 0, f = 0;
            for (int64_t i = 0; i < n; ++i) {
                if (!keep(i + 1)) continue;
                if (z[i] != missing_code) {
                    s += z[i];
                    ++c;
                } else {
                    ++f;
                }
            }
            sum[j] = s;
            count[j] = c;
            fives[j] = f;
        }
    }
    freq.resize(m);
    if (missing) missing->resize(m);
    for (int64_t j = 0; j < m; ++j) {
        // Half the mean genotype is the allele frequency: values 0, 1, 2, 1 and a missing 5 give a
        // sum of 4 over 4 animals, and so 0.5. A marker without a usable value gets 0 and avoids
        // the division by zero.
        freq(j + 1) = count[j] == 0 ? 0.0 : 0.5 * (sum[j] / static_cast<double>(count[j]));
        if (missing) (*missing)(j + 1) = fives[j];
    }
}

void write_frequency_file(const std::string& name, const Vec<double>& freq,
                          const std::vector<std::string>* suffix) {
    // The frequency file that the run reads (OPTION FreqFile) may be the file of an earlier run:
    // it is used as it stands, not replaced by this run's frequencies.
    if (const run_input* in = run_input_of(name); in && in->read_back) {
        list_write("write_frequency_file: \"" + name + "\" not rewritten: it is the " + in->what +
                   " \"" + in->name + "\", which this run reads");
        return;
    }
    open_for_writing(frequency_unit, name);
    std::string line;
    for (int64_t j = 1; j <= freq.size(); ++j) {
        line = fmt_I(j, 10) + fmt_F(freq(j), 10, 6);
        // The suffix is appended as it is, with no separator, and must hold at least one entry per
        // marker.
        if (suffix) line += (*suffix)[static_cast<size_t>(j - 1)];
        write_line(frequency_unit, line);
    }
    close_unit(frequency_unit);
}

void write_heterozygosity_counts(const genomic_module_state& g) {
    const int64_t n = g.data.n_genotyped;
    const int64_t m = g.data.n_markers;
    // Hides the layout, so that both passes below can ask for animal i and marker j.
    auto z = [&](int64_t i, int64_t j) {
        return g.opt.transpose_markers ? g.data.z_by_marker(j, i) : g.data.z_by_animal(i, j);
    };
    // The division is done in single precision and then widened; dividing in double could alter
    // the last printed decimal. With nobody present the share is 0.
    auto share = [](int64_t het, int64_t present) {
        return present == 0
                   ? 0.0
                   : static_cast<double>(static_cast<float>(het) / static_cast<float>(present));
    };
    open_for_writing(frequency_unit, "hete.count");
    for (int64_t j = 1; j <= m; ++j) {
        int64_t miss = 0, het = 0;
        for (int64_t i = 1; i <= n; ++i) {
            const double v = z(i, j);
            // The comparisons add 0 or 1. A missing genotype is counted in miss and can never also
            // count as heterozygous.
            miss += v == missing_code;
            het += v == 1.0;
        }
        write_line(frequency_unit, fmt_I(j, 10) + fmt_I(miss, 10) + fmt_I(het, 10) +
                                       fmt_I(n - miss, 10) + fmt_F(share(het, n - miss), 10, 6));
    }
    close_unit(frequency_unit);
    open_for_writing(frequency_unit, "hete.count.anim");
    for (int64_t i = 1; i <= n; ++i) {
        int64_t miss = 0, het = 0;
        for (int64_t j = 1; j <= m; ++j) {
            const double v = z(i, j);
            miss += v == missing_code;
            het += v == 1.0;
        }
        std::string head;
        if (g.opt.lorigID) {
            // With original IDs the first column is 25 characters wide instead of 10, which moves
            // the later columns by 15.
            head = fit(g.data.orig_ids[static_cast<size_t>(g.data.genId(i))], 25);
        } else {
            head = fmt_I(i, 10);
        }
        write_line(frequency_unit, head + fmt_I(miss, 10) + fmt_I(het, 10) + fmt_I(m - miss, 10) +
                                       fmt_F(share(het, m - miss), 10, 6));
    }
    close_unit(frequency_unit);
}

void print_frequency_statistics(const Vec<double>& freq, const std::vector<std::string>& heading) {
    const int64_t k = freq.size();
    // The starting values lie at the opposite ends of the range, so the first ordinary frequency
    // replaces both. An empty vector leaves them in place, and they are then what gets printed.
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (double p : freq) {
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    const double mean = vector_mean(strided_ref<const double>(freq.data(), 1, k));
    const double var = mean_variance(freq);
    console_line("");
    for (const std::string& h : heading) console_line(h);
    console_line("    N:     " + fmt_I(k, 10) + " ");
    console_line("    Mean:  " + fmt_F(mean, 10, 3) + " ");
    console_line("    Min:   " + fmt_F(lo, 10, 3) + " ");
    console_line("    Max:   " + fmt_F(hi, 10, 3) + " ");
    console_line("    Var:   " + fmt_F(var, 10, 3) + " ");
}

void read_frequency_file(const genomic_module_state& g, Vec<double>& file_freq) {
    const int64_t m = g.data.n_markers;
    const std::string name(trim(g.opt.FreqFile));
    list_write();
    list_write("Reading alleles frequencies from file:", name);
    check_file_exists(name);
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    open_unit(freq_file_unit, name, o);
    file_freq.assign(m, 0.0);
    int64_t k = 0;
    for (;;) {
        int32_t i = 0;
        double f = 0.0;
        // End of file and an unreadable record both end the loop. A bad record among the first
        // n_markers is therefore reported by the count check below, not here.
        if (list_read(freq_file_unit, {&i, &f}) != iostat_ok) break;
        ++k;
        // Requiring the marker number to equal the running count rules out gaps, duplicates and
        // numbers below 1, and so makes i a valid index once the next test has bounded k.
        if (i != k) {
            close_unit(freq_file_unit);
            list_write("frequency file not in order");
            stop();
        }
        // Leaves before an extra record is stored beyond the vector. k is then n_markers + 1, so a
        // file that is too long fails the count check as well.
        if (k > m) break;
        if (k <= 10) console_line(fmt_I(i, 10) + fmt_F(f, 10, 6));
        file_freq(i) = f;
    }
    close_unit(freq_file_unit);
    if (k != m) {
        list_write("Error reading alle frequencies", k, static_cast<int32_t>(m));
        stop();
    }
    list_write(static_cast<int32_t>(k), " records of allele frequencies read");
}

void choose_frequencies(int32_t whichfreq, const Vec<double>& estimated, const Vec<double>& file,
                        genomic_module_state& g, Vec<double>& qc_freq) {
    const int64_t m = g.data.n_markers;
    // The unsigned cast lets one comparison reject negative codes too: -1 becomes 4294967295,
    // which is above 5.
    if (static_cast<uint32_t>(whichfreq) > 5) {
        list_write("Wrong value estfreq", whichfreq);
        stop();
    }
    // The mean is taken whatever the codes are, so estimated must hold n_markers values even when
    // the file or a constant is chosen.
    const double mean = vector_mean(strided_ref<const double>(estimated.data(), 1, m));
    // Serves both centring and scaling. The file vector is read for code 0 alone, but either of
    // the two codes can ask for it, so it must be filled when whichfreqScale is 0 even if
    // whichfreq is not.
    auto pick = [&](int32_t code, double custom, Vec<double>& out) {
        out.resize(m);
        for (int64_t j = 1; j <= m; ++j) {
            switch (code) {
                case 0:
                    out(j) = file(j);
                    break;
                case 1:
                    out(j) = 0.5;
                    break;
                case 2:
                    out(j) = estimated(j);
                    break;
                case 3:
                    out(j) = mean;
                    break;
                case 4:
                    out(j) = custom;
                    break;
                default:
                    out(j) = 0.0;
                    break;
            }
        }
    };
    pick(whichfreq, g.opt.custom_center_freq, g.data.center_freq);
    // The quality-control frequencies follow the data and not the centring choice: with whichfreq
    // = 1 the centring uses 0.5, while qc_freq still holds the estimates.
    qc_freq = whichfreq == 0 ? file : estimated;
    const int32_t scale = g.opt.whichfreqScale;
    // The limit is 4 here, one lower than for centring, because code 5 would set the scaling
    // frequencies to zero.
    if (static_cast<uint32_t>(scale) > 4) {
        list_write("Wrong value estfreq", scale);
        stop();
    }
    pick(scale, g.opt.custom_scale_freq, g.data.scale_freq);
}

}  // namespace quarnel
