// APY structure print-out, block statistics and averages, file-order diagonal, special scaling
// and the memory book.
#include "genomic/apy/apy_report.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "genomic/apy/apy_inverse.h"

namespace quarnel {

// Reports on the APY blocks, derives averages and a diagonal from them, rescales them in place and
// keeps a running account of array memory. The block routines share one apy_record: Gpp holds the
// core block, Gpy the core by non-core block, and gyy just the diagonal of the non-core block. The
// off-diagonal sum of that last block is therefore found by difference from sumG_all. The memory
// book is separate and keeps its totals in the state returned by apy_module(), so they persist
// from one call to the next.
void print_apy_structure(const apy_record& apy, std::optional<std::string_view> title) {
    if (title) console_line(trim(*title));
    console_line("APY structure");
    console_line("   number of animals         =" + fmt_I(apy.nGen, 10));
    console_line("   number of core (proven)   =" + fmt_I(apy.nCore, 10));
    console_line("   number of noncore (young) =" + fmt_I(apy.nNoncore, 10));
    const int32_t nc = apy.nCore, ny = apy.nNoncore;
    if (apy.nGen < 100) {
        if (apy.Gpp.size() > 0) print_apy_matrix(nc, nc, apy.Gpp.data(), "Gpp", "(100F10.5)");
        if (apy.Gpy.size() > 0) print_apy_matrix(nc, ny, apy.Gpy.data(), "Gpy", "(100F10.5)");
        if (!apy.gyy.empty()) print_apy_vector(ny, apy.gyy.data(), "Gyy", "(100F10.5)");
    }
    // The statistics combine the three blocks, so the print-out ends here when one of them is not
    // held.
    if (apy.Gpp.size() == 0 || apy.Gpy.size() == 0 || apy.gyy.empty()) return;
    console_line("precise statistics of APY G");
    list_write(apy.sumG_all);
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    for (int32_t i = 1; i <= nc; ++i) {
        s1 += apy.Gpp(i, i);
        // Just the entries below the diagonal are read; doubling the sum afterwards accounts for
        // their mirror images above it.
        for (int32_t j = i + 1; j <= nc; ++j) s2 += apy.Gpp(j, i);
    }
    s2 *= 2.0;
    for (int64_t k = 0; k < apy.Gpy.size(); ++k) s3 += apy.Gpy.data()[k];
    // Gpy is stored once but stands for two blocks of the full matrix, itself and its transpose,
    // hence the factor 2.
    s3 *= 2.0;
    for (int32_t j = 1; j <= ny; ++j) s4 += apy.gyy(j);
    // The off-diagonals of the non-core block are not stored, so their sum is what remains of the
    // grand total. This holds only while the blocks are those that sumG_all was summed over;
    // apy_special_scaling changes the blocks and leaves sumG_all as it was.
    const double s5 = apy.sumG_all - s1 - s2 - s3 - s4;
    const double c = nc, y = ny;
    const auto line = [](std::string_view label, double sum, double avg) {
        console_line(std::string(label) + fmt_ES(sum, 14, 6) + fmt_ES(avg, 14, 6));
    };
    // The divisors are the element counts of the full matrix. With 3 core and 2 non-core animals
    // they are 3, 6, 12, 2 and 2, together 25 = 5 x 5.
    line("   sum_diag_pp & avg_diag_pp", s1, s1 / c);
    line("   sum_offd_pp & avg_offd_pp", s2, s2 / (c * c - c));
    line("   sum_offd_py & avg_offd_py", s3, s3 / (2.0 * c * y));
    line("   sum_diag_yy & avg_diag_yy", s4, s4 / y);
    line("   sum_offd_yy & avg_offd_yy", s5, s5 / (y * y - y));
}

// Divides by the same element counts as the print-out, but takes its sums from the record and not
// from the blocks, so the five sum fields must be filled first. The counts are held as doubles,
// which keeps c * c from overflowing 32 bits; a single animal in a group makes its off-diagonal
// count 0, and the floating-point division then gives a NaN or an infinity, not a stop.
void compute_apy_g_averages(apy_record& apy) {
    const double c = apy.nCore, n = apy.nNoncore;
    apy.avg_diag_pp = apy.sum_diag_pp / c;
    apy.avg_offd_pp = apy.sum_offd_pp / (c * c - c);
    apy.avg_offd_py = apy.sum_offd_py / (2.0 * c * n);
    apy.avg_diag_yy = apy.sum_diag_yy / n;
    apy.avg_offd_yy = apy.sum_offd_yy / (n * n - n);
}

void apy_diag_unpermuted(apy_record& apy) {
    apy.diag.assign(apy.nGen, 0.0);
    // iperm turns a position in the split order, core animals first, into a position in file
    // order. If iperm(1) is 7, the first core diagonal goes to diag(7).
    for (int32_t i = 1; i <= apy.nCore; ++i) apy.diag(apy.iperm(i)) = apy.Gpp(i, i);
    for (int32_t j = 1; j <= apy.nNoncore; ++j) apy.diag(apy.iperm(apy.nCore + j)) = apy.gyy(j);
}

void apy_special_scaling(apy_record& apy) {
    const int32_t nc = apy.nCore;
    const bool has_pp = apy.Gpp.size() > 0, has_py = apy.Gpy.size() > 0, has_yy = !apy.gyy.empty();
    if (apy.diag_only) {
        console_line("Special scaling: extract diagonals only");
        // Both mirror entries are cleared, so Gpp stays symmetric for readers of either triangle.
        for (int32_t i = 1; i < nc; ++i)
            for (int32_t j = i + 1; j <= nc; ++j) apy.Gpp(j, i) = apy.Gpp(i, j) = 0.0;
    }
    if (apy.micro_scaling && has_pp && has_py && has_yy) {
        console_line("Special scaling: micro-scaling-factors based on inv(Gpp)");
        console_line("Suggested factors:");
    }
    // "differs from 1.0" holds for a NaN as well.
    const auto scale = [](double* v, int64_t n, double f) {
        // Runs over the whole storage of the block, so both triangles of Gpp receive the factor.
        for (int64_t k = 0; k < n; ++k) v[k] *= f;
    };
    if (!(apy.wtau_Gpp == 1.0) && has_pp) {
        list_write("Special scaling: Gpp wtau_Gpp=", apy.wtau_Gpp);
        scale(apy.Gpp.data(), apy.Gpp.size(), apy.wtau_Gpp);
    }
    if (!(apy.wtau_Gpy == 1.0) && has_py) {
        list_write("Special scaling: Gpy wtau_Gpy=", apy.wtau_Gpy);
        scale(apy.Gpy.data(), apy.Gpy.size(), apy.wtau_Gpy);
    }
    if (!(apy.wtau_Gyy == 1.0) && has_yy) {
        list_write("Special scaling: Gyy wtau_Gyy=", apy.wtau_Gyy);
        scale(apy.gyy.data(), apy.gyy.size(), apy.wtau_Gyy);
    }
}

namespace {

struct element_type {
    const char* printed;
    int32_t bytes;
};

element_type element_type_of(std::string_view word) {
    // Just the first two characters decide the type: "real" becomes "re" and counts 4 bytes,
    // "double" becomes "do" and counts 8. An 8-byte integer has to be given as "i8", because
    // "integer" is booked with 4 bytes.
    const std::string w = fit(word.substr(0, std::min<std::size_t>(2, word.size())), 2);
    const auto in = [&](std::initializer_list<const char*> words) {
        for (const char* x : words)
            if (w == x) return true;
        return false;
    };
    if (in({"r4", "R4", "si", "SI", "Si", "re", "RE", "Re"})) return {"real(4)", 4};
    if (in({"r8", "R8", "do", "DO", "Do"})) return {"real(8)", 8};
    if (in({"i4", "I4", "in", "IN", "In"})) return {"integer(4)", 4};
    if (in({"i8", "I8"})) return {"integer(8)", 8};
    if (in({"i1", "I1"})) return {"integer(1)", 1};
    if (in({"i2", "I2"})) return {"integer(2)", 2};
    if (in({"lo", "LO", "Lo"})) return {"logical", 4};
    // An unknown word is still booked, at 4 bytes an element, and shows up under this name in the
    // printed line.
    return {"unknwon_ty", 4};
}

// Converts bytes to units of 2^30: a 4096 x 4096 array of 8-byte reals has 134217728 bytes and
// prints as 0.125.
std::string gb(double bytes) { return fmt_F(bytes * std::pow(2.0, -30), 9, 3); }

}  // namespace

void apy_memory_book(std::string_view action, std::string_view type_word, int32_t dims,
                     const std::vector<int32_t>& extents, std::string_view label) {
    apy_module_state& book = apy_module();
    // Cutting to five characters lets "remove" match "remov" and "dealloc" match "deall"; the
    // comparison is case-sensitive.
    const std::string a = fit(action.substr(0, std::min<std::size_t>(5, action.size())), 5);
    const auto is = [&](std::initializer_list<const char*> words) {
        for (const char* x : words)
            if (a == fit(x, 5)) return true;
        return false;
    };
    if (is({"new", "reset"})) {
        book.book_current = book.book_peak = 0.0;
        book.book_current_exact = 0;
        return;
    }
    const bool add = is({"add", "alloc"}), remove = is({"remov", "deall"});
    if (add || remove) {
        // A booking with unsupported dimensions or too few extents returns without changing the
        // totals or printing a line. Three dimensions are accepted for additions, two at most for
        // removals.
        if (dims < 1 || dims > (add ? 3 : 2) || static_cast<int32_t>(extents.size()) < dims) return;
        const element_type t = element_type_of(type_word);
        const int64_t n = extents[0];
        int64_t m = 1;
        if (dims >= 2) m = extents[1];
        // The third extent is folded into the second, so extents 10, 20, 3 are printed as 10 x 60.
        if (dims == 3) m *= extents[2];
        // The product is formed in 64 bits from its first factor on; 8 x 100000 x 100000 would not
        // fit in 32.
        const int64_t b = int64_t{t.bytes} * n * m;
        if (add) {
            book.book_current += static_cast<double>(b);
            book.book_current_exact += b;
            // The peak moves on additions alone, so a removal leaves it standing.
            book.book_peak = std::max(book.book_peak, book.book_current);
        } else {
            book.book_current -= static_cast<double>(b);
            book.book_current_exact -= b;
        }
        console_line(std::string(add ? "# MEMORY alloc   max =" : "# MEMORY dealloc max =") +
                     gb(book.book_peak) + " GB; current =" + gb(book.book_current) +
                     (add ? " GB; this alloc   = " : " GB; this dealloc = ") + fmt_I(n, 0) + " x " +
                     fmt_I(m, 0) + " x " + fmt_I(t.bytes, 0) +
                     " bytes =" + gb(static_cast<double>(b)) + " GB as " +
                     std::string(trim(t.printed)) + ": " + std::string(trim(label)));
        return;
    }
    if (is({"show", "print", "curre", "now", "statu", "stat", "usage", "memor"}))
        console_line("# MEMORY         max =" + gb(book.book_peak) +
                     " GB; current =" + gb(book.book_current) + " GB");
}

}  // namespace quarnel
