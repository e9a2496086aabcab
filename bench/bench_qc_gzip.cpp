// Reading a gzip-compressed marker file through the QC tool's gzip line reader and line count,
// in MB/s of decompressed text, beside `zcat file > /dev/null` (package gzip) in the same run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "genotypes/gzip/gzip_lines.h"
#include "genotypes/gzip/zlib_interface.h"

// POSIX leaves this declaration to the program; run_zcat passes it on so that zcat gets the same
// environment.
extern char** environ;

using namespace quarnel;

namespace {

// Runs f once and returns the wall time; results leave f through its captures.
template <class F>
double seconds_of(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A marker file: "ID" + 10 digits, a blank, then `markers` genotype codes 0/1/2 with a few 5s
// from a fixed linear congruential stream; written through zlib at level 6. Returns the bytes
// of text.
int64_t write_marker_file(const std::string& path, int64_t target_bytes, int32_t markers) {
    gz_handle h = zlib_gzopen(path, "w6");
    if (h == nullptr) return -1;
    // zlib accepts a buffer size only before the first read or write on the handle.
    zlib_gzbuffer(h, gzip_buffer_length());
    std::string line;
    uint64_t state = 12345;
    int64_t written = 0;
    // Whole lines are written until the target is reached, so the text overshoots by less than one
    // line. With 50000 markers a line is 13 + 50000 + 1 = 50014 bytes, and 1024 MB takes 20475
    // lines.
    for (int64_t animal = 1; written < target_bytes; ++animal) {
        char id[32];
        std::snprintf(id, sizeof id, "ID%010lld ", static_cast<long long>(animal));
        line = id;
        for (int32_t m = 0; m < markers; ++m) {
            // Unsigned overflow wraps modulo 2^64, which is the modulus of the stream. The shift
            // keeps the upper 31 bits, because the low bits of such a stream repeat after short
            // periods.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t r = static_cast<uint32_t>(state >> 33) % 100;
            // r = 0 and 1 give '5', so 2 % are missing; r = 50 gives 50 % 3 = '2'.
            line += r < 2 ? '5' : static_cast<char>('0' + r % 3);
        }
        line += '\n';
        zlib_gzwrite(h, line.data(), static_cast<int32_t>(line.size()));
        written += static_cast<int64_t>(line.size());
    }
    zlib_gzclose(h);
    return written;
}

double run_zcat(const std::string& path) {
    std::vector<std::string> args = {"zcat", path};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Opens /dev/null as the child's standard output, so no time goes into a pipe or a terminal.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Keeps -1 when the spawn fails; WIFEXITED is false for that value, so the function returns
    // -1.0.
    int status = -1;
    const double s = seconds_of([&] {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "zcat", &fa, nullptr, argv.data(), environ) == 0) {
            // Waiting inside the timed section makes the seconds cover zcat from its start to its
            // exit.
            waitpid(pid, &status, 0);
        }
    });
    posix_spawn_file_actions_destroy(&fa);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mb = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int32_t markers = 50000;
    const std::string dir = "bench_qc_gzip";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/markers_" + std::to_string(mb) + "mb.txt.gz";
    const int64_t text_bytes = write_marker_file(path, mb * 1000000, markers);
    // -1 means the file could not be opened; 0 comes from a size argument of 0, where no line is
    // written.
    if (text_bytes <= 0) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    const double mbytes = static_cast<double>(text_bytes) / 1e6;
    std::printf("marker file: %.1f MB of text, %.1f MB compressed, %d markers per line\n", mbytes,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, markers);

    run_zcat(path);  // warm the page cache
    int64_t lines = 0;
    const double t_reader = seconds_of([&] {
        gzip_reset_state();
        gzip_file f;
        int32_t status = 0;
        gzip_open_for_reading(f, path, &status, gzip_buffer_length());
        // A line without its newline has 50013 characters, so the 50064 here hold it whole.
        std::string line(static_cast<std::size_t>(markers) + 64, ' ');
        int32_t count = 0;
        for (;;) {
            gzip_read_line(f, line, &count, &status);
            // End of file and a read error both end the loop; the printed line count shows how far
            // the reader came.
            if (status != 0) break;
            ++lines;
        }
        gzip_close(f);
    });
    int32_t counted = 0;
    const double t_count = seconds_of([&] { counted = count_lines_stream(path); });
    const double t_zcat = run_zcat(path);
    // All rates divide the same megabytes of uncompressed text, so they compare directly.
    std::printf("gzip_read_line       %8.1f MB/s  (%lld lines)\n", mbytes / t_reader,
                static_cast<long long>(lines));
    std::printf("count_lines_stream   %8.1f MB/s  (%d lines)\n", mbytes / t_count, counted);
    if (t_zcat > 0) {
        std::printf("zcat > /dev/null     %8.1f MB/s\n", mbytes / t_zcat);
        // Above 1 the reader is faster than zcat: 4 s for zcat and 5 s for the reader give 0.80.
        std::printf("reader / zcat        %8.2f\n", t_zcat / t_reader);
    } else {
        std::printf("zcat > /dev/null     not available\n");
    }
    std::filesystem::remove(path);
    return 0;
}
