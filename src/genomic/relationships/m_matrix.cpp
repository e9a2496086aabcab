// The M matrix: two dense products of order n_genotyped, its save and its read.
#include "genomic/relationships/m_matrix.h"

#include <string>

#include "base/listout.h"
#include "base/text.h"
#include "dense/timed_blas.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/matrixfiles/matrix_file_readers.h"
#include "genomic/matrixfiles/matrix_files.h"

namespace quarnel {

namespace {

// A contiguous copy of X when its columns are apart, else X itself.
MatRef<const double> contiguous(MatRef<const double> X, Mat<double>& copy) {
    // The result is a view, not an owner: it points into X or into copy, so both must outlive its
    // use. That is why the caller declares the copies beside the views.
    if (X.ld == X.nrow) return X;
    copy.resize(X.nrow, X.ncol);
    for (int64_t j = 1; j <= X.ncol; ++j)
        for (int64_t i = 1; i <= X.nrow; ++i) copy(i, j) = X(i, j);
    return copy.ref();
}

std::string quoted_name(const std::string& fname) { return "\"" + std::string(trim(fname)) + "\""; }

}  // namespace

void dense_matrix_product(Mat<double>& C, MatRef<const double> A, MatRef<const double> B) {
    Mat<double> ca, cb;
    const MatRef<const double> a = contiguous(A, ca), b = contiguous(B, cb);
    // C is resized before the product is formed while a and b may still point straight at the
    // operands, so C must not be the storage of A or B. The columns of A must equal the rows of B;
    // no check is made here.
    C.resize(a.nrow, b.ncol, 0.0);
    dgemm_product(static_cast<int32_t>(a.nrow), static_cast<int32_t>(b.ncol),
                  static_cast<int32_t>(a.ncol), a.p, b.p, C.data());
}

void create_m_matrix() {
    auto& g = genomic();
    auto& d = g.data;
    const auto& o = g.opt;
    const matrix_descriptor& desc = o.M_mat;
    list_write("M_mat");
    list_write("create", desc.make);
    list_write("read", desc.read);
    if (desc.make) {
        list_write("Create M = A22i * (G-A22) * A22i");
        // An order of zero counts as not made. Both matrices must therefore be in place before
        // this routine runs with the make flag.
        if (d.GmA22.n == 0 || d.A22i.n == 0) {
            list_write("GmA22 and/or A22i not allocated. Review your options to make it.");
            stop(1);
        }
        wall_timer_start("start");
        const int32_t n = d.n_genotyped;
        INIT_DENSEM(d.M, n);
        Mat<double> P;
        // GmA22 A22i goes into P first, then A22i is multiplied from the left. P is needed because
        // dense_matrix_product cannot write its result over one of its operands.
        dense_matrix_product(P, d.GmA22.x.ref(), d.A22i.x.ref());
        dense_matrix_product(d.M.x, d.A22i.x.ref(), P.ref());
        // The product sizes M.x itself, so the order is taken again from the rows it really has.
        d.M.n = static_cast<int32_t>(d.M.x.rows());
        P.clear();
        // GmA22 has served its purpose once P is formed. Any step that still needs G - A22 has to
        // run before this routine.
        DESTROY_DENSEM(d.GmA22);
        print_matrix_file_elapsed();
        if (desc.save) {
            console_line(" M = A22i * (G-A22) * A22i: " + quoted_name(desc.fname));
            if (o.lnewfmt) {
                printGmA22_densem(d.M, trim(desc.fname),
                                  write_options(o.matrix_storage, o.lbin, desc.tag));
            } else {
                printGmA22_densem_internal(d.M, trim(desc.fname),
                                           write_options("internal", o.lbin));
            }
        }
    }
    // This is a separate test, not an else: with both flags set, the matrix is computed, saved if
    // asked, and then M is read from the descriptor's file.
    if (desc.read) {
        console_line(matrix_reading_line(" Reading  M = A22i * (G-A22) * A22i", desc));
        read_matrix_file(d.M, desc, d.n_genotyped);
    }
    list_write("m_mat done.");
}

}  // namespace quarnel
