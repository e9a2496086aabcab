// Group contributions by path walks and by forward passes.
#include "genomic/mme/group_contributions.h"

#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/region_exception.h"
#include "base/stop.h"

namespace quarnel {

namespace {

// Computes how much each parent group contributes to an animal, in two ways. The path walk follows
// every line of descent upwards with an explicit stack, halving the weight per generation, and
// needs no ordering of the pedigree. The forward pass builds each animal's row from its parents'
// finished rows, so parents must come first. Walks return their error as text because they may run
// in a parallel region; q_rows and add_group_contributions turn that text into a stop once it is
// safe to do so.
std::string group_code_text(const char* who, int32_t code, int32_t nanim, int64_t ngroups,
                            const std::string& where) {
    return std::string(who) + ": group code " + fmt_I(code, 0) + " " + where + " is above the " +
           fmt_I(nanim, 0) + " animals and " + fmt_I(ngroups, 0) + " groups";
}

[[noreturn]] void fail(const std::string& message) {
    console_line(message);
    stop(1);
}

// Adds the groups reached from the parents of `child` (weight w each); the frames carry the
// animal whose parent a code is, for the messages. Returns the error text, empty on success (the
// walks run inside parallel regions, where the run cannot stop).
std::string walk_parents(int32_t child, MatRef<const int32_t> ped, int32_t nanim, double w,
                         Vec<double>& row, const char* who) {
    struct frame {
        int32_t code, child, depth;
        double weight;
    };
    const int64_t ngroups = row.size();
    std::vector<frame> stack;
    // The stack is last in, first out, so the dam is pushed first for the sire's paths to be
    // walked first.
    stack.push_back({ped(2, child), child, 1, w});
    stack.push_back({ped(1, child), child, 1, w});
    while (!stack.empty()) {
        const frame f = stack.back();
        stack.pop_back();
        if (f.code > nanim) {
            if (f.code - nanim > ngroups) {
                return group_code_text(who, f.code, nanim, ngroups,
                                       "of the parents of animal " + fmt_I(f.child, 0));
            }
            // An ancestor reached by several paths adds once per path. For weight 0.5 at the
            // parents, a group that is the sire of both parents gets 0.25 + 0.25 = 0.5.
            row(f.code - nanim) += f.weight;
            continue;
        }
        // The share of an unknown parent without a group is dropped, so a row can sum to less than
        // the starting weight.
        if (f.code < 1) continue;
        // No path of a loop-free pedigree is longer than its animals.
        if (f.depth > nanim) {
            return std::string(who) + ": pedigree loop through animal " + fmt_I(f.code, 0);
        }
        // Depth counts generations above the starting animal, whose parents have depth 1; it grows
        // along every path, so a loop ends at the check above instead of running on.
        stack.push_back({ped(2, f.code), f.code, f.depth + 1, f.weight * 0.5});
        stack.push_back({ped(1, f.code), f.code, f.depth + 1, f.weight * 0.5});
    }
    return {};
}

// work := the contributions of listed code c (row i of the list); the error text or empty.
std::string listed_row(int32_t c, int32_t i, MatRef<const int32_t> ped, int32_t nanim,
                       Vec<double>& work, const char* who) {
    // The same work row serves many list entries on a thread, and the walks add to it, so it is
    // cleared here.
    work.fill(0.0);
    if (c > nanim) {
        if (c - nanim > work.size()) {
            return group_code_text(who, c, nanim, work.size(), "of list entry " + fmt_I(i, 0));
        }
        work(c - nanim) += 1.0;
    } else if (c >= 1) {
        // The listed animal is generation 0 with weight 1, hence 0.5 for each of its parents.
        return walk_parents(c, ped, nanim, 0.5, work, who);
    }
    return {};
}

// The rows run in parallel; the first failing row (in list order) stops the run after the region.
void q_rows(MatRef<const int32_t> ped, const Vec<int32_t>& list, Mat<double>& Q2, int32_t nthreads,
            const char* who) {
    const int32_t nanim = static_cast<int32_t>(ped.ncol);
    const int64_t ngroups = Q2.cols();
    const int32_t nlist = static_cast<int32_t>(list.size());
    // One slot per list entry lets threads record failures without a lock, and keeps them in list
    // order.
    std::vector<std::string> errors(static_cast<size_t>(std::max(nlist, 0)));
    Q2.fill(0.0);
    region_exception failure;  // the walks' stacks and texts grow inside the region
#pragma omp parallel num_threads(std::max(nthreads, 1)) default(shared)
    {
        Vec<double> work;
        // An exception may not leave a parallel region, so the allocation of each thread's own row
        // goes through the guard too.
        failure.run([&] { work = Vec<double>(ngroups, 0.0); });
#pragma omp for schedule(static)
        for (int32_t i = 1; i <= nlist; ++i) {
            failure.run([&] {
                errors[i - 1] = listed_row(list(i), i, ped, nanim, work, who);
                // Row i belongs to one iteration, so no two threads write the same element. After
                // an error the partial row is copied as well, but the run stops before it is used.
                for (int64_t g = 1; g <= ngroups; ++g) Q2(i, g) = work(g);
            });
        }
    }
    // Exceptions come first: an iteration that threw has left its error slot empty, and the loop
    // below would miss it.
    failure.rethrow_if_any();
    for (const std::string& e : errors)
        if (!e.empty()) fail(e);
}

// Q(a, :) for a = 1..n of a parents-first pedigree whose groups are n + g.
void forward_rows(MatRef<const int32_t> ped, int32_t n, Mat<double>& Q, const char* who) {
    const int64_t ng = Q.cols();
    for (int32_t a = 1; a <= n; ++a) {
        for (int r = 1; r <= 2; ++r) {
            const int32_t p = ped(r, a);
            if (p > n) {
                if (p - n > ng)
                    fail(group_code_text(who, p, n, ng, "of a parent of animal " + fmt_I(a, 0)));
                Q(a, p - n) += 0.5;
            } else if (p >= 1) {
                // For a sire code n + 1 and a dam whose row is (0.5, 0.5), the animal's row
                // becomes (0.5, 0) + (0.25, 0.25) = (0.75, 0.25).
                for (int64_t g = 1; g <= ng; ++g) Q(a, g) += 0.5 * Q(p, g);
            }
        }
    }
}

void elapsed_line(double seconds, const char* tail) {
    console_line("   elapsed time                = " + fmt_F(seconds, 0, 1) + tail);
}

}  // namespace

void add_group_contributions(int32_t code, MatRef<const int32_t> ped, int32_t nanim, double weight,
                             Vec<double>& row) {
    if (code > nanim) {
        if (code - nanim > row.size()) {
            fail(group_code_text("add_group_contributions", code, nanim, row.size(), "given"));
        }
        row(code - nanim) += weight;
    } else if (code >= 1) {
        // The row is added to and not cleared, so a caller can accumulate several codes in it.
        const std::string e =
            walk_parents(code, ped, nanim, weight * 0.5, row, "add_group_contributions");
        if (!e.empty()) fail(e);
    }
}

void CALCULATE_Q2(MatRef<const int32_t> ped, const Vec<int32_t>& animals, Mat<double>& Q2,
                  std::optional<bool> parallel) {
    if (Q2.cols() < 1) return;
    const int32_t threads = parallel.value_or(false) ? omp_get_max_threads() : 1;
    q_rows(ped, animals, Q2, threads, "CALCULATE_Q2");
}

void calculate_q_sub_pedigree(MatRef<const int32_t> ped, const Vec<int32_t>& list, Mat<double>& Q) {
    const int64_t ng = Q.cols();
    if (ng < 1) return;
    sub_pedigree subp;
    extract_sub_pedigree_nof(list, ped, subp);
    Q.fill(0.0);
    // W has a row for every animal of the sub-pedigree, since listed animals need their ancestors'
    // rows; the listed rows are then copied out.
    Mat<double> W(subp.nsub, ng, 0.0);
    forward_rows(subp.rped.ref(), subp.nsub, W, "calculate_q_sub_pedigree");
    for (int32_t i = 1; i <= subp.nlist; ++i) {
        const int32_t m = subp.rgenid(i);
        // A list entry without a number in the sub-pedigree keeps its zero row.
        if (m < 1) continue;
        for (int64_t g = 1; g <= ng; ++g) Q(i, g) = W(m, g);
    }
    free_sub_pedigree(subp);
}

void COMPUTE_DENSE_Q2_FULL(MatRef<const int32_t> ped, const Vec<int32_t>& list, Mat<double>& Q2,
                           int32_t nthreads, int32_t verbosity) {
    const int64_t ngroups = Q2.cols();
    if (ngroups <= 0) return;
    if (verbosity >= 1) {
        console_line("");
        console_line("* Computing dense Q2 matrix");
        console_line("   number of real animals      = " + fmt_I(ped.ncol, 0));
        console_line("   number of UPGs/MFs          = " + fmt_I(ngroups, 0));
    }
    const double t0 = omp_get_wtime();
    q_rows(ped, list, Q2, nthreads, "COMPUTE_DENSE_Q2_FULL");
    if (verbosity >= 1) elapsed_line(omp_get_wtime() - t0, "sec.");
}

void add_q2_contributions(int32_t code, MatRef<const int32_t> ped, int32_t nanim, double weight,
                          Vec<double>& work) {
    add_group_contributions(code, ped, nanim, weight, work);
}

void compute_dense_q2_subped(const sub_pedigree& subp, Mat<double>& Q2, int32_t verbosity) {
    if (subp.ngroups <= 0) return;
    if (verbosity >= 1) {
        console_line("");
        console_line("* Computing dense Q2 matrix with sub-pedigree");
        console_line("   number of real animals      = " + fmt_I(subp.nsub, 0));
        console_line("   number of UPGs/MFs          = " + fmt_I(subp.ngroups, 0));
        list_write("size of Q2", Q2.rows(), Q2.cols());
    }
    const double t0 = omp_get_wtime();
    Q2.fill(0.0);
    // The groups are bounded by the columns of Q2 here, not by subp.ngroups, and Q2 needs at least
    // nsub rows.
    forward_rows(subp.rped.ref(), subp.nsub, Q2, "compute_dense_q2_subped");
    if (verbosity >= 1) elapsed_line(omp_get_wtime() - t0, " sec.");
}

void compute_dense_q_pedigree(MatRef<const int32_t> ped, Mat<double>& Q) {
    Q.fill(0.0);
    forward_rows(ped, static_cast<int32_t>(ped.ncol), Q, "compute_dense_q_pedigree");
}

}  // namespace quarnel
