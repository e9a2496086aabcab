// Unit search, record and word counts, integer lists and file deletion over the unit table.
#include "base/files.h"

#include <string>

#include "base/line_input.h"
#include "base/listin.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Shared body of both list readers: each item is read as an int32_t and only then converted to T.
// A connected file is read on the unit it already has. Otherwise it is opened read-only, as an
// existing file, on a new unit that is not closed here.
template <class T>
void read_int_list_into(std::string_view file, Vec<T>& values, int32_t& count, int32_t& status) {
    count = 0;
    status = -1;
    const file_inquiry q = inquire_file(file);
    if (!q.exists) return;
    int unit = q.unit;
    if (!q.connected) {
        open_options opt;
        opt.status = file_status::old;
        opt.action = file_action::read;
        unit = open_new_unit(trim(file), opt);  // a failure stops the run
    }
    for (int64_t i = 1; i <= values.size(); ++i) {
        int32_t v = 0;
        if (list_read(unit, {&v}) != iostat_ok) break;
        ++count;
        values(i) = static_cast<T>(v);
    }
    status = 0;
}

}  // namespace

int32_t find_free_unit(std::optional<int32_t> lo, std::optional<int32_t> hi,
                       std::optional<bool> downward) {
    const int32_t first = lo.value_or(10);
    const int32_t last = hi.value_or(10000);
    // A bound left out keeps its default, so lo = 20000 alone gives the range 20000 to 10000,
    // which is empty, and the result is -1.
    if (last < first) return -1;
    if (downward.value_or(false)) {
        for (int32_t u = last; u >= first; --u) {
            if (!unit_connected(u)) return u;
        }
    } else {
        for (int32_t u = first; u <= last; ++u) {
            if (!unit_connected(u)) return u;
        }
    }
    return -1;
}

namespace {

// Passing &ios to the open lets a failure come back as a count of 0. The unit found is only free,
// not reserved, so it is opened before anything else can search, and closed again once the lines
// are counted.
int32_t count_lines(std::string_view file, bool blank_too) {
    const int32_t unit = find_free_unit();
    if (unit < 0) return 0;  // no unit: the open cannot succeed
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    int ios = 0;
    open_unit(unit, trim(file), opt, &ios);
    if (ios != 0) return 0;
    int32_t n = 0;
    std::string_view line;
    // Lines are only counted, not kept, unless their text tells a blank line.
    const std::size_t keep = blank_too ? 0 : text_line_ceiling;
    while (read_text_line(unit, line, keep) == iostat_ok) {
        // The carriage return is in the set so that an empty line of a CRLF file is blank too. For
        // the lines "a", "" and a lone tab, the full count is 3 and the nonblank count 1.
        if (blank_too || line.find_first_not_of(" \t\r") != std::string_view::npos) ++n;
    }
    close_unit(unit);
    return n;
}

}  // namespace

int32_t count_file_lines(std::string_view file) { return count_lines(file, true); }

int32_t count_nonblank_lines(std::string_view file) { return count_lines(file, false); }

void count_words_on_line(int unit, int32_t& nwords, std::optional<int32_t> skip) {
    constexpr std::size_t buffer = 100000;
    nwords = 0;
    std::string line;
    // A zero or negative `skip` passes over nothing. Skipped records are read with a keep of 0,
    // since their text is not needed.
    for (int32_t k = 1; k <= skip.value_or(0); ++k) {
        if (read_text_line(unit, line, 0) != iostat_ok) stop_end_of_file(unit);
    }
    if (read_text_line(unit, line, buffer) != iostat_ok) stop_end_of_file(unit);
    const std::string_view rec = trim(std::string_view(line).substr(0, buffer));
    // A word is counted at its first character, where a blank came before. Starting from a blank
    // counts a word in the first column: "ab  cd e" gives 3. Only the space separates, so a tab
    // counts as part of a word.
    char previous = ' ';
    for (const char c : rec) {
        if (c != ' ' && previous == ' ') ++nwords;
        previous = c;
    }
    rewind_unit(unit);
}

void read_int_list(std::string_view file, Vec<int32_t>& values, int32_t& count, int32_t& status) {
    read_int_list_into(file, values, count, status);
}

void read_int_list_r8(std::string_view file, Vec<double>& values, int32_t& count, int32_t& status) {
    read_int_list_into(file, values, count, status);
}

void delete_file(std::string_view file, int32_t& status) {
    const file_inquiry q = inquire_file(file);
    if (!q.exists) {
        status = -1;
        return;
    }
    if (q.connected) {
        status = 1;
        return;
    }
    // From here status is set ahead of each step to the code of that step's failure, so an early
    // return already carries the right one: 2 until the file is open, 3 until the removing close
    // succeeds, then 0.
    status = 2;
    const int32_t unit = find_free_unit();
    if (unit < 0) return;
    open_options opt;
    opt.status = file_status::old;
    opt.form = file_form::unformatted;
    opt.access = file_access::stream;
    int ios = 0;
    open_unit(unit, trim(file), opt, &ios);
    if (ios != 0) return;
    status = 3;
    close_unit(unit, close_mode::remove, &ios);
    if (ios == 0) status = 0;
}

}  // namespace quarnel
