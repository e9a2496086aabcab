// Left-looking supernodal Cholesky of the loaded factor: the DAXPY update machinery (lists,
// relative positions, four update forms, packed accumulator), the plain kernel, LDL conversion.
#pragma once

#include <cstdint>
#include <functional>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// How the left-looking kernels apply the descendants' updates: the level-3 form on threads
// (left_looking_blocked, what the solver runs) or the DAXPY sweep column by column
// (left_looking_sweep, one thread), kept for callers that want the column-by-column form.
enum class ll_update_form { level3, daxpy };

// Factorises the diagonal block of supernode k (and the rows below it) once every update has
// reached it: `block` is k's value block, `work` the kernel's work array (all zero, at least
// ncols long). Returns 0, or a positive code that ends the sweep.
using ll_block_step =
    std::function<int32_t(int32_t k, const snode_shape& sh, double* block, double* work)>;

// Points at which an instrumented caller watches the sweep on supernode k: before its updates
// (relative positions set), after each update by descendant F (into the block or k's
// accumulator), and after the last update, before the accumulator is subtracted. Empty members
// are skipped.
struct ll_sweep_hooks {
    std::function<void(int32_t k)> before_updates;
    std::function<void(int32_t k, int32_t F)> after_update;
    std::function<void(int32_t k)> after_updates;
};

// The sweep shared by the left-looking kernels: for k = 1 .. ns applies to k the pending rows
// of every earlier supernode that reaches its columns (DAXPY column by column: straight into
// a panel-layout block or through k's packed accumulator), then calls `factorise` and puts k
// on the list of the supernode of its first row below. Returns 0 or the first nonzero code of
// `factorise`, which ends the sweep at once.
// cost: sum over updates of ncols(F) x pending rows DAXPYs.   workspace: link, remaining (ns),
// relpos (neq), relmap (maxcolcnt) 4-byte integers and maxMEM reals.
int32_t left_looking_sweep(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                           const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                           int32_t maxcolcnt, int32_t ns, const Vec<int32_t>& snode,
                           const Vec<int32_t>& sol2snode, int64_t maxMEM,
                           const kelpo_routines& routines, const ll_block_step& factorise,
                           const ll_sweep_hooks* hooks = nullptr);

// Puts supernode F at the head of the update list of supernode s: link(F) = link(s), link(s) = F.
inline void push_update_list(int32_t F, int32_t s, Vec<int32_t>& link) {
    link(F) = link(s);
    link(s) = F;
}

// The list upkeep of the sweep for supernode J (last column l), done ahead of the updates: walks
// J's list from link(J) and records each descendant K in updaters(1..count); of K's n =
// remaining(K) pending rows (the last n of its rows below) the first q that are <= l go to J, K
// moves to the head of the list of the supernode of its next pending row when q < n, and
// remaining(K) = max(n - q, 0) is also recorded in left. `spare` is accepted and not used.
// cost: the pending rows of J's descendants that are J's.
void collect_update_list(int32_t J, Vec<int32_t>& link, Vec<int32_t>& remaining, int32_t& count,
                         Vec<int32_t>& updaters, Vec<int32_t>& left, const Vec<int32_t>& spare,
                         const Vec<int32_t>& sol2snode, const Vec<int64_t>& XBSUB,
                         const Vec<int32_t>& BSUB, int32_t l);

// Subtracts the packed accumulator of a column-layout supernode (nc columns, nr rows below;
// column k holds rows k .. nc+nr) from its block, column by column, leaving the accumulator 0.
void subtract_packed_accumulator(int32_t nc, int64_t nr, double* block, double* acc);

// Plain kernel: the sweep (level 3 unless `form` asks for the DAXPY sweep) with DPOTRF on each
// column-layout diagonal block (DTRSM for the rows below; in the level-3 form a block of more
// than 256 columns goes by DPOTRF on 256-column steps, info counted over the whole block,
// as DPOTRF's own) and panel by panel on panel-layout
// blocks; then, when ldl, the LDL conversion. rank = neq; flag = 0, or the positive info of the
// DPOTRF that failed (the sweep ends there, without conversion).
void supernodal_sx2_ll(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                       const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P, int32_t maxcolcnt,
                       int32_t ns, const Vec<int32_t>& snode, bool ldl,
                       const Vec<int32_t>& sol2snode, int64_t maxMEM,
                       const kelpo_routines& routines, int32_t& rank, int32_t& flag,
                       ll_update_form form = ll_update_form::level3);

// Applies descendant K to column-layout supernode J (nc columns, nr rows below) when K's n
// pending rows are not contiguous in J: for t = 1 .. q the sum over K's ncK columns of x(t, c)
// times the column tail goes to temp (AXPY), then is added to J's packed accumulator acc at
// e(k) - relind(s), s = t .. n, k = nc + nr - relind(t); temp is left zero. K's pending rows
// start at ELNZ(start) in its first column (leading dimension nrK); relind(1 .. n) are their
// relative positions in J.
// cost: (ncK + 1) sum_t (n - t + 1) multiply-adds.
void test_scatter_packed_update(int32_t n, int32_t ncK, int32_t q, int64_t start, int32_t nc,
                                int64_t nr, int64_t nrK, const Vec<double>& ELNZ, double* acc,
                                const Vec<int32_t>& relind, double* temp,
                                const kelpo_routines& routines);

// Applies descendant F to panel-layout supernode k when F's n pending rows are not contiguous
// in k: for each target column u < V the sum over F's ncF columns goes to tmp (DAXPY), then
// is subtracted from k's block at block row nc - relmap(u+j+1), block column nc - relmap(u+1);
// tmp is left zero. F's pending rows start at ELNZ(pos) in its first column (leading
// dimension nrF); relmap(1 .. n) are their relative positions in k.
void scatter_panel_update(int32_t n, int32_t ncF, int32_t V, int64_t pos, int32_t nc, int64_t nrF,
                          const Vec<double>& ELNZ, double* block, int32_t nb, int32_t P,
                          const Vec<int32_t>& relmap, double* tmp, const kelpo_routines& routines);

// The same with the target's diagonal places read from D (D[c-1]: 1-based place of column c's
// diagonal in the block, as find_exidiag gives them); np and P are accepted and not used.
void test_scatter_panel_update(int32_t n, int32_t ncK, int32_t q, int64_t start, int32_t nc,
                               int64_t nrK, const block_pos* D, const Vec<double>& ELNZ,
                               double* block, int32_t np, int32_t P, const Vec<int32_t>& relind,
                               double* temp, const kelpo_routines& routines);

// Column panel p of a panel-layout block of nc columns and nb panels minus the products of the
// earlier panels: C -= X X' over the rows nc - p*P of C, X being panel m from row panel p down.
void panel_left_update(double* block, int32_t nc, int32_t nb, int32_t P, int32_t p,
                       const kelpo_routines& routines);

// L (positive diagonal) to unit L and D in place: each column with diagonal d > 0 gets d^2
// and its values below (in the diagonal block and, for the column layout, below it) times
// 1/d; a column whose diagonal is not above 0 is left as it is.
// cost: O(nLNZ).
void convert_sx2_ll_to_ldl(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB, Vec<double>& ELNZ,
                           int32_t P, int32_t ns, const Vec<int32_t>& snode,
                           const kelpo_routines& routines);

// The same for supernode s alone.
void convert_supernode_to_ldl(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              Vec<double>& ELNZ, int32_t P, int32_t s, const Vec<int32_t>& snode,
                              const kelpo_routines& routines);

}  // namespace quarnel
