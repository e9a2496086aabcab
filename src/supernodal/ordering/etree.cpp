// Elimination tree, postorder and its application, inverse permutation and clock differences.
// The tree routines work on 1-based arrays of the ordering step and allocate their own buffers.
#include "supernodal/ordering/etree.h"

#include "base/runtime.h"

namespace quarnel {

namespace {

template <class P>
void find_etree(int32_t n, const Vec<P>& gia, const Vec<int32_t>& gja, Vec<int32_t>& parent) {
    Vec<int32_t> ancestor(n, 0);
    for (int32_t j = 1; j <= n; ++j) {
        parent(j) = 0;
        ancestor(j) = 0;
        for (P p = gia(j); p < gia(j + 1); ++p) {
            int32_t i = gja(p);
            if (i >= j) continue;
            // Walk up from i, pointing every node passed at j.
            while (ancestor(i) != 0 && ancestor(i) != j) {
                const int32_t r = ancestor(i);
                ancestor(i) = j;
                i = r;
            }
            if (ancestor(i) == 0) {
                ancestor(i) = j;
                parent(i) = j;
            }
        }
    }
}

}  // namespace

void find_etree4(int32_t n, const Vec<int32_t>& gia, const Vec<int32_t>& gja,
                 Vec<int32_t>& parent) {
    find_etree(n, gia, gja, parent);
}

void find_etree8(int32_t n, const Vec<int64_t>& gia, const Vec<int32_t>& gja,
                 Vec<int32_t>& parent) {
    find_etree(n, gia, gja, parent);
}

void postorder_tree(int32_t n, const Vec<int32_t>& parent, Vec<int32_t>& post) {
    if (n < 1) return;
    Vec<int32_t> head(n, 0), sibling(n, 0), stack(n, 0);
    for (int32_t k = 1; k <= n; ++k) post(k) = 0;
    // Children are pushed from n down, so every child list is in increasing order.
    for (int32_t j = n; j >= 1; --j) {
        const int32_t p = parent(j);
        if (p > 0) {
            sibling(j) = head(p);
            head(p) = j;
        }
    }
    int32_t k = 0;
    for (int32_t root = 1; root <= n; ++root) {
        if (parent(root) >= 1) continue;
        int32_t top = 1;
        stack(1) = root;
        while (top > 0) {
            const int32_t t = stack(top);
            const int32_t c = head(t);
            if (c != 0) {
                head(t) = sibling(c);
                stack(++top) = c;
            } else {
                --top;
                post(++k) = t;
            }
        }
    }
}

void apply_postorder(int32_t n, Vec<int32_t>& parent, Vec<int32_t>& post, Vec<int32_t>& perm,
                     Vec<int32_t>& iperm) {
    if (n < 1) return;
    Vec<int32_t> inv(n, 0), buffer(n, 0);
    for (int32_t j = 1; j <= n; ++j) inv(post(j)) = j;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t p = parent(post(k));
        buffer(k) = p != 0 ? inv(p) : 0;
    }
    for (int32_t k = 1; k <= n; ++k) parent(k) = buffer(k);
    for (int32_t k = 1; k <= n; ++k) buffer(k) = perm(post(k));
    for (int32_t k = 1; k <= n; ++k) {
        perm(k) = buffer(k);
        post(k) = k;
        iperm(perm(k)) = k;
    }
}

void invert_permutation(int32_t n, const Vec<int32_t>& perm, Vec<int32_t>& iperm) {
    for (int32_t i = 1; i <= n; ++i) iperm(perm(i)) = i;
}

double elapsed_clock_seconds(int32_t start_count, int32_t end_count) {
    // Formed in 8 bytes: end + largest - start overflows a 4-byte integer.
    const int64_t start = start_count, end = end_count;
    const int64_t diff = end >= start ? end - start : end + system_clock_max - start;
    return static_cast<double>(diff) / static_cast<double>(system_clock_rate);
}

}  // namespace quarnel
