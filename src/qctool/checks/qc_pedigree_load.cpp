// Pedigree pre-reads and loads of the QC tool.
#include "qctool/checks/qc_pedigree_load.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/listin.h"
#include "base/text.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"

namespace quarnel {

namespace {

// Reads a pedigree text file, first to measure it and then to load it. The quick parsers count the
// lines and find the widest ID or the largest integer ID, figures from which a key length or table
// size can be taken. The loaders then fill either a hash table keyed by ID text or a parent table
// indexed directly by animal number. After a hash load, the last conversions derive the
// code-to-slot index and the parent table from it. Positions are 1-based field numbers in the
// order animal, sire, dam. Status is 0 on success, negative when the work could not be done, and
// otherwise the number of a bad line.
constexpr int32_t max_fields = 50;
constexpr std::size_t line_length = 1024;

// "   [Error]   Line" with the line number right-aligned in 10 characters, then `what`.
std::string line_error(std::string_view tag, int32_t line, std::string_view what) {
    // The largest int32_t has 10 digits, so the messages line up for every line number, and 16
    // characters leave room for the terminating null.
    char number[16];
    std::snprintf(number, sizeof number, "%10d", line);
    return std::string(tag) + "Line" + number + std::string(what);
}

// The report of a line with `count` fields, fewer than the positions need; a tab in it is named,
// since fields are separated by blanks only and a file separated by tabs would otherwise be
// reported line after line with one field each.
std::string too_few_fields(std::string_view line, int32_t count, std::string_view file_name) {
    std::string text = ": too few number of fields = " + qc_i0(count);
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos) {
        text += ", file " + std::string(trim(file_name)) + ", column " +
                qc_i0(static_cast<int64_t>(tab) + 1) + ": a tab; fields are separated by blanks";
    }
    return text;
}

bool has_tab(std::string_view line) { return line.find('\t') != std::string_view::npos; }

// The next line as its first 1024 characters (the rest is not kept); false at the end.
bool next_line(int32_t unit, std::string& line) {
    return read_text_line(unit, line, line_length) == iostat_ok;
}

// Returns 0 when the file is open for reading. The status "old" makes a missing file an error
// instead of creating it.
int32_t open_old(std::string_view file_name, int32_t unit) {
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int ios = 0;
    open_unit(unit, trim(file_name), opt, &ios);
    return ios;
}

bool read_int(std::string_view field, int64_t& value) {
    // Reading into a local keeps the caller's value unchanged when the field is not an integer.
    int64_t v = 0;
    if (list_read_text(field, {&v}) != iostat_ok) return false;
    value = v;
    return true;
}

// Reads the time since the last qc_timer("start"), which both loaders call on entry; the quick
// parsers do not report a time.
void elapsed(int32_t screen_level, int32_t log) {
    double seconds = 0;
    qc_timer("end", &seconds);
    qc_print("   elapsed time                = " + std::string(trim(qc_real8_to_text(seconds))) +
                 " sec.",
             screen_level, log);
}

// The widest of the three ID fields of a line; false when the line has fewer than m fields.
bool id_widths(const std::string& line, const pedigree_positions& positions, Vec<int32_t>& widths,
               int32_t& count, int32_t& width) {
    // widths is sized to the largest position, so its size is also the number of fields a line
    // must have. On false, width is left as it was, while count is set for the error message.
    qc_field_widths(line, count, widths);
    if (count < widths.size()) return false;
    width = std::max({widths(positions[0]), widths(positions[1]), widths(positions[2])});
    return true;
}

}  // namespace

// Measures field widths without keeping their text, so the positions are not limited to max_fields
// as in the other readers. Status is -2 when no unit is free or a position is below 1, with
// id_width and line_count untouched, and -1 when the file does not open, with both at 0.
void qc_pedigree_parse_text_quick(std::string_view file_name, const pedigree_positions& positions,
                                  int32_t& id_width, int32_t& line_count, int32_t screen_level,
                                  int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    status = -2;
    const int32_t unit = qc_free_unit();
    if (unit < 0) return;
    if (*std::min_element(positions.begin(), positions.end()) < 1) return;
    // Positions 2, 5 and 4 need lines of five fields, although only three of them are measured.
    const int32_t m = *std::max_element(positions.begin(), positions.end());
    id_width = 0;
    line_count = 0;
    Vec<int32_t> widths(m);
    if (open_old(file_name, unit) != 0) {
        status = -1;
        return;
    }
    qc_print("   pedigree file = " + std::string(trim(file_name)), screen_level, log);
    status = 0;
    std::string line;
    while (next_line(unit, line)) {
        ++line_count;
        int32_t count = 0, width = 0;
        // The first short line ends the scan: line_count includes it, and id_width covers only the
        // lines before it.
        if (!id_widths(line, positions, widths, count, width)) {
            qc_print(
                line_error("   [Error]   ", line_count, too_few_fields(line, count, file_name)),
                screen_level, log);
            status = line_count;
            break;
        }
        id_width = std::max(id_width, width);
    }
    close_unit(unit);
    qc_print("   maximum width of ID = " + qc_i0(id_width), screen_level, log);
}

// Finds the largest ID over all three fields, parents included, so it can exceed the largest
// animal ID. Status -2 and -1 are as in qc_pedigree_parse_text_quick, with -2 also for a position
// above max_fields.
void qc_pedigree_parse_integer_quick(std::string_view file_name,
                                     const pedigree_positions& positions, int32_t& largest_id,
                                     int32_t& line_count, int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    status = -2;
    const int32_t free_unit = qc_free_unit();
    if (free_unit < 0) return;
    if (*std::min_element(positions.begin(), positions.end()) < 1) return;
    const int32_t m = *std::max_element(positions.begin(), positions.end());
    if (m > max_fields) return;  // a line keeps at most 50 fields
    largest_id = 0;
    line_count = 0;
    int32_t id_width = 0;
    Vec<int32_t> widths(m);
    // A file that is already connected is read through the unit it has and stays open afterwards;
    // otherwise it is opened on the free unit and closed at the end.
    const file_inquiry held = inquire_file(trim(file_name));
    const bool was_open = held.connected;
    int32_t unit = held.unit;
    if (!was_open) {
        unit = free_unit;
        if (open_old(file_name, unit) != 0) {
            status = -1;
            return;
        }
    }
    qc_print("   pedigree file = " + std::string(trim(file_name)), screen_level, log);
    // A unit that was already open may stand anywhere in the file, and the line count needs the
    // start.
    rewind_unit(unit);
    status = 0;
    std::string line;
    Vec<std::string> fields(max_fields);
    while (next_line(unit, line)) {
        ++line_count;
        int32_t count = 0, width = 0;
        if (!id_widths(line, positions, widths, count, width)) {
            qc_print(
                line_error("   [Error]   ", line_count, too_few_fields(line, count, file_name)),
                screen_level, log);
            status = line_count;
            break;
        }
        id_width = std::max(id_width, width);
        qc_split_fields(line, count, fields, 256);
        for (int32_t p : positions) {
            int64_t value = 0;
            if (!read_int(fields(p), value)) {
                qc_print(line_error("   [Error]   ", line_count,
                                    ": non integer ID = " + std::string(trim(fields(p)))),
                         screen_level, log);
                status = line_count;
                // Leaves only the loop over the three positions. Reading goes on with the next
                // line, so status ends as the last line reported, whereas a short line stops the
                // scan.
                break;
            }
            // An ID beyond int32_t is held at the limit: 3000000000 gives 2147483647. Negative IDs
            // never raise the result, which starts at 0.
            if (value > largest_id)
                largest_id = static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
        }
    }
    if (!was_open) close_unit(unit);
    qc_print("   maximum width of ID = " + qc_i0(id_width), screen_level, log);
}

// Stores each animal under its ID text with the codes of its parents in the two words after its
// own code. Status is -1 when no unit is free, a position is out of range or the file does not
// open, and -2 when the hash table fails, which ends the reading. A positive status is the last
// line reported as an error; reading goes on after a repeated animal or a short line without a
// tab.
void qc_pedigree_load(std::string_view file_name, hashtable& id_hash,
                      const pedigree_positions& positions, int32_t key_chars, int32_t screen_level,
                      int32_t& status, std::optional<int32_t> log_unit,
                      const unknown_parent_fn& unknown_parent_test) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Loading pedigree to hash table", screen_level, log, 1);
    qc_timer("start");
    status = -1;
    const int32_t unit = qc_free_unit();
    const int32_t lo = *std::min_element(positions.begin(), positions.end());
    const int32_t m = *std::max_element(positions.begin(), positions.end());
    // Opening comes last in the condition, so a file is opened only when the other tests pass, and
    // the close at the end of this block covers it.
    if (unit >= 0 && lo >= 1 && m <= max_fields && open_old(file_name, unit) == 0) {
        qc_print("   pedigree file = " + std::string(trim(file_name)), screen_level, log);
        status = 0;
        const std::size_t kc = static_cast<std::size_t>(std::max(key_chars, 0));
        const int32_t kl = id_hash.keylen;
        const char* role_text[3] = {": animal ID starting with 0 = ",
                                    ": sire ID starting with 0 = ", ": dam ID starting with 0 = "};
        // The caller's test, when given, replaces the default rule. By default only the ID "0" is
        // unknown, and with a key length of 0 no ID is.
        auto unknown = [&](const std::string& id) {
            if (unknown_parent_test) return unknown_parent_test(id);
            if (kc == 0) return false;
            return trim(id) == "0";
        };
        Vec<std::string> fields(max_fields);
        std::array<Vec<int32_t>, 3> keys{Vec<int32_t>(kl), Vec<int32_t>(kl), Vec<int32_t>(kl)};
        std::string line;
        int32_t n = 0;
        while (next_line(unit, line)) {
            int32_t count = 0;
            qc_split_fields(line, count, fields, kc);
            ++n;
            if (count < m) {
                // Reported and skipped: its missing fields name no ID. A tab ends the reading:
                // the lines after it are likely separated by tabs too.
                qc_print(line_error("   [Error]   ", n, too_few_fields(line, count, file_name)),
                         screen_level, log);
                status = n;
                if (has_tab(line)) break;
                continue;
            }
            std::array<std::string, 3> id;
            for (int r = 0; r < 3; ++r) id[r] = fit(fields(positions[r]), kc);
            if (kc > 1) {
                for (int r = 0; r < 3; ++r) {
                    // fit pads the ID to kc characters, and kc > 1 makes the second one readable.
                    // With kc = 4, "0   " passes in silence while "012 " is noted, in the log
                    // only.
                    if (id[r][0] == '0' && id[r][1] != ' ') {
                        qc_print(
                            line_error("   [Warning] ", n, role_text[r] + std::string(trim(id[r]))),
                            0, log);
                    }
                }
            }
            const bool sire_known = !unknown(id[1]);
            const bool dam_known = !unknown(id[2]);
            for (int r = 0; r < 3; ++r) string_to_intkey(key_chars, id[r], keys[r]);
            int32_t code = 0;
            int64_t slot = 0;
            // Looked up before it is added, so that the test below sees the parents an earlier
            // line stored, before this line overwrites them.
            hashtable_find(keys[0], id_hash, code, slot);
            if (code < 0) {
                qc_print(line_error("   [Error]   ", n, ": hash failed"), screen_level, log);
                status = -2;
                break;
            }
            // A repeat is reported only when it replaces two known parents; a second line of an
            // animal whose first gave an unknown parent (0) completes it in silence. An ID met
            // only as a parent (-1) or as a genotyped animal (below -1) had no line of its own.
            if (code > 0 && id_hash.table(kl + 2, slot) > 0 && id_hash.table(kl + 3, slot) > 0) {
                qc_print(line_error("   [Error]   ", n,
                                    ": Animal already stored (duplicated line) = " +
                                        std::string(trim(id[0])) + ", file " +
                                        std::string(trim(file_name))),
                         screen_level, log);
                // The repeat is reported but still stored. After "7 3 0", a line "7 3 4" fills in
                // the dam in silence; a further "7 3 5" is reported and then replaces dam 4 by dam
                // 5.
                status = n;
            }
            hashtable_add(keys[0], id_hash, code, slot);
            // An unknown parent is stored as 0, not -1: the 0 tells qc_pedigree_check_missing that
            // the animal had a line of its own.
            int32_t parent[2] = {0, 0};
            bool failed = code < 0;
            for (int r = 1; r <= 2 && !failed; ++r) {
                if (!(r == 1 ? sire_known : dam_known)) continue;
                // Parents become entries here even if their own line comes later or never. The
                // call also reuses slot, which is one more reason to look the animal up again
                // before writing its parent words.
                hashtable_add(keys[r], id_hash, parent[r - 1], slot);
                failed = parent[r - 1] < 0;
            }
            if (failed) {
                qc_print(line_error("   [Error]   ", n, ": hash failed"), screen_level, log);
                status = -2;
                break;
            }
            // An add may have grown the table and moved the animal's entry.
            hashtable_find(keys[0], id_hash, code, slot);
            id_hash.table(kl + 2, slot) = parent[0];
            id_hash.table(kl + 3, slot) = parent[1];
        }
        qc_print("   number of lines = " + qc_i0(n), screen_level, log);
        close_unit(unit);
    }
    // Words per slot times slots times 4 bytes, in double so that the product cannot overflow an
    // integer: 7 words and 1000000 slots give 26.7.
    const double mib = static_cast<double>(id_hash.keylen + id_hash.datalen) *
                       static_cast<double>(std::max<int64_t>(id_hash.nentry, 0)) * 4.0 / 1024.0 /
                       1024.0;
    qc_print("   hash table mamory usage = " + std::string(trim(qc_real8_to_text(mib))) + " MB",
             screen_level, log);
    elapsed(screen_level, log);
}

// Fills the table directly, with the animal ID as the column, so IDs must lie in 1..n for n
// columns. Short lines without a tab are reported and skipped; a non-integer ID, an ID out of
// range or a repeat of an animal with two known parents ends the reading. Columns filled before
// that point keep their values.
void qc_pedigree_load_integer(std::string_view file_name, Mat<int32_t>& parent_table,
                              const pedigree_positions& positions, int32_t screen_level,
                              int32_t& status, std::optional<int32_t> log_unit,
                              std::optional<bool> unknown_out_of_range) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    qc_print("* Loading pedigree to intager table in memory", screen_level, log, 1);
    qc_timer("start");
    status = -1;
    const int32_t unit = qc_free_unit();
    const int32_t lo = *std::min_element(positions.begin(), positions.end());
    const int32_t m = *std::max_element(positions.begin(), positions.end());
    const int64_t n = parent_table.cols();
    // Cleared before the file is opened, so that a failed open leaves every parent unknown and not
    // a previous content.
    for (int64_t k = 1; k <= n; ++k) parent_table(1, k) = parent_table(2, k) = 0;
    if (unit >= 0 && lo >= 1 && m <= max_fields && open_old(file_name, unit) == 0) {
        qc_print("   pedigree file               = " + std::string(trim(file_name)), screen_level,
                 log);
        status = 0;
        // By default a parent outside 1..n becomes unknown: with n = 5, the line "3 9 2" stores
        // sire 0 and dam 2 for animal 3. When this is false the number is kept, and readers of the
        // table must test its range.
        const bool zero_outside = unknown_out_of_range.value_or(true);
        // The first line of each animal read, for the message on a repeat that would replace
        // two known parents; a repeat of a line with an unknown parent replaces it in silence.
        std::vector<int32_t> line_of(static_cast<std::size_t>(n) + 1, 0);
        Vec<std::string> fields(max_fields);
        std::string line;
        int32_t line_no = 0;
        const char* bad_text[3] = {
            ": non-integer animal ID = ", ": non-integer sire ID = ", ": non-integer dam ID = "};
        while (next_line(unit, line)) {
            int32_t count = 0;
            qc_split_fields(line, count, fields, 11);
            ++line_no;
            if (count < m) {
                qc_print(
                    line_error("   [Error]   ", line_no, too_few_fields(line, count, file_name)),
                    screen_level, log);
                status = line_no;
                if (has_tab(line)) break;  // the lines after it are likely separated by tabs too
                continue;
            }
            int64_t v[3] = {0, 0, 0};
            bool ok = true;
            for (int r = 0; r < 3 && ok; ++r) {
                if (!read_int(fields(positions[r]), v[r])) {
                    qc_print(line_error("   [Error]   ", line_no,
                                        bad_text[r] + std::string(trim(fields(positions[r])))),
                             screen_level, log);
                    ok = false;
                }
            }
            std::string range;
            // These tests run only when all three fields were integers, and only the first one
            // that fails gives the message.
            if (ok && v[0] < 1) {
                range = ": 0 or negative animal ID = " + qc_i0(v[0]);
            } else if (ok && v[0] > n) {
                // the table holds one row per line of the file
                range = ": animal ID too large = " + qc_i0(v[0]) + ", file " +
                        std::string(trim(file_name)) + ": the largest ID this reader takes is " +
                        qc_i0(n) + ", the number of lines of the file";
            } else if (ok && v[1] < 0) {
                range = ": negative sire ID = " + qc_i0(v[1]);
            } else if (ok && v[2] < 0) {
                range = ": negative dam ID = " + qc_i0(v[2]);
            }
            // An empty range means v[0] lies in 1..n, which the index into line_of and the columns
            // read below rely on.
            if (range.empty() && ok) {
                int32_t& first = line_of[static_cast<std::size_t>(v[0])];
                if (first > 0 && parent_table(1, v[0]) > 0 && parent_table(2, v[0]) > 0)
                    range = ": Animal already stored (duplicated line) = " + qc_i0(v[0]) +
                            ", file " + std::string(trim(file_name)) + ", first on line " +
                            qc_i0(first);
                // Only the first line is kept, so a later message names it even after a silent
                // completion.
                if (first == 0) first = line_no;
            }
            if (!range.empty())
                qc_print(line_error("   [Error]   ", line_no, range), screen_level, log);
            if (!ok || !range.empty()) {
                status = line_no;
                break;
            }
            for (int r = 1; r <= 2; ++r) {
                int64_t p = v[r];
                // Negative parents were rejected above, so this changes only numbers above n.
                if (zero_outside && (p < 1 || p > n)) p = 0;
                parent_table(r, v[0]) = static_cast<int32_t>(p);
            }
        }
        qc_print("   number of lines             = " + qc_i0(line_no), screen_level, log);
        close_unit(unit);
    }
    elapsed(screen_level, log);
}

// Inverts the table from slot to code into code to slot. The caller sizes index to the largest
// code plus one; codes beyond it are left out, and a code without an entry keeps 0, which the
// checks take as having no ID. Slots move when the table grows, so the index has to be built after
// the last add.
void qc_pedigree_index_from_hash(const hashtable& id_hash, std::vector<int64_t>& index) {
    std::fill(index.begin(), index.end(), 0);
    const int32_t kl = id_hash.keylen;
    for (int64_t s = 1; s <= id_hash.nentry; ++s) {
        const int32_t code = id_hash.table(kl + 1, s);
        if (code > 0 && static_cast<std::size_t>(code) < index.size()) index[code] = s;
    }
}

void qc_pedigree_table_from_hash(const hashtable& id_hash, Mat<int32_t>& parent_table) {
    parent_table.fill(0);
    const int32_t kl = id_hash.keylen;
    for (int64_t s = 1; s <= id_hash.nentry; ++s) {
        const int32_t code = id_hash.table(kl + 1, s);
        // Skips free slots, whose code is 0, and codes beyond the columns the caller provided.
        if (code <= 0 || code > parent_table.cols()) continue;
        // The negative marks of entries without a line of their own become 0, the unknown parent.
        parent_table(1, code) = std::max(id_hash.table(kl + 2, s), 0);
        parent_table(2, code) = std::max(id_hash.table(kl + 3, s), 0);
    }
}

void qc_pedigree_print_table(const Mat<int32_t>& parent_table, std::optional<int32_t> head,
                             std::optional<int32_t> tail) {
    const int64_t n = parent_table.cols();
    // Each limit defaults to all n rows, so rows are left out only when both are given. The sum is
    // taken in 64 bits and cannot overflow.
    const int64_t h = head.value_or(static_cast<int32_t>(n));
    const int64_t t = tail.value_or(static_cast<int32_t>(n));
    console_line("Pedigree with " + qc_i0(n) + " entries:");
    auto row = [&](int64_t k) {
        char text[40];
        std::snprintf(text, sizeof text, "%8lld%8d%8d", static_cast<long long>(k),
                      parent_table(1, k), parent_table(2, k));
        console_line(text);
    };
    // With n = 100 and limits of 5 and 5, rows 1 to 5 and 96 to 100 are printed. With n = 10 the
    // two parts meet, so all rows are printed once without the skip line.
    if (n > h + t) {
        for (int64_t k = 1; k <= h; ++k) row(k);
        console_line(" skip...");
        for (int64_t k = n - t + 1; k <= n; ++k) row(k);
    } else {
        for (int64_t k = 1; k <= n; ++k) row(k);
    }
}

}  // namespace quarnel
