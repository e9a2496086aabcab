// Exact unknown-parent-group contributions of the genomic block.
#include "main/genomic_upg.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/units.h"
#include "genomic/mme/group_contributions.h"
#include "genomic/mme/group_products.h"
#include "genomic/state/genomic_state.h"
#include "main/parameter_file.h"

namespace quarnel {

namespace {

// Reads the next (animal, sire, dam) record; false at the end of the file. A record that does not
// read as three integers stops naming its line rather than end the pedigree early.
bool next_record(int unit, int32_t& a, int32_t& s, int32_t& d) {
    const int io = list_read(unit, {&a, &s, &d});
    if (io == iostat_end) return false;
    if (io != iostat_ok) {
        console_line("add_exact_upg: pedigree line " + fmt_I(unit_line_number(unit), 0) +
                     " does not read as animal, sire and dam");
        stop(1);
    }
    return true;
}

}  // namespace

void add_exact_upg(int32_t type_code, int32_t e, const model_description& m,
                   const Vec<int32_t>& offsets, sparse_hashm& lhs) {
    if (type_code != rt_add_an_upg && type_code != rt_add_an_upgi) return;
    const int unit = data_unit + e;
    int32_t maxanim = 0, maxparent = 0, a = 0, s = 0, d = 0;
    rewind_unit(unit);
    while (next_record(unit, a, s, d)) {
        maxanim = std::max(maxanim, a);
        maxparent = std::max({maxparent, s, d});
    }
    const int32_t ngroups = maxparent - maxanim;
    if (ngroups < 1) {
        list_write("No UPGs - do nothing.");
        return;
    }
    list_write("Building the exact UPG contributions to LHS");
    list_write("  maximum animal ID   =", maxanim);
    list_write("  maximum sire/dam ID =", maxparent);
    list_write("  the number of UPGs  =", ngroups);

    Mat<int32_t> ped(2, maxanim, 0);
    rewind_unit(unit);
    while (next_record(unit, a, s, d)) {
        // An animal number below 1 has no column of its own.
        if (a < 1) {
            console_line("add_exact_upg: animal " + fmt_I(a, 0) + " below 1 on pedigree line " +
                         fmt_I(unit_line_number(unit), 0));
            stop(1);
        }
        ped(1, a) = s;
        ped(2, a) = d;
    }

    auto& g = genomic();
    const int32_t n = g.data.n_genotyped;
    list_write("Computing Q and (Gi-A22i)*Q");
    Mat<double> Q(n, ngroups, 0.0);
    CALCULATE_Q2(ped.ref(), g.data.genId, Q);
    const auto dense = [n](const densem& x) { return x.n == n && x.x.rows() == n; };
    if (!dense(g.data.Gi) || !dense(g.data.A22i)) {
        list_write("ERROR: dense Gi and A22i only.");
        stop(1);
    }
    Mat<double> GQ(n, ngroups, 0.0), QGQ(ngroups, ngroups, 0.0);
    calculate_gi_q_products(Q, GQ, QGQ, g.opt.wGi, g.opt.wA22i, &g.data.Gi, nullptr, &g.data.A22i);
    if (n < 10) {
        console_line("Q2");
        print_upg_rows(Q);
        console_line("GimA22i*Q2");
        print_upg_rows(GQ);
        console_line("Q2*GimA22i*Q2");
        print_upg_rows(QGQ);
    }
    add_dense_block_hash(lhs, m, e, offsets, maxparent, GQ, QGQ, 1.0);
    list_write(" Added the contributions to LHS.");
    list_write("");
}

}  // namespace quarnel
