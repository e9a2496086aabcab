// The equations that the main program owns for the whole run: the hash-addressed left-hand
// side, its compressed-row copy, the right-hand side, the solution and the current record.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "main/covariable_centring.h"
#include "main/covariable_spread.h"
#include "model/level_coverage.h"
#include "model/record_design.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

struct main_equations {
    int32_t neq = 0;             // ntrait x (sum of nlev)
    int32_t reclen = 0;          // data record length
    int32_t round = 0;           // current round, 1..maxrounds
    bool built = false;          // a round has built lhs (standard errors need it)
    sparse_hashm lhs;            // upper triangle ('f' under H_method 5), rebuilt every round
    hashm_kept_rows kept;        // the first round's compressed rows, when lhs keeps them
    sparse_ija lhs_ija;          // compressed-row copy of lhs for the solver
    Vec<double> rhs;             // (1:neq) rebuilt every round
    Vec<double> solution;        // (1:neq) zero before round 1, then each round's solution
    record_values rec;           // the current data record and its design
    record_levels named;         // levels that round 1's records name, for the structures' warnings
    covariable_spreads spreads;  // the round's covariable values per equation
    std::vector<int32_t> dependent;  // equations the last factorisation found dependent, rising
    covariable_centring centring;    // the covariables' centring constants, kept for the run
};

// Adds the current record's X' W X to lhs and X' W y to rhs, W = weight x wmat, y = obs.
// The products weight x design_x x design_x are formed in 8-byte arithmetic from the 4-byte
// values, so that their rounding cannot depend on a covariable's origin or scale.
// cost: (neff ntrait)^2 additions to lhs.
void add_record_products(const Mat<double>& wmat, const record_values& r, main_equations& eq);

}  // namespace quarnel
