// Small operations of the genomic module: the message level, the exclusion threshold, trio
// conflicts, deregression of one breeding value and threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quarnel {

// Prints "** Setting MSG - old msg: <msg> new msg: <level>" and sets the module msg.
void set_msg(int32_t level);

// count > count threshold (count mode, exclusion_threshold_nb given), else the 4-byte quotient
// count / total > ratio threshold. A kind starting with lower-case 'f' uses the fixed thresholds
// 1 and 0.01 instead of the options'. cost: O(1).
bool exceeds_exclusion_threshold(int32_t count, int32_t total,
                                 std::optional<std::string_view> kind = std::nullopt);

// Markers where the progeny code cannot come from the two parents (the shared trio table, set
// up once per run with its message); missing and unknown codes count nothing, and positions past
// a shorter parent vector are not read. cost: n.
int32_t count_trio_conflicts(std::span<const int8_t> parent1, std::span<const int8_t> parent2,
                             std::span<const int8_t> progeny);

// Deregresses ebv(1) (animal; sire and dam in 2 and 3) with reliabilities rel(1..3) and
// heritability h2: D, and r_D and w when asked (w needs r_D). rel(1) is raised to the parent
// average's reliability. c replaces the kept weight constant (0 at start); report writes the
// figures. cost: O(1).
void deregress_proof(std::span<const double> ebv, std::span<double> rel, double h2, double& D,
                     double* r_D = nullptr, double* w = nullptr,
                     std::optional<double> c = std::nullopt,
                     std::optional<bool> report = std::nullopt);
// The weight constant back to 0; tests.
void reset_deregress_constant();


// old := the OpenMP runtime's maximum thread count; n > 0 then sets it to n. cost: O(1).
void swap_omp_num_threads(int32_t n, int32_t& old);

}  // namespace quarnel
