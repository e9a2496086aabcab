// Pairwise linkage disequilibrium and its filter.
#include "genomic/qc/linkage_disequilibrium.h"

#include "base/listout.h"

namespace quarnel {

void CALCULATELD(marker_flag_vector&, const Vec<double>&, genomic_module_state&) {
    stop_with("CALCULATELD: not available in this build yet");
}

}  // namespace quarnel
