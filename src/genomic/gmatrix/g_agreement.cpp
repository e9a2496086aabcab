// Off-diagonal agreement of G and A22: count of the pairs at or above thrCorAG, the sums of both
// matrices over them in one pass, regression, correlation and the warning and stop boxes.
#include "genomic/gmatrix/g_agreement.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

void low_correlation_box(const char* text, double threshold) {
    const std::string stars = " " + std::string(71, '*');
    console_line(stars);
    write_format(6, "(a,f5.2,a)", fmt_list(text, threshold, "  !!!!!  *"));
    console_line(" * MISIDENTIFIED GENOMIC SAMPLES OR POOR QUALITY GENOMIC DATA *");
    console_line(stars);
}

}  // namespace

void COR_OFFDIAG(const densem& G, const densem& A22) {
    const auto& opt = genomic().opt;
    const int64_t n = G.n;
    if (A22.n != G.n) {
        list_write("RegGonA: error matrix dimension not match", A22.n, G.n);
        stop(1);
    }
    const double t = opt.thrCorAG;

    // One pass, columns in order and rows in order within a column: the same sums, added in
    // the same order, as three passes over a work matrix holding the off-diagonal part of A22,
    // of G and of their product (whose zero diagonal adds nothing), without that matrix.
    int64_t n2 = 0;
    double sumA = 0.0, sumA2 = 0.0, sumG = 0.0, sumG2 = 0.0, sumAG = 0.0;
    for (int64_t j = 1; j <= n; ++j) {
        const double* a = A22.x.col(j);
        const double* g = G.x.col(j);
        for (int64_t i = 1; i <= n; ++i) {
            if (i == j) continue;
            const double x = a[i - 1];
            if (!(x >= t)) continue;
            const double y = g[i - 1];
            ++n2;
            sumA += x;
            sumA2 += x * x;
            sumG += y;
            sumG2 += y * y;
            sumAG += y * x;
        }
    }
    // The count runs over the zero diagonal of the off-diagonal part too, which passes a
    // threshold below 0; a threshold of 0 takes every off-diagonal pair into the count.
    if (t == 0.0) {
        n2 = n * (n - 1);
    } else if (0.0 >= t) {
        n2 += n;
    }
    if (opt.msg >= 1) {
        list_write("direct count", n2);
        list_write("do loop count", n2);
    }

    const double N = static_cast<double>(n2);
    const double varA = (sumA2 - sumA * sumA / N) / (N - 1.0);
    const double varG = (sumG2 - sumG * sumG / N) / (N - 1.0);
    const double covAG = (sumAG - sumA * sumG / N) / (N - 1.0);
    double corr = covAG / std::sqrt(varA * varG);
    double b1 = covAG / varA;
    double b0 = (sumG - sumA * b1) / N;
    if (opt.msg >= 1) {
        list_write("sumA, sumA2, n2, varA", sumA, sumA2, n2, varA);
        list_write("sumG, sumG2, n2, varG", sumG, sumG2, n2, varG);
        list_write("sumAG,covAG", sumAG, covAG);
    }

    list_write();
    console_line(" Off-Diagonal");
    write_format(6, "(a,i0,a,f0.5)", fmt_list("    Using ", n2, " elements from A22 >= ", t));
    if (n2 < 2) {
        list_write();
        console_line("    NO ELEMENTS to estimate statistics !!!");
        corr = b0 = b1 = 0.0;
    }
    list_write();
    console_line("    Estimating Regression Coefficients G = b0 11' + b1 A + e");
    write_format(6, "(a,2f10.3)", fmt_list("    Regression coefficients b0 b1 = ", b0, b1));
    list_write();
    write_format(6, "(a,f10.3)", fmt_list("    Correlation Off-Diagonal elements G & A", corr));
    list_write();

    if (corr < opt.thrWarnCorAG && n2 > 1) {
        low_correlation_box(" * CORRELATION FOR OFF-DIAGONALS G & A22 IS LOW THAN ",
                            opt.thrWarnCorAG);
    }
    if (corr < opt.thrStopCorAG && n2 > 1) {
        low_correlation_box(" * STOP CORRELATION FOR OFF-DIAGONALS G & A22 IS LOW THAN ",
                            opt.thrStopCorAG);
        stop(1);
    }
}

}  // namespace quarnel
