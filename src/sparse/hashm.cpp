// Initialisation, release, element access and growth of the hash-addressed sparse matrix.
#include "sparse/hashm.h"

#include <cmath>
#include <new>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/hash_prime.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

constexpr int64_t slot_width = 3;  // row, column, value

void check_element(const char* routine, int32_t i, int32_t j, const sparse_hashm& m) {
    // One unsigned comparison per index: 1 <= i <= n.
    if (static_cast<uint32_t>(i - 1) >= static_cast<uint32_t>(m.n) ||
        static_cast<uint32_t>(j - 1) >= static_cast<uint32_t>(m.n)) {
        stop_with(routine, ": element outside the matrix: row", i, "column", j, "order", m.n);
    }
}

// Slot of key (i, j) under the hash method in force; mode 1 inserts, 0 searches. Search mode
// writes nothing, so callers holding a read-only matrix may use it.
int64_t hashm_find(sparse_hashm& m, int32_t i, int32_t j, int64_t mode) {
    if (sparsem_options.hash_method == 2) {
        return hashm_probe_lookup3(m.entries.data(), slot_width, m.capacity, i, j, mode, m.filled);
    }
    if (m.capacity > INT32_MAX) {
        stop_with("hashm_address_prime: capacity above 2147483647:", m.capacity);
    }
    const double key[2] = {static_cast<double>(i), static_cast<double>(j)};
    int32_t count = static_cast<int32_t>(m.filled);
    const int32_t s = hashm_address_prime(key, 2, m.entries.ref(), static_cast<int32_t>(m.capacity),
                                          3, static_cast<int32_t>(mode), count);
    if (mode == 1) m.filled = count;
    return s;
}

void allocate_table(sparse_hashm& m, int64_t slots) {
    try {
        m.entries.allocate(slots);
    } catch (const std::bad_alloc&) {
        stop_with("INIT_SPARSE_HASHM8: out of memory for a table of", slots, "slots");
    }
}

// Replaces the table by one growth_factor times larger, re-adding every occupied slot.
void grow_hashm(sparse_hashm& h) {
    const double wanted =
        static_cast<double>(sparsem_options.growth_factor) * static_cast<double>(h.capacity);
    const int64_t cnew = trunc_to_i64(wanted);
    if (cnew <= 0 || cnew < h.capacity) stop_with("hash matrix: indices overflow", cnew);

    sparse_hashm t;
    const char letter[1] = {h.storage};
    INIT_SPARSE_HASHM8(t, h.n, cnew, std::string_view(letter, 1));
    const double* e = h.entries.data();
    const int64_t slots = h.entries.cols();
    // The old slots are read in order and land at random in the new table: ask for the first
    // new slot of the key `ahead` places on while this one is added (a hint only).
    constexpr int64_t ahead = 16;
    const bool hinted = sparsem_options.hash_method == 2;
    const uint64_t mask = static_cast<uint64_t>(t.capacity - 1);
    for (int64_t s = 0; s < slots; ++s) {
        if (hinted && s + ahead < slots) {
            const double* f = e + (s + ahead) * slot_width;
            if (f[0] != 0.0) {
                uint64_t a = static_cast<uint64_t>(trunc_to_i64(f[0]));
                uint64_t b = static_cast<uint64_t>(trunc_to_i64(f[1]));
                uint64_t c = 0x12345678u;
                lookup3_mix64(a, b, c);
                __builtin_prefetch(t.entries.data() + static_cast<int64_t>(mask & c) * slot_width,
                                   1);
            }
        }
        const double* p = e + s * slot_width;
        if (p[0] != 0.0) ADD_ELEMENT_HASHM(p[2], trunc_to_i32(p[0]), trunc_to_i32(p[1]), t);
    }
    console_line("hash matrix increased from " + fmt_I(h.capacity, 15) + " to " + fmt_I(cnew, 15) +
                 " % filled: " +
                 fmt_F(static_cast<double>(h.filled) / static_cast<double>(h.capacity), 10, 4));
    DESTROY_SPARSE_HASHM(h);
    h = std::move(t);
}

}  // namespace

int64_t next_power_of_two(int64_t c) {
    const double bits = std::log(static_cast<double>(c - 1)) / std::log(2.0);
    const int64_t e = trunc_to_i64(bits) + 1;
    return int64_t{1} << e;
}

void INIT_SPARSE_HASHM8(sparse_hashm& m, int32_t n, std::optional<int64_t> capacity,
                        std::optional<std::string_view> storage) {
    sparsem_options_record& o = sparsem_options;
    if (o.hash_method == 2) {
        o.power_of_two = true;
        o.growth_factor = 2.0f;
        o.fill_limit = 0.8f;
    }
    const bool has_table = m.entries.cols() > 0;
    if (capacity || !has_table) {
        const int64_t c = capacity ? *capacity : o.default_size;
        // The rounding takes the logarithm of c - 1, and a probe needs a slot to land on.
        if (c < 2) stop_with("INIT_SPARSE_HASHM8: capacity below 2:", c);
        if (c > (int64_t{1} << 60)) stop_with("INIT_SPARSE_HASHM8: capacity too large:", c);
        m.capacity = o.power_of_two ? next_power_of_two(c) : c;
    }
    if (has_table && m.n == n && m.entries.cols() >= m.capacity) {
        m.entries.zero();
    } else {
        m.entries.clear();
        allocate_table(m, m.capacity);
    }
    m.n = n;
    m.filled = 0;
    m.status = 1;
    m.storage = (storage && !storage->empty() && storage->front() == 'f') ? 'f' : 'u';
}

void INIT_SPARSE_HASHM(sparse_hashm& m, int32_t n, int32_t capacity,
                       std::optional<std::string_view> storage) {
    INIT_SPARSE_HASHM8(m, n, static_cast<int64_t>(capacity), storage);
}

void DESTROY_SPARSE_HASHM(sparse_hashm& m) {
    m.n = 0;
    m.capacity = 0;
    m.filled = 0;
    m.status = 0;
    m.storage = 'u';
    m.entries.clear();
}

void NULLIFY_SPARSE_HASHM(sparse_hashm& m) {
    m.n = 0;
    m.filled = 0;
    m.status = 0;
    m.storage = 'u';
    m.entries.clear();
}

void ADD_ELEMENT_HASHM(double value, int32_t i, int32_t j, sparse_hashm& m) {
    for (;;) {
        if (m.status != 1)
            stop_with("Structure sparse_hashm not ready; probably destroyed by solving");
        if (m.storage != 'f' && j < i) return;
        check_element("ADD_ELEMENT_HASHM", i, j, m);
        int64_t slot = hashm_find(m, i, j, 1);
        if (slot == -1 || static_cast<double>(m.filled) / static_cast<double>(m.capacity) >
                              static_cast<double>(sparsem_options.fill_limit)) {
            grow_hashm(m);
            slot = hashm_find(m, i, j, 1);
        }
        if (slot > 0) {
            m.entries.data()[(slot - 1) * slot_width + 2] += value;
            return;
        }
    }
}

void SET_ELEMENT_HASHM(double value, int32_t i, int32_t j, sparse_hashm& m) {
    if (m.status != 1) stop_with("Structure sparse_hashm not ready; probably sorted");
    if (m.storage != 'f' && j < i) return;
    check_element("SET_ELEMENT_HASHM", i, j, m);
    const int64_t slot = hashm_find(m, i, j, 1);
    if (slot == -1) stop_with("hash matrix too small");
    m.entries(3, slot) = value;
}

double GET_ELEMENT_HASHM(int32_t i, int32_t j, const sparse_hashm& m) {
    if (m.status != 1) stop_with("Structure sparse_hashm not ready; probably sorted");
    if (m.storage != 'f' && j < i) return 0.0;
    check_element("GET_ELEMENT_HASHM", i, j, m);
    // A search writes nothing into the matrix.
    const int64_t slot = hashm_find(const_cast<sparse_hashm&>(m), i, j, 0);
    return slot > 0 ? m.entries(3, slot) : 0.0;
}

}  // namespace quarnel
