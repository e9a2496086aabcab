// Levels with records that a random group's structure does not reach.
#include "model/level_coverage.h"

#include <algorithm>
#include <string>

#include "base/listout.h"
#include "base/text.h"

namespace quarnel {

namespace {

// Groups whose structure may leave levels with records out; for a diagonal group only its
// later members can have levels beyond the group's count.
bool checked_group(int32_t code, int32_t size) {
    return is_additive_type(code) || code == rt_user_file || code == rt_user_file_i ||
           (code == rt_diagonal && size > 1);
}

}  // namespace

void prepare_record_levels(const model_description& m, record_levels& levels) {
    // Fresh empty vectors drop the marks of an earlier call; an effect left empty here is one that
    // note_record_levels passes over.
    levels.named.assign(static_cast<std::size_t>(m.neff), Vec<uint8_t>());
    for (int32_t e = 1; e <= m.neff; ++e) {
        const int32_t size = m.group_size(e);
        // A size of 0 gives the inner loop nothing to do at e; a later member of a group gets its
        // marks during the turn of the group's first effect.
        if (size == 0 || !checked_group(m.random_type(e), size)) continue;
        for (int32_t k = 0; k < size && e + k <= m.neff; ++k) {
            levels.named[static_cast<std::size_t>(e + k - 1)].assign(m.nlev(e + k), 0);
        }
    }
}

// Needs prepare_record_levels to have run for the same model: the rows of r.level index
// levels.named directly, with no test of its size.
void note_record_levels(const model_description& m, const record_values& r, record_levels& levels) {
    const int64_t neff = r.level.rows();
    for (int64_t e = 1; e <= neff; ++e) {
        Vec<uint8_t>& named = levels.named[static_cast<std::size_t>(e - 1)];
        if (named.size() == 0) continue;
        for (int64_t t = 1; t <= r.level.cols(); ++t) {
            if (m.wmat(t, t) == 0.0) continue;
            const int32_t l = r.level(e, t);
            // A level outside 1..nlev(e) has no mark to set and is passed over here without a
            // message.
            if (l >= 1 && l <= named.size()) named(l) = 1;
        }
    }
}

void warn_levels_without_structure(const model_description& m, int32_t e,
                                   const record_levels& levels, const Vec<uint8_t>* covered) {
    constexpr int shown = 5;
    const int32_t size = m.group_size(e);
    const int32_t own = m.nlev(e);
    int32_t largest = 0;
    // Members may differ in their number of levels: with 10 in the first and 14 in the second the
    // scan runs to 14, and levels 11 to 14 count as not reached whatever `covered` holds.
    for (int32_t k = 0; k < size && e + k <= m.neff; ++k)
        largest = std::max(largest, m.nlev(e + k));
    int64_t count = 0;
    std::string first;
    for (int32_t l = 1; l <= largest; ++l) {
        // The test against `own` comes first because `covered` has entries for 1..own only; a null
        // `covered` means that the structure reaches all of those.
        if (l <= own && (covered == nullptr || (*covered)(l) != 0)) continue;
        bool named = false;
        for (int32_t k = 0; k < size && e + k <= m.neff && !named; ++k) {
            const Vec<uint8_t>& marks = levels.named[static_cast<std::size_t>(e + k - 1)];
            named = l <= marks.size() && marks(l) != 0;
        }
        if (!named) continue;
        // The count runs on past the levels listed: seven such levels give a count of 7 and a text
        // of five numbers.
        if (++count <= shown) first += " " + std::to_string(l);
    }
    if (count == 0) return;
    const int32_t code = m.random_type(e);
    const std::string file(trim(m.random_file(e)));
    std::string which;
    if (is_additive_type(code)) {
        which = "that are neither an animal nor a parent in pedigree file " + file +
                " get no relationship";
    } else if (code == rt_diagonal) {
        which = "above the " + std::to_string(own) +
                " levels of the group's first effect, which its diagonal structure covers, get "
                "no (co)variance";
    } else {
        which = "that have no line in user file " + file + " get no (co)variance";
    }
    list_write("Warning: levels with records " + which +
               " (estimated as fixed effects): " + std::to_string(count) +
               " of the random group of effect " + std::to_string(e) + "; the first:" + first);
}

}  // namespace quarnel
