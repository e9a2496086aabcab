// Reading the parameter file into the model description.
#include "main/parameter_file.h"

#include <charconv>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/console.h"
#include "base/line_input.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/run_inputs.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "model/data_lines.h"
#include "model/options.h"
#include "model/utilities.h"

namespace quarnel {

namespace {

constexpr int32_t max_fields = 70;
constexpr std::size_t field_length = 40;

// The next non-comment line of the parameter file, split into 40-character fields. At the end of
// the file n = -1 and the fields are blank, so a missing line reads as an empty one.
struct line_reader {
    Vec<int32_t> ivals = Vec<int32_t>(max_fields, 0);
    Vec<std::string> fields = fixed_texts(max_fields, field_length);
    int32_t n = 0;

    void next() {
        read_line_nocomment(parameter_unit, ivals, fields, n);
        if (n < 0) {
            for (std::string& f : fields) f.assign(field_length, ' ');
        }
    }
    std::string_view field(int32_t k) const { return fields(k); }
    bool is(std::string_view keyword) const { return n >= 1 && text_eq(fields(1), keyword); }
};

// A field as a whole integer: an optional minus sign and digits that fit 4 bytes. Anything else
// stops the run, so that a word or a cut field is never taken for a count or a position.
int32_t field_integer(std::string_view field, std::string_view what) {
    const std::string_view f = strip(field);
    int32_t v = 0;
    const char* end = f.data() + f.size();
    const auto r = std::from_chars(f.data(), end, v);
    if (f.empty() || r.ec != std::errc() || r.ptr != end || f[0] == '+') {
        stop_with("not an integer in the parameter file, ", what, ": ", f);
    }
    return v;
}

int32_t field_at_least(std::string_view field, std::string_view what, int32_t low) {
    const int32_t v = field_integer(field, what);
    if (v < low) stop_with("parameter file: ", what, " must be at least", low, ", found", v);
    return v;
}

void expect_keyword(line_reader& in, std::string_view keyword, std::string_view message) {
    in.next();
    if (!in.is(keyword)) stop_with(message);
}

std::string parameter_file_name(std::optional<std::string_view> file_name) {
    if (file_name) return fit(left_adjust(fit(*file_name, file_name_length)), file_name_length);
    // The name is taken whole, however long (a path deep in folders passes 250 characters): a
    // name cut or dropped would read another file, or wait for a name on standard input.
    std::string name;
    const bool usable = command_argument_count() >= 1 && command_argument(1).rfind("--", 0) != 0;
    if (usable) {
        name = command_argument(1);
    } else {
        console_write(" name of parameter file?");
        console_flush();
        if (read_text_line(input_unit, name) != iostat_ok)
            stop_with("end of input while reading the parameter file name");
    }
    name = left_adjust(name);
    if (name.size() < file_name_length) name.resize(file_name_length, ' ');
    return name;
}

// n numbers in free format from the parameter file into a column-major array (column by
// column: number k goes to row (k-1) mod t + 1, column (k-1) div t + 1 of a t x t matrix).
// A value that is not finite (NaN, an infinity, beyond the range) stops the run naming the file,
// the line and the element; false for any other failure to read n x n numbers.
bool read_matrix(double* target, int32_t n) {
    int64_t item = 0;
    const int st = list_read_finite(parameter_unit, target, static_cast<int64_t>(n) * n, item);
    if (st == iostat_not_finite) {
        const int64_t k = item - 1;
        stop_with("not a finite number in parameter file ", trim(model_desc.parfile), ", line",
                  line_number(parameter_unit), ", row", static_cast<int32_t>(k % n + 1), ", column",
                  static_cast<int32_t>(k / n + 1), ": ", shown_line(parameter_unit));
    }
    return st == iostat_ok;
}

// Bytes of the model description for ntrait traits and neff effects: a (co)variance block of
// maxcorr x maxcorr per effect dominates, with the effect's texts and positions.
double model_description_bytes(int32_t ntrait, int32_t neff) {
    const double t = ntrait;
    const double per_effect = 8.0 * maxcorr * maxcorr + 2.0 * (file_name_length + 32) +
                              (spare_tag_length + 32) + 4.0 * (5 + 2 * t) + 24;
    return neff * per_effect + 8.0 * (2 * t * t + 2 * t);
}

void read_effects(line_reader& in, model_description& m) {
    const int32_t nt = m.ntrait;
    for (int32_t e = 1; e <= m.neff; ++e) {
        in.next();
        if (in.n != nt + 2 && in.n != 2 * nt + 2) {
            stop_with("too few or too many numbers for effect ", e, ". Was ", in.n);
        }
        for (int32_t t = 1; t <= nt; ++t) {
            m.pos_eff(e, t) = field_at_least(in.field(t), "effect position", 0);
        }
        m.nlev(e) = field_at_least(in.field(nt + 1), "number of levels", 1);
        const std::string_view type = in.field(nt + 2).substr(0, 3);
        if (type == "cro") {
            m.effect_type(e) = 0;
        } else if (type == "cov") {
            m.effect_type(e) = 1;
            if (in.n == 2 * nt + 2) {
                for (int32_t t = 1; t <= nt; ++t) {
                    m.nested_pos(e, t) =
                        field_at_least(in.field(nt + 2 + t), "nesting position", 0);
                }
            }
        } else {
            list_write("Unknown type of effect: ", in.field(nt + 2));
        }
    }
}

void stop_unknown_random_type(std::string_view field) {
    list_write("unknown RANDOM-TYPE: ", field);
    list_write(" Should be diagonal, AR(1), add_animal, add_sire",
               " add_an_upg, add_an_upginb, add_an_usym, ");
    list_write(" add_an_metafounders, add_an_bees, add_an_bees_inb,");
    list_write(" add_an_auto, add_an_exact,");
    list_write(" user_file, user_file_inv, or par_domin");
    stop(1);
}

// One random group after its RANDOM_GROUP line.
void read_random_group(line_reader& in, model_description& m) {
    in.next();
    if (in.n < 1 || in.n > m.neff) {
        stop_with("line after RANDOM_GROUP has too few or too many numbers");
    }
    std::vector<int32_t> members(in.n);
    for (int32_t l = 1; l <= in.n; ++l) {
        members[l - 1] = field_integer(in.field(l), "effect after RANDOM_GROUP");
    }
    auto print_members = [&](list_line& line) {
        for (int32_t v : members) line << v;
    };
    const int32_t first = members.front();
    if (first < 1 || members.back() > m.neff) {
        list_line line;
        line << "number ";
        print_members(line);
        line << " after RANDOM_GROUP out of range";
        console_line(line.str());
        stop(1);
    }
    for (int32_t l = 1; l <= in.n; ++l) {
        if (members[l - 1] != first + l - 1) {
            list_line line;
            line << " correlated effects:";
            print_members(line);
            line << " should be consecutive";
            console_line(line.str());
            stop(1);
        }
    }
    m.group_size(first) = in.n;

    expect_keyword(in, "RANDOM_TYPE", " RANDOM_TYPE not found");
    in.next();
    const int32_t code = random_type_of_word(in.field(1));
    if (code == rt_add_an_mf) {
        list_write("add_an_mf is not well implemented");
        list_write("use add_an_meta instead");
        stop(1);
    }
    if (code == 0) stop_unknown_random_type(in.field(1));
    m.random_type(first) = code;

    in.next();
    if (!in.is("FILE")) stop_with(" FILE for random effect ", first, " not found");
    in.next();
    m.random_file(first) = fit(in.field(1), file_name_length);
    if (code != rt_diagonal) {
        const std::string name(trim(m.random_file(first)));
        if (name.empty() || !inquire_file(name).exists) {
            list_write(" Error in the FILE statement:");
            list_write();
            list_write(" There is no such pedigree/user-supplied file: ", name);
            stop(1);
        }
        // The data file is read on a unit of its own in every round, and a file is never
        // connected twice: the rounds could not read it as the group's file too.
        if (same_file(name, std::string(trim(m.datafile)))) {
            stop_with("the file " + name + " of the random group of effect " +
                      std::to_string(first) + " is the data file " + std::string(trim(m.datafile)) +
                      ": give the group a copy of it under another name (parameter file " +
                      std::string(trim(m.parfile)) + ", line " +
                      std::to_string(line_number(parameter_unit)) + ")");
        }
        // A file that an earlier random group reads stays connected to that group's unit, and a
        // file is never connected twice: the stop names the two units, and one more line says
        // what to do about it.
        const file_inquiry held = inquire_file(name);
        const bool shared =
            held.connected && held.unit > data_unit && held.unit < data_unit + first;
        try {
            open_unit(data_unit + first, name, input_file_options());
        } catch (const stop_error&) {
            if (shared) {
                console_line(
                    " each random group needs a file of its own: give the group of effect " +
                    std::to_string(first) + " a copy of " + name +
                    " under another name (parameter file " + std::string(trim(m.parfile)) +
                    ", line " + std::to_string(line_number(parameter_unit)) + ")");
            }
            throw;
        }
    }

    expect_keyword(in, "(CO)VARIANCES", " (CO)VARIANCES not found");
    const int32_t n = m.ntrait * m.group_size(first);
    if (n > maxcorr) stop_with("maxcorr should be increased to at least ", n);
    std::vector<double> values(static_cast<std::size_t>(n) * n);
    if (!read_matrix(values.data(), n)) {
        stop_with("error reading variances for effect ", first);
    }
    MatRef<double> g = m.group_matrix(first);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = 1; i <= n; ++i) g(i, j) = values[(j - 1) * n + (i - 1)];
    }
}

void stop_group_count(int32_t read) {
    console_line("ERROR: The program could not read all RANDOM_GROUP in the parameter file - ");
    console_line("       just read the first " + std::to_string(read) + " random effect(s) only.");
    console_line("       There may be a mismatch between the number of effects in a RANDOM_GROUP");
    console_line("       and the order of (CO)VARIANCES. Please make sure that all the correlated");
    console_line("       effects are specified in each RANDOM_GROUP.");
    stop(1);
}

}  // namespace

void count_random_groups(int unit, int32_t& count) {
    count = 0;
    rewind_unit(unit);
    std::string word;
    while (true) {
        word.clear();
        if (list_read(unit, {&word}) != iostat_ok) break;
        const std::string w = left_adjust(word);
        if (w.compare(0, 6, "OPTION") == 0) break;
        if (w.compare(0, 12, "RANDOM_GROUP") == 0) ++count;
    }
    rewind_unit(unit);
}

void read_parameter_file(std::optional<std::string_view> file_name, std::optional<int32_t> echo) {
    model_description& m = model_desc;
    m.parfile = parameter_file_name(file_name);
    const std::string parfile(trim(m.parfile));
    if (echo.value_or(1) > 0) {
        list_write();
        list_write(parfile);
    }
    if (!inquire_file(parfile).exists) {
        list_write("There is no such parameter file.", "\"" + parfile + "\"");
        stop(1);
    }
    open_unit(parameter_unit, parfile, input_file_options());
    check_text_format(parameter_unit);
    int32_t announced = 0;
    count_random_groups(parameter_unit, announced);

    line_reader in;
    in.next();
    if (in.n < 0) stop_with("INPUT FILE EMPTY");
    if (!in.is("DATAFILE")) stop_with("DATAFILE not found");
    in.next();
    m.datafile = fit(in.field(1), file_name_length);
    const std::string datafile(trim(m.datafile));
    if (datafile.empty() || !inquire_file(datafile).exists) {
        stop_with("There is no such data file: ", datafile);
    }

    expect_keyword(in, "NUMBER_OF_TRAITS", "NUMBER_OF_TRAITS not found");
    in.next();
    const int32_t ntrait = field_at_least(in.field(1), "NUMBER_OF_TRAITS", 1);
    expect_keyword(in, "NUMBER_OF_EFFECTS", "NUMBER_OF_EFFECTS not found");
    in.next();
    const int32_t neff = field_at_least(in.field(1), "NUMBER_OF_EFFECTS", 1);
    check_memory_need("the model description", model_description_bytes(ntrait, neff));
    allocate_model_arrays(m, ntrait, neff);

    expect_keyword(in, "OBSERVATION(S)", " OBSERVATION(S) not found");
    in.next();
    if (in.n != ntrait) stop_with(ntrait, " numbers expected after OBSERVATION(S)");
    for (int32_t t = 1; t <= ntrait; ++t) {
        m.pos_obs(t) = field_at_least(in.field(t), "observation position", 1);
    }

    expect_keyword(in, "WEIGHT(S)", " WEIGHT(S) not found");
    in.next();
    if (in.n == 1) {
        m.pos_weight.fill(field_at_least(in.field(1), "weight position", 0));
    } else if (in.n == ntrait) {
        for (int32_t t = 1; t <= ntrait; ++t) {
            m.pos_weight(t) = field_at_least(in.field(t), "weight position", 0);
        }
    } else if (in.n != 0) {
        list_write(
            "Values for WEIGHT can be 'empty line' (no weight), a single number (same "
            "weight for all lines)");
        list_write("or 'ntrait' numbers (different weights for each trait)");
        stop(1);
    }

    expect_keyword(in, "EFFECTS:", " EFFECTS: not found");
    read_effects(in, m);

    expect_keyword(in, "RANDOM_RESIDUAL", " RANDOM_RESIDUAL not found");
    if (!read_matrix(m.R.data(), ntrait)) {
        stop_with("error reading RANDOM_RESIDUAL variances");
    }

    int32_t groups = 0;
    while (true) {
        in.next();
        if (in.n < 0 || !in.is("RANDOM_GROUP")) break;
        read_random_group(in, m);
        ++groups;
    }
    if (groups != announced) stop_group_count(groups);
}

}  // namespace quarnel
