// The QC tool's thread count read from its options before the program starts.
#include "qctool/driver/qc_thread_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/runtime.h"
#include "dense/blas_start_guard.h"

namespace quarnel {

namespace {

constexpr const char option[] = "--num-threads";
constexpr long script_bytes = 1 << 20;  // a script file is a few lines: the first MB is read

// A value of the option as a count (see qc_start_threads).
long count_of(const char* value, std::size_t length) {
    while (length > 0 && value[0] == ' ') ++value, --length;
    while (length > 0 && value[length - 1] == ' ') --length;
    if ((length >= 3 &&
         (std::strncmp(value, "all", 3) == 0 || std::strncmp(value, "max", 3) == 0)) ||
        (length == 1 && value[0] == '0'))
        return -1;
    char text[32];
    if (length == 0 || length >= sizeof(text)) return 1;
    std::memcpy(text, value, length);
    text[length] = '\0';
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n >= 1 && n <= max_user_threads ? n : 1;
}

// The option's value on the first line of a script file that carries it (fields split at blanks,
// 32 characters each, in the first 250 characters of a line); 0 when no line carries it.
long script_count(const char* name) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char* text = static_cast<char*>(std::malloc(script_bytes));
    long size = 0;
    while (text && size < script_bytes) {
        const ssize_t got = ::read(fd, text + size, static_cast<std::size_t>(script_bytes - size));
        if (got <= 0) break;
        size += got;
    }
    ::close(fd);
    long count = 0;
    for (long at = 0; text && at < size && count == 0;) {
        long end = at;
        while (end < size && text[end] != '\n') ++end;
        const long used = std::min(end, at + 250);
        const char* fields[2] = {nullptr, nullptr};
        std::size_t lengths[2] = {0, 0};
        int found = 0;
        for (long i = at; i < used && found < 2;) {
            while (i < used && text[i] == ' ') ++i;
            if (i >= used) break;
            const long start = i;
            while (i < used && text[i] != ' ') ++i;
            fields[found] = text + start;
            lengths[found++] = std::min<std::size_t>(static_cast<std::size_t>(i - start), 32);
        }
        if (found >= 1 && lengths[0] == sizeof(option) - 1 &&
            std::strncmp(fields[0], option, lengths[0]) == 0)
            count = found == 2 ? count_of(fields[1], lengths[1]) : 1;
        at = end + 1;
    }
    std::free(text);
    return count;
}

}  // namespace

long qc_start_threads(int argc, char** argv) {
    const char* script = nullptr;
    bool script_seen = false;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
        if (std::strcmp(argv[i], option) == 0)
            return has_value ? count_of(argv[i + 1], std::strlen(argv[i + 1])) : 1;
        if (!script_seen && std::strcmp(argv[i], "--script") == 0) {
            script_seen = true;
            if (has_value) script = argv[i + 1];
        }
    }
    if (script) {
        if (const long n = script_count(script); n != 0) return n;
    }
    return 1;
}

void qc_blas_start(int argc, char** argv, char** envp) {
    // Without an address-space limit every start fits: the options are not looked at.
    if (address_room_now() < 0) return;
    blas_start_with_threads(qc_start_threads(argc, argv), argv, envp);
}

}  // namespace quarnel
