// The QC run record's default and its release.
#include "qctool/driver/qc_state.h"

#include <utility>

#include "qctool/checks/qc_messages.h"

namespace quarnel {

namespace {

// Move-assigning a fresh empty object makes a std::vector such as entry_index give up its storage,
// where clear() would keep the capacity.
template <class A>
void release(A& a) {
    A empty;
    a = std::move(empty);
}

}  // namespace

// Built once, on the first call; brondix_main copies it, so one run's changes do not reach the
// next run in the process.
const qc_state& qc_default_state() {
    static const qc_state defaults;
    return defaults;
}

// Only arrays go: n_markers, n_animals and the chromosome-list counts keep their values and no
// longer match the array sizes.
void qc_state_clear(qc_state& s) {
    release(s.pack32);
    release(s.int8);
    release(s.real64);
    release(s.xrefid);
    release(s.allele_freq);
    release(s.marker_chr);
    release(s.sex_chr);
    release(s.exclude_chr);
    release(s.skip_chr);
    release(s.marker_flags);
    release(s.animal_flags);
    release(s.keep_mask);
    release(s.unqualified_markers);
    release(s.entry_index);
}

void qc_free_state(qc_state& s) {
    qc_state_clear(s);
    release(s.parent_table);
    release(s.genotyped_parents);
}

// Switches of the codes above 0 keep what they had.
void qc_state_prepare(qc_state& s) {
    qc_state_clear(s);
    s.log_unit = qc_free_unit(10);
    s.marker_check_applied[0] = true;
    s.animal_check_applied[0] = true;
}

}  // namespace quarnel
