// METIS entry and adapter: the graph and results cross to the installed library in its own
// index width with 1-based numbering; without the library a stand-in returns the identity.
#include "supernodal/ordering/metis_order.h"

#include <vector>

#include "base/console.h"

#ifdef QUARNEL_HAVE_METIS
#include <metis.h>
#endif

namespace quarnel {

void metis_nodend_dummy(int32_t n, int32_t* perm, int32_t* iperm) {
    console_line("Caution: You actually use a dummy subroutine for METIS_NodeND.");
    for (int32_t i = 1; i <= n; ++i) {
        perm[i - 1] = i;
        iperm[i - 1] = i;
    }
}

// Returns false only when the library reports an error, and perm and iperm are then left
// untouched. For n < 1 nothing is read or written. In a build without METIS the identity counts as
// success.
bool METIS_NodeND(int32_t n, const int32_t* xadj, const int32_t* adjncy, int32_t numflag,
                  const int32_t* options, int32_t* perm, int32_t* iperm) {
    (void)options;
#ifdef QUARNEL_HAVE_METIS
    static_assert(sizeof(idx_t) == 4 || sizeof(idx_t) == 8, "METIS index width");
    if (n < 1) return true;
    // The library writes into its arrays and may reorder nothing of ours: copy both ways.
    const int64_t entries = static_cast<int64_t>(xadj[n]) - xadj[0];
    // The entry count is a difference of pointers, so it holds for either numbering: xadj = 1, 2,
    // 4, 5 gives 4. At least one place is kept so that a graph without edges still passes a real
    // address.
    std::vector<idx_t> x(static_cast<size_t>(n) + 1),
        a(static_cast<size_t>(entries > 0 ? entries : 1));
    for (int32_t i = 0; i <= n; ++i) x[i] = xadj[i];
    for (int64_t p = 0; p < entries; ++p) a[p] = adjncy[p];
    std::vector<idx_t> p(n), ip(n);
    idx_t opts[METIS_NOPTIONS];
    ::METIS_SetDefaultOptions(opts);
    // The indices are copied unshifted, so the library must be told their base; its results come
    // back in the same base.
    opts[METIS_OPTION_NUMBERING] = numflag == 1 ? 1 : 0;
    idx_t nv = n;
    const int rc = ::METIS_NodeND(&nv, x.data(), a.data(), nullptr, opts, p.data(), ip.data());
    if (rc != METIS_OK) return false;
    for (int32_t k = 0; k < n; ++k) {
        perm[k] = static_cast<int32_t>(p[k]);
        iperm[k] = static_cast<int32_t>(ip[k]);
    }
    return true;
#else
    (void)xadj;
    (void)adjncy;
    (void)numflag;
    metis_nodend_dummy(n, perm, iperm);
    return true;
#endif
}

// Missing option values stay 0. A caller that passes no status cannot learn of a failure.
void order_metis4(int32_t n, const Vec<int32_t>& xadj, const Vec<int32_t>& adjncy,
                  Vec<int32_t>& perm, Vec<int32_t>& iperm, const Vec<int32_t>* options,
                  int32_t* status) {
    if (status) *status = 0;
    int32_t opts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (options) {
        for (int k = 1; k <= 8 && k <= options->size(); ++k) opts[k - 1] = (*options)(k);
    }
    const bool ok = METIS_NodeND(n, xadj.data(), adjncy.data(), 1, opts, perm.data(), iperm.data());
    if (!ok && status) *status = 70;
}

// Both graph arrays are ignored; perm and iperm must already hold n entries.
void METIS_NodeND8(int64_t n, const Vec<int64_t>& xadj, const Vec<int64_t>& adjncy,
                   Vec<int64_t>& perm, Vec<int64_t>& iperm) {
    (void)xadj;
    (void)adjncy;
    console_line("ERROR: METIS_NodeND8 is not implemented yet.");
    for (int64_t i = 1; i <= n; ++i) {
        perm(i) = i;
        iperm(i) = i;
    }
}

}  // namespace quarnel
