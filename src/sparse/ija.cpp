// Compressed-row matrices: release, element access, assignment, widening and narrowing
// copies, and row sorting, one template for the "IJA4" and "IJA8" forms.
#include "sparse/ija.h"

#include <cstdint>

#include "base/listout.h"
#include "sparse/sort_utils.h"

namespace quarnel {

namespace {

// Forgets everything but the sorted flag.
template <class P>
void nullify(sparse_ija_form<P>& m) {
    m.n = 0;
    m.ncols = 0;
    m.nel = 0;
    m.inverted = false;
    m.tag = ija_tag<P>();
    m.ia.clear();
    m.ja.clear();
    m.a.clear();
}

template <class P>
void release(sparse_ija_form<P>& m) {
    nullify(m);
    // Without this a later matrix built in the same record could pass for sorted.
    m.sorted = false;
}

template <class P>
double get_element(const char* routine, int32_t i, int32_t j, const sparse_ija_form<P>& m) {
    // Only the row is checked; a column outside the matrix simply matches nothing and yields 0.
    if (i < 1 || i > m.n || m.ia.size() < static_cast<int64_t>(m.n) + 1) {
        stop_with(routine, ": row outside the matrix:", i, "order", m.n);
    }
    const P* ia = m.ia.data();
    const int32_t* ja = m.ja.data();
    // Row starts count from 1 and the arrays from 0: with ia = 1, 4, 6 row 2 covers k = 4 and 5,
    // read at ja[3] and ja[4]. The scan is linear, so it works on unsorted rows too.
    for (int64_t k = ia[i - 1]; k < ia[i]; ++k) {
        if (ja[k - 1] == j) return m.a.data()[k - 1];
    }
    return 0.0;
}

template <class P>
void copy(sparse_ija_form<P>& t, const sparse_ija_form<P>& s) {
    // Releasing the target first would empty the source if both were one record.
    if (&t == &s) return;
    if (t.allocated()) release(t);
    t.n = s.n;
    t.ncols = s.ncols;
    t.nel = s.nel;
    t.sorted = s.sorted;
    t.ia = s.ia;
    t.ja = s.ja;
    t.a = s.a;
    t.tag = s.tag;
    t.inverted = s.inverted;
}

}  // namespace

void DESTROY_IJA(sparse_ija& m) { release(m); }
void DESTROY_IJA8(sparse_ija8& m) { release(m); }
void RELEASE_IJA(sparse_ija& m) {
    // A record without arrays is left wholly as it is, its sorted flag and header included.
    if (m.allocated()) release(m);
}
void RELEASE_IJA8(sparse_ija8& m) {
    if (m.allocated()) release(m);
}
void NULLIFY_SPARSE_IJA(sparse_ija& m) { nullify(m); }
void NULLIFY_SPARSE_IJA8(sparse_ija8& m) { nullify(m); }

double GET_ELEMENT_IJA(int32_t i, int32_t j, const sparse_ija& m) {
    return get_element("GET_ELEMENT_IJA", i, j, m);
}
double GET_ELEMENT_IJA8(int32_t i, int32_t j, const sparse_ija8& m) {
    return get_element("GET_ELEMENT_IJA8", i, j, m);
}

void COPY_IJA(sparse_ija& target, const sparse_ija& source) { copy(target, source); }
void COPY_IJA8(sparse_ija8& target, const sparse_ija8& source) { copy(target, source); }

void CONVERT_IJA_IJA8(sparse_ija8& target, const sparse_ija& source) {
    if (target.allocated()) release(target);
    target.n = source.n;
    target.nel = source.nel;
    target.ia.resize(source.ia.size());
    // Of the arrays only the row pointers differ in width between the forms, so they are converted
    // one by one while ja and a are copied whole.
    for (int64_t k = 1; k <= source.ia.size(); ++k) target.ia(k) = source.ia(k);
    target.ja = source.ja;
    target.a = source.a;
    target.inverted = source.inverted;
}

void CONVERT_IJA8_IJA(sparse_ija& target, const sparse_ija8& source) {
    if (target.allocated()) release(target);
    // The row pointers reach nel + 1, which must fit as well.
    if (source.nel >= INT32_MAX) {
        // 2147483646 elements still pass, since the last row pointer is then 2147483647.
        list_write("CONVERT_IJA8_IJA: too many elements found in a ija8 matrix");
        stop_with("The upper limit & actual number of elements", INT32_MAX, source.nel);
    }
    target.n = source.n;
    target.nel = static_cast<int32_t>(source.nel);
    target.ia.resize(source.ia.size());
    for (int64_t k = 1; k <= source.ia.size(); ++k) {
        target.ia(k) = static_cast<int32_t>(source.ia(k));
    }
    target.ja = source.ja;
    target.a = source.a;
    target.inverted = source.inverted;
}

void SORT_IJA(sparse_ija& m) {
    // An upper row still begins with its diagonal afterwards, as 2, 5, 3 in row 2 becomes 2, 3, 5.
    // A row holding both triangles may not: 3, 1 in row 3 becomes 1, 3.
    sort_ija_columns(m.n, m.ia, m.ja, m.a);
    m.sorted = true;
}

void SORT_IJA8(sparse_ija8& m) {
    sort_ija8_columns(m.n, m.ia, m.ja, m.a);
    m.sorted = true;
}

}  // namespace quarnel
