// compute_inbreeding and its sub-pedigree callers.
#include "pedigree/inbreeding_driver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/units.h"
#include "pedigree/hybrid_inbreeding.h"
#include "pedigree/inbreeding_methods.h"
#include "pedigree/linked_list_inbreeding.h"
#include "pedigree/meuwissen_luo.h"
#include "pedigree/ped_timer.h"
#include "pedigree/renumbering.h"
#include "pedigree/tabular.h"

namespace quarnel {

namespace {

// Turns a pedigree in any order into inbreeding coefficients in the caller's order.
// compute_inbreeding assigns generations, numbers parents before progeny, runs one method on the
// renumbered copy and maps the results back. With m metafounders the working arrays are shifted:
// 1..m are the metafounders and animal i sits at m + newid(i). The sub-pedigree functions wrap
// this call and differ in the numbering their coefficients end up in, while the readers fill such
// positions from a file instead.
void elapsed_line(const char* label, double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6.1f", t);
    console_line(std::string(label) + buf + " sec.");
}

}  // namespace

void compute_inbreeding(MatRef<const int32_t> ped, std::span<double> F, int32_t& status,
                        const inbreeding_request& req) {
    const int32_t n = static_cast<int32_t>(ped.ncol);
    const int32_t m = req.Gamma ? static_cast<int32_t>(req.Gamma->rows()) : 0;
    const bool talk = req.verbosity > 0;
    ped_timer_start("start");
    if (talk) console_line("  - renumbering animal IDs");

    Vec<int32_t> gen(n, 0);
    {
        std::vector<int32_t> ptr;
        Vec<int32_t> prog;
        make_progeny_list(n, ped, ptr, prog);
        int32_t st = 0;
        assign_generations(n, ped, ptr, prog, gen, st);
        // A pedigree with a loop has no parents-first order, so the call ends here before any
        // output is written.
        if (st != 0) {
            status = 1;
            return;
        }
    }
    if (talk) {
        int32_t maxgen = INT32_MIN;
        for (int32_t i = 1; i <= n; ++i) maxgen = std::max(maxgen, gen(i));
        console_line("  - maximum generation = " + std::to_string(maxgen));
    }

    Vec<int32_t> newid(n, 0);
    int32_t count = 0;
    if (req.renumbering == 3) {
        if (talk) console_line("    method = renumber within family with lap");
        renumber_within_family_lap(n, ped, gen, newid, count);
    } else if (req.renumbering == 2) {
        if (talk) console_line("    method = renumber renumber within family");
        renumber_within_family(n, ped, newid, count);
    } else {
        if (talk) console_line("    method = renumber based on generation");
        renumber_by_generation(n, gen, newid, count);
    }
    // newid serves as an index from here on, so a partial numbering must stop: an animal left at 0
    // would land on slot m, outside the animals' range.
    if (count != n) {
        status = 2;
        return;
    }
    if (req.groups) stop_with("Unknown group: not implemented yet.");

    // The generations follow the animals to their new columns, and the first m entries stay 0 for
    // the metafounders. With m = 2, an animal numbered 1 has its generation at gnew(3).
    Vec<int32_t> gnew(static_cast<int64_t>(n) + m, 0);
    for (int32_t i = 1; i <= n; ++i) gnew(m + newid(i)) = gen(i);
    Mat<int32_t> rped(2, static_cast<int64_t>(n) + m);
    if (m == 0) {
        apply_numbering(n, newid, ped, rped);
    } else {
        apply_numbering_mf(n, newid, ped, rped, m);
    }
    double t = ped_timer_elapsed("stop");
    if (talk) elapsed_line("  - renumbering done; elapsed time=", t);
    if (req.renumbered_pedigree) {
        Mat<int32_t>& out = *req.renumbered_pedigree;
        // Copied before a method can swap the parents within a column, and so filled even when the
        // method later fails. Only the overlap is copied: an array of n columns gets the first n
        // of the n + m.
        const int64_t rows = std::min<int64_t>(out.rows(), 2);
        const int64_t cols = std::min<int64_t>(out.cols(), rped.cols());
        for (int64_t j = 1; j <= cols; ++j) {
            for (int64_t r = 1; r <= rows; ++r) out(r, j) = rped(r, j);
        }
    }
    // With Gamma present, method 7 does not use selfing: it falls to the Meuwissen-Luo branch with
    // metafounders, and tnew and rnew stay empty.
    const bool selfing = req.method == 7 && m == 0;
    Vec<int32_t> tnew(selfing ? n : 0, 0);
    Vec<double> rnew(selfing ? n : 0, 0.0);
    if (selfing) {
        if (!req.selfing_generations) stop_with("method 7 needs the selfing generations");
        for (int32_t i = 1; i <= n; ++i) tnew(newid(i)) = (*req.selfing_generations)(i);
    }

    ped_timer_start("start");
    if (talk) console_line("  - computing inbreeding coefficients");
    std::vector<double> Fw(static_cast<size_t>(n) + m + 1, 0.0);
    int32_t st = 0;
    if (m == 0) {
        switch (req.method) {
            case 2:
                if (talk) console_line("    method = Modified Meuwissen and Luo (2004)");
                inbreeding_meuwissen_luo_modified(n, rped.ref(), Fw, st);
                break;
            case 3:
                if (talk) console_line("    method = Modified Colleau (2005)");
                inbreeding_colleau_modified(n, rped.ref(), Fw, st);
                break;
            case 4:
                if (talk) console_line("    method = Recursive tabular");
                inbreeding_tabular(n, rped.ref(), Fw, st);
                break;
            case 5:
                if (talk) console_line("    method = Linked list (1990)");
                // The method's diagonal is undefined under selfing: name the caller's animal.
                for (int32_t i = 1; i <= n; ++i) {
                    // Equal codes count as selfing only for animals 1..n; two unknown parents (0,
                    // 0) or the same group code twice pass.
                    if (ped(1, i) >= 1 && ped(1, i) <= n && ped(1, i) == ped(2, i))
                        stop_with("animal", i,
                                  "has the same sire and dam: selfing needs inbreeding method 7");
                }
                inbreeding_linked_list(n, rped.ref(), Fw, st, 1);
                break;
            case 6:
                if (talk) console_line("    method = Hybrid parallel computing");
                // The limit is passed explicitly, so the request's default of 0 replaces the
                // solver's own 8: unless the caller raises it, only generations up to 0 take the
                // recursion.
                HYBRID_INBREEDING_SOLVER_STANDARD(n, rped, gnew, Fw, st, req.verbosity,
                                                  req.thread_count, req.generation_limit);
                break;
            case 7:
                if (talk)
                    console_line("    method = Recursive tabular with self breeding generations");
                inbreeding_tabular_selfing(n, rped.ref(), Fw, tnew, rnew, st);
                break;
            default:
                if (talk) console_line("    method = Meuwissen and Luo (1992)");
                inbreeding_meuwissen_luo_std(n, rped, Fw, st);
                break;
        }
    } else if (req.method == 6) {
        if (talk) {
            console_line("    method = Hybrid parallel computing with " + std::to_string(m) +
                         " metafounders");
        }
        HYBRID_INBREEDING_SOLVER_METAFOUNDERS(n, rped, gnew, Fw, *req.Gamma, st, req.verbosity,
                                              req.thread_count, req.generation_limit);
    } else {
        if (talk) {
            console_line("    method = Meuwissen and Luo (1992) with " + std::to_string(m) +
                         " metafounders");
        }
        // With Gamma given, each method number other than 6 ends here.
        inbreeding_meuwissen_luo_mf(n, rped, Fw, *req.Gamma, st);
    }
    // F, generations and new_numbers are still untouched at this point, but a requested renumbered
    // pedigree has already been handed out.
    if (st != 0) {
        status = 3;
        return;
    }
    t = ped_timer_elapsed("stop");
    if (talk) elapsed_line("  - computation done; elapsed time=", t);

    // With m = 2, a caller's animal 5 that was renumbered to 1 reads Fw[3].
    for (int32_t i = 1; i <= n; ++i) F[i] = Fw[static_cast<size_t>(m + newid(i))];
    // Metafounders move from the front to behind the animals, matching the caller's codes n + 1..n
    // + m. With n = 4 and m = 2, F needs 7 entries; a shorter one goes without them.
    if (m > 0 && static_cast<int64_t>(F.size()) > static_cast<int64_t>(n) + m) {
        for (int32_t k = 1; k <= m; ++k) F[n + k] = Fw[k];
    }
    if (selfing && req.parent_relationship) {
        for (int32_t i = 1; i <= n; ++i) (*req.parent_relationship)(i) = rnew(newid(i));
    }
    if (req.generations) {
        for (int32_t i = 1; i <= n; ++i) (*req.generations)(i) = gen(i);
    }
    if (req.new_numbers) {
        const int64_t k = std::min<int64_t>(req.new_numbers->size(), n);
        for (int64_t i = 1; i <= k; ++i) (*req.new_numbers)(i) = newid(i);
    }
    status = 0;
}

void sub_pedigree_inbreeding(sub_pedigree& subp, int32_t& status, int32_t method, int32_t verbosity,
                             int32_t renumbering, const Mat<double>* Gamma) {
    if (subp.rped.cols() == 0 && subp.nsub > 0) {
        status = -255;
        if (verbosity > 0) console_line("ERROR: subp%rped and subp%rf are not allocated.");
        return;
    }
    if (subp.rf.empty()) {
        status = -255;
        if (verbosity > 0) console_line("ERROR: subp%rped and subp%rf are not allocated.");
        return;
    }
    inbreeding_request req;
    req.method = method;
    req.verbosity = verbosity;
    req.renumbering = renumbering;
    req.Gamma = Gamma;
    // rped is renumbered again inside the call, but the results come back in the order of its
    // columns, so rf keeps the record's own numbering.
    compute_inbreeding(subp.rped.ref(), subp.rf, status, req);
}

void extract_whole_pedigree(MatRef<const int32_t> ped, sub_pedigree& subp, int32_t& status,
                            int32_t verbosity) {
    free_sub_pedigree(subp);
    const int32_t n = static_cast<int32_t>(ped.ncol);
    subp.ped = ped;
    subp.nanim = subp.nsub = n;
    subp.ngroups = 0;
    // Sized before the call because the driver copies only into the extents it finds; an empty
    // rped or iperm would receive nothing.
    subp.rped = Mat<int32_t>(2, n);
    subp.iperm = Vec<int32_t>(n, 0);
    subp.rf.assign(static_cast<size_t>(n) + 1, 0.0);
    std::vector<double> work(static_cast<size_t>(n) + 1, 0.0);
    inbreeding_request req;
    req.verbosity = verbosity;
    req.renumbered_pedigree = &subp.rped;
    req.new_numbers = &subp.iperm;
    compute_inbreeding(ped, work, status, req);
    if (status != 0) {
        list_write("extract_whole_pedigree: inbreeding failed, status", status);
        return;
    }
    // work follows the order of ped, while rf must follow the columns of rped: if animal 5 was
    // numbered 2, rf[2] = work[5].
    for (int32_t i = 1; i <= n; ++i) subp.rf[static_cast<size_t>(subp.iperm(i))] = work[i];
}

void read_inbreeding_values(int unit, std::span<double> F, int32_t& status,
                            const Vec<int32_t>* numbering, bool skip_unnumbered) {
    rewind_unit(unit);
    status = 0;
    const int64_t upper = static_cast<int64_t>(F.size()) - 1;
    int32_t k = 0;
    double f = 0.0;
    while (list_read(unit, {&k, &f}) == iostat_ok) {
        int64_t i = k;
        if (numbering) {
            if (k < 1 || k > numbering->size()) {
                status = 3;
                break;
            }
            i = (*numbering)(k);
            // Without the skip, i = 0 passes the range test below and the value lands in F[0].
            if (i == 0 && skip_unnumbered) continue;
        }
        if (i < 0 || i > upper) {
            status = 1;
            break;
        }
        if (f < 0.0 || f > 1.0) {
            status = 2;
            break;
        }
        // A later line for the same position overwrites an earlier one.
        F[static_cast<size_t>(i)] = f;
    }
    rewind_unit(unit);
}

void read_sub_pedigree_inbreeding(int unit, sub_pedigree& subp, int32_t& status) {
    // Without iperm the file numbers are positions in rf directly, and the skip flag has no effect
    // because it is looked at only with a numbering.
    read_inbreeding_values(unit, subp.rf, status, subp.iperm.size() > 0 ? &subp.iperm : nullptr,
                           true);
}

}  // namespace quarnel
