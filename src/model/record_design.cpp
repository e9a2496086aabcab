// Observations, weight and effect design of one data record.
#include "model/record_design.h"

#include <algorithm>
#include <cmath>

#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

void record_values::allocate(const model_description& m, int32_t reclen) {
    record.assign(reclen, 0.0f);
    obs.assign(m.ntrait, 0.0f);
    design_addr.resize(m.neff, m.ntrait, 0);
    design_x.resize(m.neff, m.ntrait, 0.0f);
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

// A record value as a level: truncated toward zero, and checked against 1..nlev(e) unless it is
// the missing value. Values beyond the 4-byte integer range are out of range as well.
int32_t level_of(const model_description& m, const record_values& r, int32_t e, float value) {
    const double v = std::trunc(static_cast<double>(value));
    if (v == static_cast<double>(m.missing_value)) return m.missing_value;
    if (!(v >= 1.0 && v <= static_cast<double>(m.nlev(e)))) {
        stop_with("level out of range in data file ", trim(m.datafile), ", record", r.number,
                  ", effect", e, ":", value, " not in 1 ..", m.nlev(e));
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
                    if (p >= 1) level = level_of(m, r, e, r.record(p));
                    x = 1.0f;
                    break;
                case 1: {
                    x = p >= 1 ? r.record(p) : 0.0f;
                    const int32_t q = m.nested_pos(e, t);
                    if (q == 0) {
                        level = 1;
                    } else if (q >= 1) {
                        level = level_of(m, r, e, r.record(q));
                    } else {
                        stop_with("wrong description of nested covariable");
                    }
                    break;
                }
                default:
                    stop_with("unimplemented effect ", e);
            }
            if (level != m.missing_value) {
                r.design_addr(e, t) = equation_number(m.ntrait, r.level_offset(e), level, t);
                r.design_x(e, t) = x;
            } else {
                r.design_addr(e, t) = 1;
                r.design_x(e, t) = 0.0f;
            }
        }
    }
}

}  // namespace quarnel
