// Read-only and writable views of the parent columns of a pedigree, whatever array holds them: the
// 2 x n sire/dam arrays of the pedigree routines or the sire and dam columns of a table.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Parents of animals 1..n: sire(i) and dam(i) as stored (0 unknown; what larger codes mean is
// the routine's rule). `position`, when set, gives the place of row i's own values in the
// vectors of the Colleau sweeps (a table whose first column is the animal's number); unset, row i
// is position i. Parent codes are always positions themselves. A row whose position is below 1
// (a table row without an animal) has no place in the vectors: the sweeps pass it over.
struct pedigree_view {
    int64_t n = 0;                        // animals (rows)
    strided_ref<const int32_t> sire;      // (1:n) sire codes, 0 unknown
    strided_ref<const int32_t> dam;       // (1:n) dam codes, 0 unknown
    strided_ref<const int32_t> position;  // (1:n) own position of each row; p == nullptr: i

    int64_t pos(int64_t i) const { return position.p ? position(i) : i; }
};

// Views of a 2 x n array (row 1 sires, row 2 dams) over its first n columns.
inline pedigree_view view_of(MatRef<const int32_t> ped, int64_t n) {
    return {n, strided(ped.p, ped.ld), strided(ped.p + 1, ped.ld), {}};
}
inline pedigree_view view_of(const Mat<int32_t>& ped) { return view_of(ped.ref(), ped.cols()); }

}  // namespace quarnel
