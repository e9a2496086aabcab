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
#include "base/stop.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"

namespace quarnel {

namespace {

// The file is on the disk before it takes its name, as atomic units do it.
int sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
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
// 0 for nothing. A link is replaced, not followed.
int rename_obstacle(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// Every held output can take its name, or the run stops naming the first that cannot, before
// any has replaced an earlier file: a run replaces all of its result files or none of them.
void check_destinations(qc_state& s) {
    for (const qc_held_output& h : s.held_outputs) {
        const std::string name = h.unit >= 0 ? unit_name(h.unit) : h.name;
        const int err = rename_obstacle(name);
        if (err == 0) continue;
        if (h.unit < 0) commit_failure(s, h, err);
        // As the unit's own close would say it; its temporary file goes when the run closes it.
        list_write(
            "I/O error on unit", h.unit, "file \"" + name + "\":",
            std::string("cannot rename the finished file into place: ") + std::strerror(err));
        qc_discard_outputs(s);
        stop(1);
    }
}

}  // namespace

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

int32_t qc_open_output_or_stop(std::string_view name, std::string_view key, int32_t screen,
                               int32_t log_unit) {
    int iostat = 0;
    const int32_t unit = qc_open_output(name, &iostat);
    if (unit < 0) qc_open_error_stop(name, key, screen, log_unit);
    return unit;
}

void qc_hold_output(qc_state& s, int32_t unit, std::string saved_line, bool last) {
    s.held_outputs.push_back({unit, {}, {}, std::move(saved_line), last});
}

void qc_hold_output(qc_state& s, std::string temp, std::string name, std::string saved_line) {
    s.held_outputs.push_back({-1, std::move(temp), std::move(name), std::move(saved_line)});
}

void qc_commit_outputs(qc_state& s) {
    std::vector<std::string> saved;
    for (const qc_held_output& h : s.held_outputs)
        if (!h.saved_line.empty()) saved.push_back(h.saved_line);
    for (const qc_held_output& h : s.held_outputs) {
        if (h.unit >= 0) sync_unit(h.unit);
    }
    for (const qc_held_output& h : s.held_outputs) {
        if (h.unit >= 0) continue;
        if (const int err = sync_file(h.temp)) commit_failure(s, h, err);
    }
    check_destinations(s);
    std::stable_partition(s.held_outputs.begin(), s.held_outputs.end(),
                          [](const qc_held_output& h) { return !h.last; });
    while (!s.held_outputs.empty()) {
        const qc_held_output h = s.held_outputs.front();
        s.held_outputs.erase(s.held_outputs.begin());
        if (h.unit >= 0) {
            close_unit(h.unit);
            continue;
        }
        if (const int err = rename_temp_into_place(h.temp, h.name)) commit_failure(s, h, err);
    }
    for (const std::string& line : saved) qc_print(line, s.screen, qc_resolve_log_unit(s.log_unit));
}

void qc_discard_outputs(qc_state& s) {
    for (const qc_held_output& h : s.held_outputs)
        if (h.unit < 0) remove_temp(h.temp);
    s.held_outputs.clear();
}

}  // namespace quarnel
