// The announcing LDL variant and the instrumented test variant of the left-looking
// factorization, both the DAXPY sweep with the Kachman block step.
#include "supernodal/factor/ll_variants.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/units.h"
#include "supernodal/diagnostics/factor_dumps.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/ordering/etree.h"

namespace quarnel {

void supernodal_sx2_ll_ldl(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                           const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                           Vec<int32_t>& iszero, int32_t maxcolcnt, int32_t ns,
                           const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                           const Vec<int32_t>& sol2snode, int32_t bs, int64_t maxMEM,
                           const kelpo_routines& r, int32_t& rank, int32_t& status) {
    // Rank starts at full order and the block step lowers it in place through the reference
    // capture. With neq = 100 and two blocks returning 2 and 1, the caller gets 97.
    rank = neq;
    status = 0;
    console_line(std::string("SNLL LDL= ") + (ldl ? "T" : "F"));
    auto factorise = [&](int32_t, const snode_shape& sh, double* block, double* work) -> int32_t {
        rank -= kachman_factorise_block(sh, block, work, P, iszero, tol_abs, tol_rel, bs, r);
        return 0;
    };
    // Lives until the function returns, so it covers the LDL conversion as well as the sweep.
    const blas_on_caller_thread guard;
    left_looking_sweep(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, maxcolcnt, ns, snode, sol2snode, maxMEM,
                       r, factorise);
    // Runs only after the sweep has finished with all supernodes, since it rewrites ELNZ in place.
    if (ldl) {
        convert_sx2_ll_to_ldl(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
    } else {
        console_line("* LDL conversion is not performed.");
    }
}

std::string ll_test_timing_line(int32_t J, int32_t nc, int64_t nr, int32_t updates,
                                const double (&times)[4]) {
    // The fields add up to 8 + 7 + 7 + 6 + 4 * 10 = 68 columns when each value fits its width.
    std::string line = fmt_I(J, 8) + fmt_I(nc, 7) + fmt_I(nr, 7) + fmt_I(updates, 6);
    for (double t : times) line += fmt_F(t, 10, 2);
    return line;
}

void supernodal_sx2_ll_test(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                            const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                            Vec<int32_t>& iszero, int32_t maxcolcnt, int32_t ns,
                            const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                            const Vec<int32_t>& sol2snode, int32_t bs, int64_t maxMEM,
                            const kelpo_routines& r, int32_t& rank, int32_t& status) {
    rank = neq;
    status = 0;
    console_line("OMP_TEST_VERSION");
    // Clock readings shared by the hooks and the block step, used as four start/stop pairs: 0-1,
    // 2-3, 4-5 and 6-7. The gaps 1-2 and 3-4 hold the "before" and "end" prints, which keeps those
    // out of the reported times.
    int32_t c[8] = {};
    int32_t updates = 0;
    auto dump = [&](const char* title) {
        print_sx2_factor(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, sol2snode, snode, title, "(G13.5)");
    };
    ll_sweep_hooks hooks;
    hooks.before_updates = [&](int32_t J) {
        c[0] = system_clock_count();
        console_line(" Supernode" + fmt_I(J, 8));
        updates = 0;
        c[1] = system_clock_count();
        dump("before");
        c[2] = system_clock_count();
    };
    // Runs between readings 2 and 3, so the second reported time includes the "intermediate"
    // prints as well as the updates.
    hooks.after_update = [&](int32_t J, int32_t K) {
        ++updates;
        console_line("gather SJ,SK=" + fmt_I(J, 4) + fmt_I(K, 4));
        dump("intermediate");
    };
    hooks.after_updates = [&](int32_t) {
        c[3] = system_clock_count();
        dump("end");
        c[4] = system_clock_count();
    };
    // Relies on the hooks having run for the same J first: it reads the update count and c[0] to
    // c[4], which they set.
    auto factorise = [&](int32_t J, const snode_shape& sh, double* block, double* work) -> int32_t {
        // One reading both closes the third interval and opens the fourth, so no time is lost
        // between them.
        c[5] = c[6] = system_clock_count();
        rank -= kachman_factorise_block(sh, block, work, P, iszero, tol_abs, tol_rel, bs, r);
        c[7] = system_clock_count();
        list_write(J, updates);
        const double times[4] = {
            elapsed_clock_seconds(c[0], c[1]), elapsed_clock_seconds(c[2], c[3]),
            elapsed_clock_seconds(c[4], c[5]), elapsed_clock_seconds(c[6], c[7])};
        write_line(100, ll_test_timing_line(J, sh.ncols, sh.nrows_below, updates, times));
        dump("final_in_SJ");
        return 0;
    };
    const blas_on_caller_thread guard;
    // The hooks and the lambda capture locals by reference, so they are valid only during this
    // call.
    left_looking_sweep(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, maxcolcnt, ns, snode, sol2snode, maxMEM,
                       r, factorise, &hooks);
    // Comes after the last print, so every printed factor shows ELNZ before conversion, even when
    // ldl is true.
    if (ldl) convert_sx2_ll_to_ldl(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
}

}  // namespace quarnel
