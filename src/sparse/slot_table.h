// Memory of a hash matrix's slots: 3 reals per slot, laid out as a column-major 3-by-slots
// matrix, in zeroed pages that large tables take as huge pages (fewer TLB misses per probe).
#pragma once

#include <cassert>
#include <cstdint>

#include "base/array.h"

namespace quarnel {

class slot_table {
  public:
    static constexpr int64_t width = 3;  // row, column, value

    slot_table() = default;
    slot_table(const slot_table& o);
    slot_table& operator=(const slot_table& o);
    slot_table(slot_table&& o) noexcept { take(o); }
    slot_table& operator=(slot_table&& o) noexcept {
        if (this != &o) {
            clear();
            take(o);
        }
        return *this;
    }
    ~slot_table() { clear(); }

    // (1:3, 1:slots): entry r of slot s.
    double& operator()(int64_t r, int64_t s) {
        assert(r >= 1 && r <= width && s >= 1 && s <= slots_);
        return p_[(s - 1) * width + (r - 1)];
    }
    const double& operator()(int64_t r, int64_t s) const {
        assert(r >= 1 && r <= width && s >= 1 && s <= slots_);
        return p_[(s - 1) * width + (r - 1)];
    }
    double* data() { return p_; }
    const double* data() const { return p_; }
    int64_t rows() const { return width; }
    int64_t cols() const { return slots_; }
    int64_t size() const { return width * slots_; }
    MatRef<double> ref() { return {p_, width, slots_, width}; }
    MatRef<const double> ref() const { return {p_, width, slots_, width}; }

    // `slots` zeroed slots in place of the old ones (std::bad_alloc when memory is short).
    void allocate(int64_t slots);
    // Every entry to zero.
    void zero();
    void clear();
    bool operator==(const slot_table& o) const;

  private:
    void take(slot_table& o) {
        p_ = o.p_;
        slots_ = o.slots_;
        mapped_ = o.mapped_;
        o.p_ = nullptr;
        o.slots_ = 0;
        o.mapped_ = false;
    }
    double* p_ = nullptr;
    int64_t slots_ = 0;
    bool mapped_ = false;  // from mmap (large tables), else from calloc
};

}  // namespace quarnel
