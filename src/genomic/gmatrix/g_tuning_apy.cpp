// Tuning of the APY blocks of G to A22 from the statistics kept in the apy record.
#include "genomic/gmatrix/g_tuning_apy.h"

#include <cmath>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "genomic/apy/apy_report.h"
#include "genomic/gmatrix/g_tuning.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

void label_value(std::string_view label, double value) {
    write_format(6, "(a,1x,f7.3,' ')", fmt_list(label, value));
}

}  // namespace

void tune_g_apy(apy_record& apy, int32_t method) {
    auto& opt = genomic().opt;
    if (method != 1 && method != 2 && method != 3 && method != 4 && method != 9) {
        list_write("wrong option");
        stop(1);
    }
    const double n2 = static_cast<double>(apy.nGen) * static_cast<double>(apy.nGen);
    const double allA = apy.sumA22_all / n2, allG = apy.sumG_all / n2;
    compute_apy_g_averages(apy);
    const tuning_means A{apy.avg_diag_A22, apy.avg_offd_A22, allA};
    const tuning_means G{apy.avg_diag_G, apy.avg_offd_G, allG};
    const tuning_map map = tuning_coefficients(method, A, G);

    list_write();
    write_format(6, "(a,i0)",
                 fmt_list(" Tuning: Scale G matrix according to A22 -  Method: ", method));
    console_line("   Statistics for all genotyped animals:");
    print_tuning_table(A, G, &map);

    // One group of animals: the means of its diagonal and off-diagonal, and the mean of all its
    // elements from the two sums over a square of k^2 elements.
    const auto group = [](const char* title, double k, double dA, double oA, double sdA, double soA,
                          double dG, double oG, double sdG, double soG) {
        console_line("");
        console_line(title);
        const double k2 = k * k;
        print_tuning_table({dA, oA, (sdA + soA) / k2}, {dG, oG, (sdG + soG) / k2}, nullptr);
    };
    group("   Statistics for proven (core) animals:", apy.nCore, apy.avgA22_diag_pp,
          apy.avgA22_offd_pp, apy.sumA22_diag_pp, apy.sumA22_offd_pp, apy.avg_diag_pp,
          apy.avg_offd_pp, apy.sum_diag_pp, apy.sum_offd_pp);
    group("   Statistics for young (non-core) animals:", apy.nNoncore, apy.avgA22_diag_yy,
          apy.avgA22_offd_yy, apy.sumA22_diag_yy, apy.sumA22_offd_yy, apy.avg_diag_yy,
          apy.avg_offd_yy, apy.sum_diag_yy, apy.sum_offd_yy);
    console_line("");
    console_line("   Statistics for relationship between proven and young animals:");
    label_value("    All A: ", apy.avgA22_offd_py);
    label_value("    All G: ", apy.avg_offd_py);
    label_value("    Diff A all - G all: ", apy.avgA22_offd_py - apy.avg_offd_py);
    console_line("");

    // Coefficients that are not numbers would be written into every block element and then
    // inverted; the table shows why, and the run ends with the blocks unchanged.
    if (!std::isfinite(map.a) || !std::isfinite(map.b)) {
        list_write(
            "ERROR: tune_g_apy() tuning coefficients are not finite: equal diagonal and "
            "off-diagonal means of G; G not tuned");
        stop(1);
    }
    apply_tuning_map(apy.Gpp.data(), apy.Gpp.size(), method, map);
    apply_tuning_map(apy.Gpy.data(), apy.Gpy.size(), method, map);
    apply_tuning_map(apy.gyy.data(), apy.gyy.size(), method, map);
    if (!opt.tunedG_first) {
        const double S = apy.sumG_all;
        apy.sumG_all = method == 4 ? map.a * (n2 - S / 2.0) + S : map.a * n2 + map.b * S;
    }
    opt.tunedG_mean = map.a;
    opt.tunedG_scale = map.b;
}

}  // namespace quarnel
