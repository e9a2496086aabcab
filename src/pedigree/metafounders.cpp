// Metafounder and A22star set-up.
#include "pedigree/metafounders.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/units.h"
#include "dense/generalized_inverse.h"
#include "dense/matrix_utils.h"
#include "dense/positive_definite.h"
#include "pedigree/inbreeding_driver.h"

namespace quarnel {

namespace {

// Prepares what an analysis with metafounders, or with the Sigma variant called a22star, needs
// from a pedigree file: the relationship matrix of the groups, its inverse, the inbreeding
// coefficients and, for metafounders only, Scale_k and the Mendelian factors D. Both public
// set-ups run one shared body that scans the IDs, loads the parents, obtains and repairs the
// matrix, and then computes or reads F. Groups have no records of their own here: they are the
// parent IDs above the largest animal ID. Results go into the caller's metafounder_info, while the
// read switches persist between calls in a shared state.
std::string trimmed(std::string_view s) {
    const size_t e = s.find_last_not_of(' ');
    return std::string(e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1));
}

void count_line(const char* label, int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10d", v);
    console_line(std::string(label) + buf);
}

void print_rows(const char* title, const Mat<double>& a) {
    console_line(title);
    for (int64_t i = 1; i <= a.rows(); ++i) {
        std::vector<double> row;
        for (int64_t j = 1; j <= a.cols(); ++j) row.push_back(a(i, j));
        write_format(console_unit, "(3x,100g12.4)", fmt_list(row));
    }
}

// Takes a plain 0-based pointer, so a caller whose array keeps an entry 0 for the missing parent
// passes the address of entry 1.
void print_column(const char* title, const double* v, int64_t n) {
    console_line(title);
    for (int64_t i = 0; i < n; ++i) write_format(console_unit, "(3x,g16.8)", fmt_list(v[i]));
}

// Empties the matrices, F, D and nmf after a failed step, so that the caller does not take partial
// results for finished ones. The Scale_k settings and value stay as they were.
void release(metafounder_info& info) {
    info.gamma = Mat<double>();
    info.gammainv = Mat<double>();
    info.f.clear();
    info.d = Vec<double>();
    info.nmf = 0;
}

// The body of both set-ups; a22star selects the Sigma variant.
void setup_body(bool a22star, std::string_view pedfile, std::string_view matfile,
                metafounder_info& info, int32_t& status, const metafounder_setup_options& opt) {
    const int32_t v = opt.verbosity;
    metafounder_setup_state& state = metafounder_state();
    // A reference into the shared state: a switch given in the options is stored there and also
    // holds for later calls that leave the option out.
    bool& read_flag = a22star ? state.read_sigma_flag : state.read_gamma_flag;
    if (opt.read_matrix_flag) read_flag = *opt.read_matrix_flag;
    if (a22star) {
        // The Sigma variant resets the switch to false when no option is given; the metafounder
        // variant keeps whatever info already holds.
        info.compute_scale_k = opt.compute_scale_k.value_or(false);
        info.spare_flag = false;
    } else if (opt.compute_scale_k) {
        info.compute_scale_k = *opt.compute_scale_k;
    }
    const bool saving = !a22star && opt.save_file && !trimmed(*opt.save_file).empty();

    const std::string pname = trimmed(pedfile);
    const file_inquiry pinq = inquire_file(pname);
    // A file the caller already has connected is read through its own unit and left open, rewound.
    // Only a unit opened here is closed again.
    const bool was_open = pinq.connected;
    int punit = pinq.unit;
    if (!was_open) {
        punit = first_free_unit();
        const open_options old = input_file_options();
        int ios = 0;
        open_unit(punit, pname, old, &ios);
        if (ios != 0) stop_with("cant open pedfile", pname, "iostat= ", ios);
    }
    // status is set to the code of the coming stage beforehand, so an early return already carries
    // it: 1 no groups, -2 matrix file not opened, 2 matrix not read, 3 inbreeding failed. Only the
    // last line sets 0.
    status = -1;
    int32_t maxanim = 0, maxid = 0;
    scan_pedigree_ids(punit, maxanim, maxid);

    status = 1;
    // With animals up to 100 and parent IDs up to 103, nmf = 3 and the groups are 101, 102 and
    // 103.
    const int32_t nmf = maxid - maxanim, nanim = maxanim;
    if (nmf <= 0) {
        if (!was_open) close_unit(punit);
        return;
    }
    // Must be set before read_gamma is called, which takes the size of the matrix from info.nmf.
    info.nmf = nmf;
    // Every array starts at zero, so nothing read later meets an undefined value.
    const bool fresh = info.gamma.rows() != nmf;
    // A matrix that already has nmf rows is kept, which is how a caller supplies Gamma without a
    // file.
    if (fresh) info.gamma = Mat<double>(nmf, nmf);
    if (info.gammainv.rows() != nmf) info.gammainv = Mat<double>(nmf, nmf);
    info.f.assign(static_cast<size_t>(nanim) + nmf + 1, 0.0);
    info.d = Vec<double>(nanim, 0.0);
    Mat<int32_t> ped(2, nanim);
    if (v > 0) {
        count_line(" * the number of real animals ", nanim);
        count_line(" * the number of IDs          ", maxid);
        count_line(a22star ? " * the number of UPGs         " : " * the number of metafounders ",
                   nmf);
    }
    rewind_unit(punit);
    for (int32_t r = 0; r < nanim; ++r) {
        int32_t a = 0, s = 0, d = 0;
        if (list_read(punit, {&a, &s, &d}) != iostat_ok) break;
        // IDs outside the pedigree's range are skipped rather than written out of bounds.
        if (a < 1 || a > nanim) continue;
        // A parent ID outside 0..maxid is treated as missing, which keeps later lookups in F
        // within its maxid + 1 entries.
        ped(1, a) = s >= 0 && s <= maxid ? s : 0;
        ped(2, a) = d >= 0 && d <= maxid ? d : 0;
    }
    if (v > 1 && nanim < 20) {
        for (int32_t i = 1; i <= nanim; ++i)
            write_format(console_unit, "(3i4)", fmt_list(i, ped(1, i), ped(2, i)));
    }
    rewind_unit(punit);
    if (!was_open) close_unit(punit);

    const char* name = a22star ? "Sigma" : "Gamma";
    if (read_flag) {
        status = -2;
        const int gunit = first_free_unit();
        const open_options old = input_file_options();
        int ios = 0;
        open_unit(gunit, trimmed(matfile), old, &ios);
        if (ios != 0) return;
        status = 2;
        int32_t st = 0;
        read_gamma(gunit, opt.layout, nanim, info, info.gamma, st);
        close_unit(gunit);
        if (a22star) {
            list_write(st, "info from reading sigma");
        } else {
            list_write("   status info from reading gamma", st);
        }
        if (st != 0) {
            release(info);
            return;
        }
        if (v >= 0) print_rows(a22star ? " * Sigma =" : " * Gamma =", info.gamma);
    } else if (a22star) {
        list_write("not reading sigma - identity matrix");
        // Unlike Gamma, a Sigma already held in info is not used: without a file it is replaced by
        // the identity.
        info.gamma = Mat<double>(nmf, nmf);
        for (int32_t k = 1; k <= nmf; ++k) info.gamma(k, k) = 1.0;
        if (v >= 0) print_rows(" * Sigma =", info.gamma);
    } else {
        list_write("not reading gamma");
        // Nothing given and nothing read: the matrix is the zero matrix of the allocation.
        if (fresh) list_write(" * Gamma is neither read nor given: it is zero");
    }

    // The repair comes before the inverse and before F, so both rest on the same repaired matrix.
    make_positive_definite(
        info.gamma, std::string("  --> Warning !!! ") + name + " not positive definite: fixed <-- ",
        1e-50, nullptr, true);
    info.gammainv = generalized_inverse_r8(info.gamma);
    if (v > 1) print_rows(a22star ? " * Sigma inverse =" : " * Gamma inverse =", info.gammainv);

    status = 3;
    int32_t lst = 0;
    if (a22star && opt.inbreeding_file) {
        read_a22star_inbreeding(*opt.inbreeding_file, nanim, maxid, info.gamma, info.f, lst);
    } else {
        if (a22star ? v > 1 : v > 0) console_line(" * computing inbreeding coefficients");
        inbreeding_request req;
        req.new_numbers = opt.new_numbers;
        // Only the metafounder variant hands its matrix to the computation. For Sigma the group
        // entries are filled in afterwards as Sigma(j, j) - 1, which is 0 for the identity.
        if (!a22star) req.Gamma = &info.gamma;
        compute_inbreeding(ped.ref(), info.f, lst, req);
        if (a22star && lst == 0) {
            for (int32_t j = 1; j <= nmf; ++j)
                info.f[static_cast<size_t>(nanim + j)] = info.gamma(j, j) - 1.0;
        }
    }
    if (lst != 0) {
        if (v > 0) {
            console_line(std::string(a22star ? " > Error in inbreeding computations/reading = "
                                             : " > Error in inbreeding computations = ") +
                         std::to_string(lst));
        }
        release(info);
        return;
    }
    if (v > 1) print_column(" * inbreeding coefficients =", info.f.data() + 1, nanim + nmf);
    if (!a22star) {
        if (saving) {
            const std::string sname = trimmed(*opt.save_file);
            console_line(" * saving inbreeding coefficients to \"" + sname + "\"");
            int ios = 0;
            const int sunit = open_new_unit(sname, result_file_options(), &ios);
            // A result file that cannot be opened costs only the saved copy; the set-up goes on
            // and status is not affected.
            if (ios != 0) {
                console_line("   failed - skip.");
            } else {
                const auto f = compile_format("(i0,1x,g16.8,1x,i0)");
                for (int32_t i = 1; i <= nanim + nmf; ++i)
                    write_format(sunit, *f,
                                 fmt_list(i, info.f[static_cast<size_t>(i)], i > nanim ? 1 : 0));
                close_unit(sunit);
            }
        }
        // Without the switch Scale_k keeps the value it had in info, and the line below prints
        // that value.
        if (info.compute_scale_k) info.Scale_k = metafounder_scale_k(info.gamma);
        if (v >= 0) write_format(console_unit, "(a,g12.4)", fmt_list(" * Scale_k =", info.Scale_k));
        compute_mendelian_d(ped.ref(), nanim, info.f, info.d);
        if (v > 1) print_column(" * D =", info.d.data(), nanim);
    }
    // Written only on success, next to status 0.
    info.nanim = nanim;
    status = 0;
}

}  // namespace

metafounder_setup_state& metafounder_state() {
    static metafounder_setup_state state;
    return state;
}

void reset_metafounder_state() { metafounder_state() = metafounder_setup_state(); }

// Finds a unit but does not reserve it: until the caller opens it, a second call returns the same
// number. 0 means that 10..9999 are all connected.
int first_free_unit() {
    for (int u = 10; u <= 9999; ++u) {
        if (!unit_connected(u)) return u;
    }
    return 0;
}

void setup_metafounders(std::string_view pedfile, std::string_view gammafile,
                        metafounder_info& info, int32_t& status,
                        const metafounder_setup_options& opt) {
    setup_body(false, pedfile, gammafile, info, status, opt);
}

void setup_a22star(std::string_view pedfile, std::string_view sigmafile, metafounder_info& info,
                   int32_t& status, const metafounder_setup_options& opt) {
    setup_body(true, pedfile, sigmafile, info, status, opt);
}

// Fills the matrix from a full layout or from triplets whose subscripts run from 1 to nmf, not
// from pedigree IDs. setup_body passes info.gamma itself as matrix, so the assignment below also
// changes info; nmf is copied first.
void read_gamma(int unit, std::string_view layout, int32_t /*nanimals*/,
                const metafounder_info& info, Mat<double>& matrix, int32_t& status) {
    const int32_t nmf = info.nmf;
    matrix = Mat<double>(std::max(nmf, 0), std::max(nmf, 0));
    status = -1;
    rewind_unit(unit);
    // Returning here keeps status -1 away from the message table, where it would be a negative
    // index.
    if (nmf <= 0) return;
    status = 0;
    // Only the first six characters count; any other layout is read as triplets. A short matrix
    // file gives status 4, but triplets need not be complete: pairs not listed stay 0.
    if (layout.substr(0, 6) == "matrix") {
        std::vector<double> row(static_cast<size_t>(nmf));
        int32_t rows = 0;
        for (int32_t i = 1; i <= nmf; ++i) {
            if (list_read_array(unit, row.data(), nmf) != iostat_ok) break;
            for (int32_t j = 1; j <= nmf; ++j) matrix(i, j) = row[static_cast<size_t>(j - 1)];
            ++rows;
        }
        if (rows < nmf) status = 4;
    } else {
        int32_t i = 0, j = 0;
        double value = 0.0;
        while (list_read(unit, {&i, &j, &value}) == iostat_ok) {
            if (i < 1 || i > nmf || j < 1 || j > nmf) {
                status = 1;
                return;
            }
            // Codes 2 and 3 do not end the reading. The value is stored all the same, the last
            // offending line decides the code, and 3 wins when one line has both faults.
            if (value > 2.0 || value < -2.0) status = 2;
            if (matrix(i, j) != 0.0 && matrix(i, j) != value) status = 3;
            matrix(i, j) = value;
            matrix(j, i) = value;
        }
    }
    // Indexed by status, so the order of the texts must follow the codes 0 to 4.
    static const char* const messages[] = {"success", "out of range in subscripts",
                                           "abnormal value of gamma", "redundant element",
                                           "incomplete matrix"};
    std::string text = messages[status];
    text.resize(26, ' ');
    console_line(" * info in read_gamma: " + text);
}

// maxanim looks at the first column only, maxid at all three; their difference is the number of
// groups. A unit without readable records gives 0 and 0, which setup_body reports as status 1.
void scan_pedigree_ids(int unit, int32_t& maxanim, int32_t& maxid) {
    maxanim = 0;
    maxid = 0;
    rewind_unit(unit);
    int32_t a = 0, s = 0, d = 0;
    while (list_read(unit, {&a, &s, &d}) == iostat_ok) {
        maxanim = std::max(maxanim, a);
        maxid = std::max({maxid, a, s, d});
    }
    rewind_unit(unit);
}

// Lines whose animal has no column in ped are skipped, and for a repeated animal the last line
// wins. Parent codes are stored as read, without the range check of setup_body.
void read_pedigree_parents(int unit, Mat<int32_t>& ped) {
    rewind_unit(unit);
    int32_t a = 0, s = 0, d = 0;
    while (list_read(unit, {&a, &s, &d}) == iostat_ok) {
        if (a >= 1 && a <= ped.cols()) {
            ped(1, a) = s;
            ped(2, a) = d;
        }
    }
    rewind_unit(unit);
}

// Needs at least one row, since it divides by n; setup_body has returned before this when there
// are no groups. A single group with Gamma = 0.4 gives 1 + 0.2 - 0.4 = 0.8.
double metafounder_scale_k(const Mat<double>& Gamma) {
    const int64_t n = Gamma.rows();
    const Vec<double> diag = diagonal_r8(Gamma);
    double trace = 0.0, sum = 0.0;
    for (int64_t i = 1; i <= n; ++i) trace += diag(i);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) sum += Gamma(i, j);
    }
    const double dn = static_cast<double>(n);
    return 1.0 + trace / (2.0 * dn) - sum / (dn * dn);
}

// A missing parent reads f[0], so f must have that entry and reach up to the largest group ID.
void compute_mendelian_d(MatRef<const int32_t> ped, int32_t n, const std::vector<double>& f,
                         Vec<double>& d) {
    for (int32_t i = 1; i <= n; ++i)
        d(i) = 0.5 - 0.25 * (f[static_cast<size_t>(ped(1, i))] + f[static_cast<size_t>(ped(2, i))]);
}

void read_a22star_inbreeding(std::string_view file, int32_t nanim, int32_t maxid,
                             const Mat<double>& Sigma, std::vector<double>& f, int32_t& status) {
    status = -1;
    std::fill(f.begin(), f.end(), 0.0);
    // -2 marks a group without a value. Accepted values lie in 0..1, so the mark cannot be
    // confused with one; animals absent from the file keep 0.
    for (int32_t i = nanim + 1; i <= maxid; ++i) f[static_cast<size_t>(i)] = -2.0;
    const int unit = first_free_unit();
    const open_options old = input_file_options();
    int ios = 0;
    open_unit(unit, trimmed(file), old, &ios);
    if (ios != 0) return;
    status = 0;
    int32_t id = 0;
    double value = 0.0;
    while (list_read(unit, {&id, &value}) == iostat_ok) {
        if (id < 1 || id > maxid) {
            status = -2;
            // Leaves the loop instead of returning, so that the unit is still closed below.
            break;
        }
        if (value < 0.0 || value > 1.0) {
            status = 3;
            break;
        }
        f[static_cast<size_t>(id)] = value;
    }
    close_unit(unit);
    if (status != 0) return;
    for (int32_t j = 1; j <= maxid - nanim; ++j) {
        // Groups the file did not mention take their F from the diagonal of Sigma: 0.7 there gives
        // -0.3.
        if (f[static_cast<size_t>(nanim + j)] < -1.0)
            f[static_cast<size_t>(nanim + j)] = Sigma(j, j) - 1.0;
    }
}

}  // namespace quarnel
