// The supernodal solver's process-wide state: the parameter tables, the pending-defaults flag
// and the factor, with the slot numbers every part of the solver uses and the defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Slots of `kelpo_int_params` (1-based, 8-byte; 4-byte readers take the low 32 bits).
constexpr int IP_STATE = 1;            // solver state, one of the STAT_ values
constexpr int IP_CONSTRAINTS = 2;      // 1: the caller supplied constraints in iszero
constexpr int IP_DETECT_PANEL = 3;     // 1: the symbolic step sets P to the widest supernode
constexpr int IP_NTHREADS = 4;         // printed by the sparse inversion only
constexpr int IP_PANEL_SIZE = 10;      // P for the next symbolic step (see sx2_factor)
constexpr int IP_KACHMAN_BLOCK = 11;   // block size of the Kachman diagonal-block factorization
constexpr int IP_NSPLIT = 12;          // split threshold of wide supernodes
constexpr int IP_ORDERING = 13;        // ordering method to use
constexpr int IP_WANT_LOGDET = 14;     // > 0: the numerical step computes the log-determinant
constexpr int IP_KACHMAN = 15;         // > 0: the numerical step uses the Kachman modification
constexpr int IP_LIMC = 16;            // sparse inversion: limC
constexpr int IP_BLKSZ = 17;           // sparse inversion: blksz
constexpr int IP_SPDOPT = 18;          // sparse inversion: spdopt
constexpr int IP_FACTOR_TYPE = 19;     // type_LL or type_LDL
constexpr int IP_FACT_ALGORITHM = 20;  // reported only
constexpr int IP_INV_ALGORITHM = 21;   // reported only
constexpr int IP_MATRIX_LOADED = 22;   // > 0: ELNZ already holds the matrix
constexpr int IP_POSTORDER = 23;       // > 0: postorder the elimination tree after ordering
constexpr int IP_MMD_DELTA = 29;       // multiple-elimination tolerance of the MMD ordering
constexpr int IP_METIS_OPTIONS = 30;   // slots 30 .. 37: options handed to METIS
constexpr int IP_NEQ = 41;             // equations of the ordered matrix
constexpr int IP_NNZ = 42;             // stored entries of the ordered matrix
constexpr int IP_NS = 43;              // supernodes
constexpr int IP_NLNZ = 44;            // values in ELNZ
constexpr int IP_NSNROW = 45;          // sum over supernodes of the first column's row count
constexpr int IP_NBSUB = 46;           // row indices in BSUB
constexpr int IP_MAXCOLCNT = 47;       // largest column count of L
constexpr int IP_ORDERING_USED = 48;   // ordering carried out, -1 before any
constexpr int IP_MAXMEM = 49;          // work reals of the numerical factorization
constexpr int IP_MAXTMP = 50;          // work reals of the sparse inversion
constexpr int IP_RANK = 51;            // rank found by the numerical factorization
constexpr int IP_NFLAGGED = 53;        // equations flagged in iszero by the numerical step
constexpr int IP_NL = 54;              // entries of L with its diagonal (sum of column counts)
constexpr int IP_NDENSE = 56;          // dense rows set aside by the AMDPRE ordering
constexpr int IP_AXPY_CHOICE = 90;     // which of the two AXPY copies the kernels receive

// Slots of `kelpo_real_params` (1-based, 8-byte reals). Time pairs: processor, then elapsed.
constexpr int RP_TOL_REL = 10;        // relative pivot tolerance of the Kachman modification
constexpr int RP_TOL_ABS = 11;        // absolute tolerance on the reference diagonal
constexpr int RP_DENSE_FACTOR = 12;   // dense-row threshold factor of the AMDPRE ordering
constexpr int RP_LOGDET = 41;         // log-determinant from the numerical step
constexpr int RP_TIME_ORDERING = 51;  // 51, 52
constexpr int RP_TIME_SYMFAC = 53;    // 53, 54
constexpr int RP_TIME_NUMFAC = 55;    // 55, 56
constexpr int RP_TIME_SOLVE = 57;     // 57, 58
constexpr int RP_TIME_SPINV = 59;     // 59, 60

// Default absolute tolerance of the pivot test: a column whose reference diagonal is not above
// it is replaced, whatever the rest of the column (unless the caller set tolerances per column).
constexpr double kelpo_default_tol_abs = 1e-10;

constexpr int kelpo_nparams = 128;

// Solver states (slot IP_STATE).
constexpr int64_t STAT_INIT = 1;
constexpr int64_t STAT_ORD = 10;
constexpr int64_t STAT_SYMFAC = 20;
constexpr int64_t STAT_NUMFAC = 30;
constexpr int64_t STAT_SPINV = 40;

// Factor types (slot IP_FACTOR_TYPE).
constexpr int64_t type_LL = 1;
constexpr int64_t type_LDL = 2;

// The low 32 bits of a table value, as 4-byte readers see it.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

struct kelpo_module_state {
    Vec<int64_t> kelpo_int_params = Vec<int64_t>(kelpo_nparams, 0);   // (128)
    Vec<double> kelpo_real_params = Vec<double>(kelpo_nparams, 0.0);  // (128)
    bool kelpo_defaults_pending = true;  // the first entry installs the defaults
    sx2_factor factor;
    // (neq) the pivot of every column that the last numerical factorisation with the pivot test
    // replaced, 0 elsewhere; empty when the factorisation ran without the test (constraints set)
    // or none ran since the defaults.
    Vec<double> replaced_pivots;
    // (neq) the pivot floor of every column in the factor's order, in place of the real slots'
    // tolerances, for the next numerical factorisation alone (which empties it); empty: the
    // slots' tolerances for all.
    Vec<double> column_pivot_floor;
    // Equations that the next ordering by a fill-reducing method places last, in this order,
    // before its post-ordering; every ordering empties it, and the defaults leave it alone (a
    // caller sets it just before the ordering, whose first call installs them). Empty: none.
    std::vector<int32_t> columns_last;
};
kelpo_module_state& kelpo_module();
// Back to the state of program start (tests): zero tables, no arrays, defaults pending.
void reset_kelpo_module();

// Releases the factor arrays, zeroes both tables, stores the defaults and clears the
// pending flag.
void kelpo_set_defaults();
// Runs kelpo_set_defaults when the defaults are still pending (every entry of the solver
// starts with this, apart from the saved-state operations).
void kelpo_lazy_init();

// Stores the default values into the caller's tables: elements 1 .. n of both are zeroed
// first (when n > 0), then the defaults stored whatever n is (up to integer element 90 and
// real element 12, which the arrays must hold).
void kelpo_fill_default_params(int32_t n, Vec<int64_t>& int_params, Vec<double>& real_params);

}  // namespace quarnel
