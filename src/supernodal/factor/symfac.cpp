// The symbolic factorization driver: checks, the sequence of structure steps, statistics,
// memory reports and the creation of the factor's arrays.
#include "supernodal/factor/symfac.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <type_traits>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/compressed_subscripts.h"
#include "supernodal/factor/permuted_structure.h"
#include "supernodal/factor/row_indices.h"
#include "supernodal/factor/supernode_partition.h"
#include "supernodal/ordering/etree.h"
#include "supernodal/ordering/graph_build.h"

namespace quarnel {

void find_tree_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                   const Vec<int32_t>& iperm, Vec<int32_t>& etree, int32_t& ierr) {
    ierr = 0;
    // Each off-diagonal entry makes two neighbours, one in either equation's list, while diagonal
    // entries make none. The total is kept in 64 bits because it can pass 2^31 even when n is
    // small enough for 4-byte indices.
    int64_t g = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int64_t k = ia(i); k < ia(i + 1); ++k) {
            if (ja(k) != i) g += 2;
        }
    }
    Vec<int64_t> xadj;
    Vec<int32_t> adjncy;
    try {
        xadj.assign(int64_t{n} + 1, 0);
        adjncy.assign(std::max<int64_t>(g, 0), 0);
    } catch (const std::bad_alloc&) {
        // The caller, symfac, has already set its status to no_memory and simply returns when ierr
        // is not 0.
        ierr = 1;
        return;
    }
    // The graph is numbered by iperm, so the resulting etree refers to positions of the permuted
    // matrix, not to the caller's equations.
    find_permuted_graph_ija8(n, ia, ja, iperm, xadj, adjncy);
    find_etree8(n, xadj, adjncy, etree);
}

namespace {

// The steps that differ with the width of the row pointers.
template <class IA>
struct pattern_steps;

// Each member forwards to the routine for 4-byte row pointers, which lets symfac be written once
// for both widths. Column indices are 4-byte in either case; a step added here needs a twin in the
// 8-byte specialization.
template <>
struct pattern_steps<int32_t> {
    static void check(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& e) {
        check_ija4(n, ia, ja, e);
    }
    static void tree(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                     const Vec<int32_t>& iperm, Vec<int32_t>& etree, int32_t& e) {
        find_tree(n, ia, ja, iperm, etree, e);
    }
    static void permute(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                        const Vec<int32_t>& iperm, Vec<int32_t>& iap, Vec<int32_t>& jap) {
        find_permuted_structure2(n, ia, ja, iperm, iap, jap);
    }
    static void sort(int32_t n, const Vec<int32_t>& iap, Vec<int32_t>& jap) {
        sort_matrix_indices(n, iap, jap);
    }
    static void rows(int32_t n, const Vec<int32_t>& iap, const Vec<int32_t>& jap,
                     const Vec<int32_t>& etree, Vec<int64_t>& colcnt, Vec<row_indices_entry>& ri,
                     int32_t& nlists, int64_t& nstored) {
        find_row_indices_compressed(n, iap, jap, etree, colcnt, ri, nlists, nstored);
    }
};

template <>
struct pattern_steps<int64_t> {
    static void check(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t& e) {
        check_ija8(n, ia, ja, e);
    }
    static void tree(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                     const Vec<int32_t>& iperm, Vec<int32_t>& etree, int32_t& e) {
        find_tree_ia8(n, ia, ja, iperm, etree, e);
    }
    static void permute(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                        const Vec<int32_t>& iperm, Vec<int64_t>& iap, Vec<int32_t>& jap) {
        find_permuted_structure2_ia8(n, ia, ja, iperm, iap, jap);
    }
    static void sort(int32_t n, const Vec<int64_t>& iap, Vec<int32_t>& jap) {
        sort_matrix_indices_ia8(n, iap, jap);
    }
    static void rows(int32_t n, const Vec<int64_t>& iap, const Vec<int32_t>& jap,
                     const Vec<int32_t>& etree, Vec<int64_t>& colcnt, Vec<row_indices_entry>& ri,
                     int32_t& nlists, int64_t& nstored) {
        find_row_indices_compressed_ia8(n, iap, jap, etree, colcnt, ri, nlists, nstored);
    }
};

// A factor array is created only when it does not exist yet; false (status 1) otherwise.
struct array_refused {};
template <class T>
void create(sx2_array<T>& a, int64_t n) {
    // The exception unwinds to the handler of the running symbolic step, which reports it as
    // no_memory, the same status as a failed allocation. Overwriting instead would drop a factor
    // that the module still holds.
    if (a.allocated()) throw array_refused{};
    // A length of 0 still marks the array as allocated, as for BSUB when no supernode has rows
    // below its block.
    a.allocate(std::max<int64_t>(n, 0));
}

void line_I(const char* text, int64_t v, int w = 18) { console_line(text + fmt_I(v, w)); }
void line_F(const char* text, float v, int w = 18) { console_line(text + fmt_F(v, w, 3)); }
void line_GB(const char* text, int64_t count, int bytes) {
    // Converting count to double before multiplying keeps the byte total out of integer
    // arithmetic. For example, 134217728 values of 8 bytes print as 1.000.
    const double gib = static_cast<double>(count) * bytes / 1073741824.0;
    console_line(text + fmt_F(gib, 9, 3) + " GB");
}
float ratio4(int64_t a, int64_t b) { return static_cast<float>(a) / static_cast<float>(b); }

// The first statistics: sizes of the maximal partition and the shape of its tree.
// The statistics of the three symbolic steps: the main step's 18-wide fields; the uncompressed
// variant's 11-wide ones without nBSUB; the compressed-subscript step's 11-wide ones without
// nLNZ and nBSUB, its kids maxima starting from the smallest 4-byte integer.
enum class statistics_form { main, uncompressed, subscripts };

void print_partition_statistics(bool detected, int32_t P, int32_t ns, int64_t maxcolcnt,
                                int64_t nLNZ, int64_t nnz, int32_t T, int64_t nBSUB,
                                const Vec<int32_t>& snode, const Vec<int32_t>& snode_etree,
                                statistics_form form) {
    const int w = form == statistics_form::main ? 18 : 11;
    Vec<int32_t> kids(ns, 0);
    // The child counts need a pass of their own: the maxima below read kids(s), which is complete
    // only after all supernodes have been credited to their parents.
    for (int32_t s = 1; s <= ns; ++s) {
        if (snode_etree(s) > 0) ++kids(snode_etree(s));
    }
    // The starting value reaches the output only when ns is 0. Otherwise the last supernode is a
    // root and child counts are at least 0, so both maxima are replaced.
    const int32_t kids0 = form == statistics_form::subscripts ? INT32_MIN : 0;
    int32_t root_width = 0, other_width = 0, max_kids = kids0, root_kids = kids0;
    for (int32_t s = 1; s <= ns; ++s) {
        const int32_t nc = snode(s + 1) - snode(s);
        max_kids = std::max(max_kids, kids(s));
        if (snode_etree(s) == 0) {
            root_width = std::max(root_width, nc);
            root_kids = std::max(root_kids, kids(s));
        } else {
            other_width = std::max(other_width, nc);
        }
    }
    if (detected) line_I("   NOTE: panel size is automatically detecied: SM=", P, 11);
    line_I("   ns       =", ns, w);
    line_I("   maxcolcnt=", low32(maxcolcnt), w);
    line_F("   increase =", ratio4(nLNZ, nnz), w);
    line_I("   nsplit   =", T, w);
    if (form != statistics_form::subscripts) line_I("   nLNZ     =", nLNZ, w);
    if (form == statistics_form::main) line_I("   nBSUB    =", nBSUB, w);
    line_I("   |Sm|     =", root_width, w);
    line_I("   max|Sj|  =", other_width, w);
    // Two numbers share this line: the largest child count over all supernodes, then the largest
    // over the roots.
    console_line("   max_kids =" + fmt_I(max_kids, w) + fmt_I(root_kids, w));
}

// The lines after the split: counts and the fill ratios, in fields of w.
void print_split_statistics(int32_t ntarget, int32_t splns, int64_t nnz, int64_t L0, int64_t nLNZ,
                            int32_t P, int w) {
    line_I("   ntarget  =", ntarget, w);
    line_I("   splns    =", splns, w);
    line_I("   |A|      =", nnz, w);
    line_I("   |L0|     =", L0, w);
    // L0 counts the entries of L's structure, while nLNZ counts the values stored, including the
    // unused upper part of each block. The last ratio below is therefore the storage overhead; one
    // column-layout block with nc = 3 and e = 5 would give 15 / 12 = 1.250.
    line_I("   |Lx|     =", nLNZ, w);
    line_I("   Lx blk   =", P, w);
    line_F("   |L0|/|A| =", ratio4(L0, nnz), w);
    line_F("   |Lx|/|A| =", ratio4(nLNZ, nnz), w);
    line_F("   |Lx|/|L0|=", ratio4(nLNZ, L0), w);
}

// uncompressed: every column owns its row list (find_row_indices), and the step is quiet about
// its failures and memory, with statistics in 11-character fields.
template <class IA>
void symfac(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, int32_t& status, int32_t level,
            bool uncompressed = false) {
    using steps = pattern_steps<IA>;
    kelpo_module_state& m = kelpo_module();
    Vec<int64_t>& ip = m.kelpo_int_params;
    sx2_factor& f = m.factor;
    const bool talk = level >= 3 || level <= -3;
    const bool report = talk && !uncompressed;  // error lines and memory reports
    const int w = uncompressed ? 11 : 18;

    // The step reads f.iperm and the sizes kept by the ordering, so the module state must have
    // reached STAT_ORD.
    if (ip(IP_STATE) < STAT_ORD) {
        if (report) line_I("   ERR_STEP: status<STAT_ORD", ip(IP_STATE), 10);
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    const int64_t nnz = ip(IP_NNZ);
    // A row-pointer array too short for n cannot match the ordered matrix either.
    const IA last = (n >= 0 && ia.size() >= int64_t{n} + 1) ? ia(n + 1) - 1 : IA{-1};
    // The last test also covers a matrix whose row pointers are too short, for which last is -1.
    if (n != neq || nnz != static_cast<int64_t>(last) || last < 0) {
        if (report) {
            console_line("   ERR_PARAM: n/=neq.or.nnz/=ia(n+1)-1" + fmt_I(n, 10) + fmt_I(neq, 10) +
                         fmt_I(nnz, 10) + fmt_I(last, 10));
        }
        status = kelpo_status::bad_arguments;
        return;
    }
    const double cpu0 = process_cpu_seconds();
    const int32_t clock0 = system_clock_count();
    int32_t ierr = 0;
    // Row pointers and column indices serve as subscripts in the steps below, so a pattern that
    // fails the check is turned away before anything is allocated.
    steps::check(n, ia, ja, ierr);
    if (ierr != 0) {
        status = kelpo_status::bad_input;
        return;
    }
    const bool detect = ip(IP_DETECT_PANEL) != 0;
    int32_t P = low32(ip(IP_PANEL_SIZE));
    const int32_t T = low32(ip(IP_NSPLIT));

    // Set in advance so that the early return after the tree step reports a memory failure without
    // further code. Only the end of the try block turns it into ok.
    status = kelpo_status::no_memory;
    try {
        Vec<int64_t> colcnt(neq, 0);
        Vec<int32_t> etree(neq, 0);
        Vec<IA> iap(int64_t{neq} + 1, 0);
        Vec<int32_t> jap(std::max<int64_t>(int64_t{neq} + nnz + 1, 0), 0);

        // The order from here on is fixed: the tree, the permuted matrix, its sorting, then the
        // row lists, which are merged from sorted rows along the tree.
        steps::tree(neq, ia, ja, f.iperm, etree, ierr);
        if (ierr != 0) return;
        if (talk) console_line("   * find_tree");
        Vec<row_indices_entry> row_indices(neq);

        steps::permute(neq, ia, ja, f.iperm, iap, jap);
        if (talk) console_line("   * find_permuted_structure2");
        steps::sort(neq, iap, jap);
        if (talk) console_line("   * sort_matrix_indices");
        int32_t nlists = 0;
        int64_t nstored = 0;
        if (uncompressed) {
            // find_row_indices exists for 4-byte row pointers only, so the call must not be
            // compiled for the 8-byte instantiation. The one caller that asks for uncompressed
            // lists passes 4-byte pointers.
            if constexpr (std::is_same_v<IA, int32_t>) {
                find_row_indices(neq, iap, jap, etree, colcnt, row_indices);
            }
            if (talk) console_line("   * find_row_indices");
        } else {
            steps::rows(neq, iap, jap, etree, colcnt, row_indices, nlists, nstored);
        }
        if (report) {
            console_line("   * find_row_indices_compressed" + fmt_I(nlists, 10) +
                         fmt_I(nstored, 18));
            // With quiet set to true only the two element-count lines are printed, not the list of
            // every column.
            print_row_indices(row_indices, true);
        }

        int32_t ns = 0;
        // The partition is walked twice: once to learn ns, so that snode can be created with ns+1
        // entries, and once to fill it.
        count_maximal_supernodes(neq, etree, colcnt, ns);
        create(f.snode, int64_t{ns} + 1);
        create(f.snode_etree, ns);
        find_maximal_supernode(neq, etree, colcnt, ns, &f.snode);
        if (talk) line_I("   * find_maximal_supernode; ns=", ns, 10);
        // The binary search for parents below needs strictly increasing first columns, so this
        // check has to come before it.
        check_supernodal_structure(ns, f.snode, ierr);
        if (talk) console_line("   * check_supernodal_structure");
        if (ierr != 0) stop(1);
        find_supernodal_etree_v1(etree, ns, f.snode, f.snode_etree);
        if (talk) console_line("   * find_supernodal_etree_v1");

        if (detect) {
            // With P equal to the widest supernode no block satisfies ncols > P, so all of them
            // get the column layout; a later split only makes supernodes narrower. Starting at 1
            // keeps P valid as a divisor even when there are no supernodes.
            int32_t widest = 1;
            for (int32_t s = 1; s <= ns; ++s)
                widest = std::max(widest, f.snode(s + 1) - f.snode(s));
            P = widest;
            // The detected size replaces the one in the parameter slot, so the caller's earlier
            // value is lost.
            ip(IP_PANEL_SIZE) = P;
        }
        int64_t nLNZ = 0, nsnrow = 0, nBSUB = 0;
        // These sizes describe the maximal partition and feed the first statistics. They are
        // measured again if a supernode is split.
        measure_supernodal_factor(neq, colcnt, ns, f.snode, P, nLNZ, nsnrow, nBSUB);
        int64_t maxcolcnt = 0;
        for (int32_t j = 1; j <= neq; ++j) maxcolcnt = std::max(maxcolcnt, colcnt(j));
        if (talk) {
            print_partition_statistics(
                detect, P, ns, maxcolcnt, nLNZ, nnz, T, nBSUB, f.snode, f.snode_etree,
                uncompressed ? statistics_form::uncompressed : statistics_form::main);
        }

        int32_t ntarget = 0, splns = 0;
        // The counting call gives splns, which sizes new_snode; the second call then fills it.
        count_supernode_splits(ns, f.snode, f.snode_etree, T, ntarget, splns);
        if (ntarget > 0) {
            // A separate array is needed because split_supernodes reads the old first columns
            // while it writes the new ones.
            Vec<int32_t> new_snode(int64_t{splns} + 1, 0);
            split_supernodes(ns, f.snode, f.snode_etree, T, ntarget, splns, &new_snode);
            ns = splns;
            f.snode.release();
            f.snode.allocate(int64_t{ns} + 1);
            for (int32_t s = 1; s <= ns + 1; ++s) f.snode(s) = new_snode(s);
            f.snode_etree.release();
            f.snode_etree.allocate(ns);
            // The old parents refer to the old supernode numbers, so the tree is rebuilt from
            // etree. With columns 1 to 10 and T = 4, the chunk 1 to 4 has etree(4) = 5 and hangs
            // under the chunk 5 to 8, while the last chunk keeps the original outside parent.
            find_supernodal_etree_scan(etree, ns, f.snode, f.snode_etree);
            // Splitting changes the sizes: columns of later chunks become rows below the earlier
            // ones. For nc = 10, e = 12 and T = 4 in the column layout, nLNZ falls from 120 to 48
            // + 32 + 8 = 88, while nBSUB grows from 2 to 8 + 4 + 2 = 14.
            measure_supernodal_factor(neq, colcnt, ns, f.snode, P, nLNZ, nsnrow, nBSUB);
        }
        // The tree was last needed for the split, so it is freed before the factor's index arrays
        // are created.
        etree.clear();
        int64_t L0 = 0;
        // colcnt belongs to columns rather than supernodes, so this total is the same with or
        // without a split.
        for (int32_t j = 1; j <= neq; ++j) L0 += colcnt(j);
        if (talk) print_split_statistics(ntarget, splns, nnz, L0, nLNZ, P, w);

        status = kelpo_status::no_memory;
        if (report) {
            // Printed before the arrays are created, so the sizes are already in the output if an
            // allocation fails.
            console_line("   Tried to allocate memory:");
            line_GB("   EXTLNZ(ns)     ix:", ns, 8);
            line_GB("   XBSUB(ns)      ix:", ns, 8);
            line_GB("   BSUB(nBSUB)    ik:", nBSUB, 4);
            line_GB("   sol2snode(neq) ik:", neq, 4);
            line_GB("   EXIDIAG(neq)   ik:", neq, 4);
        }
        create(f.EXTLNZ, int64_t{ns} + 1);
        create(f.XBSUB, int64_t{ns} + 1);
        create(f.BSUB, nBSUB);
        create(f.sol2snode, neq);
        create(f.EXIDIAG, neq);
        // Reads the row lists, which must still be filled here. Afterwards BSUB holds its own copy
        // of the rows and the lists can go.
        fill_supernodal_structure(neq, colcnt, ns, f.snode, f.EXTLNZ, f.XBSUB, f.BSUB, f.sol2snode,
                                  P, row_indices);
        // Records the P that the block starts were computed with. Readers of the blocks take it
        // from the factor, since the parameter slot may change before the next symbolic step.
        f.panel_size = P;
        clear_row_indices(neq, row_indices);
        find_exidiag(neq, f.EXTLNZ, f.XBSUB, P, ns, f.snode, f.EXIDIAG);
        // The row lists and the permuted matrix are dropped before iszero and ELNZ are allocated,
        // so they do not add to the memory in use while the value array is created.
        release_row_indices(row_indices);
        iap.clear();
        jap.clear();

        if (report) {
            console_line("   Tried to allocate memory:");
            line_GB("   iszero(neq)    lk:", neq, 4);
            line_GB("   ELNZ(nLNZ)     r8:", nLNZ, 8);
        }
        // The value count is checked before an array of that size is created.
        if (nLNZ < 0 || nLNZ != f.EXTLNZ(ns + 1) - 1) {
            if (report) {
                console_line("   ERR_INT_OVERFLOW: nLNZ/=EXTLNZ(ns+1)-1" + fmt_I(nLNZ, 10) +
                             fmt_I(f.EXTLNZ(ns + 1) - 1, 10));
            }
            // nLNZ was summed by measure_supernodal_factor and EXTLNZ by
            // fill_supernodal_structure, from the same counts, partition and P. If they disagree,
            // the blocks would not fit an ELNZ of nLNZ values, so the step ends before creating
            // it.
            status = kelpo_status::overflow;
            return;
        }
        create(f.iszero, neq);
        f.iszero.fill(flag_false);
        create(f.ELNZ, nLNZ);

        const double cpu1 = process_cpu_seconds();
        const int32_t clock1 = system_clock_count();
        // The state moves on only after every array exists. A failure above leaves it as it was,
        // so later steps can tell that no complete structure is present.
        ip(IP_STATE) = STAT_SYMFAC;
        ip(IP_NS) = ns;
        ip(IP_NLNZ) = nLNZ;
        ip(IP_NSNROW) = nsnrow;
        ip(IP_NBSUB) = nBSUB;
        ip(IP_MAXCOLCNT) = low32(maxcolcnt);
        ip(IP_NL) = L0;
        // Processor time goes into this slot and elapsed clock time into the next one; both
        // include the checking of the pattern.
        m.kelpo_real_params(RP_TIME_SYMFAC) = cpu1 - cpu0;
        m.kelpo_real_params(RP_TIME_SYMFAC + 1) = elapsed_clock_seconds(clock0, clock1);
        status = kelpo_status::ok;
    } catch (const std::bad_alloc&) {
        status = kelpo_status::no_memory;
    } catch (const array_refused&) {
        // An array that already existed gives the same status as exhausted memory, so the caller
        // cannot tell the two apart by status.
        status = kelpo_status::no_memory;
    }
}

// The compressed-subscript step: postorders the ordering by its own elimination tree, takes the
// column counts and then the index arrays from find_compressed_subscripts.
void symfac_subscripts(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& status,
                       int32_t level) {
    kelpo_module_state& m = kelpo_module();
    Vec<int64_t>& ip = m.kelpo_int_params;
    sx2_factor& f = m.factor;
    const bool talk = level >= 3 || level <= -3;
    if (ip(IP_STATE) < STAT_ORD) {
        // Unlike the main step, this one prints no error lines at any level; a caller sees
        // failures through the status alone.
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    const int64_t nnz = ip(IP_NNZ);
    const int64_t last = (n >= 0 && ia.size() >= int64_t{n} + 1) ? int64_t{ia(n + 1)} - 1 : -1;
    if (n != neq || nnz != last || last < 0) {
        status = kelpo_status::bad_arguments;
        return;
    }
    const double cpu0 = process_cpu_seconds();
    const int32_t clock0 = system_clock_count();
    // The graph is built straight from the pattern: one with indices outside 1 .. n would be
    // written out of bounds, so it is refused first.
    int32_t ierr = 0;
    check_ija4(n, ia, ja, ierr);
    if (ierr != 0) {
        status = kelpo_status::bad_input;
        return;
    }
    const bool detect = ip(IP_DETECT_PANEL) != 0;
    int32_t P = low32(ip(IP_PANEL_SIZE));
    const int32_t T = low32(ip(IP_NSPLIT));
    status = kelpo_status::no_memory;
    try {
        const int64_t glen = get_size_for_graph_robust(neq, ia, ja);
        Vec<int32_t> xadj(int64_t{neq} + 1, 0), adjncy(std::max<int64_t>(glen, 0), 0);
        Vec<int32_t> parent(neq, 0), post(neq, 0);
        Vec<int64_t> colcnt(neq, 0);

        // This first graph uses the numbering of the ordering and serves only to find the tree
        // that is to be postordered.
        find_permuted_graph4(neq, ia, ja, f.iperm, xadj, adjncy);
        find_etree4(neq, xadj, adjncy, parent);
        postorder_tree(neq, parent, post);
        // Works on the module's own perm and iperm, so the numbering used by this step, and by
        // whatever reads the factor later, is the postordered one.
        apply_postorder(neq, parent, post, f.perm, f.iperm);
        // The graph above was built with the old iperm and no longer matches the renumbered tree,
        // so the same two arrays are filled again.
        find_permuted_graph4(neq, ia, ja, f.iperm, xadj, adjncy);
        int64_t maxsub = 0;
        // Called without targets, this pass supplies the column counts. The index arrays cannot be
        // created yet, because their sizes depend on the partition found from those counts.
        find_compressed_subscripts(neq, xadj, adjncy, maxsub, colcnt);

        int32_t ns = 0;
        count_maximal_supernodes(neq, parent, colcnt, ns);
        create(f.snode, int64_t{ns} + 1);
        create(f.snode_etree, ns);
        find_maximal_supernode(neq, parent, colcnt, ns, &f.snode);
        find_supernodal_etree_scan(parent, ns, f.snode, f.snode_etree);
        if (detect) {
            int32_t widest = 1;
            for (int32_t s = 1; s <= ns; ++s)
                widest = std::max(widest, f.snode(s + 1) - f.snode(s));
            // As in the main step, a panel size equal to the widest supernode leaves every block
            // in the column layout.
            P = widest;
            ip(IP_PANEL_SIZE) = P;
        }
        int64_t nLNZ = 0, nsnrow = 0, nBSUB = 0;
        find_factor_sizes(neq, colcnt, ns, f.snode, f.snode_etree, P, nLNZ, nsnrow, nBSUB);
        int64_t maxcolcnt = 0;
        for (int32_t j = 1; j <= neq; ++j) maxcolcnt = std::max(maxcolcnt, colcnt(j));
        if (talk) {
            print_partition_statistics(detect, P, ns, maxcolcnt, nLNZ, nnz, T, nBSUB, f.snode,
                                       f.snode_etree, statistics_form::subscripts);
        }
        int32_t ntarget = 0, splns = 0;
        count_supernode_splits(ns, f.snode, f.snode_etree, T, ntarget, splns);
        if (ntarget > 0) {
            Vec<int32_t> new_snode(int64_t{splns} + 1, 0);
            split_supernodes(ns, f.snode, f.snode_etree, T, ntarget, splns, &new_snode);
            ns = splns;
            f.snode.release();
            f.snode_etree.release();
            f.snode.allocate(int64_t{ns} + 1);
            f.snode_etree.allocate(ns);
            for (int32_t s = 1; s <= ns + 1; ++s) f.snode(s) = new_snode(s);
            // Needs the new first columns, so it follows the copy above; the sizes are then taken
            // again because the split changes both the values stored and the rows below the
            // blocks.
            find_supernodal_etree_scan(parent, ns, f.snode, f.snode_etree);
            find_factor_sizes(neq, colcnt, ns, f.snode, f.snode_etree, P, nLNZ, nsnrow, nBSUB);
        }
        int64_t L0 = 0;
        for (int32_t j = 1; j <= neq; ++j) L0 += colcnt(j);
        if (talk) print_split_statistics(ntarget, splns, nnz, L0, nLNZ, P, 11);

        // All arrays named in the targets must exist before the second subscript pass, which
        // writes through pointers to them.
        create(f.EXTLNZ, int64_t{ns} + 1);
        create(f.XBSUB, int64_t{ns} + 1);
        create(f.BSUB, nBSUB);
        create(f.iszero, neq);
        create(f.sol2snode, neq);
        f.iszero.fill(flag_false);
        // Goes into the call holding nsnrow and is recorded afterwards as the number of subscripts
        // stored.
        int64_t stored = nsnrow;
        // ns is passed by value, so the targets must be put together after any split has settled
        // the partition.
        const subscript_targets targets{ns, &f.snode, &f.EXTLNZ, &f.XBSUB, &f.BSUB, &f.sol2snode};
        find_compressed_subscripts(neq, xadj, adjncy, stored, colcnt, &targets, P);
        // The value count is checked before an array of that size is created.
        if (nLNZ < 0 || nLNZ != f.EXTLNZ(ns + 1) - 1) {
            // The test relies on EXTLNZ as filled by the second subscript pass, compared with the
            // total from find_factor_sizes.
            status = kelpo_status::overflow;
            return;
        }
        create(f.ELNZ, nLNZ);
        // The numerical step reads the diagonal places, so they are laid out here as well.
        create(f.EXIDIAG, neq);
        // Takes the number of rows below each block from XBSUB, so it has to follow the second
        // subscript pass.
        find_exidiag(neq, f.EXTLNZ, f.XBSUB, P, ns, f.snode, f.EXIDIAG);
        f.panel_size = P;

        const double cpu1 = process_cpu_seconds();
        const int32_t clock1 = system_clock_count();
        ip(IP_STATE) = STAT_SYMFAC;
        ip(IP_NS) = ns;
        ip(IP_NLNZ) = nLNZ;
        ip(IP_NSNROW) = stored;  // here: the subscripts stored
        ip(IP_NBSUB) = nBSUB;
        ip(IP_MAXCOLCNT) = low32(maxcolcnt);
        ip(IP_NL) = L0;
        m.kelpo_real_params(RP_TIME_SYMFAC) = cpu1 - cpu0;
        m.kelpo_real_params(RP_TIME_SYMFAC + 1) = elapsed_clock_seconds(clock0, clock1);
        status = kelpo_status::ok;
    } catch (const std::bad_alloc&) {
        status = kelpo_status::no_memory;
    } catch (const array_refused&) {
        status = kelpo_status::no_memory;
    }
}

}  // namespace

void kelpo_symfac_subscripts(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             int32_t& status, int32_t level) {
    symfac_subscripts(n, ia, ja, status, level);
}

void kelpo_symfac(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& status,
                  int32_t level) {
    symfac(n, ia, ja, status, level);
}

void kelpo_symfac_uncompressed(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                               int32_t& status, int32_t level) {
    // The final argument selects full row lists for every column. Later steps read rows through
    // column_rows, which serves both kinds of list, so the rest of the sequence is unchanged.
    symfac(n, ia, ja, status, level, true);
}

void kelpo_symfac_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t& status,
                      int32_t level) {
    // The 8-byte ia selects the 8-byte set of pattern steps by template deduction; the permuted
    // row pointers then have that width too.
    symfac(n, ia, ja, status, level);
}

}  // namespace quarnel
