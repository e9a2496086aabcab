// Core selection of the APY: the condition test, the XrefID reader and the core-first order.
#include "genomic/apy/apy_core.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Splits genotyped animals into core and non-core by testing one integer column of a text file,
// then numbers them core first. setup_apy drives the sequence: it resets the record, parses the
// condition, counts the animals, marks each one, orders them and, for the block form, sizes the
// blocks. The steps share the apy_record and depend on their order: marking needs nGen, the column
// position and the condition, and ordering needs nCore, because non-core positions start after it.
// Unusable input ends the run through stop.
constexpr std::size_t xref_line_length = 1024;
// A tested position above 64 can never be reached, so it ends in the stop for too few columns.
constexpr int32_t xref_max_fields = 64;
constexpr std::size_t field_length = 128;

// A text in a field of w columns: right-aligned when shorter, its first w characters when
// longer (the A edit descriptor).
std::string a_field(std::string_view s, std::size_t w) {
    if (s.size() >= w) return std::string(s.substr(0, w));
    return std::string(w - s.size(), ' ') + std::string(s);
}

// Lines of the open unit from its start; the unit is left rewound.
int64_t count_lines(int unit) {
    rewind_unit(unit);
    int64_t n = 0;
    std::string_view line;
    while (read_text_line(unit, line, 0) == iostat_ok) ++n;
    rewind_unit(unit);
    return n;
}

}  // namespace

// The comparison is evaluated as written, then the subject decides which group it describes. Value
// 3 with "gt" 2 is true, which makes the animal core under "p " and non-core under "y ".
bool apy_condition_holds(int32_t value, std::string_view subject, std::string_view op,
                         int32_t number) {
    bool holds = false;
    if (op == "ge") {
        holds = value >= number;
    } else if (op == "gt") {
        holds = value > number;
    } else if (op == "eq") {
        holds = value == number;
    } else if (op == "ne") {
        holds = value != number;
    } else if (op == "lt") {
        holds = value < number;
    } else if (op == "le") {
        holds = value <= number;
    } else {
        console_line("ERROR: invalid operator in the condition");
        stop(1);
    }
    // The subject carries a trailing blank. A plain "p" would not compare equal and would turn the
    // result around.
    return subject == "p " ? holds : !holds;
}

// Blanks are the one separator, so a tab stays inside its field. Entries past the returned count
// keep their text from an earlier call, so callers must go by the count.
int32_t split_fields(std::string_view line, std::vector<std::string>& fields) {
    int32_t count = 0;
    std::size_t pos = 0;
    while (count < static_cast<int32_t>(fields.size())) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        // Reached after trailing blanks, which therefore add no empty field.
        if (pos >= line.size()) break;
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        fields[static_cast<std::size_t>(count)] = fit(line.substr(pos, end - pos), field_length);
        ++count;
        pos = end;
    }
    return count;
}

void set_apy_core_from_xrefid(int unit, apy_record& apy, std::optional<int32_t> verbosity) {
    if (apy.nGen < 1 || apy.is_proven.empty()) {
        console_line("ERROR: apy%nGen is 0 or apy%is_proven is not associated.");
        stop(1);
    }
    // Every line sets the status of one animal by its number: a file with more or fewer lines
    // than genotyped animals would write past is_proven or leave animals unplaced.
    const int64_t lines = count_lines(unit);
    if (lines != apy.nGen) {
        console_line("ERROR: The XrefID file has " + std::to_string(lines) +
                     " lines, but the number of genotyped animals is " + std::to_string(apy.nGen) +
                     ".");
        stop(1);
    }
    const bool listing = verbosity && *verbosity > 0;
    std::vector<std::string> fields(xref_max_fields);
    int32_t n_core = 0, n_noncore = 0;
    std::string_view line;
    for (int32_t k = 1; read_text_line(unit, line, xref_line_length) == iostat_ok; ++k) {
        const int32_t count = split_fields(line, fields);
        // Positions count from 1: with position 3, a line of two fields stops here, and a longer
        // one is tested on fields[2].
        if (count < apy.position) {
            console_line("ERROR: The XrefID has no enough columns.");
            console_line("       At line" + fmt_I(k, 10));
            stop(1);
        }
        int32_t value = 0;
        if (list_read_text(trim(fields[static_cast<std::size_t>(apy.position - 1)]), {&value}) !=
            iostat_ok) {
            console_line("ERROR: The column " + fmt_I(apy.position, 3) +
                         " is not an integer value.");
            console_line("       At line" + fmt_I(k, 10));
            stop(1);
        }
        const bool core = apy_condition_holds(value, apy.subject, apy.op, apy.number);
        apy.is_proven(k) = core ? 1 : 0;
        if (core) {
            ++n_core;
        } else {
            ++n_noncore;
        }
        if (listing) {
            // The vector is reused between lines, so without the count test a line of one field
            // would show the second field of an earlier line.
            const std::string second = count >= 2 ? std::string(trim(fields[1])) : "";
            console_line(fmt_I(k, 6) + ":" + a_field(trim(fields[0]), 10) + a_field(second, 16) +
                         (core ? "; proven" + fmt_I(n_core, 6) : "; young " + fmt_I(n_noncore, 6)));
        }
    }
    apy.nCore = n_core;
    apy.nNoncore = n_noncore;
}

// perm takes an animal's file number to its block position and iperm takes it back. Statuses 0, 1,
// 1 give nCore = 2, perm = 3, 1, 2 and iperm = 2, 3, 1.
int32_t set_apy_perm(apy_record& apy, std::optional<int32_t> verbosity) {
    if (apy.is_proven.empty() || apy.perm.empty() || apy.iperm.empty()) {
        console_line("ERROR: apy%is_proven, apy%perm, apy%iperm are not associated.");
        stop(1);
    }
    apy.perm.fill(0);
    int32_t k = 0, m = 0;
    for (int32_t i = 1; i <= apy.nGen; ++i) {
        if (apy.is_proven(i)) {
            ++k;
            apy.perm(i) = k;
            apy.iperm(k) = i;
        } else {
            ++m;
            // nCore must equal the number of animals marked in is_proven; otherwise the two groups
            // would overlap or leave a gap.
            apy.perm(i) = apy.nCore + m;
            apy.iperm(apy.nCore + m) = i;
        }
    }
    if (verbosity && *verbosity > 0) {
        console_line("  orig status  perm iperm");
        for (int32_t i = 1; i <= apy.nGen; ++i)
            console_line(fmt_I(i, 6) + (apy.is_proven(i) ? " proven" : " young ") +
                         fmt_I(apy.perm(i), 6) + fmt_I(apy.iperm(i), 6));
        write_format(console_unit, "(\"perm: \",100I4)", fmt_list(apy.perm));
        write_format(console_unit, "(\"iperm:\",100I4)", fmt_list(apy.iperm));
    }
    return k;
}

int32_t setup_apy(std::string_view file, int32_t position, std::string_view condition, bool block,
                  bool keep_Gpy, apy_record& apy, std::optional<int32_t> verbosity) {
    const int32_t level = verbosity.value_or(1);
    // Comes before any field is set, so the reset cannot wipe out values assigned below.
    reset_apy(apy);
    apy.position = position;
    apy.type = block ? 2 : 1;
    const apy_condition c = parse_apy_condition(condition);
    apy.subject = c.subject;
    apy.op = c.op;
    apy.number = c.number;

    const file_inquiry q = inquire_file(trim(file));
    if (!q.exists) {
        console_line("ERROR: XrefID file not found.");
        stop(1);
    }
    int unit = q.unit;
    // A file that is already connected is read on its own unit and left open, rewound; one opened
    // here is closed again.
    const bool opened_here = !q.connected;
    if (opened_here) {
        unit = apy_free_unit(10);
        open_unit(unit, trim(file), input_file_options());
    }
    rewind_unit(unit);
    int32_t n = 0;
    for (;;) {
        int32_t id = 0;
        // Counting ends at the first read that fails, whatever the cause. A count cut short this
        // way disagrees with the number of lines, and set_apy_core_from_xrefid stops on that.
        if (list_read(unit, {&id}) != iostat_ok) break;
        ++n;
    }
    apy.nGen = n;
    rewind_unit(unit);
    // The initial status is a placeholder, since each line of the file sets its own entry.
    apy.is_proven.assign(n, 1);
    apy.perm.assign(n, 0);
    apy.iperm.assign(n, 0);
    set_apy_core_from_xrefid(unit, apy, level);
    rewind_unit(unit);
    if (opened_here) close_unit(unit);

    if (level >= 1) {
        const std::string subject = apy.subject == "y " ? "non-core." : "core.";
        console_line(" Algorithm P&Y (APY) condition = " + subject + apy.op + "." +
                     fmt_I(apy.number, 0) + "; position=" + fmt_I(apy.position, 0));
        console_line("   core/proven animals    =" + fmt_I(apy.nCore, 10));
        console_line("   non-core/young animals =" + fmt_I(apy.nNoncore, 10));
    }
    // Both groups must have members, a condition get_apy_g_element also insists on.
    if (apy.nCore < 1 || apy.nNoncore < 1) {
        console_line("ERROR: No core (or noncore) animals found.");
        stop(1);
    }
    const int32_t placed = set_apy_perm(apy, level);
    if (block) {
        apy.Gpp.clear();
        apy.Gpy.clear();
        apy.gyy.clear();
        // Without keep_Gpy this block stays empty, while Gpp and gyy are still allocated.
        if (keep_Gpy) {
            apy.Gpy.resize(apy.nCore, apy.nNoncore, 0.0);
        } else if (level > 0) {
            console_line(" NOTE: Gpy will not be loaded in memory.");
        }
        apy.Gpp.resize(apy.nCore, apy.nCore, 0.0);
        apy.gyy.assign(apy.nNoncore, 0.0);
    }
    return placed;
}

}  // namespace quarnel
