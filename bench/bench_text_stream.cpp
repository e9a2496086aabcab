// Reading a plain text genotype file through the buffered stream reader (line by line into
// one-byte genotypes, and straight into pack32 words) and through the gz interface, in MB/s,
// beside `cat file > /dev/null` in the same run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "genotypes/text/gz_genotype_readers.h"
#include "genotypes/text/packed_text_readers.h"
#include "genotypes/text/stream_reader.h"
#include "timed_spawn.h"

using namespace quarnel;

namespace {

// "ID" + 10 digits, a blank, then `markers` codes 0/1/2 with 2 % 5s from a fixed linear
// congruential stream; returns the number of lines written.
int32_t write_text_file(const std::string& path, int64_t target_bytes, int32_t markers) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return -1;
    std::string line;
    uint64_t state = 12345;
    int64_t written = 0;
    int32_t lines = 0;
    // The size is tested before each line, so the file ends with the first line that reaches the
    // target. A line is 13 + 50000 + 1 = 50014 bytes, so the default 2048 MB gives 40949 lines.
    while (written < target_bytes) {
        char id[32];
        // Line numbers fit in ten digits, so the prefix stays 13 characters wide, matching the 13
        // passed to the readers.
        std::snprintf(id, sizeof id, "ID%010d ", lines + 1);
        line = id;
        for (int32_t m = 0; m < markers; ++m) {
            // Unsigned wraparound supplies the modulus 2^64. The draw uses the high bits because
            // the low bits of such a generator repeat after short periods.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t r = static_cast<uint32_t>(state >> 33) % 100;
            // Draws 0 and 1 of the 100 give '5'; the rest cycle through the codes, so 2 gives '2',
            // 3 gives '0' and 4 gives '1'.
            line += r < 2 ? '5' : static_cast<char>('0' + r % 3);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), f);
        written += static_cast<int64_t>(line.size());
        ++lines;
    }
    std::fclose(f);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mb = argc > 1 ? std::atoll(argv[1]) : 2048;
    const int32_t markers = 50000;
    const std::string dir = "bench_text_stream";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/genotypes_" + std::to_string(mb) + "mb.txt";
    const int32_t lines = write_text_file(path, mb * 1000000, markers);
    // Catches -1 from a failed open as well as 0, which a zero or non-numeric size argument
    // produces.
    if (lines <= 0) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    const double mbytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::printf("text file: %.1f MB, %d lines of %d markers; load %s\n", mbytes, lines, markers,
                quarnel_bench::load_average().c_str());

    bench::timed_spawn({"/bin/cat", path});  // warm the page cache
    const double t_cat = bench::timed_spawn({"/bin/cat", path});

    int32_t status = 0;
    int64_t sum = 0;
    // Opening, allocating the line buffer and closing are all part of the measured time.
    const double t_lines = quarnel_bench::seconds([&] {
        stream_reader r;
        stream_reader_open(r, path, 20 * markers, status);
        std::vector<int8_t> g(static_cast<std::size_t>(markers));
        for (int32_t i = 0; i < lines; ++i) {
            stream_reader_read_genotypes_int8(r, 13, markers, strided_ref<int8_t>(g.data()),
                                              status);
            if (status != 0) break;
            // Feeds the checksum printed at the end, so the decoded genotypes are used.
            sum += g[0];
        }
        stream_reader_close(r);
    });
    // Saved here because the later readers reuse the same status variable.
    const int32_t line_status = status;

    // Rounds up to whole words of 16 genotypes: 50000 markers take 3125 words, one column per
    // line. Both packed readers fill this matrix, allocated outside their timings.
    Mat<int32_t> packed((markers - 1) / 16 + 1, lines);
    const double t_codes = quarnel_bench::seconds([&] {
        stream_read_codes_packed32(path, 'T', 'N', 13, markers, lines, packed.ref(), status);
    });
    const int32_t codes_status = status;
    const double t_gz = quarnel_bench::seconds([&] {
        gz_read_genotypes_packed32(path, 'T', 'N', 13, markers, lines, packed.ref(), status);
    });

    std::printf("stream line reader (int8)   %8.1f MB/s  status %d\n", mbytes / t_lines,
                line_status);
    std::printf("direct coder (pack32)       %8.1f MB/s  status %d\n", mbytes / t_codes,
                codes_status);
    std::printf("gz reader on plain (pack32) %8.1f MB/s  status %d\n", mbytes / t_gz, status);
    if (t_cat > 0) {
        std::printf("cat > /dev/null             %8.1f MB/s\n", mbytes / t_cat);
        // Both passes cover the same bytes, so the time ratio equals the speed ratio: 0.50 means
        // half the speed of cat.
        std::printf("stream reader / cat        %8.2f\n", t_cat / t_lines);
    }
    std::printf("peak memory %.2f GiB (checksum %lld)\n", quarnel_bench::peak_gib(),
                static_cast<long long>(sum));
    std::filesystem::remove(path);
    return 0;
}
