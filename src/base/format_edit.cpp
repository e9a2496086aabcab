// Output fields of single values as gfortran's edit descriptors write them: I, F, E, ES, G
// (G0 included), L and A, with asterisks for values that do not fit; the typed shortcuts.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/format_program.h"

namespace quarnel {

namespace {

// to_chars with a precision rounds the exact binary value as printf does (ties to even); no double
// needs more than this many significant digits (767) or decimals (1074). Longer requests are padded
// with zeros.
constexpr int max_sig_digits = 800;
constexpr int max_decimals = 1100;

void pad(std::string& out, std::size_t len, int32_t w) {
    if (static_cast<std::size_t>(w) > len) out.append(static_cast<std::size_t>(w) - len, ' ');
}
void stars(std::string& out, int32_t w) { out.append(static_cast<std::size_t>(w), '*'); }

// Infinity and NaN in a field of w columns (w = 0: the narrowest form).
void edit_infnan(std::string& out, double x, int32_t w) {
    const bool nan = std::isnan(x);
    const bool neg = !nan && std::signbit(x);
    std::string_view t;
    if (nan) {
        t = "NaN";
    } else if (neg) {
        t = (w == 0 || w < 9) ? "-Inf" : "-Infinity";
    } else {
        t = (w == 0 || w < 8) ? "Inf" : "Infinity";
    }
    if (w == 0) {
        out.append(t);
    } else if (static_cast<std::size_t>(w) < t.size()) {
        stars(out, w);
    } else {
        pad(out, t.size(), w);
        out.append(t);
    }
}

// |x| (finite, nonzero) rounded to n significant digits: x = 0.d1 d2 ... dn * 10^exp.
struct sig_digits {
    char buf[max_sig_digits + 16];
    int ndig = 0;       // digits held in buf (the rest of the n are zeros)
    int64_t zeros = 0;  // trailing zeros beyond buf
    int exp = 0;
};

void round_sig(double ax, int64_t n, sig_digits& r) {
    const int p = static_cast<int>(std::min<int64_t>(n, max_sig_digits));
    char tmp[max_sig_digits + 32];
    const char* end =
        std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, p - 1).ptr;
    int k = 0;
    const char* c = tmp;
    for (; c < end && *c != 'e'; ++c)
        if (*c != '.') r.buf[k++] = *c;
    r.ndig = k;
    r.zeros = n - p;
    int e10 = 0;
    std::from_chars(c + (c[1] == '+' ? 2 : 1), end, e10);
    r.exp = e10 + 1;
}

// The exponent part of E and ES fields: "E+dd" (e absent, |exp| <= 99), "+ddd" (e absent,
// up to 999), "E+" and e digits, or the fewest digits for e = 0.
struct exponent_part {
    bool letter = true;
    char letter_char = 'E';
    char sign = '+';
    int32_t width = 0;  // digits written, leading zeros included
    char digs[16];
    int nd = 0;
    bool fits = true;
    std::size_t size() const { return (letter ? 2u : 1u) + static_cast<std::size_t>(width); }
    void append_to(std::string& out) const {
        if (letter) out.push_back(letter_char);
        out.push_back(sign);
        out.append(static_cast<std::size_t>(width - nd), '0');
        out.append(digs, static_cast<std::size_t>(nd));
    }
};

exponent_part exponent_text(int exp, int32_t e) {
    exponent_part x;
    const int ae = exp < 0 ? -exp : exp;
    x.sign = exp < 0 ? '-' : '+';
    x.nd = static_cast<int>(std::to_chars(x.digs, x.digs + sizeof x.digs, ae).ptr - x.digs);
    if (e < 0) {
        if (ae > 999) x.fits = false;
        x.letter = ae <= 99;
        x.width = ae <= 99 ? 2 : 3;
    } else {
        if (e > 0 && x.nd > e) x.fits = false;
        x.width = e == 0 ? x.nd : e;
    }
    return x;
}

// Fw.d. Without room for everything the "0" before the point of a value below 1 goes first
// (it stays when d = 0); w = 0 writes the narrowest field, which has no such "0". With
// `g0_width` > 0 (G0 editing) the "0" stays when the field fits in g0_width columns, and the
// field is never padded nor starred.
void edit_fixed(std::string& out, double x, int32_t w, int32_t d, int32_t g0_width) {
    const bool neg = std::signbit(x);
    const double ax = std::fabs(x);
    const int p = std::min<int32_t>(d, max_decimals);
    char buf[max_decimals + 340];
    const auto n = static_cast<int>(
        std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, p).ptr - buf);
    const char* dot = static_cast<const char*>(std::memchr(buf, '.', static_cast<std::size_t>(n)));
    const std::size_t int_len =
        dot ? static_cast<std::size_t>(dot - buf) : static_cast<std::size_t>(n);
    const bool optional_zero = int_len == 1 && buf[0] == '0' && d > 0;
    const std::size_t full = (neg ? 1 : 0) + int_len + 1 + static_cast<std::size_t>(d);
    bool drop_zero = false;
    if (g0_width > 0) {
        drop_zero = optional_zero && full - 1 >= static_cast<std::size_t>(g0_width);
    } else if (w == 0) {
        drop_zero = optional_zero;
    } else if (full > static_cast<std::size_t>(w)) {
        if (optional_zero && full - 1 <= static_cast<std::size_t>(w)) {
            drop_zero = true;
        } else {
            stars(out, w);
            return;
        }
    }
    const std::size_t len = full - (drop_zero ? 1 : 0);
    if (w > 0 && g0_width == 0) pad(out, len, w);
    if (neg) out.push_back('-');
    if (!drop_zero) out.append(buf, int_len);
    out.push_back('.');
    if (p > 0) out.append(dot + 1, static_cast<std::size_t>(p));
    out.append(static_cast<std::size_t>(d - p), '0');
}

// Ew.d[Ee] (es = false: 0.ddd form, the "0" dropped when only that fits) and ESw.d[Ee];
// Dw.d is Ew.d with `letter` 'D'. `g0_width` as for edit_fixed.
bool edit_exp(std::string& out, double x, int32_t w, int32_t d, int32_t e, bool es,
              int32_t g0_width, char letter = 'E') {
    if (!es && d == 0) return false;
    const bool neg = std::signbit(x);
    const double ax = std::fabs(x);
    sig_digits sd;
    const int64_t nsig = es ? int64_t{d} + 1 : d;
    if (ax == 0.0) {
        const int p = static_cast<int>(std::min<int64_t>(nsig, max_sig_digits));
        std::fill(sd.buf, sd.buf + p, '0');
        sd.ndig = p;
        sd.zeros = nsig - p;
        sd.exp = es ? 1 : 0;
    } else {
        round_sig(ax, nsig, sd);
    }
    const int exp = es ? sd.exp - 1 : sd.exp;
    exponent_part ep = exponent_text(exp, g0_width > 0 ? 0 : e);
    ep.letter_char = letter;
    if (!ep.fits && g0_width == 0) {
        stars(out, w);
        return true;
    }
    // sign, ["0"], ".", digits, exponent (ES: first digit, ".", d digits, exponent)
    const std::size_t body = (neg ? 1 : 0) + 1 + static_cast<std::size_t>(nsig) + ep.size();
    bool zero = !es;
    std::size_t len = body + (zero ? 1 : 0);
    if (g0_width > 0) {
        zero = zero && body < static_cast<std::size_t>(g0_width);
    } else if (len > static_cast<std::size_t>(w)) {
        if (!es && body <= static_cast<std::size_t>(w)) {
            zero = false;
            len = body;
        } else {
            stars(out, w);
            return true;
        }
    }
    if (g0_width == 0) pad(out, len, w);
    if (neg) out.push_back('-');
    if (es) {
        out.push_back(sd.buf[0]);
        out.push_back('.');
        out.append(sd.buf + 1, static_cast<std::size_t>(sd.ndig - 1));
    } else {
        if (zero) out.push_back('0');
        out.push_back('.');
        out.append(sd.buf, static_cast<std::size_t>(sd.ndig));
    }
    out.append(static_cast<std::size_t>(sd.zeros), '0');
    ep.append_to(out);
    return true;
}

// 10^k computed as gfortran's runtime does, by repeated multiplication in T (which stays
// infinite once it overflows).
template <class T>
T power_of_ten(int64_t k) {
    T r = 1;
    for (int64_t i = 0; i < (k >= 0 ? k : -k) && !std::isinf(r); ++i) r *= 10;
    return k >= 0 ? r : T(1) / r;
}

// The choice of G editing for magnitude m (in the value's own precision): returns false for
// exponent form, otherwise sets the number of decimals of the fixed form. The bounds
// 0.1 (1 - 0.5 10^-d) and 10^(k-1) (1 - 0.5 10^-d) are computed in T as gfortran does, so that
// values on an edge (0.95 under G.1) land where gfortran puts them.
template <class T>
bool general_fixed(T m, int32_t d, int32_t& decimals) {
    const T exp_d = power_of_ten<T>(d);
    const T r = T(0.5);
    const T r_sc = T(1) - r / exp_d;
    volatile T temp = static_cast<T>(0.1 * static_cast<double>(r_sc));
    if (m > 0 && (m < temp || r >= exp_d - m)) return false;
    int64_t mid = 0, low = 0, high = int64_t{d} + 1, lbound = 0, ubound = high;
    while (low <= high) {
        mid = (low + high) / 2;
        temp = power_of_ten<T>(mid - 1) * r_sc;
        if (m < temp) {
            ubound = mid;
            if (ubound == lbound + 1) break;
            high = mid - 1;
        } else if (m > temp) {
            lbound = mid;
            if (ubound == lbound + 1) {
                ++mid;
                break;
            }
            low = mid + 1;
        } else {
            ++mid;
            break;
        }
    }
    decimals =
        m == 0 ? d - 1 : static_cast<int32_t>(std::min<int64_t>(int64_t{d} + 1 - mid, INT32_MAX));
    return true;
}

// Gw.d[Ee]: fixed point in w-n columns followed by n blanks for magnitudes from 0.1 up to
// below 10^d (as rounded to d digits) and zero, anything else as Ew.d[Ee]. G0 and G0.d use
// the digits (9 or 17) and the field (16 or 25 columns) of the value's kind, without blanks.
bool edit_general(std::string& out, double x, int32_t w, int32_t d, int32_t e, bool single) {
    int32_t g0_width = 0;
    if (w == 0) {
        g0_width = single ? 16 : 25;
        if (d <= 0) d = single ? 9 : 17;
    }
    if (d == 0) return false;
    int32_t decimals = 0;
    const bool fixed = single ? general_fixed<float>(std::fabs(static_cast<float>(x)), d, decimals)
                              : general_fixed<double>(std::fabs(x), d, decimals);
    if (!fixed) return edit_exp(out, x, w, d, e, false, g0_width);
    if (w == 0) {
        edit_fixed(out, x, 0, decimals, g0_width);
        return true;
    }
    int64_t n = e > 0 ? int64_t{e} + 2 : 4;
    if (n >= w) n = w - 1;
    const std::size_t start = out.size();
    edit_fixed(out, x, static_cast<int32_t>(w - n), decimals, 0);
    if (out[start] == '*') {
        out.resize(start);
        stars(out, w);
    } else {
        out.append(static_cast<std::size_t>(n), ' ');
    }
    return true;
}

}  // namespace

void edit_int(std::string& out, int64_t v, int32_t w, int32_t m) {
    char digs[24];
    const uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int nd = static_cast<int>(std::to_chars(digs, digs + sizeof digs, mag).ptr - digs);
    if (m == 0 && v == 0) nd = 0;
    const int64_t ndig = std::max<int64_t>(nd, m);
    const int64_t len = (v < 0 ? 1 : 0) + ndig;
    if (w == 0) {
        if (len == 0) out.push_back(' ');  // I0.0 of zero still takes one column
    } else if (len > w) {
        stars(out, w);
        return;
    } else {
        pad(out, static_cast<std::size_t>(len), w);
    }
    if (v < 0) out.push_back('-');
    out.append(static_cast<std::size_t>(ndig - nd), '0');
    out.append(digs, static_cast<std::size_t>(nd));
}

bool edit_real(std::string& out, double x, fmt_op op, int32_t w, int32_t d, int32_t e,
               bool single) {
    if (!std::isfinite(x)) {
        edit_infnan(out, x, w);
        return true;
    }
    switch (op) {
        case fmt_op::op_F:
            edit_fixed(out, x, w, d, 0);
            return true;
        case fmt_op::op_E:
            return edit_exp(out, x, w, d, e, false, 0);
        case fmt_op::op_ES:
            return edit_exp(out, x, w, d, e, true, 0);
        case fmt_op::op_D:
            return edit_exp(out, x, w, d, e, false, 0, 'D');
        default:
            return edit_general(out, x, w, d, e, single);
    }
}

void edit_logical(std::string& out, bool v, int32_t w) {
    pad(out, 1, w);
    out.push_back(v ? 'T' : 'F');
}

void edit_text(std::string& out, std::string_view s, int32_t w) {
    if (w < 0 || s.size() >= static_cast<std::size_t>(w)) {
        out.append(s.substr(0, w < 0 ? s.size() : static_cast<std::size_t>(w)));
    } else {
        pad(out, s.size(), w);
        out.append(s);
    }
}

std::string fmt_I(int64_t v, int w) {
    std::string s;
    edit_int(s, v, w, -1);
    return s;
}

namespace {
std::string real_field(double v, fmt_op op, int w, int d, int e) {
    std::string s;
    const bool no_width = w < 0 || (w == 0 && op != fmt_op::op_F);
    if (no_width || d < 0 || !edit_real(s, v, op, w, d, e == 2 ? -1 : e, false)) {
        s.assign(static_cast<std::size_t>(std::max(w, 1)), '*');
    }
    return s;
}
}  // namespace

std::string fmt_F(double v, int w, int d) { return real_field(v, fmt_op::op_F, w, d, -1); }
std::string fmt_E(double v, int w, int d, int e) { return real_field(v, fmt_op::op_E, w, d, e); }
std::string fmt_ES(double v, int w, int d, int e) { return real_field(v, fmt_op::op_ES, w, d, e); }
std::string fmt_G(double v, int w, int d, int e) {
    if (w == 0 && d == 0) d = -1;  // G0
    std::string s;
    if (w < 0 || !edit_real(s, v, fmt_op::op_G, w, d, e == 2 ? -1 : e, false))
        s.assign(static_cast<std::size_t>(std::max(w, 1)), '*');
    return s;
}

}  // namespace quarnel
