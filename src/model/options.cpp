// OPTION lookup over the parameter file on unit 40.
#include "model/options.h"

#include <vector>

#include "base/console.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"
#include "base/line_input.h"

namespace quarnel {

namespace {

constexpr std::size_t option_line_length = 400;  // option lines are read into 400 characters
constexpr int32_t lookup_max_fields = 1003;      // OPTION, the keyword and 1001 values
constexpr int32_t check_max_fields = 1000;
constexpr std::size_t check_field_length = 50;

// The fields of one option line as the lookup splits it: the first 400 characters, cut before
// a "#" that is not the first character. Too many fields stop as the splitter does.
std::vector<std::string_view> option_fields(std::string_view buf, int32_t max_fields) {
    std::vector<std::string_view> f = blank_fields(buf);
    if (static_cast<int64_t>(f.size()) > max_fields) {
        split_overflow("nums2", fit(buf, 80), max_fields);
    }
    return f;
}

// The first 400 characters of a line, cut before a "#" that is not its first character.
std::string_view lookup_buffer(std::string_view raw) {
    std::string_view buf = raw.substr(0, option_line_length);
    const std::size_t h = buf.find('#');
    if (h != std::string_view::npos && h > 0) buf = buf.substr(0, h);
    return buf;
}

option_lookup_observer lookup_observer = nullptr;

}  // namespace

void set_option_lookup_observer(option_lookup_observer f) { lookup_observer = f; }

void lookup_option(std::string_view keyword, int32_t& nvalues, Vec<float>* values,
                   Vec<std::string>* texts, std::optional<bool> no_rewind, int32_t* cut_value) {
    if (lookup_observer) lookup_observer(keyword);
    if (!no_rewind.has_value()) rewind_unit(parameter_unit);
    nvalues = -1;
    if (cut_value) *cut_value = 0;
    std::string raw;
    while (read_text_line(parameter_unit, raw) == iostat_ok) {
        const std::vector<std::string_view> f =
            option_fields(lookup_buffer(raw), lookup_max_fields);
        if (f.size() < 2 || f[0] != "OPTION" || !text_eq(f[1], keyword)) continue;

        nvalues = static_cast<int32_t>(f.size()) - 2;
        // Field i + 2 of the line, or nothing past its end (the splitter's array ends at 1003).
        auto field = [&f](int64_t i) -> std::string_view {
            const std::size_t k = static_cast<std::size_t>(i + 1);
            return k < f.size() ? f[k] : std::string_view();
        };
        if (values) {
            for (int64_t i = 1; i <= values->size(); ++i) {
                const std::string_view v = field(i);
                (*values)(i) = v.empty() ? 0.0f : nums2_value(v);
            }
        }
        if (texts) {
            for (int64_t i = 1; i <= texts->size(); ++i) {
                std::string& t = (*texts)(i);
                t = fit(field(i), t.size());
            }
        }
        // A value beyond the 400-character buffer would be lost without a word.
        const std::string_view whole = std::string_view(raw);
        const std::size_t hash = whole.find('#');
        const std::string_view text = hash == 0 ? whole : whole.substr(0, hash);
        if (len_trim(text) > option_line_length) {
            console_line(" Warning: the OPTION line of \"" + std::string(trim(keyword)) +
                         "\" is longer than 400 characters; only its first 400 are read");
            // The last field read runs on past the buffer: what was read of it is not its value.
            const std::string_view last = f.back();
            const bool at_end = last.data() + last.size() == raw.data() + option_line_length;
            if (cut_value && f.size() > 2 && at_end && text[option_line_length] != ' ') {
                *cut_value = nvalues;
            }
        }
        return;
    }
}

void stop_option_not_finite(std::string_view keyword, std::string_view text) {
    stop_with("not a finite number in OPTION ", keyword, ": ", trim(text));
}

void lookup_option_r8(std::string_view keyword, int32_t& nvalues, Vec<double>& values,
                      Vec<std::string>* texts) {
    Vec<float> single(values.size(), 0.0f);
    lookup_option(keyword, nvalues, &single, texts);
    if (nvalues < 0) return;
    for (int64_t i = 1; i <= values.size(); ++i) values(i) = static_cast<double>(single(i));
}

void check_option_keys(const Vec<std::string>& keys) {
    rewind_unit(parameter_unit);
    std::string raw;
    while (read_text_line(parameter_unit, raw) == iostat_ok) {
        const std::string_view buf = std::string_view(raw).substr(0, option_line_length);
        const std::vector<std::string_view> f = option_fields(buf, check_max_fields);
        if (f.size() < 2 || f[0] != "OPTION") continue;
        const std::string key = fit(f[1], check_field_length);
        bool known = false;
        for (const std::string& k : keys) {
            if (trim(key) == trim(k)) {
                known = true;
                break;
            }
        }
        if (known) continue;
        list_write();
        console_line(" ***** OPTION NOT valid for this program !!!! ");
        console_line("       \"" + std::string(strip(key)) + "\"");
        console_line("       Check for typing errors (e.g. upper/lower cases) in the key");
        stop(1);
    }
}

void warn_unknown_option_keys(const std::vector<std::string_view>& keys,
                              const std::vector<std::string_view>& single_step_keys) {
    rewind_unit(parameter_unit);
    std::vector<std::string> named;
    std::string raw;
    auto listed = [](std::string_view key, const std::vector<std::string_view>& list) {
        for (std::string_view k : list)
            if (text_eq(key, k)) return true;
        return false;
    };
    while (read_text_line(parameter_unit, raw) == iostat_ok) {
        const std::vector<std::string_view> f =
            option_fields(lookup_buffer(raw), lookup_max_fields);
        if (f.size() < 2 || f[0] != "OPTION") continue;
        const std::string_view key = f[1];
        bool seen = false;
        for (const std::string& k : named) seen = seen || k == key;
        if (seen) continue;
        // A genomic option in a run without genotypes is read by no one, so it would change
        // nothing without a word.
        const char* what = listed(key, single_step_keys) ? "OPTION keyword read only in "
                                                           "single-step runs: ignored"
                           : listed(key, keys)           ? nullptr
                                                         : "unknown OPTION keyword, ignored";
        if (!what) continue;
        named.emplace_back(key);
        list_write("Warning: " + std::string(what) + ", in parameter file " +
                       unit_name(parameter_unit) + ", line",
                   static_cast<int32_t>(unit_line_number(parameter_unit)), ": " + std::string(key));
    }
}

}  // namespace quarnel
