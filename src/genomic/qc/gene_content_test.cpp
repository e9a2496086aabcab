// Heritability-of-gene-content test.
#include "genomic/qc/gene_content_test.h"

#include "base/listout.h"

namespace quarnel {

// Both entry points ignore their arguments and end the run through stop_with, each giving its own
// name in the message.
void matrix_vector_product(double*, const double*, const double*, int32_t, int32_t) {
    stop_with("matrix_vector_product: not available in this build yet");
}
void H2GC(marker_flag_vector&, genomic_module_state&) {
    stop_with("H2GC: not available in this build yet");
}

}  // namespace quarnel
