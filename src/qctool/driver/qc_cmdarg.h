// Reading the QC tool's options from a script file and the command line into the run record:
// the option kernel with its checks and messages, the script getter and the reading driver.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "qctool/driver/qc_state.h"

namespace quarnel {

// A source of options: count = -1 when `name` is absent, else the number of its values; each
// value goes into the next element of texts (cut to its length) and, read as a number, of reals
// (0 when it is not one). Values beyond an array's size are counted, not stored. `whole` (when
// given) receives every value as it stands in the source, never cut: the file names.
using qc_value_getter =
    std::function<void(std::string_view name, int32_t& count, Vec<float>* reals,
                       Vec<std::string>* texts, std::vector<std::string>* whole)>;

// The command line as a source (the argument module's lookup; the whole values are the arguments
// themselves, not the argument module's 250 characters of each).
void qc_get_cmdarg_values(std::string_view name, int32_t& count, Vec<float>* reals,
                          Vec<std::string>* texts, std::vector<std::string>* whole = nullptr);

// The script file held open on `unit` as a source: the first line whose first field equals
// `name` carries the option; its further fields (at most 49, 32 characters each) are the values.
// Lines are cut at 250 characters and split at blanks only; a whole value is its field whole,
// and a field that the cut at 250 characters ends runs on to its end in the line.
// cost: one pass over the file.
void qc_get_script_values(int32_t unit, std::string_view name, int32_t& count, Vec<float>* reals,
                          Vec<std::string>* texts, std::vector<std::string>* whole = nullptr);

// Looks the names up on the command line in order and gives the values of the first present;
// count -1 when none is, and always -1 when neither array is given.
void qc_get_cmdarg_first(const std::vector<std::string>& names, int32_t& count, Vec<float>* reals,
                         Vec<std::string>* texts);

// Prints the option line to `unit` when it is given and not negative, and always to the screen.
void qc_echo_cmdarg(std::string_view name, int32_t count, const Vec<std::string>* texts,
                    std::optional<int32_t> unit = std::nullopt);

// The --script option of the command line: count -1 absent, 0 without a value, else the number
// of values; name = its first value whole, without blanks around it.
void qc_script_option(int32_t& count, std::string& name);

// Opens an existing file for reading on the first free unit from 10: the unit, or -1 when no
// unit is free or the file cannot be opened.
int32_t qc_open_for_reading(std::string_view name);

// Parses one source into the record, the options in their fixed order whatever their order in
// the source; found = the number of options present. A bad value stops the run with its
// "ERROR: " line (exit status 1).
void QC_GET_CMDARG_KERNEL(qc_state& s, const qc_value_getter& getter, int32_t& found);

// The whole reading: --help, --long-help and --version print and end the run normally; then the
// script file of --script, then the command line. The option table must be registered.
void qc_read_cmdarg(qc_state& s);

// The log options alone (--save-log, --no-save-log, --dry-run), from the script file and the
// command line as qc_read_cmdarg takes them, no other option looked at or checked: where the log
// of a run goes when the run stops before its options are all read. Prints nothing, never stops.
void qc_read_log_options(qc_state& s);

}  // namespace quarnel
