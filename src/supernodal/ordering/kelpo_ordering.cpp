// The ordering step, written once over the width of the row pointers: checks, sizes, graph,
// dispatch to the method, post-ordering, the permutation check and the solver state.
#include "supernodal/ordering/kelpo_ordering.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/amdpre.h"
#include "supernodal/ordering/amf.h"
#include "supernodal/ordering/etree.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering/metis_order.h"
#include "supernodal/ordering/mmd_order.h"
#include "supernodal/ordering/ordering_remnants.h"
#include "supernodal/ordering/qamd.h"

namespace quarnel {

namespace {

// Compared with glen for METIS, MMD and AMDPRE, but with iwlen8, the graph plus elbow room, for
// the AMD, QAMD, AMF and AMDpre0 codes.
constexpr int64_t graph_limit = 2147483646;  // entries of a graph with 4-byte positions

// Eight-byte row pointers always lead to an 8-byte graph in ordering_step, and only amd, qamd and
// amf have a call there that takes one; natural and user need no graph. The other codes are called
// with gia4 alone, so they pass only for 4-byte row pointers.
bool accepted(int32_t code, bool ija8) {
    using namespace ordering_code;
    if (ija8) return code == amd || code == qamd || code == amf || code == natural || code == user;
    return code == metis || code == amd || code == qamd || code == amf || code == mmd ||
           code == amdpre || code == natural || code == user || code == amdpre0;
}

// Methods whose cores need elbow room beyond the graph in their workspace.
bool with_elbow_room(int32_t code, bool ija8) {
    using namespace ordering_code;
    // For the codes that return false, iwlen8 stays equal to glen, so this choice also decides
    // when ordering_step changes to 8-byte graph pointers or refuses the pattern as too large.
    if (code == amd || code == qamd || code == amf) return true;
    return !ija8 && (code == amdpre || code == amdpre0);
}

// The low four bytes of an 8-byte value, as a 4-byte variable receives them.
int32_t low_bytes(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A real truncated to 4 bytes; out of range, the most negative 4-byte value.
int32_t truncate4(double x) {
    const double t = std::trunc(x);
    // Truncation comes before the test, so 2147483647.9 still gives 2147483647. Casting a real
    // outside the 4-byte range would be undefined, hence the early return.
    if (t > 2147483647.0 || t < -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

// Runs the whole step for either pointer width. The solver's own perm and iperm are filled first
// by the method, the natural order or the user's array, then optionally rearranged by the
// requested last columns and the post-ordering. The inverse check follows, and only after it are
// the caller's arrays, the tables and the state written. Graph methods work on a full graph
// without repeats, built here from the stored triangle.
template <class IA>
void ordering_step(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, int32_t code,
                   int32_t& status, Vec<int32_t>* perm_arg, Vec<int32_t>* iperm_arg,
                   int32_t level) {
    constexpr bool ija8 = std::is_same_v<IA, int64_t>;
    kelpo_module_state& m = kelpo_module();
    // The request is taken out of the module before any test, so it serves one call only: a call
    // that is refused uses it up as well.
    const std::vector<int32_t> columns_last = std::move(m.columns_last);
    m.columns_last.clear();
    Vec<int64_t>& ip = m.kelpo_int_params;
    Vec<double>& rp = m.kelpo_real_params;
    auto& perm = m.factor.perm;
    auto& iperm = m.factor.iperm;
    const bool loud = std::abs(level) >= 3;

    if (n < 1) {
        if (loud) console_line("   ERR_PARAM: n<1" + fmt_I(n, 10));
        status = kelpo_status::bad_arguments;
        return;
    }
    // A state equal to STAT_ORD passes here, but the arrays of that earlier ordering then stop the
    // call with no_memory further down.
    if (ip(IP_STATE) > STAT_ORD) {
        if (loud) console_line("   ERR_STEP: status>STAT_ORD" + fmt_I(ip(IP_STATE), 10));
        status = kelpo_status::invalid_step;
        return;
    }
    const double cpu0 = process_cpu_seconds();
    const int32_t clock0 = system_clock_count();

    // Row pointers are 1-based, so ia(n+1) is one past the last entry: ia = 1, 3, 4 for n = 2
    // means 3 stored entries.
    const int64_t nnz = static_cast<int64_t>(ia(n + 1)) - 1;
    // The status is set ahead of the test it belongs to, so that a plain return reports it. The
    // position found by the check goes no further than this function.
    status = kelpo_status::bad_input;
    int32_t error = 0;
    // The branch must be chosen at compile time, because each check takes only its own pointer
    // width and the other call would not compile.
    if constexpr (ija8) {
        check_ija8(n, ia, ja, error);
    } else {
        check_ija4(n, ia, ja, error);
    }
    if (error != 0) return;

    // perm and iperm are created here; while an earlier ordering's arrays exist, no memory.
    status = kelpo_status::no_memory;
    if (perm.allocated() || iperm.allocated()) return;
    try {
        perm.allocate(n, 0);
        iperm.allocate(n, 0);
    } catch (const std::bad_alloc&) {
        perm.release();
        iperm.release();
        return;
    }
    // Arrays left allocated would make the next call stop with no_memory, so the refusals that
    // call this let another method be tried at once.
    auto release_result = [&] {
        perm.release();
        iperm.release();
    };

    int64_t glen;
    if constexpr (ija8) {
        glen = get_size_for_graph_robust_ia8(n, ia, ja);
    } else {
        glen = get_size_for_graph_robust(n, ia, ja);
    }
    int64_t iwlen8 = glen;
    int32_t iwlen = low_bytes(glen);
    // Elbow room is a quarter of the graph, but at least two places per equation. With n = 4 and
    // glen = 10, 1.25 * 11 truncates to 13 while 10 + 1 + 8 = 19, so 19 is taken; with n = 10 and
    // glen = 1000, 1251 beats 1021. The 4-byte iwlen may wrap or saturate for large graphs and is
    // only printed; decisions use iwlen8.
    if (with_elbow_room(code, ija8)) {
        const double elbow = 1.25 * static_cast<double>(glen + 1);
        iwlen8 = std::max(static_cast<int64_t>(std::trunc(elbow)), glen + 1 + 2 * int64_t{n});
        iwlen = std::max(truncate4(elbow), low_bytes(glen + 2 * int64_t{n} + 1));
    }
    if (loud) {
        console_line("   glen/iwlen/iwlen8" + fmt_I(glen, 14) + fmt_I(iwlen, 14) +
                     fmt_I(iwlen8, 14));
    }

    if (!accepted(code, ija8)) {
        release_result();
        status = kelpo_status::ordering_trouble;
        return;
    }

    using namespace ordering_code;
    const bool graph_method = code != natural && code != user;
    bool graph8 = false;
    int32_t ndense = 0;
    Vec<int32_t> gia4, gja, parent, post;
    Vec<int64_t> gia8;
    std::string name;
    if (graph_method) {
        bool too_large = false;
        // A 4-byte pattern can still give a graph beyond 4-byte positions, since each off-diagonal
        // entry counts twice. These methods have no 8-byte form to move to, so they stop before
        // the graph is allocated.
        if (!ija8) {
            if (code == metis || code == mmd || code == amdpre) too_large = glen > graph_limit;
            if (code == amdpre0) too_large = iwlen8 > graph_limit;
        }
        if (too_large) {
            // Released, so that another method can be tried without a reset.
            release_result();
            status = kelpo_status::ordering_overflow;
            return;
        }
        // The elbow room counts too: glen = 1800000000 fits 4-byte positions, but 1.25 times that
        // is about 2250000000, so amd, qamd and amf take the 8-byte graph.
        graph8 = ija8 || ((code == amd || code == qamd || code == amf) && iwlen8 > graph_limit);
        int32_t graph_status = 0;
        try {
            if (graph8) {
                // The sum is formed in 8 bytes because n + 1 would overflow for the largest 4-byte
                // n.
                gia8.assign(int64_t{n} + 1, 0);
            } else {
                gia4.assign(int64_t{n} + 1, 0);
            }
            gja.assign(glen, 0);
            parent.assign(n, 0);
            post.assign(n, 0);
            if constexpr (ija8) {
                find_graph_ija8(n, ia, ja, gia8, gja, &graph_status);
            } else if (graph8) {
                find_graph8(n, ia, ja, gia8, gja, &graph_status);
            } else {
                find_graph4(n, ia, ja, gia4, gja, &graph_status);
            }
        } catch (const std::bad_alloc&) {
            graph_status = 1;
        }
        // A failed allocation here and a builder that could not create its counters end the same
        // way.
        if (graph_status != 0) {
            release_result();
            status = kelpo_status::no_memory;
            return;
        }
        // The cores need each neighbour once; a pair stored in both triangles lists it twice.
        if (graph8) {
            remove_repeated_neighbours(n, gia8, gja);
        } else {
            remove_repeated_neighbours(n, gia4, gja);
        }
        // The wide setting starts at nnz = 107374183, where 20 * nnz is 2147483660. Only AMDPRE
        // receives it; for the other methods it has no effect.
        const int32_t int_width = 20 * nnz > 2147483647 ? 8 : 4;
        switch (code) {
            case metis:
                name = " METIS";
                break;
            case amd:
                name = graph8 ? " AMD8" : " AMD4";
                break;
            case qamd:
                name = graph8 ? " QAMD8" : " QAMD4";
                break;
            case amf:
                name = graph8 ? " AMF8" : " AMF4";
                break;
            case mmd:
                name = " MMD";
                break;
            case amdpre:
                name = int_width == 8 ? " AMDPRE int(8)" : " AMDPRE int(4)";
                break;
            default:
                name = " AMDpre0";
                break;
        }
        if (loud) console_line("   Ordering =" + name);
        switch (code) {
            case metis: {
                Vec<int32_t> options(8);
                for (int k = 1; k <= 8; ++k) options(k) = low_bytes(ip(IP_METIS_OPTIONS + k - 1));
                int32_t metis_status = 0;
                order_metis4(n, gia4, gja, perm, iperm, &options, &metis_status);
                if (metis_status != 0) {
                    release_result();
                    status = kelpo_status::metis_error;
                    return;
                }
                break;
            }
            case amd:
                if (graph8) {
                    amd_order8(n, gia8, gja, perm, iperm);
                } else {
                    order_amd4(n, gia4, gja, perm, iperm);
                }
                break;
            case qamd:
                if (graph8) {
                    qamd_order8(n, gia8, gja, perm, iperm);
                } else {
                    order_qamd4(n, gia4, gja, perm, iperm);
                }
                break;
            case amf:
                if (graph8) {
                    amf_order8(n, gia8, gja, perm, iperm);
                } else {
                    order_amf4(n, gia4, gja, perm, iperm);
                }
                break;
            case mmd:
                order_mmd4(n, gia4, gja, perm, iperm, low_bytes(ip(IP_MMD_DELTA)));
                break;
            case amdpre:
                if constexpr (!ija8) {  // not accepted from 8-byte row pointers
                    amdpre_ordering(n, ia, ja, gia4, gja, perm, iperm, rp(RP_DENSE_FACTOR), &ndense,
                                    level, int_width);
                }
                break;
            default:
                order_amdpre0(n, gia4, gja, perm, iperm);
        }
    } else if (code == natural) {
        for (int32_t i = 1; i <= n; ++i) perm(i) = iperm(i) = i;
        if (loud) console_line("   Ordering = natural");
    } else {
        // Without perm_arg the identity is used. An array shorter than n is filled up with 0,
        // which is out of range, so the inversion is skipped and the final check refuses the
        // order.
        bool in_range = true;
        for (int32_t k = 1; k <= n; ++k) {
            perm(k) = perm_arg == nullptr ? k : (k <= perm_arg->size() ? (*perm_arg)(k) : 0);
            if (perm(k) < 1 || perm(k) > n) in_range = false;
        }
        // An entry outside 1..n is no position of iperm; the check below refuses it.
        if (in_range) invert_permutation(n, perm, iperm);
        if (loud) console_line("   Ordering = user");
    }

    if (graph_method && !columns_last.empty()) {
        // The method's order with the equations asked for moved to its end.
        Vec<char> moved(n, 0);
        for (const int32_t e : columns_last) {
            if (e >= 1 && e <= n) moved(e) = 1;
        }
        int32_t at = 0;
        // Compacts in place: at never passes k, so no entry is overwritten before it is read. With
        // perm = 3 1 4 5 2 and columns 1, 3 asked for, this loop leaves 4 5 2 in front and the
        // next one appends 1 3, in the order of the request.
        for (int32_t k = 1; k <= n; ++k) {
            if (!moved(perm(k))) perm(++at) = perm(k);
        }
        for (const int32_t e : columns_last) {
            // The mark 2 means already placed, so an equation requested twice is appended once and
            // at cannot run past n.
            if (e < 1 || e > n || moved(e) != 1) continue;
            moved(e) = 2;
            perm(++at) = e;
        }
        invert_permutation(n, perm, iperm);
    }

    if (graph_method && ip(IP_POSTORDER) > 0) {
        if (loud) console_line("   postordering...");
        // The tree must belong to the reordered matrix, so the graph is built again from the
        // pattern, with iperm giving each equation its new number. It reuses the arrays of the
        // first graph and therefore keeps the same pointer width.
        if (graph8) {
            if constexpr (ija8) {
                find_permuted_graph_ija8(n, ia, ja, iperm, gia8, gja);
            } else {
                find_permuted_graph8(n, ia, ja, iperm, gia8, gja);
            }
            find_etree8(n, gia8, gja, parent);
        } else {
            // For 8-byte row pointers graph8 is always true and this branch never runs; the
            // compile-time test only keeps the mismatched call out of that instantiation.
            if constexpr (!ija8) find_permuted_graph4(n, ia, ja, iperm, gia4, gja);
            find_etree4(n, gia4, gja, parent);
        }
        postorder_tree(n, parent, post);
        apply_postorder(n, parent, post, perm, iperm);
    }

    if (loud) console_line("   checking...");
    status = kelpo_status::no_memory;
    Vec<char> seen;
    try {
        seen.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Proves that iperm is the inverse of perm. A repeated entry fails because iperm holds one
    // position per equation: with perm = 2 2 1, iperm(2) cannot equal both 1 and 2.
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t p = perm(k);
        if (p < 1 || p > n || iperm(p) != k || seen(p)) {
            release_result();
            status = kelpo_status::ordering_trouble;
            return;
        }
        seen(p) = 1;
    }

    // Copied only after the check, so a refused order never reaches the caller. Arrays are
    // enlarged when too short, and a longer one keeps its entries beyond n.
    if (perm_arg) {
        if (perm_arg->size() < n) perm_arg->resize(n);
        for (int32_t k = 1; k <= n; ++k) (*perm_arg)(k) = perm(k);
    }
    if (iperm_arg) {
        if (iperm_arg->size() < n) iperm_arg->resize(n);
        for (int32_t k = 1; k <= n; ++k) (*iperm_arg)(k) = iperm(k);
    }
    const double cpu1 = process_cpu_seconds();
    const int32_t clock1 = system_clock_count();
    // The tables are written only on success, so after a refusal the state still shows the step as
    // not done.
    ip(IP_NDENSE) = ija8 ? 0 : ndense;
    ip(IP_STATE) = STAT_ORD;
    ip(IP_NEQ) = n;
    ip(IP_NNZ) = nnz;
    ip(IP_ORDERING_USED) = code;
    rp(RP_TIME_ORDERING) = cpu1 - cpu0;
    rp(RP_TIME_ORDERING + 1) = elapsed_clock_seconds(clock0, clock1);
    status = kelpo_status::ok;
}

}  // namespace

void kelpo_ordering(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t code,
                    int32_t& status, Vec<int32_t>* perm_arg, Vec<int32_t>* iperm_arg,
                    int32_t message_level) {
    ordering_step(n, ia, ja, code, status, perm_arg, iperm_arg, message_level);
}

// The pointer type alone selects the 8-byte path: the template sees int64_t, which narrows the
// accepted codes and forces the 8-byte graph.
void kelpo_ordering_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t code,
                        int32_t& status, Vec<int32_t>* perm_arg, Vec<int32_t>* iperm_arg,
                        int32_t message_level) {
    ordering_step(n, ia, ja, code, status, perm_arg, iperm_arg, message_level);
}

}  // namespace quarnel
