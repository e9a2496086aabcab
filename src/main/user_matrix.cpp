// User-supplied (co)variance matrices: reading, optional inversion, and the Kronecker addition.
#include "main/user_matrix.h"

#include <string>

#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "model/data_lines.h"
#include "model/structures.h"
#include "sparse/ija.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

user_file_state user_file_module;

void reset_user_file_module() { user_file_module = user_file_state{}; }

namespace {

// A read into A: every element (i, j) and its mirror, checked against the run's triangle `st`.
int32_t read_user_matrix(const model_description& m, int32_t e, int32_t unit, sparse_hashm& A,
                         Vec<uint8_t>* covered, user_file_state& st) {
    const int32_t nlev = m.nlev(e);
    int32_t count = 0;
    int32_t i = 0, j = 0;
    double value = 0.0;
    const std::string file(trim(m.random_file(e)));
    while (read_user_matrix_line(unit, file, i, j, value)) {
        ++count;
        for (int32_t index : {i, j}) {
            if (index < 1 || index > nlev) {
                stop_with("user matrix index out of range in file ", file, ", line",
                          line_number(unit), ":", index, " not in 1 ..", nlev);
            }
            if (covered) (*covered)(index) = 1;
        }
        if (i != j) {
            if (st.triangle == 0) st.triangle = i < j ? 1 : 2;
            if ((st.triangle == 1 && i > j) || (st.triangle == 2 && i < j)) {
                stop_with("Mixed upper and lower diagonals in g_usr_inv:", i, j, value, " in file ",
                          file, ", line", line_number(unit));
            }
        }
        ADD_ELEMENT_HASHM(value, i, j, A);
        if (i != j) ADD_ELEMENT_HASHM(value, j, i, A);
        if (i > st.max_row) st.max_row = i;
        if (j > st.max_col) st.max_col = j;
        if (i == j && i > st.max_diag) st.max_diag = i;
    }
    return count;
}

// Stops when the factorisation of the user's matrix dropped levels that the default road's
// dependency test keeps (the supernodal solver's absolute pivot tolerance drops a level whose
// diagonal is not above it, whatever the rest): their rows of the inverse would be 0, and the
// effect would lose its prior there without a word.
void check_diagonal_drops(const sparse_ija& a_ija, std::string_view file) {
    const tornixe_independent_drops drops = tornixe_find_independent_drops(a_ija);
    if (drops.count == 0) return;
    const std::string tol = shortest_real_text(drops.tolerance);
    list_write("g_usr_inv: the supernodal solver dropped " + std::to_string(drops.count) +
               " levels of the matrix in file " + std::string(file) +
               " that the default road keeps (a pivot not below " +
               shortest_general_text(tornixe_dependency_ratio) +
               " times their diagonal); the first is level " + std::to_string(drops.first) +
               ", diagonal " + shortest_real_text(drops.diagonal) + ", pivot " +
               shortest_real_text(drops.pivot));
    list_write(
        "likely cause: a matrix whose scale is too small for the supernodal solver's "
        "absolute pivot tolerance " +
        tol +
        ": rescale the matrix and the (co)variances of its effect, or leave out OPTION "
        "use_kelpo to solve on the default road");
    stop(1);
}

// Stops when the factorisation of the user's matrix met pivots clearly below 0, or when a level
// has a diagonal of 0 beside other values: a (co)variance matrix or its inverse that is not
// positive semi-definite cannot be a prior, and the equations would either drop levels without a
// word or, where records hide it, solve another model.
void check_negative_pivots(const sparse_ija& a_ija, std::string_view file) {
    const tornixe_negative_pivots neg = tornixe_find_negative_pivots(a_ija);
    if (neg.count == 0 && neg.zero_diagonals == 0) return;
    const std::string head =
        "g_usr_inv: the matrix in file " + std::string(file) + " is not positive semi-definite: ";
    if (neg.count > 0) {
        list_write(head + std::to_string(neg.count) +
                   " pivots of its factorisation are negative (below -" +
                   shortest_general_text(neg.tolerance) +
                   " times their diagonal); the first is level " + std::to_string(neg.first) +
                   ", diagonal " + shortest_real_text(neg.diagonal) + ", pivot " +
                   shortest_real_text(neg.pivot));
    } else {
        list_write(head + std::to_string(neg.zero_diagonals) +
                   " levels have a diagonal of 0 but other values in their row or column; the "
                   "first is level " +
                   std::to_string(neg.zero_first) + ", diagonal 0, beside " +
                   shortest_real_text(neg.beside_value) + " at level " +
                   std::to_string(neg.beside));
    }
    stop(1);
}

// A := A^-1 by one factorisation and a unit right-hand side per level.
void invert_user_matrix(int32_t nlev, sparse_hashm& A, std::string_view file) {
    sparse_ija a_ija;
    CONVERT_HASH_IJA(a_ija, A);
    DESTROY_SPARSE_HASHM(A);
    INIT_SPARSE_HASHM8(A, nlev);
    list_write("a_usr_ija");
    // The ordering file is the equations' own: the inversion's ordering is not written there.
    TORNIXER4("factorize", a_ija, {.ordering_file = false});
    check_negative_pivots(a_ija, file);
    check_diagonal_drops(a_ija, file);
    Vec<double> b(nlev, 0.0), x(nlev, 0.0);
    for (int32_t k = 1; k <= nlev; ++k) {
        b.fill(0.0);
        b(k) = 1.0;
        TORNIXER4("solve", a_ija, {.RS8 = b, .SOL8 = x});
        for (int32_t i = 1; i <= nlev; ++i) {
            if (x(i) != 0.0) ADD_ELEMENT_HASHM(x(i), k, i, A);
        }
    }
    DESTROY_IJA(a_ija);
}

}  // namespace

void check_user_matrices(const model_description& m, int32_t first_unit) {
    // The rounds' reads print the largest indices over every file read so far: this read, of
    // the same files, leaves that state as it found it, and checks the triangles as they will.
    const user_file_state before = user_file_module;
    for (int32_t e = 1; e <= m.neff; ++e) {
        const int32_t code = m.random_type(e);
        if (code != rt_user_file && code != rt_user_file_i) continue;
        const int32_t unit = first_unit + e;
        // A user_file_i matrix is checked where it is inverted, every round; an empty file stops
        // in the round's read.
        sparse_ija a_ija;
        bool factorize = false;
        {
            // The hash is gone before the factorisation, which then holds the compressed copy
            // and its factor only.
            sparse_hashm A;
            NULLIFY_SPARSE_HASHM(A);
            INIT_SPARSE_HASHM8(A, m.nlev(e));
            rewind_unit(unit);
            const int32_t count = read_user_matrix(m, e, unit, A, nullptr, user_file_module);
            rewind_unit(unit);
            factorize = code == rt_user_file && count > 0;
            if (factorize) CONVERT_HASH_IJA(a_ija, A);
            DESTROY_SPARSE_HASHM(A);
        }
        if (factorize) {
            // The package reuses its ordering for a matrix of the order it holds, whatever its
            // pattern: it starts empty here, and the equations of round 1 after it, as they
            // would without this check. The check writes no file: the ordering file is the
            // rounds' own, and a run that stops here leaves the earlier one as it was.
            TORNIXER4("reset", a_ija);
            TORNIXER4("factorize", a_ija, {.ordering_file = false});
            check_negative_pivots(a_ija, trim(m.random_file(e)));
            TORNIXER4("reset", a_ija);
            DESTROY_IJA(a_ija);
        }
    }
    user_file_module = before;
}

void g_usr_inv(const model_description& m, int32_t e, std::string_view type, int32_t unit,
               const Vec<int32_t>& offsets, sparse_hashm& lhs, Vec<uint8_t>* covered) {
    const int32_t nlev = m.nlev(e);
    if (covered) covered->assign(nlev, 0);
    sparse_hashm A;
    NULLIFY_SPARSE_HASHM(A);
    INIT_SPARSE_HASHM8(A, nlev);
    const int32_t count = read_user_matrix(m, e, unit, A, covered, user_file_module);
    list_write("g_usr_inv: read ", count, " elements");
    if (count == 0) stop_with("User defined file for effect ", e, " empty");
    const user_file_state& st = user_file_module;
    list_write("largest row, column, diagonal:", st.max_row, st.max_col, st.max_diag);
    if (type.substr(0, 3) == "inv") invert_user_matrix(nlev, A, trim(m.random_file(e)));
    if (nlev <= 20) {
        list_write("user defined matrix");
        PRINT_HASHM(A);
    }
    for (const group_pair& p : group_pairs(m, e, true)) {
        for (int64_t slot = 1; slot <= A.capacity; ++slot) {
            const double row_value = A.entries(1, slot);
            if (row_value == 0.0) continue;
            const int32_t row = static_cast<int32_t>(row_value);
            const int32_t col = static_cast<int32_t>(A.entries(2, slot));
            const double v = A.entries(3, slot) * p.d;
            const int32_t eq_row = equation_number(m.ntrait, offsets(p.eff1), row, p.t1);
            const int32_t eq_col = equation_number(m.ntrait, offsets(p.eff2), col, p.t2);
            ADD_ELEMENT_HASHM(v, eq_row, eq_col, lhs);
            if (row != col) ADD_ELEMENT_HASHM(v, eq_col, eq_row, lhs);
        }
    }
    DESTROY_SPARSE_HASHM(A);
}

}  // namespace quarnel
