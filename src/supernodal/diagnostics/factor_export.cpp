// Export of L into compressed rows, row counts, and the sparse-inverse gather with its dumps.
#include "supernodal/diagnostics/factor_export.h"

#include <algorithm>
#include <limits>

#include "base/format.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/units.h"
#include "supernodal/driver/kelpo_results.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace {

// 4-byte row pointers hold at most 2^31 - 2 entries (the last pointer is one more).
void check_ija4_fits(const char* who, int32_t neq, const Vec<int64_t>& XBSUB,
                     const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode) {
    // Counts every stored entry, even when the caller wants nonzero values only, so the limit does
    // not depend on the values.
    const int64_t total = sx2_factor_entries(neq, XBSUB, sol2snode, snode);
    // The last row pointer is total + 1: a total of 2147483646 gives 2147483647, which still fits,
    // and one more entry is refused.
    if (total >= std::numeric_limits<int32_t>::max()) {
        stop_with("ERROR:", who, "the factor has", total,
                  "entries, too many for 4-byte row pointers; use the ija8 form");
    }
}

}  // namespace

void sx2_factor_to_ija4(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                        const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                        const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, Vec<int32_t>& ia,
                        Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only) {
    // Checked before the export starts, so ia, ja and a are untouched when the run stops.
    check_ija4_fits("sx2_factor_to_ija4()", neq, XBSUB, sol2snode, snode);
    export_sx2_factor(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode, ia, ja, a,
                      nonzero_only);
}

void sx2_factor_to_ija8(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                        const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                        const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, Vec<int64_t>& ia,
                        Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only) {
    // The 8-byte row pointers need no check of the entry count, unlike the 4-byte form.
    export_sx2_factor_ia8(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode, ia, ja, a,
                          nonzero_only);
}

void sx2_factor_to_ija4_constrained(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                    const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                    const Vec<double>& ELNZ, int32_t ps,
                                    const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                    const Vec<int32_t>& iszero, Vec<int32_t>& ia, Vec<int32_t>& ja,
                                    Vec<double>& a, bool nonzero_only) {
    // The flagged entries stay in the pattern by default, so the limit is the same as for the
    // plain 4-byte export; only the name in the message differs.
    check_ija4_fits("sx2_factor_to_ija4_constrained()", neq, XBSUB, sol2snode, snode);
    export_sx2_factor_zeroed(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode, iszero, ia, ja,
                             a, nonzero_only);
}

void sx2_factor_to_ija8_constrained(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                    const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                    const Vec<double>& ELNZ, int32_t ps,
                                    const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                    const Vec<int32_t>& iszero, Vec<int64_t>& ia, Vec<int32_t>& ja,
                                    Vec<double>& a, bool nonzero_only) {
    export_sx2_factor_zeroed_ia8(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode, iszero, ia,
                                 ja, a, nonzero_only);
}

void sx2_factor_row_counts(int32_t neq, const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                           int32_t ps, const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                           Vec<int32_t>& counts) {
    // A negative neq clears nothing. The clearing comes first because the loops below only add to
    // the counts.
    std::fill_n(counts.data(), std::max<int64_t>(neq, 0), 0);
    if (neq < 1) return;
    const int32_t ns = sol2snode(neq);
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        for (int32_t j = sh.first; j <= sh.last; ++j) {
            // Column j adds one to each row from its diagonal to the supernode's last row. For
            // columns 5 to 7, rows 5, 6 and 7 gain 1, 2 and 3.
            for (int32_t r = j; r <= sh.last; ++r) ++counts(r);
            // Each row below gains one per column, so ncols in total. An empty supernode adds
            // nothing, since the loop over j does not run.
            for (int64_t k = XBSUB(s); k < XBSUB(s + 1); ++k) ++counts(BSUB(k));
        }
    }
}

namespace {

// These unit numbers are fixed, so two gather_dump objects must not be alive at the same time.
constexpr int unit_out3 = 123, unit_out4 = 124, unit_out5 = 125, unit_out6 = 126, unit_pos = 127;

// The five dump files of the gather, opened to replace earlier ones and closed when the walk
// ends (however it ends).
class gather_dump {
  public:
    // Opens the files and writes the two header records, so construction must come before the
    // first entry. The entry count is the size of the whole pattern; a walk that ends early writes
    // fewer value records than it announces.
    gather_dump(int64_t n, int64_t entries) {
        open_options bin;
        bin.status = file_status::replace;
        bin.form = file_form::unformatted;
        open_unit(unit_out3, "spinv.out3", bin);
        open_unit(unit_out4, "spinv.out4", bin);
        open_unit(unit_out5, "spinv.out5", bin);
        open_unit(unit_out6, "spinv.out6", bin);
        open_options text;
        text.status = file_status::replace;
        open_unit(unit_pos, "spinv.pos", text);
        // Held in an int64_t variable so that the third header item has the same type as n and
        // entries.
        const int64_t minus_one = -1;
        write_record(unit_out5, {n, entries, minus_one});
        write_record(unit_out6, {n, entries, minus_one});
        line_ = compile_format("(4I8,2I10,ES12.4)");
    }
    // Closing in the destructor covers the early return of a walk that meets a missing entry as
    // well as the full walk.
    ~gather_dump() {
        for (int u : {unit_out3, unit_out4, unit_out5, unit_out6, unit_pos}) close_unit(u);
    }
    // Copying is ruled out because the destructor of a copy would close the units while the first
    // object still writes to them.
    gather_dump(const gather_dump&) = delete;
    gather_dump& operator=(const gather_dump&) = delete;
    // The binary files take the permuted pair as (pj, pi), column first, while the text line shows
    // the ordered pair hi, lo and leaves pj and pi out.
    void entry(int64_t col, int64_t i, int64_t hi, int64_t lo, int64_t k, int64_t q, int64_t pj,
               int64_t pi, double v) const {
        write_record(unit_out3, {q, pj, pi, v});
        write_record(unit_out4, {q, pj, pi, v});
        write_record(unit_out5, {v});
        write_record(unit_out6, {v});
        write_format(unit_pos, *line_, fmt_list(col, i, hi, lo, k, q, v));
    }

  private:
    std::shared_ptr<const format_program> line_;
};

template <class I>
void gather_inverse(I n, const Vec<I>& ia, const Vec<I>& ja, Vec<double>& values,
                    const Vec<I>& iperm, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                    const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                    const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, int32_t& status,
                    Vec<int64_t>* positions, const gather_dump* dump) {
    status = 0;
    // Row pointers count from 1, so ia(n + 1) = 8 means 7 entries. A negative n reads no pointer
    // and leaves the loop below empty.
    const int64_t entries = n >= 0 ? static_cast<int64_t>(ia(n + 1)) - 1 : 0;
    // Cleared beforehand so that, when the walk ends early, the failing entry and all later ones
    // read 0 rather than an old place.
    if (positions && entries >= 1) std::fill_n(positions->data(), entries, int64_t{0});
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t k = ia(i); k < ia(i + 1); ++k) {
            const int64_t col = ja(k);
            const int64_t pi = iperm(i);
            // A column outside 1..n gets 0 without reading iperm, whose index would be out of
            // range; the 0 then fails the test on lo.
            const int64_t pj = col >= 1 && col <= n ? static_cast<int64_t>(iperm(col)) : 0;
            // Only the lower triangle is stored, so the larger number serves as the row: pi = 3
            // and pj = 7 look up (7, 3). This relies on the matrix being symmetric.
            const int64_t hi = std::max(pi, pj), lo = std::min(pi, pj);
            int64_t q = 0;
            // Numbers outside 1..n, including those coming from iperm itself, skip the look-up and
            // leave q = 0, which counts as not stored.
            if (lo >= 1 && hi <= n) {
                q = sx2_element_position(n, hi, lo, EXTLNZ, XBSUB, BSUB, ps, sol2snode, snode);
            }
            values(k) = q >= 1 ? ELNZ(q) : 0.0;
            // Dumped before the test on q, so the entry that ends the walk appears in the files
            // too, with q = 0 and value 0.0.
            if (dump) dump->entry(col, i, hi, lo, k, q, pj, pi, values(k));
            if (q < 1) {
                status = 1;
                // Values after this entry keep what the caller had in them, so with status 1 the
                // array is only partly filled.
                return;
            }
            if (positions) (*positions)(k) = q;
        }
    }
}

}  // namespace

void sx2_gather_inverse_ija4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             Vec<double>& values, const Vec<int32_t>& iperm,
                             const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                             const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                             int32_t& status, Vec<int64_t>* positions) {
    // The null last argument turns the dump off, so this form opens no files.
    gather_inverse(n, ia, ja, values, iperm, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode,
                   status, positions, nullptr);
}

void sx2_gather_inverse_ija8(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                             Vec<double>& values, const Vec<int64_t>& iperm,
                             const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                             const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                             int32_t& status, Vec<int64_t>* positions) {
    gather_inverse(n, ia, ja, values, iperm, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode,
                   status, positions, nullptr);
}

void sx2_gather_inverse_ija8_dump(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                                  Vec<double>& values, const Vec<int64_t>& iperm,
                                  const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                  const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                                  const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                  int32_t& status, Vec<int64_t>* positions) {
    // Built before the walk and destroyed on return, so the files are complete and closed when the
    // caller gets control back. The count follows the same rule as in gather_inverse, with 0 for a
    // negative n.
    const gather_dump dump(n, n >= 0 ? ia(n + 1) - 1 : 0);
    gather_inverse(n, ia, ja, values, iperm, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode,
                   status, positions, &dump);
}

}  // namespace quarnel
