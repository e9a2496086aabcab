// Initialisation, release, element access and growth of the hash-addressed sparse matrix.
#include "sparse/hashm.h"

#include <cmath>
#include <new>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/hash_prime.h"
#include "sparse/hashm_aside.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

constexpr int64_t slot_width = 3;  // row, column, value

bool quiet_growth = false;  // hashm_quiet_growth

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
    // Kept rows hold the values of a kept fill, and the table went to their index; a fill that
    // holds dense blocks aside keeps its table with them.
    if (m.entries.cols() < m.capacity) {
        stop_with("sparse_hashm: the matrix of order", m.n, "has", m.entries.cols(),
                  "slots for a capacity of", m.capacity,
                  hashm_aside_active(m) ? "(its dense blocks are held aside)"
                                        : "(its values are in kept rows)");
    }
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

// filled / capacity above the fill limit: the table grows.
bool past_fill_limit(const sparse_hashm& m) {
    return static_cast<double>(m.filled) / static_cast<double>(m.capacity) >
           static_cast<double>(sparsem_options.fill_limit);
}

void allocate_table(sparse_hashm& m, int64_t slots) {
    try {
        m.entries.allocate(slots);
    } catch (const std::bad_alloc&) {
        stop_with("INIT_SPARSE_HASHM8: out of memory for a table of", slots, "slots");
    }
}

void grow_hashm(sparse_hashm& h);

// The rest of ADD_ELEMENT_HASHM once the key's probe in insert mode gave `slot`: growth when the
// probe gave up or the fill limit is passed, the value added to the key's slot, and a new try
// when the grown table still has no slot for it.
void add_after_probe(double value, int32_t i, int32_t j, int64_t slot, sparse_hashm& m) {
    if (slot == -1 || past_fill_limit(m)) {
        grow_hashm(m);
        slot = hashm_find(m, i, j, 1);
    }
    if (slot > 0) {
        m.entries.data()[(slot - 1) * slot_width + 2] += value;
        return;
    }
    // ADD_ELEMENT_HASHM again; its checks have passed and hold still.
    add_after_probe(value, i, j, hashm_find(m, i, j, 1), m);
}

// Replaces the table by one growth_factor times larger, re-adding every occupied slot in slot
// order as ADD_ELEMENT_HASHM would (a fresh slot's 0 plus the value).
// cost: one pass over the old slots, one probe per element; workspace: the new table.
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
    // The old slots are read in order and land at random in the new table: the first new slot
    // of the key `ahead` places on is fetched while this one is added.
    constexpr int64_t ahead = 16;
    const bool lookup3 = sparsem_options.hash_method == 2;
    const uint64_t mask = static_cast<uint64_t>(t.capacity - 1);
    double* te = t.entries.data();
    for (int64_t s = 0; s < slots; ++s) {
        if (lookup3 && s + ahead < slots) {
            const double* f = e + (s + ahead) * slot_width;
            if (f[0] != 0.0) {
                const hashm_probe_state k = hashm_probe_start(f[0], f[1]);
                __builtin_prefetch(te + static_cast<int64_t>(mask & k.c) * slot_width, 1);
            }
        }
        const double* p = e + s * slot_width;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        // The new table is at most half full, so the insertion itself never grows it: the probe
        // alone does what ADD_ELEMENT_HASHM would, unless the key is outside the matrix or the
        // probe gives up, which ADD_ELEMENT_HASHM reports or handles.
        const bool plain = lookup3 && static_cast<uint32_t>(r - 1) < static_cast<uint32_t>(t.n) &&
                           static_cast<uint32_t>(c - 1) < static_cast<uint32_t>(t.n);
        if (!plain) {
            ADD_ELEMENT_HASHM(p[2], r, c, t);
            continue;
        }
        if (t.storage != 'f' && c < r) continue;
        const int64_t slot = hashm_probe_lookup3(te, slot_width, t.capacity, r, c, 1, t.filled);
        if (slot > 0 && !past_fill_limit(t)) {
            te[(slot - 1) * slot_width + 2] += p[2];
        } else {
            add_after_probe(p[2], r, c, slot, t);  // not reached at half fill
            te = t.entries.data();
        }
    }
    if (!quiet_growth) print_hashm_growth(h.capacity, cnew, h.filled);
    hashm_kept_rows* kept = h.kept;
    DESTROY_SPARSE_HASHM(h);
    h = std::move(t);
    h.kept = kept;
}

}  // namespace

void print_hashm_growth(int64_t old_capacity, int64_t new_capacity, int64_t old_filled) {
    console_line("hash matrix increased from " + fmt_I(old_capacity, 15) + " to " +
                 fmt_I(new_capacity, 15) + " % filled: " +
                 fmt_F(static_cast<double>(old_filled) / static_cast<double>(old_capacity), 10, 4));
}

hashm_quiet_growth::hashm_quiet_growth() : was_(quiet_growth) { quiet_growth = true; }
hashm_quiet_growth::~hashm_quiet_growth() { quiet_growth = was_; }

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
    const char letter = (storage && !storage->empty() && storage->front() == 'f') ? 'f' : 'u';
    if (m.kept) {
        // The capacity a fill through the hash would start from, should the record need one.
        const int64_t c = capacity ? *capacity : o.default_size;
        const int64_t start = (c >= 2 && o.power_of_two) ? next_power_of_two(c) : c;
        if (begin_kept_fill(m, n, letter, start)) return;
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
    m.storage = letter;
}

void INIT_SPARSE_HASHM(sparse_hashm& m, int32_t n, int32_t capacity,
                       std::optional<std::string_view> storage) {
    INIT_SPARSE_HASHM8(m, n, static_cast<int64_t>(capacity), storage);
}

void DESTROY_SPARSE_HASHM(sparse_hashm& m) {
    m.kept = nullptr;
    m.n = 0;
    m.capacity = 0;
    m.filled = 0;
    m.status = 0;
    m.storage = 'u';
    m.entries.clear();
}

void NULLIFY_SPARSE_HASHM(sparse_hashm& m) {
    m.kept = nullptr;
    m.n = 0;
    m.filled = 0;
    m.status = 0;
    m.storage = 'u';
    m.entries.clear();
}

void ADD_ELEMENT_HASHM(double value, int32_t i, int32_t j, sparse_hashm& m) {
    if (m.status != 1) stop_with("Structure sparse_hashm not ready; probably destroyed by solving");
    if (m.storage != 'f' && j < i) return;
    check_element("ADD_ELEMENT_HASHM", i, j, m);
    if (m.kept) {
        hashm_record_add(value, i, j, m);
        return;
    }
    add_after_probe(value, i, j, hashm_find(m, i, j, 1), m);
}

void hashm_add_to_table(double value, int32_t i, int32_t j, sparse_hashm& m) {
    add_after_probe(value, i, j, hashm_find(m, i, j, 1), m);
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
