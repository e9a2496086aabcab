// Marker and animal list readers of the QC tool: lists of positions, map-layout entries, SNP
// names, chromosomes and animal IDs turned into marks on a vector of positions 1..N.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "sparse/hashtable.h"

namespace quarnel {

// Every reader sets marks(P) for each list entry found at a position P in 1..N, adds 1 to
// `count` per such entry (an entry listed twice counts twice) and prints one message line for
// it; marks are never cleared. Entries not found are passed over; the two map readers end with
// a warning of how many list lines named no marker of the map, and the first of them. The first
// fault ends the reading, with the marks set before it kept. Files and lookup tables are closed
// and released before return. Statuses: 0 done; -1 the list cannot be opened; -2 the map cannot
// be opened; -4 a map-layout list whose field count differs from the map header's; 1 a position
// that is not an integer; 2 a position outside 1..N; 3 a map data line not beginning with two
// integers; 4 a list entry that is not two integers; 5 an ID that cannot be read; 6 an XrefID
// line without an integer and an ID; 7 an XrefID integer of 0 or below. A fault of a position
// list or of a two-integer list and its map is named by an "[Error]" line (file, line, value).
// Those lines about the list, and the warning of the lines that named no marker, also go to
// *said when given: a caller that reads the list with its lines kept off the screen and the log
// (before the run's place for them) can still say what was wrong.
// cost: one hash lookup per entry (one pass, or two over the map); workspace: the lookup table.

// An entry of a position list or of a two-integer list as the reader took it: the line its read
// ended on, the marker it names (0 for none: an entry that the map does not hold) and its text
// ("12", "1 1000"). A caller that checks the list finds there where a marker is listed twice
// and which lines gave no entry (a free-format read passes over a blank line).
struct qc_list_entry {
    int64_t line = 0;
    int32_t position = 0;
    std::string text;
};

// One position per line ("     Marker position " P).
void qc_read_marker_list_positions(std::string_view list_file, int32_t N, Vec<uint8_t>& marks,
                                   int32_t& count, int32_t screen_level, int32_t& status,
                                   std::optional<int32_t> log_unit = std::nullopt,
                                   std::vector<std::string>* said = nullptr,
                                   std::vector<qc_list_entry>* entries = nullptr);
// Entries of two integers matched on the first two integers of the map's data lines.
void qc_read_marker_list_chrinfo(std::string_view list_file, std::string_view map_file, bool header,
                                 int32_t N, Vec<uint8_t>& marks, int32_t& count,
                                 int32_t screen_level, int32_t& status,
                                 std::optional<int32_t> log_unit = std::nullopt,
                                 std::vector<std::string>* said = nullptr,
                                 std::vector<qc_list_entry>* entries = nullptr);
// SNP names (one column, or the map's layout with its header) matched on the map's name column
// (1..10), on their first 4k characters (k from the longest map name).
void qc_read_marker_list_mapinfo(std::string_view list_file, std::string_view map_file, bool header,
                                 int32_t name_column, int32_t N, Vec<uint8_t>& marks,
                                 int32_t& count, int32_t screen_level, int32_t& status,
                                 std::optional<int32_t> log_unit = std::nullopt);
// Every marker i in 1..N whose chromosome is in the list; status 0.
void qc_find_markers_on_chromosomes(const Vec<int32_t>& chromosomes,
                                    const Vec<int32_t>& marker_chromosome, int32_t N,
                                    Vec<uint8_t>& marks, int32_t& count, int32_t screen_level,
                                    int32_t& status,
                                    std::optional<int32_t> log_unit = std::nullopt);
// Animal IDs as in the marker file, looked up in the ID table (key of its keylen words).
void qc_read_animal_list_ids(std::string_view list_file, int32_t N, const hashtable& id_hash,
                             Vec<uint8_t>& marks, int32_t& count, int32_t screen_level,
                             int32_t& status, std::optional<int32_t> log_unit = std::nullopt);
// Lines in the XrefID layout (integer, ID); the ID is looked up in the ID table.
void qc_read_animal_list_xrefid(std::string_view list_file, int32_t N, const hashtable& id_hash,
                                Vec<uint8_t>& marks, int32_t& count, int32_t screen_level,
                                int32_t& status, std::optional<int32_t> log_unit = std::nullopt);

}  // namespace quarnel
