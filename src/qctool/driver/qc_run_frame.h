// The frame of a QC run: option consistency checks and derived output names, the log file with
// the echo of the options, and the end of the run.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Stops on the first combination of options that cannot work ("ERROR: " lines, exit status 1);
// then, with --save-clean, derives the clean-file and removed-list names, and with a status
// file to read prints the note that the checks are skipped.
void qc_check_options(qc_state& s);

// "Mon d, yyyy hh:mm:ss" of a local time.
std::string qc_date_text(const std::tm& t);
std::string qc_date_text();

// Opens the log (replacing a file), writes the version line to it alone and the start line to
// the screen and the log. Nothing with the log unit at or below 0; a dry run only says so.
void qc_log_start(qc_state& s, std::string_view version);

// Writes the command line and the script file's lines into the log, then the warnings that the
// console got about the option words (qc_state::option_warnings).
void qc_echo_options(const qc_state& s);

// "Finalizing the program.", then (outside a dry run) releases the record's arrays and "Done.".
void qc_finalize(qc_state& s);

// "End logs on <date>" and closes the log.
void qc_log_end(qc_state& s);

// Ends the log of a run that stops with exit status `status` (not 0), so that the log tells why:
// the lines the screen alone got since the log's last line (the message of the stop), then
// "Stopped with exit status <status> on <date>". A log not yet started (the run stopped on its
// options) is started here where the log options alone put it, replacing an earlier run's log,
// with its version line, start line and the command line; a log that failed itself is left as
// it is. Nothing with --no-save-log or --dry-run. Prints nothing and never stops.
void qc_log_stop(qc_state& s, std::string_view version, int status);

// Ends the open log of a run that a library ends from inside with exit status 1 (the OpenMP
// runtime when a new thread does not fit: watch_thread_starts): `message`, then "Stopped with
// exit status 1 on <date>", appended to the log file. Nothing when no log is open.
void qc_log_exit(const char* message);

// A log unit that qc_print may write to: the record's when a file is open on it, else -1.
int32_t qc_log_target(const qc_state& s);

}  // namespace quarnel
