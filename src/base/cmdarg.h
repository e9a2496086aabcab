// Command-line argument registry: option lookup, values after an option, the registry of
// accepted option names with help texts, and the help-screen layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Arguments are read into buffers of this length: longer ones are cut, shorter ones padded.
constexpr std::size_t cmdarg_length = 250;

// Text arrays passed to this module hold fixed-length texts: the length of each element is
// the size of its std::string, and values are cut or blank-padded to it.

// The option names a program accepts and one help text per name, in registration order;
// entry i of one list belongs to entry i of the other. Both start empty.
struct cmdarg_registry_state {
    Vec<std::string> cmdarg_names;  // (1:n) option names, 250 characters each
    Vec<std::string> cmdarg_help;   // (1:n) help texts, 250 characters each
    // Forgets every entry (tests).
    void reset();
};
extern cmdarg_registry_state cmdarg_registry;

// Position (1-based) of the first argument equal to `option` (trailing blanks aside), 0 when
// none is.
int32_t find_cmdarg(std::string_view option);

// found = whether `option` stands on the command line. When it does, *value (if given) becomes
// blank and then, unless the option is the last argument, receives the next argument cut or
// padded to its length. When it does not, *value is left as it is.
void get_cmdarg_after(std::string_view option, bool& found, std::string* value = nullptr);

// The arguments after the first one equal to `option` (both left-adjusted), up to the end of
// the command line or the next argument beginning with "--". count = -1 when the option is
// absent, else the number of values (also those beyond the arrays). Value j goes into
// texts(j) and, read in free format, into ints(j) (0 when it is not an integer) or reals(j)
// (0.0 when it is not a number), each where the array has a j-th element. The number is read
// from texts(j) when that exists (so from the cut text), else from the argument itself.
// Both arrays are cleared first (blanks, zeros).
void get_cmdarg_values(std::string_view option, int32_t& count, Vec<int32_t>* ints = nullptr,
                       Vec<std::string>* texts = nullptr);
void get_cmdarg_values(std::string_view option, int32_t& count, Vec<float>* reals,
                       Vec<std::string>* texts = nullptr);
void get_cmdarg_values(std::string_view option, int32_t& count, std::nullptr_t,
                       Vec<std::string>* texts);

// Every argument that begins with "-" (after left-adjusting) must equal a registered name;
// the first that does not is reported ("Command argument NOT valid: ") and the run stops.
void check_cmdargs();

// Appends `name` and `help` (blank when absent), each cut or padded to 250 characters.
void register_cmdarg(std::string_view name, std::optional<std::string_view> help = std::nullopt);

// One line: four blanks, the name left-adjusted and trimmed, then one blank and each of the
// first `count` values left-adjusted and trimmed; on `unit`, else on the console.
void print_cmdarg(std::string_view name, int32_t count, const Vec<std::string>& values,
                  std::optional<int32_t> unit = std::nullopt);
// The same with an array of reals that is not printed and an optional text array (without it
// only the name is printed).
void print_cmdarg(std::string_view name, int32_t count, const Vec<float>* reals,
                  const Vec<std::string>* texts, std::optional<int32_t> unit = std::nullopt);

// The help line of registry entry `entry` when its help text's first character (with `both`
// also its second) equals the first character of `key`: `lead` blanks, the name and the
// argument text, blanks up to column lead + w + 1, and the description. A head that does not
// fit in w stops the run. The main program's help screens use lead 8, the QC tool's lead 3.
void show_doc(int32_t entry, std::string_view key, int32_t w, bool both = false, int32_t lead = 8);

}  // namespace quarnel
