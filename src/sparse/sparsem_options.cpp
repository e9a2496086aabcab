// Settings of the sparse storage module and their setter.
#include "sparse/sparsem_options.h"

namespace quarnel {

// Holds the program's single settings record, with one routine that restores all defaults and one
// that overwrites selected solver settings.
sparsem_options_record sparsem_options;

void reset_sparsem_options() { sparsem_options = sparsem_options_record{}; }

void SET_SPARSEM_OPTIONS(std::optional<float> criterion, std::optional<int32_t> rounds,
                         std::optional<float> relaxation, std::optional<bool> zero_start,
                         std::optional<int32_t> interval) {
    sparsem_options_record& o = sparsem_options;
    // The tests are for presence, not value, so a given 0 or false is stored too.
    if (criterion) o.conv_criterion = *criterion;
    if (rounds) o.max_rounds = *rounds;
    if (relaxation) o.relaxation = *relaxation;
    if (zero_start) o.zero_start = *zero_start;
    if (interval) o.residual_interval = *interval;
}

}  // namespace quarnel
