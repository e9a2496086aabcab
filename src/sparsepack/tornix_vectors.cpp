// Vector helpers of the sparse core and the one-value-per-record transfers of its factor image.
// Records are written and read in chunks, so a large factor costs a few system calls.
#include "sparsepack/tornix_vectors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/units.h"

namespace quarnel {

void SCATTER_REALS(int64_t n, const double* src, double* dst, const int32_t* index) {
    for (int64_t i = 0; i < n; ++i) dst[index[i] - 1] = src[i];
}

void GATHER_REALS(int64_t n, const int32_t* index, double* dst, const double* src) {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[index[i] - 1];
}

void GATHER_INTS(int64_t n, const int32_t* index, int32_t* dst, const int32_t* src) {
    for (int64_t i = 0; i < n; ++i) dst[i] = src[index[i] - 1];
}

void SCATTER_ROWS(int64_t k, int64_t n, const double* src, double* dst, const int32_t* index) {
    if (k <= 0) return;
    for (int64_t i = 0; i < n; ++i) {
        std::memcpy(dst + (index[i] - 1) * k, src + i * k, static_cast<size_t>(k) * sizeof(double));
    }
}

void ZERO_INTS(int64_t n, int32_t* v) {
    if (n > 0) std::memset(v, 0, static_cast<size_t>(n) * sizeof(int32_t));
}

void ZERO_REALS(int64_t n, double* v) {
    for (int64_t i = 0; i < n; ++i) v[i] = 0.0;
}

void ZERO_AT_LIST(double* v, const int32_t* list, const int32_t* ptr, int64_t m) {
    if (m <= 0) return;
    const int64_t end = ptr[m] - 1;
    for (int64_t p = 1; p <= end; ++p) v[list[p - 1] - 1] = 0.0;
}

void COPY_INTS(int64_t n, const int32_t* src, int32_t* dst) {
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(int32_t));
}

void COPY_WORDS(int64_t n, const uint64_t* src, uint64_t* dst) {
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(uint64_t));
}

void COPY_WORD_BLOCK(int64_t k, int64_t n, const uint64_t* src, uint64_t* dst) {
    if (k > 0 && n > 0) COPY_WORDS(k * n, src, dst);
}

void COPY_INTS_AT(int64_t n, const int32_t* src, int32_t* dst, int64_t i0, int64_t j0) {
    if (n > 0) COPY_INTS(n, src + (i0 - 1), dst + (j0 - 1));
}

namespace {

constexpr int64_t chunk_values = 1 << 14;

// One record per value: marker, the value's bytes, marker.
template <class T>
void write_value_records(int64_t n, const T* v, int unit) {
    constexpr uint32_t len = sizeof(T);
    constexpr size_t rec = sizeof(T) + 8;
    std::vector<unsigned char> buf;
    for (int64_t start = 0; start < n; start += chunk_values) {
        const int64_t m = std::min(chunk_values, n - start);
        buf.resize(static_cast<size_t>(m) * rec);
        unsigned char* q = buf.data();
        for (int64_t i = 0; i < m; ++i, q += rec) {
            std::memcpy(q, &len, 4);
            std::memcpy(q + 4, &v[start + i], sizeof(T));
            std::memcpy(q + 4 + sizeof(T), &len, 4);
        }
        write_bytes(unit, buf.data(), buf.size());
    }
}

template <class T>
int read_value_records(int64_t n, T* v, int unit) {
    constexpr uint32_t len = sizeof(T);
    constexpr size_t rec = sizeof(T) + 8;
    std::vector<unsigned char> buf;
    for (int64_t start = 0; start < n; start += chunk_values) {
        const int64_t m = std::min(chunk_values, n - start);
        buf.resize(static_cast<size_t>(m) * rec);
        const size_t got = read_bytes(unit, buf.data(), buf.size());
        const int64_t whole = static_cast<int64_t>(got / rec);
        const unsigned char* q = buf.data();
        for (int64_t i = 0; i < whole; ++i, q += rec) {
            uint32_t head, tail;
            std::memcpy(&head, q, 4);
            std::memcpy(&tail, q + 4 + sizeof(T), 4);
            if (head != len || tail != len) return iostat_error;
            std::memcpy(&v[start + i], q + 4, sizeof(T));
        }
        if (whole < m) return got % rec == 0 ? iostat_end : iostat_error;
    }
    return iostat_ok;
}

}  // namespace

void WRITE_INTS(int64_t n, const int32_t* v, int unit) { write_value_records(n, v, unit); }
void WRITE_WORDS(int64_t n, const uint64_t* v, int unit) { write_value_records(n, v, unit); }
int READ_INTS(int64_t n, int32_t* v, int unit) { return read_value_records(n, v, unit); }
int READ_WORDS(int64_t n, uint64_t* v, int unit) { return read_value_records(n, v, unit); }

}  // namespace quarnel
