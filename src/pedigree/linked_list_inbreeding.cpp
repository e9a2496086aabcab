// Linked-list inbreeding: pair store, closure of the needed pairs and the value sweep.
#include "pedigree/linked_list_inbreeding.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "base/console.h"
#include "base/listout.h"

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

void inbreeding_linked_list(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                            int32_t& status, int32_t verbosity) {
    const size_t n1 = static_cast<size_t>(n) + 1;
    relationship_pairs st;
    st.capacity = n;
    st.pair_next.assign(n1, 0);
    st.pair_partner.assign(n1, 0);
    st.list_head.assign(n1, 0);
    st.list_cursor.assign(n1, 0);
    std::vector<int32_t> visit_mark(n1, 0);
    std::vector<double> row(n1, 0.0), diag_ref(n1, 0.0);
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
            diag_ref[i] = 1.0;
            continue;
        }
        if (s == d) stop_with("animal", i, "has the same sire and dam: selfing is not supported");
        int32_t e = 0;
        if (!room()) {
            status = 1;
            return;
        }
        insert_relationship_pair(s, d, st, e);
        diag_ref[i] = e;
        if (!room()) {
            status = 1;
            return;
        }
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
                if (!room()) {
                    status = 1;
                    std::fill(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(n1), 0.0);
                    return;
                }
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
    std::vector<double> value(static_cast<size_t>(st.elements_used) + 1, 0.0);
    if (talk)
        memory_line("  - final required memory   = ", n,
                    static_cast<int64_t>(st.capacity) + st.elements_used);

    // Lists to ascending order; visit_mark becomes the head of each animal's incoming list.
    std::vector<int32_t>& incoming = visit_mark;
    incoming[0] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        incoming[i] = 0;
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

    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t e = incoming[i]; e != 0; e = st.pair_next[e])
            row[st.pair_partner[e]] = value[e];
        if (diag_ref[i] > 2.0) diag_ref[i] = 1.0 + 0.5 * value[static_cast<size_t>(diag_ref[i])];
        row[i] = diag_ref[i];
        for (int32_t e = st.list_head[i]; e != 0;) {
            const int32_t j = st.pair_partner[e];
            const int32_t next = st.pair_next[e];
            st.pair_partner[e] = i;
            st.pair_next[e] = incoming[j];
            incoming[j] = e;
            const double v = 0.5 * (row[ped(1, j)] + row[ped(2, j)]);
            row[j] = v;
            value[e] = v;
            e = next;
        }
    }
    if (talk) console_line("  - Step 7   - done.");
    for (int32_t i = 1; i <= n; ++i) F[i] = std::max(diag_ref[i] - 1.0, 0.0);
    F[0] = 0.0;
    status = 0;
}

}  // namespace quarnel
