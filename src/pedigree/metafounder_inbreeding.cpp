// The metafounder inbreeding module.
#include "pedigree/metafounder_inbreeding.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/cholesky_factor.h"
#include "dense/generalized_inverse.h"
#include "dense/matrix_print.h"
#include "dense/matrix_utils.h"
#include "dense/positive_definite.h"
#include "pedigree/inbreeding_methods.h"
#include "pedigree/meuwissen_luo.h"

namespace quarnel {

namespace {

// Computes inbreeding coefficients F and Mendelian factors D for a pedigree whose metafounders are
// records of their own, related through the matrix Gamma. The steps share the one state object of
// mf_module, so their order matters: the table is read first, then the parents-first numbering is
// built, then Gamma, whose rows are addressed through that numbering, then F and last D. The
// recursion for F runs in the new numbers, whereas the table, the final F and D are indexed by ID.
// Inconsistent input ends in stop_with, not in a status.
constexpr int gamma_unit = 9001;

// Inner blanks stay. "  g.txt " gives b = 2 and a last position of 6, hence length 5. An all-blank
// string has to return early, because substr throws when b is npos.
std::string trimmed_both(const std::string& s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

metafounder_inbreeding_state& mf_module() {
    static metafounder_inbreeding_state state;
    return state;
}

// This also drops the caller's settings: ped_unit, gamma_file and the two switches fall back to
// their defaults and must be set again before another run.
void reset_mf_module() { mf_module() = metafounder_inbreeding_state(); }

// Compares the number of lines with the largest ID seen in any column: lines for 1, 2 and 4 give 3
// against 4 and stop the run. The closing rewind lets read_pedigree_mf start again at the first
// line.
int32_t pedigree_size_mf(int unit) {
    rewind_unit(unit);
    int32_t id = 0, s = 0, d = 0, count = 0, maxid = 0;
    while (list_read(unit, {&id, &s, &d}) == iostat_ok) {
        ++count;
        maxid = std::max({maxid, id, s, d});
    }
    rewind_unit(unit);
    if (count != maxid) {
        stop_with(count, "lines read", maxid,
                  "max id do not match, there is a hole in the pedigree");
    }
    return maxid;
}

void read_pedigree_mf() {
    auto& st = mf_module();
    st.nped = pedigree_size_mf(st.ped_unit);
    st.ped_table = Mat<int32_t>(st.nped, 4);
    int32_t id = 0, s = 0, d = 0;
    while (list_read(st.ped_unit, {&id, &s, &d}) == iostat_ok) {
        // The line count equals the largest ID, so only IDs below 1 can fall outside the table.
        if (id < 1 || id > st.nped || s < 0 || d < 0) {
            stop_with("individual in ped line", id, id, s, d, "has an ID outside 1 ..", st.nped);
        }
        // The row is the ID itself, whatever the order of the lines, so the later steps look up an
        // animal's parents without a search.
        st.ped_table(id, 1) = id;
        st.ped_table(id, 2) = s;
        st.ped_table(id, 3) = d;
        // One known parent is refused here because ml_inbreeding_mf has no rule for it: above the
        // metafounders it needs both parents.
        if (s == 0 && d == 0) {
            st.ped_table(id, 4) = 1;
        } else if (s != 0 && d != 0) {
            st.ped_table(id, 4) = 0;
        } else {
            stop_with("individual in ped line", id, id, s, d,
                      "is neither a metafounder nor an individual");
        }
    }
    st.nmf = 0;
    for (int32_t r = 1; r <= st.nped; ++r) st.nmf += st.ped_table(r, 4) == 1 ? 1 : 0;
    st.nreal = st.nped - st.nmf;
    list_write("number of metafounders: ", st.nmf, " real individuals ", st.nreal);
    rewind_unit(st.ped_unit);
}

bool is_metafounder(int32_t id) { return mf_module().ped_table(id, 4) == 1; }

void build_posinped() {
    auto& st = mf_module();
    st.posinped = Vec<int32_t>(st.nped, -1);
    for (int32_t i = 1; i <= st.nped; ++i) {
        const int32_t id = st.ped_table(i, 1);
        if (id >= 1 && id <= st.nped) st.posinped(id) = i;
    }
}

// Works only after build_posinped has filled posinped. An ID outside its range takes -1 and so
// meets the same stop as an ID without a row.
int32_t find_posinped(int32_t id) {
    auto& st = mf_module();
    const int32_t r = id >= 1 && id <= st.posinped.size() ? st.posinped(id) : -1;
    if (r <= 0 || r > st.nped) stop_with("animal", id, "not found in posinped");
    return r;
}

// A depth-first walk with its own stack that numbers an animal once its parents are done. With
// metafounders 1 and 2, animal 3 from (4, 1) and animal 4 from (1, 2), the walk starts at 3,
// descends to 4, gives 4 the number 3 and then 3 the number 4, so order becomes 1, 2, 4, 3.
void RenumParenFirst_mf(Vec<int32_t>& order) {
    auto& st = mf_module();
    const int32_t n = st.nped;
    if (order.size() != n) stop_with("RenumParenFirst, size does not match");
    std::fill(order.data(), order.data() + n, 0);
    console_line("   Renumber parents first !!");
    // number(i): > 0 its new number, -1 not numbered, -2 on the current path.
    std::vector<int32_t> number(static_cast<size_t>(n) + 1, -1);
    int32_t next = 0;
    for (int32_t r = 1; r <= n; ++r) {
        // Metafounders must hold exactly the numbers 1..nmf: read_gamma_mf uses the number as a
        // row of Gamma, and ml_inbreeding_mf treats whatever lies above nmf as a real individual.
        if (st.ped_table(r, 4) == 1) number[static_cast<size_t>(r)] = ++next;
    }
    list_write(next, "metafounders");
    struct frame {
        int32_t id;
        // Parents already looked at: 0 means the sire (column 2) is next, 1 the dam (column 3), 2
        // that the animal can be numbered.
        int8_t stage;
        bool ok;
    };
    std::vector<frame> stack;
    // An ancestor whose branch failed returns to -1 and can be entered again from another
    // descendant; the cap bounds that repetition. It is 64-bit because 2n + 1 can pass the 4-byte
    // range.
    const int64_t cap = 2 * static_cast<int64_t>(n) + 1;
    for (int32_t g = 1; g <= n; ++g) {
        if (number[static_cast<size_t>(g)] > 0) continue;
        int64_t visits = 1;
        stack.assign(1, {g, 0, true});
        number[static_cast<size_t>(g)] = -2;
        while (!stack.empty()) {
            frame& f = stack.back();
            if (f.stage < 2) {
                const int32_t p = st.ped_table(f.id, 2 + f.stage);
                // The stage must advance before the push below: push_back may move the stack's
                // storage, after which f no longer refers to a valid frame.
                ++f.stage;
                if (p < 1 || p > n) continue;
                const int32_t state = number[static_cast<size_t>(p)];
                if (state > 0) continue;
                // A parent on the current path is a loop; so is a traversal past its cap.
                if (state == -2 || ++visits > cap) {
                    f.ok = false;
                    continue;
                }
                number[static_cast<size_t>(p)] = -2;
                stack.push_back({p, 0, true});
                continue;
            }
            // Copied because pop_back destroys the frame f refers to. A failed animal goes back to
            // -1 and passes the failure to the descendant beneath it, so the whole path stays
            // unnumbered.
            const frame done = f;
            stack.pop_back();
            number[static_cast<size_t>(done.id)] = done.ok ? ++next : -1;
            if (!done.ok && !stack.empty()) stack.back().ok = false;
        }
    }
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t k = number[static_cast<size_t>(i)];
        if (k <= 0) {
            stop_with(i, st.ped_table(i, 1), st.ped_table(i, 2), st.ped_table(i, 3),
                      st.ped_table(i, 4), "Animal not renumber, possible loop,Check pedigree!!");
        }
        order(k) = i;
    }
}

void init_inbreeding_mf() {
    auto& st = mf_module();
    if (st.F.size() != st.nped) st.F = Vec<double>(st.nped);
    // -5 marks "not computed"; compute_d_mf looks for exactly this value before it uses F.
    std::fill(st.F.data(), st.F.data() + st.nped, -5.0);
}

void init_mendelian_d_mf() {
    auto& st = mf_module();
    st.D = Vec<double>(st.nped, 0.0);
}

// Needs F indexed by ID, as compute_inbreeding_mf leaves it. Parents with F = 0.1 and -0.3 give D
// = 0.5 - 0.25 * (-0.2) = 0.55.
void compute_d_mf() {
    auto& st = mf_module();
    bool missing = st.F.size() != st.nped || st.nped == 0;
    for (int64_t i = 1; i <= st.F.size() && !missing; ++i) missing = st.F(i) == -5.0;
    if (missing) stop_with("F not allocated or computed, stop");
    init_mendelian_d_mf();
    for (int32_t i = 1; i <= st.nped; ++i) {
        if (st.ped_table(i, 4) == 1) continue;
        st.D(i) = 0.5 - 0.25 * (st.F(st.ped_table(i, 2)) + st.F(st.ped_table(i, 3)));
    }
}

void read_gamma_mf() {
    auto& st = mf_module();
    const int32_t m = st.nmf;
    st.Gamma = Mat<double>(m, m);
    st.Gamma_inv = Mat<double>(m, m);
    const std::string name = trimmed_both(st.gamma_file);
    console_line("reading gamma coefficients from " + name);
    const open_options old = input_file_options();
    int ios = 0;
    open_unit(gamma_unit, name, old, &ios);
    if (ios != 0) stop_with("cannot open the gamma file", name);
    // Turns an ID into a row of Gamma, or 0 if it is no metafounder. It reads id_to_new, so the
    // numbering has to exist before Gamma is read.
    auto index = [&](int32_t id) {
        // Only metafounder IDs name a row of Gamma.
        if (id < 1 || id > st.nped || st.id_to_new(id) > m) return 0;
        return st.id_to_new(id);
    };
    if (st.gamma_is_matrix) {
        std::vector<double> row(static_cast<size_t>(m));
        for (int32_t h = 1; h <= m; ++h) {
            if (list_read_array(gamma_unit, row.data(), m) != iostat_ok) break;
            for (int32_t j = 1; j <= m; ++j) st.Gamma(h, j) = row[static_cast<size_t>(j - 1)];
        }
    } else {
        int32_t a = 0, b = 0, count = 0;
        double value = 0.0;
        while (list_read(gamma_unit, {&a, &b, &value}) == iostat_ok) {
            ++count;
            const int32_t r = index(a), c = index(b);
            if (r == 0 || c == 0) {
                close_unit(gamma_unit);
                stop_with("incoherent values for gamma", a, b, "not metafounders");
            }
            // A stored 0 counts as not yet set. Since each value goes to both (r, c) and (c, r), a
            // file may list both triangles: 0.2 for (1, 2) and again for (2, 1) passes, 0.3 the
            // second time stops.
            if (st.Gamma(r, c) != 0.0 && st.Gamma(r, c) != value) {
                close_unit(gamma_unit);
                stop_with("incoherent values for gamma", st.new_to_id(r), st.new_to_id(c),
                          st.Gamma(r, c), value);
            }
            if (value > 1.0 || value < -1.0) {
                close_unit(gamma_unit);
                stop_with("incoherent values for gamma", st.new_to_id(r), st.new_to_id(c), value);
            }
            st.Gamma(r, c) = value;
            st.Gamma(c, r) = value;
        }
        list_write("number of values read", count);
    }
    close_unit(gamma_unit);
    make_positive_definite(st.Gamma, "  --> Warning !!! Gamma not positive definite: fixed <-- ",
                           1e-50);
    // From 10 metafounders on there is neither printing nor inversion. F does not depend on this,
    // since ml_inbreeding_mf factors Gamma itself.
    if (m >= 10) return;
    write_matrix_r8(st.Gamma, "Gamma matrix");
    st.Gamma_inv = generalized_inverse_r8(st.Gamma);
    write_matrix_r8(st.Gamma_inv, "Gamma^-1 matrix");
}

void compute_k_correction() {
    auto& st = mf_module();
    if (!st.use_k_correction) {
        st.k = 1.0;
        return;
    }
    const double m = st.nmf;
    const Vec<double> diag = diagonal_r8(st.Gamma);
    double trace = 0.0, sum = 0.0;
    for (int64_t i = 1; i <= diag.size(); ++i) trace += diag(i);
    for (int64_t j = 1; j <= st.Gamma.cols(); ++j) {
        for (int64_t i = 1; i <= st.Gamma.rows(); ++i) sum += st.Gamma(i, j);
    }
    // Half the mean diagonal minus the mean of all elements, plus 1. For two metafounders with
    // diagonal 0.5 and off-diagonal 0.1, trace = 1 and sum = 1.2, so k = 1 + 0.25 - 0.3 = 0.95.
    st.k = 1.0 + trace / (2.0 * m) - sum / (m * m);
    list_write("k correction factor, varu_related = varu_unrelated/k", st.k);
}

void ml_inbreeding_mf(const Vec<int32_t>& sire, const Vec<int32_t>& dam) {
    auto& st = mf_module();
    const double t0 = process_cpu_seconds();
    const int32_t n = st.nped, m = st.nmf;
    // A private copy, because the loop below swaps parents in place and the caller's vectors are
    // const.
    Mat<int32_t> ped(2, n);
    for (int32_t i = 1; i <= n; ++i) {
        ped(1, i) = sire(i);
        ped(2, i) = dam(i);
    }
    if (st.F.size() != n) st.F = Vec<double>(n);
    std::fill(st.F.data(), st.F.data() + n, -5.0);
    const Mat<double> L = m > 0 ? cholesky_factor_r8(st.Gamma) : Mat<double>(0, 0);
    meuwissen_luo_work work(n);
    Vec<double> d(n, 0.0), v(m, 0.0);
    std::vector<double> Fw(static_cast<size_t>(n) + 1, -5.0);
    Fw[0] = -1.0;
    // A metafounder's F is its self-relationship minus 1, so Gamma(j, j) = 0.6 gives -0.4. These
    // values must stand before the loop, as the first real individuals descend from them.
    for (int32_t j = 1; j <= m; ++j) Fw[static_cast<size_t>(j)] = st.Gamma(j, j) - 1.0;
    const pedigree_view view = view_of(ped.ref(), n);
    // Ascending order is essential: parents carry smaller numbers, so their F is final when an
    // animal is reached.
    for (int32_t i = m + 1; i <= n; ++i) {
        if (ped(1, i) < ped(2, i)) std::swap(ped(1, i), ped(2, i));
        if (ped(1, i) == 0 || ped(2, i) == 0)
            stop_with("missing genealogy for non-metafounder", i, ped(1, i), ped(2, i));
        Fw[static_cast<size_t>(i)] = meuwissen_luo_animal_mf(i, view, Fw, m, L, work, d, v);
    }
    for (int32_t i = 1; i <= n; ++i) st.F(i) = Fw[static_cast<size_t>(i)];
    list_write("   Calculating Inbreeding by M&L, elapsed time",
               static_cast<float>(process_cpu_seconds() - t0));
}

void compute_inbreeding_mf() {
    auto& st = mf_module();
    const int32_t n = st.nped;
    st.new_to_id = Vec<int32_t>(n, 0);
    st.id_to_new = Vec<int32_t>(n, 0);
    RenumParenFirst_mf(st.new_to_id);
    // The inverse of new_to_id. It has to be complete before parents are translated below, since a
    // parent may have any ID.
    for (int32_t k = 1; k <= n; ++k) st.id_to_new(st.new_to_id(k)) = k;
    Vec<int32_t> sire(n, 0), dam(n, 0);
    for (int32_t h = 1; h <= n; ++h) {
        const int32_t k = st.id_to_new(st.ped_table(h, 1));
        const int32_t s = st.ped_table(h, 2), d = st.ped_table(h, 3);
        if (s >= 1 && s <= n) sire(k) = st.id_to_new(s);
        if (d >= 1 && d <= n) dam(k) = st.id_to_new(d);
    }
    read_gamma_mf();
    if (st.use_k_correction) {
        compute_k_correction();
    } else {
        st.k = 1.0;
    }
    ml_inbreeding_mf(sire, dam);
    // ml_inbreeding_mf leaves F by new number; this puts it back by ID. A second vector is needed,
    // as moving values within F would overwrite some not yet moved.
    Vec<double> w(n, 0.0);
    for (int32_t k = 1; k <= n; ++k) w(st.new_to_id(k)) = st.F(k);
    st.F = std::move(w);
    if (n <= 20) {
        console_line("inbreeding coefficients");
        list_line line;
        for (int32_t i = 1; i <= n; ++i) line << st.F(i);
        console_line(line.str());
    }
}

void inbreeding_with_metafounders() {
    read_pedigree_mf();
    compute_inbreeding_mf();
    compute_d_mf();
}

}  // namespace quarnel
