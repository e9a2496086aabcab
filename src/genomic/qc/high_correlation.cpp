// Highly correlated marker pairs.
#include "genomic/qc/high_correlation.h"

#include "base/listout.h"

namespace quarnel {

void find_high_correlated_snps(const Vec<double>&, marker_flag_vector&, genomic_module_state&) {
    stop_with("find_high_correlated_snps: not available in this build yet");
}

}  // namespace quarnel
