// Thin zlib wrappers; the form without zlib stops at the first call that needs the library.
#include "genotypes/gzip/zlib_interface.h"

#include "base/console.h"
#include "base/stop.h"
#include "base/text.h"

#ifdef QUARNEL_HAVE_ZLIB
#include <zlib.h>

#include <cerrno>
#include <cstring>
#endif

namespace quarnel {

#ifdef QUARNEL_HAVE_ZLIB

// The views need not end in a zero byte, so trimmed copies are made for the C call.
gz_handle zlib_gzopen(std::string_view path, std::string_view mode) {
    const std::string p(trim(path));
    const std::string m(trim(mode));
    return gzopen(p.c_str(), m.c_str());
}

int32_t zlib_gzbuffer(gz_handle h, int32_t size) {
    // A negative size is refused before the cast, which would turn it into a huge unsigned length.
    if (h == nullptr || size < 0) return -1;
    return gzbuffer(static_cast<gzFile>(h), static_cast<unsigned>(size));
}

int32_t zlib_gzread(gz_handle h, void* dst, int32_t n) {
    if (h == nullptr) return -1;
    // Asking for nothing returns 0, which callers cannot tell from the end of the data.
    if (n <= 0) return 0;
    return gzread(static_cast<gzFile>(h), dst, static_cast<unsigned>(n));
}

int32_t zlib_gzwrite(gz_handle h, const void* src, int32_t n) {
    if (h == nullptr) return 0;
    if (n <= 0) return 0;
    return gzwrite(static_cast<gzFile>(h), src, static_cast<unsigned>(n));
}

// Moves only zlib's own position; bytes that a line reader still holds in its buffer are not
// dropped by this.
int32_t zlib_gzrewind(gz_handle h) {
    if (h == nullptr) return -1;
    return gzrewind(static_cast<gzFile>(h));
}

int32_t zlib_gzclose(gz_handle h) {
    if (h == nullptr) return -1;
    return gzclose(static_cast<gzFile>(h));
}

// Call it before closing the handle, since the error state belongs to the open stream.
std::string zlib_gzerror(gz_handle h) {
    if (h == nullptr) return {};
    int code = Z_OK;
    const char* text = gzerror(static_cast<gzFile>(h), &code);
    if (code == Z_OK) return {};
    // The reason then lies in errno, so another failing library call in between could replace it.
    if (code == Z_ERRNO) return std::strerror(errno);
    // zlib puts the file's path and ": " before its reason.
    const std::string reason = text != nullptr ? text : "";
    // Searching from the right keeps a ": " inside the path from cutting too early: "a: b.gz:
    // unexpected end of file" gives "unexpected end of file".
    const std::size_t colon = reason.rfind(": ");
    return colon == std::string::npos ? reason : reason.substr(colon + 2);
}

std::string zlib_version_text() { return fit(zlibVersion(), 10); }

void zlib_version_numbers(int32_t& major, int32_t& minor, int32_t& revision) {
    // Taken from the header compiled against, whereas zlib_version_text asks the linked library.
    // 0x1234 would give 1, 2 and 3, the last digit being dropped.
    const unsigned v = ZLIB_VERNUM;  // 0xMmrs: major, minor, revision, subrevision
    major = static_cast<int32_t>((v >> 12) & 0xF);
    minor = static_cast<int32_t>((v >> 8) & 0xF);
    revision = static_cast<int32_t>((v >> 4) & 0xF);
}

#else

namespace {
// Being noreturn, it lets the wrappers below have a result type without returning a value.
[[noreturn]] void no_zlib() {
    console_line(" ZLIB is not supported in this system. Stop.");
    stop();
}
}  // namespace

gz_handle zlib_gzopen(std::string_view, std::string_view) { no_zlib(); }
int32_t zlib_gzbuffer(gz_handle, int32_t) { no_zlib(); }
int32_t zlib_gzread(gz_handle, void*, int32_t) { no_zlib(); }
int32_t zlib_gzwrite(gz_handle, const void*, int32_t) { no_zlib(); }
int32_t zlib_gzrewind(gz_handle) { no_zlib(); }
int32_t zlib_gzclose(gz_handle) { no_zlib(); }
std::string zlib_gzerror(gz_handle) { no_zlib(); }
// The two version reports do not stop, so a caller can find out that zlib is absent before using a
// wrapper.
std::string zlib_version_text() { return fit("0.0.0", 10); }
void zlib_version_numbers(int32_t& major, int32_t& minor, int32_t& revision) {
    major = minor = revision = 0;
}

#endif

}  // namespace quarnel
