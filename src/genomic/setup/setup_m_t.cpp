// The set-up's inputs of the second method of the diagonal of H (M and the diagonal of G) and
// the T factor of the marker form, made or read before the genotypes are released.
#include "base/text.h"
#include "genomic/state/genomic_state.h"
#include "genomic/relationships/m_matrix.h"
#include "genomic/setup/setup_saves.h"
#include "genomic/a22inverse/t_factor.h"
#include "genomic/matrixfiles/t_matrix_files.h"

namespace quarnel {

void keep_diag_g_for_h(const densem& G) {
    auto& d = genomic().data;
    if (genomic().opt.methodDiagH != 2 || G.n == 0) return;
    d.diag_g_for_h.assign(G.n, 0.0);
    for (int32_t i = 1; i <= G.n; ++i) d.diag_g_for_h(i) = G.x(i, i);
}

void setup_m_and_t() {
    auto& g = genomic();
    auto& d = g.data;
    const auto& o = g.opt;
    if (o.methodDiagH == 2) create_m_matrix();
    const matrix_descriptor& t = o.T;
    if (t.make) {
        if (!t.read) {
            CREATET(d.T);
        } else if (o.lnewfmt) {
            read_t_matrix_dense(d.T, trim(t.fname), d.n_genotyped, t.tag);
        } else {
            read_t_matrix_ijv(d.T, trim(t.fname), o.lbin);
        }
    }
    if (t.save) {
        print_t_matrix(d.T, trim(t.fname),
                       o.lnewfmt ? write_options(o.matrix_storage, o.lbin, t.tag)
                                 : write_options("internal", o.lbin));
    }
}

}  // namespace quarnel
