// Buffered reads and writes of bytes at a unit's position: unformatted and stream transfers,
// the unit's position and size, and the read buffer that the line reader shares.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/standard_streams.h"
#include "base/units.h"
#include "base/units_internal.h"

namespace quarnel {

namespace {

// Writes n bytes at byte offset `off`; 0 or the errno of the failure.
int write_range(unit_file& u, const char* data, std::size_t n, int64_t off) {
    if (u.held) console_flush();
    std::size_t done = 0;
    while (done < n) {
        // A device or a pipe takes the bytes in the order they come: it has no positions.
        ssize_t w = u.direct
                        ? ::write(u.fd, data + done, n - done)
                        : ::pwrite(u.fd, data + done, n - done, off + static_cast<int64_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(u.fd)) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;  // no progress: a regular file only does this when it is full
        done += static_cast<std::size_t>(w);
    }
    // A sequential write ends the file after the record written, as Fortran does.
    const int64_t end = off + static_cast<int64_t>(n);
    if (u.opt.access == file_access::sequential && !u.direct) {
        struct stat st {};
        if (::fstat(u.fd, &st) == 0 && st.st_size > end) {
            if (::ftruncate(u.fd, end) != 0) return errno;
        }
    }
    return 0;
}

// Makes sure the read buffer holds the byte at u.pos; false at the end of the file.
bool fill_at(unit_file& u, int unit) {
    if (u.pos >= u.rbuf_off && u.pos < u.rbuf_off + static_cast<int64_t>(u.rbuf_len)) return true;
    flush_writes(u, unit);
    size_read_buffer(u);
    const ssize_t r = read_at(u, unit, u.rbuf.data(), u.rbuf.size(), u.pos);
    u.rbuf_off = u.pos;
    u.rbuf_len = static_cast<std::size_t>(r);
    return r > 0;
}

}  // namespace

int write_out(unit_file& u) {
    if (u.wbuf.empty()) return 0;
    const int err = write_range(u, u.wbuf.data(), u.wbuf.size(), u.wbuf_off);
    u.wbuf.clear();
    return err;
}

void flush_writes(unit_file& u, int unit) {
    if (const int err = write_out(u)) unit_io_fail(unit, u.name, "write failed", err);
}

void size_read_buffer(unit_file& u) {
    if (u.rbuf.size() >= read_chunk) return;
    std::size_t want = read_chunk;
    struct stat st {};
    if (::fstat(u.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int64_t rest = static_cast<int64_t>(st.st_size) - u.pos + 1;
        want = static_cast<std::size_t>(std::clamp<int64_t>(
            rest, static_cast<int64_t>(least_read_buffer), static_cast<int64_t>(read_chunk)));
    }
    if (u.rbuf.size() < want) u.rbuf.resize(want);
}

ssize_t read_at(const unit_file& u, int unit, char* buf, std::size_t n, int64_t offset) {
    for (;;) {
        const ssize_t r = ::pread(u.fd, buf, n, offset);
        if (r >= 0) return r;
        if (errno == ESPIPE)
            unit_io_fail(unit, u.name,
                         "read failed: a pipe cannot be read by position, as the run reads its "
                         "input files (some of them more than once); give a regular file",
                         errno);
        if (errno != EINTR) unit_io_fail(unit, u.name, "read failed", errno);
    }
}

std::size_t read_bytes(int unit, void* data, std::size_t n) {
    unit_file& u = unit_entry(unit, file_form::unformatted);
    if (u.opt.action == file_action::write) return 0;
    char* out = static_cast<char*>(data);
    std::size_t done = 0;
    if (n >= read_chunk) {  // large transfers bypass the buffer
        flush_writes(u, unit);
        while (done < n) {
            const ssize_t r = read_at(u, unit, out + done, n - done, u.pos);
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
            u.pos += r;
        }
        return done;
    }
    while (done < n) {
        if (!fill_at(u, unit)) break;
        const std::size_t off = static_cast<std::size_t>(u.pos - u.rbuf_off);
        const std::size_t k = std::min(n - done, u.rbuf_len - off);
        std::memcpy(out + done, u.rbuf.data() + off, k);
        done += k;
        u.pos += static_cast<int64_t>(k);
    }
    return done;
}

void write_bytes(int unit, const void* data, std::size_t n) {
    if (unit == console_unit) {
        console_write(std::string_view(static_cast<const char*>(data), n));
        return;
    }
    unit_file& u = unit_entry(unit, file_form::formatted);
    if (u.opt.action == file_action::read)
        unit_io_fail(unit, u.name, "file is open for reading only", 0);
    u.rbuf_len = 0;                 // what was buffered for reading may change
    u.cr_free_to = u.cr_free_from;  // and what a search of it found
    if (n >= write_chunk) {         // large transfers bypass the buffer, as large reads do
        flush_writes(u, unit);
        if (const int err = write_range(u, static_cast<const char*>(data), n, u.pos)) {
            unit_io_fail(unit, u.name, "write failed", err);
        }
        u.pos += static_cast<int64_t>(n);
        return;
    }
    if (!u.wbuf.empty() && u.pos != u.wbuf_off + static_cast<int64_t>(u.wbuf.size())) {
        flush_writes(u, unit);
    }
    if (u.wbuf.empty()) u.wbuf_off = u.pos;
    u.wbuf.append(static_cast<const char*>(data), n);
    u.pos += static_cast<int64_t>(n);
    if (u.wbuf.size() >= write_chunk) flush_writes(u, unit);
}

int64_t unit_tell(int unit) {
    unit_file* u = find_unit(unit);
    return u ? u->pos : 0;
}

void unit_seek(int unit, int64_t offset) {
    if (unit_file* u = find_unit(unit)) u->pos = offset;
}

int64_t unit_file_size(int unit) {
    unit_file* u = find_unit(unit);
    if (!u) return 0;
    struct stat st {};
    int64_t size = ::fstat(u->fd, &st) == 0 ? st.st_size : 0;
    if (!u->wbuf.empty()) size = std::max(size, u->wbuf_off + static_cast<int64_t>(u->wbuf.size()));
    return size;
}

bool unit_holds(int unit, int64_t n) {
    unit_file* u = find_unit(unit);
    if (!u || n < 0) return false;
    if (u->pos >= u->rbuf_off && u->pos + n <= u->rbuf_off + static_cast<int64_t>(u->rbuf_len)) {
        return true;
    }
    return u->pos + n <= unit_file_size(unit);
}

}  // namespace quarnel
