// Linked-list inbreeding: pair store, closure of the needed pairs and the value sweep.
#include "pedigree/linked_list_inbreeding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

namespace {

void memory_line(const char* label, int32_t n, int64_t c) {
    const float mb =
        (28.0f * static_cast<float>(n) + 8.0f * static_cast<float>(c) + 16.0f) / 1048576.0f;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%10.1f MB", static_cast<double>(mb));
    console_line(std::string(label) + buf);
}

void count_line(const char* label, int32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10d", v);
    console_line(std::string(label) + buf);
}

}  // namespace

void insert_relationship_pair(int32_t a, int32_t b, relationship_pairs& st, int32_t& element) {
    if (a == 0 || b == 0 || a == b) return;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    int32_t d = st.list_cursor[lo];
    int32_t e = st.pair_next[d];
    if (st.pair_partner[e] < hi) {
        d = 0;
        e = st.list_head[lo];
    }
    auto create = [&]() {
        const int32_t k = ++st.elements_used;
        st.pair_partner[k] = hi;
        return k;
    };
    if (e == 0 && d == 0) {
        const int32_t k = create();
        st.list_head[lo] = k;
        element = k;
        return;
    }
    while (e > 0 && st.pair_partner[e] > hi) {
        st.list_cursor[lo] = d;
        d = e;
        e = st.pair_next[e];
    }
    if (e > 0 && st.pair_partner[e] == hi) {
        element = e;
        return;
    }
    const int32_t k = create();
    if (d == 0) {
        st.pair_next[k] = st.list_head[lo];
        st.list_head[lo] = k;
    } else {
        st.pair_next[k] = st.pair_next[d];
        st.pair_next[d] = k;
    }
    element = k;
}

void grow_pair_store(int32_t n, relationship_pairs& st, int32_t& status, int32_t verbosity) {
    status = 1;
    const int64_t grown = 2 * static_cast<int64_t>(std::max(st.capacity, 1));
    if (grown > std::numeric_limits<int32_t>::max()) {
        list_write("  - linked list store cannot grow past", std::numeric_limits<int32_t>::max(),
                   "elements");
        return;
    }
    st.pair_next.resize(static_cast<size_t>(grown) + 1, 0);
    st.pair_partner.resize(static_cast<size_t>(grown) + 1, 0);
    if (verbosity > 0) memory_line("  - current required memory = ", n, grown);
    st.capacity = static_cast<int32_t>(grown);
    status = 0;
}

void grow_int_array_pair(bounded_int_array& A, bounded_int_array& B, int32_t& upper,
                         int32_t& status) {
    if (!A.allocated || !B.allocated) {
        status = -1;
        return;
    }
    if (A.values.size() != B.values.size()) {
        status = -2;
        return;
    }
    // Doubled from the single-precision value, exact up to 2^24. A bound of 2^31 itself does not
    // fit a 4-byte integer either.
    const double grown = 2.0 * static_cast<double>(static_cast<float>(upper));
    if (grown >= 2147483648.0) {
        status = 2;
        return;
    }
    const auto new_upper = static_cast<int32_t>(grown);
    status = 1;
    const int32_t lo = A.values.empty() ? 1 : A.lower;
    const size_t kept = upper >= lo ? static_cast<size_t>(int64_t{upper} - lo + 1) : 0;
    const size_t size = new_upper >= lo ? static_cast<size_t>(int64_t{new_upper} - lo + 1) : 0;
    // Both arrays keep their first `kept` elements, now counted from lo.
    for (bounded_int_array* X : {&A, &B}) {
        try {
            X->values.resize(std::min(kept, X->values.size()));
            X->values.resize(size, 0);
        } catch (const std::bad_alloc&) {
            X->allocated = false;
            X->values = std::vector<int32_t>();
            return;
        }
        X->lower = lo;
    }
    upper = new_upper;
    status = 0;
}

namespace {

// Per-animal arrays of the method beside the pair store.
struct linked_list_work {
    relationship_pairs st;
    std::vector<int32_t> incoming;  // [0:n] visit marks while closing, then incoming heads
    std::vector<double> row;        // [0:n] relationships of the animal under way
    std::vector<double> diag_ref;   // [1:n] parents' pair element, or 1.0; then the diagonal
    std::vector<double> value;      // [1:elements_used] pair values
};

// Steps 1 to 6: the pair store closed over every pair the values need, lists ascending. False
// when the store cannot grow (F is zero then).
bool build_pairs(int32_t n, MatRef<const int32_t> ped, std::span<double> F, int32_t verbosity,
                 linked_list_work& w) {
    const size_t n1 = static_cast<size_t>(n) + 1;
    relationship_pairs& st = w.st;
    st.capacity = n;
    st.pair_next.assign(n1, 0);
    st.pair_partner.assign(n1, 0);
    st.list_head.assign(n1, 0);
    st.list_cursor.assign(n1, 0);
    w.incoming.assign(n1, 0);
    w.row.assign(n1, 0.0);
    w.diag_ref.assign(n1, 0.0);
    std::vector<int32_t>& visit_mark = w.incoming;
    const bool talk = verbosity > 0;
    if (talk) memory_line("  - initial required memory = ", n, st.capacity);
    std::fill(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n1), 0.0);
    st.elements_used = 2;
    if (talk) console_line("  - Step 1-3 - done.");

    auto room = [&]() {
        int32_t s = 0;
        if (st.elements_used >= st.capacity) grow_pair_store(n, st, s, verbosity);
        return s == 0;
    };
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(1, i), d = ped(2, i);
        if (s == 0 || d == 0) {
            w.diag_ref[i] = 1.0;
            continue;
        }
        if (s == d) stop_with("animal", i, "has the same sire and dam: selfing is not supported");
        int32_t e = 0;
        if (!room()) return false;
        insert_relationship_pair(s, d, st, e);
        w.diag_ref[i] = e;
        if (!room()) return false;
    }
    if (talk) console_line("  - Step 4   - done.");

    for (int32_t i = n; i >= 1; --i) {
        visit_mark[0] = i;
        for (int32_t e = st.list_head[i]; e != 0; e = st.pair_next[e])
            visit_mark[st.pair_partner[e]] = i;
        for (int32_t e = st.list_head[i]; e != 0; e = st.pair_next[e]) {
            const int32_t j = st.pair_partner[e];
            for (int32_t p : {ped(1, j), ped(2, j)}) {
                if (visit_mark[p] == i) continue;
                int32_t k = 0;
                if (!room()) return false;
                insert_relationship_pair(p, i, st, k);
                visit_mark[p] = i;
            }
        }
    }
    if (talk) {
        console_line("  - Step 5   - done.");
        count_line("  - allocated linked list elements =", st.capacity);
        count_line("  - actual number of elements      =", st.elements_used);
    }
    w.value.assign(static_cast<size_t>(st.elements_used) + 1, 0.0);
    if (talk)
        memory_line("  - final required memory   = ", n,
                    static_cast<int64_t>(st.capacity) + st.elements_used);

    // Lists to ascending order; the marks become the heads of the incoming lists.
    std::fill(w.incoming.begin(), w.incoming.end(), 0);
    for (int32_t i = 1; i <= n; ++i) {
        int32_t prev = 0;
        for (int32_t e = st.list_head[i]; e != 0;) {
            const int32_t next = st.pair_next[e];
            st.pair_next[e] = prev;
            prev = e;
            e = next;
        }
        st.list_head[i] = prev;
    }
    if (talk) console_line("  - Step 6   - done.");
    return true;
}

// Step 7: every pair's value in one sweep, each handed to the incoming list of its larger
// animal. An animal with a missing parent takes its diagonal from missing_diag(i).
template <class Rule>
void sweep_values(int32_t n, MatRef<const int32_t> ped, linked_list_work& w,
                  const Rule& missing_diag) {
    relationship_pairs& st = w.st;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t e = w.incoming[i]; e != 0; e = st.pair_next[e])
            w.row[st.pair_partner[e]] = w.value[e];
        if (w.diag_ref[i] > 2.0) {
            w.diag_ref[i] = 1.0 + 0.5 * w.value[static_cast<size_t>(w.diag_ref[i])];
        } else {
            w.diag_ref[i] = missing_diag(i);
        }
        w.row[i] = w.diag_ref[i];
        for (int32_t e = st.list_head[i]; e != 0;) {
            const int32_t j = st.pair_partner[e];
            const int32_t next = st.pair_next[e];
            st.pair_partner[e] = i;
            st.pair_next[e] = w.incoming[j];
            w.incoming[j] = e;
            const double v = 0.5 * (w.row[ped(1, j)] + w.row[ped(2, j)]);
            w.row[j] = v;
            w.value[e] = v;
            e = next;
        }
    }
}

}  // namespace

void inbreeding_linked_list(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                            int32_t& status, int32_t verbosity) {
    linked_list_work w;
    status = 1;
    if (!build_pairs(n, ped, F, verbosity, w)) return;
    sweep_values(n, ped, w, [](int32_t) { return 1.0; });
    if (verbosity > 0) console_line("  - Step 7   - done.");
    for (int32_t i = 1; i <= n; ++i) F[i] = std::max(w.diag_ref[i] - 1.0, 0.0);
    F[0] = 0.0;
    status = 0;
}

void inbreeding_linked_list_iterative(int32_t n, MatRef<const int32_t> ped,
                                      const Vec<int32_t>& group, std::span<double> F,
                                      int32_t& status, int32_t verbosity) {
    int32_t gmin = 0, gmax = -1;
    for (int64_t i = 1; i <= group.size(); ++i) {
        gmin = i == 1 ? group(i) : std::min(gmin, group(i));
        gmax = i == 1 ? group(i) : std::max(gmax, group(i));
    }
    const int64_t ng = static_cast<int64_t>(gmax) - gmin + 1;
    std::vector<int32_t> count(static_cast<size_t>(std::max<int64_t>(ng, 0)), 0);
    std::vector<double> mean(count.size(), 0.0);
    for (int32_t i = 1; i <= n; ++i) ++count[static_cast<size_t>(group(i) - gmin)];

    linked_list_work w;
    status = 1;
    if (!build_pairs(n, ped, F, verbosity, w)) return;
    // The store starts its count at 2 even when it holds fewer slots (n < 2, no pairs): keep
    // only the slots it has.
    const auto kept = static_cast<std::ptrdiff_t>(
        std::min(w.st.pair_next.size(), static_cast<size_t>(w.st.elements_used) + 1));
    const std::vector<int32_t> saved_next(w.st.pair_next.begin(), w.st.pair_next.begin() + kept);
    const std::vector<int32_t> saved_partner(w.st.pair_partner.begin(),
                                             w.st.pair_partner.begin() + kept);
    const std::vector<double> saved_diag = w.diag_ref;
    // An animal with a missing parent is taken as inbred like the mean of its group in the
    // previous round (diagonal 1 + mean, at least 1): the expected relationship of two unknown
    // parents of the group is twice that mean. The group means then move as a contraction and
    // the rounds settle.
    const auto rule = [&](int32_t i) { return 1.0 + mean[static_cast<size_t>(group(i) - gmin)]; };
    for (int32_t round = 1; round <= 100; ++round) {
        sweep_values(n, ped, w, rule);
        double change = 0.0;
        for (int32_t i = 1; i <= n; ++i) {
            w.diag_ref[i] -= 1.0;
            change += std::fabs(w.diag_ref[i] - F[i]);
        }
        change /= n;
        if (verbosity > 0)
            write_format(console_unit, "(a,i3,a,es10.2)",
                         fmt_list("  - Step 7   - done;  round=", round, ";  mean diff =", change));
        for (int32_t i = 1; i <= n; ++i) F[i] = std::max(w.diag_ref[i], 0.0);
        std::fill(mean.begin(), mean.end(), 0.0);
        for (int32_t i = 1; i <= n; ++i) mean[static_cast<size_t>(group(i) - gmin)] += F[i];
        for (size_t g = 0; g < mean.size(); ++g) {
            if (count[g] > 0) mean[g] /= count[g];
        }
        if (change < 1e-8) break;
        std::copy(saved_next.begin(), saved_next.end(), w.st.pair_next.begin());
        std::copy(saved_partner.begin(), saved_partner.end(), w.st.pair_partner.begin());
        std::fill(w.incoming.begin(), w.incoming.end(), 0);
        w.diag_ref = saved_diag;
    }
    F[0] = 0.0;
    status = 0;
}

}  // namespace quarnel
