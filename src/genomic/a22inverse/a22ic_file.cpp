// The A22icomponents file: writers and readers in binary records or text, with checked counts.
#include "genomic/a22inverse/a22ic_file.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/a22inverse/a22i_module.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// Writes and reads the components as a run of tagged pieces: a version tag, omega, the matrix
// blocks, the permutation and the diagonal. The transfers share this one unit, so only one
// components file can be open at a time. The writer and reader structs mirror each other and hide
// the choice between binary records and text; the caller must read in the mode used for writing.
// Two of the readers follow the tags in whatever order they come, while the one tied to the module
// state expects a fixed order and can then check the sizes against the current data.
constexpr int U = a22ic_file_unit;

// ---- writing ----

struct file_writer {
    bool binary;
    void tag(std::string_view t) const {
        // The reader refuses a binary tag record that is not six characters long, so shorter tags
        // are padded here.
        const std::string six = fit(t, 6);
        if (binary) {
            write_record(U, {record_piece(std::string_view(six))});
        } else {
            write_line(U, six);
        }
    }
    void real(double v) const {
        if (binary) {
            write_record_value(U, v);
        } else {
            // Text keeps 12 decimals, so 1/3 comes back as 0.333333333333, while the binary form
            // stores the double itself.
            write_line(U, fmt_F(v, 20, 12));
        }
    }
    void count(int64_t v) const {
        if (binary) {
            // Counts go out as 64-bit integers and the reader takes them back at that width; the
            // sizes in a block header are 32-bit. The two sides must be changed together.
            write_record_value(U, v);
        } else {
            write_line(U, fmt_I(v, 10));
        }
    }
    template <class T>
    void array(const T* v, int64_t n) const {
        if (binary) {
            // An empty array still gives a record, so the reader finds one record per array
            // whatever its length.
            write_record_array(U, v, static_cast<size_t>(std::max<int64_t>(n, 0)));
            return;
        }
        // The blank line stands for the empty array; the reader consumes it with a list read of no
        // items.
        if (n <= 0) write_line(U, "");
        for (int64_t i = 0; i < n; ++i) {
            if constexpr (std::is_floating_point_v<T>) {
                write_line(U, fmt_F(v[i], 20, 12));
            } else {
                write_line(U, fmt_I(v[i], 10));
            }
        }
    }
    void block(std::string_view t, const sparse_ija& m) const {
        tag(t);
        const int32_t nel = static_cast<int32_t>(m.nel);
        if (binary) {
            write_record(U, {record_piece(m.n), record_piece(m.ncols), record_piece(nel)});
        } else {
            write_line(U, fmt_I(m.n, 10) + fmt_I(m.ncols, 10) + fmt_I(nel, 10));
        }
        // The array lengths are not written: the reader expects n + 1 row pointers, then nel
        // column indices and nel values. The arrays must have exactly these sizes, for example 3,
        // 3 and 3 for n = 2 and nel = 3.
        array(m.ia.data(), m.ia.size());
        array(m.ja.data(), m.ja.size());
        array(m.a.data(), m.a.size());
    }
};

void open_for_writing(std::string_view name, bool binary) {
    open_options o;
    o.status = file_status::replace;
    o.form = binary ? file_form::unformatted : file_form::formatted;
    o.action = file_action::write;
    o.atomic = true;  // a run that stops half-way leaves no cut components file
    if (unit_connected(U)) close_unit(U);
    open_unit(U, trim(name), o);
}

// The first layout writes the three blocks even when they are empty, since the fixed-order reader
// counts on finding them. The second leaves empty ones out: without block 1 its file goes from
// omega straight to Ai22. The permutation and the diagonal are written in both, with count 0 when
// empty.
void write_parts(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                 const Vec<double>& A22iD, const Vec<int32_t>& iperm, std::string_view name,
                 bool binary, double omega, bool version2) {
    open_for_writing(name, binary);
    const file_writer w{binary};
    w.tag(version2 ? "A22IS2" : "A22ISP");
    w.real(omega);
    if (!version2 || Ai11f.n >= 1) w.block("Ai11f ", Ai11f);
    if (!version2 || (Ai21.n >= 1 && Ai21.ncols >= 1)) w.block("Ai21  ", Ai21);
    if (!version2 || Ai22.n >= 1) w.block("Ai22  ", Ai22);
    w.tag("iperm ");
    w.count(iperm.size());
    w.array(iperm.data(), iperm.size());
    w.tag("A22iD ");
    w.count(A22iD.size());
    w.array(A22iD.data(), A22iD.size());
    close_unit(U);
}

// ---- reading ----

struct file_reader {
    bool binary;
    std::string name;

    [[noreturn]] void fail(std::string_view what) const {
        console_line("ERROR: reading the A22icomponents file " + std::string(trim(name)) +
                     " failed at " + std::string(what));
        close_unit(U);
        stop();
    }
    // A tag, or false at the end of the file or on a record that is not six characters.
    bool tag(std::string& t) const {
        if (binary) {
            std::vector<char> rec;
            if (read_record(U, rec) != iostat_ok || rec.size() != 6) return false;
            t.assign(rec.begin(), rec.end());
            return true;
        }
        std::string word;
        if (list_read(U, {&word}) != iostat_ok) return false;
        // A list read drops the trailing blanks of the tag, so the word is padded again: "Ai21"
        // must become "Ai21  " to match the comparisons.
        t = fit(word, 6);
        return true;
    }
    double real(std::string_view what) const {
        double v = 0.0;
        const int st = binary ? read_record_value(U, v) : list_read(U, {&v});
        if (st != iostat_ok) fail(what);
        return v;
    }
    int64_t count(std::string_view what) const {
        int64_t v = 0;
        const int st = binary ? read_record_value(U, v) : list_read(U, {&v});
        if (st != iostat_ok) fail(what);
        return v;
    }
    // n values as one record (binary: exactly n of them) or n free-format values.
    template <class T>
    void array(Vec<T>& v, int64_t n, std::string_view what) const {
        // A negative count is treated as an empty array.
        n = std::max<int64_t>(n, 0);
        if (binary) {
            std::vector<char> rec;
            // The length is compared before v is allocated, so a wrong count stops here and never
            // asks for memory. Three 4-byte integers must fill a record of exactly 12 bytes.
            if (read_record(U, rec) != iostat_ok ||
                rec.size() != static_cast<size_t>(n) * sizeof(T)) {
                fail(what);
            }
            v = Vec<T>(n);
            // The bytes are taken without conversion, so T must be the element type that was
            // written.
            if (n > 0) std::copy(rec.begin(), rec.end(), reinterpret_cast<char*>(v.data()));
            return;
        }
        // Every text value takes at least two bytes, so a larger count cannot be in the file.
        if (n > unit_file_size(U)) fail(what);
        v = Vec<T>(n);
        const int st = n == 0 ? list_read(U, {}) : list_read_array(U, v.data(), n);
        if (st != iostat_ok) fail(what);
    }
    void header(int32_t h[3], std::string_view what) const {
        const int st =
            binary ? read_record(U, {record_slot(h[0]), record_slot(h[1]), record_slot(h[2])})
                   : list_read(U, {&h[0], &h[1], &h[2]});
        if (st != iostat_ok) fail(what);
    }
    // A block into m, checked: ia starts at 1, never falls, ends at nel + 1; ja in range.
    void block(sparse_ija& m, std::string_view what) const {
        int32_t h[3];
        header(h, what);
        // The block is read into a temporary, so m keeps its old contents until the checks have
        // passed.
        sparse_ija b;
        b.n = h[0];
        b.ncols = h[1];
        b.nel = h[2];
        // Widened to 64 bits before adding 1, so the largest 32-bit row count does not overflow.
        array(b.ia, int64_t{h[0]} + 1, what);
        array(b.ja, h[2], what);
        array(b.a, h[2], what);
        if (b.n > 0) {
            // A column count of 0 is taken to mean a square matrix, and the indices are then
            // bounded by the rows.
            const int32_t cols = b.ncols > 0 ? b.ncols : b.n;
            // With both ends fixed and no fall between them, each row's range lies within 1..nel,
            // so later loops over ja and a stay inside the arrays. For n = 2 and nel = 3, ia = (1,
            // 3, 4) passes; (1, 5, 4) has correct ends but falls at row 2 and fails.
            bool ok = b.ia(1) == 1 && b.ia(b.n + 1) == b.nel + 1;
            for (int32_t i = 1; ok && i <= b.n; ++i) ok = b.ia(i) <= b.ia(i + 1);
            for (int64_t k = 1; ok && k <= b.ja.size(); ++k) ok = b.ja(k) >= 1 && b.ja(k) <= cols;
            if (!ok) fail(what);
        }
        DESTROY_IJA(m);
        m.n = b.n;
        m.ncols = b.ncols;
        m.nel = b.nel;
        m.ia = std::move(b.ia);
        m.ja = std::move(b.ja);
        m.a = std::move(b.a);
    }
};

void open_for_reading(std::string_view name, bool binary) {
    open_options o;
    o.status = file_status::old;
    o.form = binary ? file_form::unformatted : file_form::formatted;
    o.action = file_action::read;
    if (unit_connected(U)) close_unit(U);
    open_unit(U, trim(name), o);
}

// Reads the version tag and omega (after "A22ISP" and "A22IS2"); returns whether omega was read.
bool read_version(const file_reader& f, double& omega) {
    std::string v;
    if (!f.tag(v) || (v != "Sparse" && v != "A22ISP" && v != "A22IS2")) {
        close_unit(U);
        stop_with("ERROR: Invalid A22icomponents file");
    }
    if (v == "Sparse") return false;
    omega = f.real("omega");
    return true;
}

// Only reports. The matrices read from the file already contain this factor, so nothing is
// rescaled.
void omega_note(double omega) {
    list_write();
    console_line(
        " * NOTE: Omega was already applied to the A22-inverse on saving this file: (omega=" +
        fmt_F(omega, 8, 3) + ")");
}

// The tagged blocks until the end of the file; `on_vector` handles "iperm " and "A22iD ".
template <class OnIperm, class OnDiag>
void read_tagged_blocks(const file_reader& f, sparse_ija& Ai11f, sparse_ija& Ai21, sparse_ija& Ai22,
                        OnIperm on_iperm, OnDiag on_diag) {
    std::string t;
    // The order of the blocks is free. A block that is absent leaves the caller's matrix as it
    // was, and a repeated one replaces the earlier.
    while (f.tag(t)) {
        if (t == "Ai11f ") {
            f.block(Ai11f, "Ai11f");
        } else if (t == "Ai21  ") {
            f.block(Ai21, "Ai21");
        } else if (t == "Ai22  ") {
            f.block(Ai22, "Ai22");
        } else if (t == "iperm ") {
            // Only the count is consumed here; the handler must read the array itself, or the next
            // tag read would land on its values.
            on_iperm(f.count("iperm"));
        } else if (t == "A22iD ") {
            on_diag(f.count("A22iD"));
        } else {
            close_unit(U);
            list_write("ERROR: unknown header: ");
            stop_with(t);
        }
    }
}

}  // namespace

void save_a22ic_parts(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                      const Vec<double>& A22iD, const Vec<int32_t>& iperm, std::string_view name,
                      bool binary, double omega) {
    write_parts(Ai11f, Ai21, Ai22, A22iD, iperm, name, binary, omega, false);
}

// A file in this layout is refused by read_a22i_components, so use save_a22ic_parts when that
// reader has to take it.
void save_a22ic_parts2(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                       const Vec<double>& A22iD, const Vec<int32_t>& iperm, std::string_view name,
                       bool binary, double omega) {
    write_parts(Ai11f, Ai21, Ai22, A22iD, iperm, name, binary, omega, true);
}

void save_a22ic(const a22ic& r, std::string_view name, std::optional<bool> binary) {
    // An empty Ai22 marks a record that was never filled, because Ai22 exists even when block 1
    // does not.
    if (r.Ai22.n < 1) stop_with("ERROR: a22ic is not allocated");
    save_a22ic_parts2(r.Ai11f, r.Ai21, r.Ai22, r.A22iD, r.iperm, name, binary.value_or(true),
                      r.omega);
}

// The caller must size iperm and A22iD beforehand, because their lengths are checked against the
// file. Omega is changed only if the file carries one.
void read_a22ic_parts(sparse_ija& Ai11f, sparse_ija& Ai21, sparse_ija& Ai22, Vec<double>& A22iD,
                      Vec<int32_t>& iperm, std::string_view name, bool binary, double& omega) {
    open_for_reading(name, binary);
    const file_reader f{binary, std::string(name)};
    // The version is read first, so omega already holds the file's value when compared. The
    // negated test also reports a NaN.
    if (read_version(f, omega) && !(omega == 1.0)) omega_note(omega);
    read_tagged_blocks(
        f, Ai11f, Ai21, Ai22,
        [&](int64_t n) {
            if (n != iperm.size()) {
                close_unit(U);
                stop_with("ERROR: size in iperm mismatch: ", n, iperm.size());
            }
            Vec<int32_t> v;
            f.array(v, n, "iperm");
            iperm = std::move(v);
        },
        [&](int64_t n) {
            // A count of 0 must match as well: a file saved without the diagonal is accepted only
            // if the caller's array is empty.
            if (n != A22iD.size()) {
                close_unit(U);
                stop_with("ERROR: size in A22iD mismatch: ", n, A22iD.size());
            }
            Vec<double> v;
            f.array(v, n, "A22iD");
            A22iD = std::move(v);
        });
    close_unit(U);
}

// Unlike read_a22ic_parts, the permutation and diagonal take whatever length the file gives.
// Blocks the file leaves out keep what r held, so pass a reset record when the file may lack block
// 1.
void read_a22ic(a22ic& r, std::string_view name, std::optional<bool> binary,
                std::optional<int32_t> verbosity) {
    open_for_reading(name, binary.value_or(true));
    const file_reader f{binary.value_or(true), std::string(name)};
    if (read_version(f, r.omega) && !(r.omega == 1.0) && verbosity.value_or(0) >= 1) {
        omega_note(r.omega);
    }
    std::string t;
    read_tagged_blocks(
        f, r.Ai11f, r.Ai21, r.Ai22, [&](int64_t n) { f.array(r.iperm, n, "iperm"); },
        [&](int64_t n) { f.array(r.A22iD, n, "A22iD"); });
    close_unit(U);
    // The file holds the order of block 1 but not its split into animals and groups, so 5 animals
    // and 2 groups come back as 7 here. ngroups and mf are not set by the read.
    r.nnongen = r.Ai11f.n;
    r.ngen = r.Ai22.n;
}

// The permutation and diagonal come from the module state, so they must belong to the same factor
// and blocks as the arguments.
void save_a22i_components(const sparse_ija& Ai11f, const sparse_ija& Ai21, const sparse_ija& Ai22,
                          std::string_view name, bool binary, double omega) {
    const a22i_module_state& m = a22i_module();
    save_a22ic_parts(Ai11f, Ai21, Ai22, m.A22iD, m.iperm, name, binary, omega);
}

void read_a22i_components(sparse_ija& Ai11f, sparse_ija& Ai21, sparse_ija& Ai22, Vec<double>& A22iD,
                          std::string_view name, bool binary, double current_omega,
                          std::optional<bool> check) {
    open_options o;
    o.status = file_status::old;
    o.form = binary ? file_form::unformatted : file_form::formatted;
    o.action = file_action::read;
    if (unit_connected(U)) close_unit(U);
    int st = 0;
    // Asking for the status lets a failed open end with the message below.
    open_unit(U, trim(name), o, &st);
    if (st != 0) stop_with("ERROR: No A22icomponents file... ", trim(name));
    const file_reader f{binary, std::string(name)};
    std::string v;
    // "A22IS2" is not accepted, because that layout may omit blocks and the reading below goes by
    // position.
    if (!f.tag(v) || (v != "Sparse" && v != "A22ISP")) {
        close_unit(U);
        stop_with("ERROR: invalid A22icomponents file.");
    }
    if (v == "A22ISP") {
        const double saved = f.real("omega");
        if (!(saved == 1.0)) {
            const int d = binary ? 3 : 4;
            list_write();
            console_line(
                " * NOTE: Omega was already applied to the A22-inverse on saving this file: "
                "(omega=" +
                fmt_F(saved, 8, d) + ")");
            if (!(current_omega == 1.0)) {
                console_line(
                    " *       but omega is also specified in the current parameter file: (omega=" +
                    fmt_F(current_omega, 8, d) + ")");
                // The two factors multiply: 0.9 in the file and 0.95 in the parameters are
                // reported as 0.855. The product is only printed; the blocks are not scaled here.
                console_line(" *       so the final omega should be " +
                             fmt_F(saved * current_omega, 8, d) + ".");
            }
        }
    }
    std::string t;
    const char* names[3] = {"Ai11f", "Ai21", "Ai22"};
    sparse_ija* blocks[3] = {&Ai11f, &Ai21, &Ai22};
    // Position decides which matrix is filled; the tag has to be present, but its text is not
    // compared.
    for (int b = 0; b < 3; ++b) {
        if (!f.tag(t)) f.fail(names[b]);
        f.block(*blocks[b], names[b]);
    }
    a22i_module_state& m = a22i_module();
    if (!f.tag(t)) f.fail("iperm");
    // The module's permutation takes the length in the file; whether it fits the other sizes is
    // tested only in the check at the end.
    f.array(m.iperm, f.count("iperm"), "iperm");
    if (!f.tag(t)) f.fail("A22iD");
    const int64_t nd = f.count("A22iD");
    // With a count of 0 the caller's diagonal is kept and the empty array behind it is left
    // unread, which is harmless because nothing follows it.
    if (nd > 0) {
        // The diagonal goes into the caller's array only when it fits it exactly.
        if (nd != A22iD.size()) {
            close_unit(U);
            stop_with("ERROR: size in A22iD mismatch: ", nd, A22iD.size());
        }
        Vec<double> d;
        f.array(d, nd, "A22iD");
        A22iD = std::move(d);
    }
    close_unit(U);
    // Without the check the module's count of non-genotyped animals is not adapted either.
    if (!check.value_or(true)) return;
    const int32_t nf = Ai11f.n, nc = Ai21.ncols, np = static_cast<int32_t>(m.iperm.size());
    // A reference, so the assignment below changes the module state for later users.
    int32_t& nn = m.n_non_genotyped;
    const int32_t ng = genomic().data.n_genotyped;
    // If the file's factor, Ai21 columns and permutation agree with each other but not with the
    // current count, the file's count is adopted. With nn = 1000 and 400 in all three, nn becomes
    // 400 and passes the test below; with 400, 410 and 400 nn stays and the run stops.
    if (nf != nn && nf == nc && nf == np) {
        nn = nf;
        list_write();
        console_line("This file seems to be created based on reduced pedigree.");
        list_write("The number of non-genotyped animals=", nf);
    }
    // The genotyped count is never adapted: Ai22, the rows of Ai21 and the diagonal must match it,
    // and the caller's diagonal is tested even when the file had none.
    if (nf != nn || Ai22.n != ng || Ai21.n != ng || nc != nn || np != nn || A22iD.size() != ng) {
        list_write();
        list_write("ERROR: size mismatch between current and saved data.");
        list_write(" genotyped animals... current vs saved    :", ng, Ai22.n);
        stop_with(" non-genotyped animals... current vs saved:", nn, nf);
    }
}

}  // namespace quarnel
