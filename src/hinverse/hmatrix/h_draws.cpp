// Draws of breeding values with covariance H, the single-step relationship matrix of a
// sub-pedigree: genotyped animals through a genomic factor, the others through the pedigree.
#include "hinverse/hmatrix/h_draws.h"

#include <string>

#include "base/listout.h"
#include "genomic/a22inverse/a22i_products.h"
#include "hinverse/hmatrix/factor_products.h"
#include "hinverse/hmatrix/pedigree_draws.h"
#include "pedigree/colleau.h"

namespace quarnel {

namespace {

[[noreturn]] void fail(const std::string& what) { stop_with("ERROR in draw_bv_from_H: " + what); }

// The two row sets of U: `nonlisted`(j) the sub-pedigree number of the j-th animal that is not
// listed (increasing numbers), `row`(s) the row of U of sub-pedigree animal s.
struct subped_rows {
    Vec<int32_t> nonlisted;
    Vec<int32_t> row;
};

// Builds the row sets; the pedigree numbering must map animals 1..nsub onto 1..nsub and every
// listed animal must have its sub-pedigree number.
subped_rows rows_of(const sub_pedigree& sp) {
    subped_rows r{Vec<int32_t>(sp.nsub - sp.nlist, 0), Vec<int32_t>(sp.nsub, 0)};
    int32_t taken = 0;
    for (int32_t k = 1; k <= sp.nsub; ++k) {
        if (sp.ped2gen(k) > sp.nlist && ++taken <= r.nonlisted.size()) r.nonlisted(taken) = k;
    }
    bool onto = sp.iperm.size() >= sp.nsub && taken == sp.nsub - sp.nlist;
    for (int32_t j = 1; onto && j <= sp.nlist; ++j) {
        onto = sp.rgenid(j) >= 1 && sp.rgenid(j) <= sp.nsub;
    }
    for (int32_t k = 1; onto && k <= sp.nsub; ++k) {
        const int32_t s = sp.iperm(k);
        onto = s >= 1 && s <= sp.nsub && r.row(s) == 0;
        if (onto) r.row(s) = k;
    }
    if (!onto) fail("animals 1..nsub of the pedigree are not the sub-pedigree's animals");
    return r;
}

// Genotyped block (nlist x R) and non-genotyped block (nsub - nlist x R) from the rows of U.
void split_subped_U(const sub_pedigree& sp, const subped_rows& r, const Mat<double>& U,
                    Mat<double>& U1, Mat<double>& U2) {
    for (int64_t c = 1; c <= U.cols(); ++c) {
        for (int32_t j = 1; j <= sp.nlist; ++j) U2(j, c) = U(r.row(sp.rgenid(j)), c);
        for (int64_t j = 1; j <= U1.rows(); ++j) U1(j, c) = U(r.row(r.nonlisted(j)), c);
    }
}

// The two blocks back into the rows of U.
void merge_subped_U(const sub_pedigree& sp, const subped_rows& r, const Mat<double>& U1,
                    const Mat<double>& U2, Mat<double>& U) {
    for (int64_t c = 1; c <= U.cols(); ++c) {
        for (int32_t j = 1; j <= sp.nlist; ++j) U(r.row(sp.rgenid(j)), c) = U2(j, c);
        for (int64_t j = 1; j <= U1.rows(); ++j) U(r.row(r.nonlisted(j)), c) = U1(j, c);
    }
}

// P1 := A12 P2, column by column: P2 put at the listed animals' places of a vector of nsub,
// multiplied by A with Colleau's two passes, read at the non-listed places.
void A12_times_matrix(const sub_pedigree& sp, const subped_rows& r, const Mat<double>& P2,
                      Mat<double>& P1) {
    Vec<double> x(sp.nsub), y(sp.nsub), w(sp.nsub);
    for (int64_t c = 1; c <= P2.cols(); ++c) {
        x.fill(0.0);
        for (int32_t j = 1; j <= sp.nlist; ++j) x(sp.rgenid(j)) = P2(j, c);
        colleau_a_times_x(sp.nsub, sp.rped.ref(), sp.rf, y, x, w);
        for (int64_t j = 1; j <= P1.rows(); ++j) P1(j, c) = y(r.nonlisted(j));
    }
}

// U1 := L^-T D^-1/2 U1 with the factor P Ai11 P' = L D L' of the components, so that a column of
// standard deviates comes out with covariance Ai11^-1.
void Ai11_factor_Lt_solve(const a22ic& comp, Mat<double>& U1) {
    const auto q = static_cast<int32_t>(U1.rows());
    Vec<double> w(q);
    for (int64_t c = 1; c <= U1.cols(); ++c) {
        for (int32_t j = 1; j <= q; ++j) w(comp.iperm(j)) = U1(j, c);
        sparse_factor_back_solve(q, comp.Ai11f.ia, comp.Ai11f.ja, comp.Ai11f.a, w);
        for (int32_t j = 1; j <= q; ++j) U1(j, c) = w(comp.iperm(j));
    }
}

// U1 := (its solve with the factor of Ai11) + A12 A22^-1 U2.
void draw_ungenotyped_bv(const sub_pedigree& sp, const subped_rows& r, const a22ic& comp,
                         const Mat<double>& U2, Mat<double>& U1) {
    Mat<double> P2(U2.rows(), U2.cols(), 0.0), P1(U1.rows(), U1.cols(), 0.0);
    A22IC_TIMES_MATRIX(1.0, comp, U2.ref(), 0.0, P2.ref());
    A12_times_matrix(sp, r, P2, P1);
    Ai11_factor_Lt_solve(comp, U1);
    for (int64_t c = 1; c <= U1.cols(); ++c) {
        for (int64_t j = 1; j <= U1.rows(); ++j) U1(j, c) += P1(j, c);
    }
}

}  // namespace

void draw_bv_from_H(const sub_pedigree& subped, const a22ic& a22comp, Mat<double>& U,
                    const densem* LG, const densem* LGi, const apy_record* LApyGi) {
    const int factors = (LG != nullptr) + (LGi != nullptr) + (LApyGi != nullptr);
    if (factors == 0) fail("no genomic factor");
    if (factors > 1) fail("more than 1 genomic factor");
    if (U.rows() != subped.nsub) fail("size mismatch between subped and U");
    const int32_t nlist = subped.nlist, n1 = subped.nsub - nlist;
    // What the draw reads through these orders must exist: a mismatch would read past arrays.
    if (a22comp.ngen != nlist || a22ic_n1(a22comp) != n1 || a22comp.iperm.size() < n1) {
        fail("the A22-inverse components are not those of this sub-pedigree");
    }
    const int64_t order = LApyGi != nullptr ? int64_t{LApyGi->nCore} + LApyGi->nNoncore
                                            : (LG != nullptr ? LG : LGi)->n;
    if (order != nlist || (LApyGi != nullptr && LApyGi->iperm.size() != nlist)) {
        fail("genomic factor of order " + std::to_string(order) + " for " + std::to_string(nlist) +
             " listed animals");
    }
    const subped_rows rows = rows_of(subped);
    if (U.cols() == 0) return;
    Mat<double> U1(n1, U.cols()), U2(nlist, U.cols());
    split_subped_U(subped, rows, U, U1, U2);
    if (LG != nullptr) {
        dense_L_times_matrix(*LG, U2);
    } else if (LGi != nullptr) {
        dense_Lt_solve_matrix(*LGi, U2);
    } else {
        ApyGi_Lt_solve_matrix(*LApyGi, U2);
    }
    draw_ungenotyped_bv(subped, rows, a22comp, U2, U1);
    merge_subped_U(subped, rows, U1, U2, U);
}

}  // namespace quarnel
