// The QC tool's parent-progeny Mendelian checks: marker and pair conflict counts, marker flag 5,
// animal flag 2, and the "Gen_conflicts", "Gen_conflicts_all" and marker error-rate files.
#include "qctool/driver/qc_mendel_step.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_checks.h"
#include "genotypes/kernels/mask_packers.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_animal_step.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"
#include "sparse/hashtable.h"

namespace quarnel {

namespace {

// An identifier right-aligned in 20 columns (its first 20 characters when longer).
std::string id_field(const qc_state& s, int32_t i) {
    // The text comes back padded to the full key width, so it is trimmed before its length is
    // measured. An identifier of 3 characters gets 17 blanks in front, and one of 25 loses its
    // last 5.
    std::string id(trim(qc_genotyped_animal_id(s, i)));
    if (s.id_hash.keylen < 1) return std::string(20, ' ');
    if (id.size() > 20) id.resize(20);
    return std::string(20 - id.size(), ' ') + id;
}

// A file that cannot be opened stops the run here, so callers use the unit without testing it.
int32_t open_output(const qc_state& s, std::string_view name) {
    return qc_open_output_or_stop(name, "qc_mendelian_checks", s.screen, qc_log_target(s));
}

// Conflict counts by the kernel of the storage kind, over the markers of the use mask.
void count_conflicts(const qc_state& s, const Vec<uint8_t>& use, Mat<int32_t>& per_animal,
                     Vec<int32_t>& per_marker, int32_t& comparisons) {
    // All three results are reset first, so a second call does not add to the first. Column i of
    // per_animal belongs to progeny i, with row 1 for its sire and row 2 for its dam. The mask
    // alone selects markers and marker_flags is not consulted: a flagged marker drops out only
    // once its genotypes have been set missing in the storage.
    const int32_t m = s.n_markers, n = s.n_animals;
    per_animal.resize(2, n, 0);
    per_marker.assign(m, 0);
    comparisons = 0;
    int32_t status = 0;
    const char mode = s.trio ? 'T' : 'D';
    const std::string_view word = trim(s.storage);
    if (word == "real64" || word == "int8") {
        // These two kernels take one 32-bit flag per marker, so the byte mask is widened. The
        // packed kernel below takes the mask as bits instead.
        Vec<int32_t> flags(m, 0);
        for (int32_t j = 1; j <= m; ++j) flags(j) = use(j);
        if (word == "real64") {
            check_mendel_real64(s.real64.ref(), 'N', mode, s.genotyped_parents.ref(), flags,
                                per_animal.ref(), per_marker, comparisons, status);
        } else {
            check_mendel_int8(s.int8.ref(), 'T', mode, s.genotyped_parents.ref(), flags,
                              per_animal.ref(), per_marker, comparisons, status);
        }
    } else {
        // Every storage word other than real64 and int8 ends up here and is read from pack32.
        Vec<int32_t> packed(s.words_per_animal, 0);
        pack_mask_32(m, use, s.words_per_animal, packed);
        CHECK_MENDEL_32(s.pack32.ref(), 'T', mode, s.genotyped_parents.ref(), packed,
                        per_animal.ref(), per_marker, comparisons, status);
    }
}

}  // namespace

std::string qc_genotyped_animal_id(const qc_state& s, int32_t i) {
    const hashtable& h = s.id_hash;
    // Each 32-bit key word holds 4 characters, so a keylen of 5 gives 20 columns. A negative
    // keylen counts as 0 and yields an empty text.
    const int32_t width = 4 * std::max(h.keylen, 0);
    std::string id(static_cast<std::size_t>(width), ' ');
    // entry_index is addressed by the 1-based animal number itself, without subtracting 1. A
    // negative i becomes a huge unsigned value in the cast and so also returns blanks.
    if (h.keylen < 1 || static_cast<std::size_t>(i) >= s.entry_index.size()) return id;
    const int64_t slot = s.entry_index[static_cast<std::size_t>(i)];
    // Table columns are numbered from 1; a smaller slot means there is no entry to read.
    if (slot < 1) return id;
    Vec<int32_t> key(h.keylen, 0);
    for (int32_t k = 1; k <= h.keylen; ++k) key(k) = h.table(k, slot);
    intkey_to_string(width, key, id);
    return id;
}

// Takes the flags as they stand at the call, so the result depends on when it is called. An
// unflagged animal with both parents unflagged adds 1 to all four counts; if its dam is flagged it
// adds only to the first two.
std::array<int32_t, 4> qc_count_mendel_pairs(const qc_state& s) {
    std::array<int32_t, 4> c{0, 0, 0, 0};
    const int32_t n = s.n_animals;
    for (int32_t i = 1; i <= n; ++i) {
        if (s.animal_flags(i) != 0) continue;
        ++c[0];
        const int32_t sire = s.genotyped_parents(1, i), dam = s.genotyped_parents(2, i);
        // The range test must come first: a parent number outside 1 to n has no element in
        // animal_flags, and the short circuit keeps it from being used as an index.
        const bool has_sire = sire >= 1 && sire <= n && s.animal_flags(sire) == 0;
        const bool has_dam = dam >= 1 && dam <= n && s.animal_flags(dam) == 0;
        c[1] += has_sire;
        c[2] += has_dam;
        c[3] += has_sire && has_dam;
    }
    return c;
}

// Works in two phases whose order matters. Markers are judged first and, if asked, set missing;
// then the animals are judged on conflict counts that no longer include those markers.
void qc_mendelian_checks(qc_state& s) {
    if (!s.have_markers || !s.have_pedigree || !s.qc_par) return;
    const int32_t m = s.n_markers, n = s.n_animals;
    const int32_t log = qc_log_target(s);
    if (s.dry_run) {
        qc_dry_line(
            s.trio ? "  (Dry run) Check Mendelian inconsistency between parents and progeny with "
                     "trio."
                   : "  (Dry run) Check Mendelian inconsistency between parents and progeny with "
                     "duo.");
        qc_dry_line("            Markers will be labeled as \"conflict\" if error ratio >" +
                    fmt_F(s.marker_error_threshold, 6, 3) + " by marker.");
        qc_dry_line(
            "            Skip this labeling if the number of parent-offspring combinations < " +
            qc_i0(s.min_comparisons) + ".");
        if (s.remove_markers) {
            qc_dry_line(
                "            The unqualified markers will be removed from the subsequent quality "
                "control.");
        }
        qc_dry_line(
            "            If the markers are removed, the inconsistency will be checked again.");
        if (s.out_snp_error_rate) {
            qc_dry_line(
                "            Detailed information for marker inconsistency will be saved to " +
                qc_quoted(s.marker_error_file));
        }
        qc_dry_line("            A progeny has labeled as \"conflict\" if error ratio >" +
                    fmt_F(s.animal_error_threshold, 6, 3) + " by animal.");
        if (s.remove_animals) {
            qc_dry_line(
                "            The unqualified animals will be removed from the subsequent quality "
                "control.");
        }
        qc_dry_line("            Parent-offspring conflicts will be saved to " +
                    qc_quoted(s.conflicts_file));
        if (s.out_parent_progeny) {
            qc_dry_line("            All parent-offspring checks will be saved to " +
                        qc_quoted(s.all_conflicts_file));
        }
        // A dry run records both checks as applied but leaves the flags and the genotypes
        // untouched.
        s.marker_check_applied[5] = true;
        s.animal_check_applied[2] = true;
        return;
    }

    // Marker phase.
    qc_timer("start");
    qc_print("* Mendelian conflicts for markers:", s.screen, log, 1);
    Vec<uint8_t> use(m, 0);
    int32_t sex = 0;
    for (int32_t j = 1; j <= m; ++j) {
        // A chromosome code below 1 takes the marker out of the mask, and such markers are what
        // the sex count reports. The mask stays the same for both phases.
        use(j) = s.marker_chr(j) >= 1;
        sex += use(j) == 0;
    }
    if (sex == 0) {
        qc_print("   The sex chromosomes will not be excluded.", s.screen, log);
    } else {
        qc_print("   The sex chromosomes will be excluded; markers = " + qc_i0(sex), s.screen, log);
    }
    int32_t compared = 0;
    // Counts unflagged markers inside the mask. This figure is for the reports; it does not narrow
    // the mask given to the kernel.
    for (int32_t j = 1; j <= m; ++j) compared += s.marker_flags(j) == 0 && use(j);
    qc_print("   Number of compared markers  = " + qc_i0(compared), s.screen, log);
    qc_print(
        s.trio ? "   Comparison mode             = Trio" : "   Comparison mode             = Duo",
        s.screen, log);
    Mat<int32_t> per_animal;
    Vec<int32_t> per_marker;
    int32_t comparisons = 0;
    count_conflicts(s, use, per_animal, per_marker, comparisons);
    // With too few comparisons no marker gets flag 5, flagged stays 0, and the animal phase goes
    // on with the first counts.
    const bool labelled = comparisons >= s.min_comparisons;
    int32_t flagged = 0;
    if (!labelled) {
        qc_print("   Marker conflicts are not checked because of few comparisons.", s.screen, log);
    } else {
        for (int32_t j = 1; j <= m; ++j) {
            // All markers share one denominator. The test is strict: with 200 comparisons and a
            // threshold of 0.25, 50 conflicts (0.25) pass and 51 (0.255) do not. Should
            // comparisons and the minimum both be 0, 0/0 gives NaN, which compares false and flags
            // nothing.
            const double ratio = static_cast<double>(per_marker(j)) / comparisons;
            // Only a marker with flag 0 takes flag 5, so an earlier reason is kept and flagged
            // counts just the new ones.
            if (ratio > s.marker_error_threshold && s.marker_flags(j) == 0) {
                s.marker_flags(j) = 5;
                s.unqualified_markers(j) = 1;
                ++flagged;
            }
        }
        qc_print(
            "     QC for marker Mendelian conflicts: > " + fmt_F(s.marker_error_threshold, 7, 4),
            s.screen, log);
        qc_print(qc_count_line("        unqualified            = ", flagged, m, "all markers"),
                 s.screen, log);
        // Too few comparisons leave the markers unjudged, and the status file says so.
        s.marker_check_applied[5] = true;
    }
    // Written from the first counts, before the recount below can overwrite per_marker and
    // comparisons. Every marker gets a line, even when the markers were not judged.
    if (s.out_snp_error_rate) {
        qc_print("     Detailed marker-error log = " + qc_quoted(s.marker_error_file), s.screen,
                 log);
        const int32_t unit = open_output(s, s.marker_error_file);
        for (int32_t j = 1; j <= m; ++j) {
            // With no comparison the ratio is written as 0.
            const double ratio =
                comparisons > 0 ? static_cast<double>(per_marker(j)) / comparisons : 0.0;
            write_line(unit, " Snp " + fmt_I(j, 10) + fmt_I(per_marker(j), 10) +
                                 fmt_I(comparisons, 10) + fmt_F(ratio, 10, 4));
        }
        close_unit(unit);
    }
    int32_t effective = compared;
    // Remembers that the storage has changed, which is what makes a recount necessary in the
    // animal phase.
    const bool removed = flagged > 0 && s.remove_markers;
    if (flagged > 0) {
        if (s.remove_markers) {
            // Sets the flagged genotypes missing in the storage, which is how the recount comes to
            // ignore them.
            qc_remove_flagged_markers(s);
            qc_print(
                "   The unqualified markers will be excluded from the subsequent quality control.",
                s.screen, log);
            // Counted again because the new flags 5 now drop out: 1000 compared markers with 12 of
            // them flagged leave 988.
            effective = 0;
            for (int32_t j = 1; j <= m; ++j) effective += s.marker_flags(j) == 0 && use(j);
            qc_print("   Number of effective markers = " + qc_i0(effective), s.screen, log);
        } else {
            qc_print("   The unqualified markers are NOT REMOVED in this run. Just checking.",
                     s.screen, log);
        }
    }
    qc_print_elapsed(s);

    // Animal phase.
    qc_print("* Mendelian conflicts for animals:", s.screen, log, 1);
    // Restarts the stopwatch, so the elapsed time printed at the end covers the animal phase
    // alone.
    qc_timer("start");
    if (removed) {
        qc_print("   Recalculate conflicts after removing unqualified markers.", s.screen, log);
        // Without this recount, conflicts at markers just removed would still be held against the
        // animals.
        count_conflicts(s, use, per_animal, per_marker, comparisons);
    }
    qc_print("   Animal Mendelian conflicts  = " + qc_quoted(s.conflicts_file), s.screen, log);
    const int32_t out = open_output(s, s.conflicts_file);
    // A value of -1 means no detailed file; the writes and the close below test for it.
    int32_t all = -1;
    if (s.out_parent_progeny) {
        qc_print("   Detailed animal conflicts   = " + qc_quoted(s.all_conflicts_file), s.screen,
                 log);
        all = open_output(s, s.all_conflicts_file);
    }
    // Taken before any pair is judged, since judging may set flag 2 and would lower these counts.
    const std::array<int32_t, 4> pairs = qc_count_mendel_pairs(s);
    write_line(out, " Quality Control - Check Parent-Progeny Mendelian  conflicts");
    write_line(out, "");
    write_line(out, "    Total animals: " + qc_i0(s.pedigree_size) +
                        " - Genotyped animals: " + qc_i0(n) + " - Effective: " + qc_i0(pairs[0]));
    write_line(out, "");
    write_line(out, "    Number of pairs Individual - Sire: " + qc_i0(pairs[1]));
    write_line(out, "    Number of pairs Individual - Dam: " + qc_i0(pairs[2]));
    write_line(out, "    Number of trios Individual - Sire - Dam: " + qc_i0(pairs[3]));
    if (labelled) {
        write_line(out, "    Total number of effective SNP: " + qc_i0(compared));
        write_line(out, "    Number of SNPs with Mendelian conflicts: " + qc_i0(flagged));
    }
    write_line(out, "    Total number of effective SNP for checks on Animals: " + qc_i0(effective));
    write_line(out, "");
    qc_print("   Number of genotyped animals = " + qc_i0(n), s.screen, log);
    qc_print("   Number of effective animals = " + qc_i0(pairs[0]), s.screen, log);
    qc_print("   Number of compared sires    = " + qc_i0(pairs[1]), s.screen, log);
    qc_print("   Number of compared dams     = " + qc_i0(pairs[2]), s.screen, log);
    qc_print("   Number of compared trios    = " + qc_i0(pairs[3]), s.screen, log);
    qc_print("   Number of effective markers = " + qc_i0(effective), s.screen, log);
    // The compared sires and dams are pairs of two animals without a flag, but a flagged parent
    // whose links were kept (--no-remove-animals) is judged with its progeny all the same: say
    // how many pairs are judged when the counts above leave some out.
    int32_t judged_sires = 0, judged_dams = 0;
    // Uses the same tests as the judging loop below, progeny flag and parent range but not the
    // parent's flag. The two loops must be changed together or the note will misreport the judged
    // pairs.
    for (int32_t i = 1; i <= n; ++i) {
        if (s.animal_flags(i) != 0) continue;
        const int32_t sire = s.genotyped_parents(1, i), dam = s.genotyped_parents(2, i);
        judged_sires += sire >= 1 && sire <= n;
        judged_dams += dam >= 1 && dam <= n;
    }
    if (judged_sires != pairs[1] || judged_dams != pairs[2]) {
        qc_print("   Note: judged pairs = " + qc_i0(judged_sires) + " sire, " + qc_i0(judged_dams) +
                     " dam; the compared sires and dams above leave out pairs whose parent is "
                     "flagged",
                 s.screen, log);
    }

    // Per animal: conflict and judged pairs as sire (1, 2), as dam (3, 4), as progeny (5, 6).
    Mat<int32_t> tally(6, n, 0);
    int32_t conflict_pairs = 0;
    // Judges one pair, where kind is both the row of per_animal and the role of the parent: 1 for
    // sire, 2 for dam. It writes the report lines and updates the tallies of both animals.
    const auto judge = [&](int32_t i, int32_t kind, int32_t parent) {
        const int32_t count = per_animal(kind, i);
        // The denominator is the full marker number m, not the effective one: 30 conflicts among
        // 1000 markers give 0.03 even if 900 were compared. The guard avoids a division by zero.
        // The ratio is rounded to single precision before the comparison, so a change of width can
        // move pairs that lie right on the threshold.
        const float ratio = static_cast<float>(count) / static_cast<float>(m > 0 ? m : 1);
        const bool conflict = static_cast<double>(ratio) > s.animal_error_threshold;
        const std::string ids = id_field(s, i) + " " + id_field(s, parent) + " " +
                                fmt_I(count, 10) + fmt_F(static_cast<double>(ratio), 10, 4) + " ";
        if (conflict) {
            ++conflict_pairs;
            // A conflict is tallied for the parent and for the progeny, as the counts cannot tell
            // which of them is at fault.
            ++tally(kind == 1 ? 1 : 3, parent);
            ++tally(5, i);
            // Only the progeny is flagged, and only when animals are to be removed; otherwise the
            // conflict is just reported and tallied.
            if (s.remove_animals) {
                s.animal_flags(i) = 2;
                s.unqualified_animals(i) = 1;
            }
            write_line(out, std::string(kind == 1 ? "   Animal - Sire Conflict"
                                                  : "   Animal - Dam Conflict ") +
                                ids + "No_Match  ");
        }
        if (all >= 0) {
            write_line(all, std::string(kind == 1 ? "Animal - Sire " : "Animal - Dam  ") + ids +
                                (conflict ? "No_Match  " : "Match     "));
        }
        // Judged pairs are counted whatever the verdict, giving the totals beside the conflict
        // counts.
        ++tally(kind == 1 ? 2 : 4, parent);
        ++tally(6, i);
    };
    for (int32_t i = 1; i <= n; ++i) {
        // The flag is read once, before both pairs, so a sire conflict that sets flag 2 does not
        // keep the dam from being judged. An animal flagged here still serves as a parent for
        // later progeny.
        if (s.animal_flags(i) != 0) continue;
        const int32_t sire = s.genotyped_parents(1, i), dam = s.genotyped_parents(2, i);
        if (sire >= 1 && sire <= n) judge(i, 1, sire);
        if (dam >= 1 && dam <= n) judge(i, 2, dam);
    }
    write_line(out, "");
    write_line(out, "   Number of Parent-Progeny Mendelian Conflicts: " + qc_i0(conflict_pairs));
    write_line(out, " ");
    // Column widths must match the rows below: 7 blanks and "#_Gen" fill the 12 columns of the
    // number, 13 blanks and "Orig_Id" the 20 of the identifier.
    std::string head = std::string(7, ' ') + "#_Gen" + std::string(13, ' ') + "Orig_Id";
    for (const char* h : {"#_sire", "tot_#_sire", "#_dam", "tot_#_dam", "#_ind", "tot_#_ind"}) {
        const std::string t(h);
        // The subtraction is unsigned, so a heading must not be longer than 12 characters.
        head += std::string(12 - t.size(), ' ') + t;
    }
    write_line(out, head);
    for (int32_t i = 1; i <= n; ++i) {
        // Lists an animal only if it has a conflict as sire, dam or progeny; judged pairs alone do
        // not bring it in.
        if (tally(1, i) + tally(3, i) + tally(5, i) == 0) continue;
        std::string line = fmt_I(i, 12) + id_field(s, i);
        for (int32_t k = 1; k <= 6; ++k) line += fmt_I(tally(k, i), 12);
        write_line(out, line);
    }
    int32_t unqualified = 0;
    // Counts animals, not pairs: a progeny in conflict with both its sire and its dam adds 2 to
    // conflict_pairs but 1 here.
    for (int32_t i = 1; i <= n; ++i) unqualified += s.animal_flags(i) == 2;
    qc_print("   Number of conflict pairs    = " + qc_i0(conflict_pairs), s.screen, log);
    qc_print("     QC for animal Mendelian conflicts: > " + fmt_F(s.animal_error_threshold, 7, 4),
             s.screen, log);
    qc_print(qc_count_line("        unqualified            = ", unqualified, n, "all animals"),
             s.screen, log);
    close_unit(out);
    if (all >= 0) close_unit(all);
    s.animal_check_applied[2] = true;
    if (s.remove_animals) {
        qc_print("   The animals will be removed from the subsequent quality control.", s.screen,
                 log);
        // Comes after the judging and the tallies, which read the parent links.
        qc_cut_pedigree_links(s);
    } else {
        qc_print("   The animals are NOT REMOVED in this run. Just checking.", s.screen, log);
    }
    qc_print("   Number of effective animals = " + qc_i0(pairs[0] - unqualified), s.screen, log);
    qc_print_elapsed(s);
}

}  // namespace quarnel
