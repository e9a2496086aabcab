// Relationship-matrix files of a G of order n: the dense layout written and read as a record
// file and as a stream file, each beside a raw sequential write and read of the same bytes in
// the same run, and the upper-triangle text layout written with its text rate.
//   bench_matrix_files            n = 10000, files in the working directory
//   bench_matrix_files <n> [dir]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/matrix_file_readers.h"
#include "genomic/matrixfiles/matrix_files.h"

namespace {

using namespace quarnel;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double mb(double bytes) { return bytes / 1.0e6; }

int64_t file_size(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    const int64_t s = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    return s;
}

// The reference: the same bytes written with write() straight from the matrix, and read back.
double raw_write(const std::string& path, const char* data, int64_t bytes) {
    const auto t0 = clock_type::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t done = 0; done < bytes;) {
        const ssize_t w = ::write(fd, data + done, static_cast<size_t>(bytes - done));
        if (w <= 0) break;
        done += w;
    }
    ::close(fd);
    return seconds_since(t0);
}

// Into memory allocated for it, as any reader of the file must: the page faults count.
double raw_read(const std::string& path, int64_t bytes) {
    const auto t0 = clock_type::now();
    std::unique_ptr<char[]> data(new char[static_cast<size_t>(bytes)]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (int64_t done = 0; done < bytes;) {
        const ssize_t r = ::read(fd, data.get() + done, static_cast<size_t>(bytes - done));
        if (r <= 0) break;
        done += r;
    }
    ::close(fd);
    return seconds_since(t0);
}

void line(const char* what, double bytes, double s, double ref_s) {
    if (ref_s > 0) {
        std::printf("%-34s %8.3f s %9.1f MB/s   raw %9.1f MB/s   ratio %5.2f\n", what, s,
                    mb(bytes) / s, mb(bytes) / ref_s, ref_s / s);
    } else {
        std::printf("%-34s %8.3f s %9.1f MB/s\n", what, s, mb(bytes) / s);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string dir = argc > 2 ? argv[2] : ".";
    const std::string path = dir + "/bench_G.bin", raw = dir + "/bench_raw.bin";
    densem g;
    INIT_DENSEM(g, n);
    uint64_t z = 88172645463325252ull;
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j; i <= n; ++i) {
            z ^= z << 13, z ^= z >> 7, z ^= z << 17;
            const double v = (i == j ? 1.0 : 0.0) + static_cast<double>(z >> 11) * 0x1.0p-56;
            g.x(i, j) = g.x(j, i) = v;
        }
    }
    const int64_t bytes = 74 + 8 * static_cast<int64_t>(n) * n;
    std::printf("order %d, dense file %.1f MB\n", n, mb(static_cast<double>(bytes)));
    auto& opt = genomic().opt;
    console_capture quiet;  // the elapsed-time lines

    for (const bool stream : {false, true}) {
        opt.lsave_stream = stream;
        const double w_raw = raw_write(raw, reinterpret_cast<const char*>(g.x.data()), bytes);
        auto t0 = clock_type::now();
        printGmA22_densem(g, path, {.mode = "full", .binary = true, .tag = "GMATRIX   "});
        const double w = seconds_since(t0);
        const double r_raw = raw_read(raw, bytes);
        densem back;
        t0 = clock_type::now();
        if (stream) {
            read_dense_stream_matrix(back, path, n, "GMATRIX   ");
        } else {
            read_dense_sequential_matrix(back, path, n, "GMATRIX   ");
        }
        const double r = seconds_since(t0);
        line(stream ? "layout D stream write" : "layout D record write", bytes, w, w_raw);
        line(stream ? "layout D stream read" : "layout D record read", bytes, r, r_raw);
        if (back.x != g.x) std::printf("read back differs\n");
    }
    std::remove(raw.c_str());

    opt.lsave_stream = false;
    auto t0 = clock_type::now();
    printGmA22_densem(g, path, {.mode = "internal"});
    const double t = seconds_since(t0);
    line("layout T text write", static_cast<double>(file_size(path)), t, 0.0);
    std::remove(path.c_str());
    return 0;
}
