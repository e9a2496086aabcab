// Lookups and value conventions of the genomic options.
#include "genomic/options/option_values.h"

#include <cmath>

#include "base/console.h"
#include "base/format.h"
#include "base/line_input.h"
#include "base/listin.h"
#include "base/runtime.h"
#include "base/text.h"
#include "model/options.h"

namespace quarnel {

namespace {
constexpr int value_buffer = 150;
constexpr std::size_t value_length = 100;
constexpr int pair_buffer = 10;
}  // namespace

void stop_option_conversion(std::string_view key, std::string_view text) {
    stop_with("input conversion error in OPTION ", key, ": ", trim(text));
}

int32_t checked_thread_count(std::string_view key, int64_t n) {
    if (n < 1 || n > max_user_threads) {
        stop_with("OPTION " + std::string(key) + ": the number of threads must be 1 to " +
                  std::to_string(max_user_threads) + ", not " + std::to_string(n));
    }
    return static_cast<int32_t>(n);
}

int32_t thread_option_count(std::string_view key, int64_t n, std::string_view echo) {
    if (n > max_user_threads) {
        stop_with("OPTION " + std::string(key) + ": the number of threads must be at most " +
                  std::to_string(max_user_threads) + ", not " + std::to_string(n));
    }
    const int32_t count = static_cast<int32_t>(n);
    if (count >= 1) {
        echo_formatted(echo, count);
        return count;
    }
    console_line(std::string(echo) + value_text(int32_t{1}) + " (" + value_text(count) +
                 " given: below 1 counts as 1)");
    return 1;
}

float option_value::value(int k) const {
    // The value was read from the text's first 12 characters, and a text that is not a number
    // came back as 0: read it again to tell the two apart.
    const std::string_view t = trim(txt(k));
    float v = 0.0f;
    if (!t.empty() && !read_F_field(t.substr(0, 12), 0, v)) stop_option_conversion(key, t);
    return num(k);
}

double option_value::r8(int k) const {
    const float v = value(k);
    if (!std::isfinite(v)) stop_option_not_finite(key, txt(k));
    return static_cast<double>(v);
}

int32_t option_value::i4(int k) const {
    const float v = value(k);
    if (!std::isfinite(v) || v >= 2147483648.0f || v < -2147483648.0f)
        stop_option_conversion(key, txt(k));
    return static_cast<int32_t>(v);
}

int32_t option_value::int_text(int k) const {
    int64_t v = 0;
    const std::string& t = txt(k);
    if (!read_I_field(std::string_view(t).substr(0, 10), v)) stop_option_conversion(key, t);
    return static_cast<int32_t>(v);
}

double option_value::real_text(int k) const {
    double v = 0.0;
    if (list_read_text(trim(txt(k)), {&v}) != iostat_ok) stop_option_conversion(key, txt(k));
    if (!std::isfinite(v)) stop_option_not_finite(key, txt(k));
    return v;
}

int32_t option_value::int_list_text(int k) const {
    int32_t v = 0;
    if (list_read_text(trim(txt(k)), {&v}) != iostat_ok) stop_option_conversion(key, txt(k));
    return v;
}

int option_value::switch_value(int k) const {
    const std::string_view w = word(k);
    if (w == "1") return 1;
    if (w == "0") return 0;
    return -1;
}

std::string_view option_value::word(int k) const { return trim(txt(k)); }

option_value read_option(std::string_view keyword) {
    option_value o;
    o.key = std::string(keyword);
    o.num = Vec<float>(value_buffer, 0.0f);
    o.txt = fixed_texts(value_buffer, value_length);
    lookup_option(keyword, o.n, &o.num, &o.txt);
    return o;
}

namespace {

void pair_lookup(std::string_view a, std::string_view b, int32_t& n, Vec<float>& values,
                 Vec<std::string>& texts, std::string_view& found) {
    values.fill(0.0f);
    for (std::string& t : texts) t.assign(t.size(), ' ');
    Vec<float> va(pair_buffer, 0.0f), vb(pair_buffer, 0.0f);
    Vec<std::string> ta = fixed_texts(pair_buffer, value_length);
    Vec<std::string> tb = fixed_texts(pair_buffer, value_length);
    int32_t na = -1, nb = -1;
    lookup_option(a, na, &va, &ta);
    lookup_option(b, nb, &vb, &tb);
    if (na >= 0 && nb >= 0) stop_with("Both options were set ", a, " and ", b);
    n = na >= 0 ? na : nb;
    found = nb >= 0 ? b : a;
    const Vec<float>& v = na >= 0 ? va : vb;
    const Vec<std::string>& t = na >= 0 ? ta : tb;
    if (n < 0) return;
    for (int64_t i = 1; i <= pair_buffer; ++i) {
        if (i <= values.size()) values(i) = v(i);
        if (i <= texts.size()) {
            const std::size_t len = std::min(texts(i).size(), value_length);
            texts(i) = fit(std::string_view(t(i)).substr(0, len), texts(i).size());
        }
    }
}

}  // namespace

void read_option_pair(std::string_view a, std::string_view b, int32_t& n, Vec<float>& values,
                      Vec<std::string>& texts) {
    std::string_view found;
    pair_lookup(a, b, n, values, texts, found);
}

option_value read_option_pair(std::string_view a, std::string_view b) {
    option_value o;
    o.num = Vec<float>(pair_buffer, 0.0f);
    o.txt = fixed_texts(pair_buffer, value_length);
    std::string_view found;
    pair_lookup(a, b, o.n, o.num, o.txt, found);
    o.key = std::string(found);
    return o;
}

void message_line(std::string_view text) {
    if (!text.empty() && text.front() == ' ')
        console_line(text);
    else
        list_write(text);
}

void stop_message(std::string_view text) {
    message_line(text);
    stop(1);
}

std::string value_text(int32_t v) { return std::to_string(v); }
std::string value_text(double v) { return std::string(strip(list_text(v))); }
std::string value_text(bool v) { return v ? "T" : "F"; }
std::string value_text(std::string_view v) { return std::string(trim(v)); }

}  // namespace quarnel
