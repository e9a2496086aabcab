// Harwell-Boeing files: header fields in fixed columns, sections through the run-time format
// interpreter; one template over the width of the row pointers for the readers and the writer.
#include "sparse/diagnostics/harwell_boeing.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "base/free_unit.h"

namespace quarnel {

namespace {

// Columns from..to (1-based) of a line, blank-padded when the line is shorter.
std::string field(const std::string& line, std::size_t from, std::size_t to) {
    std::string f = from <= line.size() ? line.substr(from - 1, to - from + 1) : std::string();
    f.resize(to - from + 1, ' ');
    return f;
}

// An integer field (blanks ignored, all blank = 0) that must fit `bits`.
bool int_field(const std::string& line, std::size_t from, std::size_t to, int bits, int64_t& v) {
    if (!read_I_field(field(line, from, to), v)) return false;
    return bits == 64 || (v >= INT32_MIN && v <= INT32_MAX);
}

struct hb_header {
    std::string title, key;
    int64_t totcrd = 0, ptrcrd = 0, indcrd = 0, valcrd = 0, rhscrd = 0;
    std::string mxtype;
    int64_t nrow = 0, ncol = 0, nnzero = 0, neltvl = 0;
    std::string ptrfmt, indfmt, valfmt, rhsfmt;
    std::string rhstyp;
    int64_t nrhs = 0, nrhsix = 0;
};

// Reads header lines 1..5 (5 only when RHSCRD > 0). Returns 0, or the number of the line that
// failed. NNZERO is read in `nnz_bits`; NRHS is kept even when the rest of line 5 fails.
int read_header(int unit, int nnz_bits, hb_header& h) {
    std::string line;
    if (read_text_line(unit, line) != iostat_ok) return 1;
    h.title = field(line, 1, 72);
    h.key = field(line, 73, 80);
    if (read_text_line(unit, line) != iostat_ok) return 2;
    if (!int_field(line, 1, 14, 32, h.totcrd) || !int_field(line, 15, 28, 32, h.ptrcrd) ||
        !int_field(line, 29, 42, 32, h.indcrd) || !int_field(line, 43, 56, 32, h.valcrd) ||
        !int_field(line, 57, 70, 32, h.rhscrd))
        return 2;
    if (read_text_line(unit, line) != iostat_ok) return 3;
    h.mxtype = field(line, 1, 3);
    if (!int_field(line, 15, 28, 32, h.nrow) || !int_field(line, 29, 42, 32, h.ncol) ||
        !int_field(line, 43, 56, nnz_bits, h.nnzero) || !int_field(line, 57, 70, 32, h.neltvl))
        return 3;
    if (read_text_line(unit, line) != iostat_ok) return 4;
    h.ptrfmt = field(line, 1, 16);
    h.indfmt = field(line, 17, 32);
    h.valfmt = field(line, 33, 52);
    h.rhsfmt = field(line, 53, 72);
    if (h.rhscrd > 0) {
        if (read_text_line(unit, line) != iostat_ok) return 5;
        h.rhstyp = field(line, 1, 3);
        if (!int_field(line, 15, 28, 32, h.nrhs)) return 5;
        if (!int_field(line, 29, 42, 32, h.nrhsix)) return 5;
    }
    return 0;
}

// Reads `count` values into targets under a format text from the file. False when the text
// cannot read numbers of the targets' kind or a field or line is missing.
template <class T>
bool read_section(int unit, const std::string& fmt, int64_t count, T* values, bool integers) {
    const auto prog = try_compile_format(fmt);
    if (!prog || !format_reads_numbers(*prog, integers)) return false;
    std::vector<fmt_target> targets;
    targets.reserve(static_cast<std::size_t>(count));
    for (int64_t t = 0; t < count; ++t) targets.emplace_back(values + t);
    return read_format(unit, *prog, targets) == iostat_ok;
}

template <class P>
void read_hb(std::string_view file, Vec<P>& ia, Vec<int32_t>& ja, Vec<double>& a, int32_t& status,
             Mat<double>* rhs, std::string* title, std::string* key) {
    const int unit = kelpo_open_for_reading(strip(file), status);
    if (unit < 0) return;
    auto fail = [&](int32_t s) {
        status = s;
        close_unit(unit);
    };
    hb_header h;
    if (read_header(unit, 32, h) != 0) return fail(-3);
    // Counts from the file are checked against the arrays before anything is stored.
    const int64_t nptr = h.ncol + 1;
    if (nptr < 0 || nptr > ia.size()) return fail(1);
    if (!read_section(unit, h.ptrfmt, nptr, ia.data(), true)) return fail(1);
    if (h.nnzero < 0 || h.nnzero > ja.size()) return fail(2);
    if (!read_section(unit, h.indfmt, h.nnzero, ja.data(), true)) return fail(2);
    if (h.valcrd > 0) {
        if (h.nnzero > a.size()) return fail(3);
        if (!read_section(unit, h.valfmt, h.nnzero, a.data(), false)) return fail(3);
    }
    if (rhs && h.rhscrd > 0 && !h.rhstyp.empty() && h.rhstyp[0] == 'F') {
        if (h.nrow < 0 || h.nrhs < 0 || h.nrow > rhs->rows() || h.nrhs > rhs->cols())
            return fail(4);
        // One read per right-hand side: each begins on a new line.
        for (int64_t j = 1; j <= h.nrhs; ++j) {
            if (!read_section(unit, h.rhsfmt, h.nrow, rhs->col(j), false)) return fail(4);
        }
    }
    if (title) *title = h.title;
    if (key) *key = h.key;
    close_unit(unit);
    status = 0;
}

// Writes values under a compiled format to the unit (6: the console).
template <class T>
void write_section(int unit, const std::string& fmt, const T* values, int64_t count) {
    fmt_list list;
    for (int64_t t = 0; t < count; ++t) list << values[t];
    write_format(unit, fmt, list);
}

std::string i14(int64_t v) { return fmt_I(v, 14); }

template <class P>
void write_hb(std::string_view file, std::string_view title, std::string_view key, const Vec<P>& ia,
              const Vec<int32_t>& ja, const Vec<double>& a, int32_t& status, int32_t nrhs,
              const Vec<double>* rhs, std::optional<std::string_view> number_format) {
    const int64_t n = std::max<int64_t>(ia.size() - 1, 0);
    const int64_t nnz = ia.size() > 0 ? int64_t{ia(n + 1)} - 1 : 0;
    const int64_t ia_max = ia.size() > 0 ? int64_t{*std::max_element(ia.begin(), ia.end())} : 0;
    const std::string ptrfmt = ia_max < 100000 ? "(16I5)" : "(8I10)";
    const int64_t ptrcrd = ia_max < 100000 ? n / 16 + 1 : n / 8 + 1;
    const bool wide_ind = ja.size() > 0 && *std::max_element(ja.begin(), ja.end()) > 99999;
    const std::string indfmt = wide_ind ? "(8I10)" : "(16I5)";
    const int64_t indcrd = wide_ind ? (nnz - 1) / 8 + 1 : (nnz - 1) / 16 + 1;
    std::string valfmt = "(4E20.12)";
    if (number_format) valfmt = fit("(4" + std::string(trim(*number_format)) + ")", 20);
    // A number format that cannot write reals would stop the interpreter: refused up front.
    const auto valprog = try_compile_format(valfmt);
    status = 3;
    if (!valprog || !format_reads_numbers(*valprog, false)) return;
    const int64_t valcrd = (nnz - 1) / 4 + 1;
    const bool with_rhs = rhs != nullptr;
    const int64_t nvals = with_rhs ? int64_t{nrhs} * n : 0;
    // Each right-hand side begins on a new line, as the readers take them, in (n - 1) / 4 + 1
    // lines; without any, the count of one run of nrhs*n values (one empty line for none).
    const int64_t rhscrd = !with_rhs  ? 0
                           : nrhs > 0 ? nrhs * ((n - 1) / 4 + 1)
                                      : (nvals - 1) / 4 + 1;
    const std::string rhsfmt = with_rhs ? valfmt : std::string(20, ' ');
    const int64_t totcrd = ptrcrd + indcrd + valcrd + rhscrd;
    // Arrays shorter than the pointers say are refused before anything is written.
    status = 2;
    if (nnz > ja.size()) return;
    status = 3;
    if (nnz > a.size()) return;
    status = 4;
    if (with_rhs && nvals > rhs->size()) return;

    status = -1;
    const int32_t free = kelpo_free_unit();
    if (free < 0) return;
    int unit = console_unit;
    const std::string_view name = strip(file);
    const bool to_console = !file.empty() && (file[0] == '*' || file[0] == '-');
    if (!to_console) {
        status = -2;
        open_options opt;
        opt.status = file_status::replace;
        opt.action = file_action::write;
        int io = 0;
        open_unit(free, name, opt, &io);
        if (io != 0) return;
        unit = free;
    }
    status = -3;
    write_line(unit, fit(title, 72) + fit(key, 8));
    write_line(unit, i14(totcrd) + i14(ptrcrd) + i14(indcrd) + i14(valcrd) + i14(rhscrd));
    write_line(unit, "RSA" + std::string(11, ' ') + i14(n) + i14(n) + i14(nnz) + i14(0));
    write_line(unit, fit(ptrfmt, 16) + fit(indfmt, 16) + fit(valfmt, 20) + fit(rhsfmt, 20));
    if (rhscrd >= 1) write_line(unit, "F  " + std::string(11, ' ') + i14(nrhs) + i14(0));
    status = 1;
    write_section(unit, ptrfmt, ia.data(), ia.size());  // n + 1 pointers
    status = 2;
    write_section(unit, indfmt, ja.data(), std::max<int64_t>(nnz, 0));
    status = 3;
    write_section(unit, valfmt, a.data(), std::max<int64_t>(nnz, 0));
    if (rhscrd >= 1) {
        status = 4;
        if (nrhs > 0) {
            for (int64_t j = 0; j < nrhs; ++j) write_section(unit, rhsfmt, rhs->data() + j * n, n);
        } else {
            write_section(unit, rhsfmt, rhs->data(), 0);
        }
    }
    if (!to_console) close_unit(unit);
    status = 0;
}

}  // namespace

void kelpo_hb_inquire(std::string_view file, int32_t& nrow, int32_t& ncol, int64_t& nnzero,
                      int32_t& nrhs, int32_t& status) {
    nrow = ncol = nrhs = 0;
    nnzero = 0;
    const int unit = kelpo_open_for_reading(trim(file), status);
    if (unit < 0) return;
    hb_header h;
    const int bad = read_header(unit, 64, h);
    nrhs = static_cast<int32_t>(h.nrhs);  // stored as line 5 is read, even when it fails later
    close_unit(unit);
    if (bad != 0) {
        status = -2 - bad;
        return;
    }
    nrow = static_cast<int32_t>(h.nrow);
    ncol = static_cast<int32_t>(h.ncol);
    nnzero = h.nnzero;
    status = 0;
}

void kelpo_read_hb(std::string_view file, Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                   int32_t& status, const Mat<double>*, std::string* title, std::string* key) {
    read_hb(file, ia, ja, a, status, nullptr, title, key);
}
void kelpo_read_hb_ia8(std::string_view file, Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                       int32_t& status, const Mat<double>*, std::string* title, std::string* key) {
    read_hb(file, ia, ja, a, status, nullptr, title, key);
}
void kelpo_read_hb_rhs(std::string_view file, Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                       int32_t& status, Mat<double>& rhs, std::string* title, std::string* key) {
    read_hb(file, ia, ja, a, status, &rhs, title, key);
}
void kelpo_read_hb_rhs_ia8(std::string_view file, Vec<int64_t>& ia, Vec<int32_t>& ja,
                           Vec<double>& a, int32_t& status, Mat<double>& rhs, std::string* title,
                           std::string* key) {
    read_hb(file, ia, ja, a, status, &rhs, title, key);
}

void kelpo_write_hb(std::string_view file, std::string_view title, std::string_view key,
                    const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                    int32_t& status, int32_t nrhs, const Vec<double>* rhs,
                    std::optional<std::string_view> number_format) {
    write_hb(file, title, key, ia, ja, a, status, nrhs, rhs, number_format);
}
void kelpo_write_hb_ia8(std::string_view file, std::string_view title, std::string_view key,
                        const Vec<int64_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                        int32_t& status, int32_t nrhs, const Vec<double>* rhs,
                        std::optional<std::string_view> number_format) {
    write_hb(file, title, key, ia, ja, a, status, nrhs, rhs, number_format);
}

}  // namespace quarnel
