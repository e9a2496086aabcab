// The supernodal side of the package's worker. STAND-IN: the solver's task dispatcher is not in
// the system yet, so every supernodal branch stops with a message naming the option.
#include <string>

#include "base/listout.h"
#include "sparsepack/tornixe_worker.h"
#include "supernodal/driver/kelpo_module.h"

namespace quarnel {

void tornixe_kelpo_branch(tornixe_call& call, tornixe_branch branch) {
    stop_with(
        "TORNIXE: OPTION use_kelpo selects the supernodal solver, which this build does not "
        "have yet (task ",
        call.task, ", step " + std::string(tornixe_branch_name(branch)) + ")");
}

void tornixe_kelpo_reset() { kelpo_set_defaults(); }

}  // namespace quarnel
