// Clean map and extra-information copies.
#include "genomic/quality/clean_files.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/quality/marker_map.h"
#include "base/line_input.h"

namespace quarnel {
namespace {

// Filters the user's text files line by line against the quality-control codes and writes the
// survivors beside the source. The three writers share one scheme: a counter follows the source
// lines, including the dropped ones, and serves as the subscript into the marker or animal codes.
// That subscript must be checked against the table size before it is used, by check_line_in_map
// for the maps and by a counting pass for the extra information.
constexpr int32_t clean_fields = 50;
constexpr std::size_t clean_field_length = 50;
constexpr std::size_t extra_line_length = 2500;

// The source must already exist: status old makes a missing file an error instead of creating an
// empty one.
void open_source(int unit, const std::string& name) {
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    open_unit(unit, name, o);
}

void open_output(int unit, const std::string& name) {
    open_unit(unit, name, result_file_options());
}

// Fields from..n of a split line, each without trailing blanks after one blank.
void append_fields(std::string& out, const Vec<std::string>& fields, int32_t from, int32_t n) {
    // Both bounds are inclusive and 1-based, and from > n appends nothing. Starting at 2 lets a
    // caller put its own first field in the line.
    for (int32_t k = from; k <= n; ++k) {
        out += ' ';
        out += trim(fields(k));
    }
}

// Stops when a map line has no marker behind it (the file changed since it was read).
void check_line_in_map(int64_t line, int64_t n) {
    // Must run before the flags are subscripted with the line number; line == n is still valid.
    if (line > n) {
        stop_with("Error in MAP: more lines than SNPs in the map table:",
                  static_cast<int32_t>(line), static_cast<int32_t>(n));
    }
}

// Next line of the header-less map split into fields: commas separate fields there as blanks
// do (the map reader accepts both), so they are read as blanks and the copy keeps every field;
// comments are handled as in the header layout. nf = -1 at the end of the file.
void read_chrinfo_fields(int unit, Vec<int32_t>& ivals, Vec<std::string>& fields, int32_t& nf) {
    std::string line;
    for (;;) {
        // Any status other than ok, a read error included, is reported to the caller as the end of
        // the file.
        if (read_text_line(unit, line) != iostat_ok) {
            nf = -1;
            return;
        }
        // Turns "12,1,4500" into "12 1 4500", which then splits into three fields.
        std::replace(line.begin(), line.end(), ',', ' ');
        const std::size_t first = line.find_first_not_of(' ');
        // A line whose first non-blank character is # is skipped inside this loop, so it does not
        // advance the caller's row count. A blank line is not skipped and does count as a row.
        if (first != std::string::npos && line[first] == '#') continue;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        // Guarantees that nums receives at least one character, even when the line was blank.
        line += ' ';
        nums(line, ivals, fields, clean_fields, nf);
        return;
    }
}

}  // namespace

void write_clean_map_file(const marker_flag_vector& marker_flags, genomic_module_state& g) {
    constexpr int out = 888, in = 890;
    const std::string src(trim(g.opt.map_file));
    open_output(out, src + "_clean");
    open_source(in, src);
    Vec<int32_t> ivals(clean_fields, 0);
    Vec<std::string> fields = fixed_texts(clean_fields, clean_field_length);
    int32_t nf = 0;
    std::string line;
    // The first line read is the header, which has no flag and is copied unconditionally. With an
    // empty file nf is negative, nothing is written, and the loop below ends at its first read.
    read_line_comment_opt(in, ivals, fields, nf);
    if (nf >= 0) {
        append_fields(line, fields, 1, nf);
        write_line(out, line);
    }
    // k starts at 1 on the line after the header and advances on dropped lines too; otherwise
    // every later line would be tested against the wrong marker's flag.
    for (int64_t k = 1;; ++k) {
        read_line_comment_opt(in, ivals, fields, nf);
        if (nf < 0) break;
        check_line_in_map(k, marker_flags.size());
        if (marker_flags(k) != marker_ok) continue;
        line.clear();
        append_fields(line, fields, 1, nf);
        write_line(out, line);
    }
    close_unit(in);
    close_unit(out);
}

void write_clean_chrinfo(const marker_flag_vector& marker_flags, genomic_module_state& g) {
    constexpr int out = 888, in = 890;
    const marker_map& map = g.data.map;
    // Has to precede the loop below, which uses column 1 as a subscript and relies on each slot
    // from 1 to n being filled once.
    check_map_indices(map);
    const int64_t n = map.rows();
    std::vector<int64_t> position(static_cast<size_t>(n) + 1, 0);
    for (int64_t i = 1; i <= n; ++i) position[static_cast<size_t>(map.snp_map(i, 1))] = i;
    std::vector<int64_t> renumber(static_cast<size_t>(n) + 1, 0);
    int64_t next = 0;
    // Walks the markers in column 1 order, not file order, and numbers the kept ones. With column
    // 1 holding 3, 1, 2 and row 3 dropped, position is 2, 3, 1 for k = 1, 2, 3, so row 2 becomes 1
    // and row 1 becomes 2.
    for (int64_t k = 1; k <= n; ++k) {
        const int64_t m = position[static_cast<size_t>(k)];
        if (marker_flags(m) == marker_ok) renumber[static_cast<size_t>(m)] = ++next;
    }
    const std::string src(trim(g.opt.map_file));
    open_output(out, src + "_clean");
    open_source(in, src);
    Vec<int32_t> ivals(clean_fields, 0);
    Vec<std::string> fields = fixed_texts(clean_fields, clean_field_length);
    int32_t nf = 0;
    std::string line;
    for (int64_t row = 1;; ++row) {
        read_chrinfo_fields(in, ivals, fields, nf);
        if (nf < 0) break;
        check_line_in_map(row, n);
        if (marker_flags(row) != marker_ok) continue;
        line = std::to_string(renumber[static_cast<size_t>(row)]);
        // Field 1, the old index, is left out because the new number already begins the line.
        append_fields(line, fields, 2, nf);
        write_line(out, line);
    }
    close_unit(in);
    close_unit(out);
}

void write_clean_extra_info_pca(const Vec<int32_t>& animal_status, genomic_module_state& g) {
    constexpr int out = 791, in = 792;
    const std::string src(trim(g.opt.pca_info_file));
    open_source(in, src);
    std::string line;
    int64_t lines = 0;
    while (read_text_line(in, line, 0) == iostat_ok) ++lines;
    // Ensures that animal_status(k) stays in range in the second pass. A file with fewer lines
    // than animals is accepted, and the animals beyond its end simply get no line.
    if (lines > animal_status.size()) {
        close_unit(in);
        stop_with("Error in extra_info_pca file " + src + ":", static_cast<int32_t>(lines),
                  "lines for", static_cast<int32_t>(animal_status.size()), "genotyped animals");
    }
    // The counting pass left the unit at its end, so it is rewound to read the same lines again.
    rewind_unit(in);
    open_output(out, src + "_clean");
    for (int64_t k = 1; read_text_line(in, line, extra_line_length) == iostat_ok; ++k) {
        if (animal_status(k) != animal_ok) continue;
        write_line(out, trim(line));
    }
    close_unit(in);
    close_unit(out);
}

}  // namespace quarnel
