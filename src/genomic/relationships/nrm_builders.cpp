// The numerator relationship matrix A of every animal of the genomic pedigree in dense storage
// (Colleau products or the tabular method) or in hash storage, and adding a dense block into it.
#include "genomic/relationships/nrm_builders.h"

#include "base/format.h"
#include "base/listout.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

// Fills the relationship matrix of the whole genomic pedigree along one of two routes. The Colleau
// route recomputes the module f, then builds each row as the product of A with a unit vector. The
// tabular route reads only the pedigree table and runs one shared recursion, to which the dense
// and hash builders pass their own element read and add. It needs parents in lower rows than their
// progeny. The last function adds a block indexed by genotyped position into a hash matrix indexed
// by animal number.
void NRM_DENSEM_COLLEAU(densem& A) {
    auto& g = genomic();
    auto& d = g.data;
    const int32_t n = static_cast<int32_t>(d.pedigree_array.rows());
    list_write("   Calculating A Matrix...by Colleau");
    // f gets its n + 1 entries here because inbreeding_meuwissen_luo writes f[0..n] without
    // resizing, and NRM_times_w8 stops on any other size.
    d.f.assign(static_cast<size_t>(n) + 1, 0.0);
    inbreeding_meuwissen_luo();
    INIT_DENSEM(A, n);
    Vec<double> x(n, 0.0), y(n, 0.0);
    const int32_t saved = g.opt.msg;
    list_write("** Setting MSG - old msg:", saved, "new msg:", 0);
    g.opt.msg = 0;
    const float t0 = cpu_seconds();
    const Vec<int32_t> offsets{0};
    const int32_t step = n / 10;
    for (int32_t k = 1; k <= n; ++k) {
        // The n > 10 test comes first, so the remainder is not taken when step is 0 (n below 10).
        if (n > 10 && k % step == 0) {
            console_line(" at" + fmt_I(k / step * 10, 5) + "% - " + fmt_I(k, 10) + " animals");
        }
        // x is cleared each time because a 1 left from the previous k would add that animal's row
        // to this one.
        x.fill(0.0);
        x(k) = 1.0;
        y.fill(0.0);
        NRM_times_w8(y, x, 1, offsets, 1, 1);
        // The product gives column k; it is stored as row k, which is the same since A is
        // symmetric.
        for (int32_t j = 1; j <= n; ++j) A.x(k, j) = y(j);
    }
    list_write("   Calculating A22 Matrix by Colleau ...elapsed time", cpu_seconds() - t0);
    list_write("** Setting MSG - old msg:", 0, "new msg:", saved);
    g.opt.msg = saved;
}

namespace {

// The tabular recursion over any storage with get(i, j) and add(v, i, j); `skip_zero` leaves out
// zero terms (the hash form keeps only nonzero elements).
template <class Get, class Add>
void tabular_nrm(const Mat<int32_t>& ped, int32_t n, bool skip_zero, Get get, Add add) {
    const auto put = [&](double v, int32_t i, int32_t j) {
        if (!skip_zero || v != 0.0) add(v, i, j);
    };
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = ped(i, 2), dm = ped(i, 3);
        // The diagonal is 1 plus half the parents' relationship: parents with a(s, dm) = 0.5 give
        // 1.25.
        add(1.0, i, i);
        if (s != 0 && dm != 0) put(0.5 * get(s, dm), i, i);
        for (int32_t j = 1; j < i; ++j) {
            if (s != 0) put(0.5 * get(s, j), i, j);
            if (dm != 0) put(0.5 * get(dm, j), i, j);
            // The mirror element is needed by later rows: with s = 1 and j = 2 the recursion reads
            // get(1, 2), above the diagonal.
            put(get(i, j), j, i);
        }
    }
}

}  // namespace

void NRM_DENSEM(densem& A) {
    auto& g = genomic();
    const int32_t n = static_cast<int32_t>(g.data.pedigree_array.rows());
    list_write("   Calculating A Matrix...");
    list_write(n);
    INIT_DENSEM(A, n);
    tabular_nrm(
        g.data.pedigree_array, n, false, [&](int32_t i, int32_t j) { return A.x(i, j); },
        [&](double v, int32_t i, int32_t j) { A.x(i, j) += v; });
    if (g.opt.msg > 150) {
        list_write("Matrix A");
        PRINT_DENSEM(A);
    }
    list_write("   Calculating A Matrix... elapsed time", cpu_seconds());
}

void NRM_SPARSE_HASHM(sparse_hashm& A, std::optional<char> storage) {
    auto& g = genomic();
    const int32_t n = static_cast<int32_t>(g.data.pedigree_array.rows());
    list_write("   Calculating A Matrix...");
    const char letter = storage.value_or('f');
    // Upper storage is refused because the recursion reads and writes both triangles.
    if (letter == 'u') stop_with("NRM_SPARSE_HASHM: not yet implemented upper storage");
    INIT_SPARSE_HASHM8(A, n, std::nullopt, std::string_view(&letter, 1));
    tabular_nrm(
        g.data.pedigree_array, n, true,
        [&](int32_t i, int32_t j) { return GET_ELEMENT_HASHM(i, j, A); },
        [&](double v, int32_t i, int32_t j) { ADD_ELEMENT_HASHM(v, i, j, A); });
    if (g.opt.msg > 150) {
        list_write("Matrix A");
        PRINT_HASHM(A);
    }
    list_write("   Calculating A Matrix... elapsed time", cpu_seconds());
}

void add_densem_hashm_genid(const densem& M, double weight, sparse_hashm& matrix,
                            std::optional<bool> skip_zero) {
    const auto& genId = genomic().data.genId;
    const bool skip = skip_zero.value_or(false);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t j = 1; j <= M.n; ++j) {
            const double v = weight * M.x(i, j);
            // The test is on the weighted product, so a weight of 0 leaves out every finite
            // element.
            if (skip && v == 0.0) continue;
            ADD_ELEMENT_HASHM(v, genId(i), genId(j), matrix);
        }
    }
}

}  // namespace quarnel
