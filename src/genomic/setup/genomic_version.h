// The genomic library's version report, its default OpenMP thread count, and the entry layer
// for host programs (thread count, banner, set-up).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel {

constexpr std::string_view genomic_module_version = "1.308";
constexpr std::string_view genomic_library_version = "1.900";

// "Genomic module 1.308 with MKL", the math library's version text when not blank, the thread
// count a parallel region gets, the math library's thread count, OMP_STACKSIZE (8 characters),
// then the build information.
void SHOW_GENOMIC_VERSION();

// Sets the runtime's default thread count: `count` when 1 or more, else the runtime's maximum;
// without a count, OMP_NUM_THREADS (its first free-format integer; not a number or below 1 gives
// the maximum), and 4 when it is unset or longer than 16 characters. With verbosity 1 or more
// one notice between empty lines.
void SET_DEFAULT_OMP_NUM_THREADS(std::optional<int32_t> count = std::nullopt,
                                 std::optional<int32_t> verbosity = std::nullopt);

// `current` := the region size before any change; the runtime's count := n when n >= 1.
void SET_NUMBER_OF_THREADS(int32_t n, int32_t& current);
// The genomic thread count (when set) becomes the runtime's; then the banner for effect `e`.
void SETUP_GENOMIC2(int32_t e);
// The genomic set-up for effect e with the pedigree on `unit`.
void GENOMIC2_SETUP_GENOMIC(int32_t e, int32_t unit);
// The ten-line banner of the library; the thread number is `threads` when 1 or more, else
// `region_threads`.
void print_genomic_library_banner(int32_t e, std::string_view dist_version,
                                  std::string_view legacy_version, int32_t threads,
                                  int32_t region_threads);

}  // namespace quarnel
