// The QC tool's animal step: the user's skip and exclusion lists of animals, animal call rates
// over the qualified markers, their flags and files, and the cut of unqualified animals' links.
#include "qctool/driver/qc_animal_step.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_checks.h"
#include "genotypes/kernels/word_kernels.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_mendel_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"
#include "sparse/hashtable.h"

namespace quarnel {

namespace {

// Calls of every animal over the markers whose unqualified switch is off. Packed storage is
// counted a word at a time under a keep mask of those markers.
void qualified_call_counts(const qc_state& s, Vec<int32_t>& calls) {
    const int32_t n = s.n_animals, m = s.n_markers;
    calls.assign(n, 0);
    // Three layouts hold the genotypes. The words real64 and int8 name unpacked ones, and any
    // other word is taken as the packed one.
    const std::string_view word = trim(s.storage);
    if (word == "real64") {
        for (int32_t i = 1; i <= n; ++i) {
            for (int32_t j = 1; j <= m; ++j) {
                const double g = s.real64(i, j);
                // A genotype is a call when it lies in 0 to 2, so a code such as 5 adds nothing. A
                // NaN fails both comparisons and is not counted either.
                calls(i) += s.unqualified_markers(j) == 0 && g >= 0.0 && g <= 2.0;
            }
        }
    } else if (word == "int8") {
        for (int32_t i = 1; i <= n; ++i) {
            for (int32_t j = 1; j <= m; ++j) {
                // Here the marker index comes first and the animal second, the reverse of the
                // real64 array.
                const int8_t g = s.int8(j, i);
                calls(i) += s.unqualified_markers(j) == 0 && g >= 0 && g <= 2;
            }
        }
    } else {
        const int32_t words = s.words_per_animal;
        Vec<int32_t> keep(words, 0);
        pack_marker_mask_32(m, s.unqualified_markers, words, keep);
        // each animal's count is its own: the split among threads changes nothing
#pragma omp parallel for schedule(static) num_threads(std::max(s.n_threads, 1)) if (s.n_threads > 1)
        for (int32_t i = 1; i <= n; ++i) {
            int32_t c = 0;
            for (int32_t w = 1; w <= words; ++w) {
                // The cast to unsigned is needed because std::popcount takes unsigned types only.
                const uint32_t x = static_cast<uint32_t>(called_mask(s.pack32(w, i)) & keep(w));
                // A called marker under the mask contributes two set bits, hence the halving: 6
                // set bits are 3 calls.
                c += std::popcount(x) / 2;
            }
            calls(i) = c;
        }
    }
}

}  // namespace

// The text starts as blanks of the full width, and a missing file, a failed open, a short file or
// a line with one field all return it unchanged. The caller therefore cannot tell these cases
// apart. The file is opened and closed again within each call, so no read position carries over.
std::string qc_xref_first_field(const qc_state& s, int32_t i, std::size_t width) {
    std::string out(width, ' ');
    if (!s.have_xrefid) return out;
    int iostat = 0;
    const int unit = open_new_unit(trim(s.xrefid_file), open_options{file_status::old}, &iostat);
    if (iostat != 0) return out;
    std::string line;
    for (int32_t k = 1; k <= i; ++k) {
        if (read_text_line(unit, line, 64) != iostat_ok) {
            close_unit(unit);
            return out;
        }
    }
    close_unit(unit);
    Vec<std::string> fields(2, std::string());
    int32_t count = 0;
    qc_split_fields(line, count, fields, 64);
    if (count >= 2) out = fit(trim(fields(1)), width);
    return out;
}

// The sign alone marks a cut link and the parent's number survives in the magnitude: if animal 7
// has parent 3 and either one is unqualified, the entry becomes -3. Entries that are zero or
// already negative are left alone, so a second call cannot turn a cut link back.
void qc_cut_pedigree_links(qc_state& s) {
    // A table with fewer columns than animals has no entry for some of them, so nothing is cut.
    if (s.genotyped_parents.cols() < s.n_animals) return;
    for (int32_t i = 1; i <= s.n_animals; ++i) {
        for (int32_t k = 1; k <= 2; ++k) {
            int32_t& p = s.genotyped_parents(k, i);
            // The test p > 0 must stay first, because p then serves as an index into
            // unqualified_animals.
            if (p > 0 && (s.unqualified_animals(i) != 0 || s.unqualified_animals(p) != 0)) p = -p;
        }
    }
}

// Outside a dry run, animal_flags and unqualified_animals must already hold one entry per animal,
// as qc_animal_step arranges before the call. The marker switches must be final too, since they
// decide both the calls counted and the divisor.
void qc_animal_call_rate(qc_state& s) {
    if (!s.have_markers) return;
    const int32_t n = s.n_animals, m = s.n_markers;
    const int32_t log = qc_log_target(s);
    int32_t effective = 0;
    // This divisor counts the same markers as qualified_call_counts does, which keeps each rate
    // between 0 and 1.
    for (int32_t j = 1; j <= m; ++j) effective += s.unqualified_markers(j) == 0;
    const std::string threshold = fmt_F(s.cra_threshold, 7, 4);
    const std::string low_log(trim(s.low_callrate_file));
    if (s.dry_run) {
        qc_dry_line("  (Dry run) Compute call rate for animals.");
        qc_dry_line("            Criterion: call rate < " + threshold);
        // The switch is set in a dry run too, because the clean-file step reads it when it lists
        // the flags that would lead to removal.
        if (s.qc_cra) s.animal_check_applied[1] = true;
        if (s.out_callrate) {
            qc_dry_line("  (Dry run) Save call rate for animals to a file " +
                        qc_quoted(s.callrate_animal_file));
        }
        if (!low_log.empty()) {
            qc_dry_line("  (Dry run) Logging removed animals due to low call rate in " +
                        qc_quoted(low_log));
        }
        return;
    }
    qc_timer("start");
    qc_print("* Call rate for animals:", s.screen, log, 1);
    Vec<int32_t> calls;
    qualified_call_counts(s, calls);
    // With no qualified marker there is no call rate: NaN flags and logs nobody.
    Vec<double> rate(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        // The cast comes before the division, so 950 calls over 1000 markers give 0.95 and not an
        // integer 0.
        rate(i) = effective > 0 ? static_cast<double>(calls(i)) / effective
                                : std::numeric_limits<double>::quiet_NaN();
    }
    qc_print("   number of effective markers = " + qc_i0(effective), s.screen, log);
    qc_print("   number of genotyped animals = " + qc_i0(n), s.screen, log);
    // The three counts are cumulative: an animal with a rate of 0.85 is counted in each of them.
    for (const auto& [label, limit] : {std::pair{"   call rate < 0.99            = ", 0.99f},
                                       std::pair{"   call rate < 0.95            = ", 0.95f},
                                       std::pair{"   call rate < 0.90            = ", 0.90f}}) {
        int32_t c = 0;
        for (int32_t i = 1; i <= n; ++i) c += rate(i) < static_cast<double>(limit);
        qc_print(qc_count_line(label, c, n, "animals"), s.screen, log);
    }
    qc_print_elapsed(s);
    if (s.qc_cra) {
        for (int32_t i = 1; i <= n; ++i) {
            // An animal already flagged 6 or 4 from the user's lists keeps that code, so the count
            // printed below covers just those flagged here.
            if (s.animal_flags(i) == 0 && rate(i) < s.cra_threshold) {
                s.animal_flags(i) = 1;
                s.unqualified_animals(i) = 1;
            }
        }
        int32_t c = 0;
        for (int32_t i = 1; i <= n; ++i) c += s.animal_flags(i) == 1;
        qc_print("     QC for animal call rate: < " + threshold, s.screen, log);
        qc_print(qc_count_line("        unqualified            = ", c, n, "animals"), s.screen,
                 log);
        s.animal_check_applied[1] = true;
    }
    if (s.remove_animals) {
        qc_print("   The unqualified animals will be excluded from the subsequent quality control.",
                 s.screen, log);
        // The cut reads unqualified_animals, so it also covers animals set there by the lists, and
        // it happens even when the call-rate criterion is off. It must follow the flagging above,
        // or links of animals with low rates would stay positive.
        if (s.have_pedigree) qc_cut_pedigree_links(s);
    } else {
        qc_print("   The unqualified animals are NOT REMOVED in this run. Just checking.", s.screen,
                 log);
    }
    if (s.out_callrate) {
        const std::string name(trim(s.callrate_animal_file));
        qc_print("   Animal call rate file       = " + qc_quoted(name), s.screen, log);
        const int32_t unit = qc_open_output_or_stop(name, "qc_animal_call_rate", s.screen, log);
        char buf[64];
        for (int32_t i = 1; i <= n; ++i) {
            // The rate is rounded to single precision, and nine significant digits are enough to
            // recover any such value exactly. A rate of 0.95 is written as 0.949999988.
            std::snprintf(buf, sizeof buf, " %d %.9g", i,
                          static_cast<double>(static_cast<float>(rate(i))));
            write_line(unit, buf);
        }
        close_unit(unit);
    }
    if (!low_log.empty()) {
        qc_print("   Log for low call-rate       = " + qc_quoted(low_log), s.screen, log);
        const int32_t unit = qc_open_output_or_stop(low_log, "qc_animal_call_rate", s.screen, log);
        const hashtable& h = s.id_hash;
        Vec<int32_t> key(std::max(h.keylen, 1), 0);
        for (int32_t i = 1; i <= n; ++i) {
            // Written as a negation so that a NaN rate is skipped; the test rate >= threshold
            // would let it through to the log.
            if (!(rate(i) < s.cra_threshold)) continue;
            std::string id;
            // entry_index leads from the animal number to its column in the hash table. An index
            // that is too short gives slot 0, and the animal is then logged by its number.
            const int64_t slot = static_cast<std::size_t>(i) < s.entry_index.size()
                                     ? s.entry_index[static_cast<std::size_t>(i)]
                                     : int64_t{0};
            if (slot >= 1 && h.keylen >= 1) {
                for (int32_t k = 1; k <= h.keylen; ++k) key(k) = h.table(k, slot);
                // Each key integer holds four characters of the identifier, so a key length of 3
                // gives a text of 12 characters.
                intkey_to_string(4 * h.keylen, key, id);
            } else {
                id = std::to_string(i);
            }
            const std::string rate_text = fmt_F(rate(i), 5, 2);
            if (s.have_xrefid) {
                // The cross-reference field gets the width of the identifier text, so a longer one
                // is fitted to that size before trimming.
                write_line(unit, " Genotyped Animal with low call rate  " + std::string(trim(id)) +
                                     " " + std::string(trim(qc_xref_first_field(s, i, id.size()))) +
                                     " " + rate_text);
            } else {
                write_line(unit, " Genotyped Animal with low call rate REMOVED " +
                                     std::string(trim(id)) + " " + rate_text);
            }
        }
        close_unit(unit);
    }
}

// The order of the steps decides the result. The lists come first, so their codes win over a low
// call rate, and the call-rate step cuts the parent links before the Mendelian checks run.
void qc_animal_step(qc_state& s) {
    if (!s.have_markers) return;
    const int32_t n = s.n_animals;
    const int32_t log = qc_log_target(s);
    qc_print("Compute statistics for quality-control step2: animals", s.screen, log, 1);
    // Both arrays restart from zero, so nothing from an earlier pass can block a flag below.
    s.animal_flags.assign(n, 0);
    s.unqualified_animals.assign(n, 0);
    const auto apply = [&](const Vec<uint8_t>& listed, int32_t code, std::string_view label) {
        for (int32_t i = 1; i <= n; ++i) {
            // The length is tested before the read because a list may cover fewer animals than
            // there are; those beyond its end count as not listed.
            if (i <= listed.size() && listed(i) != 0 && s.animal_flags(i) == 0) {
                s.animal_flags(i) = code;
                s.unqualified_animals(i) = 1;
            }
        }
        int32_t c = 0;
        for (int32_t i = 1; i <= n; ++i) c += s.animal_flags(i) == code;
        qc_print("     QC for user-supplied list", s.screen, log);
        qc_print(qc_count_line(label, c, n, "animals"), s.screen, log);
    };
    if (s.skip_animal_list) {
        if (s.dry_run) {
            qc_dry_line("  (Dry run) Put flags to skipped animals due to list.");
            qc_dry_line(
                "            The animals will be temporarily excluded from the subsequent QC.");
        } else {
            // Skipping goes before exclusion: an animal on both lists gets 6, not 4. This matters
            // later, since the clean-file step removes codes 1 to 4 only and so keeps it.
            apply(s.animal_skipped, 6, "        skipped                = ");
        }
    }
    if (s.exclude_animal_list) {
        if (s.dry_run) {
            qc_dry_line("  (Dry run) Put flags to animals due to list.");
            qc_dry_line("            Criterion: user-supplied");
        } else {
            apply(s.animal_excluded, 4, "        excluded               = ");
        }
        s.animal_check_applied[4] = true;
    }
    qc_animal_call_rate(s);
    qc_mendelian_checks(s);
}

}  // namespace quarnel
