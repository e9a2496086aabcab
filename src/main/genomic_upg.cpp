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

exact_upg_state exact_upg_module;

void reset_exact_upg_module() { exact_upg_module = exact_upg_state{}; }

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

// A matrix of the genomic block for the products: null when the set-up did not make it (the block
// then adds nothing of it either); a matrix that is not dense over the genotyped animals stops.
const densem* block_matrix(const densem& x, int32_t n) {
    if (x.n == 0) return nullptr;
    if (x.n != n || x.x.rows() != n || x.x.cols() != n) {
        list_write("ERROR: dense Gi and A22i only.");
        stop(1);
    }
    return &x;
}

// The products of effect e: Q2 from the pedigree on the effect's unit, times the genomic block.
exact_upg_terms build_terms(int32_t e) {
    exact_upg_terms t;
    t.effect = e;
    const int unit = data_unit + e;
    int32_t maxanim = 0, maxparent = 0, a = 0, s = 0, d = 0;
    rewind_unit(unit);
    while (next_record(unit, a, s, d)) {
        maxanim = std::max(maxanim, a);
        maxparent = std::max({maxparent, s, d});
    }
    const int32_t ngroups = maxparent - maxanim;
    t.largest_parent = maxparent;
    if (ngroups < 1) {
        list_write("No UPGs - do nothing.");
        return t;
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
    // One forward pass over the genotyped animals' ancestors: the walk of every path to the
    // groups doubles with each generation and takes hours on a deep national pedigree. Both sum
    // the same halves exactly, so Q2 has the same bits.
    calculate_q_sub_pedigree(ped.ref(), g.data.genId, Q);
    t.GQ = Mat<double>(n, ngroups, 0.0);
    t.QGQ = Mat<double>(ngroups, ngroups, 0.0);
    // D is the block of add_genomic_block, with its weights: with one weight GimA22i stands in
    // the place of the G-inverse and nothing in that of the A22-inverse.
    const genomic_options& o = g.opt;
    if (o.sameWeights) {
        calculate_gi_q_products(Q, t.GQ, t.QGQ, o.wGimA22i, 0.0, block_matrix(g.data.GimA22i, n));
    } else {
        calculate_gi_q_products(Q, t.GQ, t.QGQ, o.wGi, o.wA22i, block_matrix(g.data.Gi, n), nullptr,
                                block_matrix(g.data.A22i, n));
    }
    if (n < 10) {
        console_line("Q2");
        print_upg_rows(Q);
        console_line("GimA22i*Q2");
        print_upg_rows(t.GQ);
        console_line("Q2*GimA22i*Q2");
        print_upg_rows(t.QGQ);
    }
    return t;
}

}  // namespace

void add_exact_upg(int32_t type_code, int32_t e, const model_description& m,
                   const Vec<int32_t>& offsets, sparse_hashm& lhs) {
    if (type_code != rt_add_an_upg && type_code != rt_add_an_upgi) return;
    auto& groups = exact_upg_module.groups;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [e](const exact_upg_terms& t) { return t.effect == e; });
    // The products are made once; the equations are rebuilt every round and take them again,
    // without a word after the first time.
    const bool first = it == groups.end();
    if (first) it = groups.insert(groups.end(), build_terms(e));
    if (it->GQ.cols() < 1) return;
    add_dense_block_hash(lhs, m, e, offsets, it->largest_parent, it->GQ, it->QGQ, 1.0);
    if (first) {
        list_write(" Added the contributions to LHS.");
        list_write("");
    }
}

}  // namespace quarnel
