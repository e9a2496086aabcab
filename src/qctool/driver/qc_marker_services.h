// What the QC tool's input steps ask of the marker-file readers: the container and layout of
// the marker file, the whole-file check, the genotype read and the marker and animal lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// The layout of a marker file's genotype lines, as the first-line check finds it.
struct qc_marker_layout {
    int32_t line_length = 0;
    int32_t id_width = 0;
    int32_t leading_width = 0;
    int32_t n_markers = 0;
    bool real_genotypes = false;
    int32_t genotype_width = 0;
    int32_t genotype_precision = 0;
};

// Whether the readers of marker files are part of this build; without them each service below
// prints "   [Error]   <what>: not available in this build." and stops the run (status 1).
bool qc_marker_readers_available();

// The container ("plain" or "gzip") and format ("text") words of the marker file.
void qc_marker_file_format(const qc_state& s, std::string& container, std::string& format,
                           int32_t& status);
// The first genotype line after the header lines (plain or gzip by the container word).
void qc_marker_first_line(const qc_state& s, qc_marker_layout& layout, int32_t& status);
// Every data line against the first, not stopping at the first bad line; lines = data lines.
void qc_marker_whole_file(const qc_state& s, qc_marker_layout& layout, int32_t& lines,
                          int32_t& status);
// Fills the matrix the storage word names (made by the caller in its shape) with the genotypes
// and adds each line's identifier to the ID hash.
void qc_marker_read(qc_state& s, int32_t& status);

// List readers: flags on for what the list names; count = entries read.
void qc_marker_list_positions(const qc_state& s, std::string_view list, Vec<int32_t>& flags,
                              int32_t& count, int32_t& status);
void qc_marker_list_chrinfo(const qc_state& s, std::string_view list, Vec<int32_t>& flags,
                            int32_t& count, int32_t& status);
void qc_marker_list_mapinfo(const qc_state& s, std::string_view list, Vec<int32_t>& flags,
                            int32_t& count, int32_t& status);
void qc_markers_on_chromosomes(const qc_state& s, const Vec<int32_t>& chromosomes,
                               Vec<int32_t>& flags, int32_t& count, int32_t& status);
void qc_animal_list_ids(const qc_state& s, std::string_view list, Vec<int32_t>& flags,
                        int32_t& count, int32_t& status);
void qc_animal_list_xrefid(const qc_state& s, std::string_view list, Vec<int32_t>& flags,
                           int32_t& count, int32_t& status);

}  // namespace quarnel
