// Writers of the relationship-matrix files: the dense binary header and matrix, the element
// lists by position, renumbered and original identifiers, the dense text rows and the
// five-column form.
#include "genomic/matrixfiles/matrix_files.h"

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/matrixfiles/matrix_file_text.h"

namespace quarnel {

namespace {

// Appends the value's bytes as they lie in memory, with no padding or byte-order change, so a
// header is packed tightly and is read back correctly only with the same number representation.
template <class T>
void put(std::string& s, const T& v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T));
}

// Reals go before integers, the order in which the dense readers take them: 5 * 8 + 5 * 4 = 60
// bytes.
void put_extras(std::string& s, const matrix_file_header& h) {
    for (double r : h.extra_r) put(s, r);
    for (int32_t i : h.extra_i) put(s, i);
}

// True when the mode begins with `word`, so "internal" passes as "int"; an absent mode matches
// nothing.
bool mode_is(const std::optional<std::string>& mode, std::string_view word) {
    return mode && mode->compare(0, word.size(), word) == 0;
}

// Identifiers that a layout names its elements by must exist for every position of m; checked
// before the file is opened, so a refused call leaves no file behind.
void check_ids(const densem& m, std::string_view fname, bool need_orig) {
    const auto& d = genomic().data;
    // The layouts look up genId at every position 1..n, so a shorter list would be read past its
    // end. A longer one is accepted.
    if (d.genId.size() < m.n) {
        list_write("ERROR: genotyped animals fewer than the order of the matrix for file: ",
                   trim(fname));
        stop(1);
    }
    if (!need_orig) return;
    for (int32_t k = 1; k <= m.n; ++k) {
        const int32_t id = d.genId(k);
        // orig_ids is indexed by the renumbered identifier itself, not by genotype position. The
        // sign is tested first because a negative number cast to size_t would turn into a huge
        // index.
        if (id < 0 || static_cast<size_t>(id) >= d.orig_ids.size()) {
            list_write("ERROR: no original identifier of animal", id, "for file: ", trim(fname));
            stop(1);
        }
    }
}

// The 25-character original identifier of genotyped animal k (checked by check_ids).
const std::string& orig_id_of(int32_t k) {
    // Does no range check of its own, so check_ids with `need_orig` must have passed for the same
    // matrix. The reference avoids a copy and lets write_orig_text keep a view of the trimmed
    // name.
    const auto& d = genomic().data;
    return d.orig_ids[static_cast<size_t>(d.genId(k))];
}

// Element (i, j) of the upper triangle, column by column, as binary (i, j, value) records.
void write_upper_binary(const densem& m, bool skip_zeros) {
    for (int32_t j = 1; j <= m.n; ++j) {
        const double* c = m.x.col(j);
        for (int32_t i = 1; i <= j; ++i) {
            const double v = c[i - 1];
            // Leaving zeros out loses nothing on reading, since the element readers start from a
            // matrix of zeros. Diagonal zeros are dropped too.
            if (skip_zeros && v == 0.0) continue;
            write_record(matrix_file_unit, {record_piece(i), record_piece(j), record_piece(v)});
        }
    }
}

void write_upper_text(const densem& m) {
    text_block_writer w(matrix_file_unit);
    for (int32_t j = 1; j <= m.n; ++j) {
        const double* c = m.x.col(j);
        // Fields have no fixed width, so the blanks are what separates them: 0.5 at (1,2) becomes
        // "1 2 .500000000000".
        for (int32_t i = 1; i <= j; ++i) w.i0(i).blank().i0(j).blank().f0(c[i - 1], 12).end_line();
    }
    w.flush();
}

void write_renumbered_text(const densem& m) {
    const Vec<int32_t>& id = genomic().data.genId;
    text_block_writer w(matrix_file_unit);
    for (int32_t k = 1; k <= m.n; ++k) {
        const double* c = m.x.col(k);
        for (int32_t i = 1; i <= m.n; ++i) {
            // Genotype order need not follow identifier order, so the whole column is scanned and
            // the pair kept where the smaller identifier is first. With genId 7, 3 the lines are
            // (7,7), (3,7), (3,3). The value for (3,7) comes from row 2, column 1, below the
            // diagonal, so both triangles of `m` must be filled.
            if (id(i) > id(k)) continue;
            w.i0(id(i)).blank().i0(id(k)).blank().f0(c[i - 1], 12).end_line();
        }
    }
    w.flush();
}

void write_orig_text(const densem& m) {
    text_block_writer w(matrix_file_unit);
    for (int32_t j = 1; j <= m.n; ++j) {
        const std::string_view idj = trim(orig_id_of(j));
        const double* c = m.x.col(j);
        // All n*n elements are written because the reader of these lines adds a value to (i, j)
        // only and does not mirror it. Values carry 8 decimals here, against 12 in the position
        // and renumbered lists.
        for (int32_t i = 1; i <= m.n; ++i) {
            w.text(trim(orig_id_of(i))).blank().text(idj).blank().f0(c[i - 1], 8);
            w.end_line();
        }
    }
    w.flush();
}

void write_orig_binary(const densem& m) {
    for (int32_t j = 1; j <= m.n; ++j) {
        const std::string idj = fit(orig_id_of(j), 25);
        const double* c = m.x.col(j);
        // One triangle is enough here: read_ijv_matrix_origid mirrors what it reads. Each record
        // holds 25 + 25 + 8 = 58 bytes of data.
        for (int32_t i = 1; i <= j; ++i) {
            const std::string idi = fit(orig_id_of(i), 25);
            write_record(matrix_file_unit,
                         {record_piece(std::string_view(idi)), record_piece(std::string_view(idj)),
                          record_piece(c[i - 1])});
        }
    }
}

void write_five_column_text(const densem& m) {
    const Vec<int32_t>& id = genomic().data.genId;
    text_block_writer w(matrix_file_unit);
    for (int32_t j = 1; j <= m.n; ++j) {
        const double* c = m.x.col(j);
        for (int32_t i = 1; i <= m.n; ++i) {
            // Four 10-character integers and a 20-character real make lines of 60 characters. Both
            // triangles are written, column by column.
            w.text(fmt_I(i, 10)).text(fmt_I(j, 10)).text(fmt_I(id(i), 10)).text(fmt_I(id(j), 10));
            w.text(fmt_F(c[i - 1], 20, 12)).end_line();
        }
    }
    w.flush();
}

void write_five_column_binary(const densem& m) {
    const Vec<int32_t>& id = genomic().data.genId;
    for (int32_t j = 1; j <= m.n; ++j) {
        const double* c = m.x.col(j);
        for (int32_t i = 1; i <= m.n; ++i) {
            // The same elements in the same order as the text form, each as 4 * 4 + 8 = 24 bytes
            // of data. Here, too, the positions come before the identifiers.
            write_record(matrix_file_unit, {record_piece(i), record_piece(j), record_piece(id(i)),
                                            record_piece(id(j)), record_piece(c[i - 1])});
        }
    }
}

void write_orig_general_text(const densem& m) {
    text_block_writer w(matrix_file_unit);
    for (int32_t j = 1; j <= m.n; ++j) {
        const std::string idj = fit(orig_id_of(j), 25);
        const double* c = m.x.col(j);
        for (int32_t i = 1; i <= m.n; ++i) {
            // Identifiers are fitted to 25 characters instead of trimmed, so the second starts at
            // column 27 and the value at column 53 on every line.
            w.text(fit(orig_id_of(i), 25)).blank().text(idj).blank();
            w.text(fmt_G(c[i - 1], 0, 10)).end_line();
        }
    }
    w.flush();
}

// Callers go on as if this never returns; header_from_options, for one, relies on it to keep its
// copies inside arrays of five.
void refuse(const char* message) {
    list_write(message);
    stop(1);
}

}  // namespace

void open_matrix_unit(std::string_view fname, bool binary, bool stream, bool writing) {
    open_options o;
    o.status = writing ? file_status::replace : file_status::old;
    o.action = writing ? file_action::write : file_action::read;
    o.atomic = writing;  // a run that stops half-way leaves no cut matrix file for a later read
    // `stream` counts only for binary files; a text file keeps the default form and access of
    // open_options.
    if (binary) {
        o.form = file_form::unformatted;
        o.access = stream ? file_access::stream : file_access::sequential;
    }
    open_unit(matrix_file_unit, trim(fname), o);
}

void print_matrix_file_elapsed() {
    double s = 0.0;
    // Reads the stopwatch that the writers start with wall_timer_start on entry, so the line is
    // meaningful only after such a start.
    wall_timer("stop", &s);
    write_format(6, "(a,f8.1)", fmt_list("       elapsed time=", s));
}

// The size is 10 + 4 + 60 = 74 bytes, and the readers recognise a dense file by it. A change to
// any piece makes files that they no longer accept as dense.
std::string dense_header_bytes(const matrix_file_header& h, int32_t n) {
    std::string s = fit(h.tag, 10);
    put(s, n);
    put_extras(s, h);
    return s;
}

// The dense header with a second 4-byte dimension after the first, hence 78 bytes.
std::string t_header_bytes(const matrix_file_header& h, int32_t rows, int32_t cols) {
    std::string s = fit(h.tag, 10);
    put(s, rows);
    put(s, cols);
    put_extras(s, h);
    return s;
}

matrix_file_header header_from_options(const matrix_write_options& opt) {
    matrix_file_header h;
    if (opt.tag) h.tag = fit(*opt.tag, 10);
    // Both sizes are checked ahead of the copies because the header arrays hold exactly five
    // values. Places not given keep their defaults: one real 2.5 gives 2.5, 1, 1, 1, 1.
    if (opt.extra_i.size() > 5) refuse("size of extra_information too big");
    if (opt.extra_r.size() > 5) refuse("size of extra_information too big");
    for (size_t k = 0; k < opt.extra_i.size(); ++k) h.extra_i[k] = opt.extra_i[k];
    for (size_t k = 0; k < opt.extra_r.size(); ++k) h.extra_r[k] = opt.extra_r[k];
    return h;
}

void write_dense_text_rows(int unit, const double* a, int64_t rows, int64_t cols, int64_t ld) {
    text_block_writer w(unit);
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            if (c > 0 && c % 10000 == 0) w.end_line();
            // The array is stored by columns, `ld` apart: with ld = 3, row 1 of column 2 (from 0)
            // is a[7]. `ld` must be at least `rows`; a larger one lets a block of a bigger matrix
            // be printed.
            w.text(fmt_F(a[c * ld + r], 12, 4));
        }
        w.end_line();
    }
    w.flush();
}

void printGmA22_densem(const densem& m, std::string_view fname, const matrix_write_options& opt) {
    wall_timer_start("start");
    if (trim(fname).empty()) refuse("error in printGmA22_densem");
    const matrix_file_header h = header_from_options(opt);
    const bool binary = opt.binary.value_or(false);
    // Stream or record form comes from the run's options, not from `opt`, and affects binary files
    // only.
    const bool stream = genomic().opt.lsave_stream;
    const bool orig = opt.orig_ids.value_or(false);
    const bool renum = opt.renumbered_ids.value_or(false);
    // Refused combinations are found before the file is opened, so they never empty a file.
    if (!opt.mode && binary) refuse("wrong option lbin and matrix not allowed undefined mode");
    if (mode_is(opt.mode, "int") && binary && stream) {
        refuse("interanal format and stream not valid!!");
    }
    // Renumbered lines need only genId, so original identifiers are checked just when `orig` is
    // set. Plain position lists use neither and skip the check.
    if (mode_is(opt.mode, "int") && !binary && (orig || renum)) check_ids(m, fname, orig);
    if (mode_is(opt.mode, "int") && binary && orig) check_ids(m, fname, true);
    open_matrix_unit(fname, binary, stream && binary, true);
    // This branch also takes "full" in text, so the "full" branch at the end is reached only for
    // binary files.
    if (!opt.mode || (mode_is(opt.mode, "full") && !binary)) {
        write_dense_text_rows(matrix_file_unit, m.x.data(), m.n, m.n, m.n);
    } else if (mode_is(opt.mode, "int")) {
        // Original identifiers win when both kinds are requested, and a binary list ignores the
        // request for renumbered ones.
        if (binary && orig) {
            list_write("Test option lbin and origID");
            write_orig_binary(m);
        } else if (binary) {
            write_upper_binary(m, opt.skip_zeros.value_or(false));
        } else if (orig) {
            write_orig_text(m);
        } else if (renum) {
            write_renumbered_text(m);
        } else {
            write_upper_text(m);
        }
    } else if (mode_is(opt.mode, "full")) {
        const std::string head = dense_header_bytes(h, m.n);
        // Header and matrix must be two separate records: the reader tells a dense record file by
        // the length 74 in its first four bytes. A stream file has no lengths and is told by its
        // size, for n = 3 74 + 8 * 9 = 146 bytes.
        write_record(matrix_file_unit, {record_piece(head.data(), head.size())});
        // The cast comes before the product because n * n passes the 32-bit range from n = 46341
        // on.
        write_record(matrix_file_unit, {record_piece(m.x.data(), static_cast<size_t>(m.n) * m.n)});
    }
    close_unit(matrix_file_unit);
    print_matrix_file_elapsed();
}

void printGmA22_densem_internal(const densem& m, std::string_view fname,
                                const matrix_write_options& opt) {
    wall_timer_start("start");
    if (trim(fname).empty()) refuse("error in printGmA22_densem");
    const bool binary = opt.binary.value_or(false);
    const bool orig = opt.orig_ids.value_or(false);
    if (!opt.mode && binary) refuse("wrong option lbin and matrix not allowed");
    if (mode_is(opt.mode, "int") && binary && orig) {
        refuse("wrong option lbin and OrigID not allowed");
    }
    // All three element layouts go through genId, the original-identifier one by way of
    // orig_id_of, so the check is made for every "int" call.
    if (mode_is(opt.mode, "int")) check_ids(m, fname, orig);
    // Always a record file when binary; lsave_stream is not consulted here.
    open_matrix_unit(fname, binary, false, true);
    if (!opt.mode) {
        write_dense_text_rows(matrix_file_unit, m.x.data(), m.n, m.n, m.n);
    } else if (mode_is(opt.mode, "int")) {
        if (binary) {
            write_five_column_binary(m);
        } else if (orig) {
            write_orig_general_text(m);
        } else {
            write_five_column_text(m);
        }
    }
    close_unit(matrix_file_unit);
    print_matrix_file_elapsed();
}

matrix_write_options write_options(std::string_view mode, bool binary,
                                   std::optional<std::string_view> tag, char ids) {
    matrix_write_options w;
    w.mode = std::string(mode);
    w.binary = binary;
    if (tag) w.tag = std::string(*tag);
    // Any letter other than 'o' or 'r' leaves both requests unset, which means elements named by
    // position. Zero skipping and the extra header values stay absent too; a caller sets them on
    // the returned options.
    if (ids == 'o') w.orig_ids = true;
    if (ids == 'r') w.renumbered_ids = true;
    return w;
}

}  // namespace quarnel
