// Output files of a QC run: each is written under a temporary name beside its own and takes its
// name only once complete, so a run that fails, fills the disk or is killed leaves the earlier
// file whole. The status file, the clean files and the frequencies of the cleaned data are held
// back and take their names together at the end of the run, so a status file never stands
// beside clean files of another run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Stops the run before it writes anything when one of its outputs (the log, the status file, the
// clean files, the lists of removed markers and animals, the reports of the checks it may run)
// is one of its inputs (every file an option names, the script file): the same name, or the same
// file under another name (a hard link, a symbolic link, ./x for x), told by device and inode.
// The message names both: "ERROR: The log file "g.snp" is the marker file "g.snp": the run would
// write over its input." When the log is one of them, no log is written for the stop either.
// Nothing in a dry run, which writes nothing.
void qc_check_outputs_over_inputs(qc_state& s);

// Stops the run before it writes anything when two of its outputs are one file (the same name,
// or names of one file: by device and inode where both exist, by their folder where neither
// does), since one would replace the other: "ERROR: The frequency file "freqdata.count" is the
// status file "freqdata.count": the run would write one over the other." (the one the run writes
// first named first). When the log is one of them, no log is written for the stop either.
// Nothing in a dry run.
void qc_check_outputs_apart(qc_state& s);

// Holds every file the run may write (its log, the reports, the status and clean files) for the
// rest of the run (result_lock.h): when another run holds one of them, the run stops before it
// writes anything, its log included ("ERROR: another run is writing the file ..."). Runs that
// write other files into the same folders go on. Nothing in a dry run.
void qc_hold_outputs(qc_state& s);

// Stops the run before it writes anything when one of the files it may write cannot be written
// where its name (and its links) put it: "ERROR: The status file "out/brondix.status" cannot be
// written: its folder "/data/out" does not take a new file (Permission denied)." (or a device or
// pipe that cannot be opened for writing, or a socket). When the log is that file, no log is
// written for the stop either. Nothing in a dry run.
void qc_check_outputs_writable(qc_state& s);

// Opens `name` for writing on the first free unit from 10 to 1000, as an atomic unit (units.h):
// close_unit with close_mode::keep gives it its name. Returns the unit, or -1 when no unit is
// free or the file cannot be created (the errno in *iostat when given; without `iostat` a file
// that cannot be created stops the run naming it).
int32_t qc_open_output(std::string_view name, int* iostat = nullptr);

// qc_open_output on a unit outside the numbered units (open_new_unit), for an output that stays
// open until the end of the run (qc_hold_output): the steps after it find the same free units
// as without it. Returns the unit (a negative number), or 0 with the errno in *iostat when the
// file cannot be created (without `iostat` the run stops naming the file and why).
int32_t qc_open_output_aside(std::string_view name, int* iostat = nullptr);

// qc_open_output for a result of the run: a file that cannot be opened stops the run naming the
// file and why (the unit's I/O error); when no unit is free, the run stops with "ERROR: The file
// ... can not be opened." and the routine `key` (qc_open_error_stop).
int32_t qc_open_output_or_stop(std::string_view name, std::string_view key, int32_t screen,
                               int32_t log_unit);

// qc_open_output for a result whose caller stops with lines of its own when it cannot be
// opened: -1 then, once the unit's I/O error has named the file and why (another user's link or
// pipe put at its name, a full disk) on the screen and in the log `log_unit`, or when no unit is
// free.
int32_t qc_open_output_said(std::string_view name, int32_t log_unit);

// Holds a complete output back until qc_commit_outputs: an atomic unit from qc_open_output, or
// a closed temporary file (create_temp_beside) that is to take the name `name`. `saved_line`, a
// message saying the file was saved, is printed only once it has its name. A `last` output
// takes its name after all the others.
void qc_hold_output(qc_state& s, int32_t unit, std::string saved_line = {}, bool last = false);
void qc_hold_output(qc_state& s, std::string temp, std::string name, std::string saved_line = {});

// Gives every held output its name: all are written out and put on the disk first, so that a
// full disk stops the run (naming the file) before any of them replaces an earlier file. Then,
// with the stop signals waiting (one sent meanwhile ends the run after the last step), what
// stands at every name is checked (a folder, or a link, a pipe or another user's file that came
// there since the start, stops the run naming the file) and every new file gets a temporary name
// beside its own; then each is exchanged with the earlier file at its name (a name where no file
// stood is taken only while it is still free), the `last` ones (the status file) after the
// others; only when all have their names are the earlier files, left at the temporary names,
// removed. A rename that fails puts back those made before it, so that a run replaces all of its
// held files or none of them, and stops naming the file. A status file in place thus says the
// clean files of its run are in place too, whatever stops the process on the way (not a machine
// crash: the folder itself is not synced after the renames). A device, a pipe or the run's own
// output takes its file in the set's order (the file zlib filled is written there then). Then
// their saved lines; with `last_results`, after the run has said that its results are in place
// (set_results_in_place), so that a console that loses its reader at those lines says so.
void qc_commit_outputs(qc_state& s, bool last_results = false);

// Removes the temporary files of the held outputs that are not units (a run that stops; its
// units' temporary files go when the units are closed).
void qc_discard_outputs(qc_state& s);

}  // namespace quarnel
