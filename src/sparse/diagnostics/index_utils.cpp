// Index and structure utilities: gathers and scatters, element search, pointer checks, graphs
// and the permuted upper structure; the sorts and the plain graph reuse the shared kernels.
#include "sparse/diagnostics/index_utils.h"

#include <algorithm>
#include <vector>

#include "base/listout.h"
#include "base/stop.h"
#include "sparse/sort_utils.h"
#include "supernodal/ordering/graph_build.h"

namespace quarnel {

namespace {

// Copies values through index vectors, looks up elements, checks structures, builds graphs and
// sorts, all for compressed rows with 1-based pointers ia and columns ja. The two lookup templates
// serve both pointer widths, and the exported lookups forward to them without using n. The subset
// graph and the permuted structure walk the rows twice: one pass counts entries per target row,
// the pointers are summed from the counts, and a second pass places the entries. Output arrays
// must therefore be large enough before the call, and no state outlives it.
template <class P, class Pos>
double find_element(int32_t i, int32_t j, const Vec<P>& ia, const Vec<int32_t>& ja,
                    const Vec<double>& a, Pos& position) {
    // A position left at 0 tells an absent element from a stored 0.0, since the returned value is
    // the same for both.
    position = 0;
    // Only the upper triangle is searched, so a caller wanting the mirrored element must swap i
    // and j itself.
    if (j < i) return 0.0;
    for (P k = ia(i); k < ia(i + 1); ++k) {
        if (ja(k) == j) {
            position = k;
            return a(k);
        }
    }
    return 0.0;
}

template <class P>
P find_position(int32_t i, int32_t j, const Vec<P>& ia, const Vec<int32_t>& ja) {
    if (j < i) return 0;
    // The scan does not stop at a column beyond j, so the row may be unsorted.
    for (P k = ia(i); k < ia(i + 1); ++k)
        if (ja(k) == j) return k;
    return 0;
}

}  // namespace

void kelpo_gather(int32_t n, const Vec<int32_t>& idx, strided_ref<const double> x,
                  strided_ref<double> y) {
    // An index may repeat here: idx = (3, 1, 3) with x = (10, 20, 30) gives y = (30, 10, 30).
    for (int32_t i = 1; i <= n; ++i) y(i) = x(idx(i));
}

void kelpo_scatter(int32_t n, const Vec<int32_t>& idx, strided_ref<const double> y,
                   strided_ref<double> x) {
    // With a repeated index the last value written stays, and places of x that idx does not name
    // keep their old values.
    for (int32_t i = 1; i <= n; ++i) x(idx(i)) = y(i);
}

void kelpo_scatter_lines(bool by_columns, int32_t n, int32_t m, const Vec<int32_t>& idx,
                         MatRef<const double> A, MatRef<double> B) {
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t r = 1; r <= m; ++r) {
            if (by_columns) {
                B(r, idx(i)) = A(r, i);
            } else {
                B(idx(i), r) = A(i, r);
            }
        }
    }
}

void kelpo_scatter_lines_fixed(bool by_columns, int32_t n, int32_t ld, int32_t c,
                               const Vec<int32_t>& idx, const double* A, double* B) {
    // The offsets are formed in 64 bits: with ld = 50000, column 50001 starts at 2500000000,
    // beyond the 32-bit range.
    const int64_t L = ld;
    for (int32_t i = 1; i <= n; ++i) {
        const int64_t t = idx(i);
        if (by_columns) {
            // Whole columns move, including rows beyond those in use. With ld = 4 and t = 3 the
            // target starts at offset 8.
            for (int64_t r = 1; r <= L; ++r) B[(t - 1) * L + r - 1] = A[(i - 1) * L + r - 1];
        } else {
            for (int64_t q = 1; q <= c; ++q) B[(q - 1) * L + t - 1] = A[(q - 1) * L + i - 1];
        }
    }
}

void kelpo_zero_masked_lines(bool by_columns, int32_t n, int32_t m, double* X, int32_t ld,
                             const Vec<int32_t>& mask) {
    const int64_t L = ld;
    for (int64_t i = 1; i <= n; ++i) {
        // A mask value of 2 leaves its line alone, while 1 or -1 clears it.
        if ((mask(i) & 1) == 0) continue;  // a 4-byte logical: its lowest bit
        for (int64_t q = 1; q <= m; ++q) {
            if (by_columns) {
                X[(i - 1) * L + q - 1] = 0.0;
            } else {
                X[(q - 1) * L + i - 1] = 0.0;
            }
        }
    }
}

double kelpo_ija4_find_element(int32_t, int32_t i, int32_t j, const Vec<int32_t>& ia,
                               const Vec<int32_t>& ja, const Vec<double>& a, int32_t& position) {
    return find_element(i, j, ia, ja, a, position);
}
double kelpo_ija8_find_element(int32_t, int32_t i, int32_t j, const Vec<int64_t>& ia,
                               const Vec<int32_t>& ja, const Vec<double>& a, int64_t& position) {
    return find_element(i, j, ia, ja, a, position);
}
int32_t kelpo_ija4_find_position(int32_t, int32_t i, int32_t j, const Vec<int32_t>& ia,
                                 const Vec<int32_t>& ja) {
    return find_position(i, j, ia, ja);
}
int64_t kelpo_ija8_find_position(int32_t, int32_t i, int32_t j, const Vec<int64_t>& ia,
                                 const Vec<int32_t>& ja) {
    return find_position(i, j, ia, ja);
}

void kelpo_first_bad_column(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                            int32_t& result) {
    result = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t k = ia(i); k < ia(i + 1); ++k) {
            // Only columns below 1 are looked for, so one above n passes. The result is a position
            // in ja, not a row number.
            if (ja(k) < 1) {
                result = k;
                return;
            }
        }
    }
}

void kelpo_check_ija4_pointers(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                               int32_t& result) {
    result = 0;
    for (int32_t j = 1; j <= n; ++j) {
        const int32_t s = ia(j);
        const int32_t e = ia(j + 1) - 1;
        // The sign separates a row from an entry position. With ia(1) = ia(2) = 1, e is 0 and the
        // result is -1; a later empty row with s = 3 and e = 2 passes, and its loop does not run.
        if (s < 1 || e < 1) {
            result = -j;
            return;
        }
        for (int32_t k = s; k <= e; ++k) {
            if (ja(k) < 1 || ja(k) > n) {
                result = k;
                return;
            }
        }
    }
}

void kelpo_ija8_to_graph(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                         Vec<int64_t>& xadj, Vec<int32_t>& adjncy, int32_t* status) {
    find_graph_ija8(n, ia, ja, xadj, adjncy, status);
}

void kelpo_ija4_subset_graph(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             const Vec<int32_t>& map, Vec<int64_t>& xadj, Vec<int32_t>& adjncy) {
    // Starting from 0 means that a map without positive numbers gives no rows, and only xadj(1) is
    // set.
    int32_t mmax = 0;
    for (int32_t i = 1; i <= n; ++i) mmax = std::max(mmax, map(i));
    std::vector<int64_t> cnt(static_cast<std::size_t>(std::max(mmax, 0)) + 1, 0);
    // Both passes use this one walk, so counting and placing see the same pairs and the slots
    // filled match the slots counted.
    auto edges = [&](auto&& visit) {
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t m = map(i);
            if (m <= 0) continue;
            for (int32_t k = ia(i); k < ia(i + 1); ++k) {
                const int32_t d = map(ja(k));
                // This drops the diagonal and also pairs whose two rows share one new number.
                if (d > 0 && d != m) visit(std::min(m, d), std::max(m, d));
            }
        }
    };
    edges([&](int32_t lo, int32_t hi) {
        ++cnt[static_cast<std::size_t>(lo)];
        ++cnt[static_cast<std::size_t>(hi)];
    });
    // Pointers in the order of the new numbers: the same as in row order for increasing maps.
    xadj(1) = 1;
    // Counts 2, 1, 1 give pointers 1, 3, 4, 5. Each counter returns to zero because the second
    // pass reuses it as the number of slots already filled.
    for (int32_t m = 1; m <= mmax; ++m) {
        xadj(m + 1) = xadj(m) + cnt[static_cast<std::size_t>(m)];
        cnt[static_cast<std::size_t>(m)] = 0;
    }
    edges([&](int32_t lo, int32_t hi) {
        adjncy(xadj(lo) + cnt[static_cast<std::size_t>(lo)]++) = hi;
        adjncy(xadj(hi) + cnt[static_cast<std::size_t>(hi)]++) = lo;
    });
}

void kelpo_permuted_upper_structure(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                    const Vec<int32_t>& perm, Vec<int32_t>& xadj,
                                    Vec<int32_t>& adjncy) {
    // Set before the test on n, so that an empty matrix still gets a valid first pointer.
    xadj(1) = 1;
    if (n <= 0) return;
    std::vector<int32_t> cnt(static_cast<std::size_t>(n) + 1, 0);
    for (int32_t i = 1; i <= n; ++i) {
        // An entry belongs to the row of its smaller new number. On the diagonal both numbers
        // agree, so it is counted once.
        for (int32_t k = ia(i); k < ia(i + 1); ++k)
            ++cnt[static_cast<std::size_t>(std::min(perm(i), perm(ja(k))))];
    }
    for (int32_t v = 1; v <= n; ++v) {
        xadj(v + 1) = xadj(v) + cnt[static_cast<std::size_t>(v)];
        cnt[static_cast<std::size_t>(v)] = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t k = ia(i); k < ia(i + 1); ++k) {
            const int32_t p = perm(i);
            const int32_t q = perm(ja(k));
            const int32_t lo = std::min(p, q);
            // With perm = (3, 1, 2), the stored entry (1, 2) has p = 3 and q = 1 and lands in row
            // 1 with column 3.
            adjncy(xadj(lo) + cnt[static_cast<std::size_t>(lo)]++) = std::max(p, q);
        }
    }
}

void kelpo_check_mme_diagonal(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>& a, int32_t& empty, int32_t& zero_diagonal,
                              int32_t& entries) {
    empty = zero_diagonal = entries = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t c = ia(i + 1) - ia(i);
        if (c == 1) {
            if (ja(ia(i)) != i) {
                list_write("There is no diagonal element within the column.");
                list_write("The matrix seems not to be a MME.");
                stop(1);
            }
            // A NaN counts as not zero.
            if (a(ia(i)) != 0.0) {
                ++entries;
            } else {
                // A lone zero diagonal is counted here and not among the entries.
                ++zero_diagonal;
            }
        } else if (c == 0) {
            ++empty;
        } else if (c >= 2) {
            // Longer rows are only counted; neither their values nor their columns are examined.
            entries += c;
        }
    }
}

void kelpo_sort_int4(int32_t n, Vec<int32_t>& x) {
    // The null companion makes the shared kernel sort the keys alone.
    sort_detail::key_companion_sort<int32_t>(n, x.data(), static_cast<int32_t*>(nullptr));
}

void kelpo_sort_int8_with_values(int32_t n, Vec<int64_t>& x, Vec<double>& v) {
    sort_detail::key_companion_sort<int32_t>(n, x.data(), v.data());
}

}  // namespace quarnel
