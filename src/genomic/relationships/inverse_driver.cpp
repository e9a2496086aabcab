// The inverse driver of the genomic relationship matrices and the genomic differences.
#include "genomic/relationships/inverse_driver.h"

#include <cstring>
#include <vector>

#include "base/listout.h"
#include "dense/generalized_inverse.h"
#include "dense/inplace_inverses.h"
#include "dense/lapack_solve.h"
#include "dense/sweep_inverse.h"
#include "dense/timed_lapack.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "sparse/ija.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

namespace {

// The in-place methods on a contiguous n x n block; false for a code they do not cover.
bool invert_in_place(double* a, int32_t n, int32_t code) {
    const double tol = genomic().opt.tol_ginv;
    // Codes 3 and 4 fill rank, which goes to the listing only. The determinant that some of the
    // methods return in logdet is dropped here.
    int32_t rank = 0;
    double logdet = 0.0;
    switch (code) {
        case 3:
            ginv2(a, n, tol, rank);
            list_write("   rank: ", rank);
            return true;
        case 4:
            dkmxhf_inverse(a, n, rank, logdet, tol);
            list_write("   rank: ", rank);
            return true;
        case 5:
            invrt(a, n, n);
            return true;
        case 6:
            BLASINVERSESYM(a, n, &logdet);
            return true;
        case 7:
            BLASINVERSE(a, n);
            return true;
        case 9: {
            int32_t status = 0;
            GETINVERSE(a, n, status, &logdet);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void create_inverse(densem& target, const densem& source, int32_t code) {
    // The copy comes first because codes 3 to 9 overwrite their operand, and because the order n
    // is read from target just below. Codes 1 and 2 work from source and replace target.x as a
    // whole.
    COPY_DENSEM(target, source);
    const bool timed = genomic().opt.msg >= 1;
    if (timed) print_wall_time();
    const int32_t n = target.n;
    switch (code) {
        case 1:
            target.x = generalized_inverse_r8(source.x);
            break;
        case 2:
            target.x = lu_inverse_r8(source.x);
            break;
        case 8:
            create_inverse_sparse(target);
            break;
        default:
            // Codes 1, 2 and 8 are handled above, so false comes back only for a code outside 1 to
            // 9; code 10, for instance, ends in the stop.
            if (!invert_in_place(target.x.data(), n, code)) {
                list_write("Wrong option Create Inverse");
                stop(1);
            }
    }
    if (timed) print_wall_time();
}

void create_inverse_sparse(densem& m) {
    const int32_t n = m.n;
    std::vector<double> rhs(static_cast<size_t>(n), 0.0), sol(static_cast<size_t>(n), 0.0);
    sparse_ija ija;
    list_write("TORNIX inverse");
    // The compression has to precede the loop: the solves work from ija, so the rows of m can be
    // overwritten one by one while later solves still use the original matrix.
    CONVERT_DENSEM_IJA(ija, m);
    for (int32_t i = 1; i <= n; ++i) {
        // The right-hand side is rebuilt for each solve as a unit vector: with n = 3 and i = 2 it
        // is (0, 1, 0), and sol is then column 2 of the inverse.
        std::fill(rhs.begin(), rhs.end(), 0.0);
        rhs[i - 1] = 1.0;
        TORNIXER4_MULTI("solve", ija, strided_ref<const double>(rhs.data()),
                        strided_ref<double>(sol.data()));
        // The inverse is symmetric: row i is column i.
        for (int32_t j = 1; j <= n; ++j) m.x(i, j) = sol[j - 1];
    }
    TORNIXER4("reset", ija);
}

void create_inverse_direct(MatRef<double> a, int32_t code) {
    const bool timed = genomic().opt.msg >= 1;
    if (timed) print_wall_time();
    const int32_t n = static_cast<int32_t>(a.nrow);
    // This leaves 3, 4, 5, 6, 7 and 9, exactly the codes invert_in_place covers, which is why its
    // return value can be ignored below. A code added there must be admitted here too. The array
    // must be square, since only its row count is read.
    const bool offered = code >= 3 && code <= 9 && code != 8;
    if (!offered) {
        list_write("Wrong option Create Inverse in create_inverse_direct()");
        stop(1);
    }
    // The in-place methods are given the order but no separate column spacing, so they need
    // columns that follow each other directly. With n = 3 and ld = 5, column 2 starts at offset 5
    // in a but at offset 3 in work.
    if (a.ld == a.nrow) {
        invert_in_place(a.p, n, code);
    } else {
        std::vector<double> work(static_cast<size_t>(n) * n);
        for (int32_t j = 1; j <= n; ++j) {
            std::memcpy(&work[static_cast<size_t>(j - 1) * n], &a(1, j), sizeof(double) * n);
        }
        invert_in_place(work.data(), n, code);
        // Only the n rows of each column are copied back, so whatever lies between the columns of
        // a strided section keeps its values.
        for (int32_t j = 1; j <= n; ++j) {
            std::memcpy(&a(1, j), &work[static_cast<size_t>(j - 1) * n], sizeof(double) * n);
        }
    }
    if (timed) print_wall_time();
}

}  // namespace quarnel
