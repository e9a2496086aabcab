// Missing-parent, sire-dam and loop checks of a QC pedigree.
#include "qctool/checks/qc_pedigree_checks.h"

#include <string>

#include "base/console.h"
#include "base/text.h"
#include "base/units.h"
#include "pedigree/renumbering.h"
#include "qctool/checks/qc_messages.h"

namespace quarnel {

namespace {

// Runs three read-only checks over a pedigree already in memory and reports the findings to the
// screen and the log. Entries without a line of their own are found in the hash table itself; the
// role and loop checks walk the parent table, whose columns are animal codes, and turn a code back
// into an ID through the index and the hash table. Each check restarts the shared stopwatch in its
// heading and reads it at its end, so nothing in between may restart it. The first two checks show
// at most 50 warnings on the screen, while the log still gets the rest.
constexpr int32_t screen_warning_limit = 50;

void elapsed(int32_t screen_level, int32_t log) {
    double seconds = 0;
    qc_timer("end", &seconds);
    qc_print("   elapsed time                = " + std::string(trim(qc_real8_to_text(seconds))) +
                 " sec.",
             screen_level, log);
}

void heading(std::string_view text, int32_t screen_level, int32_t log) {
    qc_print(text, screen_level, log, 1);
    qc_timer("start");
}

// The ID text of the key at `slot`, without trailing blanks.
std::string key_text(const hashtable& id_hash, int64_t slot) {
    // A slot starts with keylen key words, followed by the code and the two parent words. Each key
    // word holds 4 characters, so a keylen of 3 gives a text of 12 before trimming.
    Vec<int32_t> key(id_hash.keylen);
    for (int32_t w = 1; w <= id_hash.keylen; ++w) key(w) = id_hash.table(w, slot);
    std::string text;
    intkey_to_string(4 * id_hash.keylen, key, text);
    return std::string(trim(text));
}

// With no slots in the table the codes are the IDs themselves, and neither the table nor the index
// is read.
bool character_mode(const hashtable& id_hash) { return id_hash.nentry > 0; }

// The ID of code k: its key in character mode, the number k otherwise.
std::string id_text(const hashtable& id_hash, const std::vector<int64_t>& index, int32_t k) {
    if (!character_mode(id_hash)) return qc_i0(k);
    // A code without a slot prints as "0", the text of an unknown parent. The range tests must
    // come before index[k] is read.
    if (k <= 0 || static_cast<std::size_t>(k) >= index.size() || index[k] <= 0) return "0";
    return key_text(id_hash, index[k]);
}

// A DOT node name: plain numbers as they are, anything else quoted with " and \ escaped.
std::string dot_id(const std::string& id) {
    const bool plain = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    if (plain) return id;
    std::string q = "\"";
    for (char c : id) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

}  // namespace

void qc_pedigree_check_missing(const hashtable& id_hash, const std::vector<int64_t>&,
                               int32_t screen_level, int32_t& count,
                               std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    heading("* Checking missing entry in pedigree", screen_level, log);
    count = 0;
    const int32_t kl = id_hash.keylen;
    for (int64_t s = 1; s <= id_hash.nentry; ++s) {
        if (id_hash.table(kl + 1, s) == 0) continue;
        // The loader writes 0 or a parent's code into both words for each line it stores, so a -1
        // left in either shows an entry that came in only as a parent. Values below -1 do not
        // count here.
        if (id_hash.table(kl + 2, s) != -1 && id_hash.table(kl + 3, s) != -1) continue;
        const std::string line = " Warning parent not present as animal = " + key_text(id_hash, s);
        // Level 0 silences the screen only. The 50th warning still shows, since count is 49 at
        // that point, and the notice below follows it once.
        qc_print(line, count < screen_warning_limit ? screen_level : 0, log);
        ++count;
        if (count == screen_warning_limit) {
            console_line(" ...I won't print more warnings about this, check the log file");
        }
    }
    elapsed(screen_level, log);
}

void qc_pedigree_check_siredam(const hashtable& id_hash, const Mat<int32_t>& parent_table,
                               const std::vector<int64_t>& index, int32_t screen_level,
                               int32_t& count, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    heading("* Checking sire-dam inconsistency in pedigree", screen_level, log);
    console_line(" warnings on sd out limited to 50 lines, check your log file");
    count = 0;
    enum : uint8_t { unseen, as_sire, as_dam, reported };
    const int32_t n = static_cast<int32_t>(parent_table.cols());
    std::vector<uint8_t> role(static_cast<std::size_t>(n) + 1, unseen);
    // Code 0 is the unknown parent; starting it as reported keeps it from ever raising a warning.
    role[0] = reported;
    const bool chars = character_mode(id_hash);
    auto visit = [&](int32_t p, uint8_t mine, uint8_t other, std::string_view text) {
        if (p < 0 || p > n) return;  // not a row of the table
        if (chars && p > 0 && (static_cast<std::size_t>(p) >= index.size() || index[p] == 0)) {
            return;
        }
        // If 5 is the sire in row 1 and the dam in row 2, row 1 sets role[5] to as_sire and row 2
        // finds it equal to other, so "dam found as sire = 5" is printed once. A repeat in the
        // same role changes nothing.
        if (role[p] == unseen) {
            role[p] = mine;
        } else if (role[p] == other) {
            qc_print(std::string(text) + id_text(id_hash, index, p),
                     count < screen_warning_limit ? screen_level : 0, log);
            ++count;
            role[p] = reported;
        }
    };
    for (int32_t k = 1; k <= n; ++k) {
        visit(parent_table(1, k), as_sire, as_dam, "   [Warning]   sire found as dam = ");
        visit(parent_table(2, k), as_dam, as_sire, "   [Warning]   dam found as sire = ");
    }
    elapsed(screen_level, log);
}

void qc_pedigree_check_loops(const hashtable& id_hash, const Mat<int32_t>& parent_table,
                             const std::vector<int64_t>& index, int32_t screen_level,
                             int32_t& status, std::optional<int32_t> log_unit,
                             std::optional<int32_t> dot_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    heading("* Checking loops in pedigree", screen_level, log);
    const int32_t n = static_cast<int32_t>(parent_table.cols());
    std::vector<int32_t> ptr;
    Vec<int32_t> prog;
    make_progeny_list(n, parent_table.ref(), ptr, prog);
    // The graph is opened before the search, so both outcomes below have to write its closing
    // brace.
    if (dot_unit) write_line(*dot_unit, "digraph pedigreeloop{");
    status = 0;
    Vec<int32_t> gen(n);
    int32_t loop_generation = 0;
    std::vector<uint8_t> done;
    // Only done is used from this call; gen and loop_generation are outputs that nothing here
    // reads.
    assign_generations(n, parent_table.ref(), ptr, prog, gen, loop_generation, &done);
    // Every animal left without a generation sits in a loop or below one, whether or not a
    // founder reaches that loop.
    bool loops = false;
    for (int32_t k = 1; k <= n; ++k) loops = loops || !done[static_cast<std::size_t>(k)];
    if (loops) {
        status = 1;
        qc_print(" Loops found - Problematic animals:", screen_level, log);
        for (int32_t k = 1; k <= n; ++k) {
            if (done[static_cast<std::size_t>(k)]) continue;
            const int32_t s = parent_table(1, k), d = parent_table(2, k);
            // A parent outside 1..n, which qc_pedigree_load_integer can leave in the table, prints
            // as "0" and gets no edge.
            const bool sire_known = s >= 1 && s <= n, dam_known = d >= 1 && d <= n;
            const std::string animal = id_text(id_hash, index, k);
            const std::string sire = sire_known ? id_text(id_hash, index, s) : "0";
            const std::string dam = dam_known ? id_text(id_hash, index, d) : "0";
            qc_print("  " + animal + " " + sire + " " + dam, screen_level, log);
            if (dot_unit) {
                if (sire_known)
                    write_line(*dot_unit, "  " + dot_id(sire) + " -> " + dot_id(animal));
                if (dam_known) write_line(*dot_unit, "  " + dot_id(dam) + " -> " + dot_id(animal));
            }
        }
        if (dot_unit) write_line(*dot_unit, "}");
    } else if (dot_unit) {
        write_line(*dot_unit, "// no loops found.");
        write_line(*dot_unit, "}");
    }
    elapsed(screen_level, log);
}

}  // namespace quarnel
