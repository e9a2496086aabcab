// The APY record: the core condition, the split into core and non-core animals, the packed
// genotypes and scaling data, the three blocks and their statistics; its reset and module clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "base/stopwatch.h"

namespace quarnel {

// `apy`: the APY set-up of the run. Block order puts the nCore core animals first, then the
// nNoncore non-core animals, each group in XrefID order; file order is the XrefID order.
// An array is "allocated" when it is not empty (the set-up stops before a group is empty).
struct apy_record {
    int32_t type = 0;            // 0 not set, 1 full APY from a dense G, 2 block APY
    int32_t position = 3;        // XrefID field (1-based) that the core condition tests
    std::string subject = "y ";  // 2 characters: "p " names core, "y " non-core animals
    std::string op = "eq";       // 2 characters: ge, gt, eq, ne, lt, le
    int32_t number = 0;          // right-hand side of the condition
    int32_t nGen = 0;            // genotyped animals
    int32_t nCore = 0;           // core animals
    int32_t nNoncore = 0;        // non-core animals
    int32_t nSnp = 0;            // markers per animal
    int32_t nWords = 0;          // 32-bit words per column of Mp, (nSnp - 1)/16 + 1
    // Statistics of G and A22: the first six are the "Scale " values of the ApyGi files.
    double sumG_all = 0.0, sumA22_all = 0.0, avg_diag_A22 = 0.0, avg_offd_A22 = 0.0;
    double avg_diag_G = 0.0, avg_offd_G = 0.0;
    // Block sums of G (both triangles for off-diagonal sums; py counts both off blocks).
    double sum_diag_pp = 0.0, sum_diag_yy = 0.0, sum_offd_pp = 0.0, sum_offd_yy = 0.0;
    double sum_offd_py = 0.0;
    double sumA22_diag_pp = 0.0, sumA22_diag_yy = 0.0, sumA22_offd_pp = 0.0;
    double sumA22_offd_yy = 0.0, sumA22_offd_py = 0.0;
    double avg_diag_pp = 0.0, avg_diag_yy = 0.0, avg_offd_pp = 0.0, avg_offd_yy = 0.0;
    double avg_offd_py = 0.0;
    double avgA22_diag_pp = 0.0, avgA22_diag_yy = 0.0, avgA22_offd_pp = 0.0;
    double avgA22_offd_yy = 0.0, avgA22_offd_py = 0.0;
    double sum2pq = 0.0;               // sum over markers of 2p(1-p)
    double weight = 0.0;               // 1/sum2pq
    int32_t blksize = 4096;            // non-core columns per block of the block kernels
    double negative_diag_value = 1.0;  // replacement of non-positive Gyy terms (method 1)
    double wtau_Gpp = 1.0;             // special scaling factors of the three blocks
    double wtau_Gpy = 1.0;
    double wtau_Gyy = 1.0;
    bool diag_only = false;      // keep only the diagonal of Gpp in the special scaling
    bool micro_scaling = false;  // announce micro-scaling factors (no option sets it)
    Vec<uint8_t> is_proven;      // (1:nGen) file order; 1 for a core animal (logical)
    Vec<int32_t> perm;           // (1:nGen) file order -> block position, 1-based
    Vec<int32_t> iperm;          // (1:nGen) block position -> file order, 1-based
    Mat<uint32_t> Mp;            // (nWords x nGen) packed genotypes, block order
    Vec<double> freq;            // (1:nSnp) allele frequencies
    Vec<double> denom;           // (1:nGen) block order, per-animal denominators
    Vec<double> factor;          // (1:nGen) block order, sqrt(sum2pq / denom)
    Vec<double> snp_weight;      // (1:nSnp) optional marker weights
    Mat<double> Gpp;             // (nCore x nCore) core block; lower triangle is the value
    Mat<double> Gpy;             // (nCore x nNoncore) core x non-core block
    Vec<double> gyy;             // (1:nNoncore) diagonal of the non-core block
    Vec<double> diag;            // (1:nGen) file order, diagonal of the block matrix
};

// Puts every scalar back to its initial value and releases every array.
void reset_apy(apy_record& apy);

// A record at its initial values except the settings the option reader put in `apy` (type,
// condition and its column, block size, negative-diagonal value, special scaling): what a rerun
// of the set-up on the clean files starts from.
apy_record apy_settings(const apy_record& apy);

// The three parts of a core condition such as "core.eq.1" or "young.ge.20".
struct apy_condition {
    std::string subject = "y ";
    std::string op = "eq";
    int32_t number = 0;
};

// Parses a condition (trailing blanks ignored): a subject word (proven, young, core, nocore,
// noncore, non-core, or a first letter p, y, c, n; lower case), an operator of four characters
// (.ge. .gt. .eq. .ne. .lt. .le.) and a free-format integer. A text beginning with "def" keeps
// the defaults "y ", "eq", 0. An invalid condition prints the usage lines and stops the run.
apy_condition parse_apy_condition(std::string_view text);

// Module state of the APY routines besides the record: the stage stopwatch and the three
// counters of the memory book.
struct apy_module_state {
    stopwatch timer;
    double book_current = 0.0;  // bytes
    double book_peak = 0.0;     // bytes
    int64_t book_current_exact = 0;
};
apy_module_state& apy_module();
void reset_apy_module();

// The module stopwatch: a restart word ("sta", "beg") restarts it and gives 0; any other word
// gives the seconds since the restart (wrap of the 4-byte count handled). elapsed may be null.
void apy_timer(std::string_view action, double* elapsed);
void apy_timer_start(std::string_view action);

// Seconds between two 4-byte clock counts; a stop below start means one wrap of the counter.
// rate and max default to the system clock's. Computed in 64 bits.
double apy_elapsed(int32_t start, int32_t stop, std::optional<int32_t> rate = std::nullopt,
                   std::optional<int32_t> max = std::nullopt);

// The first unit in lower..10000 (ascending, or descending with `downward`) that holds no
// file; the lower bound is lo2, else lo, else 10. -1 when none is free or the range is empty.
int32_t apy_free_unit(std::optional<int32_t> lo = std::nullopt,
                      std::optional<int32_t> lo2 = std::nullopt, bool downward = false);

// The seconds of a stage line: right-aligned in 8 columns with 1 decimal.
std::string apy_seconds_field(double seconds);

}  // namespace quarnel
