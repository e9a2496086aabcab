// The T factor of single-step GBLUP in its marker form: T (markers x genotyped animals) with
// inv(alpha Z'Z + gamma I) = I/gamma - T'T or inv(alpha Z'Z + beta A22) = A22^-1/beta - T'T.
#pragma once

#include <functional>

#include "base/array.h"

namespace quarnel {

// W := A22^-1 X for X of n_genotyped rows (W sized by the callee).
using a22i_apply_fn = std::function<void(MatRef<const double> X, Mat<double>& W)>;

// With Zt the genotypes animals x markers (n x m), G = Zt Zt':
//   gamma != 0: C = I + (alpha/gamma) Zt' Zt = L L', T = (sqrt(alpha)/gamma) L^-1 Zt';
//   beta != 0:  W = A22^-1 Zt, C = I + (alpha/beta) Zt' W = L L', T = (sqrt(alpha)/beta) L^-1 W'.
// A NaN counts as not zero. Both nonzero is refused (the two blendings are different T's); both
// zero leaves T empty. C not positive definite prints "Cholesky factorization in T-factor for
// ssGTBLUP was unsuccessful" and stops.
// cost: 2 m^2 n (Z'Z or Z'W) + m^3/3 (DPOTRF) + m^3/3 (DTRTRI) + 2 m^2 n (T), and A22^-1 on m
// columns. workspace: C (m x m) and W (n x m).
void create_t_factor(Mat<double>& T, MatRef<const double> Zt, double alpha, double beta,
                     double gamma, const a22i_apply_fn& a22i);

// `CREATET`: create_t_factor on the module's genotypes and blending options, A22^-1 from the
// dense A22i, or with noA22directinv from the A22-inverse components built here (and saved,
// omega 1.0, when saveA22InverseComponents is set).
void CREATET(Mat<double>& T);

}  // namespace quarnel
