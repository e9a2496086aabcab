// APY blocks of A22 and its block sums by Colleau products, without forming A22.
#include "genomic/apy/apy_a22_blocks.h"

#include <omp.h>

#include <span>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "dense/mkl_standins.h"
#include "genomic/relationships/a22_builders.h"
#include "genomic/relationships/a22_unit_columns.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "pedigree/colleau.h"

namespace quarnel {

namespace {

// Fills the APY blocks with beta times elements of A22 and derives its sums by multiplying A with
// unit or indicator vectors on the pedigree. One method takes a column per genotyped animal;
// another takes core columns only and gets the non-core part from the inbreeding and one indicator
// product; a third uses indicator products alone and fills no block. Three numberings meet here:
// file order, block position (core first, by perm and iperm) and pedigree position. The blocks are
// added to, so their earlier content stays in the result. A reduced pedigree must be prepared
// before its positions and inbreeding are read.
int32_t region_threads() {
    int32_t nthreads = 1;
#pragma omp parallel
    {
#pragma omp single
        // The thread count is 1 outside a parallel region, so it is asked inside one, and by a
        // single thread because nthreads is shared.
        nthreads = omp_get_num_threads();
    }
    return nthreads;
}

// x := A y on the reduced pedigree, every position 1..n written.
struct redped_product {
    // Held by reference, so the pedigree must outlive the product object.
    const redped& rp;
    Vec<int32_t> offsets{0};
    // The unnamed third vector gives this product the same call shape as mf_product, which needs a
    // work vector, so the templates below take either.
    void operator()(Vec<double>& x, const Vec<double>& y, Vec<double>&) const {
        NRM_times_w8(x, y, 1, offsets, 1, 1, -1, &rp);
    }
};

// x := A y with metafounders, vectors of nsub + m.
struct mf_product {
    const sub_pedigree& subp;
    const Mat<double>& Gamma;
    void operator()(Vec<double>& x, const Vec<double>& y, Vec<double>& w) const {
        colleau_a_times_x_mf(subp.nsub, subp.rped.ref(), subp.rf, x, y, w, Gamma);
    }
};

// Totals of the column method: all, and by block.
struct column_totals {
    // Spp is the whole core block with its diagonal Sdpp, and Spy2 holds both mixed blocks; So
    // covers all off-diagonal elements in both triangles.
    double Sd = 0.0, So = 0.0, Sdpp = 0.0, Sdyy = 0.0, Spp = 0.0, Spy2 = 0.0;
};

// One column of A22 per genotyped animal i (file order): y = A e(pos(i)), gathered at pos.
// Core column: core rows into column perm(i) of Gpp. Non-core column: core rows into column
// perm(i) - nc of Gpy, its own row into gyy. Exact zeros are passed over.
template <class Product>
column_totals all_columns(apy_record& apy, double beta, const Vec<int32_t>& pos, int64_t n,
                          const Product& product) {
    const int32_t nc = apy.nCore, ng = apy.nCore + apy.nNoncore;
    // Each column writes only slot i of these arrays and the totals are summed afterwards in
    // animal order, so the order in which columns arrive does not affect them.
    Vec<double> d(ng, 0.0), col(ng, 0.0), core(ng, 0.0);
    a22_unit_columns(ng, pos, ng, n, std::nullopt, product, [&](int32_t i, Vec<double>& y) {
        double s = 0.0, sc = 0.0;
        // The sum runs over all genotyped rows, including the non-core pairs that are not stored
        // below; the non-core off-diagonal sum is later derived from it.
        for (int32_t k = 1; k <= ng; ++k) s += y(k);
        if (apy.is_proven(i)) {
            double* gcol = apy.Gpp.col(apy.perm(i));
            for (int32_t k = 1; k <= ng; ++k) {
                if (y(k) == 0.0 || !apy.is_proven(k)) continue;
                // Both triangles of Gpp get filled, because elements (i, k) and (k, i) come from
                // the columns of two different animals. The pointer starts at row 1, hence the -
                // 1.
                gcol[apy.perm(k) - 1] += beta * y(k);
                sc += y(k);
            }
        } else {
            // Non-core animals hold block positions nc + 1 to ng: with nc = 3, position 5 is
            // column 2 of Gpy and element 2 of gyy.
            const int32_t j = apy.perm(i) - nc;
            double* gcol = apy.Gpy.col(j);
            for (int32_t k = 1; k <= ng; ++k) {
                if (y(k) == 0.0) continue;
                if (apy.is_proven(k)) {
                    gcol[apy.perm(k) - 1] += beta * y(k);
                    sc += y(k);
                } else if (k == i) {
                    apy.gyy(j) += beta * y(k);
                }
            }
        }
        d(i) = y(i);
        col(i) = s;
        core(i) = sc;
    });
    column_totals t;
    for (int32_t i = 1; i <= ng; ++i) {
        t.Sd += d(i);
        t.So += col(i) - d(i);
        if (apy.is_proven(i)) {
            t.Sdpp += d(i);
            t.Spp += core(i);
        } else {
            t.Sdyy += d(i);
            // The mixed block is summed only from the non-core columns, so it is doubled to count
            // its transpose as well.
            t.Spy2 += 2.0 * core(i);
        }
    }
    return t;
}

// Sopp counts each core pair twice, once from each of its columns, while Spy counts a core by
// non-core element once; the caller doubles Spy.
struct core_totals {
    double Sdpp = 0.0, Sopp = 0.0, Spy = 0.0;
};

// map(p) = pos(iperm(p)): the vector position of the animal at block position p.
Vec<int32_t> block_map(const apy_record& apy, const Vec<int32_t>& pos) {
    const int32_t ng = apy.nCore + apy.nNoncore;
    Vec<int32_t> map(ng, 0);
#pragma omp parallel for schedule(static)
    // Core animals come first, so entries 1 to nc are core positions and the rest non-core.
    for (int32_t p = 1; p <= ng; ++p) map(p) = pos(apy.iperm(p));
    return map;
}

// One column per core position p, gathered in block order: row p of the lower triangle of Gpp
// and row p of Gpy.
template <class Product>
core_totals core_columns(apy_record& apy, double beta, const Vec<int32_t>& map, int64_t n,
                         const Product& product) {
    const int32_t nc = apy.nCore, ng = apy.nCore + apy.nNoncore;
    // The width is taken from Gpy itself and y(nc + k) is read for each column, so Gpy may not
    // have more than nNoncore columns.
    const int64_t ncols = apy.Gpy.cols();
    Vec<double> dpp(nc, 0.0), opp(nc, 0.0), py(nc, 0.0);
    a22_unit_columns(nc, map, ng, n, std::nullopt, product, [&](int32_t p, Vec<double>& y) {
        double sc = 0.0, sy = 0.0;
        for (int32_t k = 1; k <= nc; ++k) sc += y(k);
        for (int32_t k = nc + 1; k <= ng; ++k) sy += y(k);
        dpp(p) = y(p);
        // The sum over all core rows less the diagonal, although only the rows up to p are stored
        // in Gpp.
        opp(p) = sc - y(p);
        py(p) = sy;
        // Column p of A22 is written as row p, which symmetry allows. The upper triangle of Gpp is
        // left as it was, unlike in all_columns, and no two positions p write the same element.
        for (int32_t k = 1; k <= p; ++k) apy.Gpp(p, k) += beta * y(k);
        for (int64_t k = 1; k <= ncols; ++k) apy.Gpy(p, k) += beta * y(nc + k);
    });
    core_totals t;
    for (int32_t p = 1; p <= nc; ++p) {
        t.Sdpp += dpp(p);
        t.Sopp += opp(p);
        t.Spy += py(p);
    }
    return t;
}

// gyy(m) += beta (1 + F(map(nc + m))); returns the non-core diagonal sum.
double noncore_diagonal(apy_record& apy, double beta, const Vec<int32_t>& map,
                        std::span<const double> F) {
    const int32_t nc = apy.nCore, nn = apy.nNoncore;
    Vec<double> y(nn, 0.0);
    double s = 0.0;
    for (int32_t m = 1; m <= nn; ++m) {
        // The diagonal of A is 1 + F, so F = 0.125 gives 1.125 without any product. F is indexed
        // by pedigree position, not by file order.
        y(m) = 1.0 + F[map(nc + m)];
        s += y(m);
    }
    // This loop follows the size of gyy and the one above the non-core count, so the returned sum
    // is complete even when gyy is empty.
    for (int64_t m = 1; m <= apy.gyy.size(); ++m) apy.gyy(m) += beta * y(m);
    return s;
}

// s' A s for the indicator s of block positions lo..hi.
template <class Product>
double indicator_form(const Vec<int32_t>& map, int32_t lo, int32_t hi, int64_t n,
                      const Product& product) {
    Vec<double> x(n, 0.0), y(n, 0.0), w(n, 0.0);
    // The result is the sum of the block's elements with its diagonal: two animals with diagonals
    // of 1 and a relationship of 0.5 give 1 + 1 + 0.5 + 0.5 = 3. An empty range leaves y at zero.
    for (int32_t p = lo; p <= hi; ++p) y(map(p)) = 1.0;
    product(x, y, w);
    double s = 0.0;
    for (int64_t j = 1; j <= n; ++j) s += x(j) * y(j);
    return s;
}

// A quotient whose divisor is 0 has no elements to average: 0.
double average(double sum, double divisor, bool& empty) {
    if (divisor == 0.0) {
        // The flag is set but not cleared here, so one variable collects the outcome of several
        // calls.
        empty = true;
        return 0.0;
    }
    return sum / divisor;
}

std::string es(double v) { return fmt_ES(v, 14, 6); }

// Stores (and at msg >= 1 prints) the sums and averages of A22 from the diagonal and
// off-diagonal totals and the block sums.
void store_statistics(apy_record& apy, double D, double O, double dpp, double dyy, double opp,
                      double oyy, double opy) {
    // Kept as doubles because the squares below can pass the 32-bit range: 50000 animals already
    // give 2.5e9 pairs.
    const double nc = apy.nCore, nn = apy.nNoncore, ng = nc + nn;
    bool empty = false;
    apy.sumA22_all = D + O;
    apy.avg_diag_A22 = average(D, ng, empty);
    apy.avg_offd_A22 = average(O, ng * ng - ng, empty);
    apy.sumA22_diag_pp = dpp;
    apy.sumA22_diag_yy = dyy;
    apy.sumA22_offd_pp = opp;
    apy.sumA22_offd_yy = oyy;
    apy.sumA22_offd_py = opy;
    apy.avgA22_diag_pp = average(dpp, nc, empty);
    apy.avgA22_diag_yy = average(dyy, nn, empty);
    apy.avgA22_offd_pp = average(opp, nc * nc - nc, empty);
    apy.avgA22_offd_yy = average(oyy, nn * nn - nn, empty);
    // The divisor counts both mixed blocks, so opy has to be the doubled sum.
    apy.avgA22_offd_py = average(opy, 2.0 * nc * nn, empty);
    // The values are stored by now; the message level decides only about printing.
    if (genomic().opt.msg < 1) return;
    console_line("   precise statistics of A22");
    console_line("   sum_A22                  " + es(apy.sumA22_all));
    console_line("   sum_diag_pp & avg_diag_pp" + es(dpp) + es(apy.avgA22_diag_pp));
    console_line("   sum_offd_pp & avg_offd_pp" + es(opp) + es(apy.avgA22_offd_pp));
    console_line("   sum_offd_py & avg_offd_py" + es(opy) + es(apy.avgA22_offd_py));
    console_line("   sum_diag_yy & avg_diag_yy" + es(dyy) + es(apy.avgA22_diag_yy));
    console_line("   sum_offd_yy & avg_offd_yy" + es(oyy) + es(apy.avgA22_offd_yy));
    if (empty) console_line("   note: an average over no elements is given as 0");
}

void report_columns(double seconds, int32_t nthreads) {
    console_line("    Calculating A22 Matrix by Colleau OpenMP...elapsed time: " +
                 fmt_F(seconds, 0, 4));
    console_line("    Numbers of threads=" + std::to_string(mkl_max_threads_stub()) + " " +
                 std::to_string(nthreads) + " ");
}

void report_inbreeding_time(double t0) {
    console_line("   Inbreeding coefficients by Meuwissen and Luo ...elapsed time: " +
                 fmt_F(omp_get_wtime() - t0, 0, 4));
}

// Preparation of the members that extract their own reduced pedigree.
void prepare(redped& rp, int32_t& nthreads) {
    nthreads = region_threads();
    const double t0 = omp_get_wtime();
    if (genomic().opt.msg > 150) list_write("Calculating A22 Matrix by Alternative Colleau Method");
    // Fills the positions, the size and the inbreeding in rp that the callers read next, so
    // prepare has to come before any product.
    prepare_reduced_pedigree(rp);
    report_inbreeding_time(t0);
}

void store_column_statistics(apy_record& apy, const column_totals& t) {
    // The non-core off-diagonal sum is what remains. For one core and two non-core animals with
    // diagonals of 1, core relationships of 0.5 and a non-core one of 0.25: So = 2.5, opp = 0,
    // Spy2 = 2, which leaves 0.5 = 2 * 0.25.
    const double opp = t.Spp - t.Sdpp;
    store_statistics(apy, t.Sd, t.So, t.Sdpp, t.Sdyy, opp, t.So - opp - t.Spy2, t.Spy2);
}

// The core-column method with its non-core sum and statistics.
template <class Product>
void block_members(apy_record& apy, double beta, const Vec<int32_t>& pos, int64_t n,
                   std::span<const double> F, const Product& product, int32_t nthreads) {
    const int32_t nc = apy.nCore, ng = apy.nCore + apy.nNoncore;
    const Vec<int32_t> map = block_map(apy, pos);
    const double t1 = omp_get_wtime();
    const core_totals c = core_columns(apy, beta, map, n, product);
    const double Sdyy = noncore_diagonal(apy, beta, map, F);
    // One product gives the sum of the whole non-core block, diagonal included, in place of a
    // column per non-core animal; taking off Sdyy leaves its off-diagonal part.
    const double T = indicator_form(map, nc + 1, ng, n, product);
    report_columns(omp_get_wtime() - t1, nthreads);
    console_line("   Stored elements of Gpp, Gpy, and Gyy");
    const double D = c.Sdpp + Sdyy;
    const double O = c.Sopp + (T - Sdyy) + 2.0 * c.Spy;
    store_statistics(apy, D, O, c.Sdpp, Sdyy, c.Sopp, T - Sdyy, 2.0 * c.Spy);
}

}  // namespace

// Computes the sums only and leaves Gpp, Gpy and gyy alone. The pedigree belongs to the caller and
// stays prepared after the return, as CREATEA22COLLEAU2_BLOCK_APY2 needs it.
void OBTAINVALUES_APY(apy_record& apy, redped& rp) {
    const int32_t nthreads = region_threads();
    const double t0 = omp_get_wtime();
    if (genomic().opt.msg > 150) {
        list_write("Calculating A22 statistics by Alternative Colleau Method");
    }
    const int32_t which = genomic().opt.A22.which;
    prepare_reduced_pedigree(rp, -1, which == 3 || which == 4);
    report_inbreeding_time(t0);
    const int32_t nc = apy.nCore, ng = apy.nCore + apy.nNoncore;
    const Vec<int32_t> idx = block_map(apy, rp.genid);
    const double t1 = omp_get_wtime();
    double dpp = 0.0, dyy = 0.0;
    // The conditional picks the variable that is added to: block positions up to nc go to dpp, the
    // others to dyy.
    for (int32_t i = 1; i <= ng; ++i) (i <= nc ? dpp : dyy) += 1.0 + rp.f[idx(i)];
    const redped_product product{rp};
    const double qpp = indicator_form(idx, 1, nc, rp.n, product);
    const double qyy = indicator_form(idx, nc + 1, ng, rp.n, product);
    // Three products are enough, as the mixed sum follows by subtraction. With q = 5.5, qpp = 1,
    // qyy = 2.5 and diagonal sums of 1 and 2, O = 2.5, opp = 0 and oyy = 0.5, so both mixed blocks
    // together hold 2.
    const double q = indicator_form(idx, 1, ng, rp.n, product);
    report_columns(omp_get_wtime() - t1, nthreads);
    console_line("   Stored elements of Gpp, Gpy, and Gyy");
    const double D = dpp + dyy, O = q - D;
    const double opp = qpp - dpp, oyy = qyy - dyy;
    store_statistics(apy, D, O, dpp, dyy, opp, oyy, O - opp - oyy);
}

void CREATEA22COLLEAU2_APY1(apy_record& apy, double beta) {
    redped rp;
    int32_t nthreads = 1;
    prepare(rp, nthreads);
    const double t1 = omp_get_wtime();
    // Takes the positions in file order, since all_columns applies perm itself; the core-column
    // method needs them turned by block_map first.
    const column_totals t = all_columns(apy, beta, rp.genid, rp.n, redped_product{rp});
    report_columns(omp_get_wtime() - t1, nthreads);
    console_line("   Stored elements of Gpp, Gpy, and Gyy");
    store_column_statistics(apy, t);
}

void CREATEA22COLLEAU2_BLOCK_APY(apy_record& apy, double beta) {
    redped rp;
    int32_t nthreads = 1;
    prepare(rp, nthreads);
    block_members(apy, beta, rp.genid, rp.n, rp.f, redped_product{rp}, nthreads);
}

// Fills the blocks from a pedigree that is already prepared. Both returned sums are dropped and no
// indicator product is made, so the statistics in apy stay as they were.
void CREATEA22COLLEAU2_BLOCK_APY2(apy_record& apy, double beta, const redped& rp) {
    const int32_t nthreads = region_threads();
    const Vec<int32_t> map = block_map(apy, rp.genid);
    const double t1 = omp_get_wtime();
    core_columns(apy, beta, map, rp.n, redped_product{rp});
    noncore_diagonal(apy, beta, map, rp.f);
    report_columns(omp_get_wtime() - t1, nthreads);
}

void CREATEA22COLLEAU2_APY1MF(const metafounder_info& mfs, const sub_pedigree& subp,
                              apy_record& apy, double beta) {
    const int32_t nthreads = region_threads();
    if (genomic().opt.msg > 150) {
        list_write("Calculating A22 Matrix by Alternative Colleau Method with metafounders");
    }
    // The vectors hold the metafounders after the nsub animals. The first term is widened so that
    // the sum is formed in 64 bits.
    const int64_t n = int64_t{subp.nsub} + subp.ngroups;
    const double t1 = omp_get_wtime();
    const column_totals t = all_columns(apy, beta, subp.rgenid, n, mf_product{subp, mfs.gamma});
    report_columns(omp_get_wtime() - t1, nthreads);
    console_line("   Stored elements of Gpp, Gpy, and Gyy");
    store_column_statistics(apy, t);
}

void CREATEA22COLLEAU2_BLOCK_APYMF(const metafounder_info& mfs, const sub_pedigree& subp,
                                   apy_record& apy, double beta) {
    const int32_t nthreads = region_threads();
    if (genomic().opt.msg > 150) list_write("Calculating A22 Matrix by Alternative Colleau Method");
    const int64_t n = int64_t{subp.nsub} + subp.ngroups;
    // Nothing is prepared here: the positions in rgenid and the inbreeding in rf must be ready in
    // subp, with rf indexed by those positions.
    block_members(apy, beta, subp.rgenid, n, subp.rf, mf_product{subp, mfs.gamma}, nthreads);
}

void CREATEA22COLLEAU2_APY(apy_record& apy, double beta) {
    redped rp;
    int32_t nthreads = 1;
    prepare(rp, nthreads);
    const double t1 = omp_get_wtime();
    // The blocks are filled as in CREATEA22COLLEAU2_APY1; the two differ in the statistics they
    // keep.
    const column_totals t = all_columns(apy, beta, rp.genid, rp.n, redped_product{rp});
    report_columns(omp_get_wtime() - t1, nthreads);
    console_line("   Stored only elements corresponding to Gpp, Gpy, and Gyy");
    const double ng = apy.nCore + apy.nNoncore;
    bool empty = false;
    // Only the total and the two overall averages are stored; the sums and averages by block in
    // apy keep their earlier values.
    apy.sumA22_all = t.Sd + t.So;
    apy.avg_diag_A22 = average(t.Sd, ng, empty);
    apy.avg_offd_A22 = average(t.So, ng * ng - ng, empty);
}

void CREATEA22COLLEAU2_APY2(apy_record& apy, double beta) { CREATEA22COLLEAU2_APY1(apy, beta); }

}  // namespace quarnel
