// The 8-byte left-looking sweep taken chain by chain: the columns of a chain are finished on
// their own rows first, then their rows below the chain block of rows by block of rows.
#pragma once

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/region_exception.h"
#include "sparsepack/tornix_left_looking.h"

namespace quarnel::tornix_detail {

// How the sweep cuts the columns into chains and the rows below a chain into blocks.
struct chain_sweep_limits {
    int32_t max_width = 32;  // columns of one chain
    // Rows below the chain updated together by all its columns. Long enough for the memory's
    // own prefetching along each source column; on the 10^5-animal equations 256 rows beat 64
    // (smaller blocks that fit the sources in a core's cache) and 1024.
    int32_t block_rows = 256;
    int32_t min_tail = 16;           // chains with fewer rows below them go column by column
    int32_t rows_per_thread = 96;    // rows below a chain a thread takes at least
    double min_shared_work = 2.0e5;  // multiply-adds below a chain worth a meeting of the team
    // Bytes of the packed sources of a block (0: none packed): the block's rows shrink as the
    // sources grow, down to min_pack_rows; a chain whose packed block would not fit even then
    // goes unpacked. Sized for a core's own cache: on the 5,000-genotyped single-step equations
    // (dense block of about 10^4 sources) blocks of 16 rows spill from a 1 MB cache and run
    // slower than the unpacked 256-row blocks, while 7,000 sources (2,500 genotyped) gain.
    int64_t pack_bytes = 1024 * 1024;
    int32_t min_pack_rows = 16;
};

// A chain: columns j0..j1 where each column's rows are the next column and that column's rows
// (j's first row is j+1 and j has one entry more than j+1). Below the chain all its columns
// share the rows of j1, the chain's tail.
// Width of the chain that starts at the q-th of the columns column(0..count-1) (ascending),
// at most max_width; a chain is also consecutive in the column sequence.
// cost: one step per column.   workspace: none.
template <class Column>
inline int32_t chain_width(const Column& column, int32_t q, int32_t count,
                           const left_looking_arrays<double>& f, int32_t max_width) {
    int32_t w = 1;
    for (int32_t j = column(q); w < max_width && q + w < count; ++w, ++j) {
        const int32_t c = f.xlnz[j + 1] - f.xlnz[j];
        if (column(q + w) != j + 1 || c == 0 || f.nzsub[f.xnzsub[j]] != j + 1) break;
        if (f.xlnz[j + 2] - f.xlnz[j + 1] != c - 1) break;
    }
    return w;
}

// One run of source columns handed over by the walk of a chain column's update list, kept
// until the rows below the chain are updated: g columns of len rows from subscript position i,
// the first `head` of them rows of the chain; pointers and multipliers at `at` in the pools.
struct chain_run {
    int32_t g, len, i, head, at;
};

// U vectors of rows from temp1 + t, held in registers across the sources 0..count-1.
template <int U, class R>
inline void packed_sources_chunk(int32_t t, R* temp1, int32_t count, const int64_t* at,
                                 const R* mult, const R* pack) {
    constexpr int W = 64 / sizeof(R);
    typedef R lanes __attribute__((vector_size(64)));
    lanes acc[U];
    std::memcpy(acc, temp1 + t, sizeof acc);
    for (int32_t e = 0; e < count; ++e) {
        const R* x = pack + at[e] + t;
        const R m = mult[e];
#pragma GCC unroll 4
        for (int h = 0; h < U; ++h) {
            lanes v;
            std::memcpy(&v, x + h * W, sizeof v);
            acc[h] = acc[h] + v * m;  // the scalar goes to every lane as it is
        }
    }
    std::memcpy(temp1 + t, acc, sizeof acc);
}

// temp1(t) += v_1(t) c_1, then += v_2(t) c_2, ... for t = 0..len-1 and the sources e = 1..count
// in order, source e's rows at pack + at(e), contiguous, c_e = mult(e): the same operations in
// the same order as one pass per source, with the rows held in registers, up to 4 vectors at a
// time, across all the sources.
// cost: len multiply-adds per source.   workspace: none.
template <class R>
inline void packed_sources_update(int32_t len, R* temp1, int32_t count, const int64_t* at,
                                  const R* mult, const R* pack) {
    constexpr int W = 64 / sizeof(R);
    int32_t t = 0;
    for (; t + 4 * W <= len; t += 4 * W) packed_sources_chunk<4>(t, temp1, count, at, mult, pack);
    switch ((len - t) / W) {
        case 3:
            packed_sources_chunk<3>(t, temp1, count, at, mult, pack);
            t += 3 * W;
            break;
        case 2:
            packed_sources_chunk<2>(t, temp1, count, at, mult, pack);
            t += 2 * W;
            break;
        case 1:
            packed_sources_chunk<1>(t, temp1, count, at, mult, pack);
            t += W;
            break;
        default:
            break;
    }
    for (; t < len; ++t) {
        R acc = temp1[t];
        for (int32_t e = 0; e < count; ++e) acc = acc + pack[at[e] + t] * mult[e];
        temp1[t] = acc;
    }
}

// What a sweep did: chains taken in two steps, and those whose rows below went to more than one
// thread.
struct chain_sweep_stats {
    int32_t chains = 0;
    int32_t shared = 0;
    int32_t packed = 0;  // chains whose sources below them were packed
};

// The runs of the current chain, written by one thread and read by all.
struct chain_record {
    std::vector<chain_run> runs;
    std::vector<const double*> cols;
    std::vector<double> mult;
    std::vector<int32_t> ks;         // the source columns, beside cols
    std::vector<int32_t> first_run;  // (width+1) each column's runs
    std::vector<double> scale;       // (width) each column's scale
    // The sources of runs that hold every row of the tail are copied, block by block, into one
    // packed block that the chain's columns then read in order: a source before the chain
    // when the block starts, a column of the chain once it is finished on the block's rows.
    int32_t rows = 0;                       // rows of a packed block (0: nothing packed)
    std::vector<int64_t> at;                // beside cols: place in the packed block * rows
    std::vector<const double*> slot_base;   // per place: the source's value in the tail's row 1
                                            // (null: a column of the chain)
    std::vector<int32_t> slot_of, slot_by;  // (by column) its place, and the chain that set it
};

// One thread's workspace for the rows below a chain.
struct chain_scratch {
    std::vector<int32_t> cursor;  // (runs) each run's next row position
    std::vector<double> pack;     // (places x block rows) the packed sources of a block
};

// The serial sweep's column steps for the columns column(0..count-1), ascending, on a team of
// `threads` threads (temps: one zeroed scatter vector of n reals per thread). before(j) runs
// before column j's list is walked (lists may be merged there) and push(row, k) moves column k
// to row's list. A chain of two or more columns with at least min_tail rows below it goes in
// two steps: (1) one thread walks each column's list in order, recording its runs, takes the
// pivot and finishes the column's rows inside the chain, as the next column's walk needs them;
// (2) the rows below the chain in blocks of rows: for each block, each column of the chain in
// order applies its runs in order to its rows of the block and scales them. The sources' rows of
// a block are read once from memory for all the chain's columns: the sources of runs that hold
// every row below the chain are copied into one packed block (the columns before the chain when
// the block starts, each column of the chain once it is finished there), whose height is chosen
// so that it stays in the core's cache (pack_bytes), and each column then reads its sources from
// it in its own order, the block's rows held in registers. Where step (2) holds at least
// min_shared_work multiply-adds and 2 rows_per_thread rows, the team shares it out in
// contiguous parts of the rows; everything else runs on one thread without a meeting. Every
// element receives the serial sweep's operations in the serial order, so the factor has the
// same bits at any thread count, chain width, block size and packing.
// cost: the serial sweep's multiply-adds, two hand-overs per shared chain, a step per run and
// block, a copy of each packed source's rows per chain. Returns what it did.
// workspace: the chain's runs (one record, four pool entries per source column), one cursor per
// run and thread, a packed block per thread (at most pack_bytes) and two integers per column.
template <class Column, class Before, class Push>
chain_sweep_stats sweep_chains(const Column& column, int32_t count,
                               const left_looking_arrays<double>& f, double* const* temps,
                               int threads, const tolerant_pivot& pivot,
                               const chain_sweep_limits& lim, Before&& before, Push&& push) {
    chain_record rec;
    chain_sweep_stats stats;
    if (count > 0) {
        rec.slot_of.assign(static_cast<size_t>(column(count - 1)) + 1, -1);
        rec.slot_by.assign(rec.slot_of.size(), 0);
    }
    // The column steps of the serial sweep for column j, runs applied at once.
    const auto one_column = [&](int32_t j, double* temp1) {
        before(j);
        const auto apply = [&f, temp1](int g, int32_t len, int32_t i, const double* const* cols,
                                       const double* mult, const int32_t*) {
            column_run_update(g, len, &f.nzsub[i], temp1, cols, mult);
        };
        const double s = walk_update_list(f.link[j], f, push, apply);
        double scale;
        pivot(j, s, scale);
        enlist_column(j, f, push);
        scale_column_rows(j, 0, f.xlnz[j + 1] - f.xlnz[j], f, temp1, scale, pivot);
    };
    // Step 1 for the chain j0..j1.
    const auto chain_heads = [&](int32_t j0, int32_t j1, double* temp1) -> double {
        double work = 0.0;
        const int32_t w = j1 - j0 + 1;
        rec.runs.clear();
        rec.cols.clear();
        rec.mult.clear();
        rec.ks.clear();
        rec.first_run.assign(static_cast<size_t>(w) + 1, 0);
        rec.scale.assign(static_cast<size_t>(w), 0.0);
        const auto record = [&](int g, int32_t len, int32_t i, const double* const* cols,
                                const double* mult, const int32_t* ks) {
            const int32_t* sub = &f.nzsub[i];
            int32_t head = 0;
            while (head < len && sub[head] <= j1) ++head;
            rec.runs.push_back({g, len, i, head, static_cast<int32_t>(rec.cols.size())});
            rec.cols.insert(rec.cols.end(), cols, cols + g);
            rec.mult.insert(rec.mult.end(), mult, mult + g);
            rec.ks.insert(rec.ks.end(), ks, ks + g);
            if (head > 0) column_run_update(g, head, sub, temp1, cols, mult);
            work += static_cast<double>(g) * (len - head);
        };
        for (int32_t j = j0; j <= j1; ++j) {
            before(j);
            const double s = walk_update_list(f.link[j], f, push, record);
            double scale;
            pivot(j, s, scale);
            enlist_column(j, f, push);
            scale_column_rows(j, 0, j1 - j, f, temp1, scale, pivot);
            rec.scale[static_cast<size_t>(j - j0)] = scale;
            rec.first_run[static_cast<size_t>(j - j0) + 1] = static_cast<int32_t>(rec.runs.size());
        }
        // The places of the packed sources, in the order of first use: the columns of runs that
        // hold every row of the tail.
        const int32_t m = f.xlnz[j1 + 1] - f.xlnz[j1];
        rec.rows = 0;
        rec.slot_base.clear();
        if (lim.pack_bytes > 0) {
            rec.at.assign(rec.cols.size(), -1);
            for (const chain_run& u : rec.runs) {
                if (u.len - u.head != m) continue;
                for (int q = 0; q < u.g; ++q) {
                    const size_t e = static_cast<size_t>(u.at + q);
                    const size_t k = static_cast<size_t>(rec.ks[e]);
                    if (rec.slot_by[k] != j0) {
                        rec.slot_by[k] = j0;
                        rec.slot_of[k] = static_cast<int32_t>(rec.slot_base.size());
                        rec.slot_base.push_back(rec.ks[e] < j0 ? rec.cols[e] + u.head : nullptr);
                    }
                    rec.at[e] = rec.slot_of[k];
                }
            }
            // Blocks small enough for the packed block to stay near the core, unless even the
            // smallest would not.
            const int64_t places = static_cast<int64_t>(rec.slot_base.size());
            const int64_t bytes = places * int64_t{sizeof(double)};
            if (places > 0 && bytes * lim.min_pack_rows <= lim.pack_bytes) {
                const int64_t fit =
                    std::max<int64_t>(lim.pack_bytes / bytes / 8 * 8, lim.min_pack_rows);
                rec.rows = static_cast<int32_t>(std::min<int64_t>(fit, lim.block_rows));
                for (int64_t& a : rec.at) a *= rec.rows;  // -1 stays negative: not packed
                ++stats.packed;
            }
        }
        return work;
    };
    // Step 2 for tail positions p0..p1-1 (0-based below j1) of the chain j0..j1.
    const auto chain_tail = [&](int32_t j0, int32_t j1, int32_t p0, int32_t p1, double* temp1,
                                chain_scratch& w) {
        const int32_t* tail = &f.nzsub[f.xnzsub[j1]];
        const int32_t m = f.xlnz[j1 + 1] - f.xlnz[j1];
        const size_t nruns = rec.runs.size();
        w.cursor.resize(nruns);
        for (size_t r = 0; r < nruns; ++r) {
            const chain_run& u = rec.runs[r];
            const int32_t* sub = &f.nzsub[u.i];
            w.cursor[r] =
                static_cast<int32_t>(std::lower_bound(sub + u.head, sub + u.len, tail[p0]) - sub);
        }
        const int32_t rows = rec.rows > 0 ? rec.rows : lim.block_rows;
        const size_t places = rec.slot_base.size();
        if (rec.rows > 0) w.pack.resize(places * static_cast<size_t>(rows));
        double* const pack = w.pack.data();
        const double* part[tornix_max_run];
        for (int32_t b0 = p0; b0 < p1; b0 += rows) {
            const int32_t b1 = std::min(p1, b0 + rows);
            const int32_t len = b1 - b0;
            const int32_t last_row = tail[b1 - 1];
            // Where the block's rows follow each other, the runs that hold every row of the tail
            // read their sources from the packed block, with the rows held in registers.
            const bool packed = rec.rows > 0 && last_row - tail[b0] == len - 1;
            if (packed) {
                // The sources before the chain, each asked for a few places ahead: they lie in
                // columns of their own, far from each other.
                constexpr size_t ahead = 48;
                const double* const* base = rec.slot_base.data();
                for (size_t q = 0; q < places; ++q) {
                    if (q + ahead < places && base[q + ahead] != nullptr) {
                        for (int32_t h = 0; h < len; h += 8) {
                            __builtin_prefetch(base[q + ahead] + b0 + h);
                        }
                    }
                    if (base[q] == nullptr) continue;
                    std::memcpy(pack + q * static_cast<size_t>(rows), base[q] + b0,
                                sizeof(double) * static_cast<size_t>(len));
                }
            }
            double* const block1 = temp1 + (tail[b0] - 1);
            for (int32_t j = j0; j <= j1; ++j) {
                const size_t jj = static_cast<size_t>(j - j0);
                // Runs first_full..r-1 read the packed block and wait to be applied.
                int32_t first_full = rec.first_run[jj];
                const auto apply_full = [&](int32_t r) {
                    if (r <= first_full) return;
                    const size_t e0 =
                        static_cast<size_t>(rec.runs[static_cast<size_t>(first_full)].at);
                    const chain_run& last = rec.runs[static_cast<size_t>(r - 1)];
                    packed_sources_update(len, block1, last.at + last.g - static_cast<int32_t>(e0),
                                          &rec.at[e0], &rec.mult[e0], pack);
                };
                for (int32_t r = rec.first_run[jj]; r < rec.first_run[jj + 1]; ++r) {
                    const chain_run& u = rec.runs[static_cast<size_t>(r)];
                    const int32_t t0 = w.cursor[static_cast<size_t>(r)];
                    if (packed && u.len - u.head == m) {
                        w.cursor[static_cast<size_t>(r)] = t0 + len;
                        continue;
                    }
                    apply_full(r);
                    first_full = r + 1;
                    const int32_t* sub = &f.nzsub[u.i];
                    // The run's rows of the block: a run's rows are among the tail's, so at
                    // most b1 - b0 of them, and all of them where the last one matches.
                    const int32_t most = std::min(u.len, t0 + len);
                    const int32_t t1 =
                        most > t0 && sub[most - 1] == last_row
                            ? most
                            : static_cast<int32_t>(
                                  std::upper_bound(sub + t0, sub + most, last_row) - sub);
                    if (t1 == t0) continue;
                    w.cursor[static_cast<size_t>(r)] = t1;
                    const double* const* cols = &rec.cols[static_cast<size_t>(u.at)];
                    if (j == j0) {
                        // The next block's rows of the sources, while this one is worked on.
                        const int32_t ahead = std::min(u.len, t1 + len) - t1;
                        for (int q = 0; q < u.g; ++q) {
                            for (int32_t h = 0; h < ahead; h += 8) {
                                __builtin_prefetch(cols[q] + t1 + h);
                            }
                        }
                    }
                    for (int q = 0; q < u.g; ++q) part[q] = cols[q] + t0;
                    column_run_update(u.g, t1 - t0, sub + t0, temp1, part,
                                      &rec.mult[static_cast<size_t>(u.at)]);
                }
                apply_full(rec.first_run[jj + 1]);
                const int32_t off = j1 - j;
                scale_column_rows(j, off + b0, off + b1, f, temp1, rec.scale[jj], pivot);
                // A column of the chain that later columns read from the packed block.
                const size_t js = static_cast<size_t>(j);
                if (packed && rec.slot_by[js] == j0) {
                    std::memcpy(
                        pack + static_cast<size_t>(rec.slot_of[js]) * static_cast<size_t>(rows),
                        &f.lnz[f.xlnz[j] + off + b0], sizeof(double) * static_cast<size_t>(len));
                }
            }
        }
    };
    const auto tail_length = [&](int32_t j) { return f.xlnz[j + 1] - f.xlnz[j]; };

    // Thread 0 runs the sweep until a chain's rows below it are worth sharing and hands the
    // chain to the team by a new generation (team_j0 = 0: the sweep is done); each thread
    // takes its part and reports back, and thread 0 goes on once every thread has. Waits spin
    // briefly, then yield, so that a crowded machine runs the thread being waited for. The
    // chains' records and blocks grow as they go: a failed allocation (or any exception) on
    // any thread ends the sweep at the next hand-over (run() then leaves team_j0 at 0), and the
    // caller gets it after the region.
    region_exception failure;
    int32_t team_j0 = 0, team_j1 = 0;
    std::atomic<int32_t> generation{0}, reported{0};
    const auto wait_until = [](const std::atomic<int32_t>& a, int32_t value) {
        for (int spins = 0; a.load(std::memory_order_acquire) < value; ++spins) {
            if (spins > 2048) sched_yield();
        }
    };
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num();
        const int nt = omp_get_num_threads();
        double* temp1 = temps[t];
        chain_scratch scratch;
        int32_t next = 0;
        for (int32_t gen = 1;; ++gen) {
            if (t == 0) {
                team_j0 = 0;
                failure.run([&] {
                    while (next < count && team_j0 == 0) {
                        const int32_t w = chain_width(column, next, count, f, lim.max_width);
                        const int32_t j0 = column(next), j1 = j0 + w - 1, m = tail_length(j1);
                        next += w;
                        if (w < 2 || m < lim.min_tail) {
                            for (int32_t j = j0; j <= j1; ++j) one_column(j, temp1);
                            continue;
                        }
                        ++stats.chains;
                        const double work = chain_heads(j0, j1, temp1);
                        if (nt > 1 && m >= 2 * lim.rows_per_thread && work >= lim.min_shared_work) {
                            ++stats.shared;
                            team_j0 = j0;
                            team_j1 = j1;
                        } else {
                            chain_tail(j0, j1, 0, m, temp1, scratch);
                        }
                    }
                });
                reported.store(0, std::memory_order_relaxed);
                generation.store(gen, std::memory_order_release);
            } else {
                wait_until(generation, gen);
            }
            const int32_t j0 = team_j0, j1 = team_j1;
            if (j0 == 0) break;
            const int32_t m = tail_length(j1);
            const int parts = std::min(nt, m / lim.rows_per_thread);
            if (t < parts) {
                const int32_t p0 = static_cast<int32_t>(int64_t{m} * t / parts);
                const int32_t p1 = static_cast<int32_t>(int64_t{m} * (t + 1) / parts);
                failure.run([&] { chain_tail(j0, j1, p0, p1, temp1, scratch); });
            }
            if (t == 0) {
                wait_until(reported, nt - 1);
            } else {
                reported.fetch_add(1, std::memory_order_acq_rel);
            }
        }
    }
    failure.rethrow_if_any();
    return stats;
}

}  // namespace quarnel::tornix_detail
