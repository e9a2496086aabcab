// The APY inverse of a dense G and the element readers of the APY block matrix.
#include "genomic/apy/apy_dense.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/stop.h"
#include "genomic/apy/apy_inverse.h"

namespace quarnel {

namespace {

// Turns a dense symmetric G into its APY inverse and answers single-element queries on the block
// form. compute_dense_apy_ginverse cuts G into Gpp, Gpy and gyy in core-first order, has
// apy_inverse_kernel replace them, and scatters the results into Gi in the original order. perm
// leads from an animal to its block position on the way in and iperm leads back on the way out, so
// each must be the inverse of the other. Extraction and queries check the block shapes before
// indexing by nc and ny.
void check_shapes(int32_t nc, int32_t ny, const Mat<double>& Gpp, const Mat<double>& Gpy,
                  const Vec<double>& gyy) {
    if (Gpp.rows() != nc || Gpp.cols() != nc) {
        console_line("ERROR: Gpp allocated size mismatch");
        stop(1);
    }
    if (Gpy.rows() != nc || Gpy.cols() != ny) {
        console_line("ERROR: Gpy allocated size mismatch" + fmt_I(Gpy.rows(), 8) +
                     fmt_I(Gpy.cols(), 8));
        stop(1);
    }
    if (gyy.size() != ny) {
        console_line("ERROR: gyy allocated size mismatch");
        stop(1);
    }
}

void trace_line(std::string_view head, int32_t j, int32_t i, std::string_view target, int32_t a,
                int32_t b, double v) {
    console_line(std::string(head) + fmt_I(j, 6) + fmt_I(i, 6) + std::string(target) + fmt_I(a, 6) +
                 fmt_I(b, 6) + fmt_ES(v, 12, 4));
}

// Block positions a (row) and b (column) of the block matrix; the value of the element.
double block_element(int32_t a, int32_t b, int32_t nc, const Mat<double>& Gpp,
                     const Mat<double>& Gpy, const Vec<double>& gyy) {
    // Gpp is read from its lower triangle alone, so positions (2, 5) and (5, 2) both give Gpp(5,
    // 2).
    if (a <= nc && b <= nc) return Gpp(std::max(a, b), std::min(a, b));
    // Gpy has core animals as rows. With nc = 3, positions (2, 5) and (5, 2) both lead to Gpy(2,
    // 2).
    if (a <= nc) return Gpy(a, b - nc);
    if (b <= nc) return Gpy(b, a - nc);
    // The block form stores nothing between two different non-core animals, and such a pair reads
    // as 0. With nc = 3, position (5, 5) gives gyy(2).
    return a == b ? gyy(a - nc) : 0.0;
}

}  // namespace

// Walks the lower triangle of G in file order and never reads the upper one. The status vector is
// accepted but not used; perm alone decides where an element goes.
void extract_apy_blocks(const Mat<double>& G, int32_t nc, int32_t ny, const Vec<uint8_t>&,
                        const Vec<int32_t>& perm, Mat<double>& Gpp, Mat<double>& Gpy,
                        Vec<double>& gyy, std::optional<int32_t> print_level) {
    list_write("np", nc);
    list_write("ny", ny);
    check_shapes(nc, ny, Gpp, Gpy, gyy);
    // The copy below does not write the upper triangle of Gpp, so it stays 0 from here.
    Gpp.fill(0.0);
    Gpy.fill(0.0);
    gyy.fill(0.0);
    const int32_t n = nc + ny;
    const bool trace = print_level && *print_level > 0;
    // The first pass copies. The second runs when tracing and repeats the walk to print each move.
    for (int pass = 0; pass < (trace ? 2 : 1); ++pass) {
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t b = perm(i);
            for (int32_t j = i; j <= n; ++j) {
                const int32_t a = perm(j);
                const double v = G(j, i);
                // File order does not imply block order. With nc = 2 and perm = 3, 1, 2, the
                // element G(2, 1) has a = 1 and b = 3 and goes to Gpy(1, 1).
                if (a <= nc && b <= nc) {
                    if (pass == 0)
                        Gpp(std::max(a, b), std::min(a, b)) = v;
                    else
                        trace_line("  G", j, i, " -> Gpp", a, b, v);
                } else if (a <= nc) {
                    if (pass == 0)
                        Gpy(a, b - nc) = v;
                    else
                        trace_line("  G", j, i, " -> Gpy", a, b - nc, v);
                } else if (b <= nc) {
                    // Here the row of G is the non-core animal, so the indices are swapped to keep
                    // core animals as the rows of Gpy.
                    if (pass == 0)
                        Gpy(b, a - nc) = v;
                    else
                        trace_line("  G", j, i, " -> Gpy", a - nc, b, v);
                } else if (j == i) {
                    // Just the diagonal of the non-core part is kept; a value between two
                    // different non-core animals matches no branch and is dropped.
                    if (pass == 0)
                        gyy(a - nc) = v;
                    else
                        trace_line("  G", j, i, " -> gyy", a - nc, a - nc, v);
                }
            }
        }
    }
    if (trace) {
        print_apy_matrix(nc, nc, Gpp.data(), " - the original Gpp");
        print_apy_matrix(nc, ny, Gpy.data(), " - the original Gpy");
        print_apy_vector(ny, gyy.data(), " - the original gyy", std::nullopt, true);
    }
}

// Reads the lower triangle of Gpp and writes both halves of Gi. Elements between two different
// non-core animals are not assigned, so they keep what Gi held on entry.
void insert_apy_blocks(Mat<double>& Gi, int32_t nc, int32_t ny, const Vec<int32_t>& iperm,
                       const Mat<double>& Gpp, const Mat<double>& Gpy, const Vec<double>& gyy,
                       std::optional<int32_t> print_level) {
    const bool trace = print_level && *print_level > 0;
    for (int pass = 0; pass < (trace ? 2 : 1); ++pass) {
        for (int32_t i = 1; i <= nc; ++i) {
            for (int32_t j = i; j <= nc; ++j) {
                const int32_t p = iperm(j), q = iperm(i);
                if (pass == 0) {
                    Gi(p, q) = Gi(q, p) = Gpp(j, i);
                } else {
                    trace_line("  Gpp", j, i, " -> Gi", std::max(p, q), std::min(p, q), Gpp(j, i));
                }
            }
        }
        for (int32_t i = 1; i <= ny; ++i) {
            for (int32_t j = 1; j <= nc; ++j) {
                // Non-core animal i sits at block position nc + i, the offset set_apy_perm uses
                // when it fills iperm.
                const int32_t p = iperm(j), q = iperm(nc + i);
                if (pass == 0) {
                    Gi(p, q) = Gi(q, p) = Gpy(j, i);
                } else {
                    trace_line("  Gpy", j, i, " -> Gi", std::max(p, q), std::min(p, q), Gpy(j, i));
                }
            }
        }
        for (int32_t i = 1; i <= ny; ++i) {
            const int32_t k = iperm(nc + i);
            if (pass == 0) {
                Gi(k, k) = gyy(i);
            } else {
                trace_line("  gyy", i, i, " -> Gi", k, k, gyy(i));
            }
        }
    }
}

// G stays unchanged because the work is done on copies, which take nc*nc + nc*ny + ny doubles. The
// unnamed argument is not used.
void compute_dense_apy_ginverse(Mat<double>& Gi, const Mat<double>& G, const apy_record& apy,
                                int32_t, std::optional<int32_t> print_level) {
    if (apy.is_proven.empty() || apy.perm.empty() || apy.iperm.empty()) {
        console_line("ERROR: apy%is_proven, apy%perm, apy%iperm are not associated.");
        stop(1);
    }
    const int32_t nc = apy.nCore, ny = apy.nNoncore;
    const int32_t level = print_level.value_or(0);
    Mat<double> Gpp(nc, nc), Gpy(nc, ny);
    Vec<double> gyy(ny);
    extract_apy_blocks(G, nc, ny, apy.is_proven, apy.perm, Gpp, Gpy, gyy, level);
    // Must leave the inverse in the same three blocks, since the next call copies them into Gi as
    // they are.
    apy_inverse_kernel(nc, ny, Gpp, Gpy, gyy, level);
    insert_apy_blocks(Gi, nc, ny, apy.iperm, Gpp, Gpy, gyy, level);
}

double get_apy_g_element_blocks(int32_t i, int32_t j, int32_t nc, int32_t ny, const Vec<uint8_t>&,
                                const Vec<int32_t>& perm, const Mat<double>& Gpp,
                                const Mat<double>& Gpy, const Vec<double>& gyy) {
    check_shapes(nc, ny, Gpp, Gpy, gyy);
    const int32_t n = nc + ny;
    // Tested before perm is indexed. Both numbers are in the original order, from 1 to nc + ny.
    if (i < 1 || i > n || j < 1 || j > n) {
        console_line("ERROR: G index out of range:" + fmt_I(i, 8) + fmt_I(j, 8));
        stop(1);
    }
    return block_element(perm(i), perm(j), nc, Gpp, Gpy, gyy);
}

// Needs Gpy in memory: after setup_apy without keep_Gpy that block is empty, and the shape check
// stops the run.
double get_apy_g_element(int32_t i, int32_t j, const apy_record& apy) {
    if (apy.nCore < 1 || apy.nNoncore < 1) {
        console_line("ERROR: APY structure not set-up");
        stop(1);
    }
    return get_apy_g_element_blocks(i, j, apy.nCore, apy.nNoncore, apy.is_proven, apy.perm, apy.Gpp,
                                    apy.Gpy, apy.gyy);
}

}  // namespace quarnel
