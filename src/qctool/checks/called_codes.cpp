// Per-marker calls and allele sums over the one-byte and double storages of genotype codes.
#include "qctool/checks/called_codes.h"

namespace quarnel {

namespace {

bool selected(const Vec<int32_t>* flags, int64_t k) { return !flags || (*flags)(k) != 0; }

// code(marker, animal) reads the storage; rows or columns are visited in memory order.
template <class T>
void counts(MatRef<const T> g, bool rows_are_animals, const Vec<int32_t>* markers,
            const Vec<int32_t>* animals, Vec<int32_t>& calls, Vec<int32_t>& sums) {
    const int64_t m = rows_are_animals ? g.ncol : g.nrow;
    const int64_t n = rows_are_animals ? g.nrow : g.ncol;
    calls.assign(m, 0);
    sums.assign(m, 0);
    for (int64_t j = 1; j <= (rows_are_animals ? m : n); ++j) {
        for (int64_t i = 1; i <= (rows_are_animals ? n : m); ++i) {
            const int64_t marker = rows_are_animals ? j : i, animal = rows_are_animals ? i : j;
            if (!selected(markers, marker) || !selected(animals, animal)) continue;
            const T c = g(i, j);
            if (!qc_called_code(c)) continue;
            calls(marker) += 1;
            sums(marker) += static_cast<int32_t>(c);
        }
    }
}

}  // namespace

void qc_code_marker_counts(MatRef<const int8_t> g, const Vec<int32_t>* markers,
                           const Vec<int32_t>* animals, Vec<int32_t>& calls, Vec<int32_t>& sums) {
    counts(g, false, markers, animals, calls, sums);
}

void qc_code_marker_counts(MatRef<const double> g, const Vec<int32_t>* markers,
                           const Vec<int32_t>* animals, Vec<int32_t>& calls, Vec<int32_t>& sums) {
    counts(g, true, markers, animals, calls, sums);
}

}  // namespace quarnel
