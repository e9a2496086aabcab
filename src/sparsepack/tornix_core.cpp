// Partition of the sparse core's work vector, its needs and checks, and the core's module state.
// Every position is computed in 64-bit and refused when a 4-byte integer cannot address it.
#include "sparsepack/tornix_core.h"

#include <algorithm>

namespace quarnel {

// Turns problem sizes into 1-based positions inside one integer work vector, by arithmetic alone,
// without touching the vector. The persistent partition is computed first; each scratch function
// then places its temporary arrays from it, so scratches of different phases overlap and only one
// can be live at a time. Each need is at least one past the last integer used. The checks report
// through a status, and the module state is one shared static object.
tornix_core_state& tornix_core() {
    static tornix_core_state state;
    return state;
}

// Assigning a fresh value zeroes the record, the cached count and the negative pivots together,
// while references from tornix_core() stay valid.
void reset_tornix_core() { tornix_core() = tornix_core_state{}; }

// Gives 2 for 8-byte reals; the layouts below write that ratio as a literal 2.
int32_t TORNIX_INTS_PER_REAL() { return static_cast<int32_t>(sizeof(double) / sizeof(int32_t)); }

tornix_layout tornix_compute_layout(int64_t n, int64_t nza, int64_t maxsub, int64_t maxlnz) {
    tornix_layout L;
    L.n = n;
    L.nza = nza;
    L.maxsub = maxsub;
    L.maxlnz = maxlnz;
    L.perm = 1;
    L.iperm = n + 1;
    L.lcol_start = 2 * n + 1;
    L.lsub_start = 3 * n + 2;
    L.lsub = 4 * n + 3;
    // Rounding up may leave one unused integer: n=3, maxsub=5 gives 20, so dval=21. With maxlnz=5,
    // lval=27 and scratch=37, which stays odd because only even lengths are added.
    L.dval = tornix_odd(4 * n + 3 + maxsub);
    L.lval = L.dval + 2 * n;
    L.scratch = L.lval + 2 * maxlnz;
    return L;
}

tornix_ordering_area tornix_ordering_scratch(const tornix_layout& L) {
    const int64_t n = L.n, t = L.nza + 1;
    tornix_ordering_area s;
    // Starts where lcol_start will lie, so it must finish before the factor's structure is
    // written; only n and nza matter here.
    s.adj_start = 2 * n + 1;
    s.adj = 3 * n + 2;
    // Equals adj + 2*nza: n=3, nza=4 gives adj=11 and dhead=19.
    s.dhead = 2 * t + 3 * n;
    s.qsize = 2 * t + 4 * n;
    s.llist = 2 * t + 5 * n;
    s.marker = 2 * t + 6 * n;
    s.need = 2 * t + 7 * n;
    return s;
}

tornix_symbolic_area tornix_symbolic_scratch(const tornix_layout& L) {
    const int64_t n = L.n, t = L.nza + 1;
    tornix_symbolic_area s;
    // Begins right after lsub, over the space of dval and lval, so it does not depend on maxlnz
    // and must be done before numeric values are stored.
    s.adj_start = 4 * n + 3 + L.maxsub;
    s.adj = 5 * n + 4 + L.maxsub;
    s.link = 2 * t + 5 * n + L.maxsub + 2;
    s.merge = s.link + n;
    s.marker = s.link + 2 * n;
    s.need = s.link + 3 * n;
    return s;
}

tornix_permute_area tornix_permute_scratch(const tornix_layout& L) {
    tornix_permute_area s;
    s.rowptr = L.scratch;
    s.cols = L.scratch + L.n + 1;
    s.vals = tornix_odd(s.cols + L.nza);
    s.count = tornix_odd(s.vals + 2 * L.nza);
    s.need = s.count + 2 * L.n;
    return s;
}

tornix_numeric_area tornix_numeric_scratch(const tornix_layout& L) {
    tornix_numeric_area s;
    s.link = L.scratch;
    s.next = L.scratch + L.n;
    s.acc = tornix_odd(L.scratch + 2 * L.n);
    s.need = s.acc + 2 * L.n;
    return s;
}

tornix_vector_area tornix_vector_scratch(const tornix_layout& L) {
    tornix_vector_area s;
    s.x = tornix_odd(L.scratch);
    s.y = tornix_odd(s.x + 2 * L.n);
    s.need_solve = s.x + 2 * L.n;
    s.need_product = s.y + 2 * L.n;
    return s;
}

int64_t tornix_block_need(const tornix_layout& L, int64_t k) {
    return tornix_odd(L.scratch) + 2 * k * L.n;
}

tornix_path_area tornix_path_scratch(const tornix_layout& L, int64_t nr, int64_t nw) {
    // Negative counts become 0, so they cannot pull later positions backwards.
    nr = std::max<int64_t>(nr, 0);
    nw = std::max<int64_t>(nw, 0);
    tornix_path_area s;
    s.parent = L.scratch;
    s.mark = L.scratch + L.n;
    s.x = tornix_odd(L.scratch + 2 * L.n);
    s.fstart = s.x + 2 * L.n;
    s.fptr = s.fstart + nr;
    s.flist = s.fptr + nr + 1;
    s.bstart = s.flist + L.n;
    s.bptr = s.bstart + nw;
    s.blist = s.bptr + nw + 1;
    s.need = s.blist + L.n;
    return s;
}

tornix_path_group_area tornix_path_group_scratch(const tornix_layout& L, int64_t g, int64_t nw) {
    g = std::max<int64_t>(g, 0);
    nw = std::max<int64_t>(nw, 0);
    tornix_path_group_area s;
    s.parent = L.scratch;
    s.fmask = L.scratch + L.n;
    s.bmask = s.fmask + L.n;
    s.flist = s.bmask + L.n;
    s.blist = s.flist + L.n;
    // The parts sized by g and nw come last, so the five n-long arrays before them never move
    // between groups.
    s.fstart = s.blist + L.n;
    s.bstart = s.fstart + g;
    s.need = s.bstart + nw;
    return s;
}

tornix_inverse_area tornix_inverse_scratch(const tornix_layout& L) {
    tornix_inverse_area s;
    s.t1 = tornix_odd(L.scratch);
    s.t2 = tornix_odd(s.t1 + 2 * L.n);
    s.count = tornix_odd(s.t2 + 2 * L.n);
    s.target = s.count + L.n;
    s.need = s.target + L.nza;
    return s;
}

tornix_full_inverse_area tornix_full_inverse_scratch(const tornix_layout& L) {
    // Off-diagonal entries plus n diagonal ones.
    const int64_t n = L.n, k = L.maxlnz + L.n;
    tornix_full_inverse_area s;
    s.zrow = L.scratch;
    s.zval = tornix_odd(s.zrow + k);
    s.t = tornix_odd(s.zval + 2 * k);
    s.rptr = s.t + 2 * n;
    s.rcol = s.rptr + n + 1;
    s.count = s.rcol + k;
    s.list = s.count + n;
    s.zdiag = tornix_odd(s.list + n);
    s.need = s.zdiag + 2 * n;
    return s;
}

int64_t tornix_image_need(const tornix_layout& L) { return L.scratch + 4; }

void TORNIX_WORK_CHECK(int32_t code, int64_t need, tornix_record& record, int32_t maxis,
                       int32_t& status) {
    // Capped so the cast below cannot overflow; the status test still uses the full need.
    const int64_t shown = std::min(need, tornix_position_limit);
    if (shown > record.get_int(slot_max_needed)) {
        record.set_int(slot_max_needed, static_cast<int32_t>(shown));
    }
    if (static_cast<int64_t>(maxis) < need) status = 100 * code + 1;
}

void TORNIX_LAYOUT_CHECK(int32_t code, int64_t later, int64_t earlier, int32_t& status) {
    // Equal positions pass, since an empty array has length 0. A pass leaves status alone, so an
    // earlier failure survives; code 7 fails as 71.
    if (later < earlier || later > tornix_position_limit) status = 10 * code + 1;
}

int32_t tornix_check_positions(int32_t code, std::initializer_list<int64_t> positions) {
    int32_t status = 0;
    const int64_t* prev = nullptr;
    for (const int64_t& p : positions) {
        // The first position has no predecessor and is only bounded through the second, so a
        // single-element list always returns 0.
        if (prev != nullptr) TORNIX_LAYOUT_CHECK(code, p, *prev, status);
        prev = &p;
    }
    return status;
}

int32_t tornix_check_partition(int32_t code, const tornix_layout& L) {
    // perm is always 1 and is left out; a negative n fails at the first pair, as 2n+1 < n+1.
    return tornix_check_positions(
        code, {L.iperm, L.lcol_start, L.lsub_start, L.lsub, L.dval, L.lval, L.scratch});
}

}  // namespace quarnel
