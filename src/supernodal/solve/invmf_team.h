// Who carries out the tiles of one supernode's work in the sparse inverse: the threads of a
// parallel region, as tasks, or the calling thread alone. The tiles are the same either way.
#pragma once

#include <cstdint>

namespace quarnel {

// The tiles of a block operation are fixed by the block's sizes and the tile sizes below,
// never by the thread count, and each tile is one fixed sequence of single-threaded BLAS calls
// on its own part of the output; so the result is the same bit for bit whichever thread does
// a tile, and with any number of threads.
constexpr int64_t invmf_row_tile = 256;        // rows of Z2 and T2 per product or solve tile
constexpr int64_t invmf_col_tile = 256;        // columns of the diagonal block per tile
constexpr int64_t invmf_gather_tile = 32;      // columns of C per gather tile
constexpr int64_t invmf_panel_col_tile = 256;  // columns of a panel per copy tile
constexpr int64_t invmf_narrow = 4;            // supernodes this narrow finish in plain loops

// tasks: the caller is the one thread of a parallel region that runs the sweep; the tiles
// become tasks that the region's other threads take up, and the caller waits for them (and
// helps) before it goes on. Otherwise the caller does the tiles itself, one after the other.
// No thread waits for all the others, so a thread the system has put aside holds up only
// the tile it has.
struct invmf_team {
    bool tasks = false;
};

// f(t) for t = 0 .. n-1, all done when it returns.
template <class F>
void team_for(const invmf_team& team, int64_t n, F&& f) {
    if (team.tasks && n > 1) {
#pragma omp taskloop grainsize(1) shared(f)
        for (int64_t t = 0; t < n; ++t) f(t);
    } else {
        for (int64_t t = 0; t < n; ++t) f(t);
    }
}

inline int64_t tile_count(int64_t n, int64_t tile) { return n > 0 ? (n + tile - 1) / tile : 0; }

}  // namespace quarnel
