// The mixed model equations rewritten in the H-matrix form: the equation blocks of a random group
// premultiplied by H (H conditioning on G-A22, G-A22 added to a given matrix, or H = A).
#include "hinverse/hmatrix/h_equations.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/listout.h"
#include "dense/blas_checked.h"
#include "dense/blas_plain.h"
#include "dense/tile_team.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

// Turns the equations of one random group into their H-premultiplied form, overwriting LHS and RHS
// in place. An entry point first obtains H: from A plus the conditional genomic terms, by adding
// G-A22 to the caller's matrix, or as a plain copy of A. It then hands H to one shared loop, which
// replaces the group's rows of LHS and entries of RHS by H times them. `H_effect` is shared state
// that selects the first effect of the group and must be set before the call; at its initial 0 the
// loop changes nothing. Genotyped numbers, print level and pedigree size come from the genomic
// module, so that must be filled beforehand too.
int32_t H_effect = 0;

namespace {

// C := alpha A B + beta C (no transposes, or B transposed) through the checked DGEMM or loops.
void product(bool blas, char transb, int32_t m, int32_t n, int32_t k, const double* a, int32_t lda,
             const double* b, int32_t ldb, double beta, double* c, int32_t ldc) {
    // Both branches compute the same product; the guard holds BLAS to one thread for the duration
    // of this call.
    if (blas) {
        const blas_one_thread guard;
        blas_dgemm('N', transb, m, n, k, 1.0, a, lda, b, ldb, beta, c, ldc);
    } else {
        plain_dgemm('N', transb, m, n, k, 1.0, a, lda, b, ldb, beta, c, ldc);
    }
}

void line(std::string_view text, bool on) {
    if (on) list_write(text);
}

void print_index_vectors_and_h(const Vec<int32_t>& genId, const Vec<int32_t>& ungenId,
                               const densem& H) {
    auto ints = [](const Vec<int32_t>& v) {
        list_line l;
        for (int64_t i = 1; i <= v.size(); ++i) l << v(i);
        console_line(l.str());
    };
    list_write("Index vector ID genotyped");
    ints(genId);
    list_write("Index vector ID un-genotyped");
    ints(ungenId);
    list_write("Matrix H");
    PRINT_DENSEM(H);
}

// How the equation-block loop of one entry point writes and multiplies.
struct block_loop {
    bool blas;                    // LHS product by DGEMM, else plain loops
    std::string_view dgemm_line;  // written after "Calculating H*LHS ..." when not empty
    int32_t print_msg;            // LHS printed when msg >= this
    bool group_line;              // the group size written alone on a line
};

// The H-matrix form is defined here for one trait: with more, an effect's block is read trait by
// trait while the equations are numbered level by level.
void require_one_trait(const model_description& m, std::string_view name) {
    if (m.ntrait > 1) {
        stop_with("ERROR: " + std::string(name) + " supports one trait only; the model has " +
                  std::to_string(m.ntrait) + " traits");
    }
}

// Rows first..last of LHS and entries first..last of RHS of every effect of the group at H_effect
// := H times them. cost: 2 n^2 N + 2 n^2 flops per effect; workspace: two b x N copies, n reals.
void premultiply_group(densem& LHS, Vec<double>& RHS, const densem& H, const model_description& m,
                       const block_loop& how) {
    const int32_t n = H.n;
    const int32_t msg = genomic().opt.msg;
    // An `H_effect` outside 1..neff gives a group size of 0, so `group_size` is not asked about a
    // nonexistent effect and the loop below does not run.
    const int32_t gsize = (H_effect >= 1 && H_effect <= m.neff) ? m.group_size(H_effect) : 0;
    if (how.group_line) list_write(gsize);
    const Vec<int32_t> off = level_offsets(m);
    const int32_t N = LHS.n;
    for (int32_t e = H_effect; e <= H_effect + gsize - 1; ++e) {
        // The first effect was checked above, but a group size reaching beyond the last effect
        // would index the offsets and level counts out of range.
        if (e < 1 || e > m.neff) stop_with("ERROR: the random group runs past effect", m.neff);
        // Offsets count the equations before an effect: with off(e) = 10 and 4 levels the block is
        // equations 11 to 14, and b = 4.
        const int32_t first = off(e) + 1;
        const int32_t last = off(e) + m.nlev(e);
        const int32_t b = last - first + 1;
        list_write("block of equations", first, last);
        // Row i of the block is matched with row i of H, so levels must follow the animal
        // numbering. The plain loops read rows 1..n of the copied block, which is why they also
        // refuse a block shorter than n.
        if (b > n || (!how.blas && b < n)) {
            stop_with(
                "ERROR: effect " + std::to_string(e) + " has " + std::to_string(b) +
                " levels; the H-matrix form needs one level per animal: " + std::to_string(n));
        }
        // Checked before this block is copied, since the loops below index LHS and RHS up to
        // `last`.
        if (last > N || last > RHS.size()) {
            stop_with("ERROR: the equations of effect", e, "end at", last, "; LHS has", N,
                      "rows and RHS", RHS.size(), "entries");
        }
        if (msg >= how.print_msg) {
            list_write("Matrix MME ");
            PRINT_DENSEM(LHS);
        }
        list_write("Calculating H*LHS ...");
        float start = cpu_seconds();
        if (!how.dgemm_line.empty()) list_write(how.dgemm_line);
        // The product needs the old values of all rows of the block for every new row, so it works
        // from a copy and writes into a second array. All N columns are taken, because the
        // coefficients linking this effect to the others must be multiplied as well.
        Mat<double> rows(b, N), result(b, N);
        for (int32_t j = 1; j <= N; ++j) {
            for (int32_t i = 1; i <= b; ++i) rows(i, j) = LHS.x(first + i - 1, j);
        }
        if (how.blas) {
            // H stands in for the trait expansion, which is H itself with one trait.
            const blas_one_thread guard;
            blas_dgemm('N', 'N', n, N, n, 1.0, H.x.data(), b, rows.data(), b, 0.0, result.data(),
                       b);
        } else {
            // The loops accumulate into `result`, so it has to start at zero. The innermost loop
            // runs down one column of H, which is contiguous in memory.
            result.fill(0.0);
            for (int32_t j = 1; j <= N; ++j) {
                for (int32_t s = 1; s <= n; ++s) {
                    const double v = rows(s, j);
                    for (int32_t r = 1; r <= n; ++r) result(r, j) += H.x(r, s) * v;
                }
            }
        }
        for (int32_t j = 1; j <= N; ++j) {
            for (int32_t i = 1; i <= b; ++i) LHS.x(first + i - 1, j) = result(i, j);
        }
        if (msg >= how.print_msg) {
            list_write("Matrix MME Modified");
            PRINT_DENSEM(LHS);
        }
        list_write("Calculating H*LHS ... elapsed time", cpu_seconds() - start);
        start = cpu_seconds();
        list_write("Calculating H*RHS ...");
        // The right-hand side gets the same multiplier as the rows of LHS, otherwise the two sides
        // of these equations would no longer agree. The product is gathered in `w` because each
        // old RHS entry contributes to all the new ones.
        Vec<double> w(n, 0.0);
        for (int32_t s = 1; s <= n; ++s) {
            const double v = RHS(first + s - 1);
            for (int32_t r = 1; r <= n; ++r) w(r) += H.x(r, s) * v;
        }
        for (int32_t i = 1; i <= b; ++i) RHS(first + i - 1) = w(i);
        list_write("Calculating H*RHS ... elapsed time", cpu_seconds() - start);
        list_write("End Genomic update ...");
    }
}

// Animals are counted by the rows of the module's pedigree array, not by the order of A.
int32_t module_animals() { return static_cast<int32_t>(genomic().data.pedigree_array.rows()); }

}  // namespace

// Marks the genotyped animals, then collects the unmarked numbers in increasing order. Duplicates
// in `genId` mark the same animal once and numbers outside 1..nanim are ignored: nanim = 5 with
// genId = {4, 2, 9} gives {1, 3, 5}. A negative nanim gives an empty result.
Vec<int32_t> ungenotyped_ids(int32_t nanim, const Vec<int32_t>& genId) {
    std::vector<char> typed(static_cast<size_t>(std::max(nanim, 0)) + 1, 0);
    for (int64_t k = 1; k <= genId.size(); ++k) {
        const int32_t a = genId(k);
        if (a >= 1 && a <= nanim) typed[static_cast<size_t>(a)] = 1;
    }
    int32_t count = 0;
    for (int32_t a = 1; a <= nanim; ++a) count += typed[static_cast<size_t>(a)] ? 0 : 1;
    Vec<int32_t> out(count, 0);
    int32_t k = 0;
    for (int32_t a = 1; a <= nanim; ++a) {
        if (!typed[static_cast<size_t>(a)]) out(++k) = a;
    }
    return out;
}

// H := start + D, where D is G-A22 on the genotyped block, P = A12 A22i GmA22 between the blocks
// and P (A12 A22i)' among the ungenotyped. Row i of `GmA22` and `A22i` must belong to animal
// genId(i). Example with animal 2 genotyped, start = A = [1 .5; .5 1], A22i = 1 and GmA22 = 0.2:
// A12 A22i = 0.5 and P = 0.1, so H(2,2) = 1.2, H(1,2) = 0.6 and H(1,1) = 1 + 0.1 * 0.5 = 1.05.
void assemble_conditional_h(densem& H, const densem& start, const densem& A, const densem& GmA22,
                            const densem& A22i, const Vec<int32_t>& genId,
                            const Vec<int32_t>& ungenId, bool blas, bool labels,
                            int32_t a22i_print_msg) {
    const int32_t ng = static_cast<int32_t>(genId.size());
    const int32_t nu = static_cast<int32_t>(ungenId.size());
    const int32_t msg = genomic().opt.msg;
    // Both products are kept to the end: `a12a22i` enters P and again the ungenotyped block.
    Mat<double> a12a22i(nu, ng), p(nu, ng);
    if (msg >= a22i_print_msg) {
        list_write("Matrix A22-1");
        PRINT_DENSEM(A22i);
    }
    line("A12A22i", labels);
    {
        Mat<double> a12(nu, ng);
        for (int32_t j = 1; j <= ng; ++j) {
            for (int32_t i = 1; i <= nu; ++i) a12(i, j) = A.x(ungenId(i), genId(j));
        }
        product(blas, 'N', nu, ng, ng, a12.data(), nu, A22i.x.data(), ng, 0.0, a12a22i.data(), nu);
    }
    line("H=A", labels);
    COPY_DENSEM(H, start);
    line("H(22,22)", labels);
    for (int32_t j = 1; j <= ng; ++j) {
        for (int32_t i = 1; i <= ng; ++i) H.x(genId(i), genId(j)) += GmA22.x(i, j);
    }
    line("A12A22i*GmA22", labels);
    product(blas, 'N', nu, ng, ng, a12a22i.data(), nu, GmA22.x.data(), ng, 0.0, p.data(), nu);
    line("H(1,2)", labels);
    for (int32_t j = 1; j <= ng; ++j) {
        for (int32_t i = 1; i <= nu; ++i) H.x(ungenId(i), genId(j)) += p(i, j);
    }
    line("H(2,1)", labels);
    for (int32_t j = 1; j <= ng; ++j) {
        // Copied from the finished (1,2) block, so this must follow its update; whatever `start`
        // held here is replaced, which keeps the two off-diagonal blocks exact transposes.
        for (int32_t i = 1; i <= nu; ++i) H.x(genId(j), ungenId(i)) = H.x(ungenId(i), genId(j));
    }
    line("H(1,1)", labels);
    // Ungenotyped animals need not be adjacent in H, so their block is gathered into a contiguous
    // array, updated with beta = 1 to retain the start values, and scattered back.
    Mat<double> c(nu, nu);
    for (int32_t k = 1; k <= nu; ++k) {
        for (int32_t i = 1; i <= nu; ++i) c(i, k) = H.x(ungenId(i), ungenId(k));
    }
    product(blas, 'T', nu, nu, ng, p.data(), nu, a12a22i.data(), nu, 1.0, c.data(), nu);
    for (int32_t k = 1; k <= nu; ++k) {
        for (int32_t i = 1; i <= nu; ++i) H.x(ungenId(i), ungenId(k)) = c(i, k);
    }
}

void modMME_C_GmA22_densem(densem& LHS, Vec<double>& RHS, const densem& A, const densem& GmA22,
                           const densem& A22i, const model_description& m) {
    require_one_trait(m, "modMME_C_GmA22_densem");
    const genomic_setup_data& d = genomic().data;
    const Vec<int32_t> ungenId = ungenotyped_ids(module_animals(), d.genId);
    list_write("Setting up matrix using H conditioning on G-A22");
    densem H;
    // A is passed both as the starting matrix and as the source of A12, which makes the result A +
    // D.
    assemble_conditional_h(H, A, A, GmA22, A22i, d.genId, ungenId, true, true, 6);
    if (genomic().opt.msg > 5) print_index_vectors_and_h(d.genId, ungenId, H);
    premultiply_group(LHS, RHS, H, m, {true, "dgemm", 6, true});
}

void modMME_C_GmA22_dense_symm(densem& LHS, Vec<double>& RHS, const densem& A,
                               const dense_symm& GmA22, const model_description& m) {
    require_one_trait(m, "modMME_C_GmA22_dense_symm");
    const genomic_setup_data& d = genomic().data;
    densem full;
    // The assembly indexes G-A22 as a full square, so the packed triangle is expanded first.
    COPY_DENSE_SYMM_DENSEM(full, GmA22);
    const Vec<int32_t> ungenId = ungenotyped_ids(module_animals(), d.genId);
    list_write("Setting up matrix using H conditioning on G-A22");
    densem H;
    // Unlike the dense variant, the inverse of A22 comes from the module here, so it must already
    // be there and in `genId` order.
    assemble_conditional_h(H, A, A, full, d.A22i, d.genId, ungenId, false, false, 16);
    if (genomic().opt.msg >= 15) print_index_vectors_and_h(d.genId, ungenId, H);
    premultiply_group(LHS, RHS, H, m, {false, "", 15, true});
}

// Adds G-A22 to the genotyped block only; the relationships of ungenotyped animals stay as given.
// The caller's H is changed in place, so a second call with the same matrix would add G-A22 twice.
void modMMEGmA22_densem(densem& LHS, Vec<double>& RHS, densem& H, const densem& GmA22,
                        const model_description& m) {
    require_one_trait(m, "modMMEGmA22_densem");
    const Vec<int32_t>& genId = genomic().data.genId;
    const int32_t ng = static_cast<int32_t>(genId.size());
    list_write("Setting up matrix using  G-A22");
    // All numbers are checked before the first addition, so a bad one stops the run with H still
    // unchanged.
    for (int32_t i = 1; i <= ng; ++i) {
        if (genId(i) < 1 || genId(i) > H.n) {
            stop_with("ERROR: genotyped animal", genId(i), "outside the order of H:", H.n);
        }
    }
    if (GmA22.n != ng) stop_with("ERROR: G-A22 has order", GmA22.n, "for", ng, "genotyped");
    for (int32_t j = 1; j <= ng; ++j) {
        for (int32_t i = 1; i <= ng; ++i) H.x(genId(i), genId(j)) += GmA22.x(i, j);
    }
    if (genomic().opt.msg > 5) {
        print_index_vectors_and_h(genId, ungenotyped_ids(H.n, genId), H);
    }
    premultiply_group(LHS, RHS, H, m, {false, "", 6, false});
}

// Without genotypes D vanishes and H is A itself; `genId` and the pedigree array are not read.
void modMME_C_GmA22_densem_nogen(densem& LHS, Vec<double>& RHS, const densem& A,
                                 const model_description& m) {
    require_one_trait(m, "modMME_C_GmA22_densem_nogen");
    list_write("Setting up matrix using H conditioning on G-A22 WITH NO GENOTYPES H=A");
    densem H;
    COPY_DENSEM(H, A);
    premultiply_group(LHS, RHS, H, m, {true, "dgemm for H*LHS", 6, true});
}

// This entry point and those after it take no arguments and do no work: reaching one ends in
// `stop_with` under its own name.
void modMME_C_GmA22_sparse_hashm() {
    stop_with("modMME_C_GmA22_sparse_hashm: not yet implemented");
}
void modMME_C_GmA22_dense_symm_hashm() {
    stop_with("modMME_C_GmA22_dense_symm_hashm: not yet implemented");
}
void modMME_C_GmA22_sparse_hashmB() {
    stop_with("modMME_C_GmA22_sparse_hashmB: not yet implemented");
}
void modMMEGmA22_sparse_hashm() { stop_with("modMMEGmA22_sparse_hashm: not yet implemented"); }
void modMMEGmA22_dense_symm() { stop_with("modMMEGmA22_dense_symm: not yet implemented"); }
void modMMEGmA22_dense_symm_hash() {
    stop_with("modMMEGmA22_dense_symm_hash: not yet implemented");
}
void modMMEGmA22_sparse_hashmB() { stop_with("modMMEGmA22_sparse_hashmB: not yet implemented"); }

}  // namespace quarnel
