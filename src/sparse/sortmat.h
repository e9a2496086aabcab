// Multi-key in-place sort of tables of 4-byte words (integer, real and text keys), the record
// comparison it uses, splitting a blank-separated list into words, and process CPU seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Sorts records 1..n of `table` (nfields x records, column-major: column r is record r, its
// words together) in place by the fields keys(1), keys(2), ... in that priority. A word holds
// a signed integer, the bit pattern of a 4-byte real, or four characters in memory order.
//   n:     records to sort (default: every column of `table`)
//   order: first character 'a' ascending (default) or 'd' descending, for all keys
//   types:  one letter per key: 'i' integer, 'r' real, 'a' text; default 'i' for every key
// A quicksort without recursion on middle pivots: the right part of a partition is pushed,
// the left part continued; not stable. Bad `order` or `types` stop the run.
// cost: O(n log n) comparisons of nkeys words on ordinary tables, O(n^2) at worst.
// workspace: nkeys + nfields words, and a stack of pending segments that grows as needed.
void sortmat(MatRef<int32_t> table, const Vec<int32_t>& keys,
             std::optional<int64_t> n = std::nullopt,
             std::optional<std::string_view> order = std::nullopt,
             std::optional<std::string_view> types = std::nullopt);
inline void sortmat(Mat<int32_t>& table, const Vec<int32_t>& keys,
                    std::optional<int64_t> n = std::nullopt,
                    std::optional<std::string_view> order = std::nullopt,
                    std::optional<std::string_view> types = std::nullopt) {
    sortmat(table.ref(), keys, n, order, types);
}

// Compares two key vectors of equal length: 1 when x comes before y, 2 when every key is
// equal (also with no keys), 3 when x comes after y; under `descending` 1 and 3 swap. Keys
// are compared by `types` as in sortmat; a real key with neither value greater (0.0 and -0.0,
// a NaN) and a key of any other letter count as equal.
int32_t sortmat_compare(std::span<const int32_t> x, std::span<const int32_t> y, bool descending,
                        std::optional<std::string_view> types = std::nullopt);

// Splits `text` at blanks (only the space character separates) into words(1), words(2), ...,
// each cut or blank-padded to the length of its element; count = the number of words stored.
// Words beyond the size of `words` are dropped.
void split_words(std::string_view text, Vec<std::string>& words, int32_t& count);

// CPU seconds used by the process so far (user plus system time of all its threads).
float cpu_seconds2();

}  // namespace quarnel
