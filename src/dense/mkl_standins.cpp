// Fixed answers of the math-kernel-library queries; no state, safe on any thread.
#include "dense/mkl_standins.h"

namespace quarnel {

int32_t mkl_max_threads_stub() { return 1; }

void mkl_max_threads_out_stub(int32_t& count) { count = 1; }

void mkl_version_stub(std::string& text) { text.assign(text.size(), ' '); }

bool mkl_is_linked() { return true; }

int32_t mkl_thread_count() { return mkl_max_threads_stub(); }

void mkl_version_text(std::string& text) {
    text.assign(text.size(), ' ');
    mkl_version_stub(text);
}

}  // namespace quarnel
