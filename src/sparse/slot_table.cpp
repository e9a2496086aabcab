// Slot memory of hash matrices: calloc for small tables; for large ones anonymous mappings,
// zeroed page by page on first touch, in huge pages.
#include "sparse/slot_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/huge_pages.h"

namespace quarnel {

namespace {
constexpr size_t mapped_from = size_t{4} << 20;  // bytes
}  // namespace

void slot_table::allocate(int64_t slots) {
    clear();
    if (slots <= 0) return;
    const size_t bytes = static_cast<size_t>(slots) * width * sizeof(double);
    if (bytes >= mapped_from) {
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        advise_huge_pages(p, bytes);
        p_ = static_cast<double*>(p);
        mapped_ = true;
    } else {
        p_ = static_cast<double*>(std::calloc(static_cast<size_t>(slots) * width, sizeof(double)));
        if (!p_) throw std::bad_alloc();
        mapped_ = false;
    }
    slots_ = slots;
}

void slot_table::zero() {
    if (!p_) return;
    const size_t bytes = static_cast<size_t>(size()) * sizeof(double);
    // A mapping handed back to the kernel reads as zeros again, page by page when touched.
    if (mapped_ && ::madvise(p_, bytes, MADV_DONTNEED) == 0) return;
    std::memset(p_, 0, bytes);
}

void slot_table::clear() {
    if (p_) {
        if (mapped_) {
            ::munmap(p_, static_cast<size_t>(size()) * sizeof(double));
        } else {
            std::free(p_);
        }
    }
    p_ = nullptr;
    slots_ = 0;
    mapped_ = false;
}

slot_table::slot_table(const slot_table& o) {
    allocate(o.slots_);
    if (p_) std::memcpy(p_, o.p_, static_cast<size_t>(size()) * sizeof(double));
}

slot_table& slot_table::operator=(const slot_table& o) {
    if (this != &o) {
        allocate(o.slots_);
        if (p_) std::memcpy(p_, o.p_, static_cast<size_t>(size()) * sizeof(double));
    }
    return *this;
}

bool slot_table::operator==(const slot_table& o) const {
    return slots_ == o.slots_ &&
           (slots_ == 0 ||
            std::memcmp(p_, o.p_, static_cast<size_t>(size()) * sizeof(double)) == 0);
}

}  // namespace quarnel
