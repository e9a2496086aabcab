// The one gateway to gzip files: thin wrappers over zlib's gz file functions with fixed argument
// types, the version report, and the default stream buffer length; a build without zlib stops.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// An open gzip file; null when none is open.
using gz_handle = void*;

// Opens `path` (trailing blanks dropped, inner blanks kept) with `mode` ("r", "w", "w6", ...).
// Null when the open fails. Without zlib every wrapper below prints
// " ZLIB is not supported in this system. Stop." and stops the run.
gz_handle zlib_gzopen(std::string_view path, std::string_view mode);
// Sets the stream's internal buffer (call before the first read or write): 0 accepted.
int32_t zlib_gzbuffer(gz_handle h, int32_t size);
// Reads up to n decompressed bytes: the number delivered, 0 at the end, negative on an error
// (also for a null handle).
int32_t zlib_gzread(gz_handle h, void* dst, int32_t n);
int32_t zlib_gzwrite(gz_handle h, const void* src, int32_t n);
// The next read delivers the first byte of the file's text again.
int32_t zlib_gzrewind(gz_handle h);
// 0 when closed; a null handle gives a nonzero result.
int32_t zlib_gzclose(gz_handle h);
// zlib's reason for the stream's last failure ("unexpected end of file" for a file cut short,
// "invalid distance too far back" and the like for damaged data); empty when it has none.
std::string zlib_gzerror(gz_handle h);

// zlib's version, blank-padded to 10 characters; "0.0.0" and five blanks without zlib (callers
// that must not stop test the first character for "0" or blank).
std::string zlib_version_text();
// Major, minor and revision of the zlib in use; all 0 without zlib.
void zlib_version_numbers(int32_t& major, int32_t& minor, int32_t& revision);
// Buffer length given to zlib_gzbuffer when the caller names none.
constexpr int32_t gzip_buffer_length() { return 131072; }

}  // namespace quarnel
