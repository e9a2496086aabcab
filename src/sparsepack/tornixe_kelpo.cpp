// The supernodal side of the package's worker: its completion check and rank, and its branches,
// which are STAND-INS until the solver's task dispatcher is in: they stop naming the option.
#include <string>

#include "base/listout.h"
#include "sparsepack/tornixe_worker.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_params.h"
#include "supernodal/driver/kelpo_status.h"

namespace quarnel {

// STAND-IN for the supernodal branches (ordering, factorisation, solves and products, results,
// exports, kept state): replaced when the solver's task dispatcher exists.
void tornixe_kelpo_branch(tornixe_call& call, tornixe_branch branch) {
    stop_with(
        "TORNIXE: OPTION use_kelpo selects the supernodal solver, which this build does not "
        "have yet (task ",
        call.task, ", step " + std::string(tornixe_branch_name(branch)) + ")");
}

void tornixe_kelpo_completion(const tornixe_call& call) {
    const int32_t status = call.kelpo_status;
    if (status == kelpo_status::ok) return;
    if (status == kelpo_status::overflow) {
        list_write("TORNIXE (KELPO): Too many non-zero elements in the Cholesky factor.");
        list_write("The index for work vector exceeds the limit of 2**31.");
        int32_t values = 0;
        kelpo_get_int_param(IP_NLNZ, &values, nullptr, nullptr);
        stop_with("Non-zeros in the factor:      ", values);
    }
    list_write("TORNIXE (KELPO): An error occurred.");
    stop_with(kelpo_status_text(status));
}

int32_t tornixe_kelpo_rank() {
    int32_t rank = 0;
    kelpo_get_int_param(IP_RANK, &rank, nullptr, nullptr);
    return rank;
}

void tornixe_kelpo_reset() { kelpo_set_defaults(); }

}  // namespace quarnel
