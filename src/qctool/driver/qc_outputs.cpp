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
#include <vector>

#include "base/console.h"
#include "base/file_identity.h"
#include "base/listout.h"
#include "base/result_commit.h"
#include "base/result_lock.h"
#include "base/result_place.h"
#include "base/result_words.h"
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

// A held output while the set takes its names: its file and place, and its commit.
struct member {
    const qc_held_output* held = nullptr;
    std::string name;     // as the messages name it
    waiting_result file;  // its place (none for a device or a pipe) and its file
    result_commit commit;
};

// Why the held output `m` cannot take its name, as its writer would say it, as a console line:
// a unit in its own words, a file of another writer by its name. `fault`, when given, is the
// walk's verdict or the words of the commit.
std::string commit_failure_line(const member& m, int err, const std::string& fault) {
    const std::string why =
        err == ESTALE && !fault.empty()
            ? fault
            : std::strerror(err) + (fault.empty() ? std::string() : " (" + fault + ")");
    const std::string came =
        "another file, a link or a pipe came to stand at its name after it was checked, and stays";
    if (m.held->unit != 0) {
        return list_text("I/O error on unit", m.held->unit, "file \"" + m.name + "\":",
                         "cannot rename the finished file into place: " +
                             (err == ESTALE && fault.empty() ? came : why));
    }
    if (m.file.spot == nullptr)
        return list_text("I/O error: file \"" + m.name + "\": write failed: " + why);
    return list_text("I/O error: the finished file \"" + m.name +
                     "\" cannot take its name: " + (err == ESTALE && fault.empty() ? came : why));
}

// Checks what stands at the name of `m` now, before any output of the set has taken its name:
// 0, or why it cannot take its name (EISDIR for a folder, ESTALE for anything that came to the
// name since it was checked; EPERM with the walk's verdict in `fault`).
int check_member(const member& m, std::string& fault) {
    const result_spot& spot = *m.file.spot;
    const file_id now = file_id_at(spot.dir, spot.last);
    if (now.there()) {
        if (S_ISDIR(now.type)) return EISDIR;
        file_id checked;
        checked.dev = spot.dev;
        checked.ino = spot.ino;
        checked.type = S_IFREG;
        if (spot.kind != result_kind::regular || !same_object(now, checked)) return ESTALE;
    } else if (errno != ENOENT) {
        return errno;
    }
    // The walk's verdict on the name as given, from its start.
    fault = result_place_fault(m.name);
    return fault.empty() ? 0 : EPERM;
}

// The set's steps, taken while the stop signals wait: each output checked, then each given its
// name (its earlier file kept beside it), then the earlier files removed; where one cannot take
// its name, those before it are put back. What the steps have to say goes to `lines` (said once
// the signals no longer wait: nothing that can wait on a reader runs meanwhile), and the
// warnings on outputs in place to `warnings`. True when every output took its name.
bool take_names(std::vector<member>& set, std::vector<std::string>& lines,
                std::vector<std::string>& warnings) {
    const temp_creation_hold renaming;
    std::size_t failed = set.size();
    int failed_err = 0;
    std::string fault;
    for (std::size_t i = 0; i < set.size() && failed == set.size(); ++i) {
        if (set[i].file.spot == nullptr) continue;
        if ((failed_err = check_member(set[i], fault)) != 0) failed = i;
    }
    for (std::size_t i = 0; i < set.size() && failed == set.size(); ++i) {
        member& m = set[i];
        if (m.file.spot == nullptr) continue;
        result_commit& c = m.commit;
        c.spot = m.file.spot;
        c.fd = m.file.fd;
        std::memcpy(c.temp, m.file.temp->c_str(),
                    std::min(m.file.temp->size() + 1, sizeof(c.temp)));
        const std::string temp = *m.file.temp;
        if ((failed_err = result_commit_place(c)) != 0) {
            fault = result_commit_words(c);
            if (c.temp_made) result_drop_temp(*c.spot, c.fd, c.temp);
            failed = i;
            break;
        }
        if (!temp.empty()) unlist_temp_file(temp.c_str(), c.spot->dir);
        m.file.temp->clear();
    }
    if (failed == set.size()) {
        // Every output has its name: the earlier files go, each only while it is that file.
        for (member& m : set) {
            if (m.file.spot == nullptr) continue;
            result_commit_finish(m.commit);
            const std::string said = result_commit_words(m.commit);
            if (!said.empty())
                warnings.push_back("Warning: the file \"" + m.name + "\" is in place; " + said);
        }
        return true;
    }
    lines.push_back(commit_failure_line(set[failed], failed_err, fault));
    // What came to the temporary names of the outputs that had not yet taken their names.
    for (std::size_t i = failed + 1; i < set.size(); ++i) {
        const member& m = set[i];
        if (m.file.spot == nullptr) continue;
        const std::string came = result_temp_words(*m.file.spot, m.file.fd, m.file.temp->c_str());
        if (!came.empty())
            lines.push_back(list_text("The finished file of \"" + m.name + "\": " + came));
    }
    // Those before it are put back: their earlier files, or no file where there was none.
    std::vector<std::string> back;
    for (std::size_t i = failed; i-- > 0;) {
        member& m = set[i];
        if (m.file.spot == nullptr || !m.commit.placed) continue;
        if (result_commit_undo(m.commit) == 0) {
            back.insert(back.begin(), "\"" + m.name + "\"");
            // What came to its names meanwhile and stays beside it is named.
            if (m.commit.met_count > 0)
                lines.push_back(list_text("The file \"" + m.name +
                                          "\" is put back as the earlier run left it; " +
                                          result_commit_words(m.commit)));
            continue;
        }
        lines.push_back(list_text(
            "I/O error: the file \"" + m.name +
            "\" cannot be put back as the earlier run left it: " + result_commit_words(m.commit)));
    }
    if (!back.empty()) {
        std::string said;
        for (const std::string& n : back) said += (said.empty() ? "" : ", ") + n;
        lines.push_back(
            list_text("The files of this run that had taken their names before it were put back "
                      "as the earlier run left them (removed where no file stood): " +
                      said + "."));
    }
    return false;
}

// The console lines of a set that cannot take its names, said once nothing waits: then the run's
// files are given up and the run stops.
[[noreturn]] void set_failure(qc_state& s, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) console_line(line);
    qc_discard_outputs(s);
    stop(1);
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
    std::vector<std::string> names;
    for (const run_file& out : outputs) names.push_back(out.name);
    const auto [i, j] = results_at_one_file(names);
    if (i == j) return;
    const run_file& a = outputs[i];
    const run_file& b = outputs[j];
    // The log would be opened over the other output by the stop itself.
    if (a.what == "log file") s.log_refused = true;
    qc_error_stop("The " + std::string(a.what) + " \"" + a.name + "\" is the " +
                  std::string(b.what) + " \"" + b.name +
                  "\": the run would write one over the other.");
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
        const std::string line = "The " + std::string(out.what) + " \"" + out.name +
                                 "\" cannot be written: " + fault + ".";
        if (out.what == "log file") {
            // No log takes the reason: standard error does, beside the console (where it is
            // not the console's own file or pipe).
            s.log_refused = true;
            const std::string said = "ERROR: " + line + "\n";
            struct stat out {};
            struct stat err {};
            const bool apart = ::fstat(STDOUT_FILENO, &out) != 0 ||
                               ::fstat(STDERR_FILENO, &err) != 0 || out.st_dev != err.st_dev ||
                               out.st_ino != err.st_ino;
            if (apart) write_standard_error(said);
        }
        qc_error_stop(line);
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

void qc_commit_outputs(qc_state& s, bool last_results) {
    std::vector<std::string> saved;
    std::vector<std::string> close_failed;
    for (const qc_held_output& h : s.held_outputs)
        if (!h.saved_line.empty()) saved.push_back(h.saved_line);
    for (const qc_held_output& h : s.held_outputs) {
        if (h.unit != 0) sync_unit(h.unit);
    }
    std::stable_partition(s.held_outputs.begin(), s.held_outputs.end(),
                          [](const qc_held_output& h) { return !h.last; });
    std::vector<member> set;
    for (const qc_held_output& h : s.held_outputs) {
        member m;
        m.held = &h;
        m.name = h.unit != 0 ? unit_name(h.unit) : h.name;
        const bool found =
            h.unit != 0 ? unit_waiting_result(h.unit, m.file) : temp_waiting_result(h.temp, m.file);
        if (!found) m.file = {};
        set.push_back(std::move(m));
    }
    for (member& m : set) {
        if (m.held->unit != 0 || m.file.spot == nullptr) continue;
        if (::fsync(m.file.fd) != 0) set_failure(s, {commit_failure_line(m, errno, {})});
    }
    // A device, a pipe or the run's own output, written as it is: the file that zlib filled goes
    // there first, in the set's order, while stop signals end the run at once (its reader may be
    // slow or never come); none of the set has taken its name yet.
    for (member& m : set) {
        if (m.file.spot != nullptr || m.held->unit != 0 || m.file.fd < 0) continue;
        if (const int err = rename_temp_into_place(m.held->temp))
            set_failure(s, {commit_failure_line(m, err, {})});
    }
    // A stop signal waits for the last name: the set is never half renamed. The handler runs
    // when the hold ends, the renames done or undone.
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
    if (!take_names(set, lines, warnings)) set_failure(s, lines);
    // Every file is on the disk and in place: a close that fails now is said, for the units and
    // the files of other writers alike, and the run fails once all are closed.
    for (const member& m : set) {
        int err = 0;
        if (m.held->unit != 0)
            close_unit(m.held->unit, m.file.spot == nullptr ? close_mode::keep : close_mode::remove,
                       m.file.spot == nullptr ? nullptr : &err);  // a device says its own
        else
            err = remove_temp(m.held->temp);
        if (err == 0) continue;
        close_failed.push_back(
            m.held->unit != 0 ? "I/O error on unit " + std::to_string(m.held->unit) + " file \"" +
                                    m.name + "\": " + close_failed_in_place +
                                    (err > 0 ? ": " + std::string(std::strerror(err)) : "")
                              : "I/O error: file \"" + m.name + "\": " + close_failed_in_place +
                                    ": " + std::strerror(err));
    }
    s.held_outputs.clear();
    if (last_results) set_results_in_place(true);
    for (const std::string& line : warnings) saved.push_back(line);
    for (const std::string& line : saved) qc_print(line, s.screen, qc_resolve_log_unit(s.log_unit));
    if (!close_failed.empty()) {
        for (const std::string& line : close_failed) list_write(line);
        stop(1);
    }
}

void qc_discard_outputs(qc_state& s) {
    for (const qc_held_output& h : s.held_outputs)
        if (h.unit == 0) remove_temp(h.temp);
    s.held_outputs.clear();
}

}  // namespace quarnel
