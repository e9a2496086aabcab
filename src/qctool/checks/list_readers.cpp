// Marker and animal list readers of the QC tool.
#include "qctool/checks/list_readers.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/listin.h"
#include "base/text.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"

namespace quarnel {

namespace {

int32_t open_list(std::string_view file_name) {
    const int32_t unit = qc_free_unit();
    if (unit < 0) return -1;
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int ios = 0;
    open_unit(unit, trim(file_name), opt, &ios);
    return ios == 0 ? unit : -1;
}

// The next line cut to `length` characters (the rest is not kept); false at the end.
bool next_line(int32_t unit, std::size_t length, std::string& line) {
    return read_text_line(unit, line, length) == iostat_ok;
}

// Lookup tables of the map readers: about 1.3 N slots, so that N keys rarely make them grow.
void init_lookup(hashtable& t, int32_t keylen, int32_t N) {
    const int32_t size = std::max<int32_t>(1, static_cast<int32_t>(static_cast<float>(N) * 1.3f));
    hashtable_init(t, keylen, size, std::nullopt, std::nullopt, false);
}

// The position of a key in the table, 0 when absent.
int32_t find_position(const Vec<int32_t>& key, const hashtable& t) {
    int32_t entry = 0;
    int64_t slot = 0;
    hashtable_find(key, t, entry, slot);
    return std::max(entry, 0);
}

// Marks position P when it lies in 1..N, with its message; false when it names no marker.
bool mark(int32_t P, int32_t N, Vec<uint8_t>& marks, int32_t& count, const std::string& text,
          int32_t screen_level, int32_t log) {
    if (P < 1 || P > N) return false;
    ++count;
    marks(P) = 1;
    qc_print(text, screen_level, log);
    return true;
}

std::string number(int64_t v) { return qc_i0(v); }

// The first item of a line as a free-form read sees it: up to a blank, comma or slash.
std::string first_item(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const std::size_t end = line.find_first_of(" \t,/", start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// A text as a message shows it: control bytes (a NUL of a file that is not text) as '?'.
std::string shown(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// A line about the list itself (a fault, lines that named no marker): printed, and kept in
// *said for a caller that shows it where the reader's lines do not go.
void tell(const std::string& line, int32_t screen_level, int32_t log,
          std::vector<std::string>* said) {
    qc_print(line, screen_level, log);
    if (said) said->push_back(line);
}

// The lines (or entries) of a marker list that name no marker of the map. A list of positions given
// beside a map (where the list names markers as the map does) matches nothing, and a run that
// silently keeps every marker looks like one that found them all clean.
struct unmatched_lines {
    int32_t count = 0;
    int64_t first_line = 0;
    std::string first_text;

    void note(int64_t line, std::string text) {
        if (count++ > 0) return;
        first_line = line;
        first_text = std::move(text);
    }
    // Two warning lines: how many, the first, and what the list holds beside this map. Entries
    // read in pairs may run over line ends: they are counted as entries, the first named by the
    // line it ends on.
    void warn(std::string_view list_file, std::string_view map_file, std::string_view holds,
              bool pairs, int32_t screen_level, int32_t log, std::vector<std::string>* said) const {
        if (count == 0) return;
        const std::string counted = pairs ? (count == 1 ? " entry names" : " entries name")
                                          : (count == 1 ? " line names" : " lines name");
        const std::string first =
            pairs ? "; the first, ending on line " + number(first_line) + ", is \""
                  : "; the first is line " + number(first_line) + ": \"";
        tell("   [Warning]   Marker list " + std::string(trim(list_file)) + ": " + number(count) +
                 counted + " no marker of the map " + std::string(trim(map_file)) + first +
                 shown(first_text) + "\".",
             screen_level, log, said);
        tell("   [Warning]   Beside a map the list holds " + std::string(holds) +
                 ", not marker positions.",
             screen_level, log, said);
    }
};

// A text packed into a key of k words over its first 4k characters, blank-padded.
void text_key(std::string_view text, int32_t k, Vec<int32_t>& key, std::string& padded) {
    const std::size_t chars = static_cast<std::size_t>(4 * k);
    padded.assign(text.substr(0, std::min(text.size(), chars)));
    padded.resize(chars, ' ');
    string_to_intkey(4 * k, padded, key);
}

}  // namespace

void qc_read_marker_list_positions(std::string_view list_file, int32_t N, Vec<uint8_t>& marks,
                                   int32_t& count, int32_t screen_level, int32_t& status,
                                   std::optional<int32_t> log_unit, std::vector<std::string>* said,
                                   std::vector<qc_list_entry>* entries) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count = 0;
    status = -1;
    const int32_t unit = open_list(list_file);
    if (unit < 0) return;
    status = 0;
    int32_t P = 0;
    // The line where reading stopped, for the caller's advice, which cannot name it.
    const auto error = [&](const std::string& what) {
        tell("   [Error]   Marker list " + std::string(trim(list_file)) + ", line " +
                 number(unit_line_number(unit)) + ": " + what,
             screen_level, log, said);
    };
    for (;;) {
        const int rc = list_read(unit, {&P});
        if (rc == iostat_end) break;
        if (rc != iostat_ok) {
            status = 1;
            error("\"" + shown(first_item(unit_last_line(unit))) + "\" is not an integer.");
            break;
        }
        if (P < 1 || P > N) {
            status = 2;
            error("position " + number(P) + " is outside 1 to " + number(N) + ".");
            break;
        }
        mark(P, N, marks, count, "     Marker position " + number(P), screen_level, log);
        if (entries) entries->push_back({unit_line_number(unit), P, number(P)});
    }
    close_unit(unit);
}

void qc_read_marker_list_chrinfo(std::string_view list_file, std::string_view map_file, bool header,
                                 int32_t N, Vec<uint8_t>& marks, int32_t& count,
                                 int32_t screen_level, int32_t& status,
                                 std::optional<int32_t> log_unit, std::vector<std::string>* said,
                                 std::vector<qc_list_entry>* entries) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count = 0;
    status = -1;
    const int32_t unit = open_list(list_file);
    if (unit < 0) return;
    status = -2;
    const int32_t map = open_list(map_file);
    if (map < 0) {
        close_unit(unit);
        return;
    }
    hashtable table;
    init_lookup(table, 2, N);
    std::string line;
    if (header) next_line(map, 64, line);
    status = 0;
    Vec<int32_t> key(2);
    // The line where reading stopped, for the caller's advice, which cannot name it.
    const auto error = [&](std::string_view file, std::string_view kind, int32_t on,
                           const std::string& what) {
        tell("   [Error]   " + std::string(kind) + " " + std::string(trim(file)) + ", line " +
                 number(unit_line_number(on)) + ": \"" +
                 shown(std::string(trim(unit_last_line(on)))) + "\" " + what,
             screen_level, log, said);
    };
    while (next_line(map, 64, line)) {
        int32_t a = 0, b = 0;
        if (list_read_text(line, {&a, &b}) != iostat_ok) {
            status = 3;
            error(map_file, "Map file", map,
                  "does not begin with two integers (a marker list names a marker by the first "
                  "two integers of its map line).");
            break;
        }
        key(1) = a;
        key(2) = b;
        int32_t entry = 0;
        int64_t slot = 0;
        hashtable_add(key, table, entry, slot);
    }
    close_unit(map);
    unmatched_lines unmatched;
    if (status == 0) {
        for (;;) {
            int32_t a = 0, b = 0;
            const int rc = list_read(unit, {&a, &b});
            if (rc == iostat_end) break;
            if (rc != iostat_ok) {
                status = 4;
                error(list_file, "Marker list", unit, "is not two integers.");
                break;
            }
            key(1) = a;
            key(2) = b;
            const int32_t P = find_position(key, table);
            const std::string entry = number(a) + " " + number(b);
            const bool found = mark(P, N, marks, count,
                                    "     Marker position " + number(P) + ": map entry " + entry,
                                    screen_level, log);
            if (!found) unmatched.note(unit_line_number(unit), entry);
            if (entries) entries->push_back({unit_line_number(unit), found ? P : 0, entry});
        }
    }
    unmatched.warn(list_file, map_file, "the first two integers of the markers' map lines", true,
                   screen_level, log, said);
    hashtable_reset(table);
    close_unit(unit);
}

void qc_read_marker_list_mapinfo(std::string_view list_file, std::string_view map_file, bool header,
                                 int32_t name_column, int32_t N, Vec<uint8_t>& marks,
                                 int32_t& count, int32_t screen_level, int32_t& status,
                                 std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count = 0;
    status = -1;
    const int32_t unit = open_list(list_file);
    if (unit < 0) return;
    status = -2;
    const int32_t map = open_list(map_file);
    if (map < 0) {
        close_unit(unit);
        return;
    }
    const int32_t column = std::clamp(name_column, 1, 10);
    Vec<std::string> fields(10, std::string(128, ' '));
    std::string line;
    int32_t H = 0;
    if (header && next_line(map, 128, line)) qc_split_fields(line, H, fields, 128);
    std::size_t L = 0;
    int32_t F = 0;
    while (next_line(map, 128, line)) {
        qc_split_fields(line, F, fields, 128);
        L = std::max(L, len_trim(fields(column)));
    }
    const int32_t k = L == 0 ? 1 : static_cast<int32_t>((L - 1) / 4 + 1);
    hashtable table;
    init_lookup(table, k, N);
    status = 0;
    rewind_unit(map);
    if (header) next_line(map, 128, line);
    Vec<int32_t> key(k);
    std::string padded;
    while (next_line(map, 128, line)) {
        qc_split_fields(line, F, fields, 128);
        text_key(fields(column), k, key, padded);
        int32_t entry = 0;
        int64_t slot = 0;
        hashtable_add(key, table, entry, slot);
    }
    close_unit(map);
    // one column of names, or the map's own layout with its header line
    int32_t list_column = 1;
    F = 0;
    if (next_line(unit, 128, line)) qc_split_fields(line, F, fields, 128);
    const bool map_layout = F >= 2;
    if (map_layout) {
        list_column = column;
        if (F != H) status = -4;
    }
    unmatched_lines unmatched;
    if (status == 0) {
        rewind_unit(unit);
        for (int64_t at = 1; next_line(unit, 128, line); ++at) {
            qc_split_fields(line, F, fields, 128);
            text_key(fields(list_column), k, key, padded);
            const int32_t P = find_position(key, table);
            const std::string name(trim(fields(list_column)));
            const bool found = mark(P, N, marks, count,
                                    "     Marker position " + number(P) + ": map entry " + name,
                                    screen_level, log);
            // A blank line names nothing, and a list in the map's layout opens with its header.
            const bool header_line = at == 1 && map_layout;
            if (!found && F > 0 && !header_line) unmatched.note(at, std::string(trim(line)));
        }
    }
    unmatched.warn(list_file, map_file, "SNP names (or lines in the map's layout)", false,
                   screen_level, log, nullptr);
    hashtable_reset(table);
    close_unit(unit);
}

void qc_find_markers_on_chromosomes(const Vec<int32_t>& chromosomes,
                                    const Vec<int32_t>& marker_chromosome, int32_t N,
                                    Vec<uint8_t>& marks, int32_t& count, int32_t screen_level,
                                    int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count = 0;
    status = 0;
    for (int32_t i = 1; i <= N; ++i) {
        const int32_t c = marker_chromosome(i);
        if (std::find(chromosomes.begin(), chromosomes.end(), c) == chromosomes.end()) continue;
        mark(i, N, marks, count,
             "     Marker position " + number(i) + " on chromosome " + number(c), screen_level,
             log);
    }
}

void qc_read_animal_list_ids(std::string_view list_file, int32_t N, const hashtable& id_hash,
                             Vec<uint8_t>& marks, int32_t& count, int32_t screen_level,
                             int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count = 0;
    status = -1;
    const int32_t unit = open_list(list_file);
    if (unit < 0) return;
    status = 0;
    const int32_t k = id_hash.keylen;
    Vec<int32_t> key(k);
    std::string id, padded;
    for (;;) {
        const int rc = list_read(unit, {&id});
        if (rc == iostat_end) break;
        if (rc != iostat_ok) {
            // The line where reading stopped, for the caller's advice, which cannot name it.
            qc_print("   [Error]   Animal list " + std::string(trim(list_file)) + ", line " +
                         number(unit_line_number(unit)) + ": \"" +
                         shown(first_item(unit_last_line(unit))) + "\" is not an animal ID.",
                     screen_level, log);
            status = 5;
            break;
        }
        text_key(id, k, key, padded);
        const int32_t P = find_position(key, id_hash);
        mark(P, N, marks, count,
             "     Animal position " + number(P) + ": ID " + std::string(trim(padded)),
             screen_level, log);
    }
    close_unit(unit);
}

void qc_read_animal_list_xrefid(std::string_view list_file, int32_t N, const hashtable& id_hash,
                                Vec<uint8_t>& marks, int32_t& count, int32_t screen_level,
                                int32_t& status, std::optional<int32_t> log_unit) {
    const int32_t log = qc_resolve_log_unit(log_unit);
    count = 0;
    status = -1;
    const int32_t unit = open_list(list_file);
    if (unit < 0) return;
    status = 0;
    const int32_t k = id_hash.keylen;
    Vec<int32_t> key(k);
    std::string line, id, padded;
    while (next_line(unit, static_cast<std::size_t>(40 * k), line)) {
        int32_t number_id = 0;
        id.clear();
        if (list_read_text(line, {&number_id, &id}) != iostat_ok) {
            status = 6;
            break;
        }
        if (number_id <= 0) {
            status = 7;
            break;
        }
        text_key(id, k, key, padded);
        const int32_t P = find_position(key, id_hash);
        mark(P, N, marks, count,
             "     Animal position " + number(P) + ": XrefID " + number(number_id) + " " +
                 std::string(trim(padded)),
             screen_level, log);
    }
    close_unit(unit);
}

}  // namespace quarnel
