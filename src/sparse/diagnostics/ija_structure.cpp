// Compressed-row structure utilities: dense-to-rows conversion in one template over the width of
// the row pointers, the structure check, and the range sorts of the shared sort kernels.
#include "sparse/diagnostics/ija_structure.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/stop.h"
#include "sparse/sort_utils.h"

namespace quarnel {

namespace {

bool stored(double x, bool diagonal, bool keep) { return x != 0.0 || (diagonal && keep); }

int64_t count_lower(MatRef<const double> A, bool keep) {
    int64_t nnz = 0;
    for (int64_t c = 1; c <= A.ncol; ++c)
        for (int64_t r = c; r <= A.nrow; ++r) nnz += stored(A(r, c), r == c, keep) ? 1 : 0;
    return nnz;
}

template <class P>
void dense_to_ija(MatRef<const double> A, Vec<P>& ia, Vec<int32_t>& ja, Vec<double>& a,
                  int32_t& status, bool keep) {
    const int64_t rows = std::max<int64_t>(A.nrow, 0);
    const int64_t cols = std::max<int64_t>(A.ncol, 0);
    if (rows != cols) {
        status = -1;
        return;
    }
    const auto n = static_cast<int32_t>(rows);
    const int64_t nnz = count_lower(A, keep);
    if (ia.size() < n + 1 || ja.size() < nnz || a.size() < nnz) {
        status = -2;
        return;
    }
    for (int64_t k = 1; k <= n + 1; ++k) ia(k) = 0;
    for (int64_t k = 1; k <= nnz; ++k) {
        ja(k) = 0;
        a(k) = 0.0;
    }
    ia(1) = 1;
    P counter = 1;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i; j <= n; ++j) {
            const double x = A(j, i);
            if (stored(x, j == i, keep)) {
                ja(counter) = j;
                a(counter) = x;
                ++counter;
            }
        }
        ia(i + 1) = counter;
    }
    status = 0;
}

[[noreturn]] void structure_fault(const char* message) {
    list_write(message);
    stop(1);
}

template <class P>
void check_structure(int32_t neq, const Vec<P>& ia, const Vec<int32_t>& ja, bool verbose) {
    if (neq < 1) structure_fault("ERROR: neq < 1");
    // The mark of column j is cleared at every row up to j and raised by each row that lists j,
    // so it is set at row i exactly when a row from min(i, j) to i listed j: keep the last row.
    std::vector<int32_t> last(static_cast<std::size_t>(neq) + 1, 0);
    for (int32_t i = 1; i <= neq; ++i) {
        const P s = ia(i);
        const P e = ia(i + 1) - 1;
        if (s > e) structure_fault("ERROR: ia(i) > ia(i+1)-1");
        if (s < 1 || e < 1) structure_fault("ERROR: zero or negative ia");
        if (verbose) {
            std::string line = "ia=" + fmt_I(s, 5) + fmt_I(e, 5) + "; ja=";
            int32_t on_line = 0;
            for (P k = s; k <= e; ++k) {
                if (on_line == 1000) {
                    console_line(line);
                    line.clear();
                    on_line = 0;
                }
                line += fmt_I(ja(k), 4);
                ++on_line;
            }
            console_line(line);
        }
        for (P k = s; k <= e; ++k) {
            const int32_t j = ja(k);
            if (j < 1) structure_fault("ERROR: zero or negative j");
            // Beyond the mark table: refused rather than read or written past it.
            if (j > neq) structure_fault("ERROR: j greater than neq");
            if (last[static_cast<std::size_t>(j)] >= std::min(i, j))
                structure_fault("ERROR: j found twice or more");
            last[static_cast<std::size_t>(j)] = i;
        }
    }
}

}  // namespace

void kelpo_dense_to_ija4(MatRef<const double> A, Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                         int32_t& status, bool keep_diagonal) {
    dense_to_ija(A, ia, ja, a, status, keep_diagonal);
}
void kelpo_dense_to_ija8(MatRef<const double> A, Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                         int32_t& status, bool keep_diagonal) {
    dense_to_ija(A, ia, ja, a, status, keep_diagonal);
}
int32_t kelpo_count_dense_nonzeros(MatRef<const double> A, bool keep_diagonal) {
    return static_cast<int32_t>(count_lower(A, keep_diagonal));
}

void kelpo_check_ija4_structure(int32_t neq, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>&, bool verbose) {
    check_structure(neq, ia, ja, verbose);
}
void kelpo_check_ija8_structure(int32_t neq, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>&, bool verbose) {
    check_structure(neq, ia, ja, verbose);
}

void kelpo_sort_int_range(int32_t lo, int32_t hi, Vec<int32_t>& x) {
    // The partition threshold only decides which short parts the final insertion pass sorts;
    // the sorted integers are the same.
    sort_detail::range_quicksort<void>(lo, hi, strided_ref<int32_t>(x), nullptr);
}
void kelpo_insertion_sort_int_range(int32_t lo, int32_t hi, Vec<int32_t>& x) {
    sort_detail::range_insertion_sort<void>(lo, hi, strided_ref<int32_t>(x), nullptr);
}

}  // namespace quarnel
