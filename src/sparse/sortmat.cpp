// Multi-key table sort, word splitting and process CPU seconds.
#include "sparse/sortmat.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "base/listout.h"
#include "base/runtime.h"
#include "base/text.h"

namespace quarnel {

namespace {

// -1, 0 or 1 as word a is below, equal to or above word b under type letter t.
inline int compare_word(char t, int32_t a, int32_t b) {
    switch (t) {
        case 'i':
            return a < b ? -1 : (a > b ? 1 : 0);
        case 'r': {
            const float fa = std::bit_cast<float>(a);
            const float fb = std::bit_cast<float>(b);
            // Neither greater (equal, 0.0 against -0.0, a NaN): the key ties.
            return fa < fb ? -1 : (fb < fa ? 1 : 0);
        }
        case 'a': {
            // Four characters in memory order, compared byte by byte as unsigned values.
            const int c = std::memcmp(&a, &b, 4);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default:
            return 0;
    }
}

// Comparison code of the keys x(k) = rec[field[k]] against y(k), k = 0..nkeys-1.
inline int32_t compare_keys(const int32_t* rec, const int32_t* field, const int32_t* y,
                            const char* type, std::size_t nkeys, bool descending) {
    int32_t code = 2;
    for (std::size_t k = 0; k < nkeys; ++k) {
        const int c = compare_word(type[k], rec[field[k]], y[k]);
        if (c != 0) {
            code = c < 0 ? 1 : 3;
            break;
        }
    }
    return descending ? 4 - code : code;
}

}  // namespace

int32_t sortmat_compare(std::span<const int32_t> x, std::span<const int32_t> y, bool descending,
                        std::optional<std::string_view> types) {
    assert(x.size() == y.size());
    int32_t code = 2;
    for (std::size_t k = 0; k < x.size(); ++k) {
        // A key beyond the end of the type letters has no valid letter: it ties.
        const char t = !types ? 'i' : (k < types->size() ? (*types)[k] : ' ');
        const int c = compare_word(t, x[k], y[k]);
        if (c != 0) {
            code = c < 0 ? 1 : 3;
            break;
        }
    }
    return descending ? 4 - code : code;
}

void sortmat(MatRef<int32_t> table, const Vec<int32_t>& keys, std::optional<int64_t> n,
             std::optional<std::string_view> order, std::optional<std::string_view> types) {
    bool descending = false;
    if (order) {
        const char c = order->empty() ? ' ' : order->front();
        if (c != 'a' && c != 'd') {
            stop_with("sortmat: sort order is either 'a' for ascending or 'd' for ", "descending");
        }
        descending = c == 'd';
    }

    const std::size_t nkeys = static_cast<std::size_t>(keys.size());
    std::vector<char> type(nkeys, 'i');
    if (types) {
        const std::size_t len = types->size();
        if (len < nkeys) {
            list_write("sortmat: ordering types of wrong length:'\\", static_cast<int32_t>(len),
                       "<", static_cast<int32_t>(nkeys));
        }
        // Letters missing from a short text count as invalid.
        for (std::size_t k = 0; k < nkeys; ++k) {
            const char t = k < len ? (*types)[k] : ' ';
            if (t != 'a' && t != 'i' && t != 'r') {
                stop_with("sortmat: types should contain only characters 'iar'");
            }
            type[k] = t;
        }
    }

    const int64_t nrec = n.value_or(table.ncol);
    if (nrec < 2) return;
    assert(nrec <= table.ncol);

    // 0-based word offsets of the key fields within a record.
    std::vector<int32_t> field(nkeys);
    for (std::size_t k = 0; k < nkeys; ++k) {
        assert(keys(static_cast<int64_t>(k) + 1) >= 1 &&
               keys(static_cast<int64_t>(k) + 1) <= table.nrow);
        field[k] = keys(static_cast<int64_t>(k) + 1) - 1;
    }
    std::vector<int32_t> pivot(nkeys);
    const std::size_t nfields = static_cast<std::size_t>(table.nrow);
    auto rec = [&](int64_t r) { return table.p + (r - 1) * table.ld; };

    // Pending segments. The right part of every partition is pushed and the left part taken
    // at once, whatever their sizes, so on unlucky tables the stack can grow with n; it grows
    // as needed instead of having a fixed depth.
    std::vector<std::pair<int64_t, int64_t>> stack;
    stack.reserve(64);
    stack.emplace_back(1, nrec);
    while (!stack.empty()) {
        auto [l, r] = stack.back();
        stack.pop_back();
        for (;;) {
            // The pivot is a copy of the middle record's keys, so exchanges cannot move it.
            const int32_t* mid = rec((l + r) / 2);
            for (std::size_t k = 0; k < nkeys; ++k) pivot[k] = mid[field[k]];
            int64_t i = l;
            int64_t j = r;
            do {
                int32_t c;
                while ((c = compare_keys(rec(i), field.data(), pivot.data(), type.data(), nkeys,
                                         descending)) == 1) {
                    ++i;
                }
                if (c != 2 && c != 3) stop_with("should not happen 123548");
                while ((c = compare_keys(rec(j), field.data(), pivot.data(), type.data(), nkeys,
                                         descending)) == 3) {
                    --j;
                }
                if (c != 1 && c != 2) stop_with("should not happen 123549");
                if (i <= j) {
                    std::swap_ranges(rec(i), rec(i) + nfields, rec(j));
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (i < r) stack.emplace_back(i, r);
            if (j <= l) break;
            r = j;
        }
    }
}

void split_words(std::string_view text, Vec<std::string>& words, int32_t& count) {
    count = 0;
    std::size_t pos = 0;
    while (count < words.size()) {
        const std::size_t b = text.find_first_not_of(' ', pos);
        if (b == std::string_view::npos) break;
        std::size_t e = text.find(' ', b);
        if (e == std::string_view::npos) e = text.size();
        ++count;
        std::string& w = words(count);
        w = fit(text.substr(b, e - b), w.size());
        pos = e;
    }
}

float cpu_seconds2() { return static_cast<float>(process_cpu_seconds()); }

}  // namespace quarnel
