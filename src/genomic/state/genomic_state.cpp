// The genomic module state and its resets.
#include "genomic/state/genomic_state.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace quarnel {

// Fills matrix descriptors and owns the module's single state object, which the resets and the key
// order reach through genomic().
matrix_descriptor make_descriptor(const char* fname, const char* tag, const char* origfile,
                                  const char* storage, const char* description, int32_t which) {
    matrix_descriptor d;
    d.fname = fit(fname, 100);
    d.tag = fit(tag, 10);
    d.origfile = fit(origfile, 100);
    d.storage = fit(storage, 100);
    d.description = fit(description, 100);
    d.which = which;
    return d;
}

genomic_module_state& genomic() {
    static genomic_module_state state;
    return state;
}

// Assigns into the existing object, so a reference obtained earlier from genomic() still refers to
// the live state.
void reset_genomic_state() { genomic() = genomic_module_state{}; }

void reset_genomic_setup_data() {
    // The APY settings come from the options, which the rerun keeps.
    apy_record kept = apy_settings(genomic().data.apy);
    genomic().data = genomic_setup_data{};
    genomic().data.apy = std::move(kept);
}

int32_t pedigree_key_order() {
    const auto& d = genomic().data;
    // Starting from n_genotyped covers an empty genId; with n_genotyped 3 and genId 5, 12, 7 the
    // result is 12.
    int32_t order = d.n_genotyped;
    for (int32_t k = 1; k <= d.genId.size(); ++k) order = std::max(order, d.genId(k));
    return order;
}

}  // namespace quarnel
