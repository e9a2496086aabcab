// Off-diagonal agreement of G and A22: regression and correlation over the pairs whose A22
// element reaches thrCorAG, with the warning box and the stop box of a low correlation.
#pragma once

#include "sparse/dense.h"

namespace quarnel {

// Prints the report; a correlation below thrWarnCorAG prints the warning box, below
// thrStopCorAG the stop box and stops the run. Different orders stop with "RegGonA: error
// matrix dimension not match". The sums are formed in one pass over G and A22 with no work
// matrix; their order of addition is fixed, so the result does not depend on the threads.
// cost: one pass over both matrices. workspace: none.
void COR_OFFDIAG(const densem& G, const densem& A22);

}  // namespace quarnel
