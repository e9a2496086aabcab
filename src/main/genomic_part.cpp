// Entry of the genomic block into the rounds.
#include "main/genomic_part.h"

#include "genomic/setup/genomic_options.h"

namespace quarnel {

void add_genomic_part(int32_t e, int32_t unit, bool first_call) {
    if (first_call) setup_genomic(e, unit);
}

}  // namespace quarnel
