// Vector helpers of the sparse core and the one-value-per-record transfers of its factor image
// through the shared unformatted record layer.
#include "sparsepack/tornix_vectors.h"

#include <cstring>

#include "base/records.h"
#include "base/units.h"

namespace quarnel {

// Writes run in rising i, so if an index occurs twice the later value stays.
void SCATTER_REALS(int64_t n, const double* src, double* dst, const int32_t* index) {
    for (int64_t i = 0; i < n; ++i) dst[index[i] - 1] = src[i];
}

void GATHER_REALS(int64_t n, const int32_t* index, double* dst, const double* src) {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[index[i] - 1];
}

void GATHER_INTS(int64_t n, const int32_t* index, int32_t* dst, const int32_t* src) {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[index[i] - 1];
}

// A row is copied whole to offset (index - 1) * k: with k = 3 and index 4 it lands at dst + 9.
// memcpy requires that source and target rows do not overlap.
void SCATTER_ROWS(int64_t k, int64_t n, const double* src, double* dst, const int32_t* index) {
    if (k <= 0) return;
    for (int64_t i = 0; i < n; ++i) {
        std::memcpy(dst + (index[i] - 1) * k, src + i * k, static_cast<size_t>(k) * sizeof(double));
    }
}

void ZERO_INTS(int64_t n, int32_t* v) {
    // The test comes before the cast, since a negative n would turn into a huge size_t.
    if (n > 0) std::memset(v, 0, static_cast<size_t>(n) * sizeof(int32_t));
}

void ZERO_REALS(int64_t n, double* v) {
    for (int64_t i = 0; i < n; ++i) v[i] = 0.0;
}

void ZERO_AT_LIST(double* v, const int32_t* list, const int32_t* ptr, int64_t m) {
    if (m <= 0) return;
    // ptr[m] in 0-based C terms is ptr(m+1). Segments lie one after another, so a single loop
    // covers them all: ptr = 1, 4, 5 with m = 2 clears list entries 1 to 4.
    const int64_t end = ptr[m] - 1;
    for (int64_t p = 1; p <= end; ++p) v[list[p - 1] - 1] = 0.0;
}

void COPY_INTS(int64_t n, const int32_t* src, int32_t* dst) {
    // memmove allows source and target to overlap, so entries can be shifted within one array.
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(int32_t));
}

void COPY_WORDS(int64_t n, const uint64_t* src, uint64_t* dst) {
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(uint64_t));
}

void COPY_WORD_BLOCK(int64_t k, int64_t n, const uint64_t* src, uint64_t* dst) {
    // Both counts are tested because two negative ones would give a positive product, such as -2 *
    // -3 = 6.
    if (k > 0 && n > 0) COPY_WORDS(k * n, src, dst);
}

void COPY_INTS_AT(int64_t n, const int32_t* src, int32_t* dst, int64_t i0, int64_t j0) {
    // Turns 1-based positions into offsets, so i0 = 3 starts at src + 2.
    if (n > 0) COPY_INTS(n, src + (i0 - 1), dst + (j0 - 1));
}

void WRITE_INTS(int64_t n, const int32_t* v, int unit) {
    for (int64_t i = 0; i < n; ++i) write_record_value(unit, v[i]);
}

void WRITE_WORDS(int64_t n, const uint64_t* v, int unit) {
    for (int64_t i = 0; i < n; ++i) write_record_value(unit, v[i]);
}

int READ_INTS(int64_t n, int32_t* v, int unit) {
    for (int64_t i = 0; i < n; ++i) {
        // Stops at the first failure, so the entries before i are already filled.
        const int st = read_record_value(unit, v[i]);
        if (st != iostat_ok) return st;
    }
    return iostat_ok;
}

// Expects 8-byte values as WRITE_WORDS stores them; a record written by WRITE_INTS is narrower and
// ends the read with its status.
int READ_WORDS(int64_t n, uint64_t* v, int unit) {
    for (int64_t i = 0; i < n; ++i) {
        const int st = read_record_value(unit, v[i]);
        if (st != iostat_ok) return st;
    }
    return iostat_ok;
}

}  // namespace quarnel
