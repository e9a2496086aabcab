// Tuning G to A22: the selection of animals, the means of both matrices over it, the map
// a + b G of the chosen method, its table, and the update of G.
#include "genomic/gmatrix/g_tuning.h"

#include <cmath>
#include <cstdint>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "genomic/setup/genomic_state.h"

namespace quarnel {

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

struct sub_means {
    double diag = 0.0, off = 0.0, all = 0.0;
};

// Means of the diagonal, the off-diagonal and all elements of x on rows and columns `sel`.
sub_means selected_means(const densem& x, const Vec<int32_t>& sel) {
    const double m = static_cast<double>(sel.size());
    double trace = 0.0, sum = 0.0;
    for (int64_t q = 1; q <= sel.size(); ++q) {
        const double* col = x.x.col(sel(q));
        for (int64_t p = 1; p <= sel.size(); ++p) sum += col[sel(p) - 1];
        trace += col[sel(q) - 1];
    }
    return {trace / m, (sum - trace) / (m * m - m), sum / (m * m)};
}

}  // namespace

void tune_g(densem& G, const densem& A22, int32_t method) {
    auto& opt = genomic().opt;
    if (method != 1 && method != 2 && method != 3 && method != 4 && method != 9) {
        list_write("wrong option");
        stop(1);
    }
    const Vec<int32_t> sel = selectIndividualA22(opt.select_ind_tunedG);
    const sub_means A = selected_means(A22, sel);
    const sub_means Gm = selected_means(G, sel);
    const double dA = A.diag, oA = A.off, allA = A.all;
    const double dG = Gm.diag, oG = Gm.off, allG = Gm.all;

    double a = 0.0, b = 1.0;
    switch (method) {
        case 1:
            b = 1.0 / (dG - oG);
            a = 1.0 - dG * b;
            break;
        case 2:
            b = (dA - oA) / (dG - oG);
            a = dA - dG * b;
            if (opt.msg >= 1) {
                list_write("sd -> a", a);
                list_write("w -> b ", b);
                list_write("da", dA);
                list_write("oa", oA);
                list_write("dg", dG);
                list_write("og", oG);
            }
            break;
        case 3:
        case 4:
            b = 1.0;
            a = allA - allG;
            break;
        default:  // 9: the values of the option line
            b = opt.tunedG_scale;
            a = opt.tunedG_mean;
            break;
    }

    list_write();
    write_format(6, "(a,i0)",
                 fmt_list(" Tuning: Scale G matrix according to A22 -  Method: ", method));
    const char* pair4 = "(4(a,1x,f7.3,' '))";
    write_format(6, pair4,
                 fmt_list("    Diagonal A: ", dA, "   Offdiagonal A: ", oA, "   All A: ", allA,
                          "   Difference:", dA - oA));
    write_format(6, pair4,
                 fmt_list("    Diagonal G: ", dG, "   Offdiagonal G: ", oG, "   All G: ", allG,
                          "   Difference:", dG - oG));
    write_format(6, pair4,
                 fmt_list("    Diff G Diag - G OffDiag: ", dG - oG,
                          "   (da-oa)/(dg-og): ", (dA - oA) / (dG - oG)));
    write_format(6, pair4, fmt_list("    Diff A OffDiag - G OffDiag: ", oA - oG));
    write_format(6, pair4, fmt_list("    Diff A all - G all: ", allA - allG));
    if (!opt.tunedG_first) {
        write_format(6, "(a,1x,f7.3,3x,a,1x,f7.3)",
                     fmt_list("    New Alpha:", b * opt.alpha, "New Beta:", b * opt.beta));
    }
    write_format(6, "(a,f7.3,a,f7.3)", fmt_list("    a + G*b; a:", a, "       b:", b));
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

    const int64_t nn = static_cast<int64_t>(G.n) * G.n;
    double* g = G.x.data();
    if (method == 4) {
        const double half = a / 2.0;
        for (int64_t k = 0; k < nn; ++k) g[k] = (a + g[k]) - g[k] * half;
    } else {
        for (int64_t k = 0; k < nn; ++k) g[k] = a + b * g[k];
    }
    opt.tunedG_mean = a;
    opt.tunedG_scale = b;
}

}  // namespace quarnel
