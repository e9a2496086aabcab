// The clean-file step: the removal masks from flags, cleanup selections and applied checks, the
// report, the removed-markers list, the clean XrefID file and the clean map (copied or renumbered).
#include "qctool/driver/qc_clean_step.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listin.h"
#include "base/text.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/checks/qc_text_utils.h"
#include "qctool/driver/qc_clean_writers.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_marker_step.h"
#include "qctool/driver/qc_outputs.h"
#include "qctool/driver/qc_run_frame.h"
#include "qctool/driver/qc_status_file.h"

namespace quarnel {

namespace {

// Passed to qc_diagnosis_stop together with a number for the cause. The clean-file writers use the
// same key with -1, -2 and 2, so the numbers here must stay distinct from those.
const char* const clean_key = "qc_write_clean_files";
constexpr std::size_t line_width = 128;
constexpr int32_t map_fields = 10;

bool marker_code_selected(const qc_state& s, int32_t c) {
    // The cleanup selection is indexed from 0 and the applied switch by the code itself: code 3
    // reads cleanup_marker[2] and marker_check_applied[3]. The range test comes first to keep both
    // indexes valid, and it means a code above 10 is not selected.
    return c >= 1 && c <= 10 && s.cleanup_marker[c - 1] && s.marker_check_applied[c];
}
bool animal_code_selected(const qc_state& s, int32_t c) {
    // Code 6, given to skipped animals, falls outside 1 to 4, so those animals stay in the clean
    // files whatever the selections say.
    return c >= 1 && c <= 4 && s.cleanup_animal[c - 1] && s.animal_check_applied[c];
}

// The first 128 characters of a line, trailing blanks removed.
std::string clipped(std::string_view line) {
    // The cut comes before the trim, so blanks that the cut leaves at the end are removed as well.
    return std::string(trim(line.substr(0, std::min(line.size(), line_width))));
}

// Opens `name` on a free unit for reading (it must exist) or as an output held back until the
// end of the run (qc_outputs.h; why it cannot be opened said on the screen and in the log
// `log_unit`); -1 on failure.
int32_t open_file(std::string_view name, bool write, int32_t log_unit = -1) {
    // An output returns here with its own error message; a failed input gives -1 silently, and the
    // caller reports it through its stop number.
    if (write) return qc_open_output_said(name, log_unit);
    int iostat = 0;
    const int32_t unit = qc_free_unit();
    if (unit < 0) return -1;
    open_unit(unit, trim(name),
              open_options{file_status::old, file_form::formatted, file_access::sequential,
                           file_action::read},
              &iostat);
    return iostat == 0 ? unit : -1;
}

int32_t count_true(const Vec<int32_t>& v) {
    int32_t c = 0;
    for (int32_t i = 1; i <= v.size(); ++i) c += v(i) != 0;
    return c;
}
int32_t count_true(const Vec<uint8_t>& v) {
    int32_t c = 0;
    for (int32_t i = 1; i <= v.size(); ++i) c += v(i) != 0;
    return c;
}

// Marks every entry of `flags` holding code c in `removed`, for each selected code, with the
// report line of each; returns the number marked.
template <class Selected>
int32_t select_removed(const qc_state& s, const Vec<int32_t>& flags, Vec<int32_t>& removed,
                       int32_t last_code, Selected selected, std::string_view what,
                       std::string (*name)(int32_t)) {
    // An entry holds one code at a time, so the counts of different codes do not overlap. The mask
    // must be at least as long as the flags and start at zero, because the returned total is
    // counted from the mask itself. A selected code that no entry holds still gets a report line
    // with 0.
    const int32_t log = qc_log_target(s);
    for (int32_t c = 1; c <= last_code; ++c) {
        // Entries with an unselected code stay unmarked: they are flagged but kept.
        if (!selected(c)) continue;
        int32_t count = 0;
        for (int32_t i = 1; i <= flags.size(); ++i) {
            if (flags(i) != c) continue;
            removed(i) = 1;
            ++count;
        }
        qc_print("     flag " + qc_i0(c) + ": " + qc_i0(count) + " " + std::string(what) +
                     " to be removed by " + std::string(trim(name(c))),
                 s.screen, log);
    }
    return count_true(removed);
}

void dry_run_lines(const qc_state& s) {
    qc_dry_line("  (Dry run) Check which markers and animals to be removed");
    // Uses the same selection tests as the real run, which depend on the switches alone. Hence the
    // list names flags and gives no numbers of markers or animals.
    const auto list = [&](int32_t last, auto selected, std::string_view none, std::string_view head,
                          std::string (*name)(int32_t)) {
        bool any = false;
        for (int32_t c = 1; c <= last; ++c) any = any || selected(c);
        if (!any) {
            qc_dry_line(none);
            return;
        }
        qc_dry_line(head);
        for (int32_t c = 1; c <= last; ++c)
            if (selected(c)) qc_dry_line("               flag =" + fmt_I(c, 3) + ": " + name(c));
    };
    list(
        10, [&](int32_t c) { return marker_code_selected(s, c); },
        "            No markers will be removed.", "            Markers:", qc_marker_flag_name);
    list(
        4, [&](int32_t c) { return animal_code_selected(s, c); },
        "            No animals will be removed.", "            Animals:", qc_animal_flag_name);
    qc_dry_line("  (Dry run) Write a clean marker file: " + qc_quoted(s.clean_marker_file));
    qc_dry_line("            Write a list of removed markers: " +
                qc_quoted(s.removed_markers_file));
    qc_dry_line("            Write a list of removed animals: " +
                qc_quoted(s.removed_animals_file));
}

// "all" as the first value of --cleanup-marker-flags or --cleanup-animal-flags turns every
// selection off, so that no flagged marker or animal leaves the clean files: a user who meant
// "remove them all" (which is what leaving the option out does) learns it here.
void selection_notices(const qc_state& s, int32_t screen, int32_t log) {
    // True when every switch is off. A partial selection gives no notice.
    const auto none = [](const auto& selection) {
        return std::none_of(selection.begin(), selection.end(), [](bool on) { return on; });
    };
    if (none(s.cleanup_marker))
        qc_print(
            "   NOTE: --cleanup-marker-flags all selects no flag: every flagged marker stays "
            "in the clean files.",
            screen, log);
    if (none(s.cleanup_animal))
        qc_print(
            "   NOTE: --cleanup-animal-flags all selects no flag: every flagged animal stays "
            "in the clean files.",
            screen, log);
}

}  // namespace

// Copying cannot fail by status, unlike renumbering. The shared parameter lets the caller test
// both in the same way.
void qc_copy_clean_map(int32_t in, int32_t out, bool header, const Vec<int32_t>& marker_removed,
                       int32_t& status) {
    status = 0;
    rewind_unit(in);
    std::string line;
    if (header && read_text_line(in, line, line_width) == iostat_ok) write_line(out, clipped(line));
    // k counts the lines read, dropped ones included, which keeps line and marker in step. The
    // bound is tested before the read, so no line past the last marker is consumed, and a short
    // map simply ends the loop.
    for (int32_t k = 1;
         k <= marker_removed.size() && read_text_line(in, line, line_width) == iostat_ok; ++k)
        if (marker_removed(k) == 0) write_line(out, clipped(line));
}

// Works in two passes over the input: the first collects and ranks the kept markers, the second
// writes them. All parsing that can fail is in the first pass, so a bad line is found while the
// output is still untouched.
void qc_renumber_clean_map(int32_t in, int32_t out, bool header, const Vec<int32_t>& marker_removed,
                           int32_t& status) {
    // Set to failure at the start so that the early return below needs no assignment of its own.
    status = -1;
    const int32_t n = marker_removed.size();
    rewind_unit(in);
    std::string line;
    if (header) read_text_line(in, line, line_width);
    // Kept markers: chromosome, position and line number.
    std::vector<std::array<int32_t, 3>> kept;
    Vec<std::string> fields(map_fields);
    int32_t count = 0;
    for (int32_t k = 1; k <= n && read_text_line(in, line, line_width) == iostat_ok; ++k) {
        // Removed markers are passed over before parsing, so a bad chromosome or position on their
        // lines does no harm.
        if (marker_removed(k) != 0) continue;
        qc_split_fields(clipped(line), count, fields, line_width);
        int32_t chr = 0, pos = 0;
        // Field 2 is the chromosome and field 3 the position. A text chromosome such as X is no
        // integer and ends the renumbering with status -1.
        if (count < 3 || !list_parse_int(strip(fields(2)), chr) ||
            !list_parse_int(strip(fields(3)), pos))
            return;
        kept.push_back({chr, pos, k});
    }
    // Arrays compare element by element: chromosome, position, then line number. The line number
    // makes every entry distinct, so the order is fully determined although std::sort is not
    // stable.
    std::sort(kept.begin(), kept.end());
    Vec<int32_t> rank(n, 0);
    for (std::size_t r = 0; r < kept.size(); ++r) rank(kept[r][2]) = static_cast<int32_t>(r + 1);

    rewind_unit(in);
    if (header && read_text_line(in, line, line_width) == iostat_ok) write_line(out, clipped(line));
    // Must walk the lines exactly as the first pass did, or the ranks would go to the wrong
    // markers.
    for (int32_t k = 1; k <= n && read_text_line(in, line, line_width) == iostat_ok; ++k) {
        if (marker_removed(k) != 0) continue;
        qc_split_fields(clipped(line), count, fields, line_width);
        std::string text = " " + qc_i0(rank(k));
        // Starts at field 2 because the rank has taken the place of field 1.
        for (int32_t f = 2; f <= count; ++f) text += " " + std::string(trim(fields(f)));
        // The new line can outgrow the old one, for instance when a rank has more digits than the
        // field it replaces, so the limit is applied again.
        if (text.size() > line_width) text.resize(line_width);
        write_line(out, text);
    }
    status = 0;
}

// The two masks are built once and then serve every output, so the marker, XrefID and map files
// drop the same markers and animals. Each failure ends the run through qc_diagnosis_stop with its
// own number, which is why no code after those calls handles the error.
void qc_write_clean_files(qc_state& s) {
    // Without a marker file there are no masks to clean the XrefID and map files with.
    if (!s.save_clean || !s.have_markers) return;
    const int32_t log = qc_log_target(s);
    if (s.dry_run) {
        qc_print("Write clean files that remove unqualified markers and animals", 1, -1, 1);
        selection_notices(s, 1, -1);
        dry_run_lines(s);
        if (s.have_xrefid)
            qc_dry_line("  (Dry run) Write a clean XrefID file: " + qc_quoted(s.clean_xrefid_file));
        if (s.have_map)
            qc_dry_line("  (Dry run) Write a clean map file: " + qc_quoted(s.clean_map_file));
        return;
    }
    qc_timer("start");
    qc_print("Write clean files that remove unqualified markers and animals", s.screen, log, 1);
    selection_notices(s, s.screen, log);
    const int32_t m = s.n_markers, n = s.n_animals;
    // Entry j belongs to marker or animal j, with 0 for kept and 1 for removed. Both must start at
    // zero, since select_removed just sets entries.
    Vec<int32_t> marker_removed(m, 0), animal_removed(n, 0);
    {
        qc_print("   Marker flags", s.screen, log);
        const int32_t removed_markers = select_removed(
            s, s.marker_flags, marker_removed, 10,
            [&](int32_t c) { return marker_code_selected(s, c); }, "markers", qc_marker_flag_name);
        if (s.skip_marker_list || s.n_skip_chr > 0)
            qc_print("     Skipped markers will be saved as normal (" +
                         qc_i0(count_true(s.marker_skipped)) + " markers)",
                     s.screen, log);
        if (removed_markers > 0)
            qc_print(
                "     number of removed markers   = " + qc_i0(removed_markers) + " / " + qc_i0(m),
                s.screen, log);
        qc_print("   Animal flags", s.screen, log);
        const int32_t removed_animals = select_removed(
            s, s.animal_flags, animal_removed, 4,
            [&](int32_t c) { return animal_code_selected(s, c); }, "animals", qc_animal_flag_name);
        if (s.skip_animal_list)
            qc_print("     Skipped animals will be saved as normal (" +
                         qc_i0(count_true(s.animal_skipped)) + " animals)",
                     s.screen, log);
        if (removed_animals > 0)
            qc_print(
                "     number of removed animals   = " + qc_i0(removed_animals) + " / " + qc_i0(n),
                s.screen, log);
        // This is a message and no shortcut: the files are still written when nothing is removed.
        if (removed_markers == 0 && removed_animals == 0) {
            qc_print("   All markers and animals are qualified.", s.screen, log);
            qc_print("   The clean files will be the same to the existing files.", s.screen, log);
        }

        // Clean files are written for the text format alone; any other ends the run here, before
        // an output is opened.
        if (trim(s.format) != "text") qc_diagnosis_stop(s, clean_key, 1);
        if (trim(s.container) == "gzip") {
            // The level travels as one character: 6 becomes '6' and opens the file with mode "w6".
            // A level outside 0 to 9 becomes a blank, which the writer turns into plain "w", the
            // default compression of zlib.
            const char level = s.gzip_level >= 0 && s.gzip_level <= 9
                                   ? static_cast<char>('0' + s.gzip_level)
                                   : ' ';
            qc_write_clean_gzip(s, marker_removed, animal_removed, s.screen, log, level);
        } else {
            qc_write_clean_text(s, marker_removed, animal_removed, s.screen, log);
        }

        const int32_t list = open_file(s.removed_markers_file, true, log);
        if (list < 0) qc_diagnosis_stop(s, clean_key, -3);
        qc_print("   A list of removed markers will be saved in the file " +
                     qc_quoted(s.removed_markers_file) + ".",
                 s.screen, log);
        for (int32_t j = 1; j <= m; ++j) {
            // A marker beyond the end of the flags counts as unflagged and gets no line.
            const int32_t flag = j <= s.marker_flags.size() ? s.marker_flags(j) : 0;
            if (flag != 0) write_line(list, " " + fmt_I(j, 10) + "  " + qc_marker_flag_name(flag));
        }
        qc_hold_output(s, list);
        qc_print("   number of qualified markers = " + qc_i0(m - removed_markers), s.screen, log);
    }

    if (s.have_xrefid) {
        qc_print("   Clean XrefID file will be saved in the file " +
                     qc_quoted(s.clean_xrefid_file) + ".",
                 s.screen, log);
        // The input is opened before the output, so a missing XrefID file stops the run before a
        // clean one is begun.
        const int32_t in = open_file(s.xrefid_file, false);
        if (in < 0) qc_diagnosis_stop(s, clean_key, -4);
        const int32_t out = open_file(s.clean_xrefid_file, true, log);
        if (out < 0) qc_diagnosis_stop(s, clean_key, -5);
        std::string line;
        int32_t written = 0;
        // Line k belongs to animal k; lines past the last animal have no animal and are dropped.
        for (int32_t k = 1; read_text_line(in, line, line_width) == iostat_ok; ++k) {
            // The test k > n must come first, because the mask has no entry past animal n.
            if (k > n || animal_removed(k) != 0) continue;
            write_line(out, clipped(line));
            // Counted line by line, since the file may hold fewer lines than there are animals.
            ++written;
        }
        close_unit(in);
        qc_hold_output(s, out);
        qc_print("   the number of lines written = " + qc_i0(written), s.screen, log);
    }

    if (s.have_map) {
        qc_print("   Clean map file will be saved in the file " + qc_quoted(s.clean_map_file) + ".",
                 s.screen, log);
        const int32_t in = open_file(s.map_file, false);
        if (in < 0) qc_diagnosis_stop(s, clean_key, -6);
        const int32_t out = open_file(s.clean_map_file, true, log);
        if (out < 0) qc_diagnosis_stop(s, clean_key, -7);
        int32_t status = 0;
        // A map with a header keeps its lines as they are, first field included. One without a
        // header has that field replaced by the new rank.
        if (s.map_header)
            qc_copy_clean_map(in, out, true, marker_removed, status);
        else
            qc_renumber_clean_map(in, out, false, marker_removed, status);
        if (status != 0) {
            // Reached through the renumbering only. The output is removed before the stop, so no
            // empty clean map is left behind.
            close_unit(out, close_mode::remove);
            qc_diagnosis_stop(s, clean_key, -8);
        }
        close_unit(in);
        qc_hold_output(s, out);
        qc_print("   the number of lines written = " + qc_i0(m - count_true(marker_removed)),
                 s.screen, log);
    }
    qc_print_elapsed(s);
}

}  // namespace quarnel
