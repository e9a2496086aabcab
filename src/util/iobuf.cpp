// Buffered scratch files: the per-unit buffers, the record pairs on disk and the two vector
// forms for integers and reals.
#include "util/iobuf.h"

#include <cstring>

#include "base/listout.h"
#include "base/records.h"
#include "base/units.h"

namespace quarnel {

// Streams 4-byte words through one buffer per unit, so the lengths of the vectors written and read
// need not match. Full buffers go to the file as a count record followed by a values record, and
// reading unpacks these pairs in the same order. iobuff checks the unit and its state and then
// dispatches to the helpers; the IOBUF forms wrap it for whole vectors. Writing and reading share
// the buffer, so the expected order is open, write, rewind, read, close: the rewind writes the
// partly filled buffer and puts the file back at its start.
iobuf_table iobuf_units;

namespace {

// Writes the first `n` words of the buffer as a count record and a values record.
void write_pair(int32_t unit, const iobuf_unit_state& e, int32_t n) {
    // The count goes first because the reader needs it to size its read of the values.
    write_record_value(unit, n);
    write_record_array(unit, e.buffer.data(), static_cast<std::size_t>(n));
}

void open_buffered(int32_t unit, std::optional<int32_t> buffer_size, const std::string* name) {
    if (unit == input_unit || unit == console_unit) {
        list_write("iobuf: unit ", unit, " is standard input or output and cannot be opened");
        stop();
    }
    const int32_t size = buffer_size.value_or(iobuf_default_buffer_size);
    if (size < 1) stop_with("iobuf: buffer size ", size, " must be > 0");
    // A unit may be connected from an earlier open, through iobuff or not; it is released before
    // it is used again.
    if (unit_connected(unit)) close_unit(unit);
    open_options opt;
    opt.form = file_form::unformatted;
    open_unit(unit, name ? std::string_view(*name) : std::string_view(), opt);
    auto& e = iobuf_units.units[unit];
    // Clears counts left by an earlier use of the same unit number; the buffer is then sized anew.
    e = iobuf_unit_state();
    e.opened = 1;
    e.buffer_size = size;
    e.buffer.assign(static_cast<std::size_t>(size), 0);
}

void write_words(int32_t unit, iobuf_unit_state& e, const strided_ref<int32_t>& data) {
    int64_t remaining = data.n, next = 1;
    while (remaining > 0) {
        // At least 1 on every pass, because a full buffer is written and emptied at once below;
        // the loop therefore advances each time. With a buffer of 1024, a vector of 2500 words is
        // copied as 1024, 1024 and 452: two pairs reach the file and 452 words wait in the buffer.
        const int64_t room = e.buffer_size - e.write_count;
        const int64_t k = remaining < room ? remaining : room;
        for (int64_t i = 0; i < k; ++i) e.buffer[e.write_count + i] = data(next + i);
        e.write_count += static_cast<int32_t>(k);
        if (e.write_count == e.buffer_size) {
            write_pair(unit, e, e.buffer_size);
            e.write_count = 0;
        }
        remaining -= k;
        next += k;
    }
}

// Fills the n words of `data`; the status of the first record that cannot be read.
int32_t read_words(int32_t unit, iobuf_unit_state& e, const strided_ref<int32_t>& data) {
    int64_t copied = 0;
    // The body runs at least once, so even a vector of zero words loads the next pair when the
    // current one is used up, and reports its status.
    do {
        // Equal positions mean that the record is used up. Both are zero after an open or a
        // rewind, so the first read starts with a fresh pair.
        if (e.read_position == e.record_length) {
            int32_t count = 0;
            int st = read_record_value(unit, count);
            // A count that does not fit the buffer comes from another writer (or a larger
            // buffer): refused before anything is copied.
            if (st == iostat_ok && (count < 0 || count > e.buffer_size)) st = iostat_corrupt_file;
            if (st == iostat_ok) {
                st = read_record_into(unit, e.buffer.data(), static_cast<std::size_t>(count) * 4);
            }
            if (st != iostat_ok) {
                // Leaves nothing to hand out, so a later read tries the file again instead of
                // returning stale words. Words already copied to the caller stay there.
                e.record_length = e.read_position = 0;
                return st;
            }
            e.record_length = count;
            e.read_position = 0;
        }
        const int64_t avail = e.record_length - e.read_position;
        const int64_t want = data.n - copied;
        // A request may span records. With pairs of 1024 words, a read of 1000 followed by one of
        // 100 takes 24 words from the first pair and 76 from the second. A pair with a count of
        // zero supplies none, and the loop goes on to the next.
        const int64_t k = avail < want ? avail : want;
        for (int64_t i = 0; i < k; ++i) data(copied + 1 + i) = e.buffer[e.read_position + i];
        e.read_position += static_cast<int32_t>(k);
        copied += k;
    } while (copied != data.n);
    return iostat_ok;
}

}  // namespace

void iobuff(int32_t op, int32_t unit, const strided_ref<int32_t>* data, int32_t* status,
            std::optional<int32_t> buffer_size, const std::string* file_name) {
    if (unit < 1 || unit >= iobuf_unit_limit) {
        list_write("iobuf: un= ", unit, " must be > 0 and < ", iobuf_unit_limit);
        stop();
    }
    // find is used because operator[] would add an entry for a unit that was never opened.
    auto it = iobuf_units.units.find(unit);
    const bool open = it != iobuf_units.units.end() && it->second.opened == 1;
    // Past this block the iterator is valid for every operation except iob_open, which does not
    // use it. On a closed unit a write stops the program, a read reports iostat_error through
    // status, and the other operations only print the message.
    if (op != iob_open && !open) {
        list_write("iobuf: unit ", unit, " not opened");
        if (op == iob_write) stop_with("iobuf: unit not opened:", unit);
        if (op == iob_read && status) *status = iostat_error;
        return;
    }
    if ((op == iob_write || op == iob_read) && data == nullptr) {
        list_write("iobuff: data variable missing");
        stop();
    }
    switch (op) {
        case iob_open:
            open_buffered(unit, buffer_size, file_name);
            return;
        case iob_write:
            write_words(unit, it->second, *data);
            return;
        case iob_read: {
            int32_t st = read_words(unit, it->second, *data);
            if (status) *status = st;
            return;
        }
        case iob_rewind: {
            auto& e = it->second;
            // Words still in the buffer must reach the file before it is repositioned, or the
            // following reads would miss the end of the data.
            if (e.write_count > 0) write_pair(unit, e, e.write_count);
            e.write_count = 0;
            e.record_length = e.read_position = 0;
            rewind_unit(unit);
            return;
        }
        case iob_close:
        case iob_delete: {
            close_unit(unit, op == iob_close ? close_mode::keep : close_mode::remove);
            // The entry stays in the table but counts as closed, since opened is zero again.
            it->second = iobuf_unit_state();
            return;
        }
        default:
            list_write("iobuf: parameter should be one of: ",
                       "iob_open, iob_write, iob_rewind, iob_read");
            console_line("        iob_close or iob_delete");
            stop();
    }
}

void IOBUF(int32_t op, int32_t unit, Vec<int32_t>& values, int32_t* status) {
    if (op != iob_write && op != iob_read) {
        list_write("IOBUF with present integer vector limited to",
                   " iob_write and iob_read operations");
        return;
    }
    // The copy starts with the current values, so words that a failed read did not reach keep
    // their old content when it is assigned back.
    Vec<int32_t> copy = values;
    strided_ref<int32_t> ref(copy);
    iobuff(op, unit, &ref, status);
    if (op == iob_read) values = copy;
}

void IOBUF_real8(int32_t op, int32_t unit, Vec<double>& values, int32_t* status) {
    if (op != iob_write && op != iob_read) {
        list_write("IOBUF with present real8 vector limited to",
                   " iob_write and iob_read operations");
        return;
    }
    static_assert(sizeof(double) == 2 * sizeof(int32_t));
    // Three reals become six words. memcpy moves the bit patterns without conversion, and a real
    // may be split between two pairs when the buffer size is odd, since reading joins the words
    // again.
    Vec<int32_t> words(2 * values.size());
    // memcpy needs valid pointers even for zero bytes, and an empty vector need not have one.
    if (values.size() > 0) std::memcpy(words.data(), values.data(), sizeof(double) * values.size());
    strided_ref<int32_t> ref(words);
    iobuff(op, unit, &ref, status);
    if (op == iob_read && values.size() > 0)
        std::memcpy(values.data(), words.data(), sizeof(double) * values.size());
}

void reset_iobuf() {
    for (auto& [unit, e] : iobuf_units.units) {
        if (e.opened) close_unit(unit);
    }
    iobuf_units = iobuf_table();
}

}  // namespace quarnel
