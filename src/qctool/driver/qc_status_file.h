// The QC status file: the verdict of a run (one code per marker and per genotyped animal) with
// its summary and rerun lines, written after the checks and read back in their place.
#pragma once

#include <cstdint>
#include <string>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// The 20-character name of a marker (animal) code: the shared name table for the named codes,
// "Skipped" for the user's skip code (marker 11, animal 6), blanks for any other value.
std::string qc_marker_flag_name(int32_t code);
std::string qc_animal_flag_name(int32_t code);

// " (checked)" and four blanks when the switch is on, " (not checked)" when off: 14 characters.
std::string qc_check_label(bool applied);

// The line that reruns the tool on the status file to make clean files: "#   --statfile" with
// the written status file, "--save-clean", the marker file and the given companion files; each
// addition cut at 128 characters.
std::string qc_status_rerun_line(const qc_state& s);

// Writes the status file (summary, rerun lines, counts, one line per marker and per genotyped
// animal) unless a status file was read, no marker file was given or saving is off; a dry run
// only says so. The file is held back (qc_hold_output) and takes its name after the clean files
// at the end of the run. A file that cannot be created is reported and ends the run (status 1).
// cost: O(markers + animals); workspace: none.
void qc_write_quality_status(qc_state& s);

// Reads the status file named by `status_file_read` into the record: counts (checked against
// the marker file's), marker and animal codes, the unqualified switches, and the applied-check
// switches of codes 1 and up set to the cleanup selections. Every format error ends the run
// through the diagnosis; a file without one of the four keys (NUMBER_OF_MARKERS,
// NUMBER_OF_GENOTYPES, MARKER_STATUS, ANIMAL_STATUS) is not a status file: code 10. cost: one pass
// over the file; workspace: one line.
void qc_read_quality_status(qc_state& s);

}  // namespace quarnel
