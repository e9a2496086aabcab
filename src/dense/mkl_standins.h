// The answers to "how many threads does the vendor math-kernel library use, is it linked, what is
// its version": this build links none, so one thread, linked true and a blank version text.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

// 1, whatever OMP_NUM_THREADS or MKL_MAX_THREADS say.
int32_t mkl_max_threads_stub();
// count := 1.
void mkl_max_threads_out_stub(int32_t& count);
// Fills the whole of text (its length is the buffer's) with blanks.
void mkl_version_stub(std::string& text);
// true: the version report takes its "with MKL" branch.
bool mkl_is_linked();
// mkl_max_threads_stub(), so 1.
int32_t mkl_thread_count();
// Blanks text, then hands it to mkl_version_stub: it comes back all blanks.
void mkl_version_text(std::string& text);

}  // namespace quarnel
