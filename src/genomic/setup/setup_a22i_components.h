// The set-up phase of the mode without a dense A22-inverse: the sparse components of the
// A22-inverse built (or read), scaled by omega and saved.
#pragma once

#include <cstdint>

namespace quarnel {

// Ai22, Ai21, the factor of Ai11 and the diagonal A22iD in the A22-inverse module: read from the
// components file, or built from the pedigree (with the metafounder or A22star records of
// effect e when those are in use), then multiplied by omega (the factor excepted) and saved.
// Unqualified genotyped animals are reported in a box; the run goes on.
// cost: the builders' (one sparse factorisation and the diagonal method); workspace: theirs.
void setup_a22i_components(int32_t e);

// The genotyped animals whose animal_status is not 0, counted; when there are any, the box that
// says the mode without a dense A22-inverse needs them all qualified. Returns the count.
int32_t report_unqualified_animals();

// Every value of A22iD, Ai22 and Ai21 times omega, with its line; nothing when omega is 1.0.
void scale_a22i_components(double omega);

}  // namespace quarnel
