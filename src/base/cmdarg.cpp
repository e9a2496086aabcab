// Command-line argument registry.
#include "base/cmdarg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "base/cmdline.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

// register_cmdarg fills both lists, check_cmdargs searches the names and show_doc reads one entry
// of each. The lookups of values do not consult it, so they also find an option that was never
// registered.
cmdarg_registry_state cmdarg_registry;

void cmdarg_registry_state::reset() {
    cmdarg_names.clear();
    cmdarg_help.clear();
}

namespace {

// Argument i as read into its 250-character buffer.
std::string argument_buffer(int i) { return fit(command_argument(i), cmdarg_length); }

// `text` read in free format as one 4-byte integer; 0 when it does not read as one.
int32_t read_int_item(std::string_view text) {
    int32_t v = 0;
    return list_read_text(text, {&v}) == iostat_ok ? v : 0;
}

// `text` read in free format as one 4-byte real; 0.0 when it does not read as a number.
float read_real_item(std::string_view text) {
    float v = 0.0f;
    return list_read_text(text, {&v}) == iostat_ok ? v : 0.0f;
}

// The shared body of both value forms; `read` stores value j's number.
template <class T, class Read>
void cmdarg_values(std::string_view option, int32_t& count, Vec<T>* nums, Vec<std::string>* texts,
                   Read read) {
    if (texts) {
        // Blanked in place rather than emptied: each element's size is the length that fit() cuts
        // or pads to below.
        for (std::string& t : *texts) t.assign(t.size(), ' ');
    }
    if (nums) nums->fill(T(0));
    // Set before the search, so that an absent option (-1) differs from one that stands there
    // without values (0).
    count = -1;

    const std::string opt = left_adjust(option);
    const int n = command_argument_count();
    int at = 0;
    for (int i = 1; i <= n; ++i) {
        if (text_eq(left_adjust(argument_buffer(i)), opt)) {
            at = i;
            break;
        }
    }
    if (at == 0) return;

    int32_t j = 0;
    for (int i = at + 1; i <= n; ++i) {
        const std::string arg = left_adjust(argument_buffer(i));
        // A single "-" does not end the values, so negative numbers pass: "--shift -1 2 --out f"
        // gives --shift the count 2.
        if (arg.compare(0, 2, "--") == 0) break;
        ++j;
        // j runs on past either array and each is bounded by its own size: three values with room
        // for two still give count 3.
        const bool has_text = texts && j <= texts->size();
        if (has_text) {
            std::string& t = (*texts)(j);
            t = fit(arg, t.size());
        }
        if (nums && j <= nums->size()) (*nums)(j) = read(has_text ? (*texts)(j) : arg);
    }
    count = j;
}

void write_cmdarg_line(const std::string& line, std::optional<int32_t> unit) {
    if (unit) {
        write_line(*unit, line);
    } else {
        console_line(line);
    }
}

std::string cmdarg_line(std::string_view name, int32_t count, const Vec<std::string>* texts) {
    std::string line = "    " + std::string(trim(left_adjust(name)));
    if (texts) {
        // More values than the array holds cannot be printed; the caller keeps count within it.
        const int64_t m = std::min<int64_t>(count, texts->size());
        // m is -1 for an absent option's count, so the loop does not run and the line ends after
        // the name.
        for (int64_t k = 1; k <= m; ++k) {
            line += ' ';
            line += trim(left_adjust((*texts)(k)));
        }
    }
    return line;
}

}  // namespace

int32_t find_cmdarg(std::string_view option) {
    for (int i = 1; i <= command_argument_count(); ++i) {
        // Leading blanks count here, while get_cmdarg_values left-adjusts both sides.
        if (text_eq(argument_buffer(i), option)) return i;
    }
    return 0;
}

void get_cmdarg_after(std::string_view option, bool& found, std::string* value) {
    const int32_t i = find_cmdarg(option);
    found = i > 0;
    if (!found || !value) return;
    // Taken first, since the string's size is its fixed length. The next argument counts as the
    // value even when it begins with "--".
    const std::size_t len = value->size();
    if (i < command_argument_count()) {
        *value = fit(argument_buffer(i + 1), len);
    } else {
        value->assign(len, ' ');
    }
}

void get_cmdarg_values(std::string_view option, int32_t& count, Vec<int32_t>* ints,
                       Vec<std::string>* texts) {
    cmdarg_values(option, count, ints, texts, read_int_item);
}

void get_cmdarg_values(std::string_view option, int32_t& count, Vec<float>* reals,
                       Vec<std::string>* texts) {
    cmdarg_values(option, count, reals, texts, read_real_item);
}

void get_cmdarg_values(std::string_view option, int32_t& count, std::nullptr_t,
                       Vec<std::string>* texts) {
    // The typed null selects the integer form; a bare nullptr would choose this overload again and
    // recurse without end.
    get_cmdarg_values(option, count, static_cast<Vec<int32_t>*>(nullptr), texts);
}

// Needs every register_cmdarg call to have been made: with an empty registry the first argument
// beginning with "-" stops the run.
void check_cmdargs() {
    for (int i = 1; i <= command_argument_count(); ++i) {
        const std::string arg = left_adjust(argument_buffer(i));
        if (arg.empty() || arg[0] != '-') continue;
        bool known = false;
        for (const std::string& name : cmdarg_registry.cmdarg_names) {
            if (text_eq(arg, name)) {
                known = true;
                break;
            }
        }
        if (!known) stop_with("Command argument NOT valid: ", trim(arg));
    }
}

void register_cmdarg(std::string_view name, std::optional<std::string_view> help) {
    cmdarg_registry.cmdarg_names.raw().push_back(fit(name, cmdarg_length));
    cmdarg_registry.cmdarg_help.raw().push_back(fit(help.value_or(""), cmdarg_length));
}

void print_cmdarg(std::string_view name, int32_t count, const Vec<std::string>& values,
                  std::optional<int32_t> unit) {
    write_cmdarg_line(cmdarg_line(name, count, &values), unit);
}

void print_cmdarg(std::string_view name, int32_t count, const Vec<float>* /*reals*/,
                  const Vec<std::string>* texts, std::optional<int32_t> unit) {
    write_cmdarg_line(cmdarg_line(name, count, texts), unit);
}

void show_doc(int32_t entry, std::string_view key, int32_t w, bool both, int32_t lead) {
    const std::string& h = cmdarg_registry.cmdarg_help(entry);
    const std::string& name = cmdarg_registry.cmdarg_names(entry);
    const char k = key.empty() ? ' ' : key[0];
    const char h1 = h.size() >= 1 ? h[0] : ' ';
    const char h2 = h.size() >= 2 ? h[1] : ' ';
    if (!(h1 == k || (both && h2 == k))) return;

    // g: 1-based position of the first ":" (0 when none); the argument text lies in 3..g-1.
    const std::size_t colon = h.find(':');
    const std::size_t g = colon == std::string::npos ? 0 : colon + 1;
    std::string head = std::string(trim(name)) + " ";
    if (g >= 4) head += trim(std::string_view(h).substr(2, g - 3));
    int64_t pad = static_cast<int64_t>(w) - static_cast<int64_t>(len_trim(head));
    // Without argument text the head still ends in the blank that len_trim left out, so the
    // padding is one shorter: "--out " with w 20 gets 14, and the description starts in the same
    // column.
    if (g < 4) --pad;
    if (pad < 1) stop_with("ERROR: show_doc() too small buffer; increase w.");

    // Without a ":" g is 0 and the whole text, key characters included, is the description.
    const std::string_view description =
        std::string_view(h).substr(0, len_trim(h)).substr(std::min(g, len_trim(h)));
    // A negative lead would turn into a huge unsigned length.
    std::string line(static_cast<std::size_t>(std::max(lead, 0)), ' ');
    line += head;
    line.append(static_cast<std::size_t>(pad), ' ');
    line += description;
    console_line(line);
}

}  // namespace quarnel
