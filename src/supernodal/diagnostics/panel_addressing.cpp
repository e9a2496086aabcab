// Panel-layout and packed-triangle addressing; the layout itself is the factor's.
#include "supernodal/diagnostics/panel_addressing.h"

#include <cmath>

#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Turns 1-based element and block indices into 1-based places in panel storage, and reads or
// writes values there. Row and column are each split into a block number and an offset inside the
// block. A leading dimension of 0 marks a place above the block diagonal, and the getter and
// setter test it before touching the array.
int32_t kelpo_panel_count(int32_t n, int32_t ps) {
    return static_cast<int32_t>(std::ceil(static_cast<double>(n) / static_cast<double>(ps)));
}

int64_t kelpo_panel_storage_size(int32_t n, int32_t ps) {
    const int32_t np = kelpo_panel_count(n, ps);
    if (np <= 0) return 0;
    return panel_block_size(np, ps);
}

void kelpo_panel_position_unchecked(int32_t np, int32_t ps, int32_t i, int32_t j, int64_t& position,
                                    int32_t& ld) {
    const int64_t I = (i - 1) / ps + 1, J = (j - 1) / ps + 1;
    ld = I >= J ? static_cast<int32_t>((np - J + 1) * ps) : 0;
    // The stride between columns is recomputed because ld may already be 0. With np = 2, ps = 2
    // and (i, j) = (4, 1), I = 2, J = 1 and ldJ = 4, so the place is the panel's start plus 2 + 1
    // + 0 + 1 = 4.
    const int64_t ldJ = (static_cast<int64_t>(np) - J + 1) * ps;
    position = panel_start(J - 1, np, ps) + (I - J) * ps + (i - 1) % ps + ((j - 1) % ps) * ldJ + 1;
}

void kelpo_panel_position(int32_t np, int32_t ps, int32_t i, int32_t j, int64_t& position,
                          int32_t& ld) {
    kelpo_panel_position_unchecked(np, ps, i, j, position, ld);
    if (ld == 0) position = 0;
}

void kelpo_panel_block_position(int32_t np, int32_t ps, int32_t I, int32_t J, int64_t& position,
                                int32_t& ld) {
    if (I < J) {
        position = 0;
        ld = 0;
        return;
    }
    position = panel_start(J - 1, np, ps) + static_cast<int64_t>(I - J) * ps + 1;
    ld = (np - J + 1) * ps;
}

double kelpo_get_panel_element(const Vec<double>& P, int32_t np, int32_t ps, int32_t i, int32_t j) {
    int64_t pos = 0;
    int32_t ld = 0;
    kelpo_panel_position(np, ps, i, j, pos, ld);
    return ld > 0 ? P(pos) : 0.0;
}

void kelpo_set_panel_element(double value, Vec<double>& P, int32_t np, int32_t ps, int32_t i,
                             int32_t j) {
    int64_t pos = 0;
    int32_t ld = 0;
    kelpo_panel_position(np, ps, i, j, pos, ld);
    if (ld > 0) P(pos) = value;
}

int32_t kelpo_packed_lower_position(int32_t i, int32_t j, int32_t n) {
    // The halving is exact, since one of the two factors is even. For n = 4, (3, 2) gives 6 * 1 /
    // 2 + 3 = 6: four values of column 1, then (2, 2).
    return (2 * n - j) * (j - 1) / 2 + i;
}

}  // namespace quarnel
