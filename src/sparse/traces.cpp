// Traces and block traces of compressed-row, hash-addressed and dense matrices.
#include "sparse/traces.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/hash_prime.h"
#include "sparse/piece_sum.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Computes traces of matrix products by walking the stored entries of one matrix and multiplying
// them by matching elements of the other. The block traces pair entry (k, l) of A with row i1 +
// s(k-1) and column j1 + s(l-1) of B, after checking the ranges and the block's bounds. For sparse
// storage, block_term does this through a reader object that hides how B is stored. The sparse
// whole-matrix traces keep lower, diagonal and upper sums apart, and split_result decides from
// them whether one triangle or both were stored. Dense traces simply add over all elements.
void check_ranges(const char* prefix, int32_t i1, int32_t i2, int32_t j1, int32_t j2) {
    // Subtracted in 64 bits, since the difference of two 32-bit bounds can overflow 32 bits.
    if (static_cast<int64_t>(i2) - i1 != static_cast<int64_t>(j2) - j1) {
        stop_with(prefix, ": ranges not equal");
    }
}

// Every element of the block that can be read lies inside B (rows and columns 1..nb).
void check_block(const char* prefix, int32_t i1, int32_t j1, int32_t s, int64_t na, int64_t nb) {
    // A step of at least 1 makes reach non-negative, so testing the first and last row and column
    // is enough for the whole block.
    if (s < 1) stop_with(prefix, ": step below 1:", s);
    if (na <= 0) return;
    // For i1 = 4, s = 2 and na = 3 the rows are 4, 6 and 8: reach is 4 and nb must be at least 8.
    const int64_t reach = static_cast<int64_t>(s) * (na - 1);
    if (i1 < 1 || j1 < 1 || i1 + reach > nb || j1 + reach > nb) {
        stop_with(prefix, ": block outside the matrix: rows", i1, i1 + reach, "columns", j1,
                  j1 + reach, "order", nb);
    }
}

void check_hash_open(const sparse_hashm& h) {
    if (h.status != 1) stop_with("Structure sparse_hashm not ready; probably sorted");
}

// Element (r, c) of compressed rows: the first entry of row r with column c.
template <class P>
struct ija_reader {
    // Borrowed pointers: the matrix must outlive the reader and keep its arrays in place.
    const P* ia;
    const int32_t* ja;
    const double* a;
    explicit ija_reader(const sparse_ija_form<P>& m)
        : ia(m.ia.data()), ja(m.ja.data()), a(m.a.data()) {}
    // Scans the row from its start, so columns need not be sorted; an absent element reads as 0.
    // The unnamed flag only matches the call form of hash_reader, as this search cannot give up.
    double operator()(int64_t r, int64_t c, bool&) const {
        for (int64_t p = ia[r - 1]; p < ia[r]; ++p) {
            if (ja[p - 1] == c) return a[p - 1];
        }
        return 0.0;
    }
};

// Element (r, c) of an upper-stored hash matrix by a search that writes nothing, so that threads
// may share the matrix. The lookup3 probe is the matrix's own slot sequence without its message;
// a search that gives up sets `gave_up`, and the caller reports it once.
struct hash_reader {
    // Non-const only because the table view passed to the address functions is a MatRef<double>.
    double* e;
    int64_t capacity;
    int32_t filled;
    bool lookup3;
    // The probe follows the setting at construction, so hash_method must still be the one the
    // table was filled with.
    explicit hash_reader(const sparse_hashm& h)
        : e(const_cast<double*>(h.entries.data())),
          capacity(h.capacity),
          filled(static_cast<int32_t>(h.filled)),
          lookup3(sparsem_options.hash_method == 2) {}
    double operator()(int64_t r, int64_t c, bool& gave_up) const {
        // Nothing is stored below the diagonal, so no probe is spent there. Callers wanting the
        // mirrored element must swap the indices themselves.
        if (c < r) return 0.0;
        const double key[2] = {static_cast<double>(r), static_cast<double>(c)};
        const MatRef<double> table{e, 3, capacity, 3};
        int64_t slot;
        if (lookup3) {
            // A local copy goes to the search, so filled stays unchanged whatever happens to
            // count.
            int64_t count = filled;
            slot = hashrvec_address_lookup3(key, 2, table, capacity, 3, 0, count);
        } else {
            int32_t count = filled;
            slot = hashm_address_prime(key, 2, table, static_cast<int32_t>(capacity), 3, 0, count);
        }
        if (slot == -1 && lookup3) gave_up = true;
        // Slots count from 1 and the value is the third word: slot 4 is read at e[11]. A slot of 0
        // or below means not found and reads as 0.
        return slot > 0 ? e[(slot - 1) * 3 + 2] : 0.0;
    }
};

void report_gave_up(bool gave_up) {
    if (gave_up) report_probe_collisions();
}

// What one stored entry (k, l, a) of A adds to a block trace.
template <class Read>
inline double block_term(const Read& read, int64_t k, int64_t l, double a, int64_t i1, int64_t j1,
                         int64_t s, bool& gave_up) {
    double x = read(i1 + s * (k - 1), j1 + s * (l - 1), gave_up);
    // An off-diagonal entry of A stands for both (k, l) and (l, k), so the element of B that pairs
    // with the mirrored one is added before multiplying by a. A diagonal entry has no mirror.
    if (l != k) {
        const int64_t r2 = j1 + s * (k - 1);
        const int64_t c2 = i1 + s * (l - 1);
        // The mirrored pair needs row c2 and column r2 of B; ordering them moves the read into the
        // upper triangle. With i1 = 1, j1 = 4, s = 1, entry (1, 2) reads (1, 5) first and (2, 4)
        // here.
        x += read(std::min(r2, c2), std::max(r2, c2), gave_up);
    }
    return x * a;
}

// The row loop of the block traces with a compressed-row A, threaded from omp_limit_trace on.
template <class P, class Read>
double traceblock_rows(const sparse_ija_form<P>& a, const Read& read, int32_t i1, int32_t j1,
                       int32_t s) {
    const int64_t n = a.n;
    const P* ia = a.ia.data();
    const int32_t* ja = a.ja.data();
    const double* v = a.a.data();
    // Threads are used only when A has at least omp_limit_trace stored elements.
    const bool parallel = static_cast<int64_t>(a.nel) >= sparsem_options.omp_limit_trace;
    // Fixed pieces of rows added in order: the same bits at any thread count. Each piece
    // keeps its own give-up flag, so no thread writes another's.
    const int64_t pieces = (n + rows_per_piece - 1) / rows_per_piece;
    // The elements are char because vector<bool> packs flags into shared words, where threads
    // writing neighbouring flags would race. The max keeps a negative order from becoming a huge
    // size.
    std::vector<char> gave_up(static_cast<size_t>(std::max<int64_t>(pieces, 0)), 0);
    const double t = piece_sum(
        n, parallel,
        [&](int64_t q, int64_t lo, int64_t hi) {
            // Collected locally and stored once when the piece ends; q indexes gave_up from 0,
            // while lo and hi are 1-based rows, both included.
            bool mine = false;
            double sum = 0.0;
            for (int64_t k = lo; k <= hi; ++k) {
                for (int64_t p = ia[k - 1]; p < ia[k]; ++p) {
                    sum += block_term(read, k, ja[p - 1], v[p - 1], i1, j1, s, mine);
                }
            }
            gave_up[static_cast<size_t>(q)] = mine ? 1 : 0;
            return sum;
        },
        [] {});
    // Runs after the pieces are done, so one message covers the whole trace however many searches
    // gave up.
    report_gave_up(std::find(gave_up.begin(), gave_up.end(), 1) != gave_up.end());
    return t;
}

// ia(n + 1) is one past the last entry, so a value of 1 means no entries. The size is tested
// first, so an ia that is too short is not read.
template <class P>
bool has_elements(const sparse_ija_form<P>& a) {
    return a.n > 0 && a.ia.size() > a.n && a.ia(static_cast<int64_t>(a.n) + 1) > 1;
}

// i2 and j2 serve only the length check; the order of A sets how many rows and columns of B are
// visited.
template <class P>
double traceblock_ija(const sparse_ija_form<P>& a, const sparse_ija_form<P>& b, int32_t i1,
                      int32_t i2, int32_t j1, int32_t j2, int32_t s) {
    const char* prefix = "BLOCKTRACE_IJA";
    check_ranges(prefix, i1, i2, j1, j2);
    check_block(prefix, i1, j1, s, a.n, b.n);
    return traceblock_rows(a, ija_reader<P>(b), i1, j1, s);
}

template <class P>
double traceblock_ija_hashm(const sparse_ija_form<P>& a, const sparse_hashm& h, int32_t i1,
                            int32_t i2, int32_t j1, int32_t j2, int32_t s) {
    const char* prefix = "BLOCKTRACE_IJA_HASHM";
    // Full storage does not fit the sum: hash_reader returns 0 below the diagonal, and block_term
    // adds the mirrored half itself.
    if (h.storage == 'f') stop_with(prefix, ": not yet implemented for full-stored matrix");
    check_ranges(prefix, i1, i2, j1, j2);
    check_block(prefix, i1, j1, s, a.n, h.n);
    // Checked here rather than at the first read, which may happen on another thread.
    if (has_elements(a)) check_hash_open(h);
    return traceblock_rows(a, hash_reader(h), i1, j1, s);
}

// The split check of the whole-matrix traces. `total` is what an inconsistent split returns.
double split_result(const char* warning, double lower, double diag, double upper, double total) {
    // No lower part is taken to mean that one triangle is stored, so upper counts twice: diag 10
    // and upper 3 give 16.
    if (lower == 0.0) return diag + 2.0 * upper;
    const double d = std::max(std::fabs(lower), std::fabs(upper));
    const double e = d != 0.0 ? std::fabs(lower - upper) / d : 0.0;
    // Both halves are present and agree to a relative 1e-6, so each counts once: lower 3, upper 3
    // and diag 10 also give 16.
    if (e < 1e-6) return diag + (upper + lower);
    list_write(warning, lower, diag, upper);
    return total;
}

template <class P>
double trace_ija(const sparse_ija_form<P>& a, const sparse_ija_form<P>& b) {
    if (a.n != b.n) stop_with("TRACE_IJA: Matrices of different size");
    const int64_t n = a.n;
    // Row i of A is spread over w so that matching an entry of B takes one lookup. Columns of both
    // matrices must lie in 1..n.
    Vec<double> w(n, 0.0);
    double total = 0.0, lower = 0.0, diag = 0.0, upper = 0.0;
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t p = a.ia(i); p < a.ia(i + 1); ++p) w(a.ja(p)) = a.a(p);
        for (int64_t p = b.ia(i); p < b.ia(i + 1); ++p) {
            const int64_t j = b.ja(p);
            // Multiplies elements at the same position, which sums to the trace of A times B
            // transposed; for symmetric B that is the trace of the product.
            const double prod = w(j) * b.a(p);
            total += prod;
            if (j < i) {
                lower += prod;
            } else if (j == i) {
                diag += prod;
            } else {
                upper += prod;
            }
        }
        // Clears just the positions row i set, which is cheaper than wiping w. Left in place, they
        // would leak into the products of the next row.
        for (int64_t p = a.ia(i); p < a.ia(i + 1); ++p) w(a.ja(p)) = 0.0;
    }
    return split_result("TRACE_IJA: inconsistent trace value: tr[lower,diag,upper]= ", lower, diag,
                        upper, total);
}

}  // namespace

double TRACEBLOCK_IJA(const sparse_ija& a, const sparse_ija& b, int32_t i1, int32_t i2, int32_t j1,
                      int32_t j2, int32_t s) {
    return traceblock_ija(a, b, i1, i2, j1, j2, s);
}

double TRACEBLOCK_IJA8(const sparse_ija8& a, const sparse_ija8& b, int32_t i1, int32_t i2,
                       int32_t j1, int32_t j2, int32_t s) {
    return traceblock_ija(a, b, i1, i2, j1, j2, s);
}

double TRACEBLOCK_IJA_HASHM(const sparse_ija& a, const sparse_hashm& h, int32_t i1, int32_t i2,
                            int32_t j1, int32_t j2, int32_t s) {
    return traceblock_ija_hashm(a, h, i1, i2, j1, j2, s);
}

double TRACEBLOCK_IJA8_HASHM(const sparse_ija8& a, const sparse_hashm& h, int32_t i1, int32_t i2,
                             int32_t j1, int32_t j2, int32_t s) {
    return traceblock_ija_hashm(a, h, i1, i2, j1, j2, s);
}

double BLOCKTRACE_HASHM(const sparse_hashm& a, const sparse_hashm& b, int32_t i1, int32_t i2,
                        int32_t j1, int32_t j2, int32_t s) {
    const char* prefix = "BLOCKTRACE_HASHM";
    if (a.storage == 'f' || b.storage == 'f') {
        stop_with(prefix, ": not yet implemented for full-stored matrix");
    }
    check_ranges(prefix, i1, i2, j1, j2);
    check_block(prefix, i1, j1, s, a.n, b.n);
    const hash_reader read(b);
    // A is walked slot by slot and never searched, so its status is not checked.
    const int64_t slots = std::min<int64_t>(a.capacity, a.entries.cols());
    const double* e = a.entries.data();
    double t = 0.0;
    bool gave_up = false;
    for (int64_t q = 0; q < slots; ++q) {
        const double* p = e + 3 * q;
        if (p[0] == 0.0) continue;
        // Tested only once A has an entry to look up, so an empty A gives 0 whatever the status of
        // B.
        check_hash_open(b);
        t += block_term(read, trunc_to_i64(p[0]), trunc_to_i64(p[1]), p[2], i1, j1, s, gave_up);
    }
    report_gave_up(gave_up);
    return t;
}

double BLOCKTRACE_DENSEM(const densem& a, const densem& b, int32_t i1, int32_t i2, int32_t j1,
                         int32_t j2, int32_t s) {
    const char* prefix = "BLOCKTRACE_DENSEM";
    check_ranges(prefix, i1, i2, j1, j2);
    // Must come before the division by s below; check_block repeats the test too late for that.
    if (s < 1) stop_with(prefix, ": step below 1:", s);
    // Unlike the sparse block traces, the range must match the order of A. For i1 = 3 and s = 3,
    // an i2 of 9, 10 or 11 gives 3 rows, since the division drops the remainder.
    if ((static_cast<int64_t>(i2) - i1) / s + 1 != a.n) {
        stop_with("BLOCKTRACE_DENSEM: Matrices of different size");
    }
    check_block(prefix, i1, j1, s, a.n, b.n);
    const int64_t n = a.n;
    double t = 0.0;
    for (int64_t l = 1; l <= n; ++l) {
        // Points at row i1 of the block's column l, so bc[s * (k - 1)] is row i1 + s(k-1): with i1
        // = 3 and s = 2, rows 3, 5, 7 are bc[0], bc[2], bc[4].
        const double* bc = b.x.col(j1 + s * (l - 1)) + (i1 - 1);
        const double* ac = a.x.col(l);
        for (int64_t k = 1; k <= n; ++k) t += ac[k - 1] * bc[s * (k - 1)];
    }
    return t;
}

double TRACE_IJA(const sparse_ija& a, const sparse_ija& b) { return trace_ija(a, b); }

double TRACE_IJA8(const sparse_ija8& a, const sparse_ija8& b) { return trace_ija(a, b); }

double TRACE_HASHM(const sparse_hashm& a, const sparse_hashm& b) {
    if (a.storage == 'f' || b.storage == 'f') {
        stop_with("TRACE_HASHM: not yet implemented for full-stored matrix");
    }
    if (a.n != b.n) stop_with("TRACE_HASHM: Matrices of different size");
    // Each filled slot costs a search in the other matrix, so the one with fewer entries is
    // walked; on a tie that is b. The products do not depend on the choice.
    const bool walk_a = a.filled < b.filled;
    const sparse_hashm& walked = walk_a ? a : b;
    const sparse_hashm& other = walk_a ? b : a;
    const hash_reader read(other);
    const int64_t slots = std::min<int64_t>(walked.capacity, walked.entries.cols());
    const double* e = walked.entries.data();
    double lower = 0.0, diag = 0.0, upper = 0.0;
    bool gave_up = false;
    for (int64_t q = 0; q < slots; ++q) {
        const double* p = e + 3 * q;
        if (p[0] == 0.0) continue;
        check_hash_open(other);
        const int64_t m = trunc_to_i64(p[0]);
        const int64_t c = trunc_to_i64(p[1]);
        // The reader gives 0 below the diagonal, so with finite values lower stays 0 and
        // split_result doubles upper.
        const double prod = p[2] * read(m, c, gave_up);
        if (c < m) {
            lower += prod;
        } else if (c == m) {
            diag += prod;
        } else {
            upper += prod;
        }
    }
    report_gave_up(gave_up);
    // The last argument makes an inconsistent split return 0 here, where trace_ija returns its
    // plain sum.
    return split_result("TRACE_HASHM inconsistent trace value: tr[lower,diag,upper]= ", lower, diag,
                        upper, 0.0);
}

// Sums products at equal positions, so it is the trace of the product when either matrix is
// symmetric. Both are read down their columns, in memory order.
double TRACE_DENSEM(const densem& a, const densem& b) {
    if (a.n != b.n) stop_with("TRACE_DENSEM: Matrices of different size");
    const int64_t n = a.n;
    double t = 0.0;
    for (int64_t j = 1; j <= n; ++j) {
        const double* ac = a.x.col(j);
        const double* bc = b.x.col(j);
        for (int64_t i = 1; i <= n; ++i) t += ac[i - 1] * bc[i - 1];
    }
    return t;
}

}  // namespace quarnel
