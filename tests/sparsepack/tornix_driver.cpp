// Test stand-in for the core's entry: option codes, layout, checks and counters as the entry
// drives the kernels (without the ordering file and the console lines of the block products).
#include "sparsepack/tornix_driver.h"

#include <algorithm>

#include "base/listout.h"
#include "base/runtime.h"
#include "base/units.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_image.h"
#include "sparsepack/tornix_inverse.h"
#include "sparsepack/tornix_numeric.h"
#include "sparsepack/tornix_ordering.h"
#include "sparsepack/tornix_report.h"
#include "sparsepack/tornix_solve.h"
#include "sparsepack/tornix_symbolic.h"
#include "sparsepack/tornix_vectors.h"

namespace quarnel::testing {

namespace {

// Runs one numbered step of a sparse symmetric factorisation on a single integer work vector, and
// retries it with a larger vector when it reports too little room. Each call rebuilds the layout
// from counts kept in the shared core record, checks positions and space, runs the kernels and
// adds to the timers and counters. Ordering (10), symbolic (20) and numeric (40) must succeed in
// that order, because each leaves its results in the vector or the record for the next. Solves,
// products, inverses and determinants then read the stored factor. The session owns the vector and
// the rank between calls.
struct work_view {
    int32_t* w;
    // Positions are 1-based, as in the layout: position 1 is w itself, so every kernel argument
    // goes through this shift.
    int32_t* I(int64_t pos) const { return w + (pos - 1); }
    // A real covers two int32 words, so a real array of n values takes 2n positions from pos on.
    double* R(int64_t pos) const { return reinterpret_cast<double*>(w + (pos - 1)); }
};

// The need is limited before the cast, so a 64-bit need above the position limit is reported as
// that limit and does not wrap to a wrong or negative size.
int32_t need32(int64_t need) { return static_cast<int32_t>(std::min(need, tornix_position_limit)); }

}  // namespace

// Sets status to 0, builds the layout, runs the case for the option and leaves its outcome in
// status, need and rank. Nothing is kept in local state between calls: what a later option needs
// is in c.work or in the core record.
void tornix_test_main(tornix_call& c) {
    const double cpu0 = process_cpu_seconds();
    tornix_core_state& core = tornix_core();
    // Found once and kept in the module state; zero means not yet determined.
    if (core.ints_per_real == 0) core.ints_per_real = TORNIX_INTS_PER_REAL();
    tornix_record& rec = core.record;
    const int32_t n = c.n;
    c.status = 0;
    // ia is 1-based and ia[n] is one past the last entry, so ia = {1, 3, 3, 4} gives 3 entries.
    // This has to be stored before the layout is computed, since the layout reads it back from the
    // record.
    rec.set_int(slot_nza, c.ia[n] - 1);
    // The lengths come from the record, not from the call. Options 10 and 20 change maxsub and
    // maxlnz after this point, so their new values move the arrays from the next call on.
    const tornix_layout L = tornix_compute_layout(
        n, rec.get_int(slot_nza), rec.get_int(slot_maxsub), rec.get_int(slot_maxlnz));
    const work_view W{c.work};
    const int32_t code = c.option;
    // A return inside f leaves f alone, so the elapsed CPU time is added to the slot even when the
    // step stops early.
    auto timed = [&](int slot, auto&& f) {
        const double t0 = process_cpu_seconds();
        f();
        rec.add_real(slot, static_cast<float>(process_cpu_seconds() - t0));
    };
    // The need is stored even when an earlier check has failed, but that earlier status is kept
    // and the size test is skipped. The result is true just when status is still 0.
    auto check_work = [&](int64_t need) {
        c.need = need32(need);
        if (c.status == 0) TORNIX_WORK_CHECK(code, need, rec, c.maxis, c.status);
        return c.status == 0;
    };
    auto partition_ok = [&]() {
        c.status = tornix_check_partition(code, L);
        return c.status == 0;
    };
    // Options 10 and 20 are exempt because they produce the counts the later partition is built
    // from. A failed check returns at once, so the total time at the end is not updated.
    if (code != 10 && code != 20 && code != 70 && !partition_ok()) return;

    switch (code) {
        case 10: {
            const auto O = tornix_ordering_scratch(L);
            c.status = tornix_check_positions(code, {O.adj_start, O.adj, O.dhead, O.need});
            if (!check_work(O.need)) break;
            // O.dhead serves as the counting array here and is handed to the ordering afterwards,
            // so its content does not need to survive this call.
            BUILD_ADJACENCY(n, c.ia, c.ja, W.I(O.adj_start), W.I(O.adj), W.I(O.dhead));
            int32_t maxsub = 0;
            timed(slot_ordering_time, [&] {
                // The ordering writes iperm and perm straight into their permanent places in the
                // layout, where every later option finds them.
                MULTIPLE_MINIMUM_DEGREE(n, W.I(O.adj_start), W.I(O.adj), W.I(L.iperm), W.I(L.perm),
                                        0, W.I(O.dhead), W.I(O.qsize), W.I(O.llist), W.I(O.marker),
                                        9999999, maxsub);
            });
            rec.set_int(slot_maxsub, maxsub);
            break;
        }
        case 20: {
            const auto S = tornix_symbolic_scratch(L);
            // L.lsub is checked along with the scratch because the subscripts are written to their
            // permanent place during this step.
            c.status = tornix_check_positions(code, {L.lsub, S.adj_start, S.adj, S.link, S.need});
            if (!check_work(S.need)) break;
            timed(slot_symbolic_time, [&] {
                // The adjacency is built anew in this option's own scratch. S.link is the counter
                // here and becomes the link array of the symbolic step below.
                BUILD_ADJACENCY(n, c.ia, c.ja, W.I(S.adj_start), W.I(S.adj), W.I(S.link));
                // maxsub goes in as the room for subscripts, taken from the ordering, and comes
                // out as the number used. The record is updated on flag 0 alone, so a failed run
                // leaves the earlier counts in place.
                int32_t maxsub = rec.get_int(slot_maxsub), maxlnz = 0, flag = 0;
                SYMBOLIC_FACTOR(n, W.I(S.adj_start), W.I(S.adj), W.I(L.perm), W.I(L.iperm),
                                W.I(L.lcol_start), maxlnz, W.I(L.lsub_start), W.I(L.lsub), maxsub,
                                W.I(S.link), W.I(S.merge), W.I(S.marker), flag);
                c.status = flag;
                if (flag == 0) {
                    rec.set_int(slot_maxsub, maxsub);
                    rec.set_int(slot_maxlnz, maxlnz);
                }
            });
            break;
        }
        case 40: {
            const auto P = tornix_permute_scratch(L);
            // P and N are two plans for scratch that both follow the factor. P holds the permuted
            // matrix until it has been loaded into lval; after that its space can be taken over by
            // N for the elimination.
            const auto N = tornix_numeric_scratch(L);
            c.status = tornix_check_positions(
                code, {L.scratch, P.rowptr, P.cols, P.vals, P.count, P.need});
            if (c.status == 0) {
                c.status = tornix_check_positions(code, {L.scratch, N.link, N.next, N.acc, N.need});
            }
            if (!check_work(P.need)) break;
            timed(slot_numeric_time, [&] {
                PERMUTE_UPPER(n, c.ia, c.ja, c.a, W.I(P.rowptr), W.I(P.cols), W.R(P.vals),
                              W.R(L.dval), W.I(L.iperm), W.I(P.count));
                // P.count held integer counters in the previous call and is now used as real
                // workspace, so the two kernels must stay in this order.
                LOAD_FACTOR(n, W.I(P.rowptr), W.I(P.cols), W.R(P.vals), W.I(L.lcol_start),
                            W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval), W.R(P.count));
                // This return leaves the lambda, not the function. By now dval and lval hold
                // loaded matrix values, so a retry has to repeat the option from PERMUTE_UPPER, as
                // run() does.
                if (!check_work(N.need)) return;
                NUMERIC_FACTOR(n, W.I(L.lcol_start), W.R(L.lval), W.I(L.lsub_start), W.I(L.lsub),
                               W.R(L.dval), W.I(N.link), W.I(N.next), W.R(N.acc), tornix_tolerance,
                               c.rank);
                // Turns the factor into the form with -L and 1/D that the solves and products
                // read; without it they would work on the square-root form.
                FACTOR_TO_LDL(n, W.I(L.lcol_start), W.R(L.lval), W.R(L.dval));
                rec.add_real(slot_numeric_calls, 1.0);
            });
            break;
        }
        case 50: {
            const auto V = tornix_vector_scratch(L);
            c.need = need32(V.need_solve);
            timed(slot_solve_time, [&] {
                // iperm sends equation i to its place in the elimination order. After the solve
                // perm sends each place back, so the caller sees the result in the original
                // numbering.
                SCATTER_REALS(n, c.vec, W.R(V.x), W.I(L.iperm));
                FACTOR_SOLVE(n, W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                             W.R(L.dval), W.R(V.x));
                SCATTER_REALS(n, W.R(V.x), c.vec, W.I(L.perm));
            });
            rec.add_real(slot_solve_calls, 1.0);
            break;
        }
        case 51:
        case 52: {
            // In mode 1 the wanted equations are the right-hand-side ones, so their count is m1
            // and m2 is ignored.
            const int32_t nw = c.mode == 1 ? c.m1 : c.m2;
            const auto Pa = tornix_path_scratch(L, c.m1, nw);
            c.status =
                tornix_check_positions(code, {L.scratch, Pa.x, Pa.fstart, Pa.blist, Pa.need});
            if (!check_work(Pa.need)) break;
            // Option 51 prepares the elimination tree, the cleared marks and a zero x. Option 52
            // uses the tree and marks without building them, so 51 must come first and they must
            // still be intact.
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
                // The backward path starts as an alias of the forward one. It is replaced when the
                // wanted equations differ, which spares a second tree walk in mode 1.
                int64_t bstart = Pa.fstart, bptr = Pa.fptr, blist = Pa.flist;
                if (c.mode != 1) {
                    GATHER_INTS(nw, c.wanted, W.I(Pa.bstart), W.I(L.iperm));
                    ETREE_PATHS(n, W.I(Pa.bstart), nw, W.I(Pa.bptr), W.I(Pa.blist), W.I(Pa.parent),
                                W.I(Pa.mark));
                    bstart = Pa.bstart;
                    bptr = Pa.bptr;
                    blist = Pa.blist;
                }
                // Clearing follows the path lists instead of all n values. Both lists must be
                // cleared before the right-hand side is scattered, or the second clearing would
                // wipe values that lie on a shared path.
                ZERO_AT_LIST(W.R(Pa.x), W.I(Pa.flist), W.I(Pa.fptr), c.m1);
                ZERO_AT_LIST(W.R(Pa.x), W.I(blist), W.I(bptr), nw);
                SCATTER_REALS(c.m1, c.rhs, W.R(Pa.x), W.I(Pa.fstart));
                PATH_SOLVE(W.I(Pa.flist), W.I(Pa.fptr), c.m1, W.I(blist), W.I(bptr), nw,
                           W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                           W.R(L.dval), W.R(Pa.x));
                GATHER_REALS(nw, W.I(bstart), c.vec, W.R(Pa.x));
                // The pointers are 1-based, so the last one minus 1 is the total length: {1, 4, 6}
                // for two paths gives 5.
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
        case 54:
            FACTOR_DET(n, W.R(L.dval), c.vec[0]);
            rec.add_real(slot_det_calls, 1.0);
            break;
        // Both determinant options write to vec[0] and count in the same slot.
        case 55:
            FACTOR_LOGDET(n, W.R(L.dval), c.vec[0]);
            rec.add_real(slot_det_calls, 1.0);
            break;
        case 56:
            CHECKB(n, c.ia, c.ja, c.a, c.vec, c.rhs, tornix_tolerance, W.R(L.scratch), c.unit,
                   c.status);
            break;
        case 60: {
            const auto F = tornix_full_inverse_scratch(L);
            c.status = tornix_check_positions(
                code, {L.scratch, F.zval, F.t, F.rptr, F.rcol, F.count, F.list, F.zdiag, F.need});
            if (!check_work(F.need)) break;
            timed(slot_inverse_time, [&] {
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
            c.status =
                tornix_check_positions(code, {L.scratch, S.t1, S.t2, S.count, S.target, S.need});
            if (!check_work(S.need)) break;
            timed(slot_inverse_time, [&] {
                SPARSE_INVERSE(n, W.I(L.perm), W.I(L.iperm), W.R(L.dval), W.I(L.lsub_start),
                               W.I(L.lsub), W.I(L.lcol_start), W.R(L.lval), W.R(S.t1), W.R(S.t2),
                               W.I(S.count), W.I(S.target), c.ia, c.ja, c.a);
            });
            rec.add_real(slot_inverse_calls, 1.0);
            break;
        }
        case 72:
            // The need is set ahead of the save, so it is there for the caller whatever status
            // comes back.
            c.need = need32(tornix_image_need(L));
            c.status = tornix_save_image(code, n, rec, c.work, c.maxis, c.saved, c.aux, c.aux_len);
            break;
        case 73:
            c.status =
                tornix_restore_image(code, n, rec, c.work, c.maxis, c.saved, c.aux, c.aux_len);
            break;
        case 74:
            tornix_write_image(n, rec, c.work, c.unit);
            break;
        case 75:
            c.status = tornix_read_image(code, n, rec, c.work, c.maxis, c.unit);
            break;
        case 80:
            TORNIX_STATISTICS(n, c.maxis, c.unit, rec, c.rank);
            break;
        case 81: {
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
            // aux must have room for 11 integers. The order is fixed by position: callers read the
            // counts from the first four and the 1-based array positions from the other seven.
            for (int i = 0; i < 11; ++i) c.aux[i] = static_cast<int32_t>(v[i]);
            break;
        }
        case 90:
        case 91:
        case 92:
        case 93:
        case 95:
        case 96:
        case 97:
        case 98:
        case 100: {
            const auto V = tornix_vector_scratch(L);
            c.need = need32(code == 100 ? V.need_product : V.need_solve);
            // The code splits into a base for the kind of product and a choice for the
            // permutations. Code 97 gives base 95 and choice 2: the input is copied as it is and
            // the output is permuted back. Choice 0 permutes both ends, 1 the input, 3 neither.
            const int base = code >= 100 ? 100 : (code >= 95 ? 95 : 90);
            const int choice = code - base;
            if (choice == 0 || choice == 1) {
                SCATTER_REALS(n, c.vec, W.R(V.x), W.I(L.iperm));
            } else {
                COPY_WORDS(n, reinterpret_cast<const uint64_t*>(c.vec),
                           reinterpret_cast<uint64_t*>(W.R(V.x)));
            }
            double* out = W.R(V.x);
            if (base == 90) {
                MULT_INV_FACTOR_T(n, W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                                  W.R(L.dval), W.R(V.x));
            } else if (base == 95) {
                MULT_INV_FACTOR(n, W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                                W.R(L.dval), W.R(V.x), tornix_tolerance);
            } else {
                MULT_FACTOR(n, W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start), W.R(L.lval),
                            W.R(L.dval), W.R(V.x), W.R(V.y), tornix_tolerance);
                // The first two products work in place in V.x, while this one puts its result in
                // V.y. That is why code 100 reports the separate need_product and why out is
                // redirected.
                out = W.R(V.y);
            }
            if (choice == 0 || choice == 2) {
                SCATTER_REALS(n, out, c.vec, W.I(L.perm));
            } else {
                COPY_WORDS(n, reinterpret_cast<const uint64_t*>(out),
                           reinterpret_cast<uint64_t*>(c.vec));
            }
            break;
        }
        case 115:
        case 116:
        case 117:
        case 118: {
            const int32_t k = c.aux[0], start = c.aux[1];
            // An odd 1-based position is an even number of int32 words from the start, so reals
            // there lie on an 8-byte step: position 9 is 32 bytes in.
            const int64_t T = tornix_odd(L.scratch);
            c.status = tornix_check_positions(code, {L.scratch, T, tornix_block_need(L, k)});
            if (!check_work(tornix_block_need(L, k))) break;
            // Same coding as for the single vectors: 115 permutes both ends, 116 the input, 117
            // the output and 118 neither, here for a block of k by n values.
            const int choice = code - 115;
            if (choice <= 1) {
                SCATTER_ROWS(k, n, c.vec, W.R(T), W.I(L.iperm));
            } else {
                COPY_WORD_BLOCK(k, n, reinterpret_cast<const uint64_t*>(c.vec),
                                reinterpret_cast<uint64_t*>(W.R(T)));
            }
            MULT_INV_FACTOR_ROWS(k, n, start, W.I(L.lcol_start), W.I(L.lsub), W.I(L.lsub_start),
                                 W.R(L.lval), W.R(L.dval), W.R(T), tornix_tolerance);
            if (choice == 0 || choice == 2) {
                SCATTER_ROWS(k, n, W.R(T), c.vec, W.I(L.perm));
            } else {
                COPY_WORD_BLOCK(k, n, reinterpret_cast<const uint64_t*>(W.R(T)),
                                reinterpret_cast<uint64_t*>(c.vec));
            }
            break;
        }
        default:
            write_line(c.unit, list_text("option no. ", code, " not implemented"));
            // -99 is not of the form 100*code+1, so run() returns it to the caller and does not
            // enlarge the vector.
            c.status = -99;
            break;
    }
    rec.add_real(slot_total_time, static_cast<float>(process_cpu_seconds() - cpu0));
}

// Fills in what follows from the session: matrix, work vector and rank. The pointers are borrowed,
// and aux, rhs, saved and the counts stay at their defaults until the caller sets them.
tornix_call core_session::make(int32_t option, double* vec) {
    tornix_call c;
    c.option = option;
    c.n = M->n;
    c.ia = M->ia.data();
    c.ja = M->ja.data();
    c.a = M->a.data();
    c.vec = vec;
    c.maxis = static_cast<int32_t>(work.size());
    c.work = work.data();
    c.rank = rank;
    return c;
}

// Repeats the option until its status is something other than "work vector too small", for example
// 4001 for option 40. The call is taken by value, so the outcome is in the returned copy and not
// in the caller's argument.
tornix_call core_session::run(tornix_call c) {
    for (;;) {
        c.maxis = static_cast<int32_t>(work.size());
        // Taken afresh in each round, because the resize below can move the buffer.
        c.work = work.data();
        c.rank = rank;
        tornix_test_main(c);
        // Option 40 is the one that sets the rank; the other options receive the stored value
        // through c.rank.
        if (c.option == 40) rank = c.rank;
        if (c.status != 100 * c.option + 1) return c;
        // Growth must keep the old content, since the ordering and the subscripts from earlier
        // options live there.
        work.resize(c.need, 0);
    }
}

// Stops at the first option with a nonzero status, so the returned call shows which step failed.
tornix_call core_session::factorise() {
    tornix_call c = run(10);
    if (c.status == 0) c = run(20);
    if (c.status == 0) c = run(40);
    return c;
}

}  // namespace quarnel::testing
