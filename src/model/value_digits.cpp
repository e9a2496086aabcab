// Covariable and weight values whose whole number a 4-byte real loses.
#include "model/value_digits.h"

#include <string>
#include <vector>

#include "base/listin.h"
#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

namespace {

// Finds whole numbers in covariable and weight fields that change when stored as a 4-byte real,
// and warns about them per field. The watch call sizes the counts and marks the fields in
// level_field, the note call runs after each record and compares the number left in whole with the
// real in record, and the warn call prints the totals and takes the marks off. The marks and the
// whole values live in the record, so these calls must run in that order on the same
// record_values.
constexpr uint8_t value_mark = 2;

// "the covariable of effect 3", "the weights and the covariables of effects 3 and 4".
std::string field_content(const model_description& m, int32_t p) {
    std::vector<int32_t> effects;
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            if (m.pos_eff(e, t) == p) {
                effects.push_back(e);
                // One matching trait is enough: an effect whose traits share the field is named
                // once.
                break;
            }
        }
    }
    std::string text = m.ntrait >= 1 && m.pos_weight(1) == p ? "the weights" : "";
    if (effects.empty()) return text;
    if (!text.empty()) text += " and ";
    text += effects.size() == 1 ? "the covariable of effect " : "the covariables of effects ";
    for (std::size_t k = 0; k < effects.size(); ++k) {
        // Effects 3, 4 and 7 come out as "3, 4 and 7": only the last one is preceded by "and".
        if (k > 0) text += k + 1 == effects.size() ? " and " : ", ";
        text += std::to_string(effects[k]);
    }
    return text;
}

}  // namespace

void watch_value_digits(const model_description& m, record_values& r, value_digits& d) {
    const int64_t n = r.record.size();
    d.count.assign(n, 0);
    d.first_line.assign(n, 0);
    d.first_text.assign(n, 0);
    d.first_read.assign(n, 0.0f);
    // With sizes that disagree no field is marked here, and the zero counts keep the warning
    // silent.
    if (r.level_field.size() != n || r.whole.size() != n) return;
    const auto mark = [&](int32_t p) {
        if (p < 1 || p > n || r.level_field(p) == 1) return;
        r.level_field(p) = value_mark;
        r.whole(p) = list_not_whole;
    };
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.effect_type(e) != 1) continue;
        for (int32_t t = 1; t <= m.ntrait; ++t) mark(m.pos_eff(e, t));
    }
    if (m.ntrait >= 1) mark(m.pos_weight(1));
}

void note_value_digits(record_values& r, value_digits& d) {
    const int64_t n = d.count.size();
    if (r.level_field.size() != n) return;
    for (int64_t p = 1; p <= n; ++p) {
        if (r.level_field(p) != value_mark) continue;
        const int64_t w = r.whole(p);
        // A null value leaves the field as it was: it is not counted again.
        r.whole(p) = list_not_whole;
        // Both sides are compared as doubles, which hold each float exactly: 20000379 stored as
        // 20000380 differs and counts, 16777216 is equal and does not.
        if (w == list_not_whole || static_cast<double>(r.record(p)) == static_cast<double>(w)) {
            continue;
        }
        if (d.count(p)++ == 0) {
            d.first_line(p) = r.line;
            d.first_text(p) = w;
            d.first_read(p) = r.record(p);
        }
    }
}

void warn_value_digits(const model_description& m, record_values& r, const value_digits& d) {
    const int64_t n = d.count.size();
    for (int64_t p = 1; p <= n; ++p) {
        // The mark goes before the count is tested, so fields without a rounded value lose it too.
        if (r.level_field.size() == n && r.level_field(p) == value_mark) r.level_field(p) = 0;
        if (d.count(p) == 0) continue;
        // A 4-byte real that lost a whole number's digits is itself whole (2^24 and above).
        const auto as_read = static_cast<int64_t>(d.first_read(p));
        list_write("Warning: data file " + std::string(trim(m.datafile)) + ", field " +
                   std::to_string(p) + " (" + field_content(m, static_cast<int32_t>(p)) +
                   "): " + std::to_string(d.count(p)) +
                   (d.count(p) == 1 ? " whole number" : " whole numbers") +
                   " beyond what a 4-byte real holds exactly (16777216) " +
                   (d.count(p) == 1 ? "is" : "are") + " read rounded; the first, line " +
                   std::to_string(d.first_line(p)) + ": " + std::to_string(d.first_text(p)) +
                   " read as " + std::to_string(as_read));
    }
}

}  // namespace quarnel
