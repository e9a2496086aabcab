// Solves and products with the sparse core's stored factor (lval = -L, dval = 1/D), the
// elimination-tree path solves for sparse right-hand sides, and products with C = L D^(1/2).
#pragma once

#include <cstdint>

namespace quarnel {

// All kernels work in the permuted numbering and only read the factor; vectors are passed by
// their first element. A rejected pivot (dval 0) gives its equation 0.

// `FACTOR_SOLVE`: x := (L D L')^+ x by a forward sweep, a diagonal scaling and a backward sweep.
// cost: 4 nnz(L) + n flops.
void FACTOR_SOLVE(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                  const int32_t* lsub_start, const double* lval, const double* dval, double* x);

// `ETREE_PATHS`: lists the union of the elimination-tree paths from the n_s start nodes: segment
// j (list(ptr(j)) .. list(ptr(j+1)-1)) runs upward from starts(j) and stops below the first node
// already listed. mark (n) must be 0 on entry and is 0 again on return.
// cost: proportional to the nodes listed.
void ETREE_PATHS(int32_t n, const int32_t* starts, int32_t n_s, int32_t* ptr, int32_t* list,
                 const int32_t* parent, int32_t* mark);

// `PATH_SOLVE`: on x holding the right-hand side at the forward start nodes and 0 at the other
// listed nodes: forward substitution and scaling on the forward paths (later segments first),
// backward substitution on the backward paths. Nodes on no list are neither read nor written.
void PATH_SOLVE(const int32_t* flist, const int32_t* fptr, int32_t n_f, const int32_t* blist,
                const int32_t* bptr, int32_t n_b, const int32_t* lcol_start, const int32_t* lsub,
                const int32_t* lsub_start, const double* lval, const double* dval, double* x);

// `PATH_SOLVE_GROUP`: g path solves at once, x interleaved n-by-g (equation v of solve c at
// x((v-1)*g + c), c = 1..g). Solve c has the right-hand side xval(c) at node fstart(c) and wants
// the nodes bstart(bptr(c) .. bptr(c+1)-1), whose values go to out at the same positions. The
// union of the forward paths is swept once in increasing node order and that of the backward
// paths once in decreasing order, each factor column read once for the whole group; at a node
// only the solves whose own path holds it scatter or gather, with the very operations, in the
// very order, of PATH_SOLVE on that solve alone: the same bits. flen, blen (g): the nodes on
// each solve's forward path and backward list. fmask, bmask (n) must be 0 on entry (one bit a
// solve, g <= 32) and are 0 again on return; flist, blist: n integers each of scratch. x is
// neither read nor written at nodes on no path.
// cost: the factor's columns on the union of the paths, times the solves holding each.
void PATH_SOLVE_GROUP(int32_t g, const int32_t* fstart, const double* xval, const int32_t* bptr,
                      const int32_t* bstart, const int32_t* parent, const int32_t* lcol_start,
                      const int32_t* lsub, const int32_t* lsub_start, const double* lval,
                      const double* dval, double* x, double* out, int32_t* flen, int32_t* blen,
                      int32_t* fmask, int32_t* bmask, int32_t* flist, int32_t* blist);

// `MULT_INV_FACTOR_T`: x := C^-T x (uses dval as it is).
void MULT_INV_FACTOR_T(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                       const int32_t* lsub_start, const double* lval, const double* dval,
                       double* x);
// `MULT_INV_FACTOR`: x := C^-1 x; an equation with dval <= tol counts as dependent (0).
void MULT_INV_FACTOR(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                     const int32_t* lsub_start, const double* lval, const double* dval, double* x,
                     double tol);
// `MULT_FACTOR`: y := C x, x unchanged; equations with dval <= tol count as dependent.
void MULT_FACTOR(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                 const int32_t* lsub_start, const double* lval, const double* dval, const double* x,
                 double* y, double tol);
// `MULT_INV_FACTOR_ROWS`: X := C^-1 X for a block of k vectors held equation by equation (the k
// values of equation i contiguous), from equation `start` on; equations before it untouched.
// workspace: one row of k reals, obtained for the call.
void MULT_INV_FACTOR_ROWS(int32_t k, int32_t n, int32_t start, const int32_t* lcol_start,
                          const int32_t* lsub, const int32_t* lsub_start, const double* lval,
                          const double* dval, double* X, double tol);

}  // namespace quarnel
