// Large arrays in huge pages: hash tables, compressed rows and factor blocks are touched at
// random, and 4 KB pages make every touch a TLB miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/array.h"

namespace quarnel {

// Asks the kernel to back [p, p + bytes) with huge pages where it can (a hint; only whole
// 2 MB pages inside the range are concerned, and nothing happens below that size).
void advise_huge_pages(void* p, size_t bytes);

// Writes zero bytes over [p, p + bytes) on `threads` threads, in pieces of a huge page's size: the
// first touch of fresh memory is the kernel's, page by page, and goes as many times faster.
void touch_pages(void* p, size_t bytes, int threads);

// v becomes n zero elements, in memory advised for huge pages before it is first touched (on
// `threads` threads when above 1).
template <class T>
void resize_huge(Vec<T>& v, int64_t n, int threads = 1) {
    v.clear();
    if (n <= 0) return;
    v.raw().reserve(static_cast<size_t>(n));
    advise_huge_pages(v.raw().data(), static_cast<size_t>(n) * sizeof(T));
    if (threads > 1) touch_pages(v.raw().data(), static_cast<size_t>(n) * sizeof(T), threads);
    v.resize(n);
}
template <class T>
void resize_huge(std::vector<T>& v, int64_t n) {
    std::vector<T>().swap(v);
    if (n <= 0) return;
    v.reserve(static_cast<size_t>(n));
    advise_huge_pages(v.data(), static_cast<size_t>(n) * sizeof(T));
    v.resize(static_cast<size_t>(n));
}

}  // namespace quarnel
