// Record tables of original identifiers: insert, then find, n 25-character keys ("OrigID" char
// 25 as index, "ren" int), with the table sized as the pedigree reader sizes it (1.7 n slots)
// and grown from 100 slots, beside a plain open-addressing store driven by the same prime probe.
//   bench_records            n = 10^7
//   bench_records <n>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/console.h"
#include "records/db_hash.h"
#include "sparse/hash_prime.h"

namespace {

using namespace quarnel;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Key k: a 25-character identifier, country and breed letters and 19 digits of a scrambled k.
std::string key_of(int64_t k) {
    uint64_t z = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    z ^= z >> 29;
    char buf[32];
    std::snprintf(buf, sizeof buf, "HOL840M%018llu",
                  static_cast<unsigned long long>(z % 1000000000000000000ull));
    return std::string(buf, 25);
}

struct timing {
    double insert = 0, find = 0;
};

void report(const char* what, int64_t n, const timing& t) {
    std::printf("%-44s insert %8.3f s %10.3g keys/s   find %8.3f s %10.3g keys/s\n", what, t.insert,
                n / t.insert, t.find, n / t.find);
    std::fflush(stdout);
}

timing run_table(int64_t n, int32_t slots, const std::vector<std::string>& keys) {
    db_table t;
    init_db(t);
    add_fields(t, "OrigID", "char", 25);
    add_fields(t, "ren", "int");
    set_index(t, "OrigID");
    dbase(t, slots);
    timing r;
    console_capture quiet;  // the growth lines
    auto t0 = clock_type::now();
    for (int64_t k = 0; k < n; ++k) {
        insert_el_char(t, "OrigID", keys[static_cast<size_t>(k)]);
        insert_el_int(t, "ren", static_cast<int32_t>(k + 1));
    }
    r.insert = seconds_since(t0);
    t0 = clock_type::now();
    int64_t bad = 0;
    for (int64_t k = 0; k < n; ++k) {
        int32_t ren = 0;
        if (!find_rec_char(t, keys[static_cast<size_t>(k)])) ++bad;
        get_el_int(t, "ren", ren);
        if (ren != k + 1) ++bad;
    }
    r.find = seconds_since(t0);
    if (bad != 0 || t.nfilled != n)
        std::printf("table lost keys: %lld\n", static_cast<long long>(bad));
    return r;
}

// The same records in a bare store: key words packed by hand, the probe called directly.
timing run_plain(int64_t n, int32_t slots, const std::vector<std::string>& keys) {
    Mat<int32_t> store(8, slots, 0);
    int32_t filled = 0;
    timing r;
    int32_t words[7];
    auto t0 = clock_type::now();
    for (int64_t k = 0; k < n; ++k) {
        std::memcpy(words, keys[static_cast<size_t>(k)].data(), 25);
        std::memset(reinterpret_cast<char*>(words) + 25, ' ', 3);
        const int32_t s = hashvec_address_prime(words, 7, store.ref(), slots, 8, 1, filled);
        store(8, s) = static_cast<int32_t>(k + 1);
    }
    r.insert = seconds_since(t0);
    t0 = clock_type::now();
    int64_t bad = 0;
    for (int64_t k = 0; k < n; ++k) {
        std::memcpy(words, keys[static_cast<size_t>(k)].data(), 25);
        std::memset(reinterpret_cast<char*>(words) + 25, ' ', 3);
        const int32_t s = hashvec_address_prime(words, 7, store.ref(), slots, 8, 0, filled);
        if (s == 0 || store(8, s) != k + 1) ++bad;
    }
    r.find = seconds_since(t0);
    if (bad != 0) std::printf("plain store lost keys: %lld\n", static_cast<long long>(bad));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    std::vector<std::string> keys(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) keys[static_cast<size_t>(k)] = key_of(k);
    const int32_t sized = static_cast<int32_t>(1.7 * static_cast<double>(n));
    std::printf("%lld keys of 25 characters, prime probe\n", static_cast<long long>(n));
    report("record table, 1.7 n slots", n, run_table(n, sized, keys));
    report("record table, grown from 100 slots", n, run_table(n, 100, keys));
    report("plain store, 1.7 n slots, same probe", n, run_plain(n, sized, keys));
    return 0;
}
