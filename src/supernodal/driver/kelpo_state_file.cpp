// The solver state in a file of binary records on a numbered unit: the version text, ten
// (count, data) record pairs of the factor arrays, the two tables and the pending flag.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/records.h"
#include "base/units.h"
#include "supernodal/diagnostics/status_error.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_state.h"
#include "supernodal/driver/kelpo_status.h"

namespace quarnel {

namespace {

// The unit of a state file: the caller's binary connection, or "fort.<unit>" connected here.
struct state_unit {
    int unit = 0;
    bool opened_here = false;
    bool ok = false;

    state_unit(int u, file_status status) : unit(u) {
        const unit_inquiry q = inquire_unit(u);
        if (q.connected) {
            ok = q.form == file_form::unformatted;
            return;
        }
        const std::string name = "fort." + std::to_string(u);
        if (status == file_status::old && !inquire_file(name).exists) return;
        open_options opt;
        opt.status = status;
        opt.form = file_form::unformatted;
        opt.access = file_access::sequential;
        // A state loaded is only read.
        if (status == file_status::old) opt.action = file_action::read;
        // A state saved here goes under a temporary name until it is complete.
        if (status == file_status::replace) opt = result_file_options(file_form::unformatted);
        int ios = 0;
        open_unit(u, name, opt, &ios);
        if (ios != 0) return;
        opened_here = true;
        ok = true;
    }
    // A state written only in part is dropped (keep = false).
    void release(bool keep = true) {
        if (opened_here) close_unit(unit, keep ? close_mode::keep : close_mode::remove);
        opened_here = false;
    }
};

template <class T>
bool write_array(int unit, const sx2_array<T>& a) {
    int ios = 0;
    const int32_t n = a.allocated() ? static_cast<int32_t>(a.size()) : 0;
    write_record_value(unit, n, &ios);
    if (ios == 0 && n > 0) write_record_array(unit, a.data(), a.size(), &ios);
    return ios == 0;
}

// A count record and, for a count above 0, its data record; a count of 0 leaves `a` absent.
// The bytes asked for must lie in the file before anything is allocated.
template <class T>
bool read_array(int unit, sx2_array<T>& a) {
    a.release();
    int32_t n = 0;
    if (read_record_value(unit, n) != iostat_ok || n < 0) return false;
    if (n == 0) return true;
    const int64_t bytes = int64_t{n} * static_cast<int64_t>(sizeof(T));
    if (bytes > unit_file_size(unit) - unit_tell(unit)) return false;
    a.allocate(n);
    return read_record_array(unit, a.data(), static_cast<std::size_t>(n)) == iostat_ok;
}

template <class T>
bool fits_count(const sx2_array<T>& a) {
    return !a.allocated() || a.size() <= std::numeric_limits<int32_t>::max();
}

// A present array must have the length the tables give it.
template <class T>
bool length_is(const sx2_array<T>& a, int64_t n) {
    return !a.allocated() || a.size() == n;
}

}  // namespace

void kelpo_save_state_file(int32_t unit, int32_t& status) {
    status = kelpo_status::save_file_trouble;
    if (unit < 1) return;
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    // Counts are 4-byte in the file; a longer array is refused before anything is written.
    if (!fits_count(f.perm) || !fits_count(f.iperm) || !fits_count(f.snode) ||
        !fits_count(f.sol2snode) || !fits_count(f.snode_etree) || !fits_count(f.EXTLNZ) ||
        !fits_count(f.XBSUB) || !fits_count(f.BSUB) || !fits_count(f.ELNZ) ||
        !fits_count(f.iszero)) {
        return;
    }
    state_unit su(unit, file_status::replace);
    if (!su.ok) return;
    rewind_unit(unit);
    int ios = 0;
    write_record(unit, {record_piece(kelpo_version())}, &ios);
    bool ok = ios == 0;
    ok = ok && write_array(unit, f.perm) && write_array(unit, f.iperm) &&
         write_array(unit, f.snode) && write_array(unit, f.sol2snode) &&
         write_array(unit, f.snode_etree) && write_array(unit, f.EXTLNZ) &&
         write_array(unit, f.XBSUB) && write_array(unit, f.BSUB) && write_array(unit, f.ELNZ) &&
         write_array(unit, f.iszero);
    if (ok) {
        // The blocks keep the panel size of their layout; the slot may have been set since.
        Vec<int64_t> ip = m.kelpo_int_params;
        if (f.panel_size > 0) ip(IP_PANEL_SIZE) = f.panel_size;
        write_record_array(unit, ip.data(), static_cast<std::size_t>(ip.size()), &ios);
        if (ios == 0) {
            write_record_array(unit, m.kelpo_real_params.data(),
                               static_cast<std::size_t>(m.kelpo_real_params.size()), &ios);
        }
        if (ios == 0)
            write_record_value(unit, m.kelpo_defaults_pending ? flag_true : flag_false, &ios);
        ok = ios == 0;
    }
    if (ok) flush_unit(unit);
    su.release(ok);
    if (ok) status = kelpo_status::ok;
}

void kelpo_load_state_file(int32_t unit, int32_t& status) {
    status = kelpo_status::load_file_trouble;
    if (unit < 1) return;
    state_unit su(unit, file_status::old);
    if (!su.ok) return;
    rewind_unit(unit);
    std::vector<char> version;
    if (read_record(unit, version) != iostat_ok || version.size() < 16) return;
    if (std::string(version.data(), 16) != kelpo_version()) {
        su.release();
        return;
    }
    // Everything is read into a record and checked before the solver changes.
    kelpo_state st;
    bool ok = read_array(unit, st.perm) && read_array(unit, st.iperm) &&
              read_array(unit, st.snode) && read_array(unit, st.sol2snode) &&
              read_array(unit, st.snode_etree) && read_array(unit, st.EXTLNZ) &&
              read_array(unit, st.XBSUB) && read_array(unit, st.BSUB) &&
              read_array(unit, st.ELNZ) && read_array(unit, st.iszero);
    int32_t pending = 0;
    ok = ok && read_record_array(unit, st.int_params.data(), kelpo_nparams) == iostat_ok &&
         read_record_array(unit, st.real_params.data(), kelpo_nparams) == iostat_ok &&
         read_record_value(unit, pending) == iostat_ok;
    su.release();
    if (!ok) return;
    st.defaults_pending = flag_set(pending);

    const Vec<int64_t>& ip = st.int_params;
    const int64_t neq = ip(IP_NEQ), ns = ip(IP_NS);
    ok = length_is(st.perm, neq) && length_is(st.iperm, neq) && length_is(st.snode, ns + 1) &&
         length_is(st.sol2snode, neq) && length_is(st.snode_etree, ns) &&
         length_is(st.EXTLNZ, ns + 1) && length_is(st.XBSUB, ns + 1) &&
         length_is(st.BSUB, ip(IP_NBSUB)) && length_is(st.iszero, neq) &&
         (!st.ELNZ.allocated() || st.ELNZ.size() >= ip(IP_NLNZ));
    // The diagonal places are recomputed from the partition: it must cover 1 .. neq in order,
    // and the block and row-list starts must span the stored values and rows.
    if (ok && st.EXTLNZ.allocated() && st.XBSUB.allocated() && st.snode.allocated() &&
        st.sol2snode.allocated()) {
        ok = ip(IP_PANEL_SIZE) >= 1 && ip(IP_PANEL_SIZE) <= std::numeric_limits<int32_t>::max() &&
             st.snode(1) == 1 && st.snode(ns + 1) == neq + 1 && st.EXTLNZ(1) == 1 &&
             st.EXTLNZ(ns + 1) == ip(IP_NLNZ) + 1 && st.XBSUB(1) == 1 &&
             st.XBSUB(ns + 1) == ip(IP_NBSUB) + 1;
        for (int64_t s = 1; ok && s <= ns; ++s) ok = st.snode(s) < st.snode(s + 1);
    }
    if (!ok) return;
    kelpo_load_state(std::move(st), status);
}

}  // namespace quarnel
