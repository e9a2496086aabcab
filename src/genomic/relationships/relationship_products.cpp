// Colleau products, recursive relationships and Meuwissen-Luo inbreeding on the genomic pedigree.
#include "genomic/relationships/relationship_products.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "pedigree/ancestor_numbering.h"
#include "pedigree/colleau.h"
#include "pedigree/meuwissen_luo.h"
#include "pedigree/pedigree_view.h"

namespace quarnel {

namespace {

// Multiplies vectors by the relationship matrix of a pedigree without forming it, and computes
// single relationships and inbreeding coefficients. The products sweep the pedigree twice and need
// a finished f of n + 1 entries. CFFA instead treats f as a memo with -1 for unknown, so f must be
// prepared for the use that follows. The Meuwissen and Luo pass fills f in ascending animal order.
// For a pedigree in another order, the last two functions find a parents-first numbering, compute
// in it and carry the results back.
pedigree_view table_view(const Mat<int32_t>& table, bool with_position) {
    const int64_t n = table.rows();
    if (n == 0) return {};
    return {
        n,
        strided_ref<const int32_t>(&table(1, 2)),
        strided_ref<const int32_t>(&table(1, 3)),
        with_position ? strided_ref<const int32_t>{&table(1, 1)} : strided_ref<const int32_t>{}};
}

// The progress line of Meuwissen and Luo on the module pedigree, every tenth of n animals.
void ml_progress(int32_t j, int32_t n) {
    // Below 10 animals the step would be 0 and the remainder undefined, so no progress is shown.
    if (n < 10 || genomic().opt.msg <= 0) return;
    const int32_t step = n / 10;
    if (j % step == 0) {
        console_line(" at" + fmt_I(j / step * 10, 5) + "% - " + fmt_I(j, 10) + " animals");
    }
}

}  // namespace

// The product of both forms: D null takes the variances from inbreeding.
static void nrm_product(Vec<double>& y, const Vec<double>& x, int32_t first,
                        const Vec<int32_t>& offsets, int32_t count, int32_t width, int32_t msg,
                        const redped* rp, const double* D) {
    auto& g = genomic();
    // A message level of 0 or more replaces the module's setting and stays in force after the
    // call; a negative one leaves it alone.
    if (msg >= 0) g.opt.msg = msg;
    const Mat<int32_t>& table = rp ? rp->ped : g.data.pedigree_array;
    const std::vector<double>& f = rp ? rp->f : g.data.f;
    const int64_t n = table.rows();
    if (static_cast<int64_t>(f.size()) != n + 1) {
        stop_with("NRM_times_w8: size of F not match pedigree", static_cast<int64_t>(f.size()), n);
    }
    // The module table keeps its rows without a record (column 1 = 0) out of the sweeps.
    const pedigree_view view = table_view(table, rp == nullptr);
    std::vector<double> w(static_cast<size_t>(x.size()), 0.0);
    for (int32_t k = first; k < first + count; ++k) {
        const colleau_layout lay{width, offsets(k)};
        // With A = T D T', the backward sweep gathers progeny into parents (T'x) in w, and the
        // forward sweep scales by the variances and passes values down into y. The second needs
        // the finished w of the first.
        colleau_backward_sweep(view, parent_codes::animals, 1, n, x.data(), w.data(), lay);
        colleau_forward_sweep(view, parent_codes::animals, f.data(), D, forward_sum::sum_of_halves,
                              w.data(), y.data(), lay);
    }
}

void NRM_times_w8(Vec<double>& y, const Vec<double>& x, int32_t first, const Vec<int32_t>& offsets,
                  int32_t count, int32_t width, int32_t msg, const redped* rp) {
    nrm_product(y, x, first, offsets, count, width, msg, rp, nullptr);
}

void NRM_times_w8_2(Vec<double>& y, const Vec<double>& x, int32_t first,
                    const Vec<int32_t>& offsets, int32_t count, int32_t width, int32_t msg,
                    const redped& rp) {
    // d_self must already hold one variance per animal, and f is still checked for its size
    // although the variances come from d_self.
    nrm_product(y, x, first, offsets, count, width, msg, &rp, rp.d_self.data());
}

// The recursion runs on an explicit stack, so its depth is not bound by the call stack. ret
// carries the value of the frame just finished to the one below it.
double CFFA(int32_t a, int32_t b) {
    auto& d = genomic().data;
    if (d.f.empty()) stop_with("CFFA: not allocated f");
    const auto& pa = d.pedigree_array;
    auto& f = d.f;
    // One frame per pending call: (a, b), the stage reached and the first half's value.
    struct frame {
        int32_t a, b;
        int stage;
        double first;
    };
    std::vector<frame> stack{{a, b, 0, 0.0}};
    double ret = 0.0;
    while (!stack.empty()) {
        const size_t top = stack.size() - 1;
        // This is a copy, as push_back may move the frames; changes are written through
        // stack[top].
        frame fr = stack[top];
        const int32_t young = std::max(fr.a, fr.b), old = std::min(fr.a, fr.b);
        if (fr.stage == 0) {
            if (fr.a == 0 || fr.b == 0) {
                ret = 0.0;
                stack.pop_back();
            } else if (fr.a == fr.b && f[fr.a] != -1.0) {
                ret = 1.0 + f[fr.a];
                stack.pop_back();
            } else {
                stack[top].stage = 1;
                if (fr.a == fr.b) {
                    stack.push_back({pa(fr.a, 2), pa(fr.a, 3), 0, 0.0});
                } else {
                    // The larger number is expanded: with parents numbered lower, the older animal
                    // cannot descend from it, so the relationship is the mean over the younger
                    // one's parents.
                    stack.push_back({old, pa(young, 2), 0, 0.0});
                }
            }
        } else if (fr.stage == 1) {
            if (fr.a == fr.b) {
                // ret is now the relationship of the parents. A value of 0.5 stores f = 0.25 and
                // returns the diagonal 1.25, and later requests for this animal end at the memo.
                f[fr.a] = 0.5 * ret;
                ret = 1.0 + f[fr.a];
                stack.pop_back();
            } else {
                stack[top].stage = 2;
                // The half through the first parent is set aside because ret is overwritten by the
                // second.
                stack[top].first = ret;
                stack.push_back({old, pa(young, 3), 0, 0.0});
            }
        } else {
            ret = 0.5 * (fr.first + ret);
            stack.pop_back();
        }
    }
    return ret;
}

// The caller must have sized f to n + 1 entries, and parents must have lower numbers than their
// progeny.
void inbreeding_meuwissen_luo() {
    auto& g = genomic();
    auto& d = g.data;
    const float t0 = cpu_seconds();
    const int32_t n = static_cast<int32_t>(d.pedigree_array.rows());
    meuwissen_luo_work work(n);
    Vec<double> dvec(n, 0.0);
    const pedigree_view view = table_view(d.pedigree_array, false);
    auto& pa = d.pedigree_array;
    d.f[0] = -1.0;
    for (int32_t j = 1; j <= n; ++j) {
        ml_progress(j, n);
        // This changes the module pedigree for good: the larger parent number ends in column 2,
        // whichever sex it was.
        if (pa(j, 2) < pa(j, 3)) std::swap(pa(j, 2), pa(j, 3));
        d.f[j] = meuwissen_luo_animal(j, view, d.f, work, dvec);
    }
    d.f[0] = 0.0;
    if (g.opt.msg > 0) {
        list_write("   Calculating Inbreeding by M&L, elapsed time", cpu_seconds() - t0);
    }
}

}  // namespace quarnel

namespace quarnel {

void RenumParenFirst(Vec<int32_t>& order) {
    auto& g = genomic();
    auto& pa = g.data.pedigree_array;
    const int32_t nrows = static_cast<int32_t>(pa.rows());
    if (order.size() != nrows) stop_with("RenumParenFirst, size does not match");
    order.fill(0);
    if (g.opt.msg >= 1) console_line("   Renumber parents first !!");
    Vec<int32_t> newnum(nrows, 0);
    int32_t counter = 0;
    ancestor_walk walk;
    const pedigree_view view = table_view(pa, false);
    // The outcome of each walk is not tested here; an animal left without a number is caught in
    // the next loop.
    for (int32_t a = 1; a <= nrows; ++a) number_ancestors(a, view, nrows, newnum, counter, walk);
    for (int32_t a = 1; a <= nrows; ++a) {
        if (newnum(a) <= 0) {
            stop_with(a, pa(a, 1), pa(a, 2), pa(a, 3), pa(a, 4),
                      "Animal not renumber, possible loop,Check pedigree!!");
        }
        // order is the inverse of newnum: if animal 1 has founders 2 and 3 as sire and dam, order
        // becomes 2, 3, 1.
        order(newnum(a)) = a;
    }
}

void inbreeding_parents_first(std::vector<double>& out) {
    auto& d = genomic().data;
    const auto& pa = d.pedigree_array;
    const int32_t nrows = static_cast<int32_t>(pa.rows());
    Vec<int32_t> order(nrows, 0);
    RenumParenFirst(order);
    Vec<int32_t> newnum(nrows, 0);
    for (int32_t k = 1; k <= nrows; ++k) newnum(order(k)) = k;
    Mat<int32_t> ped(2, nrows, 0);
    for (int32_t i = 1; i <= nrows; ++i) {
        const int32_t a = pa(i, 1);
        if (a < 1) continue;  // a row no record filled: a founder without a place
        const int32_t k = newnum(a);
        for (int c = 2; c <= 3; ++c) {
            const int32_t p = pa(i, c);
            // Codes outside the table become 0, so those parents count as unknown.
            ped(c - 1, k) = p >= 1 && p <= nrows ? newnum(p) : 0;
        }
    }
    // f serves as working space in the new numbering until the results are copied out.
    d.f.assign(static_cast<size_t>(nrows) + 1, 0.0);
    const float t0 = cpu_seconds();
    int32_t status = 0;
    inbreeding_meuwissen_luo_std(nrows, ped, d.f, status,
                                 [nrows](int32_t j) { ml_progress(j, nrows); });
    if (genomic().opt.msg > 0) {
        list_write("   Calculating Inbreeding by M&L, elapsed time", cpu_seconds() - t0);
    }
    // out must not be the module f itself, since it is cleared before f is read.
    out.assign(static_cast<size_t>(nrows) + 1, 0.0);
    for (int32_t k = 1; k <= nrows; ++k) {
        // Values return to the original numbering; rows without a record keep 0.
        if (pa(order(k), 1) >= 1) out[order(k)] = d.f[k];
    }
    // f is left at zeros, so the results are found only in out.
    d.f.assign(static_cast<size_t>(nrows) + 1, 0.0);
}

}  // namespace quarnel
