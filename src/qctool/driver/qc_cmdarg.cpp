// The QC tool's option kernel, its sources (command line, script file) and the reading driver.
#include "qctool/driver/qc_cmdarg.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "base/cmdarg.h"
#include "base/cmdline.h"
#include "base/console.h"
#include "base/listin.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/units.h"
#include "qctool/checks/qc_messages.h"
#include "qctool/driver/qc_usage.h"

namespace quarnel {

namespace {

constexpr int32_t n_values = 16;          // values kept per option
constexpr std::size_t value_length = 64;  // characters of a value
constexpr std::size_t script_field = 32;  // characters of a script field
constexpr int32_t script_fields = 50;     // fields of a script line
constexpr std::size_t script_line = 250;  // characters of a script line used

float real_of(std::string_view text) {
    float v = 0.0f;
    return list_read_text(text, {&v}) == iostat_ok ? v : 0.0f;
}

// A value whose first item (up to a blank or a comma, as the list read takes it) is a number.
bool reads_as_number(std::string_view text) {
    const std::size_t end = text.find_first_of(" ,");
    float v = 0.0f;
    return list_parse_real(text.substr(0, end), v);
}

// An integer read of a value text (a list-directed read); false when it is not an integer.
bool int_of(std::string_view text, int32_t& v) {
    int32_t x = 0;
    if (strip(text).empty() || list_read_text(text, {&x}) != iostat_ok) return false;
    v = x;
    return true;
}

// The items of a list value: cut at commas and blanks, empty pieces dropped.
std::vector<std::string> split_items(std::string_view value) {
    std::vector<std::string> items;
    std::string cur;
    for (char c : value) {
        if (c == ',' || c == ' ') {
            if (!cur.empty()) items.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) items.push_back(cur);
    return items;
}

bool file_exists(std::string_view name) { return inquire_file(strip(name)).exists; }

// A name that exists but is a directory: no reader can take it, so the option says so.
bool is_directory(std::string_view name) {
    struct stat st {};
    return ::stat(std::string(strip(name)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
constexpr std::string_view directory_text = " : a directory, not a file.";

// A marker file is read more than once (its first line, its line count, its check, its reading),
// so it must be a regular file: the text of a pipe or a device cannot be read again. Empty for a
// regular file (or a name that cannot be looked at), else the option's message.
std::string not_regular_file(std::string_view name) {
    struct stat st {};
    if (::stat(std::string(strip(name)).c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    const char* kind = S_ISFIFO(st.st_mode)   ? "a pipe"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    return std::string(" : ") + kind +
           ", not a regular file; the marker file is read more than once, so it must be a "
           "regular file.";
}

// One option being processed: the spelling found, its values and the messages it stops with.
struct option_request {
    const qc_value_getter& getter;
    int32_t& found;
    std::string name;  // the spelling found
    int32_t count = -1;
    Vec<float> reals = Vec<float>(n_values);
    Vec<std::string> texts = Vec<std::string>(n_values);
    std::vector<std::string> whole;  // the values as given, never cut

    option_request(const qc_value_getter& g, int32_t& f) : getter(g), found(f) {}

    // Tries the spellings in order; true when one is present.
    bool look(std::initializer_list<const char*> spellings) {
        for (const char* sp : spellings) {
            texts.assign(n_values, std::string(value_length, ' '));
            reals.assign(n_values, 0.0f);
            whole.clear();
            getter(sp, count, &reals, &texts, &whole);
            if (count >= 0) {
                name = sp;
                return true;
            }
        }
        return false;
    }
    std::string value(int32_t j = 1) const { return std::string(strip(texts(j))); }
    // The first value as given, however long: a file name (or a part of one), which a cut would
    // turn into the name of another file.
    std::string name_value() const {
        return whole.empty() ? value() : std::string(strip(whole.front()));
    }
    // The first value as a number; one that does not read as a number (which the reading
    // turns into 0) stops the option with its range message `bad`, since 0 may be in range.
    float number(std::string_view bad) const {
        if (!reads_as_number(value())) range(bad);
        return reals(1);
    }
    int32_t stored() const { return std::min(count, n_values); }

    [[noreturn]] void no_value(std::string_view text) const {
        qc_error_stop(name + std::string(text));
    }
    [[noreturn]] void range(std::string_view text) const {
        qc_error_stop(name + " " + value() + std::string(text));
    }
    [[noreturn]] void with(std::string_view shown, std::string_view text) const {
        qc_error_stop(name + " " + std::string(shown) + std::string(text));
    }
    void need_value(std::string_view text) const {
        if (count == 0) no_value(text);
    }
    // The file of a file option: given, and existing; its name whole.
    std::string file(std::string_view missing, std::string_view not_found) const {
        need_value(missing);
        const std::string f = name_value();
        if (!file_exists(f)) with(f, not_found);
        if (is_directory(f)) with(f, directory_text);
        return qc_name_field(f);
    }
    // Echoes the option with its first value, or with every value for a list option.
    void echo(bool list = false) {
        const int32_t shown = list ? stored() : std::min(stored(), 1);
        print_cmdarg(name, shown, &reals, &texts);
        ++found;
    }
    // Echoes an option whose value is a file name (or a part of one), the name whole.
    void echo_name() {
        const Vec<std::string> shown(1, name_value());
        print_cmdarg(name, std::min(count, 1), shown);
        ++found;
    }
};

// The items of every value of a list option, in order, each with the value that holds it.
std::vector<std::pair<std::string, std::string>> list_items(const option_request& r) {
    std::vector<std::pair<std::string, std::string>> items;
    for (int32_t j = 1; j <= r.stored(); ++j)
        for (std::string& item : split_items(r.value(j))) items.emplace_back(item, r.value(j));
    return items;
}

void read_chromosomes(option_request& r, Vec<int32_t>& list, int32_t& n) {
    r.need_value(" : No chromosome numbers supplied.");
    std::vector<int32_t> chr;
    for (const auto& [item, whole] : list_items(r)) {
        int32_t c = 0;
        if (!int_of(item, c)) r.with(whole, " : Invalid chromosome number. Integer value only.");
        chr.push_back(c);
    }
    list.assign(static_cast<int64_t>(chr.size()), 0);
    for (std::size_t k = 0; k < chr.size(); ++k) list(static_cast<int64_t>(k) + 1) = chr[k];
    n = static_cast<int32_t>(chr.size());
    r.echo(true);
}

template <std::size_t N>
void read_cleanup_flags(option_request& r, std::array<bool, N>& selection) {
    r.need_value(" : No flags supplied.");
    selection.fill(false);
    for (const auto& [item, whole] : list_items(r)) {
        if (item.rfind("all", 0) == 0) break;
        int32_t code = 0;
        if (!int_of(item, code))
            r.with(whole, " : Invalid flag code. Integer values or \"all\" only.");
        if (code < 1 || code > static_cast<int32_t>(N))
            r.with(whole, " : Invalid flag code. The value should be >=1 and <=" + qc_i0(N));
        selection[static_cast<std::size_t>(code - 1)] = true;
    }
    r.echo(true);
}

// A threshold option: 0 < v (< or <=) upper, stored widened from single precision.
void read_threshold(option_request& r, const char* missing, const char* bad, bool low_open,
                    double upper, bool upper_open, double& field) {
    r.need_value(missing);
    const float v = r.number(bad);
    const bool low_ok = low_open ? v > 0.0f : v >= 0.0f;
    const bool up_ok = upper_open ? v < upper : v <= upper;
    if (!(low_ok && up_ok)) r.range(bad);
    field = static_cast<double>(v);
    r.echo();
}

// Every option word the tool reads: the spellings the option kernel looks for (gathered by a
// pass whose getter finds none of them) and the words looked at before it.
std::vector<std::string> known_option_words() {
    std::vector<std::string> words = {"--help", "--long-help", "--version", "--script"};
    qc_state unused = qc_default_state();
    int32_t found = 0;
    const qc_value_getter gather = [&words](std::string_view name, int32_t& count, Vec<float>*,
                                            Vec<std::string>*, std::vector<std::string>*) {
        words.emplace_back(name);
        count = -1;
    };
    QC_GET_CMDARG_KERNEL(unused, gather, found);
    return words;
}

// How many of the values that follow an option word the option reads: none (a switch), the
// first, or all of them (the list options).
enum class values_read { none, first, all };

values_read option_values(std::string_view word) {
    // Each word between blanks.
    static constexpr std::string_view switches =
        " --help --long-help --version --no-qc --trio --no-trio --duo --remove-markers"
        " --no-remove-markers --remove-animals --no-remove-animals --save-markers-identity"
        " --check-format --no-check-format --outcallrate --outparent_progeny --outparent-progeny"
        " --out_snp_exclusion_error_rate --out-snp-exclusion-error-rate --halt-on-warning"
        " --fastread --no-save-log --no-save-status --no-save-clean --dry-run ";
    static constexpr std::string_view lists =
        " --qc --bound-h2gc --sex-chr --exclude-chr --skip-chr --ped-position"
        " --cleanup-marker-flags --cleanup-animal-flags ";
    const std::string blanked = " " + std::string(word) + " ";
    if (switches.find(blanked) != std::string_view::npos) return values_read::none;
    if (lists.find(blanked) != std::string_view::npos) return values_read::all;
    return values_read::first;
}

// A word written like an option: one or two dashes, then a letter.
bool looks_like_option(std::string_view word) {
    const std::size_t dashes = word.rfind("--", 0) == 0 ? 2 : word.rfind('-', 0) == 0 ? 1 : 0;
    return dashes > 0 && word.size() > dashes &&
           std::isalpha(static_cast<unsigned char>(word[dashes])) != 0;
}

// The warning for an unknown option, naming the values ignored with it (the words after it up
// to the next option on the command line, the rest of its line in a script file), since a word
// written like an option among them (-maf) is not read either.
std::string unknown_option_warning(const std::vector<std::string>& words, std::size_t at,
                                   bool script_line) {
    std::string values;
    int32_t n = 0;
    for (std::size_t k = at + 1; k < words.size(); ++k) {
        if (!script_line && words[k].rfind("--", 0) == 0) break;
        values += " " + words[k];
        ++n;
    }
    if (n == 0) return words[at] + " : unknown option; ignored.";
    return words[at] + " : unknown option; ignored with its value" + (n > 1 ? "s" : "") + values +
           ".";
}

// The warnings for a script line that carries no option: it is passed over (notes, headings),
// but a word on it that begins with "-" was meant as an option and is not read.
void warn_optionless_line(const std::vector<std::string>& words,
                          std::vector<std::string>& warnings) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& w = words[k];
        if (w.rfind('-', 0) != 0) continue;
        warnings.push_back(w.rfind("--", 0) == 0
                               ? w + " : an option after other words on its line; ignored. Each "
                                     "option stands on a line of its own."
                               : w + " : not an option (options begin with \"--\"); ignored.");
    }
}

// The warnings for the words of one source that no option reads, each "<word> : <why>; ignored."
// `words` are the command line's arguments, or the fields of one script line, whose first field
// must be an option and whose other fields are its values. An unknown option, and a word written
// like an option where no option is read, are ignored together with the values after them.
std::vector<std::string> ignored_words(const std::vector<std::string>& words,
                                       const std::vector<std::string>& known, bool script_line) {
    std::vector<std::string> warnings;
    std::string option;  // the option whose values come next; empty before the first
    values_read taken = values_read::none;
    int32_t values = 0;     // words after `option` so far
    bool skipping = false;  // the values of an ignored word
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& w = words[k];
        const bool option_place = !script_line || k == 0;
        if (option_place && w.rfind("--", 0) == 0) {
            // The script getter compares the first 32 characters of a field.
            const std::string looked_up = script_line ? w.substr(0, script_field) : w;
            skipping = std::find(known.begin(), known.end(), looked_up) == known.end();
            if (skipping && looked_up != w &&
                std::find(known.begin(), known.end(), w) != known.end()) {
                warnings.push_back(w +
                                   " : an option read on the command line only (a script "
                                   "field holds " +
                                   std::to_string(script_field) + " characters); ignored.");
            } else if (skipping) {
                warnings.push_back(unknown_option_warning(words, k, script_line));
            } else {
                option = w;
                taken = option_values(w);
                values = 0;
            }
            continue;
        }
        if (option_place && script_line) {
            warn_optionless_line(words, warnings);
            break;
        }
        if (skipping) continue;
        ++values;
        if (taken == values_read::all || (taken == values_read::first && values == 1)) continue;
        if (looks_like_option(w)) {
            skipping = true;
            warnings.push_back(w.rfind("--", 0) == 0
                                   ? w + " : an option on the line of " + option +
                                         "; ignored. Each option stands on a line of its own."
                                   : w + " : not an option (options begin with \"--\"); ignored.");
        } else if (option.empty()) {
            warnings.push_back(w + " : no option before it; ignored.");
        } else {
            warnings.push_back(
                w + " : " + option +
                (taken == values_read::none ? " takes no value" : " takes one value") +
                "; ignored.");
        }
    }
    return warnings;
}

// The fields of a script line: its first script_line characters split at blanks (whole, not cut
// to the 32 characters of a value). With `run_on`, a field that the cut at script_line characters
// ends runs on to its end in the line.
std::vector<std::string> script_line_fields(std::string_view line, bool run_on = false) {
    const std::size_t used = std::min(line.size(), script_line);
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < used && static_cast<int32_t>(fields.size()) < script_fields) {
        while (i < used && line[i] == ' ') ++i;
        if (i >= used) break;
        const std::size_t start = i;
        while (i < used && line[i] != ' ') ++i;
        if (run_on && i == used)
            while (i < line.size() && line[i] != ' ') ++i;
        fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

// The warnings for the words no option reads on the lines of the script file on `unit` (their
// first script_line characters, as the options are read), each led by the file and the line; a
// line that carries no option warns only for its words that begin with "-".
std::vector<std::string> script_warnings(int32_t unit, std::string_view name,
                                         const std::vector<std::string>& known) {
    std::vector<std::string> warnings;
    rewind_unit(unit);
    std::string line;
    for (int64_t n = 1; read_text_line(unit, line, script_line) == iostat_ok; ++n) {
        for (const std::string& w : ignored_words(script_line_fields(line), known, true))
            warnings.push_back("script file " + std::string(name) + ", line " + std::to_string(n) +
                               ": " + w);
    }
    return warnings;
}

// A warning about the option words, on the console now and kept for the log, which opens once
// the options are read and checked.
void warn_option_words(qc_state& s, const std::string& line) {
    console_line(line);
    s.option_warnings.push_back(line);
}

// Prints the warnings. They do not halt a run under --halt-on-warning, which halts on the
// warnings of the checks: the words are ignored and the run is the run without them.
void warn_ignored_words(qc_state& s, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) warn_option_words(s, "WARNING: " + w);
}

// Sets the fields governed by the log option `r` has just found (--save-log, --no-save-log or
// --dry-run). A --save-log without a value leaves the name as it is: the full reading stops on
// it before this, and the reading of the log options alone passes over it.
void apply_log_option(qc_state& s, const option_request& r) {
    if (r.name == "--save-log") {
        if (r.count > 0) s.log_file = qc_name_field(r.name_value());
    } else if (r.name == "--no-save-log") {
        s.log_unit = -1;
        s.log_file = fit("", qc_name_length);
    } else if (r.name == "--dry-run") {
        s.dry_run = true;
        s.log_unit = -1;
    }
}

// The script file held open on `unit` as a source of options.
qc_value_getter script_getter(int32_t unit) {
    return [unit](std::string_view n, int32_t& c, Vec<float>* re, Vec<std::string>* tx,
                  std::vector<std::string>* whole) {
        qc_get_script_values(unit, n, c, re, tx, whole);
    };
}

// The values of `name` on the command line as they stand, found as the argument module finds
// them (the first argument equal to the name, then the arguments up to the next one that begins
// with "--"), but whole, where the module keeps 250 characters of each.
std::vector<std::string> whole_cmdarg_values(std::string_view name) {
    const std::string option = left_adjust(name);
    const int n = command_argument_count();
    for (int i = 1; i <= n; ++i) {
        if (!text_eq(left_adjust(fit(command_argument(i), cmdarg_length)), option)) continue;
        std::vector<std::string> values;
        for (int j = i + 1; j <= n; ++j) {
            std::string v = left_adjust(command_argument(j));
            if (v.compare(0, 2, "--") == 0) break;
            values.push_back(std::move(v));
        }
        return values;
    }
    return {};
}

int32_t default_team_size() {
    int32_t n = 1;
#pragma omp parallel
    {
#pragma omp single
        n = omp_get_num_threads();
    }
    return n;
}

}  // namespace

void qc_get_cmdarg_values(std::string_view name, int32_t& count, Vec<float>* reals,
                          Vec<std::string>* texts, std::vector<std::string>* whole) {
    get_cmdarg_values(name, count, reals, texts);
    if (whole) *whole = count > 0 ? whole_cmdarg_values(name) : std::vector<std::string>{};
}

void qc_get_script_values(int32_t unit, std::string_view name, int32_t& count, Vec<float>* reals,
                          Vec<std::string>* texts, std::vector<std::string>* whole) {
    count = -1;
    if (texts)
        for (std::string& t : *texts) t.assign(t.size(), ' ');
    if (reals) reals->assign(reals->size(), 0.0f);
    if (whole) whole->clear();
    rewind_unit(unit);
    std::string line;
    // Whole lines, for a value that the cut at script_line characters would end.
    while (read_text_line(unit, line) == iostat_ok) {
        const std::vector<std::string> fields = script_line_fields(line, true);
        if (fields.empty() || !text_eq(fields[0].substr(0, script_field), name)) continue;
        count = static_cast<int32_t>(fields.size()) - 1;
        for (int32_t j = 1; j <= count; ++j) {
            const std::string& field = fields[static_cast<std::size_t>(j)];
            const std::string v = field.substr(0, script_field);
            if (texts && j <= texts->size()) {
                std::string& t = (*texts)(j);
                t = fit(v, t.size());
            }
            if (reals && j <= reals->size()) (*reals)(j) = real_of(v);
            if (whole) whole->push_back(field);
        }
        return;
    }
}

void qc_get_cmdarg_first(const std::vector<std::string>& names, int32_t& count, Vec<float>* reals,
                         Vec<std::string>* texts) {
    count = -1;
    if (!reals && !texts) return;
    for (const std::string& n : names) {
        get_cmdarg_values(n, count, reals, texts);
        if (count >= 0) return;
    }
}

void qc_echo_cmdarg(std::string_view name, int32_t count, const Vec<std::string>* texts,
                    std::optional<int32_t> unit) {
    if (unit && *unit >= 0) print_cmdarg(name, count, nullptr, texts, *unit);
    print_cmdarg(name, count, nullptr, texts);
}

void QC_GET_CMDARG_KERNEL(qc_state& s, const qc_value_getter& getter, int32_t& found) {
    found = 0;
    option_request r(getter, found);

    if (r.look({"--marker", "--snpfile"})) {
        s.marker_file = r.file(" : No marker file supplied.", " : Marker file not found.");
        if (const std::string t = not_regular_file(r.name_value()); !t.empty()) {
            r.with(r.name_value(), t);
        }
        s.have_markers = true;
        r.echo_name();
    }
    if (r.look({"--snpfile-header"})) {
        r.need_value(" : No value supplied.");
        const char* bad = " : invalid value or out of range; header<1";
        const int32_t n = static_cast<int32_t>(r.number(bad));
        if (n < 1) r.range(bad);
        s.header_lines = n;
        r.echo();
    }
    if (r.look({"--xrefid"})) {
        s.xrefid_file = r.file(" : No XrefID file supplied.", " : XrefID file not found.");
        s.have_xrefid = true;
        s.integer_pedigree = true;
        r.echo_name();
    }
    if (r.look({"--map", "--mapfile", "--chrinfo"})) {
        s.map_file = r.file(" : No map file supplied.", " : Map file not found.");
        s.have_map = true;
        r.echo_name();
    }
    if (r.look({"--ffile", "--maffile", "--freqfile"})) {
        s.maf_file = r.file(" : No maf file supplied.", " : MAF file not found.");
        s.have_maf = true;
        r.echo_name();
    }
    if (r.look({"--ped", "--pedfile"})) {
        s.pedigree_file = r.file(" : No pedigree file supplied.", " : Pedigree file not found.");
        s.have_pedigree = true;
        r.echo_name();
    }
    if (r.look({"--qcfile", "--statfile", "--statusfile"})) {
        s.status_file_read = r.file(" : No QC file supplied.", " : QC file not found.");
        s.read_status = true;
        r.echo_name();
    }
    if (r.look({"--qc"})) {
        r.need_value(" : No QC-items supplied.");
        s.qc_crm = s.qc_cra = s.qc_maf = s.qc_mono = s.qc_hwe = s.qc_par = false;
        for (const auto& [item, whole] : list_items(r)) {
            if (item == "crm")
                s.qc_crm = true;
            else if (item == "cra")
                s.qc_cra = true;
            else if (item == "maf")
                s.qc_maf = true;
            else if (item == "mono")
                s.qc_mono = true;
            else if (item == "hwe")
                s.qc_hwe = true;
            else if (item == "par")
                s.qc_par = true;
            else if (item == "h2gc")
                s.qc_h2gc = true;
            else if (item == "all")
                s.qc_crm = s.qc_cra = s.qc_maf = s.qc_mono = s.qc_hwe = true;
            else if (item == "drumel" || item == "druMEL" || item == "drumelk" || item == "druMELk")
                s.qc_crm = s.qc_cra = s.qc_maf = s.qc_mono = true;
            else
                r.with(item, " : unknown QC item");
        }
        r.echo(true);
    }
    if (r.look({"--no-qc"})) {
        s.qc_crm = s.qc_cra = s.qc_maf = s.qc_mono = s.qc_hwe = s.qc_par = s.qc_h2gc = false;
        r.echo();
    }
    if (r.look({"--crm", "--callrate"})) {
        read_threshold(r, " : No call rate supplied.", " : invalid value or out of range; 0<crm<=1",
                       true, 1.0, false, s.crm_threshold);
        s.qc_crm = true;
    }
    if (r.look({"--cra", "--callrateanim"})) {
        read_threshold(r, " : No call rate supplied.", " : invalid value or out of range; 0<cra<=1",
                       true, 1.0, false, s.cra_threshold);
        s.qc_cra = true;
    }
    if (r.look({"--maf", "--minfreq"})) {
        read_threshold(r, " : No value supplied.", " : invalid value or out of range; 0<maf<=0.5",
                       true, 0.5, false, s.maf_threshold);
        s.qc_maf = true;
    }
    if (r.look({"--hwe"})) {
        r.need_value(" : No value supplied.");
        const char* bad = " : invalid value or out of range; 0<hwe";
        const float v = r.number(bad);
        if (!(v > 0.0f)) r.range(bad);
        s.hwe_threshold = static_cast<double>(v);
        s.qc_hwe = true;
        r.echo();
    }
    if (r.look({"--hwep"})) {
        read_threshold(r, " : No value supplied.", " : invalid value or out of range; 0<hwep<1.0",
                       true, 1.0, true, s.hwep_threshold);
        s.qc_hwe = true;
    }
    if (r.look({"--trio"})) {
        s.trio = true;
        r.echo();
    }
    if (r.look({"--no-trio"})) {
        s.trio = false;
        r.echo();
    }
    if (r.look({"--duo"})) {
        s.trio = false;
        r.echo();
    }
    if (r.look({"--bound-h2gc"})) {
        r.need_value(" : No values supplied.");
        s.h2gc_bounds = {0.0, 0.0};
        std::size_t k = 0;
        for (const auto& [item, whole] : list_items(r)) {
            float v = 0.0f;
            if (!list_parse_real(item, v)) r.with(item, " : invalid values for heritability");
            if (!(v > 0.0f && v < 1.0f)) r.range(" : invalid value or out of range; 0<h2gc<1.0");
            if (k == 2) break;  // a third item is checked, not stored
            s.h2gc_bounds[k++] = static_cast<double>(v);
        }
        r.echo(true);
    }
    if (r.look({"--exclude-marker-list"})) {
        s.exclude_marker_file =
            r.file(" : No marker-list file supplied.", " : Marker-list file not found.");
        s.exclude_marker_list = true;
        r.echo_name();
    }
    if (r.look({"--exclude-animal-list"})) {
        s.exclude_animal_file =
            r.file(" : No animal-list file supplied.", " : Animal-list file not found.");
        s.exclude_animal_list = true;
        r.echo_name();
    }
    if (r.look({"--skip-marker-list"})) {
        const std::string f =
            r.file(" : No marker-list file supplied.", " : Marker-list file not found.");
        if (text_eq(f, s.exclude_marker_file))
            r.with(r.name_value(), " : Same as the \"excluded marker\" file.");
        s.skip_marker_file = f;
        s.skip_marker_list = true;
        r.echo_name();
    }
    if (r.look({"--skip-animal-list"})) {
        const std::string f =
            r.file(" : No animal-list file supplied.", " : Animal-list file not found.");
        if (text_eq(f, s.exclude_animal_file))
            r.with(r.name_value(), " : Same as the \"excluded animal\" file.");
        s.skip_animal_file = f;
        s.skip_animal_list = true;
        r.echo_name();
    }
    const auto flag = [&r](std::initializer_list<const char*> names, bool& field, bool value) {
        if (!r.look(names)) return;
        field = value;
        r.echo();
    };
    flag({"--remove-markers"}, s.remove_markers, true);
    flag({"--no-remove-markers"}, s.remove_markers, false);
    flag({"--remove-animals"}, s.remove_animals, true);
    flag({"--no-remove-animals"}, s.remove_animals, false);
    if (r.look({"--check-identity"})) {
        if (r.count > 0) {
            const std::string f = r.name_value();
            if (!file_exists(f)) r.with(f, " : Marker file not found.");
            if (is_directory(f)) r.with(f, directory_text);
            if (const std::string t = not_regular_file(f); !t.empty()) r.with(f, t);
            s.second_marker_file = qc_name_field(f);
        }
        s.check_identity = true;
        r.echo_name();
    }
    if (r.look({"--threshold-identity"})) {
        read_threshold(r, " : No value supplied.",
                       " : invalid value or out of range; 0<threshold<1", false, 1.0, false,
                       s.identity_threshold);
    }
    if (r.look({"--num-markers-identity", "--random-markers-identity"})) {
        r.need_value(" : No value supplied.");
        const char* bad = " : invalid value or out of range; 0<=N";
        const int32_t n = static_cast<int32_t>(r.number(bad));
        if (n < 1) r.range(bad);
        s.random_subset = n;
        r.echo();
    }
    if (r.look({"--subset-file-identity", "--fixed-markers-identity"})) {
        s.subset_file = r.file(" : No file name supplied.", " : Subset-marker file not found.");
        s.subset_mode = fit("file", 4);
        r.echo_name();
    }
    flag({"--save-markers-identity"}, s.save_subset, true);
    flag({"--check-format"}, s.check_format, true);
    flag({"--no-check-format"}, s.check_format, false);
    flag({"--outcallrate"}, s.out_callrate, true);
    if (r.look({"--number_parent_progeny_evaluations", "--number-parent-progeny-evaluations"})) {
        r.need_value(" : No value supplied.");
        const char* bad = " : invalid value or out of range; 0<number_parent_progeny_evaluations";
        const int32_t n = static_cast<int32_t>(r.number(bad));
        if (n < 1) r.range(bad);
        s.min_comparisons = n;
        r.echo();
    }
    if (r.look({"--exclusion_threshold", "--exclusion-threshold"})) {
        read_threshold(r, " : No value supplied.",
                       " : invalid value or out of range; 0<exclusion_threashold<1.0", true, 1.0,
                       true, s.animal_error_threshold);
    }
    if (r.look({"--exclusion_threshold_snp", "--exclusion-threshold-snp"})) {
        read_threshold(r, " : No value supplied.",
                       " : invalid value or out of range; 0<exclusion_threashold_snp<1.0", true,
                       1.0, true, s.marker_error_threshold);
    }
    flag({"--outparent_progeny", "--outparent-progeny"}, s.out_parent_progeny, true);
    flag({"--out_snp_exclusion_error_rate", "--out-snp-exclusion-error-rate"}, s.out_snp_error_rate,
         true);
    if (r.look({"--sex-chr"})) read_chromosomes(r, s.sex_chr, s.n_sex_chr);
    if (r.look({"--exclude-chr"})) read_chromosomes(r, s.exclude_chr, s.n_exclude_chr);
    if (r.look({"--skip-chr"})) read_chromosomes(r, s.skip_chr, s.n_skip_chr);
    flag({"--halt-on-warning"}, s.halt_on_warning, true);
    flag({"--fastread"}, s.fast_read, true);
    if (r.look({"--marker-storage"})) {
        r.need_value(" : No storage type specified.");
        const std::string type = r.value();
        if (type == "pack")
            s.storage = fit("pack32", 8);
        else if (type == "int")
            s.storage = fit("int8", 8);
        else if (type == "real")
            s.storage = fit("real64", 8);
        else
            qc_error_stop(type + " : Illegal stotage type.");
        r.echo();
    }
    if (r.look({"--num-threads"})) {
        r.need_value(" : No threads supplied.");
        const std::string v = r.value();
        int32_t n = 0;
        if (v.rfind("all", 0) == 0 || v.rfind("max", 0) == 0 || v == "0") {
            n = std::min(default_team_size(), max_user_threads);
        } else if (!int_of(v, n)) {
            r.range(" : the number of threads invalid.");
        } else if (n < 1 || n > max_user_threads) {
            r.range(" : invalid value or out of range; 1<=num-threads<=" + qc_i0(max_user_threads));
        }
        s.n_threads = n;
        r.echo();
    }
    if (r.look({"--gzip-level"})) {
        r.need_value(" : No level supplied.");
        int32_t n = 0;
        if (!int_of(r.value(), n) || n > 9) r.range(" : the invalid level.");
        s.gzip_level = n;
        r.echo();
    }
    if (r.look({"--ped-depth"})) {
        r.need_value(" : No pedigree depth supplied.");
        const std::string v = r.value();
        int32_t n = 0;
        if (v.rfind("all", 0) == 0 || v == "0")
            n = 2147483647;
        else if (!int_of(v, n))
            r.range(" : Pedigree depth invalid.");
        s.pedigree_depth = n;
        r.echo();
    }
    if (r.look({"--ped-position"})) {
        r.need_value(" : No positions supplied.");
        std::vector<int32_t> p;
        for (const auto& [item, whole] : list_items(r)) {
            int32_t k = 0;
            // Fields count from 1: a position below it names no field of a line.
            if (!int_of(item, k) || k < 1) r.with(item, " : invalid position specification.");
            if (p.size() < 3) p.push_back(k);
        }
        if (p.size() < 3) r.no_value(" : three positions must be specified.");
        if (p[0] == p[1] || p[0] == p[2] || p[1] == p[2])
            r.no_value(" : all positions should be different.");
        s.pedigree_positions = {p[0], p[1], p[2]};
        r.echo(true);
    }
    if (r.look({"--upg"})) {
        r.need_value(" : No UPG definition supplied.");
        const std::string word = fit(r.value(), 10);
        if (word != fit("zero", 10) && word != "zero+negat" && word != fit("negative", 10))
            qc_error_stop(r.value() + " : invalid keyword for UPG definition.");
        s.unknown_parent_word = word;
        r.echo();
    }
    if (r.look({"--save-log"})) {
        r.need_value(" : No name of log file supplied.");
        apply_log_option(s, r);
        r.echo_name();
    }
    if (r.look({"--no-save-log"})) {
        apply_log_option(s, r);
        r.echo();
    }
    if (r.look({"--save-status"})) {
        r.need_value(" : No name of status file supplied.");
        s.save_status = true;
        s.status_file = qc_name_field(r.name_value());
        r.echo_name();
    }
    if (r.look({"--no-save-status"})) {
        s.save_status = false;
        s.status_file = fit("", qc_name_length);
        r.echo();
    }
    if (r.look({"--save-clean"})) {
        if (r.count > 0) {
            const std::string v = r.name_value();
            if (v.empty()) r.with("\"" + v + "\"", " : empty suffix not allowed.");
            s.clean_suffix = qc_name_field(v);
        }
        s.save_clean = true;
        r.echo_name();
    }
    flag({"--no-save-clean"}, s.save_clean, false);
    if (r.look({"--cleanup-marker-flags"})) read_cleanup_flags(r, s.cleanup_marker);
    if (r.look({"--cleanup-animal-flags"})) read_cleanup_flags(r, s.cleanup_animal);
    if (r.look({"--dry-run"})) {
        apply_log_option(s, r);
        r.echo();
    }
    if (r.look({"--debug"})) {
        r.need_value(" : No debug level supplied.");
        int32_t n = 0;
        if (!int_of(r.value(), n)) r.range(" : invalid debug level.");
        s.debug = n;
        r.echo();
        // Levels run from 0 (none); a negative one is read, and acts as 0.
        if (n < 0) {
            warn_option_words(s, "WARNING: " + r.name + " " + r.value() +
                                     " : a debug level below 0; it prints nothing more, as "
                                     "level 0.");
        }
    }
}

void qc_script_option(int32_t& count, std::string& name) {
    Vec<std::string> values(2, std::string(256, ' '));
    get_cmdarg_values("--script", count, nullptr, &values);
    name = count > 0 ? std::string(strip(whole_cmdarg_values("--script").front()))
                     : std::string(strip(values(1)));
}

int32_t qc_open_for_reading(std::string_view name) {
    const int32_t unit = qc_free_unit(10);
    if (unit < 0) return -1;
    int iostat = 0;
    open_unit(unit, name,
              open_options{file_status::old, file_form::formatted, file_access::sequential,
                           file_action::read},
              &iostat);
    return iostat == 0 ? unit : -1;
}

void qc_read_log_options(qc_state& s) {
    // The three options in the kernel's order, each setting its fields as the kernel does.
    const auto apply = [&s](const qc_value_getter& getter) {
        int32_t found = 0;
        option_request r(getter, found);
        for (const char* name : {"--save-log", "--no-save-log", "--dry-run"}) {
            if (r.look({name})) apply_log_option(s, r);
        }
    };
    int32_t count = -1;
    std::string name;
    qc_script_option(count, name);
    if (count > 0 && file_exists(name) && !is_directory(name)) {
        // A reading that stopped inside the script file still holds it on its unit.
        const file_inquiry held = inquire_file(name);
        const int32_t unit = held.connected ? held.unit : qc_open_for_reading(name);
        if (unit >= 0) {
            // A script that is not text stopped the run: its log options are not known, and the
            // log goes where the command line puts it.
            try {
                apply(script_getter(unit));
            } catch (const stop_error&) {
            }
            if (!held.connected) close_unit(unit);
        }
    }
    apply(qc_get_cmdarg_values);
}

void qc_read_cmdarg(qc_state& s) {
    if (find_cmdarg("--help") > 0) {
        qc_print_usage();
        stop_normal();
    }
    if (find_cmdarg("--long-help") > 0) {
        qc_print_usage(true);
        stop_normal();
    }
    if (find_cmdarg("--version") > 0) {
        qc_show_banner();
        stop_normal();
    }
    int32_t count = -1;
    std::string name;
    qc_script_option(count, name);
    if (count == 0) qc_error_stop("--script : No script file supplied.");
    const std::vector<std::string> known = known_option_words();
    // Words no option reads, in the script file and on the command line: warned about once both
    // are read, so that --halt-on-warning counts from either source.
    std::vector<std::string> ignored;
    if (count > 0) {
        if (!file_exists(name)) qc_error_stop("--script " + name + " : Script file not found.");
        if (is_directory(name)) qc_error_stop("--script " + name + std::string(directory_text));
        const int32_t unit = qc_open_for_reading(name);
        if (unit < 0) qc_error_stop("--script " + name + " : Script file not opened correctly.");
        console_line("Options from the script file: " + name);
        int32_t found = 0;
        QC_GET_CMDARG_KERNEL(s, script_getter(unit), found);
        if (found > 0)
            console_line("The above options may be overwritten by the command-line options.");
        ignored = script_warnings(unit, name, known);
        close_unit(unit);
    }
    console_line("Options from the command-line:");
    int32_t found = 0;
    QC_GET_CMDARG_KERNEL(s, qc_get_cmdarg_values, found);
    if (found == 0) console_line("    No options specified.");
    std::vector<std::string> arguments;
    for (int i = 1; i <= command_argument_count(); ++i) arguments.push_back(command_argument(i));
    for (std::string& w : ignored_words(arguments, known, false)) ignored.push_back(std::move(w));
    warn_ignored_words(s, ignored);
}

}  // namespace quarnel
