// Per-marker and per-animal genotype kernels over packed words, bytes and doubles: one template
// per family, the named members instantiate them.
#include "genotypes/kernels/genotype_checks.h"

#include <omp.h>

#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "base/region_exception.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/kernels/mask_packers.h"
#include "genotypes/kernels/word_kernels.h"

namespace quarnel {
namespace {

using packed::slots;
using packed::uword;

// The two orientation tests are separate, and a letter that is neither T nor N fails both. Packed
// kernels use this to tell a row layout they do not handle (-2) from an unknown letter (-1).
bool is_t(char c) { return c == 'T' || c == 't'; }
bool is_n(char c) { return c == 'N' || c == 'n'; }

// For byte and double genotypes, exactly 5 marks a missing call. Every other value counts as
// called, so callers that accept only real allele counts need the stricter is_allele_count test.
template <class T>
bool called_value(T g) {
    return g != T(5);
}

// A parent number, or 0 when it does not name an animal of the matrix.
int64_t parent_of(MatRef<const int32_t> parents, int64_t row, int64_t i, int64_t animals) {
    // Row 1 of `parents` holds the sire and row 2 the dam. Animals are numbered from 1, so 0 is
    // free to mean "unknown" and can be tested directly as a condition. Negative and too large
    // numbers end up as 0 as well.
    const int64_t p = parents(row, i);
    return p >= 1 && p <= animals ? p : 0;
}

// ---- Mendelian checks -------------------------------------------------------------------------

// One comparison over packed columns: flag words into `flags`, count returned.
template <class W>
int32_t packed_comparison(const W* child, const W* sire, const W* dam, const W* mask, int64_t words,
                          std::vector<W>& flags, bool trio) {
    // In a trio both parent pointers must be set. In a duo one is null and the other is used, the
    // sire taking precedence. The popcount equals the number of conflicts as long as the flag
    // functions set at most one bit per slot.
    int32_t count = 0;
    for (int64_t q = 0; q < words; ++q) {
        const W f = trio ? trio_conflict_flags<W>(sire[q], dam[q], child[q], mask[q])
                         : duo_conflict_flags<W>(sire ? sire[q] : dam[q], child[q], mask[q]);
        // Every word is overwritten, also with zero, so one `flags` vector can serve comparison
        // after comparison without being cleared.
        flags[q] = f;
        count += std::popcount(static_cast<uword<W>>(f));
    }
    return count;
}

// Spreads the flag words of one comparison over the per-marker counts. Only set bits are visited,
// so the cost follows the number of conflicts and not the number of markers. It must run before
// the next packed_comparison overwrites `flags`.
template <class W>
void add_flags(const std::vector<W>& flags, int32_t* per_marker, int64_t markers) {
    using U = uword<W>;
    for (size_t q = 0; q < flags.size(); ++q) {
        U f = static_cast<U>(flags[q]);
        while (f) {
            // Slots are two bits wide, so halving the bit position gives the slot, whichever of
            // its two bits is set. With 32-bit words, bit 6 of word q = 1 gives m = 1 * 16 + 3 =
            // 19, the twentieth marker.
            const int64_t m = int64_t(q) * slots<W> + std::countr_zero(f) / 2;
            // The last word may have slots beyond the final marker; a flag there has no counter
            // and would write past the end of `per_marker`.
            if (m < markers) per_marker[m] += 1;
            // Clears the lowest set bit, so the loop ends after as many turns as there are bits.
            // The unsigned type keeps the subtraction well defined when only the top bit is set.
            f &= f - 1;
        }
    }
}

// Compares each animal with its known parents, word by word. Status is -1 for a wrong orientation,
// -2 for a wrong mode, -3 when memory runs out and 0 on success. With -1 or -2 no output besides
// `status` is touched. `per_animal` is added to and not cleared here, so what the caller left in
// it carries into the result.
template <class W>
void check_mendel_packed(MatRef<const W> g, char orient, char mode, MatRef<const int32_t> parents,
                         strided_ref<const W> mask, MatRef<int32_t> per_animal,
                         Vec<int32_t>& per_marker, int32_t& comparisons, int32_t& status,
                         int32_t parallel) {
    status = 0;
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    const bool trio = mode == 'T' || mode == 't';
    if (!trio && mode != 'D' && mode != 'd') {
        status = -2;
        return;
    }
    // Set ahead of the allocations, so that each early return below reports the memory failure.
    // Only the last statement replaces it with 0.
    status = -3;
    per_marker.fill(0);
    comparisons = 0;
    const int64_t words = g.nrow, animals = g.ncol, markers = per_marker.size();
    // The mask arrives as a strided view, while packed_comparison indexes a plain array. It is
    // copied once and then only read, so all threads can share it.
    std::vector<W> maskw;
    try {
        maskw.resize(size_t(words));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int64_t q = 1; q <= words; ++q) maskw[size_t(q - 1)] = mask(q);
    bool refused = false;
    // Animals [lo, hi] into the given counts; per-animal entries are written directly.
    auto run = [&](int64_t lo, int64_t hi, int32_t& comp, int32_t* marker_counts) {
        // Allocated per call of `run`, so each thread has its own flag words. The allocation may
        // throw, which is why both callers wrap `run` in a try block.
        std::vector<W> flags(static_cast<size_t>(words));
        for (int64_t i = lo; i <= hi; ++i) {
            const int64_t s = parent_of(parents, 1, i, animals);
            const int64_t d = parent_of(parents, 2, i, animals);
            const W* child = g.col(i);
            // A trio needs mode T and both parents. In mode T an animal with one known parent
            // falls through to the duo tests below; in mode D an animal with two known parents
            // gets two separate duo comparisons.
            if (s && d && trio) {
                const int32_t n = packed_comparison<W>(child, g.col(s), g.col(d), maskw.data(),
                                                       words, flags, true);
                // A trio conflict involves both parents together, so the same count is credited to
                // sire and dam, while it counts as one comparison. The `continue` keeps the duo
                // tests from counting the animal again.
                per_animal(1, i) += n;
                per_animal(2, i) += n;
                add_flags(flags, marker_counts, markers);
                comp += 1;
                continue;
            }
            // The null argument marks the absent parent and makes packed_comparison take the other
            // one. `flags` is reused by the dam's comparison, so the sire's flags have to be added
            // to the markers first.
            if (s) {
                per_animal(1, i) += packed_comparison<W>(child, g.col(s), nullptr, maskw.data(),
                                                         words, flags, false);
                add_flags(flags, marker_counts, markers);
                comp += 1;
            }
            if (d) {
                per_animal(2, i) += packed_comparison<W>(child, nullptr, g.col(d), maskw.data(),
                                                         words, flags, false);
                add_flags(flags, marker_counts, markers);
                comp += 1;
            }
        }
    };
    // `parallel` only chooses between the serial and the threaded path. The size of the team comes
    // from the OpenMP runtime.
    if (parallel < 2) {
        try {
            // The serial path counts straight into the caller's outputs. If it throws, the reset
            // after the two branches removes any partial marker counts.
            run(1, animals, comparisons, per_marker.data());
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    } else {
#pragma omp parallel
        {
            const int64_t nt = omp_get_num_threads(), t = omp_get_thread_num();
            // Splits the animals into contiguous ranges without gaps or overlap. With 10 animals
            // and 4 threads they are 1..2, 3..5, 6..7 and 8..10. When threads outnumber animals,
            // some get lo > hi and do nothing. Disjoint ranges are also what lets `run` write
            // `per_animal` without a lock. The 64-bit operands keep the product from overflowing
            // an int32_t.
            const int64_t lo = animals * t / nt + 1, hi = animals * (t + 1) / nt;
            int32_t comp = 0;
            std::vector<int32_t> local;
            bool ok = true;
            // An exception must not leave an OpenMP parallel region, or the program terminates.
            // Each thread therefore catches its own failure and reports it through `ok`.
            try {
                local.assign(size_t(markers), 0);
                run(lo, hi, comp, local.data());
            } catch (const std::bad_alloc&) {
                ok = false;
            }
#pragma omp barrier
#pragma omp critical(quarnel_mendel_merge)
            {
                // `refused`, `comparisons` and `per_marker` are shared, so they are changed only
                // inside the critical section.
                if (!ok) refused = true;
                comparisons += comp;
                // Bounded by the size of `local` and not by `markers`, because the vector is empty
                // when its own allocation failed. A thread that failed later may still add
                // incomplete counts, which the reset below removes.
                for (int64_t m = 0; m < int64_t(local.size()); ++m)
                    per_marker.data()[m] += local[m];
            }
        }
    }
    // One failed thread makes the totals incomplete, so they are zeroed and status stays at -3.
    // `per_animal` is not rolled back and may hold counts from the animals already done.
    if (refused) {
        per_marker.fill(0);
        comparisons = 0;
        return;
    }
    status = 0;
}

// The same checks on one value per genotype, single-threaded and in either orientation. The status
// codes match the packed version, but the mask has one entry per marker instead of packed words,
// and `per_animal` is assigned rather than added to. Entries without a comparison keep what the
// caller had there.
template <class T>
void check_mendel_values(MatRef<const T> g, char orient, char mode, MatRef<const int32_t> parents,
                         strided_ref<const int32_t> mask, MatRef<int32_t> per_animal,
                         Vec<int32_t>& per_marker, int32_t& comparisons, int32_t& status) {
    const bool by_row = is_n(orient);
    if (!by_row && !is_t(orient)) {
        status = -1;
        return;
    }
    const bool trio = mode == 'T' || mode == 't';
    if (!trio && mode != 'D' && mode != 'd') {
        status = -2;
        return;
    }
    status = -3;
    // The marker count comes from the matrix, not from `per_marker`, which must have room for at
    // least that many entries.
    const int64_t markers = by_row ? g.ncol : g.nrow, animals = by_row ? g.nrow : g.ncol;
    for (int64_t m = 1; m <= markers; ++m) per_marker(m) = 0;
    comparisons = 0;
    std::vector<int32_t> flags;
    std::vector<T> cbuf, sbuf, dbuf;
    try {
        // All buffers are sized before the loop, so no allocation is left that could fail halfway
        // through the counts. The row buffers are needed only for 'N'.
        flags.resize(size_t(markers));
        if (by_row) {
            // Three buffers, because in a trio the child, sire and dam rows must all be available
            // at the same time.
            cbuf.resize(size_t(markers));
            sbuf.resize(size_t(markers));
            dbuf.resize(size_t(markers));
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // An animal's genotypes: its column ('T'), or its row gathered into a buffer ('N').
    auto genotypes = [&](int64_t i, std::vector<T>& buf) -> const T* {
        // Columns are contiguous, so for 'T' the matrix memory is used directly and `buf` stays
        // untouched. A row is not contiguous and has to be gathered. The returned pointer is then
        // valid only until the same buffer is filled again.
        if (!by_row) return g.col(i);
        for (int64_t m = 1; m <= markers; ++m) buf[size_t(m - 1)] = g(i, m);
        return buf.data();
    };
    auto finish = [&]() {
        // Closes one comparison: the flags are added to the marker totals and their sum is
        // returned for the per-animal entry. It must be called exactly once per filled `flags`,
        // since a second call would count the same conflicts twice.
        int32_t n = 0;
        for (int64_t m = 0; m < markers; ++m) {
            n += flags[size_t(m)];
            per_marker(m + 1) += flags[size_t(m)];
        }
        return n;
    };
    for (int64_t i = 1; i <= animals; ++i) {
        const int64_t s = parent_of(parents, 1, i, animals);
        const int64_t d = parent_of(parents, 2, i, animals);
        // Leaves before the child's genotypes are fetched, which for 'N' saves gathering a whole
        // row for an animal that has nothing to be compared with.
        if (!s && !d) continue;
        const T* c = genotypes(i, cbuf);
        if (s && d && trio) {
            const T* sg = genotypes(s, sbuf);
            const T* dg = genotypes(d, dbuf);
            for (int64_t m = 0; m < markers; ++m)
                flags[size_t(m)] = trio_conflict<T>(sg[m], dg[m], c[m], mask(m + 1));
            const int32_t n = finish();
            per_animal(1, i) = n;
            per_animal(2, i) = n;
            comparisons += 1;
            continue;
        }
        // Reached in mode D, or in mode T with only one known parent. The loop index is both the
        // parent's row in `parents` and the row of `per_animal` that takes the count. Each known
        // parent makes its own comparison.
        for (int64_t row = 1; row <= 2; ++row) {
            const int64_t p = row == 1 ? s : d;
            if (!p) continue;
            const T* pg = genotypes(p, row == 1 ? sbuf : dbuf);
            for (int64_t m = 0; m < markers; ++m)
                flags[size_t(m)] = duo_conflict<T>(pg[m], c[m], mask(m + 1));
            per_animal(row, i) = finish();
            comparisons += 1;
        }
    }
    status = 0;
}

// ---- Allele and heterozygote counts over packed columns ----------------------------------------

// What one column adds per marker: called count and allele sum, or heterozygote count.
enum class column_count { alleles, heterozygotes };

// Adds one column into the counts (the first `markers` slots; spare slots are never read).
template <class W, column_count what>
void add_column(const W* col, int64_t words, char orient, int32_t* a, int32_t* b, int64_t markers,
                int32_t& status) {
    using U = uword<W>;
    // The orientation is checked on every call although it is the same for all columns of a
    // matrix. count_columns relies on this to obtain one status per column.
    constexpr int32_t K = slots<W>;
    status = 0;
    if (is_n(orient)) {
        status = -2;
        return;
    }
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    for (int64_t q = 0; q < words; ++q) {
        // `first` is the 0-based marker in the word's first slot. With 20 markers and 32-bit
        // words, word 0 uses 16 slots and word 1 uses 4; later words are not looked at.
        const int64_t first = q * K;
        if (first >= markers) break;
        const int32_t used = static_cast<int32_t>(std::min<int64_t>(K, markers - first));
        const U w = static_cast<U>(col[q]);
        if constexpr (what == column_count::alleles) {
            // `c` has both bits of a slot set when the genotype is called and none otherwise.
            // Either bit can therefore be tested for the count, and `c` can be used as a mask on
            // the slot value.
            const U c = static_cast<U>(called_mask<W>(col[q]));
            // Flipping the high bit of each slot makes the number of set bits equal the allele
            // count: 10 becomes 00 (0), 11 becomes 01 (1) and 01 becomes 11 (2). A 00 slot would
            // turn into 10 and add one allele, so the AND with `c` has to clear uncalled slots.
            const U v = c & (w ^ packed::mask_aaaa<U>);  // slot value in binary
            for (int32_t k = 0; k < used; ++k) {
                a[first + k] += static_cast<int32_t>((c >> (2 * k)) & 1u);
                b[first + k] += std::popcount(static_cast<U>((v >> (2 * k)) & 3u));
            }
        } else {
            // Code 11 is the heterozygote. The comparison adds 0 or 1, `b` is not used in this
            // variant and may be null.
            for (int32_t k = 0; k < used; ++k) a[first + k] += ((w >> (2 * k)) & 3u) == 3u;
        }
    }
}

// Column loop of the packed counts. Serial: stop at the first failing column. Parallel: each
// thread counts into private vectors; status = number of failing columns, or the sum of their
// codes when `sum_codes`. `keep` (when not empty) is ANDed into every column first; `animals`
// (when given) selects the columns.
template <class W, column_count what>
void count_columns(MatRef<const W> g, char orient, const std::vector<W>& keep,
                   const int32_t* animals_sel, int64_t animals_stride, Vec<int32_t>& a,
                   Vec<int32_t>* b, int32_t& status, int32_t threads, bool sum_codes) {
    a.fill(0);
    if (b) b->fill(0);
    status = 0;
    // The number of markers is taken from the size of `a`; when `b` is given it must be at least
    // as long.
    const int64_t words = g.nrow, markers = a.size();
    auto selected = [&](int64_t j) {
        // Only the lowest bit of a selection entry counts: 1 and 3 select the animal, 0 and 2 do
        // not. A null pointer selects all animals. Columns are numbered from 1, hence the j - 1.
        return !animals_sel || (animals_sel[(j - 1) * animals_stride] & 1);
    };
    auto column = [&](int64_t j, std::vector<W>& tmp) -> const W* {
        // Without a keep-mask the column is read in place and `tmp` can stay empty. With one, the
        // AND turns every dropped slot into 00 in a copy, so the caller's matrix is not changed.
        if (keep.empty()) return g.col(j);
        for (int64_t q = 0; q < words; ++q) tmp[size_t(q)] = g.col(j)[q] & keep[size_t(q)];
        return tmp.data();
    };
    if (threads < 2) {
        std::vector<W> tmp(keep.empty() ? 0 : size_t(words));
        for (int64_t j = 1; j <= g.ncol; ++j) {
            if (!selected(j)) continue;
            add_column<W, what>(column(j, tmp), words, orient, a.data(), b ? b->data() : nullptr,
                                markers, status);
            // The status depends on the orientation alone, so a failure shows at the first
            // selected column and nothing has been counted by then. If no column is selected, the
            // orientation is never checked and status remains 0.
            if (status != 0) return;
        }
        return;
    }
    region_exception failure;  // each thread's counts are made inside the region
#pragma omp parallel
    {
        std::vector<int32_t> la, lb;
        std::vector<W> tmp;
        // Allocation may throw, and the exception must not cross the edge of the parallel region.
        // `failure` holds it until the threads have joined. As in the Mendelian check, `threads`
        // decides only whether this path is taken, not how many threads run.
        failure.run([&] {
            la.assign(size_t(markers), 0);
            lb.assign(b ? size_t(markers) : 0, 0);
            tmp.resize(keep.empty() ? 0 : size_t(words));
        });
        int32_t fails = 0;
#pragma omp for schedule(static)
        // A thread whose allocation failed still has to enter this loop, because OpenMP requires
        // the whole team to meet a work-sharing construct. Its iterations are skipped one by one,
        // as a `break` is not allowed here.
        for (int64_t j = 1; j <= g.ncol; ++j) {
            if (failure.failed() || !selected(j)) continue;
            int32_t st = 0;
            add_column<W, what>(column(j, tmp), words, orient, la.data(), b ? lb.data() : nullptr,
                                markers, st);
            // Negative orientation codes can be summed or just counted. With orientation N and
            // three selected columns, the summed form gives 3 * -2 = -6 and the counting form
            // gives 3.
            if (st != 0) fails += sum_codes ? st : 1;
        }
        // The loop ends in an implicit barrier, so every thread has finished its allocation
        // attempt by now and all of them see the same answer: either all merge or none does.
        if (!failure.failed()) {  // none has failed: this thread's counts are there
#pragma omp critical(quarnel_count_merge)
            {
                // The shared totals are updated by one thread at a time. Integer addition makes
                // the result independent of the order in which threads arrive.
                for (int64_t m = 0; m < markers; ++m) {
                    a.data()[m] += la[size_t(m)];
                    if (b) b->data()[m] += lb[size_t(m)];
                }
                status += fails;
            }
        }
    }
    // Runs on the calling thread after the join. The counts are still zero in this case, since no
    // thread merged.
    failure.rethrow_if_any();
}

// Keep-mask of the selected markers, widened so that every kept slot is 11.
template <class W>
std::vector<W> selection_mask(int64_t markers, strided_ref<const int32_t> sel, int64_t words) {
    // At least one byte, and below at least one word, so that the pointers handed to the packer
    // refer to real storage when there are no markers or no words.
    std::vector<uint8_t> keep(size_t(std::max<int64_t>(markers, 1)), 0);
    // Only the lowest bit of the caller's entry decides, as for the selection of animals.
    for (int64_t m = 1; m <= markers; ++m) keep[size_t(m - 1)] = sel(m) & 1;
    std::vector<W> mask(size_t(std::max<int64_t>(words, 1)));
    if constexpr (sizeof(W) == 4) {
        pack_mask_32(int32_t(markers), strided(static_cast<const uint8_t*>(keep.data())),
                     int32_t(words), strided(mask.data()));
    } else {
        pack_mask_64(int32_t(markers), strided(static_cast<const uint8_t*>(keep.data())),
                     int32_t(words), strided(mask.data()));
    }
    // Cuts off the extra word that was added for words = 0. The mask is then empty, which
    // count_columns reads as "no mask"; that is harmless because such columns have no words to
    // filter.
    mask.resize(size_t(words));
    return mask;
}

// One-byte and double counts. 'T': rows are markers; 'N': rows are animals. The double allele
// sum is int32, truncated after every addition; a value that cannot convert leaves it as it is.
// With `codes` only the allele counts 0, 1 and 2 are called.
template <class T, column_count what, bool codes = false>
void count_values(MatRef<const T> g, char orient, const int32_t* msel, int64_t mstride,
                  const int32_t* asel, int64_t astride, Vec<int32_t>& a, Vec<int32_t>* b,
                  int32_t& status) {
    // On a wrong orientation the function returns before any count is cleared, so the outputs keep
    // their old contents along with status -1.
    const bool by_row = is_n(orient);
    if (!by_row && !is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    const int64_t markers = by_row ? g.ncol : g.nrow, animals = by_row ? g.nrow : g.ncol;
    // The strides apply to the selection arrays and have no effect when the pointer is null, which
    // stands for "take everything".
    auto msel_ok = [&](int64_t m) { return !msel || (msel[(m - 1) * mstride] & 1); };
    auto asel_ok = [&](int64_t i) { return !asel || (asel[(i - 1) * astride] & 1); };
    // All markers are cleared before the selection is applied, so a marker that is not selected
    // ends with 0 and not with an old value.
    for (int64_t m = 1; m <= markers; ++m) {
        a(m) = 0;
        if (b) (*b)(m) = 0;
    }
    auto add = [&](int64_t m, T x) {
        // Only a value of exactly 1 is a heterozygote. The missing code 5 needs no separate test,
        // and `b` is not touched, so it may be null for this variant.
        if constexpr (what == column_count::heterozygotes) {
            a(m) += x == T(1);
        } else {
            // Both tests come before the call is counted, so a rejected value changes neither the
            // number of calls nor the sum.
            if (codes ? !is_allele_count(x) : !called_value(x)) return;
            a(m) += 1;
            if constexpr (std::is_floating_point_v<T>) {
                // Because the fraction is lost at every step, the result differs from truncating
                // the final sum: 1.5 and 1.5 give 1, then 1 + 1.5 = 2.5 and so 2, not 3. The range
                // test comes first because converting an out-of-range double is undefined. NaN
                // fails both comparisons and is skipped too, though it has already been counted as
                // called.
                const double s = double((*b)(m)) + double(x);
                if (s >= -2147483648.0 && s < 2147483648.0) (*b)(m) = static_cast<int32_t>(s);
            } else {
                (*b)(m) += x;
            }
        }
    };
    for (int64_t m = 1; m <= markers; ++m) {
        if (!msel_ok(m)) continue;
        for (int64_t i = 1; i <= animals; ++i) {
            if (!asel_ok(i)) continue;
            add(m, by_row ? g(i, m) : g(m, i));
        }
    }
}

// ---- Masks and call counts ----------------------------------------------------------------------

template <class W>
void pack_marker_mask(int32_t n, strided_ref<const int32_t> flags, int32_t words,
                      strided_ref<W> mask) {
    // A set flag here removes the marker, the opposite of selection_mask, where a set bit keeps
    // it.
    std::vector<uint8_t> keep(size_t(std::max(n, 1)), 0);
    // Inverts the lowest flag bit, because the packers expect 1 for a slot to keep. Flags 1, 0, 0
    // give keep bytes 0, 1, 1.
    for (int32_t m = 1; m <= n; ++m) keep[size_t(m - 1)] = (flags(m) & 1) ? 0 : 1;
    const strided_ref<const uint8_t> k(keep.data());
    if constexpr (sizeof(W) == 4) {
        pack_mask_32(n, k, words, mask);
    } else {
        pack_mask_64(n, k, words, mask);
    }
}

// Blanks markers in a packed matrix in place, with a mask such as pack_marker_mask makes. The old
// codes are overwritten and cannot be recovered from the matrix. Only 'T' fits, because one mask
// word then covers the same markers in every column.
template <class W>
void apply_marker_mask(MatRef<W> g, char orient, strided_ref<const W> mask, int32_t& status) {
    status = 0;
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    for (int64_t j = 1; j <= g.ncol; ++j)
        for (int64_t q = 1; q <= g.nrow; ++q) g(q, j) &= mask(q);
}

// Does the same for one value per genotype, where a marker is blanked by writing the missing code
// 5. It reads the marker flags directly, so no packed mask is involved, and a set lowest bit means
// "remove".
template <class T>
void mask_markers(MatRef<T> g, char orient, strided_ref<const int32_t> flags, int32_t& status) {
    const bool by_row = is_n(orient);
    if (!by_row && !is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    // Runs down the columns for both orientations, following the memory layout. Only the index
    // used for `flags` changes: for 'N' the marker is the column j, for 'T' the row i.
    for (int64_t j = 1; j <= g.ncol; ++j)
        for (int64_t i = 1; i <= g.nrow; ++i)
            if (flags(by_row ? j : i) & 1) g(i, j) = T(5);
}

// Counts the called genotypes of each animal, which here is a column. `counts` is written only
// after the orientation has been accepted.
template <class W>
void call_counts_packed(MatRef<const W> g, char orient, Vec<int32_t>& counts, int32_t& status) {
    if (is_n(orient)) {
        status = -2;
        return;
    }
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    for (int64_t j = 1; j <= g.ncol; ++j) {
        int32_t n = 0;
        // The number of markers is not known here, so all slots of the last word take part. The
        // spare ones must hold the uncalled code, or they would raise the animal's count.
        for (int64_t q = 1; q <= g.nrow; ++q) n += slot_count<W>(called_mask<W>(g(q, j)));
        counts(j) = n;
    }
    status = 0;
}

template <class T>
void call_counts_values(MatRef<const T> g, char orient, Vec<int32_t>& counts, int32_t& status) {
    const bool by_row = is_n(orient);
    if (!by_row && !is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    const int64_t animals = by_row ? g.nrow : g.ncol;
    // Needed because for 'N' an animal's count builds up across all columns, so no single pass
    // could assign it outright.
    for (int64_t i = 1; i <= animals; ++i) counts(i) = 0;
    for (int64_t j = 1; j <= g.ncol; ++j)
        for (int64_t i = 1; i <= g.nrow; ++i) counts(by_row ? i : j) += called_value(g(i, j));
}

// ---- Called-weight sums and centring ------------------------------------------------------------

template <class W>
double packed_weight_sum(const W* col, int64_t words, const Vec<double>& w) {
    using U = uword<W>;
    // The size of `w` gives the number of markers. The loop stops at the last of them or at the
    // last word, whichever comes first.
    constexpr int32_t K = slots<W>;
    const int64_t markers = w.size();
    double total = 0;
    for (int64_t q = 0; q < words && q * K < markers; ++q) {
        // The mask has both bits set for a called slot, and the high one is read below as a factor
        // of 0 or 1. Every weight is multiplied, also for uncalled markers, so the weights must be
        // finite: infinity times 0 would make the sum NaN.
        const U c = static_cast<U>(called_mask<W>(col[q]));
        const int32_t used = static_cast<int32_t>(std::min<int64_t>(K, markers - q * K));
        for (int32_t k = 0; k < used; ++k)
            total += w(q * K + k + 1) * double((c >> (2 * k + 1)) & 1u);
    }
    return total;
}

// Single-column form for a strided view. On a wrong orientation `total` is left as it was.
template <class W>
void called_weight_sum(strided_ref<const W> column, int64_t words, char orient,
                       const Vec<double>& w, double& total, int32_t& status) {
    if (is_n(orient)) {
        status = -2;
        return;
    }
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    // packed_weight_sum indexes contiguous words, so the strided column is copied first. `words`
    // must not be negative, as it becomes the size of the vector.
    std::vector<W> col(static_cast<size_t>(words));
    for (int64_t q = 1; q <= words; ++q) col[size_t(q - 1)] = column(q);
    total = packed_weight_sum<W>(col.data(), words, w);
}

template <class W>
void called_weight_sums_packed(MatRef<const W> g, char orient, const Vec<double>& w,
                               Vec<double>& sums, int32_t& status) {
    // Cleared before the orientation check, so an error leaves zeros. The byte and double version
    // below returns first and leaves `sums` unchanged.
    sums.fill(0.0);
    if (is_n(orient)) {
        status = -2;
        return;
    }
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    for (int64_t j = 1; j <= g.ncol; ++j) sums(j) = packed_weight_sum<W>(g.col(j), g.nrow, w);
}

// Adds up, for each animal, the weights of the markers at which it is called. For 'N' each sum
// grows across the columns, so the entries have to start at zero.
template <class T>
void called_weight_sums_values(MatRef<const T> g, char orient, const Vec<double>& w,
                               Vec<double>& sums, int32_t& status) {
    const bool by_row = is_n(orient);
    if (!by_row && !is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    const int64_t animals = by_row ? g.nrow : g.ncol;
    for (int64_t i = 1; i <= animals; ++i) sums(i) = 0.0;
    for (int64_t j = 1; j <= g.ncol; ++j)
        for (int64_t i = 1; i <= g.nrow; ++i)
            if (called_value(g(i, j))) sums(by_row ? i : j) += w(by_row ? j : i);
}

// float(g - 2p) x s, 0 for a missing genotype.
template <class T>
double centred(T g, double p, double s) {
    // A missing genotype gets 0, the same result as a genotype equal to 2p, so it adds nothing to
    // later products.
    if (!called_value(g)) return 0.0;
    // The difference is rounded to single precision before it is scaled in double, so dropping the
    // cast would change the low digits of the results. With g = 2, p = 0.25 and s = 2 the value is
    // (2 - 0.5) * 2 = 3.
    return double(static_cast<float>(double(g) - 2.0 * p)) * s;
}

template <class W>
void center_scale_packed(MatRef<const W> g, char orient, const Vec<double>& p, const Vec<double>& s,
                         MatRef<double> z, int32_t& status) {
    status = 0;
    if (!is_t(orient)) {
        status = -1;
        return;
    }
    // The sizes come from the vectors and not from the matrix: `p` has one entry per marker and
    // `s` one per animal. `g` needs at least as many columns as `s` has entries, and `z` must hold
    // markers by animals.
    const int64_t markers = p.size();
    std::vector<genotype_code> work(size_t(std::max<int64_t>(markers, 1)));
    for (int64_t i = 1; i <= s.size(); ++i) {
        // Each column is unpacked into `work` first, and centred then handles packed data exactly
        // like byte data, including its test for the missing code. The buffer is overwritten for
        // every animal.
        packed::unpack_codes<W>(int32_t(markers), strided_ref<const W>(g.col(i)),
                                strided(work.data()), packed::builtin_values);
        for (int64_t m = 1; m <= markers; ++m) z(m, i) = centred(work[size_t(m - 1)], p(m), s(i));
    }
}

// Writes `z` in the same layout as `g`, with animals in rows for 'N' and in columns for 'T'. Each
// element depends only on the element of `g` at the same position, and this makes it possible to
// pass the same storage for both.
template <class T>
void center_scale_values(MatRef<const T> g, char orient, const Vec<double>& p, const Vec<double>& s,
                         MatRef<double> z, int32_t& status) {
    const bool by_row = is_n(orient);
    if (!by_row && !is_t(orient)) {
        status = -1;
        return;
    }
    status = 0;
    // `p` always follows the marker index and `s` the animal index, so the two swap between i and
    // j with the orientation.
    for (int64_t j = 1; j <= g.ncol; ++j)
        for (int64_t i = 1; i <= g.nrow; ++i)
            z(i, j) = by_row ? centred(g(i, j), p(j), s(i)) : centred(g(i, j), p(i), s(j));
}

}  // namespace

void CHECK_MENDEL_32(MatRef<const int32_t> g, char o, char mode, MatRef<const int32_t> parents,
                     strided_ref<const int32_t> mask, MatRef<int32_t> pa, Vec<int32_t>& pm,
                     int32_t& comparisons, int32_t& status, int32_t parallel) {
    check_mendel_packed<int32_t>(g, o, mode, parents, mask, pa, pm, comparisons, status, parallel);
}
void CHECK_MENDEL_64(MatRef<const int64_t> g, char o, char mode, MatRef<const int32_t> parents,
                     strided_ref<const int64_t> mask, MatRef<int32_t> pa, Vec<int32_t>& pm,
                     int32_t& comparisons, int32_t& status, int32_t parallel) {
    check_mendel_packed<int64_t>(g, o, mode, parents, mask, pa, pm, comparisons, status, parallel);
}
void check_mendel_int8(MatRef<const int8_t> g, char o, char mode, MatRef<const int32_t> parents,
                       strided_ref<const int32_t> mask, MatRef<int32_t> pa, Vec<int32_t>& pm,
                       int32_t& comparisons, int32_t& status) {
    check_mendel_values<int8_t>(g, o, mode, parents, mask, pa, pm, comparisons, status);
}
void check_mendel_real64(MatRef<const double> g, char o, char mode, MatRef<const int32_t> parents,
                         strided_ref<const int32_t> mask, MatRef<int32_t> pa, Vec<int32_t>& pm,
                         int32_t& comparisons, int32_t& status) {
    check_mendel_values<double>(g, o, mode, parents, mask, pa, pm, comparisons, status);
}

// The unselected counts pass an empty keep-mask and a null animal selection, so columns are read
// in place. In the threaded path, status is the number of failing columns.
void ALLELE_COUNTS_32(MatRef<const int32_t> g, char o, Vec<int32_t>& called, Vec<int32_t>& sum,
                      int32_t& status, int32_t threads) {
    count_columns<int32_t, column_count::alleles>(g, o, {}, nullptr, 1, called, &sum, status,
                                                  threads, false);
}
void ALLELE_COUNTS_64(MatRef<const int64_t> g, char o, Vec<int32_t>& called, Vec<int32_t>& sum,
                      int32_t& status, int32_t threads) {
    count_columns<int64_t, column_count::alleles>(g, o, {}, nullptr, 1, called, &sum, status,
                                                  threads, false);
}
void ALLELE_COUNTS2_32(MatRef<const int32_t> g, char o, strided_ref<const int32_t> markers,
                       strided_ref<const int32_t> animals, Vec<int32_t>& called, Vec<int32_t>& sum,
                       int32_t& status, int32_t threads) {
    // The mask is a temporary that lives until the call returns, and count_columns only reads it.
    // The final `true` makes the threaded status the sum of the column codes.
    count_columns<int32_t, column_count::alleles>(
        g, o, selection_mask<int32_t>(called.size(), markers, g.nrow), animals.p, animals.stride,
        called, &sum, status, threads, true);
}
void ALLELE_COUNTS2_64(MatRef<const int64_t> g, char o, strided_ref<const int32_t> markers,
                       strided_ref<const int32_t> animals, Vec<int32_t>& called, Vec<int32_t>& sum,
                       int32_t& status, int32_t threads) {
    // Unlike the 32-bit version, this passes `false`: the threaded status is the number of failing
    // columns, so it is positive on error. Callers should test for nonzero and not for a negative
    // value.
    count_columns<int64_t, column_count::alleles>(
        g, o, selection_mask<int64_t>(called.size(), markers, g.nrow), animals.p, animals.stride,
        called, &sum, status, threads, false);
}
void HETEROZYGOSITY_COUNTS_32(MatRef<const int32_t> g, char o, Vec<int32_t>& het, int32_t& status,
                              int32_t threads) {
    // No allele sum exists for this count, so the second output is null and no thread allocates a
    // vector for it.
    count_columns<int32_t, column_count::heterozygotes>(g, o, {}, nullptr, 1, het, nullptr, status,
                                                        threads, false);
}
void HETEROZYGOSITY_COUNTS_64(MatRef<const int64_t> g, char o, Vec<int32_t>& het, int32_t& status,
                              int32_t threads) {
    count_columns<int64_t, column_count::heterozygotes>(g, o, {}, nullptr, 1, het, nullptr, status,
                                                        threads, false);
}
void allele_counts_int8(MatRef<const int8_t> g, char o, Vec<int32_t>& called, Vec<int32_t>& sum,
                        int32_t& status) {
    count_values<int8_t, column_count::alleles>(g, o, nullptr, 1, nullptr, 1, called, &sum, status);
}
void allele_counts_real64(MatRef<const double> g, char o, Vec<int32_t>& called, Vec<int32_t>& sum,
                          int32_t& status) {
    count_values<double, column_count::alleles>(g, o, nullptr, 1, nullptr, 1, called, &sum, status);
}
void allele_counts2_int8(MatRef<const int8_t> g, char o, strided_ref<const int32_t> markers,
                         strided_ref<const int32_t> animals, Vec<int32_t>& called,
                         Vec<int32_t>& sum, int32_t& status) {
    // The selections are passed as pointer and stride, so that count_values can use null for "no
    // selection" in the versions above.
    count_values<int8_t, column_count::alleles>(g, o, markers.p, markers.stride, animals.p,
                                                animals.stride, called, &sum, status);
}
void allele_counts2_real64(MatRef<const double> g, char o, strided_ref<const int32_t> markers,
                           strided_ref<const int32_t> animals, Vec<int32_t>& called,
                           Vec<int32_t>& sum, int32_t& status) {
    count_values<double, column_count::alleles>(g, o, markers.p, markers.stride, animals.p,
                                                animals.stride, called, &sum, status);
}
void code_allele_counts_int8(MatRef<const int8_t> g, char o, strided_ref<const int32_t> markers,
                             strided_ref<const int32_t> animals, Vec<int32_t>& called,
                             Vec<int32_t>& sum, int32_t& status) {
    // The third template argument restricts the calls to 0, 1 and 2. A stray byte of 7 is ignored
    // here, while allele_counts2_int8 would count it as called and add 7 to the sum.
    count_values<int8_t, column_count::alleles, true>(g, o, markers.p, markers.stride, animals.p,
                                                      animals.stride, called, &sum, status);
}
void code_allele_counts_real64(MatRef<const double> g, char o, strided_ref<const int32_t> markers,
                               strided_ref<const int32_t> animals, Vec<int32_t>& called,
                               Vec<int32_t>& sum, int32_t& status) {
    count_values<double, column_count::alleles, true>(g, o, markers.p, markers.stride, animals.p,
                                                      animals.stride, called, &sum, status);
}
void heterozygosity_counts_int8(MatRef<const int8_t> g, char o, Vec<int32_t>& het,
                                int32_t& status) {
    count_values<int8_t, column_count::heterozygotes>(g, o, nullptr, 1, nullptr, 1, het, nullptr,
                                                      status);
}
void heterozygosity_counts_real64(MatRef<const double> g, char o, Vec<int32_t>& het,
                                  int32_t& status) {
    count_values<double, column_count::heterozygotes>(g, o, nullptr, 1, nullptr, 1, het, nullptr,
                                                      status);
}

void pack_marker_mask_32(int32_t n, strided_ref<const int32_t> flags, int32_t words,
                         strided_ref<int32_t> mask) {
    pack_marker_mask<int32_t>(n, flags, words, mask);
}
void pack_marker_mask_64(int32_t n, strided_ref<const int32_t> flags, int32_t words,
                         strided_ref<int64_t> mask) {
    pack_marker_mask<int64_t>(n, flags, words, mask);
}
void apply_marker_mask_32(MatRef<int32_t> g, char o, strided_ref<const int32_t> mask,
                          int32_t& status) {
    apply_marker_mask<int32_t>(g, o, mask, status);
}
void apply_marker_mask_64(MatRef<int64_t> g, char o, strided_ref<const int64_t> mask,
                          int32_t& status) {
    apply_marker_mask<int64_t>(g, o, mask, status);
}
void mask_markers_int8(MatRef<int8_t> g, char o, strided_ref<const int32_t> flags,
                       int32_t& status) {
    mask_markers<int8_t>(g, o, flags, status);
}
void mask_markers_real64(MatRef<double> g, char o, strided_ref<const int32_t> flags,
                         int32_t& status) {
    mask_markers<double>(g, o, flags, status);
}
void call_counts_32(MatRef<const int32_t> g, char o, Vec<int32_t>& c, int32_t& status) {
    call_counts_packed<int32_t>(g, o, c, status);
}
void call_counts_64(MatRef<const int64_t> g, char o, Vec<int32_t>& c, int32_t& status) {
    call_counts_packed<int64_t>(g, o, c, status);
}
void call_counts_int8(MatRef<const int8_t> g, char o, Vec<int32_t>& c, int32_t& status) {
    call_counts_values<int8_t>(g, o, c, status);
}
void call_counts_real64(MatRef<const double> g, char o, Vec<int32_t>& c, int32_t& status) {
    call_counts_values<double>(g, o, c, status);
}

void called_weight_sum_32(strided_ref<const int32_t> column, int64_t words, char o,
                          const Vec<double>& w, double& total, int32_t& status) {
    called_weight_sum<int32_t>(column, words, o, w, total, status);
}
void called_weight_sum_64(strided_ref<const int64_t> column, int64_t words, char o,
                          const Vec<double>& w, double& total, int32_t& status) {
    called_weight_sum<int64_t>(column, words, o, w, total, status);
}
void called_weight_sums_32(MatRef<const int32_t> g, char o, const Vec<double>& w, Vec<double>& sums,
                           int32_t& status) {
    called_weight_sums_packed<int32_t>(g, o, w, sums, status);
}
void called_weight_sums_64(MatRef<const int64_t> g, char o, const Vec<double>& w, Vec<double>& sums,
                           int32_t& status) {
    called_weight_sums_packed<int64_t>(g, o, w, sums, status);
}
void called_weight_sums_int8(MatRef<const int8_t> g, char o, const Vec<double>& w,
                             Vec<double>& sums, int32_t& status) {
    called_weight_sums_values<int8_t>(g, o, w, sums, status);
}
void called_weight_sums_real64(MatRef<const double> g, char o, const Vec<double>& w,
                               Vec<double>& sums, int32_t& status) {
    called_weight_sums_values<double>(g, o, w, sums, status);
}

// Replaces each value v by 1 / sqrt(max(v, floor)) in place. With a floor of 0.01, v = 0 gives 10
// and v = 0.25 gives 2. The floor must be positive, or a value of 0 yields infinity. A NaN stays
// NaN, because the comparison is false and v itself is taken.
void inverse_sqrt_floor(Vec<double>& x, double floor) {
    for (double& v : x) v = std::sqrt(1.0 / (floor > v ? floor : v));
}

void center_scale_genotypes_32(MatRef<const int32_t> g, char o, const Vec<double>& p,
                               const Vec<double>& s, MatRef<double> z, int32_t& status) {
    center_scale_packed<int32_t>(g, o, p, s, z, status);
}
void center_scale_genotypes_64(MatRef<const int64_t> g, char o, const Vec<double>& p,
                               const Vec<double>& s, MatRef<double> z, int32_t& status) {
    center_scale_packed<int64_t>(g, o, p, s, z, status);
}
void center_scale_genotypes_int8(MatRef<const int8_t> g, char o, const Vec<double>& p,
                                 const Vec<double>& s, MatRef<double> z, int32_t& status) {
    center_scale_values<int8_t>(g, o, p, s, z, status);
}
void center_scale_genotypes_real64(MatRef<double> g, char o, const Vec<double>& p,
                                   const Vec<double>& s, int32_t& status) {
    // Works in place: `g` is passed both as the read-only input and as the output. An element is
    // read before its own position is written and is not needed afterwards, so no copy is
    // required. The original genotypes are gone after a successful call, and a wrong orientation
    // leaves them as they were.
    center_scale_values<double>(MatRef<const double>(g), o, p, s, g, status);
}

}  // namespace quarnel
