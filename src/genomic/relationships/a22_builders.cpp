// Dense A22 over the genotyped animals from the genomic pedigree, by code.
#include "genomic/relationships/a22_builders.h"

#include <omp.h>

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/units.h"
#include "dense/mkl_standins.h"
#include "genomic/relationships/dense_a22_products.h"
#include "genomic/relationships/recursive_relationships.h"
#include "genomic/relationships/reduced_pedigree.h"
#include "genomic/relationships/relationship_products.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"

namespace quarnel {

namespace {

void zero_module_f() {
    auto& d = genomic().data;
    // Puts f back to the size and zeros that GET_PED gives it; entry 0 is the extra one beyond the
    // animals.
    d.f.assign(static_cast<size_t>(d.pedigree_array.rows()) + 1, 0.0);
}

}  // namespace

// Every method that builds A22 ends by clearing the module f, so inbreeding computed for the build
// is not there for later code. An unlisted code leaves both A22 and f as they were.
void create_a22_by_method(densem& A22, int32_t which) {
    switch (which) {
        case 1: {
            create_a22_recursive(A22);
            zero_module_f();
            break;
        }
        case 2:
            // This has to run first, because create_a22_colleau works from the inbreeding in the
            // module f.
            inbreeding_meuwissen_luo();
            create_a22_colleau(A22);
            zero_module_f();
            break;
        case 3:
        case 4:
            // Codes 3 and 4 share this call. How the pedigree is extracted is decided later in
            // prepare_reduced_pedigree, from g.opt.A22.which and not from the argument which.
            CREATEA22COLLEAU2(A22);
            zero_module_f();
            break;
        default:
            break;
    }
}

void create_a22_colleau(densem& A22) {
    auto& g = genomic();
    auto& d = g.data;
    const int32_t ngen = d.n_genotyped;
    const int64_t nrows = d.pedigree_array.rows();
    Vec<double> x(nrows, 0.0), y(nrows, 0.0);
    const int32_t saved = g.opt.msg;
    list_write("** Setting MSG - old msg:", saved, "new msg:", 0);
    // The message level stays at 0 for all the products, one per genotyped animal, and is restored
    // after the loop. Any new exit from the loop must restore it too.
    g.opt.msg = 0;
    list_write(ngen);
    INIT_DENSEM(A22, ngen);
    const float t0 = cpu_seconds();
    const Vec<int32_t> offsets{0};
    const int32_t step = ngen / 10;
    for (int32_t h = 1; h <= ngen; ++h) {
        // The size test also guards the remainder: below 10 animals step is 0, and h % step must
        // not be evaluated. With 40 animals step is 4, and h = 8 reports 20%.
        if (ngen > 10 && h % step == 0) {
            console_line(" at" + fmt_I(h / step * 10, 5) + "% - " + fmt_I(h, 10) + " animals");
        }
        // Clears the 1 left by the previous animal; otherwise the product would sum the columns of
        // several animals.
        x.fill(0.0);
        x(d.genId(h)) = 1.0;
        NRM_times_w8(y, x, 1, offsets, 1, 1);
        // y holds one column of the full relationship matrix, and symmetry allows it to be stored
        // as row h. If genotypes 1 and 2 are animals 5 and 9, then h = 2 sets x(9) and A22(2,1)
        // takes y(5).
        for (int32_t k = 1; k <= ngen; ++k) A22.x(h, k) = y(d.genId(k));
    }
    list_write("   Calculating A22 Matrix by Colleau ...elapsed time", cpu_seconds() - t0);
    list_write("** Setting MSG - old msg:", g.opt.msg, "new msg:", saved);
    g.opt.msg = saved;
}

// Extraction comes first because the steps after it work on rp. A caller that passes extract =
// false must hand over a filled rp.
void prepare_reduced_pedigree(redped& rp, int selfing_unit, bool extract) {
    auto& g = genomic();
    const bool selfing = selfing_unit >= 0;
    // GET_PED sets code 4 itself when it meets a parent whose number is not below that of its
    // offspring.
    if (extract && g.opt.A22.which == 4) {
        extract_redped_force(rp);
    } else if (extract) {
        extract_redped(rp);
    }
    if (selfing) {
        read_d_self(rp, selfing_unit);
    } else if (g.opt.ReadExternalInbreeding) {
        console_line("    Read external inbreeding coefficients");
        read_external_inbreeding(rp, g.opt.inbreeding_file);
    } else {
        inbreeding_meuwissen_luo_redped(rp);
    }
    if (g.opt.msg > 150) {
        // With selfing the inbreeding step was skipped, so d_self is printed in place of f.
        for (int32_t l = 1; l <= rp.n; ++l) {
            list_write(rp.oldid(l), selfing ? rp.d_self(l) : rp.f[l], l, rp.ped(l, 2),
                       rp.ped(l, 3));
        }
    }
}

namespace {

// Codes 3 and 4, and the selfing builder: extraction, variances, one product per column.
void colleau_on_reduced_pedigree(densem& A22, int selfing_unit) {
    auto& g = genomic();
    auto& d = g.data;
    int32_t nthreads = 1;
#pragma omp parallel
    {
#pragma omp single
        // The team size has to be asked for inside a parallel region, since outside one the answer
        // is 1. Here it is used only in the closing message, as is mkl_threads.
        nthreads = omp_get_num_threads();
    }
    const int32_t mkl_threads = mkl_max_threads_stub();
    if (g.opt.msg > 150) list_write("Calculating A22 Matrix by Alternative Colleau Method");
    redped rp;
    prepare_reduced_pedigree(rp, selfing_unit);
    const bool selfing = selfing_unit >= 0;
    const int32_t ngen = d.n_genotyped;
    INIT_DENSEM(A22, ngen);
    const double t0 = omp_get_wtime();
    const Vec<int32_t> offsets{0};
    // Each column is one product with its own vectors: columns are disjoint, so the result does
    // not depend on how the columns are shared among threads.
    region_exception failure;  // each thread's vectors are made inside the region
#pragma omp parallel default(shared)
    {
        // Declared inside the region, so each thread has its own pair despite default(shared).
        Vec<double> x, y;
        failure.run([&] {
            x = Vec<double>(rp.n, 0.0);
            y = Vec<double>(rp.n, 0.0);
        });
#pragma omp for schedule(static)
        for (int32_t j = 1; j <= ngen; ++j) {
            // An exception may not leave an OpenMP loop body, so run holds it until rethrow_if_any
            // after the region.
            failure.run([&] {
                x.fill(0.0);
                // genid gives the animal's number in the reduced pedigree, which is the numbering
                // that x and y use, not the module's genId.
                x(rp.genid(j)) = 1.0;
                if (selfing) {
                    NRM_times_w8_2(y, x, 1, offsets, 1, 1, -1, rp);
                } else {
                    NRM_times_w8(y, x, 1, offsets, 1, 1, -1, &rp);
                }
                for (int32_t l = 1; l <= ngen; ++l) A22.x(l, j) = y(rp.genid(l));
            });
        }
    }
    // Must stay ahead of the messages: after a failure A22 may lack columns, and the caller must
    // not go on with it.
    failure.rethrow_if_any();
    console_line("    Calculating A22 Matrix by Colleau OpenMP...elapsed time: " +
                 fmt_F(omp_get_wtime() - t0, 0, 4));
    console_line("    Numbers of threads=" + std::to_string(mkl_threads) + " " +
                 std::to_string(nthreads) + " ");
}

}  // namespace

// Any negative unit means no selfing; 0 and above are taken as a unit to read d_self from.
void CREATEA22COLLEAU2(densem& A22) { colleau_on_reduced_pedigree(A22, -1); }

void CREATEA22COLLEAU2_SELF(densem& A22, int unit) { colleau_on_reduced_pedigree(A22, unit); }

void read_d_self(redped& rp, int unit) {
    int32_t m = 0;
    for (int32_t k = 1; k <= rp.n; ++k) m = std::max(m, rp.oldid(k));
    // Inverse of oldid: position a holds the reduced number of animal a, and 0 marks an animal
    // outside the reduced pedigree.
    Vec<int32_t> reduced(m, 0);
    for (int32_t k = 1; k <= rp.n; ++k) reduced(rp.oldid(k)) = k;
    rp.d_self = Vec<double>(rp.n, 0.0);
    // The unit may stand at its end after earlier reading, and then no line would be found.
    rewind_unit(unit);
    int32_t count = 0;
    while (true) {
        int32_t a = 0, s = 0, dm = 0, x = 0;
        // Reading ends at the first record that does not give four integers, whether that is the
        // end of the file or not.
        if (list_read(unit, {&a, &s, &dm, &x}) != iostat_ok) break;
        // The range tests come first because they protect the lookup in reduced.
        if (a < 1 || a > m || reduced(a) == 0) continue;
        // A value of 0 or less has no variance to give.
        if (x <= 0) stop_with("read_d_self: selfing value", x, "of animal", a, "must be above 0");
        // A field of 1000 gives 1 and a field of 500 gives 1 / 0.5 = 2. If an animal has several
        // lines the last one stands, though each adds to count.
        rp.d_self(reduced(a)) = 1.0 / (static_cast<double>(x) / 1000.0);
        ++count;
    }
    console_line("    D_Self coefficients read for" + fmt_I(count, 8) + " individuals");
}

void CREATEA22MF(const metafounder_info& mfs, const sub_pedigree& subp, densem& A22) {
    console_line("    Preparation for A22 computing with metafounders");
    int32_t nthreads = 1;
#pragma omp parallel
    {
#pragma omp single
        nthreads = omp_get_num_threads();
    }
    const double t0 = omp_get_wtime();
    // The order is the length of the sub-pedigree's list, not n_genotyped, so rows and columns
    // follow that list.
    INIT_DENSEM(A22, subp.nlist);
    COMPUTE_DENSE_A22_MF(subp, subp.rgenid, subp.rped, subp.rf, mfs.gamma, A22.x, nthreads);
    console_line("    Calculating A22 Matrix by Colleau with metafounders OpenMP...elapsed time: " +
                 fmt_F(omp_get_wtime() - t0, 0, 4));
    console_line("    Numbers of threads=" + std::to_string(nthreads));
}

}  // namespace quarnel
