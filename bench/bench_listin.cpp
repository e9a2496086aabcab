// Speed of the free-format reader on a data file of 10^6 records of 10 numbers, against a bare
// std::from_chars loop over the same bytes held in memory (the ceiling for any text reader).
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/listin.h"
#include "base/units.h"

namespace {

using quarnel::list_read_array;

constexpr int64_t records = 1000000;
constexpr int per_record = 10;

// Records as data files hold them: identifiers and codes as integers, then measurements.
std::string make_data() {
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<int> id(1, 2000000), code(1, 40);
    std::normal_distribution<double> trait(250.0, 40.0);
    std::string s;
    s.reserve(static_cast<std::size_t>(records) * 70);
    char buf[64];
    for (int64_t r = 0; r < records; ++r) {
        int n = std::snprintf(buf, sizeof buf, "%d %d %d %d %d", id(rng), id(rng), code(rng),
                              code(rng), code(rng));
        s.append(buf, static_cast<std::size_t>(n));
        for (int k = 0; k < 5; ++k) {
            n = std::snprintf(buf, sizeof buf, " %.4f", trait(rng) / (k + 1));
            s.append(buf, static_cast<std::size_t>(n));
        }
        s.push_back('\n');
    }
    return s;
}

template <class F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bench_listin_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "data.txt").string();
    const std::string data = make_data();
    std::ofstream(file, std::ios::binary) << data;

    // Bare loop: from_chars item by item over the file's bytes already in memory (the reading
    // of the file is not timed, so this is a ceiling for any reader).
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
    }
    std::vector<float> bare(static_cast<std::size_t>(records * per_record));
    double bare_sum = 0;
    const double t_bare = best_seconds(3, [&] {
        const char* p = bytes.data();
        const char* e = p + bytes.size();
        std::size_t k = 0;
        while (p < e) {
            while (p < e && (*p == ' ' || *p == '\n')) ++p;
            if (p == e) break;
            auto r = std::from_chars(p, e, bare[k++]);
            p = r.ptr;
        }
        bare_sum = bare[k - 1];
    });

    // The reader as the data-file loop uses it: one record of 10 values per call.
    std::vector<float> got(static_cast<std::size_t>(records * per_record));
    int status = 0;
    const double t_record = best_seconds(3, [&] {
        quarnel::open_options opt;
        opt.status = quarnel::file_status::old;
        opt.action = quarnel::file_action::read;
        quarnel::open_unit(50, file, opt);
        for (int64_t r = 0; r < records; ++r) {
            status = list_read_array(50, got.data() + r * per_record, per_record);
            if (status != 0) break;
        }
        quarnel::close_unit(50);
    });
    const bool same_record = status == 0 && got == bare;

    // One read statement over the whole file.
    std::fill(got.begin(), got.end(), 0.0f);
    const double t_whole = best_seconds(3, [&] {
        quarnel::open_options opt;
        opt.status = quarnel::file_status::old;
        opt.action = quarnel::file_action::read;
        quarnel::open_unit(50, file, opt);
        status = list_read_array(50, got.data(), records * per_record);
        quarnel::close_unit(50);
    });
    const bool same_whole = status == 0 && got == bare;

    const double mb = static_cast<double>(data.size()) / 1e6;
    std::printf("file: %lld records x %d values, %.1f MB (last value %g)\n",
                static_cast<long long>(records), per_record, mb, bare_sum);
    std::printf("bare from_chars loop (file in memory) %8.3f s  %7.1f MB/s\n", t_bare, mb / t_bare);
    std::printf("list_read_array, one call per record  %8.3f s  %7.1f MB/s  speed ratio %.2f%s\n",
                t_record, mb / t_record, t_bare / t_record, same_record ? "" : "  VALUES DIFFER");
    std::printf("list_read_array, one call for all     %8.3f s  %7.1f MB/s  speed ratio %.2f%s\n",
                t_whole, mb / t_whole, t_bare / t_whole, same_whole ? "" : "  VALUES DIFFER");
    fs::remove_all(dir);
    return same_record && same_whole ? 0 : 1;
}
