// Data records and pedigree lines with the run's checks on what was read.
#include "model/data_lines.h"

#include <cmath>
#include <string>

#include "base/listin.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

int32_t line_number(int unit) {
    const int64_t n = unit_line_number(unit);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

std::string shown_line(int unit) {
    constexpr std::size_t shown = 100;
    std::string text = unit_last_line(unit);
    const bool cut = text.size() > shown;
    if (cut) text.resize(shown);
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) c = '?';
    }
    if (cut) text += "...";
    return text;
}

bool read_data_record(int unit, std::string_view file, record_values& r) {
    int64_t field = 0;
    // Levels are read exactly from their text as well: a 4-byte real would merge level
    // 16777217 with 16777216.
    if (r.whole.size() != r.record.size()) r.whole.assign(r.record.size(), 0);
    const bool levels = r.level_field.size() == r.record.size();
    const int st =
        list_read_finite(unit, r.record.data(), r.whole.data(),
                         levels ? r.level_field.data() : nullptr, r.record.size(), field);
    if (st == iostat_end) return false;
    r.line = line_number(unit);
    if (st == iostat_not_finite) {
        stop_with("not a finite number in data file ", file, ", line", r.line, ", field",
                  static_cast<int32_t>(field), ": ", shown_line(unit));
    }
    if (st != iostat_ok) {
        stop_with("cannot read data file ", file, ", line", r.line, ", field",
                  static_cast<int32_t>(field), ": ", shown_line(unit));
    }
    return true;
}

bool read_integer_line(int unit, std::string_view file, int32_t* values, int64_t n) {
    int64_t got = 0;
    const int st = list_read_line(unit, values, n, got);
    if (st == iostat_end) return false;
    // Read on over the line end, a short line would take its last values from the next line,
    // and that animal would be lost.
    if (st == iostat_short_line) {
        stop_with("short line in file ", file, ", line", line_number(unit), ": ",
                  std::to_string(got) + " of the " + std::to_string(n) +
                      " integers a line holds: " + shown_line(unit));
    }
    if (st != iostat_ok) {
        stop_with("cannot read file ", file, ", line", line_number(unit), ": ", shown_line(unit));
    }
    return true;
}

bool read_user_matrix_line(int unit, std::string_view file, int32_t& i, int32_t& j, double& value) {
    int64_t got = 0;
    int64_t item = 0;
    const int st = list_read_line(unit, {&i, &j, &value}, got, &item);
    if (st == iostat_end) return false;
    // Read on over the line end, a short line would take its value from the next line, and the
    // element of that line would be lost.
    if (st == iostat_short_line) {
        stop_with("short line in user file ", file, ", line", line_number(unit), ": ",
                  std::to_string(got) +
                      " of the 3 values a line holds (row, column, value): " + shown_line(unit));
    }
    // A line that does not read would end the matrix there, and every element after it would be
    // lost without a word.
    if (st != iostat_ok) {
        if (item < 1) {
            stop_with("cannot read user file ", file, ", line", line_number(unit), ": ",
                      shown_line(unit));
        }
        const char* field = item == 1 ? "(row): " : item == 2 ? "(column): " : "(value): ";
        stop_with("cannot read user file ", file, ", line", line_number(unit), ", field",
                  static_cast<int32_t>(item), field, shown_line(unit));
    }
    if (!std::isfinite(value)) {
        stop_with("not a finite number in user file ", file, ", line", line_number(unit), ", field",
                  3, "(value): ", shown_line(unit));
    }
    return true;
}

namespace {

// One line of an inbreeding file: the status of list_read_line and, when a value does not read,
// its item (1..3).
int read_inbreeding_record(int unit, bool kaldr, int32_t& animal, double& value, int64_t& got,
                           int64_t& item) {
    std::string id;
    item = 0;
    return kaldr ? list_read_line(unit, {&id, &value, &animal}, got, &item)
                 : list_read_line(unit, {&animal, &value}, got, &item);
}

}  // namespace

bool read_inbreeding_line(int unit, std::string_view file, bool kaldr, int32_t& animal,
                          double& value) {
    int64_t got = 0;
    int64_t item = 0;
    const int st = read_inbreeding_record(unit, kaldr, animal, value, got, item);
    if (st == iostat_ok) return true;
    if (st == iostat_end) return false;
    const int32_t line = line_number(unit);
    const std::string text = shown_line(unit);
    const char* layout = kaldr ? " (identifier, coefficient, animal)" : " (animal, coefficient)";
    const int64_t wanted = kaldr ? 3 : 2;
    // A file may end in a line or two that are no records (a total, a note): those end the
    // reading. Any record after the line would be lost with it, so the line must read.
    int32_t a = 0;
    double v = 0.0;
    int64_t g = 0, k = 0;
    int next = st;
    while (next != iostat_end) {
        next = read_inbreeding_record(unit, kaldr, a, v, g, k);
        if (next != iostat_ok) continue;
        if (st == iostat_short_line) {
            stop_with("short line in inbreeding file ", file, ", line", line, ": ",
                      std::to_string(got) + " of the " + std::to_string(wanted) +
                          " values a line holds" + layout + ": " + text);
        }
        if (item < 1) stop_with("cannot read inbreeding file ", file, ", line", line, ": ", text);
        const char* field = kaldr ? (item == 2 ? "(coefficient): " : "(animal): ")
                                  : (item == 1 ? "(animal): " : "(coefficient): ");
        stop_with("cannot read inbreeding file ", file, ", line", line, ", field",
                  static_cast<int32_t>(item), field, text);
    }
    list_write("Warning: inbreeding file " + std::string(file) + ", line " + std::to_string(line) +
               " does not read as a record" + layout + ", nor does any line after it: the " +
               "reading ends there: " + text);
    return false;
}

}  // namespace quarnel
