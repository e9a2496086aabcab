// The T factor: one Cholesky factor of order markers, its explicit inverse, and one product.
#include "genomic/a22inverse/t_factor.h"

#include <cmath>
#include <string>

#include "base/listout.h"
#include "base/text.h"
#include "dense/timed_blas.h"
#include "dense/timed_lapack.h"
#include "genomic/a22inverse/a22i_module.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/a22inverse/a22ic_file.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// C := L^-1 from the lower Cholesky factor of C, the upper triangle cleared.
void inverse_cholesky_factor(Mat<double>& C) {
    const int32_t m = static_cast<int32_t>(C.rows());
    int32_t info = 0;
    INTERFACE_BLAS_DPOTRF('L', m, C.data(), m, info);
    if (info != 0) {
        list_write("Cholesky factorization in T-factor for ssGTBLUP was unsuccessful");
        stop(1);
    }
    INTERFACE_BLAS_DTRTRI('L', 'N', m, C.data(), m, info);
#pragma omp parallel for schedule(static)
    for (int32_t i = 1; i <= m; ++i)
        for (int32_t j = i + 1; j <= m; ++j) C(i, j) = 0.0;
}

Mat<double> identity(int32_t m) {
    Mat<double> C(m, m, 0.0);
#pragma omp parallel for schedule(static)
    for (int32_t i = 1; i <= m; ++i) C(i, i) = 1.0;
    return C;
}

}  // namespace

void create_t_factor(Mat<double>& T, MatRef<const double> Zt, double alpha, double beta,
                     double gamma, const a22i_apply_fn& a22i) {
    T.clear();
    const int32_t n = static_cast<int32_t>(Zt.nrow), m = static_cast<int32_t>(Zt.ncol);
    const int32_t ldz = static_cast<int32_t>(Zt.ld);
    if (gamma != 0.0 && beta != 0.0) {
        list_write("ERROR: the T factor takes one blending: G = alpha * G + gamma * I or");
        list_write("       G = alpha * G + beta * A22; gamma and beta are both not zero:", gamma,
                   beta);
        stop(1);
    }
    if (gamma != 0.0) {
        list_write("Calculating T assuming G = alpha * G + gamma * I");
        Mat<double> C = identity(m);
        // C := (alpha/gamma) Z Z' + I: M, N = m, K = n.
        INTERFACE_BLAS_DGEMM('T', 'N', m, m, n, alpha / gamma, Zt.p, ldz, Zt.p, ldz, 1.0, C.data(),
                             m);
        inverse_cholesky_factor(C);
        T.resize(m, n, 0.0);
        // T := (sqrt(alpha)/gamma) L^-1 Z: M = m, N = n, K = m.
        INTERFACE_BLAS_DGEMM('N', 'T', m, n, m, std::sqrt(alpha) / gamma, C.data(), m, Zt.p, ldz,
                             0.0, T.data(), m);
    } else if (beta != 0.0) {
        list_write("Calculating T assuming G = alpha * G + beta * A22");
        Mat<double> W;
        a22i(Zt, W);  // n x m
        Mat<double> C = identity(m);
        // C := (alpha/beta) Z (A22^-1 Z') + I: M, N = m, K = n.
        INTERFACE_BLAS_DGEMM('T', 'N', m, m, n, alpha / beta, Zt.p, ldz, W.data(), n, 1.0, C.data(),
                             m);
        inverse_cholesky_factor(C);
        T.resize(m, n, 0.0);
        // T := (sqrt(alpha)/beta) L^-1 W': M = m, N = n, K = m.
        INTERFACE_BLAS_DGEMM('N', 'T', m, n, m, std::sqrt(alpha) / beta, C.data(), m, W.data(), n,
                             0.0, T.data(), m);
    }
}

void CREATET(Mat<double>& T) {
    auto& g = genomic();
    auto& d = g.data;
    const auto& o = g.opt;
    // The animals-by-markers layout is Z'; the other one is turned once.
    Mat<double> turned;
    MatRef<const double> Zt = d.z_by_animal.ref();
    if (d.z_by_animal.size() == 0 && d.z_by_marker.size() > 0) {
        const Mat<double>& Z = d.z_by_marker;
        turned.resize(Z.cols(), Z.rows());
        for (int64_t j = 1; j <= Z.cols(); ++j)
            for (int64_t i = 1; i <= Z.rows(); ++i) turned(j, i) = Z(i, j);
        Zt = turned.ref();
    }
    const a22i_apply_fn dense = [&](MatRef<const double> X, Mat<double>& W) {
        const int32_t n = static_cast<int32_t>(X.nrow), m = static_cast<int32_t>(X.ncol);
        W.resize(n, m, 0.0);
        INTERFACE_BLAS_DGEMM('N', 'N', n, m, n, 1.0, d.A22i.x.data(), n, X.p,
                             static_cast<int32_t>(X.ld), 0.0, W.data(), n);
    };
    const a22i_apply_fn components = [&](MatRef<const double> X, Mat<double>& W) {
        a22i_module_state& c = a22i_module();
        sparse_ija Ai11;
        create_a22i_components(o.A22.which, Ai11, c.Ai22, c.Ai21, &c.A22iD);
        if (o.SaveA22InverseComponents) {
            const std::string name(trim(o.a22i_components_file));
            console_line(" Saving components of A22-inverse in file: \"" + name + "\"");
            // The components are unscaled: omega 1.0.
            save_a22i_components(c.Ai11f, c.Ai21, c.Ai22, name, o.lbin, 1.0);
        }
        W.resize(X.nrow, X.ncol, 0.0);
        A22I_TIMES_MATRIX(1.0, c.Ai11f, c.Ai21, c.Ai22, c.iperm, X, 0.0, W.ref());
    };
    create_t_factor(T, Zt, o.alpha, o.beta, o.gamma, o.NoA22directinv != 0 ? components : dense);
}

}  // namespace quarnel
