// Dense blocks held aside: holding a block (its keys counted, the growth lines printed), the
// additions beside it, the settling into an ordinary table, and the conversion that reproduces
// the table's layout and merges the blocks' values into the rows.
#include "sparse/hashm_aside.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/huge_pages.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/runtime.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm.h"
#include "sparse/hashm_kept.h"
#include "sparse/ija.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

using stage = hashm_kept_rows::stage;

constexpr uint32_t one_by_one = 0x80000000u;  // names of keys added one by one

// The most pieces of slots that place the rows of a conversion on the threads, whatever the
// thread count: each piece counts its keys of every row, 4 bytes a row and piece (640 MB for 8
// pieces at 2 x 10^7 equations, where a piece a thread took 5 GB at 64 threads). The placing is
// random writes into the rows; 8 pieces on 8 threads took a quarter of one thread's time.
constexpr int row_pieces = 8;

uint64_t key_word(int32_t i, int32_t j) {
    return static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32 | static_cast<uint32_t>(j);
}
int32_t word_row(uint64_t w) { return static_cast<int32_t>(w >> 32); }
int32_t word_col(uint64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }

bool recording(const hashm_kept_rows& k) { return k.keep && k.now == stage::recording; }

// `count` keys come into the table that the fill through the hash would have: each claims a slot,
// and a claim that passes the fill limit grows the table (printed as ADD_ELEMENT_HASHM prints it;
// the stops of its growth too). The growths are noted for the layout.
void claim_keys(sparse_hashm& m, hashm_aside& A, int64_t count) {
    const sparsem_options_record& o = sparsem_options;
    const double limit = static_cast<double>(o.fill_limit);
    while (count > 0) {
        const double cap = static_cast<double>(m.capacity);
        // The first filled count past the limit.
        int64_t past = std::max<int64_t>(m.filled + 1, trunc_to_i64(limit * cap) - 2);
        while (!(static_cast<double>(past) / cap > limit)) ++past;
        if (m.filled + count < past) {
            m.filled += count;
            return;
        }
        count -= past - m.filled;
        m.filled = past;
        const int64_t cnew =
            trunc_to_i64(static_cast<double>(o.growth_factor) * static_cast<double>(m.capacity));
        if (cnew <= 0 || cnew < m.capacity) stop_with("hash matrix: indices overflow", cnew);
        if (cnew > (int64_t{1} << 60)) stop_with("INIT_SPARSE_HASHM8: capacity too large:", cnew);
        print_hashm_growth(m.capacity, cnew, m.filled);
        m.capacity = o.power_of_two ? next_power_of_two(cnew) : cnew;
        A.growth.push_back({m.filled, m.capacity});
    }
}

// The equations of each combination in ascending order.
std::vector<std::vector<int32_t>> sorted_equations(const block_keys& K) {
    std::vector<std::vector<int32_t>> s(static_cast<size_t>(K.combos));
    for (int32_t c = 0; c < K.combos; ++c) {
        const int32_t* e = K.eq.data() + static_cast<size_t>(c) * K.n;
        s[static_cast<size_t>(c)].assign(e, e + K.n);
        std::sort(s[static_cast<size_t>(c)].begin(), s[static_cast<size_t>(c)].end());
    }
    return s;
}

// The block's new keys in the order of its additions (below the diagonal and the keys already in
// the first table left out), then the keys added one by one after it.
class new_keys {
  public:
    new_keys(const hashm_aside& A, uint32_t first_count)
        : A_(A), K_(A.keys), B_(A.blocks.front()), later_base_(first_count) {
        if (!B_.pairs.empty() && K_.n > 0)
            start();
        else
            p_ = B_.pairs.size();
    }
    bool next(int32_t& row, int32_t& col, uint32_t& name) {
        const int32_t n = K_.n;
        const int32_t* eq = K_.eq.data();
        while (p_ < B_.pairs.size()) {
            if (b_ == n) {
                b_ = 0;
                if (++a_ == n) {
                    a_ = 0;
                    if (++p_ == B_.pairs.size()) break;
                }
                start();
                continue;
            }
            const int32_t kappa = kbase_ + b_++;
            const int32_t c = eq[kappa];
            if (c < row_) continue;
            while (pre_ < pre_end_ && A_.pre_kappa[static_cast<size_t>(pre_)] < kappa) ++pre_;
            if (pre_ < pre_end_ && A_.pre_kappa[static_cast<size_t>(pre_)] == kappa) continue;
            row = row_;
            col = c;
            name = K_.name(row_, c, rho_, kappa);
            return true;
        }
        if (later_ < A_.later_keys.size()) {
            row = word_row(A_.later_keys[later_]);
            col = word_col(A_.later_keys[later_]);
            name = one_by_one | (later_base_ + static_cast<uint32_t>(later_));
            ++later_;
            return true;
        }
        return false;
    }

  private:
    void start() {
        const hashm_dense_block::pair& p = B_.pairs[p_];
        rho_ = (p.c1 - 1) * K_.n + a_;
        kbase_ = (p.c2 - 1) * K_.n;
        row_ = K_.eq[static_cast<size_t>(rho_)];
        pre_ = A_.pre_start[static_cast<size_t>(rho_)];
        pre_end_ = A_.pre_start[static_cast<size_t>(rho_) + 1];
    }
    const hashm_aside& A_;
    const block_keys& K_;
    const hashm_dense_block& B_;
    uint32_t later_base_;
    size_t p_ = 0, later_ = 0;
    int32_t a_ = 0, b_ = 0, rho_ = 0, kbase_ = 0, row_ = 0, pre_ = 0, pre_end_ = 0;
};

struct name_decoder {
    const block_keys& keys;
    const uint64_t* one;  // keys added one by one
    void operator()(uint32_t name, int32_t& row, int32_t& col) const {
        if (name & one_by_one) {
            const uint64_t w = one[name & ~one_by_one];
            row = word_row(w);
            col = word_col(w);
        } else {
            keys.key_of(name, row, col);
        }
    }
};

// f(p, w0, w1) for the pieces p = 0 .. pieces-1 of `words` words, piece p on words w0 .. w1-1,
// one piece a thread.
template <class F>
void on_pieces(int pieces, int64_t words, F&& f) {
    region_exception failure;
#pragma omp parallel for schedule(static, 1) num_threads(pieces)
    for (int p = 0; p < pieces; ++p) {
        failure.run([&] { f(p, words * p / pieces, words * (p + 1) / pieces); });
    }
    failure.rethrow_if_any();
}

// Calls f(value, row, column) for every term of block b in the order of its additions (pair by
// pair, a then b), the terms below the diagonal left out when `upper_only`.
template <class F>
void for_each_block_term(const hashm_dense_block& b, bool upper_only, F&& f) {
    const int32_t n = b.n;
    for (const hashm_dense_block::pair& p : b.pairs) {
        const int32_t* rows = b.eq.data() + static_cast<size_t>(p.c1 - 1) * n;
        const int32_t* cols = b.eq.data() + static_cast<size_t>(p.c2 - 1) * n;
        for (int32_t a = 0; a < n; ++a) {
            for (int32_t c = 0; c < n; ++c) {
                if (upper_only && cols[c] < rows[a]) continue;
                const double g = b.x[static_cast<int64_t>(c) * n + a];
                f((b.weight * g) * p.d, rows[a], cols[c]);
            }
        }
    }
}

}  // namespace

bool same_block_keys(const hashm_dense_block& x, const hashm_dense_block& y) {
    if (x.n != y.n || x.combos != y.combos || x.eq != y.eq || x.pairs.size() != y.pairs.size()) {
        return false;
    }
    for (size_t p = 0; p < x.pairs.size(); ++p) {
        if (x.pairs[p].c1 != y.pairs[p].c1 || x.pairs[p].c2 != y.pairs[p].c2) return false;
    }
    return true;
}

bool block_keys::build(const hashm_dense_block& b, int32_t order, int rect_bits) {
    n = b.n;
    combos = b.combos;
    const int64_t count = static_cast<int64_t>(n) * combos;
    // 65535 equations: the packed upper triangle's places stay below 2^31.
    if (n <= 0 || combos <= 0 || count > 65535 || static_cast<int64_t>(b.eq.size()) != count) {
        return false;
    }
    kbits = 0;
    while ((int64_t{1} << kbits) < count) ++kbits;
    triangle = kbits > rect_bits;
    eq = b.eq;
    rho_of.assign(order, 0);
    for (int32_t r = 0; r < count; ++r) {
        const int32_t e = eq[static_cast<size_t>(r)];
        if (e < 1 || e > order || rho_of(e) != 0) return false;
        rho_of(e) = r + 1;
    }
    rank_of.clear();
    by_rank.clear();
    if (triangle) {
        by_rank = eq;
        std::sort(by_rank.begin(), by_rank.end());
        rank_of.assign(order, 0);
        for (int32_t r = 0; r < count; ++r) rank_of(by_rank[static_cast<size_t>(r)]) = r + 1;
    }
    has.assign(static_cast<size_t>(combos) * combos, 0);
    d.assign(has.size(), 0.0);
    for (const hashm_dense_block::pair& p : b.pairs) {
        if (p.c1 < 1 || p.c1 > combos || p.c2 < 1 || p.c2 > combos) return false;
        const size_t at = static_cast<size_t>(p.c1 - 1) * combos + (p.c2 - 1);
        if (has[at]) return false;
        has[at] = 1;
        d[at] = p.d;
    }
    return true;
}

void block_keys::key_of(uint32_t name, int32_t& row, int32_t& col) const {
    if (!triangle) {
        row = eq[name & ((uint32_t{1} << kbits) - 1)];
        col = eq[name >> kbits];
        return;
    }
    // k (k + 1) / 2 <= name < (k + 1) (k + 2) / 2.
    int64_t k = static_cast<int64_t>((std::sqrt(8.0 * name + 1.0) - 1.0) / 2.0);
    while (k * (k + 1) / 2 > name) --k;
    while ((k + 1) * (k + 2) / 2 <= name) ++k;
    row = by_rank[static_cast<size_t>(name - k * (k + 1) / 2)];
    col = by_rank[static_cast<size_t>(k)];
}

bool hashm_aside_active(const sparse_hashm& m) { return m.kept && m.kept->aside.active; }

void hashm_add_block_elements(sparse_hashm& m, const hashm_dense_block& b) {
    for_each_block_term(b, false, [&m](double v, int32_t i, int32_t j) {
        ADD_ELEMENT_HASHM(v, i, j, m);
    });
}

bool hashm_hold_block(sparse_hashm& m, const hashm_dense_block& b, int rect_bits) {
    if (!m.kept || m.status != 1 || m.storage != 'u' || sparsem_options.hash_method != 2 ||
        !sparsem_options.power_of_two) {
        return false;
    }
    hashm_kept_rows& k = *m.kept;
    if (k.now == stage::filling) return kept_hold_block(m, b);
    hashm_aside& A = k.aside;
    if (A.active) {
        if (same_block_keys(A.blocks.front(), b)) {
            // Its keys are all in the table: no key comes, no growth.
            if (recording(k)) {
                k.log.push_back(block_mark | k.recorded.size());
                k.recorded.push_back(b);
                k.recorded_new.push_back(0);
            }
            A.blocks.push_back(b);
            return true;
        }
        hashm_settle(m);
    }
    if (m.entries.cols() < m.capacity) return false;
    block_keys K;
    if (!K.build(b, m.n, rect_bits)) return false;

    // The block's keys already in the table, by row of the block.
    const int32_t count = K.n * K.combos;
    const double* e = m.entries.data();
    std::vector<uint64_t> pre;
    for (int64_t s = 0; s < m.capacity; ++s) {
        if (e[3 * s] == 0.0) continue;
        const int32_t r = trunc_to_i32(e[3 * s]), c = trunc_to_i32(e[3 * s + 1]);
        if (K.is_key(r, c)) {
            pre.push_back(static_cast<uint64_t>(K.rho_of(r) - 1) << 32 |
                          static_cast<uint64_t>(K.rho_of(c) - 1));
        }
    }
    std::sort(pre.begin(), pre.end());
    A.pre_start.assign(static_cast<size_t>(count) + 1, 0);
    A.pre_kappa.resize(pre.size());
    for (size_t q = 0; q < pre.size(); ++q) {
        ++A.pre_start[static_cast<size_t>(pre[q] >> 32) + 1];
        A.pre_kappa[q] = static_cast<int32_t>(static_cast<uint32_t>(pre[q]));
    }
    for (int32_t r = 0; r < count; ++r) {
        A.pre_start[static_cast<size_t>(r) + 1] += A.pre_start[static_cast<size_t>(r)];
    }
    // The keys the block offers on or above the diagonal.
    const std::vector<std::vector<int32_t>> sorted = sorted_equations(K);
    int64_t offered = 0;
    for (const hashm_dense_block::pair& p : b.pairs) {
        const std::vector<int32_t>& cols = sorted[static_cast<size_t>(p.c2 - 1)];
        for (int32_t a = 0; a < K.n; ++a) {
            const int32_t row = K.eq[static_cast<size_t>(p.c1 - 1) * K.n + a];
            offered += cols.end() - std::lower_bound(cols.begin(), cols.end(), row);
        }
    }

    A.first = std::move(m.entries);
    A.first_capacity = m.capacity;
    A.first_filled = m.filled;
    A.keys = std::move(K);
    A.rect_bits = rect_bits;
    A.blocks.assign(1, b);
    A.block_new = offered - static_cast<int64_t>(pre.size());
    A.growth.clear();
    A.later_keys.clear();
    A.later_values.clear();
    A.later_index.clear();
    A.active = true;
    if (recording(k)) {
        k.log.push_back(block_mark | k.recorded.size());
        k.recorded.push_back(b);
        k.recorded_new.push_back(A.block_new);
    }
    claim_keys(m, A, A.block_new);
    return true;
}

void aside_add_element(double value, int32_t i, int32_t j, sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    hashm_aside& A = k.aside;
    if (A.keys.is_key(i, j)) {
        // After the block's term an element's sum goes on in the table.
        hashm_settle(m);
        hashm_record_add(value, i, j, m);
        return;
    }
    int64_t unused = 0;
    const int64_t s =
        hashm_probe_lookup3(A.first.data(), slot_table::width, A.first_capacity, i, j, 0, unused);
    if (s > 0) {
        A.first(3, s) += value;
        return;
    }
    const uint64_t w = key_word(i, j);
    const auto it = A.later_index.find(w);
    if (it != A.later_index.end()) {
        A.later_values[static_cast<size_t>(it->second)] += value;
        return;
    }
    A.later_index.emplace(w, static_cast<int32_t>(A.later_keys.size()));
    A.later_keys.push_back(w);
    A.later_values.push_back(0.0);  // a new slot's 0, then the value, as in the table
    A.later_values.back() += value;
    if (recording(k)) k.log.push_back(w);
    claim_keys(m, A, 1);
}

void hashm_settle(sparse_hashm& m) {
    hashm_kept_rows& k = *m.kept;
    hashm_aside A = std::move(k.aside);
    k.aside = hashm_aside();
    k.keepable = false;
    m.entries = std::move(A.first);
    m.capacity = A.first_capacity;
    m.filled = A.first_filled;
    // The growths were printed when the keys came.
    const hashm_quiet_growth quiet;
    for (const hashm_dense_block& b : A.blocks) {
        for_each_block_term(b, true, [&m](double v, int32_t i, int32_t j) {
            hashm_add_to_table(v, i, j, m);
        });
    }
    for (size_t q = 0; q < A.later_keys.size(); ++q) {
        hashm_add_to_table(A.later_values[q], word_row(A.later_keys[q]), word_col(A.later_keys[q]),
                           m);
    }
}

bool aside_to_ija(sparse_ija& target, const sparse_hashm& m, hashm_key_values* kv) {
    const hashm_aside& A = m.kept->aside;
    const block_keys& K = A.keys;
    const int32_t order = m.n;
    if (m.filled > INT32_MAX) {
        list_write("CONVERT_HASH_IJA_GENERAL: too many elements found in a hash matrix");
        stop_with("The upper limit & actual number of elements", INT32_MAX, m.filled);
    }

    // The keys added one by one: the first table's in slot order, then the later ones.
    hashm_key_values one;
    std::vector<uint64_t> first_words;
    const double* e = A.first.data();
    for (int64_t s = 0; s < A.first_capacity; ++s) {
        if (e[3 * s] == 0.0) continue;
        const int32_t r = trunc_to_i32(e[3 * s]), c = trunc_to_i32(e[3 * s + 1]);
        first_words.push_back(slot_word(s, one_by_one | static_cast<uint32_t>(one.key.size())));
        one.key.push_back(key_word(r, c));
        one.value.push_back(e[3 * s + 2]);
    }
    const uint32_t first_count = static_cast<uint32_t>(one.key.size());
    one.key.insert(one.key.end(), A.later_keys.begin(), A.later_keys.end());
    one.value.insert(one.value.end(), A.later_values.begin(), A.later_values.end());
    const int64_t total = static_cast<int64_t>(one.key.size()) + A.block_new;
    if (total != m.filled) {
        stop_with("CONVERT_HASH_IJA: the blocks held aside count", total, "keys for", m.filled);
    }

    // Elements right of the diagonal, row by row.
    std::vector<int64_t> count(static_cast<size_t>(order), 0);
    for (const uint64_t w : one.key) {
        if (word_col(w) > word_row(w)) ++count[static_cast<size_t>(word_row(w) - 1)];
    }
    const std::vector<std::vector<int32_t>> sorted = sorted_equations(K);
    for (int32_t rho = 0; rho < K.n * K.combos; ++rho) {
        const int32_t c1 = rho / K.n;
        const int32_t r = K.eq[static_cast<size_t>(rho)];
        int64_t right = 0;
        for (int32_t c2 = 0; c2 < K.combos; ++c2) {
            if (!K.has[static_cast<size_t>(c1) * K.combos + c2]) continue;
            const std::vector<int32_t>& cols = sorted[static_cast<size_t>(c2)];
            right += cols.end() - std::upper_bound(cols.begin(), cols.end(), r);
        }
        for (int32_t q = A.pre_start[static_cast<size_t>(rho)];
             q < A.pre_start[static_cast<size_t>(rho) + 1]; ++q) {
            if (K.eq[static_cast<size_t>(A.pre_kappa[static_cast<size_t>(q)])] > r) --right;
        }
        count[static_cast<size_t>(r - 1)] += right;
    }
    int64_t nel = order;
    for (const int64_t c : count) nel += c;
    if (nel + 1 > INT32_MAX) {
        list_write("CONVERT_HASH_IJA_GENERAL: too many elements found in a hash matrix");
        stop_with("The upper limit & actual number of elements", INT32_MAX, nel);
    }

    const int threads = threads_for_work(static_cast<double>(total), 1 << 18);
    RELEASE_IJA(target);
    try {
        resize_huge(target.ia, static_cast<int64_t>(order) + 1);
        resize_huge(target.ja, nel, threads);
        resize_huge(target.a, nel, threads);
    } catch (const std::bad_alloc&) {
        stop_with("CONVERT_HASH_IJA: out of memory for", nel, "elements");
    }
    target.n = order;
    target.nel = static_cast<int32_t>(nel);

    // Where the fill through the hash would have put every key. The names of the last two
    // tables lie in the values and the columns meanwhile, when they have the room (they have
    // when the last growth came at least half full, as it does after a large block): fresh
    // memory costs its first touch.
    int64_t last = 0, before = 0;
    hashm_layout_slots(A.first_capacity, A.growth, last, before);
    slot_name_t* names_last = reinterpret_cast<slot_name_t*>(target.a.data());
    slot_name_t* names_before = reinterpret_cast<slot_name_t*>(target.ja.data());
    std::unique_ptr<uint32_t[]> own;
    if (2 * nel < last || nel < before) {
        own.reset(new (std::nothrow) uint32_t[static_cast<size_t>(last + before)]);
        if (!own) stop_with("CONVERT_HASH_IJA: out of memory for the names of", last + before,
                            "slots");
        names_last = own.get();
        names_before = own.get() + last;
    }
    new_keys keys(A, first_count);
    const name_decoder decode{K, one.key.data()};
    hashm_layout_table layout;
    if (!hashm_fill_layout(A.first_capacity, first_words.data(),
                           static_cast<int64_t>(first_words.size()), A.growth, keys, decode,
                           total, names_last, names_before, layout)) {
        RELEASE_IJA(target);
        return false;
    }

    // The rows in slot order, each with its diagonal first (the columns are written over the
    // names of the table before the last, which are no longer needed).
    int32_t* ia = target.ia.data();
    int32_t* ja = target.ja.data();
    std::vector<int32_t> next(static_cast<size_t>(order));
    ia[0] = 1;
    for (int32_t i = 1; i <= order; ++i) {
        ja[ia[i - 1] - 1] = i;
        ia[i] = ia[i - 1] + static_cast<int32_t>(count[static_cast<size_t>(i - 1)]) + 1;
        next[static_cast<size_t>(i - 1)] = ia[i - 1] + 1;
    }
    one.place.assign(one.key.size(), 0);
    // A key's place: the diagonal's, or the next in its row (from `next_of`, by row).
    auto put = [&](uint32_t name, int32_t* next_of) {
        int32_t r, c;
        decode(name, r, c);
        int32_t place;
        if (c == r) {
            place = ia[r - 1];
        } else {
            place = next_of[r - 1]++;
            ja[place - 1] = c;
        }
        if (name & one_by_one) one.place[name & ~one_by_one] = place;
    };
    // Pieces of slots on the threads: each piece counts its keys of every row, so that a row's
    // keys of one piece start after those of the pieces before (the rows are the same for any
    // number of pieces).
    const int pieces = std::min(threads, row_pieces);
    if (pieces == 1) {
        layout.for_each([&](int64_t, uint32_t name) { put(name, next.data()); });
    } else {
        const int64_t words = layout.words();
        std::vector<int32_t> from(static_cast<size_t>(pieces) * order, 0);
        on_pieces(pieces, words, [&](int p, int64_t w0, int64_t w1) {
            int32_t* count_of = from.data() + static_cast<size_t>(p) * order;
            layout.for_each(w0, w1, [&](int64_t, uint32_t name) {
                int32_t r, c;
                decode(name, r, c);
                if (c != r) ++count_of[r - 1];
            });
        });
        for (int32_t i = 0; i < order; ++i) {
            int32_t at = next[static_cast<size_t>(i)];
            for (int p = 0; p < pieces; ++p) {
                int32_t& f = from[static_cast<size_t>(p) * order + i];
                const int32_t c = f;
                f = at;
                at += c;
            }
        }
        on_pieces(pieces, words, [&](int p, int64_t w0, int64_t w1) {
            int32_t* next_of = from.data() + static_cast<size_t>(p) * order;
            layout.for_each(w0, w1, [&](int64_t, uint32_t name) { put(name, next_of); });
        });
    }
    own.reset();

    fill_block_values(target.a.data(), nel, ia, ja, one.place, one.value, A.blocks, order);
    if (kv) *kv = std::move(one);
    return true;
}

void fill_block_values(double* a, int64_t nel, const int32_t* ia, const int32_t* ja,
                       const std::vector<int32_t>& place, const std::vector<double>& value,
                       const std::vector<hashm_dense_block>& blocks, int32_t order) {
    const int threads = threads_for_work(static_cast<double>(nel), 1 << 22);
    const int64_t pieces = threads;
#pragma omp parallel for schedule(static, 1) num_threads(threads) if (threads > 1)
    for (int64_t p = 0; p < pieces; ++p) {
        const int64_t lo = nel * p / pieces, hi = nel * (p + 1) / pieces;
        std::memset(a + lo, 0, sizeof(double) * static_cast<size_t>(hi - lo));
    }
    for (size_t q = 0; q < place.size(); ++q) a[place[q] - 1] = value[q];
    add_block_terms(a, ia, ja, blocks, order);
}

void add_block_terms(double* a, const int32_t* ia, const int32_t* ja,
                     const std::vector<hashm_dense_block>& blocks, int32_t order) {
    block_keys K;
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
        const hashm_dense_block& b = blocks[bi];
        if (bi == 0 || !same_block_keys(blocks[bi - 1], b)) {
            if (!K.build(b, order)) stop_with("add_block_terms: a block that does not fit", bi);
        }
        const int32_t n = K.n, nc = K.combos;
        std::vector<char> row_combo(static_cast<size_t>(nc), 0);
        for (int32_t c1 = 0; c1 < nc; ++c1) {
            for (int32_t c2 = 0; c2 < nc; ++c2) {
                if (K.has[static_cast<size_t>(c1) * nc + c2])
                    row_combo[static_cast<size_t>(c1)] = 1;
            }
        }
        // Eight animals' rows together, so that each cache line of a column of x serves eight.
        constexpr int32_t together = 8;
        const int64_t groups = (n + together - 1) / together;
        const int64_t pieces = groups * nc;
        const int threads =
            threads_for_work(static_cast<double>(n) * n * nc * nc, static_cast<double>(1 << 20));
        const double* x = b.x;
        const double w = b.weight;
        const int32_t* eq = K.eq.data();
        const int32_t* rho_of = K.rho_of.data();
        const char* has = K.has.data();
        const double* d = K.d.data();
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads) if (threads > 1)
        for (int64_t piece = 0; piece < pieces; ++piece) {
            const int32_t c1 = static_cast<int32_t>(piece / groups);
            if (!row_combo[static_cast<size_t>(c1)]) continue;
            const int32_t a0 = static_cast<int32_t>(piece % groups) * together;
            const int32_t a1 = std::min(n, a0 + together);
            for (int32_t ga = a0; ga < a1; ++ga) {
                const int32_t r = eq[static_cast<size_t>(c1) * n + ga];
                for (int32_t q = ia[r - 1]; q < ia[r]; ++q) {
                    const int32_t rc = rho_of[ja[q - 1] - 1];
                    if (rc == 0) continue;
                    const int32_t c2 = (rc - 1) / n, bb = (rc - 1) % n;
                    const size_t at = static_cast<size_t>(c1) * nc + c2;
                    if (!has[at]) continue;
                    const double g = x[static_cast<int64_t>(bb) * n + ga];
                    a[q - 1] += (w * g) * d[at];
                }
            }
        }
    }
}

}  // namespace quarnel
