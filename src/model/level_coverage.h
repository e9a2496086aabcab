// Levels that the data records name, and the one warning of a random group whose structure
// leaves some of them without a prior: an animal on no pedigree line and no parent, a level
// without a line in a user matrix, a level of a later member of a diagonal group above the
// first member's count. Such levels are estimated as fixed effects; the warning changes nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "model/model.h"
#include "model/record_design.h"

namespace quarnel {

struct record_levels {
    // [e - 1]: (1:nlev(e)) 1 where some record names level l of effect e, for the members of the
    // groups that a check looks at (additive, user-file and diagonal groups); empty otherwise.
    std::vector<Vec<uint8_t>> named;
};

// Sizes the marks of the effects that a check needs, all 0.
// workspace: nlev bytes per effect marked.
void prepare_record_levels(const model_description& m, record_levels& levels);

// Marks the levels of the current record (r.level) for the effects prepared, for the traits
// that the record's weight matrix (m.wmat, as the threshold terms set it) gives a weight: a
// trait whose observation is missing, or whose category is out of range, has a weight of 0 and
// adds nothing to the equations, and so names no level.
void note_record_levels(const model_description& m, const record_values& r, record_levels& levels);

// One warning when records name levels of the group starting at e (any member, a level counted
// once) that its structure does not reach: those above nlev(e), the group's own count, and,
// when `covered` is given ((1:nlev(e)), 1 where the structure reaches the level), those it
// marks 0. The warning gives their count and the first few. Prints nothing otherwise.
void warn_levels_without_structure(const model_description& m, int32_t e,
                                   const record_levels& levels, const Vec<uint8_t>* covered);

}  // namespace quarnel
