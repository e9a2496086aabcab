// The input side of the format interpreter: fields cut from records by I, F (E, ES, G), A, X,
// T, / and reversion, converted as gfortran's formatted input does; bad data give a status.
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "base/format_program.h"
#include "base/units.h"

namespace quarnel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_word(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (upper(s[i]) != word[i]) return false;
    return true;
}

// Converts the digits gathered in `num` ("ddd.ddd" or "ddd") times 10^exp. Values beyond the
// range of T become infinity or zero, as strtod and strtof give them.
template <class T>
T convert(std::string& num, int64_t exp, bool neg) {
    // Position of the leading nonzero digit: its value is about 10^(lead-1) before scaling.
    int64_t lead = 0;
    bool nonzero = false;
    {
        int64_t before = 0;  // digits before the point
        bool point = false;
        int64_t first = 0;  // index among digits of the first nonzero one
        int64_t k = 0;
        for (char c : num) {
            if (c == '.') {
                point = true;
                continue;
            }
            if (!point) ++before;
            if (c != '0' && !nonzero) {
                nonzero = true;
                first = k;
            }
            ++k;
        }
        lead = before - first;
    }
    T v = 0;
    if (nonzero) {
        // Keep the exponent text short: beyond these bounds the result is 0 or infinity anyway.
        const int64_t limit = 100000 + static_cast<int64_t>(num.size());
        if (exp > limit) exp = limit;
        if (exp < -limit) exp = -limit;
        const std::size_t keep = num.size();
        num.push_back('e');
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, exp);
        num.append(buf, static_cast<std::size_t>(r.ptr - buf));
        const auto res = std::from_chars(num.data(), num.data() + num.size(), v);
        num.resize(keep);
        if (res.ec == std::errc::result_out_of_range)
            v = (lead + exp > 0) ? std::numeric_limits<T>::infinity() : T(0);
    }
    return neg ? -v : v;
}

// Fw.d input of one field: blanks ignored, the value without a point read with d implied
// decimals, an exponent after E, D or Q or after a sign; a sign alone or an empty field is zero.
template <class T>
bool parse_real(std::string_view f, int32_t d, std::string& num, T& value, int32_t scale = 0) {
    std::size_t i = 0;
    const std::size_t n = f.size();
    while (i < n && f[i] == ' ') ++i;
    bool neg = false;
    if (i < n && (f[i] == '+' || f[i] == '-')) {
        neg = f[i] == '-';
        ++i;
        std::size_t j = i;
        while (j < n && f[j] == ' ') ++j;
        if (j == n) {  // a sign alone
            value = T(0);
            return true;
        }
    }
    if (i == n) {
        value = T(0);
        return true;
    }
    // Infinity and NaN, with trailing blanks.
    {
        std::size_t e = n;
        while (e > i && f[e - 1] == ' ') --e;
        const std::string_view w = f.substr(i, e - i);
        if (same_word(w, "INF") || same_word(w, "INFINITY")) {
            value = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
            return true;
        }
        if (same_word(w, "NAN")) {
            value =
                neg ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
            return true;
        }
    }
    num.clear();
    bool point = false;
    bool digits = false;
    for (; i < n; ++i) {
        const char c = f[i];
        if (is_digit(c)) {
            num.push_back(c);
            digits = true;
        } else if (c == '.') {
            if (point) return false;
            point = true;
            num.push_back('.');
        } else if (c == ' ') {
            continue;
        } else {
            break;
        }
    }
    int64_t exp = 0;
    // A scale factor kP divides a field without an exponent by 10^k.
    if (i == n) exp = -int64_t{scale};
    if (i < n) {
        char c = upper(f[i]);
        if (c == 'E' || c == 'D' || c == 'Q') {
            ++i;
            while (i < n && f[i] == ' ') ++i;
            c = i < n ? f[i] : '\0';
        }
        bool eneg = false;
        if (c == '+' || c == '-') {
            eneg = c == '-';
            ++i;
        } else if (!is_digit(c)) {
            return false;
        }
        bool edigits = false;
        for (; i < n; ++i) {
            const char x = f[i];
            if (x == ' ') continue;
            if (!is_digit(x)) return false;
            edigits = true;
            exp = exp * 10 + (x - '0');
            if (exp > 9999) return false;  // gfortran refuses exponents of five digits
        }
        if (!edigits) return false;
        if (eneg) exp = -exp;
    }
    if (!digits) {
        value = neg ? -T(0) : T(0);
        return true;
    }
    if (!point) exp -= d;
    value = convert<T>(num, exp, neg);
    return true;
}

// Iw input of one field into a value of `bits` bits: blanks ignored, an empty field is zero.
bool parse_int(std::string_view f, int bits, int64_t& value) {
    std::size_t i = 0;
    const std::size_t n = f.size();
    while (i < n && f[i] == ' ') ++i;
    if (i == n) {
        value = 0;
        return true;
    }
    bool neg = false;
    if (f[i] == '+' || f[i] == '-') {
        neg = f[i] == '-';
        ++i;
    }
    const uint64_t maxv = (uint64_t{1} << (bits - 1)) - (neg ? 0 : 1);
    uint64_t acc = 0;
    bool any = false;
    for (; i < n; ++i) {
        const char c = f[i];
        if (c == ' ') continue;
        if (!is_digit(c)) return false;
        const auto dgt = static_cast<uint64_t>(c - '0');
        if (acc > (maxv - dgt) / 10) return false;
        acc = acc * 10 + dgt;
        any = true;
    }
    if (!any) return false;
    value = neg ? static_cast<int64_t>(uint64_t{0} - acc) : static_cast<int64_t>(acc);
    return true;
}

const char* target_name(const fmt_target& t) {
    switch (t.index()) {
        case 0:
        case 1:
            return "INTEGER";
        case 2:
        case 3:
            return "REAL";
        default:
            return "CHARACTER";
    }
}

// The records of one input statement: the current one and the column of the next field.
struct record_reader {
    std::string_view rec;
    std::size_t pos = 0;
    bool comma_ends = false;  // a comma ends a numeric field (reads from files)

    // The next field of w columns; the part past the end of the record reads as blanks.
    std::string_view take(std::size_t w, bool numeric) {
        const std::size_t b = std::min(pos, rec.size());
        const std::size_t e = std::min(pos + w, rec.size());
        std::string_view f = rec.substr(b, e - b);
        if (numeric && comma_ends) {
            const std::size_t k = f.find(',');
            if (k != std::string_view::npos) {
                pos = b + k + 1;
                return f.substr(0, k);
            }
        }
        pos += w;
        return f;
    }
    std::string_view rest() {
        const std::size_t b = std::min(pos, rec.size());
        pos = std::max(pos, rec.size());
        return rec.substr(b);
    }
};

[[noreturn]] void input_wrong_type(const format_program& p, const fmt_node& n, std::size_t item,
                                   const char* want, const fmt_target& t) {
    format_fail(p.source, n.at,
                std::string("Expected ") + want + " for item " + std::to_string(item) +
                    " in formatted transfer, got " + target_name(t));
}

// Reads one value under data descriptor n into target t. Returns false on bad data.
bool read_value(record_reader& r, const format_program& p, const fmt_node& n, const fmt_target& t,
                std::size_t item, std::string& num, int32_t scale) {
    const std::size_t k = t.index();
    const bool is_int = k <= 1;
    const bool is_real = k == 2 || k == 3;
    switch (n.op) {
        case fmt_op::op_I:
            if (!is_int) input_wrong_type(p, n, item, "INTEGER", t);
            break;
        case fmt_op::op_F:
        case fmt_op::op_E:
        case fmt_op::op_ES:
        case fmt_op::op_D:
            if (!is_real) input_wrong_type(p, n, item, "REAL", t);
            break;
        case fmt_op::op_A:
            if (k != 4) input_wrong_type(p, n, item, "CHARACTER", t);
            break;
        case fmt_op::op_L:
            input_wrong_type(p, n, item, "LOGICAL", t);
        default:
            break;
    }
    if (k == 4) {
        std::string& s = *std::get<std::string*>(t);
        if (n.w < 0) {
            s.assign(r.rest());
        } else {
            const auto w = static_cast<std::size_t>(n.w);
            if (w > max_record_length) format_fail(p.source, n.at, "End of record");
            s.assign(r.take(w, false));
            s.resize(w, ' ');
        }
        return true;
    }
    if (n.w <= 0) format_fail(p.source, n.at, "Positive width required in format for input");
    const std::string_view f = r.take(static_cast<std::size_t>(n.w), true);
    if (is_int) {
        int64_t v = 0;
        if (!parse_int(f, k == 0 ? 32 : 64, v)) return false;
        if (k == 0) {
            *std::get<int32_t*>(t) = static_cast<int32_t>(v);
        } else {
            *std::get<int64_t*>(t) = v;
        }
        return true;
    }
    const int32_t d = n.d < 0 ? 0 : n.d;
    if (k == 2) {
        float v = 0;
        if (!parse_real(f, d, num, v, scale)) return false;
        *std::get<float*>(t) = v;
    } else {
        double v = 0;
        if (!parse_real(f, d, num, v, scale)) return false;
        *std::get<double*>(t) = v;
    }
    return true;
}

// Runs one input statement; `next_record(line)` gives the following record or a status.
template <class NextRecord>
int run_input(const format_program& p, const std::vector<fmt_target>& targets, bool comma_ends,
              NextRecord&& next_record) {
    format_group_stack stack;
    std::string num;
    record_reader r;
    r.comma_ends = comma_ends;
    int st = next_record(r.rec);
    if (st != iostat_ok) return st;
    std::size_t next = 0;
    const std::size_t count = targets.size();
    std::size_t pc = 0;
    int32_t scale = 0;  // kP holds for the rest of the statement
    for (;;) {
        const fmt_node& n = p.nodes[pc];
        switch (n.op) {
            case fmt_op::op_P:
                scale = n.w;
                break;
            case fmt_op::op_I:
            case fmt_op::op_F:
            case fmt_op::op_E:
            case fmt_op::op_ES:
            case fmt_op::op_D:
            case fmt_op::op_G:
            case fmt_op::op_A:
            case fmt_op::op_L:
                for (int32_t rep = 0; rep < n.repeat; ++rep) {
                    if (next == count) return iostat_ok;
                    if (!read_value(r, p, n, targets[next], next + 1, num, scale))
                        return iostat_error;
                    ++next;
                }
                break;
            case fmt_op::op_X:
            case fmt_op::op_TR:
                // Beyond the record every column reads as a blank; the bound keeps pos finite.
                r.pos = std::min(r.pos + static_cast<std::size_t>(n.w), max_record_length);
                break;
            case fmt_op::op_T:
                r.pos = static_cast<std::size_t>(n.w - 1);
                break;
            case fmt_op::op_TL:
                r.pos = r.pos > static_cast<std::size_t>(n.w)
                            ? r.pos - static_cast<std::size_t>(n.w)
                            : 0;
                break;
            case fmt_op::op_text:
                format_fail(p.source, n.at, "Quoted text in a format used for input");
            case fmt_op::op_slash:
                for (int32_t rep = 0; rep < n.repeat; ++rep) {
                    st = next_record(r.rec);
                    if (st != iostat_ok) return st;
                    r.pos = 0;
                }
                break;
            case fmt_op::op_colon:
                if (next == count) return iostat_ok;
                break;
            case fmt_op::op_group:
                stack.open(pc, n.repeat);
                break;
            case fmt_op::op_end_group:
                stack.close(pc);
                break;
            case fmt_op::op_end:
                if (next == count) return iostat_ok;
                if (!p.reversion_has_data)
                    format_fail(p.source, n.at,
                                "Insufficient data descriptors in format after reversion");
                st = next_record(r.rec);
                if (st != iostat_ok) return st;
                r.pos = 0;
                stack.clear();
                pc = static_cast<std::size_t>(p.reversion);
                continue;
        }
        ++pc;
    }
}

}  // namespace

int read_format(int unit, const format_program& format, const std::vector<fmt_target>& targets) {
    std::string line;
    return run_input(format, targets, true, [&](std::string_view& rec) {
        const int st = read_line(unit, line);
        rec = line;
        return st;
    });
}

int read_format(int unit, std::string_view format, const std::vector<fmt_target>& targets) {
    return read_format(unit, *compile_format(format), targets);
}

int read_format_text(std::string_view record, const format_program& format,
                     const std::vector<fmt_target>& targets) {
    bool first = true;
    return run_input(format, targets, false, [&](std::string_view& rec) {
        if (!first) return iostat_end;
        first = false;
        rec = record;
        return iostat_ok;
    });
}

int read_format_text(std::string_view record, std::string_view format,
                     const std::vector<fmt_target>& targets) {
    return read_format_text(record, *compile_format(format), targets);
}

bool read_F_field(std::string_view field, int d, double& value) {
    std::string num;
    return parse_real(field, d < 0 ? 0 : d, num, value);
}

bool read_F_field(std::string_view field, int d, float& value) {
    std::string num;
    return parse_real(field, d < 0 ? 0 : d, num, value);
}

bool read_I_field(std::string_view field, int64_t& value) { return parse_int(field, 64, value); }

}  // namespace quarnel
