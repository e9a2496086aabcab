// The dense-matrix genomic products for iteration on data: block, column, bordered and
// block-coded forms over the genotyped animals' levels.
#include "genomic/mme/dense_iod_products.h"

#include <algorithm>
#include <string>

#include "base/listout.h"
#include "dense/timed_blas.h"
#include "genomic/mme/group_columns.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"

namespace quarnel {

namespace {

// Level of genotyped animal t in the block named by `code` ('0', 'A' or 'G').
int32_t block_level(char code, int32_t t) {
    // The 'A' levels follow the pedigree codes and the 'G' levels follow the 'A' levels. With
    // max_ped_code 100 and n_genotyped 5, t = 2 gives level 102 for 'A' and 107 for 'G'. Any other
    // code falls through to the animal's own level, so codes have to be checked by the caller.
    const auto& d = genomic().data;
    if (code == 'A') return d.max_ped_code + t;
    if (code == 'G') return d.max_ped_code + d.n_genotyped + t;
    return d.genId(t);
}

// Both thresholds use the module's message level, so callers set that level first.
void size_lines(int64_t order, const Vec<double>& y, const Vec<double>& x) {
    const int32_t msg = genomic().opt.msg;
    if (msg >= 3) list_write("Ax_g_usr_add_densem_mt", order);
    if (msg >= 10) list_write("Ay=z size y, z", y.size(), x.size());
}

void check_order(const densem& A) {
    if (A.n == 0) {
        list_write("Ax_g_usr_add_densem_mt: n=0");
        stop(1);
    }
}

// Up to the first 20 values of a work vector after the block code and a label.
template <class T>
void debug_line(std::string_view code, const char* label, const Vec<T>& v) {
    list_line l;
    l << code << label;
    for (int64_t i = 1; i <= std::min<int64_t>(v.size(), 20); ++i) l << v(i);
    console_line(l.str());
}

// The block form between the level blocks `dst_code` (targets) and `src_code` (sources).
void block_form(const densem& A, Vec<double>& y, const Vec<double>& x, int32_t e0,
                const Vec<int32_t>& offsets, int32_t s, int32_t ntrait, double scale, bool solve,
                char dst_code, char src_code, std::string_view debug_code) {
    const int32_t ng = genomic().data.n_genotyped;
    const group_layout g = make_group_layout(e0, s, ntrait, model_desc.G);
    Vec<int32_t> src(ng), dst(ng);
    Vec<double> v(ng), w(ng);
    // Each source and target pair is handled on its own, so a source is multiplied again for every
    // target it reaches. With s = 1, two traits and no zero in Ginv that makes four products,
    // where the column form makes two.
    for (int32_t k1 = 1; k1 <= s; ++k1) {
        for (int32_t k2 = 1; k2 <= s; ++k2) {
            for (int32_t t1 = 1; t1 <= ntrait; ++t1) {
                for (int32_t t2 = 1; t2 <= ntrait; ++t2) {
                    const double gv = g.g(g.comb(k1, t1), g.comb(k2, t2));
                    if (gv == 0.0) continue;  // a NaN is used
                    for (int32_t t = 1; t <= ng; ++t) {
                        // The source uses k1 and t1, the target below k2 and t2. With offset 10,
                        // level 3, two traits and trait 1 the equation is (10 + 3 - 1) * 2 + 1 =
                        // 25.
                        src(t) = equation_number(ntrait, offsets(e0 + k1 - 1),
                                                 block_level(src_code, t), t1);
                        dst(t) = equation_number(ntrait, offsets(e0 + k2 - 1),
                                                 block_level(dst_code, t), t2);
                        v(t) = x(src(t));
                    }
                    const double f = scale * gv;
                    if (solve) {
                        const int32_t zeros =
                            static_cast<int32_t>(std::count(v.begin(), v.end(), 0.0));
                        // Only exact zeros count. The continue also skips the update of y, which
                        // matters because w still holds the previous pair's result.
                        if (zeros == ng) {
                            // A zero source adds nothing; the other pairs still do.
                            list_write(ng, zeros);
                            continue;
                        }
                        // The solver gets v unscaled and the factor is applied to its result,
                        // while the product branch scales v first. Both operations are linear, so
                        // the factor may go on either side.
                        genomic_pcg_solve(A, v, w);
                        for (int32_t t = 1; t <= ng; ++t) w(t) *= f;
                    } else {
                        for (int32_t t = 1; t <= ng; ++t) v(t) *= f;
                        genomic_mat_vec(A, v.data(), w.data());
                    }
                    // Added, not assigned: several sources can reach the same target, and y keeps
                    // what it held on entry.
                    for (int32_t t = 1; t <= ng; ++t) y(dst(t)) += w(t);
                    // The plain block form passes an empty code and so never prints these lines;
                    // only the block-coded form does.
                    if (!debug_code.empty() && genomic().opt.msg > 9) {
                        debug_line(debug_code, " genidx1: ", src);
                        debug_line(debug_code, " genidx2: ", dst);
                        debug_line(debug_code, " x: ", v);
                        debug_line(debug_code, " ygenid: ", w);
                    }
                }
            }
        }
    }
}

}  // namespace

void Ax_g_usr_add_densem_mt(const densem& A, Vec<double>& y, const Vec<double>& x, int32_t e0,
                            const Vec<int32_t>& offsets, int32_t s, int32_t ntrait, double scale,
                            std::optional<bool> solve, std::optional<int32_t> msg) {
    set_module_msg(msg);
    size_lines(A.n, y, x);
    check_order(A);
    // Code '0' on both sides places sources and targets at the genotyped animals' own levels.
    block_form(A, y, x, e0, offsets, s, ntrait, scale, solve.value_or(false), '0', '0', "");
}

void Ax_g_usr_add_densem_mt_2(const densem& A, Vec<double>& y, const Vec<double>& x, int32_t e0,
                              const Vec<int32_t>& offsets, int32_t s, int32_t ntrait, double scale,
                              std::optional<bool> solve, std::optional<int32_t> msg) {
    set_module_msg(msg);
    size_lines(A.n, y, x);
    check_order(A);
    const int32_t ng = genomic().data.n_genotyped;
    const group_layout g = make_group_layout(e0, s, ntrait, model_desc.G);
    const auto eqs = [&](int32_t k, int32_t t, Vec<int32_t>& eq) {
        genotyped_equations(e0 + k - 1, t, ntrait, offsets, eq);
    };
    Mat<double> X;
    Vec<int32_t> map, eq;
    const int32_t c = gather_group_columns(g, x, ng, eqs, X, map, eq);
    Vec<double> v(ng), w(ng);
    // Placed outside the loop, so the option is checked once, and also when no column was
    // gathered.
    if (!solve.value_or(false)) check_mat_vec_option();
    for (int32_t col = 1; col <= c; ++col) {
        // Points into X itself: each column is the input of its product and then receives the
        // result, so no second array of that size is needed.
        double* xc = X.col(col);
        if (solve.value_or(false)) {
            const int32_t zeros = static_cast<int32_t>(std::count(xc, xc + ng, 0.0));
            if (zeros == ng) {
                list_write(ng, zeros);  // A^-1 0 = 0: the column stays as it is
                continue;
            }
            // The solver takes whole vectors rather than a pointer into X, hence the copy.
            std::copy(xc, xc + ng, v.data());
            genomic_pcg_solve(A, v, w);
        } else {
            genomic_mat_vec(A, xc, w.data());
        }
        // The result goes through w because the column is still being read while the product is
        // formed.
        std::copy(w.data(), w.data() + ng, xc);
    }
    Vec<double> sum;
    // X now holds the matrix times each source. Ginv and scale enter only here, which is why the
    // loop above multiplies each source once whatever the number of targets.
    scatter_group_columns(g, X, map, scale, eqs, y, eq, sum);
}

void Ax_g_usr_add_densem_mt_3(const Mat<double>& B, const Mat<double>& S, Vec<double>& y,
                              const Vec<double>& x, int32_t e0, const Vec<int32_t>& offsets,
                              int32_t s, int32_t ntrait, double scale, int32_t block_offset,
                              int32_t nb, std::optional<int32_t> msg) {
    set_module_msg(msg);
    // The order is only for the message; an empty B is shown as 0.
    size_lines(B.rows() >= 1 && B.cols() >= 1 ? B.rows() * B.cols() : 0, y, x);
    // Leaves y untouched, though the message level has already been changed and the sizes printed.
    if (nb < 1) return;
    const int32_t ng = genomic().data.n_genotyped;
    const int64_t rows = static_cast<int64_t>(ng) + nb;
    const group_layout g = make_group_layout(e0, s, ntrait, model_desc.G);
    // Rows 1 to ng are the genotyped animals and rows ng + 1 to ng + nb the block levels. With ng
    // = 4 and nb = 2, rows 5 and 6 are levels block_offset + 1 and block_offset + 2. The split of
    // each column below relies on this order, and eq must have room for all ng + nb entries.
    const auto eqs = [&](int32_t k, int32_t t, Vec<int32_t>& eq) {
        genotyped_equations(e0 + k - 1, t, ntrait, offsets, eq);
        for (int32_t j = 1; j <= nb; ++j) {
            eq(ng + j) = equation_number(ntrait, offsets(e0 + k - 1), block_offset + j, t);
        }
    };
    Mat<double> X;
    Vec<int32_t> map, eq;
    const int32_t c = gather_group_columns(g, x, rows, eqs, X, map, eq);
    // Separate results for the two parts: wg needs the old block part and wb needs both old parts,
    // so neither may be overwritten until both are done.
    Vec<double> wg(ng), wb(nb);
    const int32_t ld = static_cast<int32_t>(rows);
    for (int32_t col = 1; col <= c; ++col) {
        double* xg = X.col(col);
        double* xb = xg + ng;
        if (genomic().opt.whichMatVecMult == 2) {
            // wg = -B xb; wb = -B' xg + S xb, S by its lower triangle.
            INTERFACE_BLAS_DGEMM('N', 'N', ng, 1, nb, -1.0, B.data(), ng, xb, ld, 0.0, wg.data(),
                                 ng);
            INTERFACE_BLAS_DGEMM('T', 'N', nb, 1, ng, -1.0, B.data(), ng, xg, ld, 0.0, wb.data(),
                                 nb);
            // The factor 1.0 before wb adds S xb to the -B' xg already there. It has to follow the
            // DGEMM, whose factor 0.0 would wipe it out.
            INTERFACE_BLAS_DSYMM('L', 'L', nb, 1, 1.0, S.data(), nb, xb, ld, 1.0, wb.data(), nb);
        } else {
            // The genotyped part depends on the block part alone, since the upper left block of
            // the bordered matrix is zero.
            for (int32_t i = 1; i <= ng; ++i) {
                double a = 0.0;
                // B is indexed from 1 and the raw column pointer from 0, hence j - 1.
                for (int32_t j = 1; j <= nb; ++j) a -= B(i, j) * xb[j - 1];
                wg(i) = a;
            }
            for (int32_t j = 1; j <= nb; ++j) {
                double a = 0.0;
                for (int32_t i = 1; i <= ng; ++i) a -= B(i, j) * xg[i - 1];
                wb(j) = a;
            }
            // Reads both triangles of S, so S must be stored in full here; with only the lower
            // triangle filled, this branch and the BLAS branch would give different results.
            for (int32_t i = 1; i <= nb; ++i) {
                double a = 0.0;
                for (int32_t j = 1; j <= nb; ++j) a += S(i, j) * xb[j - 1];
                wb(i) += a;
            }
        }
        std::copy(wg.data(), wg.data() + ng, xg);
        std::copy(wb.data(), wb.data() + nb, xb);
    }
    Vec<double> sum;
    // The same callback covers the block rows, so the block levels' equations are updated together
    // with the animals'.
    scatter_group_columns(g, X, map, scale, eqs, y, eq, sum);
}

void Ax_g_usr_add_densem_mt_4(const densem& M, Vec<double>& y, const Vec<double>& z, int32_t effect,
                              const Vec<int32_t>& address, int32_t group_size, int32_t ntrait,
                              double scale, std::string_view block, std::optional<bool> solve,
                              std::optional<int32_t> msg) {
    set_module_msg(msg);
    if (genomic().opt.msg > 2) list_write("Ax_g_usr_add_densem_mt", M.n);
    check_order(M);
    static constexpr std::string_view codes[] = {"00", "A0", "G0", "0A", "0G", "AA", "GG"};
    // Checked here because block_level treats an unknown character as the animal's own level, so a
    // code such as "X0" would otherwise run as "00". The list also assures the two characters that
    // block[0] and block[1] read below.
    if (std::find(std::begin(codes), std::end(codes), block) == std::end(codes)) {
        list_write("Ax_g_usr_add_densem_mt_4: unknown block code \"", block,
                   "\"; expected 00, A0, G0, 0A, 0G, AA or GG");
        stop(1);
    }
    // The full code is passed once more as the label of the debug lines.
    block_form(M, y, z, effect, address, group_size, ntrait, scale, solve.value_or(false), block[0],
               block[1], block);
}

void Ax_g_usr_add_mt_dense_symm(const dense_symm&, Vec<double>&, const Vec<double>&, int32_t,
                                const Vec<int32_t>&, int32_t, int32_t, double, std::optional<bool>,
                                std::optional<int32_t>) {
    list_write("Ax_g_usr_add_mt_dense_symm  NOT implemeted");
    stop(1);
}

}  // namespace quarnel
