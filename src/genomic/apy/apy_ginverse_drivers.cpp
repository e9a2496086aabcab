// APY G-inverse drivers and the P matrix file.
#include "genomic/apy/apy_ginverse_drivers.h"

#include <string>

#include "base/format.h"
#include "base/units.h"
#include "genomic/apy/apy_dense.h"
#include "genomic/apy/apy_inverse.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

namespace {

// Runs the APY inversion from a dense G or from blocks already in a record, and writes P to a text
// file. The block driver overwrites the record's blocks with those of the inverse, so whatever is
// wanted from the original core block is copied first and P is recovered afterwards.
constexpr int pmatrix_unit = 666;

void wall_time_if_verbose() {
    if (genomic().opt.msg >= 1) print_wall_time();
}

}  // namespace

void create_apy_ginverse_densem(densem& Gi, const densem& G, apy_record& apy, int32_t method,
                                int32_t print_level) {
    wall_time_if_verbose();
    // The dense routine needs a zero Gi of full order on entry, since it leaves the elements
    // between different non-core animals unwritten.
    INIT_DENSEM(Gi, genomic().data.n_genotyped);
    compute_dense_apy_ginverse(Gi.x, G.x, apy, method, print_level);
    wall_time_if_verbose();
}

void create_apy_ginverse_blocks(apy_record& apy, int32_t print_level, std::optional<int32_t> block,
                                std::optional<int32_t> method, std::optional<double> value) {
    wall_time_if_verbose();
    auto& g = genomic();
    const int32_t nc = apy.nCore, nn = apy.nNoncore;
    const bool keep = g.opt.snpapy;
    // The kernel inverts Gpp in place, so the core block has to be saved before the call.
    if (keep) {
        INIT_DENSEM(g.data.Gpp, nc);
        for (int32_t j = 1; j <= nc; ++j)
            for (int32_t i = 1; i <= nc; ++i) g.data.Gpp.x(i, j) = apy.Gpp(i, j);
        INIT_DENSEM(g.data.Gppi, nc);
    }
    Mat<double>* copy = keep ? &g.data.Gppi.x : nullptr;
    if (block) {
        apy_inverse_kernel_v1(nc, nn, apy.Gpp, apy.Gpy, apy.gyy, *block, print_level,
                              method.value_or(0), value.value_or(1.0), copy);
    } else {
        apy_inverse_kernel(nc, nn, apy.Gpp, apy.Gpy, apy.gyy, print_level, copy);
    }
    if (keep) {
        // Copies the lower triangle over the upper one, making both kept matrices fully symmetric.
        for (densem* m : {&g.data.Gpp, &g.data.Gppi})
            for (int32_t k = 1; k <= nc; ++k)
                for (int32_t j = k + 1; j <= nc; ++j) m->x(k, j) = m->x(j, k);
    }
    // This has to follow the kernel, because P is derived from the inverse blocks.
    if (g.opt.savePmatrix) PRINTPMATRIX(apy);
    wall_time_if_verbose();
}

void create_apy_cholesky(apy_record& apy, int32_t print_level) {
    wall_time_if_verbose();
    apy_cholesky_kernel(apy.nCore, apy.nNoncore, apy.Gpp, apy.Gpy, apy.gyy, print_level);
}

void PRINTPMATRIX(const apy_record& apy) {
    const int32_t nc = apy.nCore, nn = apy.nNoncore;
    const Vec<int32_t>& genId = genomic().data.genId;
    Mat<double> P(nc, nn);
#pragma omp parallel for schedule(static)
    for (int32_t j = 1; j <= nn; ++j) {
        // The inverse blocks hold Gpy = -w P and gyy = w, so dividing by -w gives P back: w = 0.5
        // and Gpy = -2 give f = -2 and P = 4.
        const double f = -1.0 / apy.gyy(j);
        for (int32_t i = 1; i <= nc; ++i) P(i, j) = apy.Gpy(i, j) * f;
    }
    open_unit(pmatrix_unit, "Pmatrix", result_file_options());
    write_line(pmatrix_unit, "ii    jj  ID_ii   ID_jj   val");
    std::string line;
    for (int32_t i = 1; i <= nc; ++i) {
        for (int32_t j = 1; j <= nn; ++j) {
            line = fmt_I(i, 12) + fmt_I(j, 12) + fmt_I(genId(apy.iperm(i)), 12) +
                   fmt_I(genId(apy.iperm(nc + j)), 12) + fmt_F(P(i, j), 20, 8);
            write_line(pmatrix_unit, line);
        }
    }
    close_unit(pmatrix_unit);
}

}  // namespace quarnel
