// User lists of markers and animals of the QC tool.
#include "qctool/driver/qc_list_step.h"

#include <algorithm>
#include <string>
#include <vector>

#include "qctool/checks/list_readers.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_diagnosis.h"
#include "qctool/driver/qc_run_frame.h"

namespace quarnel {

namespace {

// Turns the user's lists into per-marker and per-animal flags in the record s, where a nonzero
// entry marks an item to exclude or to skip. The lists are taken in a fixed order: markers, then
// chromosomes, then animals, with exclusion before skipping in each pair. For each list a flag
// array is made, a reader fills it, and the reader's status goes to qc_diagnosis before the count
// is printed. The skip sections rely on the exclusion sections having run first, because they
// compare the two arrays for items named in both. A dry run prints what would be read and leaves
// the record as it was.
std::string quoted(std::string_view name) { return "\"" + std::string(trim(name)) + "\""; }

// Leaves an array that already has entries untouched, because a marker list and a chromosome list
// of the same kind share one array and the second must not clear what the first flagged. A
// negative n gives an empty array.
void make_if_absent(Vec<uint8_t>& flags, int32_t n) {
    if (flags.size() == 0) flags.assign(std::max(0, n), 0);
}

// Counts the positions that are nonzero in both arrays, as far as the shorter one reaches, so an
// empty array gives 0. With 1 0 1 and 1 1 0 the result is 1.
int32_t both_on(const Vec<uint8_t>& a, const Vec<uint8_t>& b) {
    int32_t k = 0;
    for (int64_t i = 1; i <= std::min(a.size(), b.size()); ++i)
        if (a(i) != 0 && b(i) != 0) ++k;
    return k;
}

// Takes the first n entries only, so n must not exceed the length of the list; entries after them
// do not reach the printed text.
std::string chromosome_text(const Vec<int32_t>& list, int32_t n) {
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= n; ++i) v.push_back(list(i));
    return std::string(trim(qc_int4_list_to_text(v)));
}

// A marker list read through the map (with or without its header) or by positions.
void read_marker_list(const qc_state& s, std::string_view list, Vec<uint8_t>& flags, int32_t& count,
                      int32_t& status) {
    const int32_t log = qc_log_target(s);
    if (s.have_map) {
        qc_print("   Check the map file", s.screen, log);
        // Only the reader for a map with a header is given the name column. The header flag itself
        // is passed to both readers, true in the first call and false in the second.
        if (s.map_header)
            qc_read_marker_list_mapinfo(list, s.map_file, s.map_header, s.name_column, s.n_markers,
                                        flags, count, s.screen, status, log);
        else
            qc_read_marker_list_chrinfo(list, s.map_file, s.map_header, s.n_markers, flags, count,
                                        s.screen, status, log);
    } else {
        // Without a map there is no file to look names up in, so the reader gets nothing but the
        // number of markers.
        qc_read_marker_list_positions(list, s.n_markers, flags, count, s.screen, status, log);
    }
}

// Markers whose chromosome is in the list (n entries of it).
void markers_on(const qc_state& s, const Vec<int32_t>& list, int32_t n, Vec<uint8_t>& flags,
                int32_t& count, int32_t& status) {
    // The finder is given no count for the chromosomes, so they are copied into a vector of
    // exactly n entries; passing the record's list would hand over its unused entries too.
    Vec<int32_t> chromosomes(n);
    for (int32_t i = 1; i <= n; ++i) chromosomes(i) = list(i);
    qc_find_markers_on_chromosomes(chromosomes, s.marker_chr, s.n_markers, flags, count, s.screen,
                                   status, qc_log_target(s));
}

// Prints one block per requested list, in the order the real run takes them, and opens no file.
// The lines are printed with fixed arguments, not with the record's screen and log settings. The
// no_map text announces the failure that the real run raises as status 8.
void dry_lines(const qc_state& s) {
    const auto p = [](const char* t) { qc_print(t, 1, -1); };
    const char* marker_map = "            The list should be the same format to the map file.";
    const char* marker_pos =
        "            The list has at least 1 column with integer numbers corresponding to the "
        "positions of markers.";
    const char* no_map =
        "            ERROR: The map file is not supplied so the program will fail.";
    const char* animal_xref = "            The list should be the same format to the XrefID file.";
    const char* animal_ids =
        "            The list has at least 1 column with animals ID similar in the marker file.";
    if (s.exclude_marker_list) {
        p("  (Dry run) Read a file for markers to be excluded from the quality control.");
        p(s.have_map ? marker_map : marker_pos);
    }
    if (s.skip_marker_list) {
        p("  (Dry run) Read a file for markers to be skipped in the quality control.");
        p(s.have_map ? marker_map : marker_pos);
    }
    if (s.n_exclude_chr > 0) {
        p("  (Dry run) Determine the markers on specific chromosomes to be excluded from the "
          "quality control.");
        p(s.have_map ? "            The markers on the chromosomes will be excluded." : no_map);
    }
    if (s.n_skip_chr > 0) {
        p("  (Dry run) Determine the markers on specific chromosomes to be skipped in the quality "
          "control.");
        p(s.have_map ? "            The markers on the chromosomes will be skipped." : no_map);
    }
    if (s.exclude_animal_list) {
        p("  (Dry run) Read a file for animals to be excluded from the quality control.");
        p(s.have_xrefid ? animal_xref : animal_ids);
    }
    if (s.skip_animal_list) {
        p("  (Dry run) Read a file for animals to be skipped in the quality control.");
        p(s.have_xrefid ? animal_xref : animal_ids);
    }
}

}  // namespace

void qc_additional_file_checks(qc_state& s) {
    if (!s.have_markers) return;
    // Returns before the heading is printed, so a run without lists shows no empty section.
    if (!(s.exclude_marker_list || s.skip_marker_list || s.n_exclude_chr > 0 || s.n_skip_chr > 0 ||
          s.exclude_animal_list || s.skip_animal_list))
        return;
    const int32_t log = qc_log_target(s);
    const auto say = [&](const std::string& t) { qc_print(t, s.screen, log); };
    qc_print("Additional file checks:", s.screen, log, 1);
    // The dry run leaves here, before a flag array is made, so later steps must cope with empty
    // arrays.
    if (s.dry_run) {
        dry_lines(s);
        return;
    }
    const char* key = "qc_additional_file_checks";
    // Both variables are shared by the sections below and status is not reset between them, so a
    // nonzero status has to end at the qc_diagnosis call of its own section.
    int32_t count = 0, status = 0;

    if (s.exclude_marker_list) {
        // The array must have its full length before the reader sets flags in it.
        make_if_absent(s.marker_excluded, s.n_markers);
        say("   Marker list for exclusion   = " + quoted(s.exclude_marker_file));
        read_marker_list(s, s.exclude_marker_file, s.marker_excluded, count, status);
        qc_diagnosis(s, key, status);
        say("   The markers will be excluded from the subsequent quality control.");
        say("   Read markers                = " + qc_i0(count));
    }
    if (s.skip_marker_list) {
        make_if_absent(s.marker_skipped, s.n_markers);
        say("   Marker list for skipping QC = " + quoted(s.skip_marker_file));
        read_marker_list(s, s.skip_marker_file, s.marker_skipped, count, status);
        // Tested after the read, when both arrays are filled. Status 11 stands for a marker that
        // is both excluded and skipped, and replaces the status the reader left.
        if (s.exclude_marker_list && both_on(s.marker_excluded, s.marker_skipped) > 0) status = 11;
        qc_diagnosis(s, key, status);
        say("   The markers will be skipped in the subsequent quality control.");
        say("   Read markers                = " + qc_i0(count));
    }
    if (s.n_exclude_chr > 0) {
        // Keeps the array if the marker list above has already made it.
        make_if_absent(s.marker_excluded, s.n_markers);
        say("   Chromosomes to be excluded  = \"" +
            chromosome_text(s.exclude_chr, s.n_exclude_chr) + "\"");
        // Clears the count left by a marker list, because the branch without a map does not set
        // it.
        count = 0;
        if (s.have_map) {
            say("   Finding markers on the specified chromosomes");
            markers_on(s, s.exclude_chr, s.n_exclude_chr, s.marker_excluded, count, status);
        } else {
            // A chromosome can be turned into markers only through the map, so this case ends in
            // the diagnosis with status 8.
            status = 8;
        }
        qc_diagnosis(s, key, status);
        say("   The markers will be excluded from the subsequent quality control.");
        say("   Read markers                = " + qc_i0(count));
    }
    if (s.n_skip_chr > 0) {
        make_if_absent(s.marker_skipped, s.n_markers);
        say("   Chromosomes for skipping QC = \"" + chromosome_text(s.skip_chr, s.n_skip_chr) +
            "\"");
        count = 0;
        if (s.have_map) {
            say("   Finding markers on the specified chromosomes");
            markers_on(s, s.skip_chr, s.n_skip_chr, s.marker_skipped, count, status);
        } else {
            status = 8;
        }
        if (s.exclude_marker_list && both_on(s.marker_excluded, s.marker_skipped) > 0) status = 11;
        qc_diagnosis(s, key, status);
        say("   The markers will be skipped from the subsequent quality control.");
        say("   Read markers                = " + qc_i0(count));
    }
    if (s.exclude_animal_list) {
        // Assigned anew, unlike the marker arrays: animals have a single source per kind of list,
        // so there are no earlier flags to keep.
        s.animal_excluded.assign(std::max(0, s.n_animals), 0);
        say("   Animal list for exclusion   = " + quoted(s.exclude_animal_file));
        // Both readers look the animals up through the ID hash, which therefore has to be filled
        // before this step.
        if (s.have_xrefid)
            qc_read_animal_list_xrefid(s.exclude_animal_file, s.n_animals, s.id_hash,
                                       s.animal_excluded, count, s.screen, status, log);
        else
            qc_read_animal_list_ids(s.exclude_animal_file, s.n_animals, s.id_hash,
                                    s.animal_excluded, count, s.screen, status, log);
        qc_diagnosis(s, key, status);
        say("   Read animals                = " + qc_i0(count));
    }
    if (s.skip_animal_list) {
        s.animal_skipped.assign(std::max(0, s.n_animals), 0);
        say("   Animal list for skipping QC = " + quoted(s.skip_animal_file));
        if (s.have_xrefid)
            qc_read_animal_list_xrefid(s.skip_animal_file, s.n_animals, s.id_hash, s.animal_skipped,
                                       count, s.screen, status, log);
        else
            qc_read_animal_list_ids(s.skip_animal_file, s.n_animals, s.id_hash, s.animal_skipped,
                                    count, s.screen, status, log);
        // The animal counterpart of status 11: one animal on both lists gives 12.
        if (s.exclude_animal_list && both_on(s.animal_excluded, s.animal_skipped) > 0) status = 12;
        qc_diagnosis(s, key, status);
        say("   Read animals                = " + qc_i0(count));
    }
}

}  // namespace quarnel
