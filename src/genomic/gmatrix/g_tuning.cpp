// Tuning G to A22: the selection of animals, the means of both matrices over it, the map
// a + b G of the chosen method, its table, and the update of G.
#include "genomic/gmatrix/g_tuning.h"

#include <cmath>
#include <cstdint>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

// The result holds positions in the genotyped order, not pedigree numbers, so it can index the
// rows and columns of G and A22 directly.
Vec<int32_t> selectIndividualA22(int32_t choice) {
    const auto& d = genomic().data;
    const int32_t n = d.n_genotyped;
    Vec<int32_t> sel;
    sel.raw().reserve(static_cast<size_t>(n));
    for (int32_t j = 1; j <= n; ++j) {
        bool take = false;
        if (choice == 1) {
            take = true;
        } else if (choice == 2 || choice == 3) {
            // genId leads from the genotyped position to the pedigree row, where a parent of 0
            // counts as unknown. An animal with sire 12 and dam 0 is taken by choice 2 but not by
            // choice 3.
            const int32_t id = d.genId(j);
            const int32_t sire = d.pedigree_array(id, 2), dam = d.pedigree_array(id, 3);
            take = choice == 2 ? (sire != 0 || dam != 0) : (sire != 0 && dam != 0);
        }
        if (take) sel.raw().push_back(j);
    }
    if (genomic().opt.msg >= 1) list_write("selectIndividualA22", choice, "#ind", sel.size());
    return sel;
}

namespace {

// Means of the diagonal, the off-diagonal and all elements of x on rows and columns `sel`.
tuning_means selected_means(const densem& x, const Vec<int32_t>& sel) {
    const double m = static_cast<double>(sel.size());
    double trace = 0.0, sum = 0.0;
    for (int64_t q = 1; q <= sel.size(); ++q) {
        // The column pointer is zero-based while the selected positions start at 1, hence the - 1
        // on each row index.
        const double* col = x.x.col(sel(q));
        for (int64_t p = 1; p <= sel.size(); ++p) sum += col[sel(p) - 1];
        trace += col[sel(q) - 1];
    }
    // For two animals with diagonals 1.0 and 1.2 and off-diagonals 0.2, trace is 2.2 and sum 2.6,
    // giving means 1.1, 0.2 and 0.65. One animal makes the off-diagonal mean 0/0, and an empty
    // selection makes all three 0/0.
    return {trace / m, (sum - trace) / (m * m - m), sum / (m * m)};
}

}  // namespace

tuning_map tuning_coefficients(int32_t method, const tuning_means& A, const tuning_means& G) {
    const auto& opt = genomic().opt;
    tuning_map m;
    switch (method) {
        case 1:
            // Maps the diagonal mean of G to 1 and its off-diagonal mean to 0, without using A.
            m.b = 1.0 / (G.diag - G.off);
            m.a = 1.0 - G.diag * m.b;
            break;
        case 2:
            // Maps both means of G onto those of A22: with A 1.02 and 0.12 and G 1.0 and 0.0, b is
            // 0.9 and a is 0.12. Equal diagonal and off-diagonal means of G divide by 0 here.
            m.b = (A.diag - A.off) / (G.diag - G.off);
            m.a = A.diag - G.diag * m.b;
            if (opt.msg >= 1) {
                list_write("sd -> a", m.a);
                list_write("w -> b ", m.b);
                list_write("da", A.diag);
                list_write("oa", A.off);
                list_write("dg", G.diag);
                list_write("og", G.off);
            }
            break;
        case 3:
        case 4:
            // A plain shift by the difference of the overall means. Method 4 shares these
            // coefficients; its extra scaling by 1 - a/2 is done in apply_tuning_map, so b stays 1
            // in the table and in tunedG_scale.
            m.b = 1.0;
            m.a = A.all - G.all;
            break;
        default:  // 9: the values of the option line
            m.b = opt.tunedG_scale;
            m.a = opt.tunedG_mean;
            break;
    }
    return m;
}

void print_tuning_table(const tuning_means& A, const tuning_means& G, const tuning_map* map) {
    const auto& opt = genomic().opt;
    const char* pair4 = "(4(a,1x,f7.3,' '))";
    write_format(6, pair4,
                 fmt_list("    Diagonal A: ", A.diag, "   Offdiagonal A: ", A.off,
                          "   All A: ", A.all, "   Difference:", A.diag - A.off));
    write_format(6, pair4,
                 fmt_list("    Diagonal G: ", G.diag, "   Offdiagonal G: ", G.off,
                          "   All G: ", G.all, "   Difference:", G.diag - G.off));
    write_format(6, pair4,
                 fmt_list("    Diff G Diag - G OffDiag: ", G.diag - G.off,
                          "   (da-oa)/(dg-og): ", (A.diag - A.off) / (G.diag - G.off)));
    write_format(6, pair4, fmt_list("    Diff A OffDiag - G OffDiag: ", A.off - G.off));
    write_format(6, pair4, fmt_list("    Diff A all - G all: ", A.all - G.all));
    // Statistics for a group of animals come without a map, and their table ends here.
    if (map == nullptr) return;
    // Shows alpha and beta multiplied by b, so 0.95 and 0.05 with b = 0.9 print as 0.855 and
    // 0.045. The options themselves are not changed.
    if (!opt.tunedG_first) {
        write_format(
            6, "(a,1x,f7.3,3x,a,1x,f7.3)",
            fmt_list("    New Alpha:", map->b * opt.alpha, "New Beta:", map->b * opt.beta));
    }
    write_format(6, "(a,f7.3,a,f7.3)", fmt_list("    a + G*b; a:", map->a, "       b:", map->b));
}

void apply_tuning_map(double* g, int64_t count, int32_t method, const tuning_map& map) {
    if (method == 4) {
        const double half = map.a / 2.0;
        // With a = 0.1 an element 0 becomes 0.1, an element 1 becomes 1.05 and an element 2 stays
        // 2. The b of the map plays no part in this branch.
        for (int64_t k = 0; k < count; ++k) g[k] = (map.a + g[k]) - g[k] * half;
    } else {
        for (int64_t k = 0; k < count; ++k) g[k] = map.a + map.b * g[k];
    }
}

void tune_g(densem& G, const densem& A22, int32_t method) {
    auto& opt = genomic().opt;
    // Tested before anything else because tuning_coefficients would take an unknown method as 9
    // and apply the option values.
    if (method != 1 && method != 2 && method != 3 && method != 4 && method != 9) {
        list_write("wrong option");
        stop(1);
    }
    const Vec<int32_t> sel = selectIndividualA22(opt.select_ind_tunedG);
    // Both means use the same selection, so the two matrices are compared over the same animals.
    const tuning_means A = selected_means(A22, sel);
    const tuning_means Gm = selected_means(G, sel);
    const tuning_map map = tuning_coefficients(method, A, Gm);
    const double a = map.a, b = map.b;
    list_write();
    write_format(6, "(a,i0)",
                 fmt_list(" Tuning: Scale G matrix according to A22 -  Method: ", method));
    print_tuning_table(A, Gm, &map);
    write_format(6, "(a,i0)", fmt_list(" Method to select individuals: ", opt.select_ind_tunedG));
    write_format(6, "(a,i0)",
                 fmt_list(" Number of individual selected: ", static_cast<int32_t>(sel.size())));

    // Coefficients that are not numbers would be written into every element of G and then
    // inverted; the table above shows why, and the run ends here with G unchanged.
    if (!std::isfinite(a) || !std::isfinite(b)) {
        list_write(
            "ERROR: tune_g() tuning coefficients are not finite: too few animals selected "
            "or equal diagonal and off-diagonal means of G; G not tuned");
        stop(1);
    }

    // The map goes to all n * n elements, not just to those of the selected animals.
    apply_tuning_map(G.x.data(), static_cast<int64_t>(G.n) * G.n, method, map);
    // Stored only after G has been changed, so a stopped run leaves the options as they were.
    // Method 9 takes its a and b from these same two fields.
    opt.tunedG_mean = a;
    opt.tunedG_scale = b;
}

}  // namespace quarnel
