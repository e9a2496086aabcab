// Small vector helpers of the sparse core: scatters, gathers, copies and clears on raw 1-based
// arrays, and the one-value-per-record binary transfers of the factor image.
#pragma once

#include <cstdint>

namespace quarnel {

// Every helper takes its count first; a count of 0 or less does nothing. Arrays are passed by
// their first element (element 1). Reals move as raw 8-byte words.

// dst(index(i)) = src(i), i = 1..n
void SCATTER_REALS(int64_t n, const double* src, double* dst, const int32_t* index);
// dst(i) = src(index(i))
void GATHER_REALS(int64_t n, const int32_t* index, double* dst, const double* src);
void GATHER_INTS(int64_t n, const int32_t* index, int32_t* dst, const int32_t* src);
// The k reals of row i of src (rows of k contiguous reals) go to row index(i) of dst.
void SCATTER_ROWS(int64_t k, int64_t n, const double* src, double* dst, const int32_t* index);
void ZERO_INTS(int64_t n, int32_t* v);
void ZERO_REALS(int64_t n, double* v);
// v(list(p)) = 0 for p = 1 .. ptr(m+1)-1: the nodes of m path segments.
void ZERO_AT_LIST(double* v, const int32_t* list, const int32_t* ptr, int64_t m);
void COPY_INTS(int64_t n, const int32_t* src, int32_t* dst);
void COPY_WORDS(int64_t n, const uint64_t* src, uint64_t* dst);
void COPY_WORD_BLOCK(int64_t k, int64_t n, const uint64_t* src, uint64_t* dst);
// dst(j0 .. j0+n-1) = src(i0 .. i0+n-1)
void COPY_INTS_AT(int64_t n, const int32_t* src, int32_t* dst, int64_t i0, int64_t j0);

// Unformatted sequential transfers on an open unit, one value per record, each record framed
// by its byte length as a 4-byte little-endian integer before and after it.
void WRITE_INTS(int64_t n, const int32_t* v, int unit);
void WRITE_WORDS(int64_t n, const uint64_t* v, int unit);
// Read n values back. Return iostat_ok, or the record layer's status of the first record that
// fails (iostat_end at the end of the file, iostat_short_record for a record narrower than the
// value, iostat_corrupt_file for broken markers); v is then partly filled.
int READ_INTS(int64_t n, int32_t* v, int unit);
int READ_WORDS(int64_t n, uint64_t* v, int unit);

}  // namespace quarnel
