// The huge-page advice: asks the kernel to back the whole 2 MB pages of a range with huge
// pages, a hint that changes no value, only the cost of touching large arrays at random.
#include "base/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarnel {

namespace {
constexpr uintptr_t huge_page = uintptr_t{2} << 20;
}  // namespace

void advise_huge_pages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge_page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void touch_pages(void* p, size_t bytes, int threads) {
    char* const c = static_cast<char*>(p);
    const int64_t pieces = static_cast<int64_t>((bytes + huge_page - 1) / huge_page);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int64_t k = 0; k < pieces; ++k) {
        const size_t lo = static_cast<size_t>(k) * huge_page;
        std::memset(c + lo, 0, std::min<size_t>(huge_page, bytes - lo));
    }
}

}  // namespace quarnel
