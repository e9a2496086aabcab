// Unformatted sequential records (byte counts, subrecords as gfortran splits them) and stream
// reads, on top of the unit table's byte transfers.
#include "base/records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/listout.h"

namespace quarnel {

static_assert(std::endian::native == std::endian::little, "record files are little-endian");

namespace {

struct records_state {
    int32_t max_subrecord = default_max_subrecord_length;
};

records_state& state() {
    static records_state s;
    return s;
}

[[noreturn]] void record_fail(int unit, std::string_view what) {
    list_write("I/O error on unit", unit, "file \"" + unit_name(unit) + "\":", what);
    stop(1);
}

// The unit's connection; a unit that is not connected gets its default file, unformatted.
open_options connection(int unit) {
    open_options mode;
    if (unit_mode(unit, mode)) return mode;
    mode.form = file_form::unformatted;
    open_unit(unit, "", mode);
    unit_mode(unit, mode);
    return mode;
}

int32_t read_marker(int unit, std::size_t& got) {
    unsigned char b[4];
    got = read_bytes(unit, b, 4);
    uint32_t v = 0;
    std::memcpy(&v, b, 4);
    return static_cast<int32_t>(v);
}

// Reads the bytes of one record and hands them to `take(bytes, n)` as they come, subrecord by
// subrecord; `room(n)` says whether n more bytes may be taken in (the vector reader checks the
// file size there before it grows). Every count is checked before anything is copied: a count
// the file cannot hold, a trailing count that does not match, or a file ending inside the record
// gives iostat_corrupt_file.
template <class Take>
int read_sequential(int unit, Take&& take) {
    bool first = true;
    for (;;) {
        std::size_t got = 0;
        const int32_t lead = read_marker(unit, got);
        if (got == 0 && first) return iostat_end;
        if (got < 4 || lead == INT32_MIN) return iostat_corrupt_file;
        const bool more = lead < 0;
        const int64_t len = more ? -static_cast<int64_t>(lead) : lead;
        if (!unit_holds(unit, len + 4)) return iostat_corrupt_file;
        const int64_t start = unit_tell(unit);
        if (!take(len)) return iostat_corrupt_file;
        unit_seek(unit, start + len);
        const int32_t trail = read_marker(unit, got);
        // gfortran makes the trailing count negative on every subrecord but the first.
        const int32_t want = static_cast<int32_t>(first ? len : -len);
        if (got < 4 || trail != want) return iostat_corrupt_file;
        first = false;
        if (!more) return iostat_ok;
    }
}

struct slot_filler {
    const record_slot* slot;
    const record_slot* end;
    std::size_t off = 0;  // bytes already in *slot
    // Copies up to n bytes of the record at the unit's position into the slots.
    bool fill(int unit, int64_t n) {
        const int64_t start = unit_tell(unit);
        int64_t done = 0;
        while (done < n && slot != end) {
            const std::size_t k =
                static_cast<std::size_t>(std::min<int64_t>(n - done, slot->size - off));
            if (read_bytes(unit, static_cast<char*>(slot->data) + off, k) != k) return false;
            done += static_cast<int64_t>(k);
            off += k;
            if (off == slot->size) {
                ++slot;
                off = 0;
            }
        }
        unit_seek(unit, start + n);
        return true;
    }
    bool full() {
        while (slot != end && slot->size == 0) ++slot;
        return slot == end;
    }
};

int read_slots(int unit, const record_slot* first, const record_slot* last) {
    const open_options mode = connection(unit);
    if (mode.form != file_form::unformatted || mode.action == file_action::write) {
        return iostat_error;
    }
    if (mode.access == file_access::stream) {
        for (const record_slot* s = first; s != last; ++s) {
            if (read_bytes(unit, s->data, s->size) != s->size) return iostat_end;
        }
        return iostat_ok;
    }
    slot_filler f{first, last};
    const int st = read_sequential(unit, [&](int64_t n) { return f.fill(unit, n); });
    if (st != iostat_ok) return st;
    return f.full() ? iostat_ok : iostat_short_record;
}

}  // namespace

void set_max_subrecord_length(int32_t n) { state().max_subrecord = std::max<int32_t>(n, 1); }
int32_t max_subrecord_length() { return state().max_subrecord; }
void reset_records() { state() = records_state{}; }

void write_record(int unit, std::initializer_list<record_piece> pieces, int* iostat) {
    if (iostat) *iostat = iostat_ok;
    int st = 0;
    open_options mode;
    if (!unit_mode(unit, mode)) {
        mode.form = file_form::unformatted;
        open_unit(unit, "", mode, iostat ? &st : nullptr);
        if (st != 0) {
            *iostat = st;
            return;
        }
        unit_mode(unit, mode);
    }
    const char* why = nullptr;
    if (mode.form != file_form::unformatted) why = "binary record on a formatted unit";
    if (mode.action == file_action::read) why = "file is open for reading only";
    if (why) {
        if (!iostat) record_fail(unit, why);
        *iostat = iostat_error;
        return;
    }
    if (mode.access == file_access::stream) {
        for (const record_piece& p : pieces) write_bytes(unit, p.data, p.size);
        return;
    }
    uint64_t total = 0;
    for (const record_piece& p : pieces) total += p.size;
    const uint64_t max = static_cast<uint64_t>(state().max_subrecord);

    // Small records, the common case of files with one value per record, go in one transfer.
    if (total <= max && total <= 256) {
        char buf[264];
        const int32_t n = static_cast<int32_t>(total);
        std::memcpy(buf, &n, 4);
        std::size_t w = 4;
        for (const record_piece& p : pieces) {
            if (p.size) std::memcpy(buf + w, p.data, p.size);
            w += p.size;
        }
        std::memcpy(buf + w, &n, 4);
        write_bytes(unit, buf, w + 4);
        return;
    }
    // Subrecords of at most `max` bytes: the leading count is negative when another subrecord
    // follows, the trailing one when another came before, as gfortran writes them.
    const record_piece* piece = pieces.begin();
    std::size_t off = 0;
    uint64_t left = total;
    bool first = true;
    do {
        const uint64_t len = std::min(left, max);
        left -= len;
        const int32_t n = static_cast<int32_t>(len);
        const int32_t lead = left > 0 ? -n : n;
        const int32_t trail = first ? n : -n;
        write_bytes(unit, &lead, 4);
        uint64_t done = 0;
        while (done < len) {
            const std::size_t k =
                static_cast<std::size_t>(std::min<uint64_t>(len - done, piece->size - off));
            write_bytes(unit, static_cast<const char*>(piece->data) + off, k);
            done += k;
            off += k;
            if (off == piece->size) {
                ++piece;
                off = 0;
            }
        }
        write_bytes(unit, &trail, 4);
        first = false;
    } while (left > 0);
}

int read_record(int unit, std::vector<char>& data) {
    data.clear();
    const open_options mode = connection(unit);
    if (mode.form != file_form::unformatted || mode.action == file_action::write ||
        mode.access == file_access::stream) {
        return iostat_error;
    }
    return read_sequential(unit, [&](int64_t n) {
        // read_sequential has checked that the file holds these bytes: growing is safe.
        const std::size_t at = data.size();
        data.resize(at + static_cast<std::size_t>(n));
        return read_bytes(unit, data.data() + at, static_cast<std::size_t>(n)) ==
               static_cast<std::size_t>(n);
    });
}

int read_record(int unit, std::initializer_list<record_slot> slots) {
    return read_slots(unit, slots.begin(), slots.end());
}

int read_record_into(int unit, void* data, std::size_t size) {
    const record_slot slot(data, size);
    return read_slots(unit, &slot, &slot + 1);
}

int skip_record(int unit) { return read_slots(unit, nullptr, nullptr); }

int stream_read(int unit, void* data, std::size_t n) {
    connection(unit);
    return read_bytes(unit, data, n) == n ? iostat_ok : iostat_end;
}

}  // namespace quarnel
