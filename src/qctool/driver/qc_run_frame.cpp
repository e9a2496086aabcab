// Option checks, log file and end of a QC run.
#include "qctool/driver/qc_run_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "base/cmdarg.h"
#include "base/cmdline.h"
#include "base/console.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/result_words.h"
#include "base/stop_signals.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_cmdarg.h"
#include "qctool/driver/qc_thread_start.h"

namespace quarnel {

namespace {

std::string joined(std::string_view a, std::string_view b) {
    return qc_name_field(std::string(strip(a)) + std::string(strip(b)));
}

// The opening lines of every log, written by the run itself or, for a run stopped on its
// options, by the stop: the version line, the start line and the command line under its heading.
std::string version_line(std::string_view version) {
    return "BRONDIX version " + std::string(trim(version));
}

std::string log_start_line(std::string_view name, std::string_view date) {
    return "Start saving logs to a file = \"" + std::string(name) + "\" on " + std::string(date);
}

constexpr std::string_view command_line_heading = "Command line option:";

// The option warnings that the log owes from its start line until qc_echo_options writes them
// below its copy of the options: a stop meanwhile writes them before its own line (the stop
// line's preface), so that the log has what the console said.
std::string owed_warnings;

// The command name and its arguments on one line, cut at 1024 characters.
std::string command_line_text() {
    std::string line = command_name();
    for (int i = 1; i <= command_argument_count(); ++i) line += " " + command_argument(i);
    if (line.size() > 1024) line.resize(1024);
    return line;
}

}  // namespace

int32_t qc_log_target(const qc_state& s) { return qc_resolve_log_unit(s.log_unit); }

void qc_check_options(qc_state& s) {
    if (!s.have_pedigree && !s.have_markers)
        qc_error_stop("No pedigree nor marker files are specified.");
    if (s.read_status && !s.have_markers) qc_error_stop("No marker files is specified.");
    if (s.n_exclude_chr > 0 && !s.have_map && !s.read_status)
        qc_error_stop(
            "Map file is not supplied but it is required to exclude the markers on specific "
            "chromosomes.");
    if (s.qc_h2gc && !s.have_pedigree)
        qc_error_stop(
            "No pedigree files is specified for testing heritability of gene content (h2gc).");
    if (trim(s.subset_mode) == "file" && s.random_subset > 0)
        qc_error_stop(
            "The subset of markers should be defined either by file or by random sampling. Must "
            "not use both.");

    if (s.save_clean) {
        if (s.have_markers) {
            const std::string_view m = strip(s.marker_file);
            if (m.size() > 3 && m.substr(m.size() - 3) == ".gz")
                s.clean_marker_file = qc_name_field(std::string(m.substr(0, m.size() - 3)) +
                                                    std::string(strip(s.clean_suffix)) + ".gz");
            else
                s.clean_marker_file = joined(m, s.clean_suffix);
            s.removed_markers_file = joined(m, "_SNPs_removed");
            s.removed_animals_file = joined(m, "_Animals_removed");
        }
        if (s.have_map) s.clean_map_file = joined(s.map_file, s.clean_suffix);
        if (s.have_xrefid) s.clean_xrefid_file = joined(s.xrefid_file, s.clean_suffix);
    }
    if (s.read_status) {
        console_line(
            "NOTE: The option --qcfile is specified. All quality-control will be skipped.");
        console_line("      Just read the QC file and write clean files.");
    }
}

std::string qc_date_text(const std::tm& t) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d, %04d %02d:%02d:%02d", months[t.tm_mon % 12], t.tm_mday,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string qc_date_text() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return qc_date_text(t);
}

void qc_log_start(qc_state& s, std::string_view version) {
    if (s.log_unit <= 0) return;
    const std::string name(trim(s.log_file));
    if (s.dry_run) {
        console_line("  (Dry run) Start saving logs to a file = \"" + name + "\"");
        return;
    }
    const std::string date = qc_date_text();
    // The new log is the stop line's file from the moment it has its name (a file that replaces
    // the earlier log takes both in one hold of the stop signals): the earlier log is never gone
    // without a new one that a stop ends with its line. A log in a named pipe is written where it
    // stands, once its reader comes (said on the console first), a wait that a stop ends.
    open_options log_options{file_status::replace};
    log_options.stop_line = true;
    open_unit(s.log_unit, name, log_options);
    s.log_started = true;
    write_line(s.log_unit, version_line(version));
    flush_unit(s.log_unit);
    qc_print(log_start_line(name, date), s.screen, s.log_unit, 1);
    // The results that could not be held, said on the console before the log was opened.
    for (const std::string& line : results_not_held_lines()) qc_print(line, 0, s.log_unit);
    set_stop_line_preface(nullptr);
    owed_warnings.clear();
    for (std::size_t k = 0; k < s.option_warnings.size(); ++k)
        owed_warnings += (k == 0 ? "\n" : "") + s.option_warnings[k] + "\n";
    if (!owed_warnings.empty()) set_stop_line_preface(owed_warnings.c_str());
}

void qc_echo_options(const qc_state& s) {
    const int32_t log = qc_log_target(s);
    qc_print(command_line_heading, 0, log, 1);
    qc_print(command_line_text(), 0, log);
    if (s.log_unit < 0) return;
    int32_t count = -1;
    std::string name;
    qc_script_option(count, name);
    if (count >= 1) {
        qc_print("Options in script file: " + name, 0, log, 1);
        const int32_t unit = qc_open_for_reading(name);
        if (unit >= 0) {
            std::string text;
            while (read_text_line(unit, text, 1024) == iostat_ok) {
                qc_print("  " + std::string(trim(text)), 0, log);
            }
            close_unit(unit);
        }
        qc_print("The above options may be overwritten by the command-line options.", 0, log);
    }
    // The warnings the console got about these options, in its order, below the options they
    // name.
    for (std::size_t k = 0; k < s.option_warnings.size(); ++k)
        qc_print(s.option_warnings[k], 0, log, k == 0 ? 1 : 0);
    set_stop_line_preface(nullptr);  // the log has them now
}

void qc_finalize(qc_state& s) {
    const int32_t log = qc_log_target(s);
    qc_print("Finalizing the program.", s.screen, log, 1);
    if (s.dry_run) {
        console_line("  (Dry run) Done.");
        return;
    }
    qc_free_state(s);
    qc_print("Done.", s.screen, log);
}

void qc_log_end(qc_state& s) {
    if (s.log_unit <= 0) return;
    if (s.dry_run) {
        console_line("  (Dry run) End logging");
        return;
    }
    const std::string date = qc_date_text();
    if (!unit_connected(s.log_unit)) return;
    qc_print("End logs on " + date, s.screen, s.log_unit, 1);
    close_unit(s.log_unit);
    s.log_ended = true;
}

void qc_log_stop(qc_state& s, std::string_view version, int status) {
    if (status == 0 || s.log_refused) return;
    const std::string date = qc_date_text();
    const std::string unlogged = qc_unlogged_console();
    if (qc_log_write_failed()) return;
    try {
        int32_t unit = s.log_unit;
        if (!s.log_started) {
            qc_state where = qc_default_state();
            qc_read_log_options(where);
            if (where.log_unit <= 0 || where.dry_run) return;
            unit = where.log_unit;
            const std::string name(trim(where.log_file));
            // The inputs are not all known yet: the log takes only the place of an earlier log.
            if (!qc_log_file_replaceable(name.c_str())) return;
            // Nor a place that the run's own check would refuse (another user's link in a shared
            // sticky folder among them).
            if (!result_write_fault(name).empty()) return;
            // Nor that of another run's log. A result that cannot be held is not said here: the
            // run has stopped, and a warning that it goes on would contradict its message.
            if (const std::string busy = hold_results({name}, false); !busy.empty()) {
                console_line("ERROR: " + result_in_use_line(busy));
                return;
            }
            int iostat = 0;
            open_unit(unit, name, open_options{file_status::replace}, &iostat);
            if (iostat != 0) return;
            // The opening lines of every log as qc_log_start and qc_echo_options write them (each
            // heading after an empty line), and the empty line before the stop's own lines.
            for (const std::string& text :
                 {version_line(version), std::string(), log_start_line(name, date), std::string(),
                  std::string(command_line_heading), command_line_text(), std::string()})
                write_line(unit, text);
        } else if (!unit_connected(unit)) {
            // A log closed at its end takes the rest (not a pipe: its reader has seen its end).
            if (!s.log_ended) return;
            struct stat st {};
            if (::stat(std::string(trim(s.log_file)).c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
                return;
            open_options append{file_status::old};
            append.action = file_action::write;
            append.append = true;
            int iostat = 0;
            open_unit(unit, trim(s.log_file), append, &iostat);
            if (iostat != 0) return;
        }
        // The option warnings the log still owes (qc_log_start) come before the stop's lines.
        if (const char* owed = stop_line_preface()) {
            for (std::string_view rest = owed; !rest.empty();) {
                const std::size_t end = rest.find('\n');
                write_line(unit, rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
            set_stop_line_preface(nullptr);
        }
        std::string_view rest = unlogged;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            write_line(unit, rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        // (A log that has everything already ends in the empty line after the halt.)
        if (!unlogged.empty()) write_line(unit, "");
        write_line(unit, "Stopped with exit status " + std::to_string(status) + " on " + date);
        close_unit(unit);
    } catch (const std::exception&) {
        // The console has the reason already; a log that cannot take it stays as it is.
    }
}

void qc_log_exit(const char* message) {
    const int fd = stop_line_file();  // the log, while it is open
    if (fd < 0) return;
    // The option warnings the log still owes (qc_log_start) come first, as a stop signal's.
    const char* owed = stop_line_preface();
    const std::string text = std::string(owed != nullptr ? owed : "") + message +
                             "\n\nStopped with exit status 1 on " + qc_date_text() + "\n";
    // At the end of the file, whatever the descriptor's offset: the units write by position (a
    // device or a pipe has none and takes the bytes as they come).
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const bool stream = !S_ISREG(st.st_mode);
    off_t at = st.st_size;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t w = stream ? ::write(fd, text.data() + done, text.size() - done)
                                 : ::pwrite(fd, text.data() + done, text.size() - done, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
        at += w;
    }
}

}  // namespace quarnel
