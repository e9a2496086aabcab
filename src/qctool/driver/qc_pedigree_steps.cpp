// Pedigree load and checks, and genotype-pedigree consistency of the QC tool.
#include "qctool/driver/qc_pedigree_steps.h"

#include <algorithm>

#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_pedigree_checks.h"
#include "qctool/checks/qc_pedigree_load.h"
#include "qctool/checks/qc_text_utils.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

// True for an empty text too, since all_of finds nothing to refuse there; minus_digits relies on
// this to accept a lone "-".
bool all_digits(std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-" followed only by digits ("-" alone included).
bool minus_digits(std::string_view t) {
    return !t.empty() && t[0] == '-' && all_digits(t.substr(1));
}

// A share of a count in percent with one decimal; 0.0 when there is nothing to share.
std::string percent(int32_t part, int32_t whole) {
    // The cast comes before the multiplication, so a large count times 100 is worked out in double
    // and cannot overflow int32_t. For 3 of 8 it gives 37.5.
    const double p = whole > 0 ? static_cast<double>(part) * 100.0 / whole : 0.0;
    return std::string(trim(qc_real8_to_text(p)));
}

}  // namespace

// Only the single character 0 counts as unknown here: an empty identifier, "00" and "-1" are all
// taken as real parents.
bool qc_unknown_parent_zero(std::string_view id) { return trim(id) == "0"; }

// Empty, "-" and "-12" mean unknown under this rule, while "0" and "-1a" are ordinary identifiers.
bool qc_unknown_parent_negative(std::string_view id) {
    const std::string_view t = trim(id);
    return t.empty() || minus_digits(t);
}

// Unlike the negative rule, this one does not take an empty identifier as unknown. One character
// must be 0 or a minus sign; longer texts need the minus sign and digits, so "-5" is unknown but
// "00" is not.
bool qc_unknown_parent_zero_negative(std::string_view id) {
    const std::string_view t = trim(id);
    if (t.size() == 1) return t[0] == '0' || t[0] == '-';
    return t.size() > 1 && minus_digits(t);
}

void qc_set_unknown_parent_rule(qc_state& s) {
    // Both sides are compared at ten characters. "zero+negat" already fills them, while the
    // shorter "negative" has to go through the same fit to match. Any other word falls through to
    // the zero rule.
    const std::string word = fit(s.unknown_parent_word, 10);
    if (word == "zero+negat")
        s.unknown_parent = qc_unknown_parent_zero_negative;
    else if (word == fit("negative", 10))
        s.unknown_parent = qc_unknown_parent_negative;
    else
        s.unknown_parent = qc_unknown_parent_zero;
}

// Fills parent_table (row 1 sire, row 2 dam, one column per animal) by one of two routes, straight
// from the file's rows for integer pedigrees or through the hash for character identifiers, then
// runs the same parent and loop checks on it. The unknown-parent rule is set first because the
// character load takes it as an argument.
void qc_pedigree_checks(qc_state& s) {
    if (!s.have_pedigree) return;
    const int32_t log = qc_log_target(s);
    qc_print("Pedigree reads and checks:", s.screen, log, 1);
    // A key word holds four characters, so 3 words leave room for 12. A length that is already set
    // is kept, as entries may have been stored with it.
    if (s.integer_pedigree && s.id_hash.keylen == 0) s.id_hash.keylen = 3;
    qc_set_unknown_parent_rule(s);
    int32_t status = 0;

    if (s.integer_pedigree) {
        if (s.dry_run) {
            qc_print("  (Dry run) Load pedigree data to an integer table in memory.", 1, -1);
        } else {
            // The lines are counted before the load because parent_table must have its full size
            // when the loader fills it.
            qc_count_line(s.pedigree_file, s.pedigree_size, 0, status, -1);
            qc_diagnosis(s, "qc_count_line", status);
            s.parent_table.resize(2, std::max(0, s.pedigree_size), 0);
            qc_pedigree_load_integer(s.pedigree_file, s.parent_table, s.pedigree_positions,
                                     s.screen, status, log);
            qc_diagnosis(s, "qc_pedigree_load_integer", status);
        }
    } else if (s.dry_run) {
        qc_print("  (Dry run) Load pedigree data to a hash table in memory.", 1, -1);
        qc_print("  (Dry run) Check parents not found in the \"animal\" colum.", 1, -1);
    } else {
        qc_pedigree_load(s.pedigree_file, s.id_hash, s.pedigree_positions, s.pedigree_id_width,
                         s.screen, status, log, s.unknown_parent);
        qc_diagnosis(s, "qc_pedigree_load", status);
        // The size is the number of filled hash entries, known only after the load, and not the
        // number of lines in the file. The index gets one element more because animals are
        // numbered from 1: 5 entries need elements 0 to 5.
        s.pedigree_size = static_cast<int32_t>(s.id_hash.nfilled);
        s.entry_index.assign(static_cast<std::size_t>(s.pedigree_size) + 1, 0);
        s.parent_table.resize(2, s.pedigree_size, 0);
        qc_pedigree_index_from_hash(s.id_hash, s.entry_index);
        qc_pedigree_table_from_hash(s.id_hash, s.parent_table);
        int32_t missing = 0;
        qc_pedigree_check_missing(s.id_hash, s.entry_index, s.screen, missing, log);
        qc_diagnosis(s, "qc_pedigree_check_missing", missing);
    }

    if (s.dry_run) {
        qc_print("  (Dry run) Check if sires/dams apper in the both columns.", 1, -1);
        qc_print("  (Dry run) Check pedigree loops (cyclic references).", 1, -1);
        return;
    }
    // An integer pedigree's identifiers are its row numbers: the checks name them so, not by the
    // marker file's identifiers that the hash holds.
    hashtable no_ids;
    no_ids.nentry = -1;
    const hashtable& ids = s.integer_pedigree ? no_ids : s.id_hash;
    int32_t both = 0;
    qc_pedigree_check_siredam(ids, s.parent_table, s.entry_index, s.screen, both, log);
    qc_diagnosis(s, "qc_pedigree_check_siredam", both, true);

    // Opened only after the dry-run return, so a dry run creates no graph file. The unit is closed
    // before the status goes to qc_diagnosis, so it is not left open if the run ends there.
    const int32_t dot =
        qc_open_output_or_stop(s.loop_graph_file, "qc_pedigree_check_loops", s.screen, log);
    qc_pedigree_check_loops(ids, s.parent_table, s.entry_index, s.screen, status, log, dot);
    close_unit(dot);
    qc_diagnosis(s, "qc_pedigree_check_loops", status);
}

// Sets genotyped_parents(1, i) and (2, i) to the marker-file lines of the sire and dam of
// genotyped animal i, or 0 where that parent is unknown or not genotyped. It needs the tables that
// qc_pedigree_checks fills, so it must run after it.
void qc_genotype_pedigree_consistency(qc_state& s) {
    if (!s.have_markers || !s.have_pedigree) return;
    const int32_t log = qc_log_target(s);
    qc_print("Genotypes-pedigree consistency:", s.screen, log, 1);
    const int32_t n = std::max(0, s.n_animals);
    // Sized before the dry-run return, so the table has its shape in a dry run as well; the zeros
    // stand for parents without genotypes.
    s.genotyped_parents.resize(2, n, 0);
    if (s.dry_run) {
        qc_print("  (Dry run) Check consistency between marker and pedigree files.", 1, -1);
        return;
    }
    const int32_t size = s.pedigree_size;
    // Pedigree identifier -> marker-file line of the genotyped animal that carries it.
    std::vector<int32_t> line_of(static_cast<std::size_t>(std::max(0, size)) + 1, 0);
    // The range test lets callers pass parent codes as they stand: zero, a negative code or a
    // number beyond the pedigree gives 0 instead of an access outside line_of.
    const auto genotyped = [&](int32_t id) {
        return id >= 1 && id <= size ? line_of[static_cast<std::size_t>(id)] : 0;
    };

    if (s.have_xrefid) {
        qc_print("   format                      = sequential (renumbered) integer IDs", s.screen,
                 log);
        qc_print("   number of genotypes         = " + std::string(trim(qc_int4_to_text(n))),
                 s.screen, log);
        int32_t unknown = 0;
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t x = s.xrefid(i);
            // This test must come before parent_table is read, since x is used as its column.
            if (x < 1 || x > size) {
                // An animal that the pedigree does not hold has no parents to check: the run
                // would go on with a wrong picture of the families.
                qc_print("   [Error]   Invalid genotyped ID in XrefID", s.screen, log);
                qc_error_stop("XrefID file " + std::string(trim(s.xrefid_file)) + ", line " +
                              qc_i0(i) + ": animal " + qc_i0(x) + " is not in the pedigree (1 to " +
                              qc_i0(size) + ").");
            }
            if (s.parent_table(1, x) < 1 || s.parent_table(2, x) < 1) ++unknown;
        }
        qc_print("   genotyped w/unknwon parent  = " + qc_i0(unknown) + " (" + percent(unknown, n) +
                     "% of genotyped animals)",
                 s.screen, log);
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t x = s.xrefid(i);
            if (x >= 1 && x <= size) line_of[static_cast<std::size_t>(x)] = i;
        }
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t x = s.xrefid(i);
            if (x < 1 || x > size) continue;
            s.genotyped_parents(1, i) = genotyped(s.parent_table(1, x));
            s.genotyped_parents(2, i) = genotyped(s.parent_table(2, x));
        }
        return;
    }

    qc_print("   format                      = general character IDs", s.screen, log);
    qc_print("   number of genotypes         = " + std::string(trim(qc_int4_to_text(n))), s.screen,
             log);
    const hashtable& h = s.id_hash;
    const int32_t key_chars = 4 * h.keylen;
    int32_t missing = 0, unknown = 0;
    Vec<int32_t> key(h.keylen, 0);
    // Slot of genotyped animal i; 0 when the index has none (the reads put every one there).
    const auto slot_of = [&](int32_t i) {
        return static_cast<std::size_t>(i) < s.entry_index.size()
                   ? s.entry_index[static_cast<std::size_t>(i)]
                   : int64_t{0};
    };
    for (int32_t i = 1; i <= n; ++i) {
        const int64_t slot = slot_of(i);
        if (slot < 1) continue;
        // In a slot the key words come first and the parents' numbers follow at keylen + 2 and
        // keylen + 3, so rows 5 and 6 when keylen is 3.
        const int32_t sire = h.table(h.keylen + 2, slot);
        const int32_t dam = h.table(h.keylen + 3, slot);
        // A code below -1 marks an animal without a pedigree record, while 0 and -1 are just
        // unknown parents. A missing animal is also counted as unknown below: sire 12 with dam -1
        // adds to unknown only, -2 for both adds to each count.
        if (sire < -1 || dam < -1) {
            for (int32_t k = 1; k <= h.keylen; ++k) key(k) = h.table(k, slot);
            std::string id;
            intkey_to_string(key_chars, key, id);
            qc_print("   [Warning] genotyped animal " + std::string(strip(id)) +
                         " not found in pedigree.",
                     0, log);
            ++missing;
        }
        if (sire < 1 || dam < 1) ++unknown;
    }
    if (missing > 0) qc_print("   [Warning] see the log file for details.", s.screen, log);
    qc_print("   genotyped not in pedigree   = " + qc_i0(missing) + " (" + percent(missing, n) +
                 " % of genotyped animals)",
             s.screen, log);
    qc_print("   genotyped w/unknwon parent  = " + qc_i0(unknown) + " (" + percent(unknown, n) +
                 " % of genotyped animals)",
             s.screen, log);
    // The test on n keeps the shares from dividing by zero. Exactly half does not trigger the
    // note: 5 of 10 is silent, 6 of 10 prints it.
    if (n > 0 &&
        (static_cast<double>(missing) / n > 0.5 || static_cast<double>(unknown) / n > 0.5)) {
        qc_print("   NOTE: More than 50% of genotyped animals have missing pedigree.", s.screen,
                 log);
        qc_print(
            "         Please make sure the pedigree file is correct especially when using a "
            "XrefID file.",
            s.screen, log);
    }
    // With character identifiers, genotyped animal i is also animal i of the pedigree numbering,
    // so the cross-reference and line_of are both the identity. The smaller of n and size keeps
    // the writes inside line_of.
    s.xrefid.assign(n, 0);
    for (int32_t i = 1; i <= n; ++i) s.xrefid(i) = i;
    for (int32_t i = 1; i <= std::min(n, size); ++i) line_of[static_cast<std::size_t>(i)] = i;
    for (int32_t i = 1; i <= n; ++i) {
        const int64_t slot = slot_of(i);
        if (slot < 1) continue;
        const int32_t sire = h.table(h.keylen + 2, slot);
        const int32_t dam = h.table(h.keylen + 3, slot);
        if (sire >= 1) s.genotyped_parents(1, i) = sire <= n ? genotyped(sire) : 0;
        if (dam >= 1) s.genotyped_parents(2, i) = dam <= n ? genotyped(dam) : 0;
    }
}

}  // namespace quarnel
