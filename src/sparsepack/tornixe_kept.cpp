// Keeping the package's factorisation: a copy in memory, the factor file on the package's own
// file or a caller's unit (checked before it is read), and the dump of the matrix to a file.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "base/listout.h"
#include "base/records.h"
#include "base/units.h"
#include "sparsepack/tornix_core.h"
#include "sparsepack/tornixe_state.h"
#include "sparsepack/tornixe_worker.h"

namespace quarnel {

namespace {

// Moves a factorisation between the core's work vector and a store, and writes the matrix itself
// out on request. tornixe_kept_branch picks the operation; each one fills a tornix_main_args
// through tornixe_core_args, lets tornixe_run_core do the transfer (options 72 to 75) and leaves
// the outcome in the call's error_flag for the worker's completion check. Saves record work_size
// in the shared tornixe() state, and loads use it to size a new work vector before the core gets
// its address. A load uses up the memory copy or the package's own file, while a caller's unit is
// only rewound.
const char* const factor_file = "tornixe.fac";
const char* const dump_file = "xx_ija4.bin";

// A caller's unit must be connected for unformatted sequential transfers.
void check_caller_unit(int unit) {
    open_options mode;
    // unit_mode comes first in the chain, so mode is examined only when the query succeeded.
    if (!unit_mode(unit, mode) || mode.form != file_form::unformatted ||
        mode.access != file_access::sequential) {
        stop_with("TORNIXE: unit", unit, " is not connected for unformatted sequential access");
    }
}

// Takes the four bytes at the word's lowest address, which are its low half on a little-endian
// machine. memcpy reads them without breaking the aliasing rules.
int32_t low_int(uint64_t word) {
    int32_t v;
    std::memcpy(&v, &word, sizeof v);
    return v;
}

// Recreates `work` large enough for a factor image whose partition ends before `need`.
void recreate_work(int64_t need) {
    tornixe_state& st = tornixe();
    // The larger size wins: with 100 saved and a need of 5000, work gets 5000 positions, held in
    // 2501 words. saved_work_size is 0 when nothing was saved in this process, and the need then
    // decides alone. The old contents of work are lost.
    st.work_size = static_cast<int32_t>(std::max<int64_t>(st.saved_work_size, need));
    tornixe_create_work(st.work_size);
}

// clear() alone would keep the capacity; shrink_to_fit asks for the memory back as well.
void release(std::vector<uint64_t>& v) {
    v.clear();
    v.shrink_to_fit();
}

// The factor read from a file must be one of a matrix of order n: perm a permutation with
// iperm its inverse, column starts rising to maxlnz + 1, subscripts of column k inside the
// subscript list and in k+1 .. n.
bool factor_consistent(int32_t n, const tornix_record& r, const int32_t* work) {
    const tornix_layout L = tornix_compute_layout(n, r.get_int(slot_nza), r.get_int(slot_maxsub),
                                                  r.get_int(slot_maxlnz));
    // Layout positions count from 1, hence the -1 on each offset into work.
    const int32_t* perm = work + (L.perm - 1);
    const int32_t* iperm = work + (L.iperm - 1);
    const int32_t* lcol = work + (L.lcol_start - 1);
    const int32_t* lsub_start = work + (L.lsub_start - 1);
    const int32_t* lsub = work + (L.lsub - 1);
    for (int32_t k = 0; k < n; ++k) {
        // The range test must precede the lookup, since perm[k] indexes iperm. A duplicate in perm
        // cannot pass: one iperm entry would have to equal two different k.
        if (perm[k] < 1 || perm[k] > n || iperm[perm[k] - 1] != k + 1) return false;
    }
    if (n > 0 && lcol[0] != 1) return false;
    for (int32_t k = 1; k <= n; ++k) {
        const int64_t first = lcol[k - 1], last = lcol[k];
        if (last < first) return false;
        if (first == last) continue;
        // The column's length comes from lcol, its place in the subscript list from lsub_start.
        // With lcol going from 4 to 6 and s0 = 7, the column owns two subscripts, at 7 and 8. The
        // 64-bit sums cannot wrap on a damaged start value.
        const int64_t s0 = lsub_start[k - 1], s1 = s0 + (last - first) - 1;
        if (s0 < 1 || s1 > L.maxsub) return false;
        for (int64_t s = s0; s <= s1; ++s) {
            if (lsub[s - 1] <= k || lsub[s - 1] > n) return false;
        }
    }
    return n == 0 || lcol[n] == L.maxlnz + 1;
}

void savem(tornixe_call& call) {
    tornixe_state& st = tornixe();
    release(st.saved_work);
    release(st.saved_core_scalars);
    // Size query: the copy's length comes back as the need of a refused save.
    tornix_main_args q = tornixe_core_args(call, 72);
    // One position is too short for the copy, so the core is expected to refuse with flag 100*72+1
    // = 7201 and give the length in memory_needed.
    q.work_size = 1;
    q.aux = nullptr;
    q.aux_len = 0;
    TORNIX_MAIN(q);
    if (q.error_flag != 100 * 72 + 1) {
        // A layout failure: the completion check reports it.
        call.error_flag = q.error_flag;
        call.memory_needed = q.memory_needed;
        call.core_option = q.option;
        return;
    }
    // The need counts 4-byte positions and the vector holds 8-byte words: a need of 7 gives 7/2 +
    // 1 = 4 words, offered below as 8 positions.
    st.saved_work.assign(static_cast<size_t>(q.memory_needed / 2) + 1, 0);
    st.saved_core_scalars.assign(tornix_record::slots, 0);
    st.saved_work_size = st.work_size;
    st.saved_n = call.n();
    tornix_main_args c = tornixe_core_args(call, 72);
    c.aux = reinterpret_cast<int32_t*>(st.saved_work.data());
    c.aux_len = 2 * static_cast<int64_t>(st.saved_work.size());
    c.aux_state = st.saved_core_scalars.data();
    tornixe_run_core(call, c);
}

void loadm(tornixe_call& call) {
    tornixe_state& st = tornixe();
    if (st.saved_work.empty() || st.saved_core_scalars.empty()) {
        list_write("TORNIXE: no intermediate results");
        call.error_flag = 0;
        // An empty store is no error for the completion check, which accepts flag 0; nothing_kept
        // is what tells the caller that no factor was loaded.
        call.nothing_kept = true;
        return;
    }
    if (call.n() != st.saved_n) {
        stop_with("TORNIXE: the factorization kept in memory is of order", st.saved_n,
                  "; the matrix is of order", call.n());
    }
    tornix_record kept;
    std::copy(st.saved_core_scalars.begin(), st.saved_core_scalars.end(), kept.words.begin());
    // Row pointers count from 1, so ia(n+1) = 8 means 7 stored elements. Equal order is not
    // enough: a matrix with another element count is refused too.
    const int32_t nze = call.A.ia.size() > call.n() ? call.A.ia(call.n() + 1) - 1 : 0;
    if (nze != kept.get_int(slot_nza)) {
        stop_with("TORNIXE: the factorization kept in memory is of a matrix with",
                  kept.get_int(slot_nza), " stored elements; the matrix has", nze);
    }
    const tornix_layout L =
        tornix_compute_layout(call.n(), 0, kept.get_int(slot_maxsub), kept.get_int(slot_maxlnz));
    st.work.clear();
    recreate_work(L.scratch);
    // Must follow recreate_work, because tornixe_core_args copies the address and size of the
    // current work vector.
    tornix_main_args c = tornixe_core_args(call, 73);
    c.aux = reinterpret_cast<int32_t*>(st.saved_work.data());
    c.aux_len = 2 * static_cast<int64_t>(st.saved_work.size());
    c.aux_state = st.saved_core_scalars.data();
    tornixe_run_core(call, c);
    // From here a second loadm finds both vectors empty and takes the nothing_kept path until
    // another savem.
    release(st.saved_core_scalars);
    release(st.saved_work);
}

void savef(tornixe_call& call) {
    tornixe_state& st = tornixe();
    st.saved_work_size = st.work_size;
    const bool own = call.unit < 1;
    int unit = call.unit;
    if (own) {
        unit = tornixe_package_unit();
        open_unit(unit, factor_file, result_file_options(file_form::unformatted));
    } else {
        check_caller_unit(unit);
        rewind_unit(unit);
    }
    tornix_main_args c = tornixe_core_args(call, 74, unit);
    // tornixe_core_args sets out_unit to the console; the transfer gets the file's unit there as
    // well.
    c.out_unit = unit;
    tornixe_run_core(call, c);
    if (own) {
        // A save that failed wrote nothing whole: the earlier factor file stays.
        close_unit(unit, call.error_flag == 0 ? close_mode::keep : close_mode::remove);
    } else {
        rewind_unit(unit);
    }
}

// Bytes of a factor file of order n with s subscripts and m off-diagonal values.
int64_t factor_file_bytes(int64_t n, int64_t s, int64_t m) {
    // For n = 3, s = 2, m = 3 this is 800 + 12 * (18 + 2 + 2 + 6) = 1136. The 64-bit parameters
    // keep the product from overflowing for counts near the 32-bit limit.
    return 800 + 12 * (6 * n + 2 + s + 2 * m);
}

void loadf(tornixe_call& call) {
    tornixe_state& st = tornixe();
    const bool own = call.unit < 1;
    const int32_t n = call.n();
    int unit = call.unit;
    if (own) {
        unit = tornixe_package_unit();
        int ios = 0;
        open_unit(unit, factor_file, input_file_options(file_form::unformatted), &ios);
        if (ios != 0) {
            // core_option is still 0 here, so the completion check matches this flag to no option
            // and stops the run.
            call.error_flag = 1;
            list_write("TORNIXE: no intermediate results");
            return;
        }
    } else {
        check_caller_unit(unit);
        rewind_unit(unit);
    }
    // The file must be as long as its first two words and the order say, before anything of
    // it goes into the work vector.
    uint64_t w1 = 0, w2 = 0;
    const bool head =
        read_record_value(unit, w1) == iostat_ok && read_record_value(unit, w2) == iostat_ok;
    rewind_unit(unit);
    const int32_t s = low_int(w1), m = low_int(w2);
    const int64_t expected = factor_file_bytes(n, s, m), size = unit_file_size(unit);
    const tornix_layout L = tornix_compute_layout(n, 0, s, m);
    // The package's own file holds one factor and must match exactly; a caller's file may be
    // longer. The limit on L.scratch keeps the size within range before recreate_work narrows it
    // to 32 bits.
    const bool fits = head && s >= 0 && m >= 0 && L.scratch <= tornix_position_limit &&
                      (own ? size == expected : size >= expected);
    if (!fits) {
        if (own) close_unit(unit, close_mode::remove);
        stop_with("TORNIXE: the factor file does not hold a factor of order", n, "; bytes:", size,
                  " expected:", expected);
    }
    st.work.clear();
    recreate_work(L.scratch);
    tornix_main_args c = tornixe_core_args(call, 75, unit);
    c.out_unit = unit;
    tornixe_run_core(call, c);
    if (own) {
        close_unit(unit, close_mode::remove);
    } else {
        rewind_unit(unit);
    }
    // The length test says nothing about the contents, so the index arrays are checked once they
    // are in work. After a failed load they are not looked at, and the flag goes to the completion
    // check.
    if (call.error_flag == 0 && !factor_consistent(n, tornix_core().record, st.work_ints())) {
        stop_with("TORNIXE: the factor file does not hold a factor of order", n);
    }
}

}  // namespace

void tornixe_kept_branch(tornixe_call& call, tornixe_branch branch) {
    switch (branch) {
        case tornixe_branch::savem:
            savem(call);
            break;
        case tornixe_branch::loadm:
            loadm(call);
            break;
        case tornixe_branch::savef:
            savef(call);
            break;
        case tornixe_branch::loadf:
            loadf(call);
            break;
        default:
            break;
    }
}

void tornixe_dump_branch(tornixe_call& call) {
    const sparse_ija& A = call.A;
    const tornixer4_args& g = call.args;
    if (call.msg_level >= 1) list_write("tornixe: dump ija to \"xx_ija4.bin\"");
    // The element size of the right-hand side that follows, 0 for none. RS8 wins when both are
    // given, the same choice tornixe_dump_rhs makes, so header and data agree.
    const int32_t code = g.RS8 ? 8 : (g.RS ? 4 : 0);
    const int unit = tornixe_package_unit();
    open_unit(unit, dump_file, result_file_options(file_form::unformatted));
    write_record(unit, {"ija4"});
    // Counted from the array as allocated, not from A.nel, so it equals the length of the ja
    // record below.
    const int32_t nel = static_cast<int32_t>(A.ja.size());
    const int32_t head[6] = {A.n, nel, 4, 4, 8, code};
    write_record_array(unit, head, 6);
    write_record_array(unit, A.ia.data(), static_cast<size_t>(A.ia.size()));
    write_record_array(unit, A.ja.data(), static_cast<size_t>(A.ja.size()));
    write_record_array(unit, A.a.data(), static_cast<size_t>(A.a.size()));
    tornixe_dump_rhs(unit, A.n, g.RS8, g.RS);
    close_unit(unit, close_mode::keep);
    call.error_flag = 0;
}

void tornixe_dump_rhs(int unit, int64_t n, const std::optional<strided_ref<const double>>& RS8,
                      const std::optional<strided_ref<const float>>& RS) {
    auto gather = [&](const auto& rs) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(rs(1))>>;
        // A negative rs.n means the view carries no length, and n is used: rs.n = -1 with n = 5
        // gathers 5 values. The copy turns strided elements into the contiguous block that
        // write_record_array takes.
        std::vector<T> v(static_cast<size_t>(std::max<int64_t>(rs.n >= 0 ? rs.n : n, 0)));
        for (size_t i = 0; i < v.size(); ++i) v[i] = rs(static_cast<int64_t>(i) + 1);
        write_record_array(unit, v.data(), v.size());
    };
    if (RS8) {
        gather(*RS8);
    } else if (RS) {
        gather(*RS);
    }
}

}  // namespace quarnel
