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

// A held output while the set takes its names: its file and place, and what stood at its name.
struct member {
    const qc_held_output* held = nullptr;
    std::string name;      // as the messages name it
    waiting_result file;   // its place (none for a device or a pipe) and its file
    bool earlier = false;  // an earlier file stands at the name: exchanged with it
    dev_t old_dev = 0;     // that file
    ino_t old_ino = 0;
    dev_t new_dev = 0;  // the new file
    ino_t new_ino = 0;
    enum { waiting, exchanged, linked, made } state = waiting;
    std::string earlier_at;  // linked: the earlier file's second name, which it keeps
};

// Whether `name` in the folder `dir` is the regular file `dev`, `ino` (a link is not followed).
bool leads_to(int dir, const char* name, dev_t dev, ino_t ino) {
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == dev && st.st_ino == ino;
}

// Says why the held output `m` cannot take its name, as its writer would: a unit in its own
// words, a file of another writer by its name. `fault`, when given, is the walk's verdict.
void say_commit_failure(const member& m, int err, const std::string& fault = {}) {
    const std::string why = !fault.empty() ? fault : std::strerror(err);
    if (m.held->unit != 0) {
        const std::string what =
            err == ESTALE && fault.empty()
                ? "cannot rename the finished file into place: another file, a link or a pipe "
                  "came to stand at its name after it was checked, and stays"
                : "cannot rename the finished file into place: " + why;
        list_write("I/O error on unit", m.held->unit, "file \"" + m.name + "\":", what);
    } else if (m.file.spot == nullptr) {
        list_write("I/O error: file \"" + m.name + "\": write failed: " + why);
    } else {
        list_write("I/O error: the finished file \"" + m.name + "\" cannot take its name: " +
                   (err == ESTALE && fault.empty()
                        ? "another file, a link or a pipe came to stand at its name after it was "
                          "checked, and stays"
                        : why));
    }
}

// Checks what stands at the name of `m` now, before any output of the set has taken its name,
// and gives its new file a temporary name beside it: 0, or why it cannot take its name (EISDIR
// for a folder, ESTALE for anything that came to the name since it was checked, the earlier
// file's place taken by a link, a pipe or another file among them; a name that was absent is
// taken only while it still is). Another user's file is never replaced, nor its mode taken.
int prepare_member(member& m, std::string& fault) {
    const result_spot& spot = *m.file.spot;
    struct stat st {};
    if (::fstat(m.file.fd, &st) != 0) return errno;
    m.new_dev = st.st_dev;
    m.new_ino = st.st_ino;
    struct stat now {};
    if (::fstatat(spot.dir, spot.last, &now, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(now.st_mode)) return EISDIR;
        const bool checked = spot.kind == result_kind::regular && now.st_dev == spot.dev &&
                             now.st_ino == spot.ino && S_ISREG(now.st_mode);
        if (!checked) return ESTALE;
        m.earlier = true;
        m.old_dev = now.st_dev;
        m.old_ino = now.st_ino;
        // A file rewritten keeps its mode, as a rewrite in place would; never another user's.
        if (now.st_uid == ::geteuid()) ::fchmod(m.file.fd, now.st_mode & 07777);
    } else if (errno != ENOENT) {
        return errno;
    }
    // The walk's verdict on the name as given, from its start.
    fault = result_place_fault(m.name);
    if (!fault.empty()) return EPERM;
    if (!m.file.temp->empty()) return 0;
    char temp[256];
    if (const int err = result_name_temp(spot, m.file.fd, temp)) return err;
    *m.file.temp = temp;
    list_temp_file(temp, spot.dir, m.file.fd);
    return 0;
}

// Gives `m` its name: exchanged with the earlier file, which stays at the temporary name (on a
// file system without exchanges, the earlier file gets a second name and the new one is renamed
// over it), or, where the name was absent, made only while it still is. Each step is compared
// with the new file's descriptor after it, so that what came to the temporary name never takes
// the output's. 0 or an errno (ESTALE: something other than the earlier file came to the name,
// or something other than the new file to the temporary one, and is left there; `came` says
// which and where).
int commit_member(member& m, std::string& came) {
    const result_spot& spot = *m.file.spot;
    const char* temp = m.file.temp->c_str();
    result_commit_note note;
    const auto said = [&](int err) {
        came = result_came_words(spot, note);
        return err;
    };
    if (!m.earlier) {
        if (const int err = result_rename_free(spot, m.file.fd, temp, &note)) return said(err);
        unlist_temp_file(temp, spot.dir);
        result_note_made(spot, m.file.fd);
        m.file.temp->clear();
        m.state = member::made;
        return 0;
    }
    int err = result_exchange_onto(spot, m.file.fd, temp, m.old_dev, m.old_ino, &note);
    if (err == 0) {
        m.state = member::exchanged;
        result_note_made(spot, m.file.fd);
        return 0;
    }
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return said(err);
    // The earlier file keeps a name of its own while the new one is renamed over it.
    const int old = ::openat(spot.dir, spot.last, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0) return errno;
    struct stat st {};
    char keep[256] = "";
    err = ::fstat(old, &st) != 0                             ? errno
          : st.st_dev != m.old_dev || st.st_ino != m.old_ino ? ESTALE
                                                             : result_name_temp(spot, old, keep);
    ::close(old);
    if (err != 0) return err;
    m.earlier_at = keep;
    if (!leads_to(spot.dir, spot.last, m.old_dev, m.old_ino) ||
        !leads_to(spot.dir, temp, m.new_dev, m.new_ino)) {
        unlink_if_same(spot.dir, keep, m.old_dev, m.old_ino);
        return ESTALE;
    }
    if (result_rename_seam(spot.dir, temp, spot.dir, spot.last, 0) != 0) {
        err = errno;
        unlink_if_same(spot.dir, keep, m.old_dev, m.old_ino);
        return err;
    }
    unlist_temp_file(temp, spot.dir);
    m.file.temp->clear();
    m.state = member::linked;
    if (!leads_to(spot.dir, spot.last, m.new_dev, m.new_ino)) {
        // Something came to the temporary name between the check and the rename: it stands at
        // the output's name now, and is kept; the earlier file is named by put_back.
        struct stat now {};
        if (::fstatat(spot.dir, spot.last, &now, AT_SYMLINK_NOFOLLOW) == 0)
            result_note_came(&note, spot.last, now);
        return said(ESTALE);
    }
    result_note_made(spot, m.file.fd);
    return 0;
}

// Puts back what stood at the name of `m` before it took it: the earlier file, exchanged back
// while the name still leads to the new file; or, where there was none, the new file removed
// while the name still leads to it. "" when done, else why not.
std::string put_back(member& m) {
    const result_spot& spot = *m.file.spot;
    if (m.state == member::made) {
        const int err = unlink_if_open(spot.dir, spot.last, m.file.fd);
        return err == 0 || err == ENOENT ? "" : std::strerror(err);
    }
    const bool new_there = leads_to(spot.dir, spot.last, m.new_dev, m.new_ino);
    if (m.state == member::linked) {
        if (!new_there) return "something else stands at its name now";
        return result_rename_seam(spot.dir, m.earlier_at.c_str(), spot.dir, spot.last, 0) == 0
                   ? ""
                   : std::strerror(errno);
    }
    const char* temp = m.file.temp->c_str();
    if (!new_there || !leads_to(spot.dir, temp, m.old_dev, m.old_ino))
        return "something else stands at its name now";
    return result_rename_seam(spot.dir, temp, spot.dir, spot.last, RENAME_EXCHANGE) == 0
               ? ""
               : std::strerror(errno);
}

// The name the earlier file of `m` has kept, for a message.
std::string earlier_name(const member& m) {
    const std::string last = m.state == member::linked ? m.earlier_at : *m.file.temp;
    char full[result_name_bytes];
    if (result_spot_name(*m.file.spot, last.c_str(), full, sizeof(full))) return full;
    return last;
}

// A held output that cannot take its name after others took theirs: they are put back (their
// earlier files, or no file where there was none), the run's files are given up, and the run
// stops naming the output, and any output that could not be put back with where its earlier
// file is.
[[noreturn]] void set_failure(qc_state& s, std::vector<member>& set, std::size_t failed, int err,
                              const std::string& fault) {
    say_commit_failure(set[failed], err, fault);
    std::vector<std::string> back;
    for (std::size_t i = failed; i-- > 0;) {
        member& m = set[i];
        if (m.file.spot == nullptr || m.state == member::waiting) continue;
        const std::string why = put_back(m);
        if (why.empty()) {
            back.insert(back.begin(), "\"" + m.name + "\"");
            if (m.state == member::linked) m.state = member::waiting;
            continue;
        }
        if (m.state == member::made)
            list_write("I/O error: the new file \"" + m.name +
                       "\", where no file stood, cannot be removed again (" + why + "): it stays");
        else
            list_write("I/O error: the earlier file of \"" + m.name + "\" cannot be put back (" +
                       why + "): it stays as \"" + earlier_name(m) + "\"");
    }
    if (!back.empty()) {
        std::string said;
        for (const std::string& n : back) said += (said.empty() ? "" : ", ") + n;
        list_write(
            "The files of this run that had taken their names before it were put back as the "
            "earlier run left them (removed where no file stood): " +
            said + ".");
    }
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
        if (::fsync(m.file.fd) != 0) set_failure(s, set, &m - set.data(), errno, {});
    }
    {
        // A stop signal waits for the last name: the set is never half renamed. The handler runs
        // when the hold ends (or when a failed rename stops the run), the renames done or undone.
        const temp_creation_hold renaming;
        for (member& m : set) {
            if (m.file.spot == nullptr) continue;
            std::string fault;
            if (const int err = prepare_member(m, fault))
                set_failure(s, set, &m - set.data(), err, fault);
        }
        for (member& m : set) {
            if (m.file.spot == nullptr) {
                // A device, a pipe or the run's own output, written as it is: the file that
                // zlib filled goes there now, in the set's order.
                if (m.held->unit == 0 && m.file.fd >= 0)
                    if (const int err = rename_temp_into_place(m.held->temp))
                        set_failure(s, set, &m - set.data(), err, {});
                continue;
            }
            std::string came;
            if (const int err = commit_member(m, came))
                set_failure(s, set, &m - set.data(), err, came);
        }
        // Every output has its name: the earlier files at the temporary names go, each only
        // while it is that file; one that stays is said.
        for (member& m : set) {
            if (m.file.spot == nullptr) continue;
            const int dir = m.file.spot->dir;
            const std::string at = m.state == member::exchanged ? *m.file.temp : m.earlier_at;
            if (m.state != member::exchanged && m.state != member::linked) continue;
            const int err = unlink_if_same(dir, at.c_str(), m.old_dev, m.old_ino);
            if (m.state == member::exchanged) {
                unlist_temp_file(at.c_str(), dir);
                m.file.temp->clear();
            }
            if (err == 0 || err == ENOENT) continue;
            result_commit_note note;
            std::memcpy(note.earlier, at.c_str(), std::min(at.size() + 1, sizeof(note.earlier)));
            note.earlier_err = err;
            saved.push_back("Warning: the file \"" + m.name + "\" is in place; " +
                            result_earlier_kept_words(*m.file.spot, note));
        }
        // Every file is on the disk and in place: a close that fails now is said, for the units
        // and the files of other writers alike, and the run fails once all are closed.
        for (const member& m : set) {
            int err = 0;
            if (m.held->unit != 0)
                close_unit(m.held->unit,
                           m.file.spot == nullptr ? close_mode::keep : close_mode::remove,
                           m.file.spot == nullptr ? nullptr : &err);  // a device says its own
            else
                err = remove_temp(m.held->temp);
            if (err == 0) continue;
            close_failed.push_back(
                m.held->unit != 0 ? "I/O error on unit " + std::to_string(m.held->unit) +
                                        " file \"" + m.name + "\": " + close_failed_in_place +
                                        (err > 0 ? ": " + std::string(std::strerror(err)) : "")
                                  : "I/O error: file \"" + m.name + "\": " + close_failed_in_place +
                                        ": " + std::strerror(err));
        }
        s.held_outputs.clear();
    }
    if (last_results) set_results_in_place(true);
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
