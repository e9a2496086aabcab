// Accumulation of random (i, j, v) triplets into the hash-addressed matrix, with growth, against
// a bare open-addressing table of the same slot layout and probe; then the conversion to rows.
//   bench_hashm          10^7 triplets
//   bench_hashm --big    also 10^8 triplets (about 5 GB of memory)
//   bench_hashm --block N  only the dense block below, of N animals (default 2500)
// The bare table runs twice: on the same slot memory (huge pages for large tables), and on a
// plain zero-filled vector of 4 KB pages. Then a dense two-trait block of N animals (the genomic
// block's shape) goes into a table grown from 131,072 slots two ways, each converted to rows:
// ADD_ELEMENT_HASHM one by one and held aside (hashm_hold_block); processor seconds, best of
// two, and whether the rows are the same bytes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/console.h"
#include "base/runtime.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"
#include "sparse/slot_table.h"
#include "sparse/sparsem_options.h"

namespace {

using namespace quarnel;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Peak resident memory of the process in GB (VmHWM), and its reset between phases.
double peak_gb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / (1024.0 * 1024.0);
    }
    return 0.0;
}
void reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// The same triplets for every table: upper keys of order n, values in [0, 1).
struct triplets {
    uint64_t state;
    int64_t n;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    void draw(int32_t& i, int32_t& j, double& v) {
        const uint64_t r = next();
        i = static_cast<int32_t>((r & 0xFFFFFFFFu) % static_cast<uint64_t>(n)) + 1;
        j = static_cast<int32_t>((r >> 32) % static_cast<uint64_t>(n)) + 1;
        if (i > j) std::swap(i, j);
        v = static_cast<double>(r >> 11) * 0x1.0p-53;
    }
};

// The reference: three reals a slot, the lookup3 probe, doubling past 0.8 filled with the
// slots re-added in slot order, and nothing else (no checks, no module settings). Memory as the
// hash matrix takes it (slot_table), or a plain zero-filled vector.
template <class Memory>
struct bare_table {
    Memory e;
    int64_t capacity = 0;
    int64_t filled = 0;

    explicit bare_table(int64_t c) : capacity(c) {
        if constexpr (std::is_same_v<Memory, slot_table>) {
            e.allocate(c);
        } else {
            e.assign(static_cast<size_t>(3 * c), 0.0);
        }
    }

    void add(double v, int32_t i, int32_t j) {
        int64_t s = hashm_probe_lookup3(e.data(), 3, capacity, i, j, 1, filled);
        if (static_cast<double>(filled) > 0.8f * static_cast<double>(capacity)) {
            bare_table t(2 * capacity);
            const double* old = e.data();
            for (int64_t k = 0; k < capacity; ++k) {
                const double* p = old + 3 * k;
                if (p[0] != 0.0)
                    t.add(p[2], static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]));
            }
            *this = std::move(t);
            s = hashm_probe_lookup3(e.data(), 3, capacity, i, j, 1, filled);
        }
        e.data()[3 * (s - 1) + 2] += v;
    }
};

template <class Memory>
double run_bare(const char* label, int64_t count, int64_t n) {
    reset_peak();
    bare_table<Memory> b(131072);
    triplets gen{12345, n};
    const auto t0 = clock_type::now();
    for (int64_t k = 0; k < count; ++k) {
        int32_t i, j;
        double v;
        gen.draw(i, j, v);
        b.add(v, i, j);
    }
    const double t = seconds_since(t0);
    const double rate = static_cast<double>(count) / t;
    std::printf("  %-15s: %8.3f s  %7.2f M inserts/s  peak %6.2f GB  capacity %lld, filled %lld\n",
                label, t, rate / 1e6, peak_gb(), static_cast<long long>(b.capacity),
                static_cast<long long>(b.filled));
    return rate;
}

void run(int64_t count) {
    const int64_t n = count / 10;
    std::printf("\n%lld triplets, order %lld (upper storage, initial capacity 100000)\n",
                static_cast<long long>(count), static_cast<long long>(n));

    // sparse_hashm
    reset_peak();
    double hashm_rate = 0;
    {
        sparse_hashm m;
        INIT_SPARSE_HASHM(m, static_cast<int32_t>(n), 100000);
        triplets gen{12345, n};
        int growths = 0;
        const auto t0 = clock_type::now();
        {
            console_capture quiet;  // the growth lines
            for (int64_t k = 0; k < count; ++k) {
                int32_t i, j;
                double v;
                gen.draw(i, j, v);
                ADD_ELEMENT_HASHM(v, i, j, m);
            }
            for (size_t p = quiet.text().find('\n'); p != std::string::npos;
                 p = quiet.text().find('\n', p + 1)) {
                ++growths;
            }
        }
        const double t = seconds_since(t0);
        hashm_rate = static_cast<double>(count) / t;
        std::printf(
            "  sparse_hashm   : %8.3f s  %7.2f M inserts/s  peak %6.2f GB  "
            "capacity %lld, filled %lld, %d growths\n",
            t, hashm_rate / 1e6, peak_gb(), static_cast<long long>(m.capacity),
            static_cast<long long>(m.filled), growths);

        // Conversion: the table is read twice (count and fill passes), the rows written once.
        sparse_ija ija;
        const auto t1 = clock_type::now();
        CONVERT_HASH_IJA(ija, m);
        const double tc = seconds_since(t1);
        const double bytes = 2.0 * 24.0 * static_cast<double>(m.capacity) +
                             12.0 * static_cast<double>(ija.nel) + 4.0 * static_cast<double>(n + 1);
        std::printf(
            "  CONVERT_HASH_IJA: %6.3f s  %6.2f GB/s  (%lld elements, %.1f M elements/s)"
            "  peak %6.2f GB\n",
            tc, bytes / tc / 1e9, static_cast<long long>(ija.nel),
            static_cast<double>(ija.nel) / tc / 1e6, peak_gb());
    }

    const double bare = run_bare<slot_table>("bare table", count, n);
    std::printf("  ratio sparse_hashm / bare table: %.3f\n", hashm_rate / bare);
    const double plain = run_bare<std::vector<double>>("bare, 4K pages", count, n);
    std::printf("  ratio sparse_hashm / bare table on plain zero-filled memory: %.3f\n",
                hashm_rate / plain);
}

// The dense block: animals a, b of traits t1, t2 at equations 20000 + 2 (a-1) + t, after 20,000
// equations of others; 1,000 other elements first so that the table holds some keys.
void run_block(int32_t n) {
    std::vector<double> x(static_cast<size_t>(n) * n);
    uint64_t state = 88172645463325252ull;
    for (double& v : x) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        v = static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
    }
    hashm_dense_block b;
    b.n = n;
    b.x = x.data();
    b.weight = 1.0;
    b.combos = 2;
    for (int32_t c = 1; c <= 2; ++c) {
        for (int32_t a = 1; a <= n; ++a) b.eq.push_back(20000 + 2 * (a - 1) + c);
    }
    for (int32_t c1 = 1; c1 <= 2; ++c1) {
        for (int32_t c2 = 1; c2 <= 2; ++c2) b.pairs.push_back({c1, c2, 0.5 * c1 + 0.25 * c2});
    }
    const int32_t order = 20000 + 2 * n;
    std::printf("\ndense block of %d animals, 2 traits (%lld additions)\n", n, 4LL * n * n);
    sparse_ija rows[2];
    const char* names[2] = {"one by one", "held aside"};
    for (int way = 0; way < 2; ++way) {
        double best = 1e300, best_convert = 0;
        for (int rep = 0; rep < 2; ++rep) {
            hashm_kept_rows record;
            record.keep = false;
            sparse_hashm m;
            if (way == 1) m.kept = &record;
            console_capture quiet;  // the growth lines
            INIT_SPARSE_HASHM(m, order, 100000);
            for (int32_t k = 1; k <= 1000; ++k) ADD_ELEMENT_HASHM(1.0, 19 * k, 20 * k, m);
            const double c0 = process_cpu_seconds();
            if (way == 0) {
                hashm_add_block_elements(m, b);
            } else if (!hashm_hold_block(m, b)) {
                std::printf("  the block could not be held aside\n");
                return;
            }
            const double c1 = process_cpu_seconds();
            CONVERT_HASH_IJA(rows[way], m);
            const double c2 = process_cpu_seconds();
            if (c2 - c0 < best) {
                best = c2 - c0;
                best_convert = c2 - c1;
            }
        }
        const bool same =
            rows[way].nel == rows[0].nel &&
            std::memcmp(rows[way].ja.data(), rows[0].ja.data(), 4 * rows[0].ja.size()) == 0 &&
            std::memcmp(rows[way].a.data(), rows[0].a.data(), 8 * rows[0].a.size()) == 0;
        std::printf("  %-17s: %8.3f processor s (of which the conversion %.3f)  rows %s\n",
                    names[way], best, best_convert, same ? "the same bytes" : "DIFFER");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool big = false;
    int32_t block = 0;
    for (int a = 1; a < argc; ++a) {
        big = big || std::strcmp(argv[a], "--big") == 0;
        if (std::strcmp(argv[a], "--block") == 0) {
            block = a + 1 < argc ? std::atoi(argv[++a]) : 2500;
        }
    }
    quarnel::reset_sparsem_options();
    if (block == 0) {
        run(10000000);
        if (big) run(100000000);
    }
    run_block(block > 0 ? block : 2500);
    return 0;
}
