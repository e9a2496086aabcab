// Model snapshot record and the packed vectors.
#include "main/snapshot.h"

namespace quarnel {

namespace {

// Leaves the field alone when the source is empty, so an absent array stays std::nullopt instead
// of becoming an engaged, empty one. This relies on the field having been cleared beforehand.
template <class A>
void copy_if_present(std::optional<A>& field, const A& member) {
    if (member.size() > 0) field = member;
}

}  // namespace

void clear_model_snapshot(model_snapshot& s) { s = model_snapshot{}; }

void snapshot_model(model_snapshot& s, const model_description& m) {
    // Clearing comes first because copy_if_present does not reset a field: an array from an
    // earlier snapshot would otherwise survive when `m` has none.
    clear_model_snapshot(s);
    s.parfile = m.parfile.empty() ? std::string(file_name_length, ' ') : m.parfile;
    s.datafile = m.datafile.empty() ? std::string(file_name_length, ' ') : m.datafile;
    s.ntrait = m.ntrait;
    s.neff = m.neff;
    s.missing_value = m.missing_value;
    copy_if_present(s.pos_obs, m.pos_obs);
    copy_if_present(s.pos_weight, m.pos_weight);
    s.spare_flag = m.spare_flag;
    copy_if_present(s.spare_list, m.spare_list);
    copy_if_present(s.pos_eff, m.pos_eff);
    copy_if_present(s.nlev, m.nlev);
    copy_if_present(s.effect_type, m.effect_type);
    copy_if_present(s.nested_pos, m.nested_pos);
    copy_if_present(s.random_type, m.random_type);
    copy_if_present(s.group_size, m.group_size);
    copy_if_present(s.random_file, m.random_file);
    copy_if_present(s.spare_text, m.spare_text);
    copy_if_present(s.spare_tag, m.spare_tag);
    copy_if_present(s.R, m.R);
    copy_if_present(s.wmat, m.wmat);
    copy_if_present(s.G, m.G);
}

void pack_model(int32_t* int_length, int32_t* real_length, Vec<int32_t>* ints, Vec<double>* reals,
                const model_description& m) {
    const int32_t t = m.ntrait;
    const int32_t e = m.neff;
    // The sum of the blocks written below: 4 + t + t + 2et + 3e. With t = 2 and e = 3 that is 4 +
    // 2 + 2 + 12 + 9 = 29.
    if (int_length) *int_length = 2 * (e + 1) * t + 3 * e + 4;
    if (real_length) *real_length = 2 * t * t;
    // The lengths are already set here, so a caller can pass null vectors to learn the sizes
    // first.
    if (t < 1 || e < 1) return;
    if (ints) {
        Vec<int32_t>& v = *ints;
        int32_t p = 0;
        v(++p) = t;
        v(++p) = e;
        v(++p) = m.missing_value;
        v(++p) = m.spare_flag ? 1 : 0;
        for (int32_t k = 1; k <= t; ++k) v(++p) = m.pos_obs(k);
        // Both branches write t values, so the place of every later block is the same whatever the
        // flag says.
        for (int32_t k = 1; k <= t; ++k) {
            if (m.spare_flag) {
                v(++p) = m.spare_list(k);
            } else {
                v(++p) = k == 1 ? m.pos_weight(1) : 0;
            }
        }
        for (int32_t k = 1; k <= t; ++k) {
            for (int32_t f = 1; f <= e; ++f) v(++p) = m.pos_eff(f, k);
        }
        for (int32_t k = 1; k <= t; ++k) {
            for (int32_t f = 1; f <= e; ++f) v(++p) = m.nested_pos(f, k);
        }
        for (int32_t f = 1; f <= e; ++f) v(++p) = m.nlev(f);
        for (int32_t f = 1; f <= e; ++f) v(++p) = m.effect_type(f);
        for (int32_t f = 1; f <= e; ++f) v(++p) = m.group_size(f);
    }
    if (reals) {
        Vec<double>& r = *reals;
        int32_t p = 0;
        // R(i, j) lands at (j - 1)t + i and wmat follows from t*t + 1: with t = 2, R(1, 2) is r(3)
        // and wmat(1, 1) is r(5).
        for (int32_t j = 1; j <= t; ++j) {
            for (int32_t i = 1; i <= t; ++i) r(++p) = m.R(i, j);
        }
        for (int32_t j = 1; j <= t; ++j) {
            for (int32_t i = 1; i <= t; ++i) r(++p) = m.wmat(i, j);
        }
    }
}

}  // namespace quarnel
