// The sparse package's process-wide state and its small public switches.
#include "sparsepack/tornixe_state.h"

#include "sparsepack/tornix_core.h"

namespace quarnel {

tornixe_state& tornixe() {
    static tornixe_state state;
    return state;
}

void reset_tornixe_state() {
    tornixe() = tornixe_state{};
    reset_tornix_core();
}

void tornixe_create_work(int32_t size) {
    std::vector<uint64_t>& w = tornixe().work;
    w.clear();
    w.shrink_to_fit();
    if (size >= 0) w.assign(static_cast<size_t>(size / 2) + 1, 0);
}

bool KELPO_AVAILABLE() { return true; }

void SET_KELPO_THREADS(int32_t n) { tornixe().kelpo_threads = n > 0 ? n : 1; }

}  // namespace quarnel
