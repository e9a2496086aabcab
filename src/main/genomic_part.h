// The genomic block of an additive random group under single-step evaluation (H_method 3 or 5).
#pragma once

#include <cstdint>

namespace quarnel {

// Runs the genomic set-up for the additive effect e (pedigree on `unit`) at its first call.
// The blocks themselves come with the single-step set-up; this build stops in the set-up.
void add_genomic_part(int32_t e, int32_t unit, bool first_call);

}  // namespace quarnel
