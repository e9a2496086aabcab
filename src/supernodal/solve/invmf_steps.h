// The steps of one supernode of the inverse multifrontal sweep that a timed caller watches one
// by one: root scalings, Z2 := Z2 L11^-1, the pivots' part of Z1, the mirror of Z1; step clocks.
#pragma once

#include <cstdint>
#include <functional>

#include "supernodal/solve/invmf_kernels.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {

// Step times of a timed sweep, in the order of its report: root in panels, root in columns,
// preparations, Z2 = C T2, pivots, Z2 L11^-1, Z2' T2, the pivots' part, the mirror. `gather` and
// `product` split step 3 of the last supernode; `path` says which product it took.
struct invmf_step_times {
    enum step {
        root_panel,
        root_normal,
        prepare,
        product_c,
        pivots,
        adjust_z2,
        z1_product,
        inverse_d,
        adjust_z1,
        count
    };
    double seconds[count] = {};
    double gather = 0, product = 0;
    enum { none, full, panel_spd, panel_mem } path = none;
};

// Laps of the system clock (differences and the rate in single precision, no wrap correction)
// added to the steps of `times`; does nothing without times.
class invmf_step_clock {
  public:
    explicit invmf_step_clock(invmf_step_times* times);
    void lap(int step);    // the time since the last lap (or the start) to `step`
    double lap_seconds();  // the time since the last lap, not recorded
    bool on() const { return times_ != nullptr; }

  private:
    invmf_step_times* times_;
    int32_t last_ = 0;
};

// Square roots of the positive pivots of a root's columns, the rest of each such column scaled
// by its root: L11 D1 L11' becomes a Cholesky factor. Panel layout of np panels of ps, or the
// column layout (leading dimension nt). Columns in tiles that `team` shares out.
void invmf_root_panel_scale(int32_t nt, int32_t np, int32_t ps, double* block, const kelpo_blas& b,
                            const invmf_team& team = {});
void invmf_root_scale(int32_t nt, double* block, const kelpo_blas& b);
// Z2 := Z2 L11^-1 and T2 := T2 L11^-1 (nb x nt, leading dimension nb), L11 the unit lower part
// of T (nt x nt), in tiles of rows.
void invmf_adjust_z2(int32_t nb, int32_t nt, const double* T, double* Z2, double* T2,
                     const kelpo_blas& b, const invmf_team& team = {});
// scale(j) := d(j)^-1/2 of the pivots on T's diagonal (0 for one that is not positive) and
// W := D1^-1/2 L11^-1 (nt x nt, lower triangular), L11 the unit lower part of T.
void invmf_pivot_factors(int32_t nt, const double* T, double* scale, double* W, const kelpo_blas& b,
                         const invmf_team& team = {});
// The lower triangle of T += W' W, the pivots' part of Z1, in tiles of columns.
void invmf_add_inv_d(int32_t nt, double* T, const double* W, const kelpo_blas& b,
                     const invmf_team& team = {});
// The upper triangle of T (nt x nt) from its lower one.
void invmf_adjust_z1(int32_t nt, double* T, const invmf_team& team = {});

// Called after every supernode s of a timed sweep with its step times (a chain's times come
// with its top, its other members report none; see plan_inverse_chains).
using invmf_supernode_report = std::function<void(int32_t s, const invmf_step_times& times)>;

// Called before every supernode s of a serial sweep (after the work storage is had and the
// flagged equations isolated), on s's block alone; for the members of a chain, one after the
// other from its top down, before the chain is done.
using invmf_supernode_hook = std::function<void(int32_t s)>;

// The sweep of supernodal_sx2_invmf (same arguments and flags, same result bit for bit) on the
// caller's thread alone; `before` (optional) runs before each supernode, `report` (optional,
// every step then timed) after it. places_by_formula: no table of diagonal places; the gathers
// compute each place in a panel-layout block from the panel formula (same values).
void supernodal_sx2_invmf_serial(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                 const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                                 const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                                 bool ldl, const Vec<int32_t>& sol2snode, int64_t limC,
                                 int32_t blksz, int64_t spdopt, const invmf_sizes& sizes,
                                 const kelpo_routines& rt, const invmf_supernode_hook* before,
                                 const invmf_supernode_report* report, int32_t& flag,
                                 bool places_by_formula = false);

}  // namespace quarnel
