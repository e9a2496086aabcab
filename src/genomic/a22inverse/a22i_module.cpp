// The genomic module's A22-inverse components: the builder from its working pedigree and the
// metafounder/A22star builder through an a22ic record.
#include "genomic/a22inverse/a22i_module.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/a22inverse/a22i_diag_exact.h"
#include "genomic/a22inverse/a22i_diag_sampling.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/a22inverse/a22ic.h"
#include "genomic/a22inverse/a22ic_blocks.h"
#include "genomic/a22inverse/henderson_ainverse.h"
#include "genomic/relationships/reduced_pedigree.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

namespace {

// Builds the partitioned form of A22^-1 for the genomic module: the inverse relationship blocks,
// the exported factor of Ai11 and its permutation. One builder goes from the working pedigree
// through inbreeding, genotyped-first numbering and hashed Henderson blocks to compressed rows, a
// factorisation and an optional diagonal. The other lets an a22ic record do that work and copies
// the result out. Both write into the shared module_state. The element lookup reads the factor,
// Ai21, Ai22 and iperm from that state, so these four must belong to the same build before it is
// called.
a22i_module_state module_state;

// Stops the wall timer and prints the seconds, so a timed step has to call
// wall_timer_start("start") before its work and this after it.
void elapsed() {
    double s = 0.0;
    wall_timer("stop", &s);
    console_line("       elapsed time=" + fmt_F(s, 8, 1));
}

// The working pedigree of the A22 method: the whole genomic pedigree (1, 2) or the reduced one.
void working_pedigree(int32_t which, redped& rp) {
    // Methods 1 and 2 copy the stored pedigree and return early, because their inbreeding routine
    // differs from the one for an extracted pedigree. With ReadExternalInbreeding set, both paths
    // take the coefficients from the file instead of computing them. Any method outside 1..4
    // stops.
    genomic_module_state& g = genomic();
    const auto external = [&] {
        console_line("    Read external inbreeding coefficients");
        read_external_inbreeding(rp, std::string(trim(g.opt.inbreeding_file)));
    };
    if (which == 1 || which == 2) {
        const Mat<int32_t>& pa = g.data.pedigree_array;
        rp.n = static_cast<int32_t>(pa.rows());
        rp.ped = pa;
        rp.oldid = Vec<int32_t>(rp.n);
        for (int32_t i = 1; i <= rp.n; ++i) rp.oldid(i) = pa(i, 1);
        rp.genid = g.data.genId;
        // One entry more than there are animals, so f[i] is addressed directly by animal number i
        // from 1.
        rp.f.assign(static_cast<size_t>(rp.n) + 1, 0.0);
        if (g.opt.ReadExternalInbreeding) {
            external();
        } else {
            inbreeding_parents_first(rp.f);
        }
        return;
    }
    if (which == 3) {
        extract_redped(rp);
    } else if (which == 4) {
        extract_redped_force(rp);
    } else {
        stop_with("ERROR: create_a22i_components: unknown A22 method", which);
    }
    if (g.opt.ReadExternalInbreeding) {
        external();
    } else {
        inbreeding_meuwissen_luo_redped(rp);
    }
}

// Writes one fixed-width line per animal of rp, with its number in the genotyped-first order. Rows
// must be numbered 1..n in place; the first row that breaks this stops the run, and the partly
// written file is removed so that no truncated pedigree stays behind.
void save_redped(const redped& rp, const Vec<int32_t>& numbering, int32_t ng) {
    console_line("    Saving the extracted pedigree; file=redped.ped");
    // Unit 456 may still be connected from earlier use, so it is released before it is opened
    // again.
    if (unit_connected(456)) close_unit(456);
    open_unit(456, "redped.ped", result_file_options());
    for (int32_t i = 1; i <= rp.n; ++i) {
        if (rp.ped(i, 1) != i) {
            close_unit(456, close_mode::remove);
            stop_with("ERROR: inconsitent pedigree ID");
        }
        const int32_t s = rp.ped(i, 2), d = rp.ped(i, 3);
        // Counts the parents with a positive code. The field 3 - known is then 1 with both
        // parents, 2 with one and 3 with none.
        const int32_t known = (s > 0) + (d > 0);
        // Relies on number_genotyped_first, which gives 1..ng to genotyped animals and larger
        // numbers to the rest.
        const bool genotyped = numbering(i) <= ng;
        write_line(456, fmt_I(i, 10) + fmt_I(s, 10) + fmt_I(d, 10) + fmt_I(3 - known, 4) +
                            fmt_I(0, 4) + fmt_I(known, 4) + fmt_I(0, 3) + fmt_I(0, 3) +
                            fmt_I(0, 3) + fmt_I(rp.oldid(i), 10) + fmt_I(numbering(i), 10) +
                            fmt_I(genotyped ? 1 : 0, 3) +
                            fmt_ES(rp.f[static_cast<size_t>(i)], 16, 8));
    }
    close_unit(456);
}

}  // namespace

a22i_module_state& a22i_module() { return module_state; }
void reset_a22i_module() { module_state = a22i_module_state{}; }

// Zero marks an animal not yet numbered, so the genotyped ones must be placed first. With n = 4
// and genid = (3, 1), animals 3 and 1 get 1 and 2, then animals 2 and 4 get 3 and 4, giving
// numbering = (2, 3, 1, 4). The entries of genid must be distinct and lie in 1..n.
void number_genotyped_first(const Vec<int32_t>& genid, int32_t n, int32_t ng,
                            Vec<int32_t>& numbering) {
    numbering.assign(n, 0);
    for (int32_t k = 1; k <= ng; ++k) numbering(genid(k)) = k;
    int32_t next = ng;
    for (int32_t i = 1; i <= n; ++i) {
        if (numbering(i) == 0) numbering(i) = ++next;
    }
}

// Searches the stored row from its start for each column and takes the first match, so the entries
// of a row need not be sorted. The cost suits small matrices.
void print_ija_dense(const sparse_ija& A, int32_t rows, int32_t cols) {
    for (int32_t i = 1; i <= rows; ++i) {
        std::string line;
        int32_t on_line = 0;
        for (int32_t j = 1; j <= cols; ++j) {
            double v = 0.0;
            // Rows past the stored order print as zeros instead of reading beyond ia.
            if (i <= A.n) {
                for (int32_t k = A.ia(i); k < A.ia(i + 1); ++k) {
                    if (A.ja(k) == j) {
                        v = A.a(k);
                        break;
                    }
                }
            }
            line += fmt_F(v, 12, 5);
            if (++on_line == 100) {
                console_line(line);
                line.clear();
                on_line = 0;
            }
        }
        // A row whose length is a multiple of 100 was already flushed inside the loop, so nothing
        // is left to print. With no columns, each row still gives one empty line.
        if (on_line > 0 || cols == 0) console_line(line);
    }
}

// The factor, iperm and the non-genotyped count go into the module state, while Ai21, Ai22 and the
// diagonal go to the caller's arguments. Steps depend on each other in order: numbering splits the
// blocks, conversion feeds the factorisation, and the permutation and exported factor must exist
// before the diagonal.
void create_a22i_components(int32_t which_a22, sparse_ija& Ai11, sparse_ija& Ai22, sparse_ija& Ai21,
                            Vec<double>* A22iD) {
    genomic_module_state& g = genomic();
    a22i_module_state& m = module_state;
    const int32_t ng = g.data.n_genotyped;
    console_line("    Extracting pedigree and computing inbreeding coefficients");
    wall_timer_start("start");
    redped rp;
    working_pedigree(which_a22, rp);
    int32_t n = rp.n;
    // With 5 animals, all genotyped, n becomes 6 and nn becomes 1, so block 1 is not empty. rp.n
    // stays 5, which is why the loops over real animals use rp.n and not n.
    const bool dummy = n == ng;
    if (dummy) {
        console_line(" NOTE: All animals are genotyped: Ai11 and Ai21 will not be defined.");
        console_line("       The program adds zero elements to Ai11 and Ai21 to make it");
        console_line("       possible to compute A22i-components.");
        n = ng + 1;
    }
    const int32_t nn = n - ng;
    elapsed();

    // A second build (the set-up, then the T builder) replaces what the first left.
    sparse_hashm H11, H21, H22;
    NULLIFY_SPARSE_HASHM(H11);
    NULLIFY_SPARSE_HASHM(H21);
    NULLIFY_SPARSE_HASHM(H22);
    INIT_SPARSE_HASHM8(H11, n);
    INIT_SPARSE_HASHM8(H21, n);
    INIT_SPARSE_HASHM8(H22, ng);
    m.iperm = Vec<int32_t>(nn);
    Vec<int32_t> numbering;
    number_genotyped_first(rp.genid, n, ng, numbering);
    // Stores explicit zeros at the dummy's positions, so that its row and column exist in the
    // blocks without adding any relationship.
    if (dummy) {
        ADD_ELEMENT_HASHM(0.0, ng + 1, ng + 1, H11);
        ADD_ELEMENT_HASHM(0.0, 1, ng + 1, H21);
        ADD_ELEMENT_HASHM(0.0, ng + 1, 1, H21);
    }
    if (g.opt.saveRedped) save_redped(rp, numbering, ng);
    console_line("    Creating full A-inverse on memory");
    wall_timer_start("start");
    // Parents outside 1..count are unknown: the group-free rules with groups dropped.
    Mat<int32_t> parents(2, rp.n);
    for (int32_t i = 1; i <= rp.n; ++i) {
        parents(1, i) = rp.ped(i, 2);
        parents(2, i) = rp.ped(i, 3);
    }
    // numbering decides the target block of a contribution: both numbers up to ng belong to H22,
    // both above ng to H11, and mixed pairs to H21.
    add_henderson_blocks(ng, parents.ref(), numbering, rp.f, H11, H21, H22, false, true);
    elapsed();

    console_line("    Converting hash to ija");
    console_line("Ai11" + fmt_I(ng + 1, 10) + fmt_I(n, 10) + fmt_I(ng + 1, 10) + fmt_I(n, 10));
    console_line("Ai21" + fmt_I(1, 10) + fmt_I(ng, 10) + fmt_I(ng + 1, 10) + fmt_I(n, 10));
    console_line("Ai22" + fmt_I(1, 10) + fmt_I(ng, 10) + fmt_I(1, 10) + fmt_I(ng, 10));
    wall_timer_start("start");
    convert_a22ic_blocks(ng, nn, H11, H21, H22, Ai11, Ai21, Ai22, "convertion", true, 0);
    // The dense print is limited to blocks below 20 on both sides. Ai22 holds its upper triangle,
    // so the positions below its diagonal show as 0.
    if (g.opt.debug_noA22directinv && ng < 20 && nn < 20) {
        console_line("A11s");
        print_ija_dense(Ai11, nn, nn);
        console_line("A21s");
        print_ija_dense(Ai21, ng, nn);
        console_line("A22s");
        print_ija_dense(Ai22, ng, ng);
    }
    DESTROY_SPARSE_HASHM(H11);
    DESTROY_SPARSE_HASHM(H21);
    DESTROY_SPARSE_HASHM(H22);
    elapsed();

    console_line("    Sparse factorization for Ai11; non-genotyped animals=" + fmt_I(nn, 10));
    console_line(tornixe().use_kelpo ? "    Sparse package: KELPO" : "    Sparse package: TORNIX");
    wall_timer_start("start");
    TORNIXER4("factorization", Ai11);
    elapsed();
    list_write();
    // Taken after the factorisation, since it describes the order of the factor. Products with the
    // exported factor use it to move between animal order and factor order.
    ai11_permutation(Ai11, m.iperm);
    TORNIXER4("stat", Ai11);
    console_line("    Exporting the factor of Ai11");
    wall_timer_start("start");
    DESTROY_IJA(m.Ai11f);
    TORNIXER4("export", Ai11, {.factija = &m.Ai11f});
    elapsed();
    if (A22iD) {
        console_line("    Computing exact/approximated diagonals of A22i for preconditioner");
        wall_timer_start("start");
        calculate_a22i_diagonals(*A22iD, Ai11, Ai21, Ai22, m.Ai11f, m.iperm,
                                 g.opt.a22i_diag_threads, g.opt.nMCrounds, g.opt.nmRHS);
        elapsed();
    }
    // The diagonal step still takes Ai11, so the matrix is emptied only after it. Later products
    // work from m.Ai11f.
    TORNIXER4("reset", Ai11);
    DESTROY_IJA(Ai11);
    // The module's inbreeding memo starts again from zeros for the whole genomic pedigree.
    g.data.f.assign(static_cast<size_t>(g.data.pedigree_array.rows()) + 1, 0.0);
    // Counts the dummy too, so it is 1 when all animals are genotyped.
    m.n_non_genotyped = nn;
}

// Works on a local record and copies its parts out before the record is reset at the end. The
// sampling also needs the record's components, so it has to run before that reset.
void compute_a22i_diag_preconditioner(const sub_pedigree& subp, const Mat<double>& gammainv,
                                      sparse_ija& Ai11, Vec<double>* A22iD,
                                      std::optional<bool> mf) {
    a22i_module_state& m = module_state;
    const genomic_options& o = genomic().opt;
    a22ic r;
    reset_a22ic(r);
    compute_a22_inverse_components(subp, r, mf.value_or(true), &gammainv, std::nullopt, o.msg);
    COPY_IJA(Ai11, r.Ai11);
    COPY_IJA(m.Ai22, r.Ai22);
    COPY_IJA(m.Ai21, r.Ai21);
    COPY_IJA(m.Ai11f, r.Ai11f);
    m.iperm = r.iperm;
    // Group or metafounder equations share block 1 with the non-genotyped animals, so both are
    // counted.
    m.n_non_genotyped = r.nnongen + r.ngroups;
    if (A22iD) {
        list_write();
        console_line("    Computing exact/approximated diagonals of A22i for preconditioner");
        wall_timer_start("start");
        int32_t seeds[4];
        std::copy(o.seedA22iDiag, o.seedA22iDiag + 4, seeds);
        // The retry argument of 1 lets a NaN found on several threads lead to one repeat on a
        // single thread before the run stops.
        compute_a22inverse_diag(r, o.nMCrounds, seeds, o.a22i_diag_threads, 1, o.msg);
        // A22iD must already have its size: the shorter length is copied, and further entries keep
        // their values. The module receives the whole diagonal.
        const int64_t n = std::min(A22iD->size(), r.A22iD.size());
        for (int64_t i = 1; i <= n; ++i) (*A22iD)(i) = r.A22iD(i);
        m.A22iD = r.A22iD;
        elapsed();
    }
    reset_a22ic(r);
}

double a22i_element_module(int32_t i, int32_t j) {
    const a22i_module_state& m = module_state;
    return a22i_element(i, j, m.Ai11f, m.Ai21, m.Ai22, m.iperm);
}

}  // namespace quarnel
