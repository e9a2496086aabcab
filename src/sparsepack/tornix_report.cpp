// The sparse core's statistics report (fixed layout, one label and one value per line), its
// residual check of a solution, and the count of off-diagonal entries.
#include "sparsepack/tornix_report.h"

#include <cmath>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

namespace {

// A count kept in a real slot, truncated towards zero to a 4-byte integer.
int32_t count_of(double v) {
    // Written as a negated range test so that a NaN also takes this branch, where v > 0 is false
    // and INT32_MIN results. The open bounds admit every value whose truncation fits: 2147483647.9
    // gives 2147483647, while 2147483648.0 is held at INT32_MAX.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void TORNIX_STATISTICS(int32_t n, int32_t maxis, int unit, const tornix_record& record,
                       int32_t rank) {
    // Text lines go through the format of the value lines with the text alone.
    auto text = [&](const char* s) { write_format(unit, "(A, F25.6)", fmt_list(s)); };
    auto ivalue = [&](const char* s, int32_t v) { write_format(unit, "(A, I25)", fmt_list(s, v)); };
    // d only chooses between two formats: 3 gives three decimals, any other value six.
    auto rvalue = [&](const char* s, double v, int d) {
        write_format(unit, d == 3 ? "(A, F25.3)" : "(A, F25.6)", fmt_list(s, v));
    };
    auto count = [&](int slot) { return count_of(record.get_real(slot)); };

    text("               **************");
    text("               **** TORNIX ***");
    text("               **************");
    text("                   Jun 1994");
    text("");
    text("              SPARSE STATISTICS");
    ivalue("      DIMENSION OF MATRIX     =", n);
    ivalue("      RANK                    =", rank);
    ivalue("      STORAGE AVAILABLE       =", maxis);
    ivalue("      MAXIMUM NEEDED          =", record.get_int(slot_max_needed));
    ivalue("      NZE IN UPPER TRIANGULAR =", n + record.get_int(slot_nza));
    ivalue("      NZE IN FACTOR           =", record.get_int(slot_maxlnz));
    ivalue("      NO. OF CALLS NUM FACT   =", count(slot_numeric_calls));
    ivalue("      NO. OF CALLS SOLVE      =", count(slot_solve_calls));
    ivalue("      NO. OF CALLS SPARS SOLV =", count(slot_path_calls));
    ivalue("      NO. OF CALLS DET / LDET =", count(slot_det_calls));
    ivalue("      NO. OF CALLS SPARS INV  =", count(slot_inverse_calls));
    // Kept as a real because it divides the sums below; the zero test also prevents a division by
    // zero. A sum of 30 over 4 path solves prints as 7.500.
    const double paths = record.get_real(slot_path_calls);
    if (paths != 0.0) {
        ivalue("      MAX NO. NODES           =", count(slot_path_max_rhs));
        ivalue("      MAX PATH LENGTH         =", count(slot_path_max_length));
        rvalue("      AVG NO. NODES FPATH     =", record.get_real(slot_path_sum_rhs) / paths, 3);
        rvalue("      AVG NO. NODES BPATH     =", record.get_real(slot_path_sum_wanted) / paths, 3);
        rvalue("      AVG FPATH LENGTH        =", record.get_real(slot_path_sum_forward) / paths,
               3);
        rvalue("      AVG BPATH LENGTH        =", record.get_real(slot_path_sum_backward) / paths,
               3);
    }
    rvalue("      TOTAL CPU TIME IN TORNIX =", record.get_real(slot_total_time), 6);
    rvalue("      TIME FOR FINDING ORDER  =", record.get_real(slot_ordering_time), 6);
    rvalue("      TIME FOR SYMBOLIC FAC   =", record.get_real(slot_symbolic_time), 6);
    rvalue("      TIME FOR NUMERICAL FAC  =", record.get_real(slot_numeric_time), 6);
    rvalue("      TIME FOR SOLVE          =", record.get_real(slot_solve_time), 6);
    rvalue("      TIME FOR SPARSE SOLVE   =", record.get_real(slot_path_time), 6);
    rvalue("      TIME FOR SPARSE INVERSE =", record.get_real(slot_inverse_time), 6);
}

// Forms the product in one sweep over the stored entries, prints it beside b, and only then judges
// the deviation, so the listing appears whether or not the check passes. The caller must set
// status beforehand, since success leaves it as it was.
void CHECKB(int32_t n, const int32_t* ia_p, const int32_t* ja_p, const double* a_p,
            const double* x_p, const double* b_p, double tol, double* w_p, int unit,
            int32_t& status) {
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);
    auto x = base1(x_p);
    auto b = base1(b_p);
    auto w = base1(w_p);
    // The whole vector is cleared first because row i also adds to later elements w[j], which a
    // reset at the start of each row would wipe out.
    for (int32_t i = 1; i <= n; ++i) w[i] = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t j = ja[p];
            w[i] += a[p] * x[j];
            // An entry above the diagonal also stands for its mirror image: a value 2 at (1, 3)
            // adds 2*x(3) to w(1) and 2*x(1) to w(3). The strict comparison makes a diagonal entry
            // count once.
            if (j > i) w[j] += a[p] * x[i];
        }
    }
    for (int32_t i = 1; i <= n; ++i) write_line(unit, list_text(i, w[i], b[i]));
    double deviation = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        // A row without stored entries adds nothing, yet the divisor is still n: with n = 4 and
        // two filled rows each off by 0.2, the deviation is 0.1.
        if (ia[i + 1] > ia[i]) deviation += std::fabs(w[i] - b[i]) / n;
    }
    // A deviation equal to tol still passes.
    if (deviation > tol) {
        status = 1;
        write_line(unit, list_text("ERROR in CHECKB: not accurate solution"));
        write_line(unit, list_text("observed deviation = ", deviation));
        write_line(unit, list_text("maximum allowed    = ", tol));
    }
}

// Counts entries on either side of the diagonal as they are stored, without pairing (i, j) with
// (j, i); a row 2 with columns 2, 3 and 5 adds 2.
int32_t COUNT_OFFDIAGONAL(int32_t n, const int32_t* ia_p, const int32_t* ja_p, int unit) {
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    int32_t count = 0;
    int32_t empty = 0;
    for (int32_t i = 1; i <= n; ++i) {
        // Equal row pointers mean that not even a diagonal entry is stored.
        if (ia[i] == ia[i + 1]) ++empty;
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            if (ja[p] != i) ++count;
        }
    }
    // At most one warning is written, giving the number of empty rows; the count is returned
    // either way.
    if (empty > 0) write_line(unit, list_text("WARNING! ", empty, " empty rows"));
    return count;
}

}  // namespace quarnel
