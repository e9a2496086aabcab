// Option dispatcher of the sparse core: positions and checks of each step, the kernels in their
// order, the ordering file, the factor image, counters and times of the core's record.
#include "sparsepack/tornix_main.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/runtime.h"
#include "base/units.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_image.h"
#include "sparsepack/tornix_inverse.h"
#include "sparsepack/tornix_numeric.h"
#include "sparsepack/tornix_ordering_file.h"
#include "sparsepack/tornix_report.h"
#include "sparsepack/tornix_solve.h"
#include "sparsepack/tornix_symbolic.h"
#include "sparsepack/tornix_vectors.h"
#include "supernodal/ordering/mmd_core.h"

namespace quarnel {

namespace {

// Moves the equations last(0 .. nlast-1) to the end of the ordering perm (position -> equation),
// in that order, the others keeping their order; iperm (equation -> position) follows. Equations
// outside 1..n and repeats are left out. mark: n integers of scratch.
void order_equations_last(int32_t n, int32_t* perm, int32_t* iperm, const int32_t* last,
                          int32_t nlast, int32_t* mark) {
    // The marks take three values: 0 stays in place, 1 is to be moved, 2 has been moved. The first
    // pass over last sets 1 and skips repeats, and the second sets 2, so an equation listed twice
    // is still placed once.
    for (int32_t i = 0; i < n; ++i) mark[i] = 0;
    int32_t moved = 0;
    for (int32_t k = 0; k < nlast; ++k) {
        const int32_t e = last[k];
        if (e < 1 || e > n || mark[e - 1] != 0) continue;
        mark[e - 1] = 1;
        ++moved;
    }
    // Leaving here keeps iperm as it was, which is right because perm has not been touched yet.
    if (moved == 0) return;
    // Compaction in place: at never passes k, so no entry is overwritten before it is read. With
    // perm = 3 1 5 2 4 and last = 5 3, this loop leaves 1 2 4 at the front and the next one
    // appends 5 3, giving 1 2 4 5 3.
    int32_t at = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (mark[perm[k] - 1] == 0) perm[at++] = perm[k];
    }
    for (int32_t k = 0; k < nlast; ++k) {
        const int32_t e = last[k];
        if (e < 1 || e > n || mark[e - 1] != 1) continue;
        mark[e - 1] = 2;
        perm[at++] = e;
    }
    // Nearly every position may have shifted, so the inverse is rebuilt whole. In the example
    // above equation 3 now stands at position 5, so iperm(3) = 5.
    for (int32_t k = 0; k < n; ++k) iperm[perm[k] - 1] = k + 1;
}

// Takes the equations last(0 .. nlast-1) out of the graph (xadj(1..n+1), adj), in place: their
// lists emptied and their edges removed from the others' lists. They are ordered after all the
// rest in any case, and a dense row (a covariable touches every animal with a record) left in
// the graph only slows the minimum degree down. mark: n integers of scratch, left 0.
// cost: O(n + graph size).
void drop_equations_from_graph(int32_t n, int32_t* xadj_p, int32_t* adj_p, const int32_t* last,
                               int32_t nlast, int32_t* mark_p) {
    int32_t* xadj = xadj_p - 1;  // 1-based views
    int32_t* adj = adj_p - 1;
    int32_t* mark = mark_p - 1;
    for (int32_t v = 1; v <= n; ++v) mark[v] = 0;
    for (int32_t k = 0; k < nlast; ++k) {
        if (last[k] >= 1 && last[k] <= n) mark[last[k]] = 1;
    }
    // q is the next free place in adj and begin the old start of the list being read. The old
    // start has to be carried along, because xadj[v] is overwritten with the new one before the
    // list is copied. Since q never passes p, the copy can run in place.
    int32_t q = 1, begin = xadj[1];
    for (int32_t v = 1; v <= n; ++v) {
        const int32_t end = xadj[v + 1];
        xadj[v] = q;
        // A dropped equation copies nothing, so its new start equals the next one's and its list
        // is empty. With lists 1:{2,3}, 2:{1,3}, 3:{1,2} and equation 3 dropped, adj becomes 2 1
        // and xadj becomes 1 2 3 3.
        if (mark[v] == 0) {
            for (int32_t p = begin; p < end; ++p) {
                if (mark[adj[p]] == 0) adj[q++] = adj[p];
            }
        }
        begin = end;
    }
    xadj[n + 1] = q;
    for (int32_t v = 1; v <= n; ++v) mark[v] = 0;
}

// View of the one work vector that holds both integers and reals. Positions are 1-based and count
// 32-bit integers for both kinds, so a real array of m values starting at position p fills the
// positions p to p+2m-1. The view owns nothing and checks no bounds: the position and size checks
// have to come before its use.
struct work_view {
    int32_t* w;
    int32_t* I(int64_t pos) const { return w + (pos - 1); }
    double* R(int64_t pos) const { return reinterpret_cast<double*>(w + (pos - 1)); }
};

// Caps a 64-bit need at tornix_position_limit before narrowing it, so a huge need is reported as
// the limit instead of wrapping to a small or negative number.
int32_t need32(int64_t need) { return static_cast<int32_t>(std::min(need, tornix_position_limit)); }

// The products read the factor and the record only: scratch of their own, no counters, so
// that calls on a finished factor may overlap.
void run_product(tornix_main_args& c) {
    const tornix_record& rec = tornix_core().record;
    const int32_t n = c.n, code = c.option;
    // The number of stored entries comes from the caller's ia (1-based row starts, so the last one
    // less 1) and not from the record. Writing it to the record, as TORNIX_MAIN does, would make
    // overlapping calls interfere.
    const tornix_layout L =
        tornix_compute_layout(n, c.ia[n] - 1, rec.get_int(slot_maxsub), rec.get_int(slot_maxlnz));
    c.error_flag = tornix_check_partition(code, L);
    if (c.error_flag != 0) return;
    const work_view W{c.work};
    const int32_t* lcol = W.I(L.lcol_start);
    const int32_t* lsub = W.I(L.lsub);
    const int32_t* lsub_start = W.I(L.lsub_start);
    const double* lval = W.R(L.lval);
    const double* dval = W.R(L.dval);
    const int32_t* perm = W.I(L.perm);
    const int32_t* iperm = W.I(L.iperm);
    // Only the sizes in V are used here, to report the memory need. The vectors themselves live in
    // local storage, because calls that overlap would share the scratch part of work.
    const tornix_vector_area V = tornix_vector_scratch(L);

    if (code >= 115) {
        // Several vectors, each equation's values side by side.
        const int32_t k = std::max(c.aux[0], 0), start = c.aux[1];
        c.memory_needed = need32(tornix_block_need(L, k));
        // Choices 0 and 1 bring the input from equation order to factor order, choices 0 and 2
        // take the result back. Option 117 is therefore choice 2: input already in factor order,
        // output in equation order.
        const int choice = code - 115;
        {
            // The call's lines go out together, whatever other calls print meanwhile.
            const std::string head = list_text(k, start);
            const std::string in = list_text(choice <= 1 ? "xperm" : "xnoperm");
#pragma omp critical(quarnel_console)
            {
                write_line(c.out_unit, head);
                write_line(c.out_unit, in);
                // The second line is written only when the result stays in factor order, that is
                // for options 116 and 118.
                if (choice == 1 || choice == 3) write_line(c.out_unit, list_text("xnoperm"));
            }
        }
        // The product is widened before multiplying: 50000 vectors of 100000 equations are 5e9
        // values, beyond 32 bits. A k below 0 was raised to 0 above and gives an empty block.
        std::vector<double> T(static_cast<size_t>(k) * static_cast<size_t>(std::max(n, 0)));
        if (choice <= 1) {
            SCATTER_ROWS(k, n, c.vec, T.data(), iperm);
        } else {
            COPY_WORD_BLOCK(k, n, reinterpret_cast<const uint64_t*>(c.vec),
                            reinterpret_cast<uint64_t*>(T.data()));
        }
        MULT_INV_FACTOR_ROWS(k, n, start, lcol, lsub, lsub_start, lval, dval, T.data(),
                             tornix_tolerance);
        if (choice == 0 || choice == 2) {
            SCATTER_ROWS(k, n, T.data(), c.vec, perm);
        } else {
            COPY_WORD_BLOCK(k, n, reinterpret_cast<const uint64_t*>(T.data()),
                            reinterpret_cast<uint64_t*>(c.vec));
        }
        return;
    }

    // Option 100 has its own figure because its kernel writes to a second vector, while the
    // inverse products work within one.
    c.memory_needed = need32(code == 100 ? V.need_product : V.need_solve);
    // Splits the code into operation and permutation choice, with the same meaning of the choice
    // as for the blocks: 97 is base 95, choice 2. Option 100 has only choice 0, so it permutes on
    // the way in and on the way out.
    const int base = code >= 100 ? 100 : (code >= 95 ? 95 : 90);
    const int choice = code - base;
    std::vector<double> t(static_cast<size_t>(std::max(n, 0)));
    if (choice == 0 || choice == 1) {
        SCATTER_REALS(n, c.vec, t.data(), iperm);
    } else {
        COPY_WORDS(n, reinterpret_cast<const uint64_t*>(c.vec),
                   reinterpret_cast<uint64_t*>(t.data()));
    }
    std::vector<double> y;
    // out names the vector that holds the result: t for the in-place products, y for option 100,
    // the one case that allocates y.
    const double* out = t.data();
    if (base == 90) {
        MULT_INV_FACTOR_T(n, lcol, lsub, lsub_start, lval, dval, t.data());
    } else if (base == 95) {
        MULT_INV_FACTOR(n, lcol, lsub, lsub_start, lval, dval, t.data(), tornix_tolerance);
    } else {
        y.resize(t.size());
        MULT_FACTOR(n, lcol, lsub, lsub_start, lval, dval, t.data(), y.data(), tornix_tolerance);
        out = y.data();
    }
    if (choice == 0 || choice == 2) {
        SCATTER_REALS(n, out, c.vec, perm);
    } else {
        COPY_WORDS(n, reinterpret_cast<const uint64_t*>(out), reinterpret_cast<uint64_t*>(c.vec));
    }
}

}  // namespace

// Decides which options bypass the counters and the shared scratch. It has to agree with the way
// run_product splits the codes. The gaps 94 and 99 are left out, and no case of TORNIX_MAIN's
// switch takes them either.
bool tornix_is_product(int32_t option) {
    return (option >= 90 && option <= 93) || (option >= 95 && option <= 98) || option == 100 ||
           (option >= 115 && option <= 118);
}

// Each step finds its input in work and in the record, where earlier calls left it. Options 10 or
// 70 supply perm, iperm and maxsub; 20 reads them and leaves the structure of L and maxlnz; 40
// fills lval and dval on that structure; solves, determinants and inverses read the result. Option
// 51 has to precede 52 or 53. Option 61 replaces the factor by the inverse, so a solve after it
// needs option 40 again, with the matrix values restored in a.
void TORNIX_MAIN(tornix_main_args& c) {
    c.error_flag = 0;
    if (tornix_is_product(c.option)) {
        run_product(c);
        return;
    }
    const double cpu0 = process_cpu_seconds();
    tornix_core_state& core = tornix_core();
    if (core.ints_per_real == 0) core.ints_per_real = TORNIX_INTS_PER_REAL();
    tornix_record& rec = core.record;
    const int32_t n = c.n;
    // Stored before the layout is computed, because the layout takes its entry count from the
    // record. An ia ending in 13 means 12 stored entries.
    rec.set_int(slot_nza, c.ia[n] - 1);
    // L is laid out from the counts as earlier calls left them. A case that changes maxsub or
    // maxlnz does not move L; the next call sees the new positions.
    const tornix_layout L = tornix_compute_layout(
        n, rec.get_int(slot_nza), rec.get_int(slot_maxsub), rec.get_int(slot_maxlnz));
    const work_view W{c.work};
    const int32_t code = c.option;
    // Adds the CPU time of f to the given slot. A return inside f leaves only the lambda, so the
    // time is still counted and the code after the timed call still runs.
    auto timed = [&](int slot, auto&& f) {
        const double t0 = process_cpu_seconds();
        f();
        rec.add_real(slot, static_cast<float>(process_cpu_seconds() - t0));
    };
    // Reports the need even when an earlier check has failed, but tests the size only when
    // error_flag is still 0, so the first error is the one kept. Callers can thus store the result
    // of a position check in error_flag and test both outcomes with this one call.
    auto check_work = [&](int64_t need) {
        c.memory_needed = need32(need);
        if (c.error_flag == 0) TORNIX_WORK_CHECK(code, need, rec, c.work_size, c.error_flag);
        return c.error_flag == 0;
    };
    auto finish = [&] {
        rec.add_real(slot_total_time, static_cast<float>(process_cpu_seconds() - cpu0));
    };
    // The layout report reads nothing in `work`: it also answers when the positions overflow,
    // which is when its count of the factor's values is wanted.
    if (code != 10 && code != 20 && code != 70 && code != 81) {
        c.error_flag = tornix_check_partition(code, L);
        if (c.error_flag != 0) return finish();
    }

    switch (code) {
        case 10: {
            const auto O = tornix_ordering_scratch(L);
            c.error_flag = tornix_check_positions(code, {O.adj_start, O.adj, O.dhead, O.need});
            if (!check_work(O.need)) break;
            BUILD_ADJACENCY(n, c.ia, c.ja, W.I(O.adj_start), W.I(O.adj), W.I(O.dhead));
            // The same list is used twice: here to thin the graph, and after the ordering to fix
            // the places. The dhead area serves as the mark array, as the ordering has not started
            // yet.
            if (c.nlast > 0) {
                drop_equations_from_graph(n, W.I(O.adj_start), W.I(O.adj), c.last, c.nlast,
                                          W.I(O.dhead));
            }
            int32_t maxsub = 0;
            timed(slot_ordering_time, [&] {
                MULTIPLE_MINIMUM_DEGREE(n, W.I(O.adj_start), W.I(O.adj), W.I(L.iperm), W.I(L.perm),
                                        0, W.I(O.dhead), W.I(O.qsize), W.I(O.llist), W.I(O.marker),
                                        9999999, maxsub);
                // With their lists emptied, the dropped equations can come out anywhere in the
                // ordering, so they are moved to the end in the caller's order. This must precede
                // the writing of the file, which has to hold the final permutation.
                if (c.nlast > 0) {
                    order_equations_last(n, W.I(L.perm), W.I(L.iperm), c.last, c.nlast,
                                         W.I(O.marker));
                }
            });
            rec.set_int(slot_maxsub, maxsub);
            if (c.ioor_file != nullptr) open_unit(c.ioor, c.ioor_file, result_file_options());
            if (c.ioor != 0) tornix_write_ordering(c.ioor, n, maxsub, W.I(L.perm), W.I(L.iperm));
            break;
        }
        case 70: {
            // The permutation occupies the first 2n positions.
            c.memory_needed = need32(2 * static_cast<int64_t>(n));
            // A short work vector gives error 7001, that is 100 times the option plus 1, before
            // anything is read from the file.
            if (c.work_size < c.memory_needed) {
                c.error_flag = 100 * code + 1;
                break;
            }
            int32_t maxsub = 0;
            c.error_flag =
                tornix_read_ordering(c.ioor, c.out_unit, n, W.I(L.perm), W.I(L.iperm), maxsub);
            // A failed read leaves the maxsub of the record as it was.
            if (c.error_flag == 0) rec.set_int(slot_maxsub, maxsub);
            break;
        }
        case 20: {
            // Equations moved to the end of the minimum-degree ordering can need more compressed
            // subscripts than its bound: the step runs again with room for twice as many, in
            // place when the work vector holds the wider layout, otherwise after the completion
            // check has grown it to exactly that.
            tornix_layout wide = L;
            for (;;) {
                // Only the scratch positions come from the wider layout; the structure of L is
                // still written at the positions of L. The adjacency is rebuilt in each round
                // because its place in work moves with the scratch.
                const auto S = tornix_symbolic_scratch(wide);
                c.error_flag =
                    tornix_check_positions(code, {L.lsub, S.adj_start, S.adj, S.link, S.need});
                if (!check_work(S.need)) break;
                int32_t flag = 0;
                timed(slot_symbolic_time, [&] {
                    BUILD_ADJACENCY(n, c.ia, c.ja, W.I(S.adj_start), W.I(S.adj), W.I(S.link));
                    int32_t maxsub = rec.get_int(slot_maxsub), maxlnz = 0;
                    SYMBOLIC_FACTOR(n, W.I(S.adj_start), W.I(S.adj), W.I(L.perm), W.I(L.iperm),
                                    W.I(L.lcol_start), maxlnz, W.I(L.lsub_start), W.I(L.lsub),
                                    maxsub, W.I(S.link), W.I(S.merge), W.I(S.marker), flag);
                    // The counts are recorded only on success. After a failure the record still
                    // holds the room that was tried, which the enlargement below starts from.
                    if (flag == 0) {
                        rec.set_int(slot_maxsub, maxsub);
                        rec.set_int(slot_maxlnz, maxlnz);
                    }
                });
                // Flag 1 alone leads to another round. Any other flag, 0 included, ends the step,
                // and so does flag 1 once maxsub has reached the position limit, which keeps the
                // loop finite.
                if (flag != 1 || rec.get_int(slot_maxsub) >= tornix_position_limit) {
                    c.error_flag = flag;
                    break;
                }
                // Computed in 64 bits, then capped. With n = 1000 and room for 4000 subscripts the
                // next round gets 9000, then 19000. Adding n makes the room grow even from 0.
                const int64_t more = std::min<int64_t>(2 * int64_t{rec.get_int(slot_maxsub)} + n,
                                                       tornix_position_limit);
                // Recorded before the size check of the next round: if work is too small for it,
                // the step ends with the larger need reported, and a repeated call with a grown
                // vector starts from this room instead of the old one.
                rec.set_int(slot_maxsub, static_cast<int32_t>(more));
                wide =
                    tornix_compute_layout(n, rec.get_int(slot_nza), more, rec.get_int(slot_maxlnz));
            }
            break;
        }
        case 40: {
            // Two scratch layouts follow each other in this step: P while the matrix is permuted
            // and loaded, N for the factorisation. The positions of both are checked before any
            // value is written, so an overflow in the second cannot leave a half-loaded factor.
            const auto P = tornix_permute_scratch(L);
            const auto N = tornix_numeric_scratch(L);
            c.error_flag = tornix_check_positions(
                code, {L.scratch, P.rowptr, P.cols, P.vals, P.count, P.need});
            if (c.error_flag == 0) {
                c.error_flag =
                    tornix_check_positions(code, {L.scratch, N.link, N.next, N.acc, N.need});
            }
            if (!check_work(P.need)) break;
            timed(slot_numeric_time, [&] {
                PERMUTE_UPPER(n, c.ia, c.ja, c.a, W.I(P.rowptr), W.I(P.cols), W.R(P.vals),
                              W.R(L.dval), W.I(L.iperm), W.I(P.count));
                // The count area, integer scratch in the permutation, is passed here as reals, so
                // nothing PERMUTE_UPPER left in it can be relied on afterwards.
                LOAD_FACTOR(n, W.I(P.rowptr), W.I(P.cols), W.R(P.vals), W.I(L.lcol_start),
                            W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval), W.R(P.count));
                // When this check fails, lval and dval hold the loaded matrix and not a factor.
                // The call counter is not raised, memory_needed now shows the need of the
                // factorisation, and the step must be repeated from the start.
                if (!check_work(N.need)) return;
                // Cleared for each factorisation, so the pivots noted belong to this one alone.
                core.negative = {};
                // The caller's scales in the factor's order; held for this step only.
                std::vector<double> scale;
                if (c.scale != nullptr) {
                    scale.resize(static_cast<size_t>(n));
                    const int32_t* iperm = W.I(L.iperm);
                    for (int32_t i = 0; i < n; ++i) {
                        // The pivot test reads scale by factor position while the caller gives it
                        // by equation. With iperm(1) = 3, the scale of equation 1 goes to the
                        // third place.
                        scale[static_cast<size_t>(iperm[i] - 1)] = c.scale[i];
                    }
                }
                NUMERIC_FACTOR(n, W.I(L.lcol_start), W.R(L.lval), W.I(L.lsub_start), W.I(L.lsub),
                               W.R(L.dval), W.I(N.link), W.I(N.next), W.R(N.acc), tornix_tolerance,
                               c.rank, &core.negative, W.I(L.perm),
                               c.scale != nullptr ? scale.data() : nullptr);
                // The pivot rule stores sqrt(d) on the diagonal, whereas the determinant options
                // take products and logarithms of D. The conversion therefore belongs to this
                // step, and no other option may run between the two calls.
                FACTOR_TO_LDL(n, W.I(L.lcol_start), W.R(L.lval), W.R(L.dval));
                rec.add_real(slot_numeric_calls, 1.0);
            });
            break;
        }
        case 50: {
            const auto V = tornix_vector_scratch(L);
            c.memory_needed = need32(V.need_solve);
            timed(slot_solve_time, [&] {
                // c.vec is both right-hand side and solution: it is scattered to factor order in
                // scratch, solved there in place, and scattered back over the input.
                SCATTER_REALS(n, c.vec, W.R(V.x), W.I(L.iperm));
                FACTOR_SOLVE(n, W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                             W.R(L.dval), W.R(V.x));
                SCATTER_REALS(n, W.R(V.x), c.vec, W.I(L.perm));
            });
            rec.add_real(slot_solve_calls, 1.0);
            break;
        }
        case 51:
            // Mode 3 prepares the group solves of option 53, the other modes the single solves of
            // option 52. Option 53 does not clear the two masks itself, so it depends on the
            // zeroing done here, and it finds the arrays again by recomputing this layout from m1
            // and m2.
            if (c.mode == 3) {
                const auto G = tornix_path_group_scratch(L, c.m1, c.m2);
                c.error_flag =
                    tornix_check_positions(code, {L.scratch, G.bmask, G.fstart, G.bstart, G.need});
                if (!check_work(G.need)) break;
                ETREE_PARENTS(n, W.I(G.parent), W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start));
                ZERO_INTS(n, W.I(G.fmask));
                ZERO_INTS(n, W.I(G.bmask));
                break;
            }
            [[fallthrough]];
        case 52: {
            // In mode 1 the wanted equations are those of the right-hand side, so their number is
            // m1 and c.wanted is not read.
            const int32_t nw = c.mode == 1 ? c.m1 : c.m2;
            const auto Pa = tornix_path_scratch(L, c.m1, nw);
            c.error_flag =
                tornix_check_positions(code, {L.scratch, Pa.x, Pa.fstart, Pa.blist, Pa.need});
            if (!check_work(Pa.need)) break;
            if (code == 51) {
                ETREE_PARENTS(n, W.I(Pa.parent), W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start));
                ZERO_INTS(n, W.I(Pa.mark));
                ZERO_REALS(n, W.R(Pa.x));
                break;
            }
            int32_t flen = 0, blen = 0;
            timed(slot_path_time, [&] {
                GATHER_INTS(c.m1, c.aux, W.I(Pa.fstart), W.I(L.iperm));
                ETREE_PATHS(n, W.I(Pa.fstart), c.m1, W.I(Pa.fptr), W.I(Pa.flist), W.I(Pa.parent),
                            W.I(Pa.mark));
                // By default the backward path is the forward path, which spares mode 1 a second
                // search of the tree. The other modes replace all three positions together.
                int64_t bstart = Pa.fstart, bptr = Pa.fptr, blist = Pa.flist;
                if (c.mode != 1) {
                    GATHER_INTS(nw, c.wanted, W.I(Pa.bstart), W.I(L.iperm));
                    ETREE_PATHS(n, W.I(Pa.bstart), nw, W.I(Pa.bptr), W.I(Pa.blist), W.I(Pa.parent),
                                W.I(Pa.mark));
                    bstart = Pa.bstart;
                    bptr = Pa.bptr;
                    blist = Pa.blist;
                }
                // Clearing only the listed positions keeps the cost in line with the path lengths
                // instead of n. Both lists are cleared before the right-hand side is scattered:
                // its positions can lie on either path, and a later clearing would wipe the
                // values.
                ZERO_AT_LIST(W.R(Pa.x), W.I(Pa.flist), W.I(Pa.fptr), c.m1);
                ZERO_AT_LIST(W.R(Pa.x), W.I(blist), W.I(bptr), nw);
                SCATTER_REALS(c.m1, c.x, W.R(Pa.x), W.I(Pa.fstart));
                PATH_SOLVE(W.I(Pa.flist), W.I(Pa.fptr), c.m1, W.I(blist), W.I(bptr), nw,
                           W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                           W.R(L.dval), W.R(Pa.x));
                GATHER_REALS(nw, W.I(bstart), c.vec, W.R(Pa.x));
                // The path pointers are 1-based with one more entry than there are starts, so the
                // last one less 1 is the total length: pointers 1 4 9 for two starts mean 8
                // positions.
                flen = W.I(Pa.fptr)[c.m1] - 1;
                blen = W.I(bptr)[nw] - 1;
            });
            rec.add_real(slot_path_calls, 1.0);
            rec.add_real(slot_path_sum_forward, flen);
            rec.add_real(slot_path_sum_backward, blen);
            rec.set_real(slot_path_max_length,
                         std::max<double>(rec.get_real(slot_path_max_length), blen));
            rec.set_real(slot_path_max_rhs,
                         std::max<double>(rec.get_real(slot_path_max_rhs), c.m1));
            rec.set_real(slot_path_max_length,
                         std::max<double>(rec.get_real(slot_path_max_length), nw));
            rec.add_real(slot_path_sum_rhs, c.m1);
            rec.add_real(slot_path_sum_wanted, nw);
            break;
        }
        case 53: {
            const int32_t g = c.m1, nw = c.m2;
            const auto G = tornix_path_group_scratch(L, g, nw);
            // The bound on g protects flen and blen below, which have a fixed size of
            // tornix_path_group_max. A rejected call returns error 5302 with work untouched.
            if (g < 1 || g > tornix_path_group_max || nw < 0 || c.group_x == nullptr) {
                c.error_flag = 100 * code + 2;
                break;
            }
            c.error_flag =
                tornix_check_positions(code, {L.scratch, G.bmask, G.fstart, G.bstart, G.need});
            if (!check_work(G.need)) break;
            int32_t flen[tornix_path_group_max], blen[tornix_path_group_max];
            timed(slot_path_time, [&] {
                // Each of the g solves has a single start, taken from aux. The wanted equations of
                // all solves stand one after another in c.wanted, and wanted_ptr separates them.
                GATHER_INTS(g, c.aux, W.I(G.fstart), W.I(L.iperm));
                GATHER_INTS(nw, c.wanted, W.I(G.bstart), W.I(L.iperm));
                PATH_SOLVE_GROUP(g, W.I(G.fstart), c.x, c.wanted_ptr, W.I(G.bstart), W.I(G.parent),
                                 W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                                 W.R(L.dval), c.group_x, c.vec, flen, blen, W.I(G.fmask),
                                 W.I(G.bmask), W.I(G.flist), W.I(G.blist));
            });
            // The counters as the single solves leave them, one solve after the other.
            for (int32_t k = 0; k < g; ++k) {
                // Taken as a difference, so it does not depend on where the pointers start: 1 3 3
                // gives two wanted equations for the first solve and none for the second.
                const int32_t w = c.wanted_ptr[k + 1] - c.wanted_ptr[k];
                rec.add_real(slot_path_calls, 1.0);
                rec.add_real(slot_path_sum_forward, flen[k]);
                rec.add_real(slot_path_sum_backward, blen[k]);
                rec.set_real(slot_path_max_length,
                             std::max<double>(rec.get_real(slot_path_max_length), blen[k]));
                rec.set_real(slot_path_max_rhs,
                             std::max<double>(rec.get_real(slot_path_max_rhs), 1));
                rec.set_real(slot_path_max_length,
                             std::max<double>(rec.get_real(slot_path_max_length), w));
                rec.add_real(slot_path_sum_rhs, 1);
                rec.add_real(slot_path_sum_wanted, w);
            }
            break;
        }
        case 54:
            // A dropped pivot is passed over instead of making the result 0: kept pivots 2 and 3
            // beside a dropped one give 6. This has to run before option 61, which puts the
            // diagonal of the inverse into dval.
            FACTOR_DET(n, W.R(L.dval), c.vec[0]);
            rec.add_real(slot_det_calls, 1.0);
            break;
        case 55:
            FACTOR_LOGDET(n, W.R(L.dval), c.vec[0]);
            rec.add_real(slot_det_calls, 1.0);
            break;
        case 56:
            // Takes the caller's ia, ja and a and not the factor. After option 60 or 61 a holds
            // elements of the inverse, so the matrix must be restored before this check.
            CHECKB(n, c.ia, c.ja, c.a, c.vec, c.x, tornix_tolerance, W.R(L.scratch), c.out_unit,
                   c.error_flag);
            break;
        case 60: {
            const auto F = tornix_full_inverse_scratch(L);
            c.error_flag = tornix_check_positions(
                code, {L.scratch, F.zval, F.t, F.rptr, F.rcol, F.count, F.list, F.zdiag, F.need});
            if (!check_work(F.need)) break;
            timed(slot_inverse_time, [&] {
                // The factor survives, but ia is rebuilt for both triangles, so the next call
                // derives a larger nza from it. With n = 3 and two stored off-diagonal entries it
                // becomes 3 + 4 = 7.
                SPARSE_INVERSE_FULL(n, W.I(L.perm), W.I(L.iperm), W.R(L.dval), W.I(L.lsub_start),
                                    W.I(L.lsub), W.I(L.lcol_start), W.R(L.lval), W.R(F.t),
                                    W.R(F.zval), W.R(F.zdiag), W.I(F.zrow), W.I(F.rptr),
                                    W.I(F.rcol), W.I(F.count), W.I(F.list), c.ia, c.ja, c.a);
            });
            rec.add_real(slot_inverse_calls, 1.0);
            break;
        }
        case 61: {
            const auto S = tornix_inverse_scratch(L);
            c.error_flag =
                tornix_check_positions(code, {L.scratch, S.t1, S.t2, S.count, S.target, S.need});
            if (!check_work(S.need)) break;
            timed(slot_inverse_time, [&] {
                // Unlike option 60 this consumes the factor: dval and lval hold the inverse
                // afterwards, while the structure arrays stay usable for another numeric step.
                SPARSE_INVERSE(n, W.I(L.perm), W.I(L.iperm), W.R(L.dval), W.I(L.lsub_start),
                               W.I(L.lsub), W.I(L.lcol_start), W.R(L.lval), W.R(S.t1), W.R(S.t2),
                               W.I(S.count), W.I(S.target), c.ia, c.ja, c.a);
            });
            rec.add_real(slot_inverse_calls, 1.0);
            break;
        }
        case 72:
            c.memory_needed = need32(tornix_image_need(L));
            c.error_flag =
                tornix_save_image(code, n, rec, c.work, c.work_size, c.aux_state, c.aux, c.aux_len);
            break;
        case 73:
            // L is not passed on, since it was laid out from the record as it stood before this
            // call.
            c.error_flag = tornix_restore_image(code, n, rec, c.work, c.work_size, c.aux_state,
                                                c.aux, c.aux_len);
            break;
        case 74:
            tornix_write_image(n, rec, c.work, c.out_unit);
            break;
        case 75:
            c.error_flag = tornix_read_image(code, n, rec, c.work, c.work_size, c.out_unit);
            break;
        case 80:
            TORNIX_STATISTICS(n, c.work_size, c.out_unit, rec, c.rank);
            break;
        case 81: {
            // Gathered in 64 bits because the positions may exceed 32. The narrowing below then
            // leaves only the first four values, counts from the record, meaningful. aux must have
            // room for 11 integers.
            const int64_t v[11] = {rec.get_int(slot_maxsub),
                                   rec.get_int(slot_maxlnz),
                                   rec.get_int(slot_max_needed),
                                   rec.get_int(slot_nza),
                                   L.perm,
                                   L.iperm,
                                   L.lcol_start,
                                   L.lsub_start,
                                   L.lsub,
                                   L.dval,
                                   L.lval};
            for (int i = 0; i < 11; ++i) c.aux[i] = static_cast<int32_t>(v[i]);
            break;
        }
        default:
            write_line(c.out_unit, list_text("option no. ", code, " not implemented"));
            c.error_flag = -99;
            break;
    }
    // Steps that failed also arrive here through their break, so their time is part of the total.
    finish();
}

}  // namespace quarnel
