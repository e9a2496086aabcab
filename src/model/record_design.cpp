// Observations, weight and effect design of one data record.
#include "model/record_design.h"

#include <algorithm>
#include <cmath>

#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

// Turns one data record into the numbers an equation system needs: a weight, the observations, and
// per effect and trait an equation number with its design value. The caller sizes a record_values
// once through allocate, for which data_record_length gives the smallest record length that covers
// the model's positions. For each record, record and whole must be filled before copy_observations
// and effect_design read them. The latter checks levels through level_of and overwrites the design
// arrays in place.
void record_values::allocate(const model_description& m, int32_t reclen) {
    record.assign(reclen, 0.0f);
    whole.assign(reclen, 0);
    level_field.assign(reclen, 0);
    for (int32_t e = 1; e <= m.neff; ++e) {
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            // The level of a cross-classified effect stands at pos_eff, but that of a covariable
            // at nested_pos, since its pos_eff holds the real value. Other types mark nothing
            // here; effect_design stops on them.
            const int32_t p = m.effect_type(e) == 0   ? m.pos_eff(e, t)
                              : m.effect_type(e) == 1 ? m.nested_pos(e, t)
                                                      : 0;
            // Position 0 means absent, and marks must stay within the reclen elements just
            // allocated.
            if (p >= 1 && p <= reclen) level_field(p) = 1;
        }
    }
    obs.assign(m.ntrait, 0.0f);
    design_addr.resize(m.neff, m.ntrait, 0);
    design_x.resize(m.neff, m.ntrait, 0.0);
    level.resize(m.neff, m.ntrait, 0);
    level_offset = level_offsets(m);
    weight = 1.0f;
    number = 0;
}

int32_t data_record_length(const model_description& m) {
    int32_t len = 0;
    for (int32_t t = 1; t <= m.ntrait; ++t) len = std::max(len, m.pos_obs(t));
    for (int32_t t = 1; t <= m.ntrait; ++t) {
        for (int32_t e = 1; e <= m.neff; ++e) {
            len = std::max(len, m.pos_eff(e, t));
            len = std::max(len, m.nested_pos(e, t));
        }
    }
    // Weight positions of later traits do not count, because copy_observations reads pos_weight(1)
    // alone.
    if (m.ntrait >= 1) len = std::max(len, m.pos_weight(1));
    return len;
}

void copy_observations(const model_description& m, record_values& r) {
    r.weight = m.pos_weight(1) != 0 ? r.record(m.pos_weight(1)) : 1.0f;
    if (r.weight < 0.0f) {
        stop_with("negative weight in data file ", trim(m.datafile), ", line", r.line, ", field",
                  m.pos_weight(1), ":", r.weight);
    }
    for (int32_t t = 1; t <= m.ntrait; ++t) r.obs(t) = r.record(m.pos_obs(t));
}

namespace {

// The level at data position p: the value truncated toward zero as read from its text, checked
// against 1..nlev(e) unless it is the missing value. The message shows the level, or the value
// read when that lies beyond the 4-byte integer range.
int32_t level_of(const model_description& m, const record_values& r, int32_t e, int32_t p) {
    const int64_t v = r.whole(p);
    // Tested before the range, so that a missing value such as 0 or -999 is not rejected as a
    // level.
    if (v == m.missing_value) return m.missing_value;
    if (v < 1 || v > m.nlev(e)) {
        if (v >= INT32_MIN && v <= INT32_MAX) {
            stop_with("level out of range in data file ", trim(m.datafile), ", record", r.number,
                      ", effect", e, ":", static_cast<int32_t>(v), " not in 1 ..", m.nlev(e));
        }
        // A value this large does not fit the 4-byte integer of the other message, so the real is
        // printed.
        stop_with("level out of range in data file ", trim(m.datafile), ", record", r.number,
                  ", effect", e, ":", r.record(p), " not in 1 ..", m.nlev(e));
    }
    return static_cast<int32_t>(v);
}

}  // namespace

void effect_design(const model_description& m, record_values& r) {
    for (int32_t e = 1; e <= m.neff; ++e) {
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            const int32_t p = m.pos_eff(e, t);
            int32_t level = 0;
            float x = 0.0f;
            switch (m.effect_type(e)) {
                case 0:
                    if (p >= 1) level = level_of(m, r, e, p);
                    x = 1.0f;
                    break;
                case 1: {
                    x = p >= 1 ? r.record(p) : 0.0f;
                    const int32_t q = m.nested_pos(e, t);
                    if (q == 0) {
                        // A covariable that is not nested has a single regression, held at level
                        // 1.
                        level = 1;
                    } else if (q >= 1) {
                        level = level_of(m, r, e, q);
                    } else {
                        stop_with("wrong description of nested covariable");
                    }
                    break;
                }
                default:
                    stop_with("unimplemented effect ", e);
            }
            r.level(e, t) = level;
            if (level != m.missing_value) {
                // With 2 traits, 3 levels in earlier effects, level 4 and trait 1, the equation is
                // 2 x (3 + 4 - 1) + 1 = 13.
                r.design_addr(e, t) = equation_number(m.ntrait, r.level_offset(e), level, t);
                r.design_x(e, t) = x;
            } else {
                // Equation 1 keeps the address within range, while the zero design value cancels
                // whatever is multiplied by it.
                r.design_addr(e, t) = 1;
                r.design_x(e, t) = 0.0f;
            }
        }
    }
}

}  // namespace quarnel
