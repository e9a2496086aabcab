// Output files of a QC run: atomic units on free unit numbers, and the outputs held back until
// the end of the run.
#include "qctool/driver/qc_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/listout.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/run_inputs.h"
#include "base/stop.h"
#include "base/stop_signals.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_cmdarg.h"
#include "qctool/driver/qc_gene_content_step.h"
#include "qctool/driver/qc_identity_step.h"

namespace quarnel {

namespace {

// The file is on the disk before it takes its name, as atomic units do it. A device or a pipe
// written as it is has nothing to put there (and a pipe is not opened again: that would wait
// for a writer).
int sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    const int err = ::fstat(fd, &st) != 0  ? errno
                    : !S_ISREG(st.st_mode) ? 0
                    : ::fsync(fd) == 0     ? 0
                                           : errno;
    ::close(fd);
    return err;
}

// A held file outside the units that cannot take its name: it and every held output are given
// up and the run stops naming the file.
[[noreturn]] void commit_failure(qc_state& s, const qc_held_output& h, int err) {
    const std::string name = h.name;
    remove_temp(h.temp);
    qc_discard_outputs(s);
    list_write("I/O error: the finished file \"" + name +
               "\" cannot take its name: " + std::strerror(err));
    stop(1);
}

// What would keep a finished file from taking the name `name`: a folder of that name (EISDIR);
// 0 for nothing. A link is followed: its target takes the file.
int rename_obstacle(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// Every held output can take its name, or the run stops naming the first that cannot, before
// any has replaced an earlier file: a run replaces all of its result files or none of them.
void check_destinations(qc_state& s) {
    for (const qc_held_output& h : s.held_outputs) {
        const std::string name = h.unit != 0 ? unit_name(h.unit) : h.name;
        const int err = rename_obstacle(name);
        if (err == 0) continue;
        if (h.unit == 0) commit_failure(s, h, err);
        // As the unit's own close would say it; its temporary file goes when the run closes it.
        list_write(
            "I/O error on unit", h.unit, "file \"" + name + "\":",
            std::string("cannot rename the finished file into place: ") + std::strerror(err));
        qc_discard_outputs(s);
        stop(1);
    }
}

// A file of the run, with what it is to the user ("marker file", "log file").
struct run_file {
    std::string_view what;
    std::string name;
};

// Every file an option names for reading, and the script file.
std::vector<run_file> run_inputs(const qc_state& s) {
    std::vector<run_file> in;
    const auto add = [&in](bool given, std::string_view what, std::string_view name) {
        if (given && !trim(name).empty()) in.push_back({what, std::string(trim(name))});
    };
    add(s.have_markers, "marker file", s.marker_file);
    add(s.have_map, "map file", s.map_file);
    add(s.have_xrefid, "XrefID file", s.xrefid_file);
    add(s.have_maf, "MAF file", s.maf_file);
    add(s.have_pedigree, "pedigree file", s.pedigree_file);
    add(s.read_status, "QC file", s.status_file_read);
    add(s.exclude_marker_list, "excluded-marker list", s.exclude_marker_file);
    add(s.exclude_animal_list, "excluded-animal list", s.exclude_animal_file);
    add(s.skip_marker_list, "skipped-marker list", s.skip_marker_file);
    add(s.skip_animal_list, "skipped-animal list", s.skip_animal_file);
    add(s.check_identity, "secondary marker file", s.second_marker_file);
    add(trim(s.subset_mode) == "file", "subset-marker file", s.subset_file);
    int32_t count = -1;
    std::string script;
    qc_script_option(count, script);
    add(count > 0, "script file", script);
    return in;
}

// Every file the run may write, in the order the run writes them: the log first, then the
// reports of the steps that run with these options, the status file, the clean files.
std::vector<run_file> run_outputs(const qc_state& s) {
    std::vector<run_file> out;
    const auto add = [&out](bool written, std::string_view what, std::string_view name) {
        if (written && !trim(name).empty()) out.push_back({what, std::string(trim(name))});
    };
    const bool checks = s.have_markers && !s.read_status;
    add(s.log_unit > 0, "log file", s.log_file);
    add(s.have_pedigree, "pedigree-loop file", s.loop_graph_file);
    add(checks && !s.have_maf, "frequency file", s.freq_file);
    add(checks, "Hardy-Weinberg file", s.hwe_file);
    add(checks && s.out_callrate, "call-rate file", s.callrate_file);
    add(checks && s.out_callrate, "call-rate file", s.callrate_animal_file);
    add(checks, "low call-rate file", s.low_callrate_file);
    add(checks && s.have_pedigree, "Mendelian-conflict file", s.conflicts_file);
    add(checks && s.have_pedigree && s.out_parent_progeny, "Mendelian-conflict file",
        s.all_conflicts_file);
    add(checks && s.have_pedigree && s.out_snp_error_rate, "marker error-rate file",
        s.marker_error_file);
    add(checks && s.qc_h2gc, "gene-content file", s.gene_content_file);
    add(checks && s.qc_h2gc, "ordering file", qc_ordering_file);
    add(checks, "recalculated frequency file", s.recalculated_freq_file);
    add(checks && s.save_status, "status file", s.status_file);
    add(s.save_clean && s.have_markers, "clean marker file", s.clean_marker_file);
    add(s.save_clean && s.have_markers, "list of removed markers", s.removed_markers_file);
    add(s.save_clean && s.have_markers, "list of removed animals", s.removed_animals_file);
    add(s.save_clean && s.have_markers && s.have_xrefid, "clean XrefID file", s.clean_xrefid_file);
    add(s.save_clean && s.have_markers && s.have_map, "clean map file", s.clean_map_file);
    add(s.check_identity && s.have_markers, "identity file", s.identical_file);
    add(s.check_identity && s.have_markers && s.save_subset, "identity subset file",
        qc_identity_subset_file);
    return out;
}

}  // namespace

void qc_check_outputs_over_inputs(qc_state& s) {
    if (s.dry_run) return;
    const std::vector<run_file> inputs = run_inputs(s);
    for (const run_file& out : run_outputs(s)) {
        for (const run_file& in : inputs) {
            if (!same_file(out.name, in.name)) continue;
            // The log would be opened over the input by the stop itself.
            if (out.what == "log file") s.log_refused = true;
            qc_error_stop("The " + std::string(out.what) + " \"" + out.name + "\" is the " +
                          std::string(in.what) + " \"" + in.name +
                          "\": the run would write over its input.");
        }
    }
}

void qc_check_outputs_apart(qc_state& s) {
    if (s.dry_run) return;
    const std::vector<run_file> outputs = run_outputs(s);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const run_file& a = outputs[i];
            const run_file& b = outputs[j];
            if (!same_file(a.name, b.name)) continue;
            // The log would be opened over the other output by the stop itself.
            if (a.what == "log file") s.log_refused = true;
            qc_error_stop("The " + std::string(a.what) + " \"" + a.name + "\" is the " +
                          std::string(b.what) + " \"" + b.name +
                          "\": the run would write one over the other.");
        }
    }
}

void qc_hold_outputs(qc_state& s) {
    if (s.dry_run) return;
    std::vector<std::string> files;
    for (const run_file& out : run_outputs(s)) files.push_back(out.name);
    // Results that cannot be held are said once the run knows it goes on
    // (qc_check_outputs_writable): a folder that takes no file stops it instead.
    const std::string busy = hold_results(files, false);
    if (busy.empty()) return;
    s.log_refused = true;  // the log may be the other run's
    qc_error_stop(result_in_use_line(busy));
}

void qc_check_outputs_writable(qc_state& s) {
    if (s.dry_run) return;
    for (const run_file& out : run_outputs(s)) {
        const std::string fault = result_write_fault(out.name);
        if (fault.empty()) continue;
        if (out.what == "log file") s.log_refused = true;
        qc_error_stop("The " + std::string(out.what) + " \"" + out.name +
                      "\" cannot be written: " + fault + ".");
    }
    hold_results({});  // the warning on results that cannot be held, now that the run goes on
}

int32_t qc_open_output(std::string_view name, int* iostat) {
    if (iostat) *iostat = 0;
    const int32_t unit = qc_free_unit();
    if (unit < 0) {
        if (iostat) *iostat = EMFILE;
        return -1;
    }
    open_options opt{file_status::replace};
    opt.atomic = true;
    int err = 0;
    open_unit(unit, trim(name), opt, iostat ? &err : nullptr);
    if (iostat) *iostat = err;
    return err == 0 ? unit : -1;
}

int32_t qc_open_output_aside(std::string_view name, int* iostat) {
    open_options opt{file_status::replace};
    opt.atomic = true;
    int err = 0;
    const int32_t unit = open_new_unit(trim(name), opt, iostat ? &err : nullptr);
    if (iostat) *iostat = err;
    return err == 0 ? unit : 0;
}

int32_t qc_open_output_or_stop(std::string_view name, std::string_view key, int32_t screen,
                               int32_t log_unit) {
    // A file that cannot be opened stops the run in the unit's own words: the file and why
    // (another user's link or pipe put at its name, a full disk).
    const int32_t unit = qc_open_output(name);
    if (unit < 0) qc_open_error_stop(name, key, screen, log_unit);  // no free unit
    return unit;
}

int32_t qc_open_output_said(std::string_view name, int32_t log_unit) {
    try {
        return qc_open_output(name);
    } catch (const stop_error&) {
        // The unit's line that names the file and why went to the screen: the log takes it
        // before the caller's own lines.
        const std::string text = qc_unlogged_console();
        std::string_view said = text;
        while (!said.empty()) {
            const std::size_t end = said.find('\n');
            qc_print(said.substr(0, end), 0, log_unit);
            said = end == std::string_view::npos ? std::string_view() : said.substr(end + 1);
        }
        return -1;
    }
}

void qc_hold_output(qc_state& s, int32_t unit, std::string saved_line, bool last) {
    s.held_outputs.push_back({unit, {}, {}, std::move(saved_line), last});
}

void qc_hold_output(qc_state& s, std::string temp, std::string name, std::string saved_line) {
    s.held_outputs.push_back({0, std::move(temp), std::move(name), std::move(saved_line)});
}

void qc_commit_outputs(qc_state& s) {
    std::vector<std::string> saved;
    for (const qc_held_output& h : s.held_outputs)
        if (!h.saved_line.empty()) saved.push_back(h.saved_line);
    for (const qc_held_output& h : s.held_outputs) {
        if (h.unit != 0) sync_unit(h.unit);
    }
    for (const qc_held_output& h : s.held_outputs) {
        if (h.unit != 0) continue;
        if (const int err = sync_file(h.temp)) commit_failure(s, h, err);
    }
    check_destinations(s);
    std::stable_partition(s.held_outputs.begin(), s.held_outputs.end(),
                          [](const qc_held_output& h) { return !h.last; });
    {
        // A stop signal waits for the last name: the set is never half renamed. The handler runs
        // when the hold ends (or when a failed rename stops the run), the renames done.
        const temp_creation_hold renaming;
        while (!s.held_outputs.empty()) {
            const qc_held_output h = s.held_outputs.front();
            s.held_outputs.erase(s.held_outputs.begin());
            if (h.unit != 0) {
                close_unit(h.unit);
                continue;
            }
            if (const int err = rename_temp_into_place(h.temp)) commit_failure(s, h, err);
        }
    }
    for (const std::string& line : saved) qc_print(line, s.screen, qc_resolve_log_unit(s.log_unit));
}

void qc_discard_outputs(qc_state& s) {
    for (const qc_held_output& h : s.held_outputs)
        if (h.unit == 0) remove_temp(h.temp);
    s.held_outputs.clear();
}

}  // namespace quarnel
