// Who carries out the tiles of one supernode's work in the sparse inverse: the whole team of a
// parallel region, sharing the tiles, or one thread alone. The tiles are the same either way.
#pragma once

#include <cstdint>

namespace quarnel {

// The tiles of a block operation are fixed by the block's sizes and the tile sizes below,
// never by the thread count, and each tile is one fixed sequence of single-threaded BLAS calls
// on its own part of the output; so the result is the same bit for bit whichever thread does
// a tile, and with any number of threads.
constexpr int64_t invmf_row_tile = 256;       // rows of Z2 and T2 per product or solve tile
constexpr int64_t invmf_col_tile = 128;       // columns of the diagonal block per tile
constexpr int64_t invmf_gather_tile = 32;     // columns of C per gather tile
constexpr int64_t invmf_panel_col_tile = 64;  // columns of a panel per triangular product tile
constexpr int64_t invmf_narrow = 4;           // supernodes this narrow finish in plain loops

// shared: every thread of the enclosing parallel region calls the routine, with the same
// arguments, and the loops are work-shared; otherwise the calling thread does all of it.
struct invmf_team {
    bool shared = false;
    int32_t* info = nullptr;  // shared team: a variable of the region for passing infos on
};

// f(t) for t = 0 .. n-1; with a shared team the tiles are dealt out and every thread waits
// at the end until all are done.
template <class F>
void team_for(const invmf_team& team, int64_t n, F&& f) {
    if (team.shared) {
#pragma omp for schedule(dynamic, 1)
        for (int64_t t = 0; t < n; ++t) f(t);
    } else {
        for (int64_t t = 0; t < n; ++t) f(t);
    }
}

// f() once, by one thread of a shared team; its value is handed to every thread.
template <class F>
int32_t team_single(const invmf_team& team, F&& f) {
    int32_t v = 0;
    if (team.shared) {
#pragma omp single copyprivate(v)
        v = f();
    } else {
        v = f();
    }
    return v;
}

inline int64_t tile_count(int64_t n, int64_t tile) { return n > 0 ? (n + tile - 1) / tile : 0; }

}  // namespace quarnel
